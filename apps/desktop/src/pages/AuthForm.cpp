/*
 * Runs a sign-in or registration form from the press of the button to the signed-in session.
 * submitAsync() asks the subclass to validate, then to send, and on success logs the session in
 * and navigates to "/". The setters signal only real changes, and the view follows the form
 * through those signals. Code after the wait for the answer must allow for the form or the
 * services having been destroyed meanwhile.
 */
#include "AuthForm.h"

#include "Navigation.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcPages, "veskar.pages")

AuthForm::AuthForm(QObject *parent) : QObject(parent) {}

AuthForm::~AuthForm() = default;

void AuthForm::setServices(Services *services)
{
    m_services = services;
}

Services *AuthForm::services() const
{
    return m_services;
}

void AuthForm::componentComplete()
{
    // Services set by hand win over the engine's.
    if (m_services)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        m_services = Services::of(engine);
}

QString AuthForm::requiredHint()
{
    return QStringLiteral("Preencha este campo.");
}

QString AuthForm::emailHint()
{
    return QStringLiteral("Informe um e-mail válido.");
}

bool AuthForm::isWellFormedEmail(const QString &text)
{
    // The rule of an e-mail input field: a local part of the allowed characters, "@", then dot
    // separated labels of letters, digits and inner hyphens.
    static const QRegularExpression pattern(QStringLiteral(
        "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"));
    // The dotted part is optional, so "ana@host" passes while "ana@" and an empty text do not.
    // Each label may have up to 63 characters: 1 + 61 + 1.
    return pattern.match(text).hasMatch();
}

void AuthForm::submit()
{
    // Started and left running: the task's frame lives until the coroutine ends.
    submitAsync();
}

QCoro::Task<bool> AuthForm::submitAsync()
{
    // A submit during a running request is dropped, not queued.
    if (m_busy)
        co_return false;
    if (const auto rejection = validate()) {
        setInvalid(rejection->field, rejection->hint);
        emit fieldRejected(rejection->field);
        co_return false;
    }
    setInvalid({}, {});
    if (!m_services) {
        qCWarning(lcPages) << "Form submitted without services";
        co_return false;
    }

    setError({});
    setBusy(true);

    // Both pointers live in the coroutine's frame. After the wait, self has to be tested before
    // any member is touched.
    QPointer<AuthForm> self(this);
    QPointer<Services> services = m_services;
    const ApiResult result = co_await send();
    if (!self)
        co_return false;
    // Cleared before the answer is looked at, so each outcome below leaves the form usable again.
    setBusy(false);
    if (!services)
        co_return false;

    if (!result.ok) {
        setError(result.error.isEmpty() ? fallbackError() : result.error);
        co_return false;
    }
    // A success answer without the user or the token pair cannot start a session.
    const QJsonValue user = result.body.value(QStringLiteral("user"));
    const QJsonValue tokens = result.body.value(QStringLiteral("tokens"));
    if (!user.isObject() || !tokens.isObject() ||
        tokens.toObject().value(QStringLiteral("accessToken")).toString().isEmpty()) {
        qCWarning(lcPages) << "Sign-in answer without user or tokens";
        setError(fallbackError());
        co_return false;
    }
    // The session is set before navigating, so the page at "/" already finds the user.
    services->session().login(user.toObject(), tokens.toObject());
    services->navigation().navigate(QStringLiteral("/"));
    co_return true;
}

void AuthForm::fieldEdited(const QString &field)
{
    // Editing some other field leaves the hint in place.
    if (field == m_invalidField)
        setInvalid({}, {});
}

void AuthForm::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void AuthForm::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

void AuthForm::setInvalid(const QString &field, const QString &hint)
{
    // Both values share one signal, so a change of either must emit it.
    if (field == m_invalidField && hint == m_fieldHint)
        return;
    m_invalidField = field;
    m_fieldHint = hint;
    emit invalidFieldChanged();
}
