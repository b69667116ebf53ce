#include "auth/AuthService.h"

#include "auth/Crypto.h"
#include "auth/Invites.h"
#include "auth/Validation.h"
#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "http/ApiError.h"
#include "http/Router.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAuth, "veskar.server.auth", QtInfoMsg)

namespace {
const QString kSessionExpired = QStringLiteral("Sessão expirada. Entre novamente.");
const QString kBlocked = QStringLiteral("Sua conta está bloqueada.");
} // namespace

AuthService::AuthService(Database &db)
    : m_db(db), m_signInFailures(FailureBackoff::Limits{}),
      m_signInBudget(kSignInBurst, kSignInRefillMs),
      m_registrations(kRegistrationBurst, kRegistrationRefillMs)
{
    m_dummyHash = crypto::hashPassword(crypto::randomToken(16));
}

QJsonObject AuthService::issueTokens(const QString &userId, const QString &sessionId)
{
    const QString accessToken = crypto::randomToken(32);
    sql::exec(m_db.handle(),
              QStringLiteral("INSERT INTO access_tokens (token_hash, session_id, user_id, "
                             "expires_at) VALUES (?, ?, ?, ?)"),
              {crypto::sha256Hex(accessToken), sessionId, userId,
               sql::nowMs() + kAccessLifetimeS * 1000LL});
    return QJsonObject{{"accessToken", accessToken}, {"expiresIn", kAccessLifetimeS}};
}

QJsonObject AuthService::startSession(const QString &userId)
{
    const QString sessionId = crypto::newId();
    const QString refreshToken = crypto::randomToken(32);
    const qint64 now = sql::nowMs();
    sql::exec(m_db.handle(),
              QStringLiteral("INSERT INTO sessions (id, user_id, refresh_hash, "
                             "refresh_expires_at, created_at, last_used_at) "
                             "VALUES (?, ?, ?, ?, ?, ?)"),
              {sessionId, userId, crypto::sha256Hex(refreshToken), now + kRefreshLifetimeMs, now,
               now});
    QJsonObject tokens = issueTokens(userId, sessionId);
    tokens.insert("refreshToken", refreshToken);
    return tokens;
}

namespace {

const QString kBusy = QStringLiteral("O servidor está ocupado. Tente de novo em instantes.");

// Answers a valid invite holder only: to anyone else these would reveal who has an account.
void checkUnique(const QSqlDatabase &db, const QString &email, const QString &username)
{
    if (sql::one(db, QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {email}))
        throw ApiError::conflict(QStringLiteral("Este e-mail já está cadastrado."));
    if (sql::one(db, QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {username}))
        throw ApiError::conflict(QStringLiteral("Este nome de usuário já está em uso."));
}

ApiError tooManyAttempts(const QString &what, qint64 waitMs)
{
    const qint64 seconds = (waitMs + 999) / 1000;
    return ApiError::tooManyRequests(
        QStringLiteral("Muitas tentativas de %1. Aguarde %2 e tente de novo.")
            .arg(what, seconds == 1 ? QStringLiteral("1 segundo")
                                    : QStringLiteral("%1 segundos").arg(seconds)));
}

} // namespace

void AuthService::registerAccount(const QJsonObject &body, const QString &clientAddress,
                                  Reply reply)
{
    using namespace validation;
    if (const qint64 wait = m_registrations.wait(clientAddress))
        throw tooManyAttempts(QStringLiteral("cadastro"), wait);
    // Every refusal from here on counts against the address; a new account gives it back.
    m_registrations.take(clientAddress);

    // The invite comes first: without a valid one, nothing else is looked at.
    const QJsonValue inviteValue = body.value("inviteCode");
    if (!inviteValue.isString() || inviteValue.toString().trimmed().isEmpty())
        throw ApiError::badRequest(QStringLiteral("Informe o código de convite."));
    const QString inviteCode = inviteValue.toString();
    QSqlDatabase db = m_db.handle();
    invites::check(db, inviteCode);

    const QString username = checkUsername(
        requireString(body, "username", QStringLiteral("Informe um nome de usuário.")));
    const QString email =
        normaliseEmail(requireString(body, "email", QStringLiteral("Informe um e-mail válido.")));
    const QJsonValue passwordValue = body.value("password");
    if (!passwordValue.isString())
        throw ApiError::badRequest(QStringLiteral("Informe uma senha."));
    const QString password = passwordValue.toString();
    checkPassword(password);
    checkUnique(db, email, username);

    const bool queued = m_hasher.hash(password, [=, this](const QString &passwordHash) {
        reply->sendResult([&] {
            if (passwordHash.isEmpty())
                throw DbError(QStringLiteral("password hashing failed"));
            // Checked again: the name or the invite may have been taken while hashing ran.
            Transaction tx(db);
            checkUnique(db, email, username);
            const QString role = invites::consume(db, inviteCode);
            const QString userId = crypto::newId();
            sql::exec(db,
                      QStringLiteral("INSERT INTO users (id, username, email, password_hash, "
                                     "role, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                      {userId, username, email, passwordHash, role, sql::nowMs()});
            const QJsonObject tokens = startSession(userId);
            const auto user = users::findById(db, userId);
            tx.commit();
            m_registrations.giveBack(clientAddress);
            qCInfo(lcAuth) << "account registered:" << userId << "role" << role;
            return ApiResponse::created(
                {{"user", users::toJson(*user, users::View::Self)}, {"tokens", tokens}});
        });
    });
    if (!queued) {
        m_registrations.giveBack(clientAddress); // not the client's doing
        throw ApiError(503, kBusy);
    }
}

void AuthService::login(const QJsonObject &body, const QString &clientAddress, Reply reply)
{
    const QJsonValue emailValue = body.value("email");
    const QJsonValue passwordValue = body.value("password");
    if (!emailValue.isString() || !passwordValue.isString()
        || emailValue.toString().trimmed().isEmpty() || passwordValue.toString().isEmpty())
        throw ApiError::badRequest(QStringLiteral("Informe e-mail e senha."));
    const QString email = validation::foldEmail(emailValue.toString());
    const QString password = passwordValue.toString();
    if (validation::characterCount(password) > validation::kPasswordMax)
        throw ApiError::unauthorized(QStringLiteral("E-mail ou senha inválidos."));

    // The guesser is slowed per account and address, and per address overall; the owner
    // elsewhere is not slowed at all, and the right password always gets through once the wait
    // is over.
    const QString pair = email + QLatin1Char('\n') + clientAddress;
    if (const qint64 wait =
            std::max(m_signInFailures.wait(pair), m_signInBudget.wait(clientAddress)))
        throw tooManyAttempts(QStringLiteral("entrar"), wait);
    if (m_hasher.isFull())
        throw ApiError(503, kBusy);
    // Counted as a failure until the password proves right.
    m_signInFailures.failed(pair);
    m_signInBudget.take(clientAddress);

    QSqlDatabase db = m_db.handle();
    const auto row = sql::one(
        db, QStringLiteral("SELECT id, password_hash FROM users WHERE email = ?"), {email});
    const QString userId = row ? row->value(0).toString() : QString();
    // Unknown e-mails are checked against a hash too, so that they take as long as known ones.
    const QString hash = row ? row->value(1).toString() : m_dummyHash;
    m_hasher.verify(hash, password, [=, this](bool passwordOk) {
        reply->sendResult([&] {
            if (userId.isEmpty() || !passwordOk)
                throw ApiError::unauthorized(QStringLiteral("E-mail ou senha inválidos."));
            m_signInFailures.cleared(pair);
            m_signInBudget.giveBack(clientAddress);
            Transaction tx(db);
            // Read now: the account may have been blocked while the password was checked.
            const auto user = users::findById(db, userId);
            if (!user || !user->value("blocked_at").isNull())
                throw ApiError::forbidden(kBlocked);
            // Housekeeping that needs no schedule of its own: expired credentials go at each
            // sign-in.
            const qint64 now = sql::nowMs();
            sql::exec(db, QStringLiteral("DELETE FROM access_tokens WHERE expires_at <= ?"), {now});
            sql::exec(db, QStringLiteral("DELETE FROM sessions WHERE refresh_expires_at <= ?"),
                      {now});
            // A replaced token this old has expired anyway.
            sql::exec(db,
                      QStringLiteral("DELETE FROM retired_refresh_tokens WHERE retired_at <= ?"),
                      {now - kRefreshLifetimeMs});
            const QJsonObject tokens = startSession(userId);
            tx.commit();
            qCInfo(lcAuth) << "signed in:" << userId;
            return ApiResponse::ok(
                {{"user", users::toJson(*user, users::View::Self)}, {"tokens", tokens}});
        });
    });
}

namespace {

void retire(const QSqlDatabase &db, const QString &tokenHash, const QString &sessionId, qint64 now,
            int replaysLeft)
{
    sql::exec(db,
              QStringLiteral("INSERT OR REPLACE INTO retired_refresh_tokens (token_hash, "
                             "session_id, retired_at, replays_left) VALUES (?, ?, ?, ?)"),
              {tokenHash, sessionId, now, replaysLeft});
}

} // namespace

QJsonObject AuthService::refresh(const QJsonObject &body)
{
    const QJsonValue value = body.value("refreshToken");
    if (!value.isString() || value.toString().isEmpty())
        throw ApiError::badRequest(QStringLiteral("Informe o token de renovação."));

    QSqlDatabase db = m_db.handle();
    Transaction tx(db);
    const qint64 now = sql::nowMs();
    const QString presentedHash = crypto::sha256Hex(value.toString());
    const QString select = QStringLiteral("SELECT s.id, s.user_id, s.refresh_hash, "
                                          "s.refresh_expires_at, u.blocked_at FROM sessions s "
                                          "JOIN users u ON u.id = s.user_id WHERE s.%1 = ?");
    auto row = sql::one(db, select.arg(QStringLiteral("refresh_hash")), {presentedHash});
    if (row) {
        // Rotation: the presented token is replaced, and may be presented once more within
        // the grace window.
        retire(db, presentedHash, row->value("id").toString(), now, 1);
    } else {
        const auto retired = sql::one(db,
                                      QStringLiteral("SELECT session_id, retired_at, replays_left "
                                                     "FROM retired_refresh_tokens "
                                                     "WHERE token_hash = ?"),
                                      {presentedHash});
        if (!retired)
            throw ApiError::unauthorized(kSessionExpired);
        const QString sessionId = retired->value(0).toString();
        if (now - retired->value(1).toLongLong() > kRefreshGraceMs) {
            // A replaced token comes back after the window: a copy of it is in other hands.
            // Nobody can tell whose renewals are the thief's, so the whole session ends.
            sql::exec(db, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
            tx.commit();
            qCWarning(lcAuth) << "replaced refresh token used again: session" << sessionId
                              << "revoked";
            if (m_sessionEnded)
                m_sessionEnded(sessionId);
            throw ApiError::unauthorized(kSessionExpired);
        }
        // Two requests that met 401 at once renew with the same token: the second gets a pair
        // of its own, once. The token the first one got is replaced by it.
        if (retired->value(2).toInt() <= 0)
            throw ApiError::unauthorized(kSessionExpired);
        row = sql::one(db, select.arg(QStringLiteral("id")), {sessionId});
        if (!row)
            throw ApiError::unauthorized(kSessionExpired);
        retire(db, presentedHash, sessionId, retired->value(1).toLongLong(), 0);
        retire(db, row->value("refresh_hash").toString(), sessionId, now, 0);
    }
    if (row->value("refresh_expires_at").toLongLong() <= now)
        throw ApiError::unauthorized(kSessionExpired);
    if (!row->value("blocked_at").isNull())
        throw ApiError::unauthorized(kBlocked);

    const QString sessionId = row->value("id").toString();
    const QString refreshToken = crypto::randomToken(32);
    sql::exec(db,
              QStringLiteral("UPDATE sessions SET refresh_hash = ?, refresh_expires_at = ?, "
                             "last_used_at = ? WHERE id = ?"),
              {crypto::sha256Hex(refreshToken), now + kRefreshLifetimeMs, now, sessionId});
    QJsonObject tokens = issueTokens(row->value("user_id").toString(), sessionId);
    tokens.insert("refreshToken", refreshToken);
    tx.commit();
    return tokens;
}

void AuthService::logout(const QJsonObject &body)
{
    const QJsonValue value = body.value("refreshToken");
    if (!value.isString() || value.toString().isEmpty())
        throw ApiError::badRequest(QStringLiteral("Informe o token de renovação."));
    QSqlDatabase db = m_db.handle();
    Transaction tx(db);
    // A token replaced within the grace window still names its session: the client may have
    // kept either of two simultaneous renewals.
    const QString hash = crypto::sha256Hex(value.toString());
    const auto session =
        sql::one(db,
                 QStringLiteral("SELECT id FROM sessions WHERE refresh_hash = ? UNION "
                                "SELECT session_id FROM retired_refresh_tokens "
                                "WHERE token_hash = ? AND retired_at > ?"),
                 {hash, hash, sql::nowMs() - kRefreshGraceMs});
    if (!session)
        return;
    const QString sessionId = session->value(0).toString();
    // Its access tokens and replaced refresh tokens go with it (ON DELETE CASCADE).
    sql::exec(db, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
    tx.commit();
    if (m_sessionEnded)
        m_sessionEnded(sessionId);
}

std::optional<AuthUser> AuthService::userForToken(const QString &accessToken)
{
    if (accessToken.isEmpty())
        return std::nullopt;
    // Every request passes here: one read by primary key, the account's block state included.
    const auto row = sql::one(m_db.handle(),
                              QStringLiteral("SELECT u.id, u.username, u.role, t.session_id "
                                             "FROM access_tokens t JOIN users u ON u.id = t.user_id "
                                             "WHERE t.token_hash = ? AND t.expires_at > ? "
                                             "AND u.blocked_at IS NULL"),
                              {crypto::sha256Hex(accessToken), sql::nowMs()});
    if (!row)
        return std::nullopt;
    return AuthUser{row->value(0).toString(), row->value(1).toString(), row->value(2).toString(),
                    row->value(3).toString()};
}

AuthUser AuthService::authenticate(const QString &accessToken)
{
    if (accessToken.isEmpty())
        throw ApiError::unauthorized(QStringLiteral("Não autenticado."));
    if (auto user = userForToken(accessToken))
        return *user;
    throw ApiError::unauthorized(kSessionExpired);
}
