#pragma once

#include "auth/PasswordHasher.h"
#include "auth/Throttle.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DeferredReply;

class Database;

// The account behind a valid access token, as every route and realtime connection sees it.
struct AuthUser
{
    QString id;
    QString username;
    QString role;
    QString sessionId;
};

// Registration, sign-in, token renewal and sign-out. Access tokens are random, live 900 s and
// are stored only as hashes; refresh tokens are random 256-bit values, stored hashed and
// replaced on every use. A blocked account loses every token at once because each check reads
// the account's block state. Passwords are hashed and checked off the event thread.
class AuthService
{
public:
    static constexpr int kAccessLifetimeS = 900;
    static constexpr qint64 kRefreshLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
    // How long a just-replaced refresh token is still accepted once more (simultaneous
    // renewals by one client).
    static constexpr qint64 kRefreshGraceMs = 30 * 1000;

    // Failed sign-ins one address may make at once, then one more per interval.
    static constexpr int kSignInBurst = 30;
    static constexpr qint64 kSignInRefillMs = 2000;
    // Failed registrations one address may make at once, then one more per interval.
    static constexpr int kRegistrationBurst = 30;
    static constexpr qint64 kRegistrationRefillMs = 20 * 1000;

    explicit AuthService(Database &db);

    using Reply = std::shared_ptr<DeferredReply>;
    // Each answers `{ user, tokens }` through the reply once the password is hashed or checked,
    // or throws ApiError at once.
    void registerAccount(const QJsonObject &body, const QString &clientAddress, Reply reply);
    void login(const QJsonObject &body, const QString &clientAddress, Reply reply);
    // Returns `{ accessToken, refreshToken, expiresIn }`.
    QJsonObject refresh(const QJsonObject &body);
    void logout(const QJsonObject &body);

    // Told whenever a session ends other than by blocking (sign-out, a stolen refresh token),
    // so that its realtime connections close too.
    void onSessionEnded(std::function<void(const QString &sessionId)> ended)
    {
        m_sessionEnded = std::move(ended);
    }

    // Resolves a bearer token, or throws ApiError 401.
    AuthUser authenticate(const QString &accessToken);
    std::optional<AuthUser> userForToken(const QString &accessToken);

private:
    QJsonObject issueTokens(const QString &userId, const QString &sessionId);
    QJsonObject startSession(const QString &userId);

    Database &m_db;
    PasswordHasher m_hasher;
    FailureBackoff m_signInFailures; // by e-mail and address
    AttemptBudget m_signInBudget;    // by address
    AttemptBudget m_registrations;   // by address
    QString m_dummyHash;
    std::function<void(const QString &sessionId)> m_sessionEnded;
};
