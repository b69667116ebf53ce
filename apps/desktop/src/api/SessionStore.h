#pragma once

#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class ApiClient;
class KeyValueStorage;
class SecretStorage;
class QQmlEngine;
class QJSEngine;

// The signed-in user and the token pair. Filled from storage on construction, confirmed with
// the server by restore(), cleared on sign-out. Every operation emits changed() once.
class SessionStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QVariant user READ userValue NOTIFY changed)
    Q_PROPERTY(QVariant tokens READ tokensValue NOTIFY changed)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY changed)
    Q_PROPERTY(bool isHydrating READ isHydrating NOTIFY changed)
public:
    SessionStore(ApiClient &api, KeyValueStorage &storage, SecretStorage &secrets,
                 QObject *parent = nullptr);
    static SessionStore *create(QQmlEngine *engine, QJSEngine *);

    // Empty object when null.
    QJsonObject user() const { return m_user; }
    bool hasUser() const { return m_hasUser; }
    // Empty object when null; otherwise accessToken, refreshToken, expiresIn.
    QJsonObject tokens() const { return m_tokens; }
    bool hasTokens() const { return m_hasTokens; }
    QString accessToken() const;
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isHydrating() const { return m_isHydrating; }

    void login(const QJsonObject &user, const QJsonObject &tokens);
    Q_INVOKABLE void logout();
    void updateUser(const QJsonObject &partial);
    QCoro::Task<> restore();

signals:
    void changed();

private:
    QVariant userValue() const;
    QVariant tokensValue() const;
    void clear();

    ApiClient &m_api;
    KeyValueStorage &m_storage;
    SecretStorage &m_secrets;
    QJsonObject m_user;
    QJsonObject m_tokens;
    bool m_hasUser = false;
    bool m_hasTokens = false;
    bool m_isAuthenticated = false;
    bool m_isHydrating = false;
};
