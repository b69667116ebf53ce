/*
 * Declares a form that adds four text fields to AuthForm and overrides its check, its request and
 * its fallback error text. The two length limits are static functions used by validate() and also
 * exposed as properties, so QML and the check read the same numbers.
 */
#pragma once

#include "AuthForm.h"

// The registration form: user name, invite code, e-mail and password, sent exactly as typed.
class RegisterController : public AuthForm
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(int inviteCodeMaxLength READ inviteCodeMaxLength CONSTANT)
    Q_PROPERTY(int passwordMinLength READ passwordMinLength CONSTANT)
public:
    explicit RegisterController(QObject *parent = nullptr);

    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString inviteCode() const { return m_inviteCode; }
    void setInviteCode(const QString &inviteCode);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);

    // Exposed as a CONSTANT property without a change signal, so the value must stay fixed while
    // the program runs; the same holds for the minimum below.
    static int inviteCodeMaxLength() { return 160; }
    static int passwordMinLength() { return 8; }

signals:
    void usernameChanged();
    void inviteCodeChanged();
    void emailChanged();
    void passwordChanged();

protected:
    // Checks user name, invite code, e-mail and password in that order and returns the first
    // failure, or nullopt when all pass.
    std::optional<Rejection> validate() const override;
    QCoro::Task<ApiResult> send() override;
    QString fallbackError() const override;

private:
    QString m_username;
    QString m_inviteCode;
    QString m_email;
    QString m_password;
};
