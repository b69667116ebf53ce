/*
 * Declares a form that adds two text fields to AuthForm and overrides its check, its request and
 * its fallback error text.
 */
#pragma once

#include "AuthForm.h"

// The sign-in form: e-mail and password, sent exactly as typed.
class LoginController : public AuthForm
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
public:
    explicit LoginController(QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);

signals:
    void emailChanged();
    void passwordChanged();

protected:
    // Returns the first failing field, e-mail before password, or nullopt when both pass. A blank
    // form therefore reports only the e-mail.
    std::optional<Rejection> validate() const override;
    QCoro::Task<ApiResult> send() override;
    QString fallbackError() const override;

private:
    QString m_email;
    QString m_password;
};
