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

    const QString username =
        checkUsername(requireString(body, "username", QStringLiteral("Informe um nome de usuário.")));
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
    if (!queued)
        throw ApiError(503, kBusy);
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
            const QJsonObject tokens = startSession(userId);
            tx.commit();
            qCInfo(lcAuth) << "signed in:" << userId;
            return ApiResponse::ok(
                {{"user", users::toJson(*user, users::View::Self)}, {"tokens", tokens}});
        });
    });
}

QJsonObject AuthService::refresh(const QJsonObject &body)
{
    const QJsonValue value = body.value("refreshToken");
    if (!value.isString() || value.toString().isEmpty())
        throw ApiError::badRequest(QStringLiteral("Informe o token de renovação."));

    QSqlDatabase db = m_db.handle();
    Transaction tx(db);
    const qint64 now = sql::nowMs();
    const QString presentedHash = crypto::sha256Hex(value.toString());
    const QString select = QStringLiteral("SELECT s.id, s.user_id, s.refresh_expires_at, "
                                          "s.rotated_at, u.blocked_at FROM sessions s JOIN users "
                                          "u ON u.id = s.user_id WHERE s.%1 = ?");
    auto row = sql::one(db, select.arg(QStringLiteral("refresh_hash")), {presentedHash});
    bool graceReuse = false;
    if (!row) {
        // Two requests that met 401 at once both renew with the same token. The second one,
        // within the grace window, gets a fresh pair that replaces the first one's refresh
        // token; the access token already handed out stays valid until it expires.
        row = sql::one(db, select.arg(QStringLiteral("previous_refresh_hash")), {presentedHash});
        if (!row || row->value("rotated_at").isNull()
            || now - row->value("rotated_at").toLongLong() > kRefreshGraceMs)
            throw ApiError::unauthorized(kSessionExpired);
        graceReuse = true;
    }
    if (row->value("refresh_expires_at").toLongLong() <= now)
        throw ApiError::unauthorized(kSessionExpired);
    if (!row->value("blocked_at").isNull())
        throw ApiError::unauthorized(kBlocked);

    const QString sessionId = row->value("id").toString();
    const QString userId = row->value("user_id").toString();
    const QString refreshToken = crypto::randomToken(32);
    if (graceReuse) {
        // The window stays anchored at the first rotation.
        sql::exec(db,
                  QStringLiteral("UPDATE sessions SET refresh_hash = ?, last_used_at = ? "
                                 "WHERE id = ?"),
                  {crypto::sha256Hex(refreshToken), now, sessionId});
    } else {
        // Rotation: the presented token is replaced and stays usable only for the grace
        // window.
        sql::exec(db,
                  QStringLiteral("UPDATE sessions SET refresh_hash = ?, refresh_expires_at = ?, "
                                 "last_used_at = ?, previous_refresh_hash = ?, rotated_at = ? "
                                 "WHERE id = ?"),
                  {crypto::sha256Hex(refreshToken), now + kRefreshLifetimeMs, now, presentedHash,
                   now, sessionId});
    }
    QJsonObject tokens = issueTokens(userId, sessionId);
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
    // The session's access tokens go with it (ON DELETE CASCADE).
    // A token replaced within the grace window still names its session: the client may have
    // kept either of two simultaneous renewals.
    const QString hash = crypto::sha256Hex(value.toString());
    sql::exec(db,
              QStringLiteral("DELETE FROM sessions WHERE refresh_hash = ? OR "
                             "(previous_refresh_hash = ? AND rotated_at > ?)"),
              {hash, hash, sql::nowMs() - kRefreshGraceMs});
    tx.commit();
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
