/*
 * Holds the four texts of a registration, checks them and passes them to the API client. A setter
 * ignores an unchanged text; otherwise it stores the text, reports the edit under the field's name
 * and emits its signal. validate() stops at the first failure, so at most one field is rejected at
 * a time.
 */
#include "RegisterController.h"

#include "Services.h"
#include "api/ApiClient.h"

RegisterController::RegisterController(QObject *parent) : AuthForm(parent) {}

void RegisterController::setUsername(const QString &username)
{
    if (username == m_username)
        return;
    m_username = username;
    fieldEdited(QStringLiteral("username"));
    emit usernameChanged();
}

void RegisterController::setInviteCode(const QString &inviteCode)
{
    if (inviteCode == m_inviteCode)
        return;
    m_inviteCode = inviteCode;
    fieldEdited(QStringLiteral("inviteCode"));
    emit inviteCodeChanged();
}

void RegisterController::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    fieldEdited(QStringLiteral("email"));
    emit emailChanged();
}

void RegisterController::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    fieldEdited(QStringLiteral("password"));
    emit passwordChanged();
}

std::optional<AuthForm::Rejection> RegisterController::validate() const
{
    if (m_username.isEmpty())
        return Rejection{QStringLiteral("username"), requiredHint()};
    if (m_inviteCode.isEmpty())
        return Rejection{QStringLiteral("inviteCode"), requiredHint()};
    // A code of 160 characters passes and one of 161 is rejected. The message spells the limit
    // out, so it has to change together with inviteCodeMaxLength().
    if (m_inviteCode.size() > inviteCodeMaxLength())
        return Rejection{QStringLiteral("inviteCode"),
                         QStringLiteral("Use no máximo 160 caracteres.")};
    if (m_email.isEmpty())
        return Rejection{QStringLiteral("email"), requiredHint()};
    if (!isWellFormedEmail(m_email))
        return Rejection{QStringLiteral("email"), emailHint()};
    if (m_password.isEmpty())
        return Rejection{QStringLiteral("password"), requiredHint()};
    // Seven characters are rejected and eight pass. QString::size() counts UTF-16 units, so an
    // emoji stored as a surrogate pair counts as two. The number in the message must follow
    // passwordMinLength().
    if (m_password.size() < passwordMinLength())
        return Rejection{QStringLiteral("password"),
                         QStringLiteral("Use pelo menos 8 caracteres.")};
    return std::nullopt;
}

QCoro::Task<ApiResult> RegisterController::send()
{
    // The texts as they were at submit; the user may edit the fields while the request runs.
    const QString username = m_username;
    const QString email = m_email;
    const QString password = m_password;
    const QString inviteCode = m_inviteCode;
    // The order here differs from the order of the checks in validate(). All four arguments are
    // QString, so swapping two of them would still compile.
    co_return co_await services()->api().registerAccount(username, email, password, inviteCode);
}

QString RegisterController::fallbackError() const
{
    return QStringLiteral("Falha ao registrar");
}
