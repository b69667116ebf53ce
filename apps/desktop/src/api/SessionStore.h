#pragma once

#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include "RetryTimer.h"

#include <memory>

class ApiClient;
class KeyValueStorage;
class SessionTokens;

// The signed-in user and the token pair. Filled from storage on construction, confirmed with
// the server by restore(), cleared on sign-out. Every operation emits changed() once. The token
// pair is the request pipeline's (SessionTokens): a renewal shows here at once.
class SessionStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant user READ userValue NOTIFY changed)
    Q_PROPERTY(QVariant tokens READ tokensValue NOTIFY changed)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY changed)
    Q_PROPERTY(bool isHydrating READ isHydrating NOTIFY changed)
    // The stored session could not be confirmed because the server did not answer (or failed
    // itself); the confirmation is retried on a growing delay until it gets an answer.
    Q_PROPERTY(bool isRestoreWaiting READ isRestoreWaiting NOTIFY changed)
public:
    // Without a timer a QTimer paces the retries of restore().
    SessionStore(ApiClient &api, KeyValueStorage &storage,
                 std::unique_ptr<RetryTimer> retryTimer = {}, QObject *parent = nullptr);
    ~SessionStore() override;

    // Empty object when null.
    QJsonObject user() const { return m_user; }
    bool hasUser() const { return m_hasUser; }
    // Empty object when null; otherwise accessToken, refreshToken, expiresIn.
    QJsonObject tokens() const;
    bool hasTokens() const;
    QString accessToken() const;
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isHydrating() const { return m_isHydrating; }
    bool isRestoreWaiting() const { return m_restoreWaiting; }
    // Changes when a session begins or ends, not when its token is renewed.
    quint64 sessionGeneration() const;

    void login(const QJsonObject &user, const QJsonObject &tokens);
    Q_INVOKABLE void logout();
    void updateUser(const QJsonObject &partial);
    // Confirms the stored session. A definite answer settles it: a user signs in, anything else
    // signs out. No answer (the server unreachable, or failing itself) keeps the stored session
    // and tries again on the realtime reconnect schedule, until an answer comes or the user signs
    // out.
    QCoro::Task<> restore();

signals:
    void changed();

private:
    QVariant userValue() const;
    QVariant tokensValue() const;
    // Signs out: removes the pair and forgets the user.
    void clear();
    // Forgets the user and every state of the session; the pair is gone already.
    void forget();
    void storeUser();

    ApiClient &m_api;
    SessionTokens &m_tokens;
    KeyValueStorage &m_storage;
    std::unique_ptr<RetryTimer> m_retryTimer;
    Backoff m_restoreBackoff;
    QJsonObject m_user;
    bool m_hasUser = false;
    bool m_isAuthenticated = false;
    bool m_isHydrating = false;
    bool m_restoreWaiting = false;
};
