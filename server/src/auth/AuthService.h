#pragma once

#include "auth/LoginThrottle.h"

#include <QJsonObject>
#include <QString>

#include <optional>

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
// the account's block state.
class AuthService
{
public:
    static constexpr int kAccessLifetimeS = 900;
    static constexpr qint64 kRefreshLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
    // How long a just-replaced refresh token is still accepted once more (simultaneous
    // renewals by one client).
    static constexpr qint64 kRefreshGraceMs = 30 * 1000;

    explicit AuthService(Database &db, LoginThrottle::Limits limits = {});

    // Each returns the answer body `{ user, tokens }` or throws ApiError.
    QJsonObject registerAccount(const QJsonObject &body);
    QJsonObject login(const QJsonObject &body, const QString &clientAddress);
    // Returns `{ accessToken, refreshToken, expiresIn }`.
    QJsonObject refresh(const QJsonObject &body);
    void logout(const QJsonObject &body);

    // Resolves a bearer token, or throws ApiError 401.
    AuthUser authenticate(const QString &accessToken);
    std::optional<AuthUser> userForToken(const QString &accessToken);

private:
    QJsonObject issueTokens(const QString &userId, const QString &sessionId);
    QJsonObject startSession(const QString &userId);

    Database &m_db;
    LoginThrottle m_throttle;
    QString m_dummyHash;
};
