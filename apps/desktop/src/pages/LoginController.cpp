/*
 * Holds the e-mail and password of a sign-in, checks them and passes them to the API client. A
 * setter stores the new text, reports the edit under the field's name and then emits its signal;
 * validate() uses the same names to say which field it rejects.
 */
#include "LoginController.h"

#include "Services.h"
#include "api/ApiClient.h"

LoginController::LoginController(QObject *parent) : AuthForm(parent) {}

void LoginController::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    fieldEdited(QStringLiteral("email"));
    emit emailChanged();
}

void LoginController::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    fieldEdited(QStringLiteral("password"));
    emit passwordChanged();
}

std::optional<AuthForm::Rejection> LoginController::validate() const
{
    if (m_email.isEmpty())
        return Rejection{QStringLiteral("email"), requiredHint()};
    // Reached only with a non-empty e-mail, so a blank field gets the required hint and not the
    // format one.
    if (!isWellFormedEmail(m_email))
        return Rejection{QStringLiteral("email"), emailHint()};
    if (m_password.isEmpty())
        return Rejection{QStringLiteral("password"), requiredHint()};
    return std::nullopt;
}

QCoro::Task<ApiResult> LoginController::send()
{
    // The texts as they were at submit; the user may edit the fields while the request runs.
    const QString email = m_email;
    const QString password = m_password;
    co_return co_await services()->api().login(email, password);
}

QString LoginController::fallbackError() const
{
    return QStringLiteral("Falha ao fazer login");
}
