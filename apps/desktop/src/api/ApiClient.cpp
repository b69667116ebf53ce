/*
 * Sends the application's HTTP calls and keeps the sign-in tokens usable while doing so. Endpoint
 * methods build a path and a JSON body for request, which runs exchange and turns the answer into
 * an ApiResult. A 401 can lead through renewSession, where one refresh runs at a time and other
 * requests wait for its signal, to a single repetition. The token generation, read before a
 * suspension and compared after it, ties an answer to its session. After a suspension the client
 * may be gone, so a QPointer is checked before members are used.
 */
#include "ApiClient.h"

#include "ApiLog.h"
#include "Notices.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <coroutine>

// Messages below info level are off by default, so the line for each successful request shows only
// when debug output is enabled for this category.
Q_LOGGING_CATEGORY(lcApi, "veskar.api", QtInfoMsg)

namespace {

// Field names in the JSON of the refresh exchange; kRefreshToken is used in the request and in the
// answer.
const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
// Storage key of the entry that is removed when the session expires.
const QString kUser = QStringLiteral("user");
const QString kRefreshPath = QStringLiteral("/api/auth/refresh");

// A hung server must not keep a screen busy for ever.
constexpr int kTransferTimeoutMs = 30000;

// What came back from one HTTP exchange, before any interpretation.
struct Answer
{
    int status = 0; // 0: the server was not reached, or the exchange broke off
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString reasonPhrase;
};

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Errors below 200 are those of the connection itself (socket, DNS, TLS, time-out, proxy), as
// opposed to HTTP statuses the server chose to answer with.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // HostNotFoundError is 3 and counts as transport; a 404 arrives as ContentNotFoundError, 203,
    // and does not, so its status and body are still read.
    return error != QNetworkReply::NoError && int(error) < 200;
}

QString transportErrorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral(
            "Servidor não encontrado. Verifique o endereço do servidor e sua conexão.");
    case QNetworkReply::TimeoutError:
    // A transfer timeout aborts the reply, which Qt reports as a cancelled operation, so both
    // codes get the time-out text.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("O servidor demorou demais para responder. Tente novamente.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Não foi possível estabelecer uma conexão segura com o servidor.");
    default:
        return QStringLiteral("Não foi possível conectar ao servidor.");
    }
}

// The client was destroyed while the request was in flight; nobody is left to read this.
const QString kClientGone = QStringLiteral("Não foi possível conectar ao servidor.");

const QString kInvalidAnswer = QStringLiteral("O servidor enviou uma resposta inválida.");

// The error text of a failed answer: the server's `message`, "Request failed" for JSON without
// it, otherwise the reason phrase.
QString errorTextOf(const Answer &answer)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &parseError);
    // An array is valid JSON but has no object, so its message is empty and "Request failed"
    // results. An HTML error page fails to parse and falls to the reason phrase, which can be
    // empty too, as HTTP/2 sends none.
    if (parseError.error == QJsonParseError::NoError && !doc.isNull()) {
        const QString message = doc.object().value(QLatin1String("message")).toString();
        return message.isEmpty() ? QStringLiteral("Request failed") : message;
    }
    return answer.reasonPhrase.isEmpty() ? QStringLiteral("Request failed") : answer.reasonPhrase;
}

std::optional<QJsonObject> parseObject(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // "{}" passes; "[]" and an empty body do not.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString encoded(const QString &part)
{
    // A slash inside the part is encoded as well: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

// Suspends an exchange until its reply has finished. A reply destroyed before it finished (its
// manager went away) resumes the exchange too, which then finds the reply gone.
class ReplyFinished
{
public:
    explicit ReplyFinished(QNetworkReply *reply) : m_reply(reply) {}

    // A finished reply will not emit finished again, so suspending on it would wait for ever.
    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> exchange)
    {
        const auto resume = [this, exchange] {
            // Both connections go before the resume. The exchange later deletes its reply, and the
            // destroyed signal would otherwise resume a coroutine that has already ended. This
            // awaiter lives in the coroutine's frame, so nothing here may be touched after the
            // resume either.
            QObject::disconnect(m_finished);
            QObject::disconnect(m_destroyed);
            exchange.resume();
        };
        m_finished = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        // Qt clears QPointers before it emits destroyed, so the resumed exchange already sees a
        // null reply.
        m_destroyed = QObject::connect(m_reply, &QObject::destroyed, resume);
    }

    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
};

// Suspends a request until the renewal in flight has finished, and gives its result. A client
// destroyed meanwhile resumes the request too, with no renewal.
class RenewalFinished
{
public:
    explicit RenewalFinished(ApiClient *client) : m_client(client) {}

    bool await_ready() const noexcept { return !m_client; }

    void await_suspend(std::coroutine_handle<> request)
    {
        m_finished = QObject::connect(m_client, &ApiClient::renewalFinished, m_client,
                                      [this, request](bool renewed) {
                                          // Stored before the resume, because await_resume reads
                                          // it as soon as the request continues.
                                          m_renewed = renewed;
                                          resume(request);
                                      });
        // On this path m_renewed keeps its initial false, so the waiting request counts the
        // renewal as failed.
        m_destroyed = QObject::connect(m_client, &QObject::destroyed,
                                       [this, request] { resume(request); });
    }

    bool await_resume() const noexcept { return m_renewed; }

private:
    void resume(std::coroutine_handle<> request)
    {
        // The same order as in ReplyFinished: the resumed request may destroy this awaiter, so
        // disconnecting comes first.
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
        request.resume();
    }

    QPointer<ApiClient> m_client;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    bool m_renewed = false;
};

// The arguments are taken by value because they must survive the suspension. The manager is used
// only before it and may be gone afterwards.
QCoro::Task<Answer> exchange(QNetworkAccessManager *network, QByteArray method, QUrl url,
                             QList<QPair<QByteArray, QByteArray>> headers,
                             std::optional<QByteArray> body)
{
    QNetworkRequest req(url);
    // The limit concerns a transfer without progress: it runs out when no bytes move for 30
    // seconds, so a slow but active answer is not cut off.
    req.setTransferTimeout(kTransferTimeoutMs);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);

    // An empty but present body is still sent as a body; only nullopt sends none.
    QPointer<QNetworkReply> reply =
        body ? network->sendCustomRequest(req, method, *body)
             : network->sendCustomRequest(req, method);
    co_await ReplyFinished(reply);

    Answer answer;
    if (!reply) {
        answer.error = QNetworkReply::OperationCanceledError;
        co_return answer;
    }
    answer.error = reply->error();
    // After a transport error the status stays 0 even if headers had arrived, so a half-received
    // answer is never taken for a complete one. An error from 200 upwards without an HTTP status
    // gives 0 as well, since the missing attribute converts to 0.
    if (!isTransportError(answer.error)) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.reasonPhrase =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.body = reply->readAll();
    }
    // This code can be running inside the reply's own finished signal, where deleting the reply
    // directly is not allowed.
    reply->deleteLater();
    co_return answer;
}

// The refresh request carries only its Content-Type, never the expired bearer credential.
// (Built outside the coroutine: GCC 12 rejects a braced list inside a co_await expression.)
QList<QPair<QByteArray, QByteArray>> refreshHeaders()
{
    return {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))};
}

QByteArray refreshBody(const QString &refreshToken)
{
    return QJsonDocument(QJsonObject{{kRefreshToken, refreshToken}}).toJson(QJsonDocument::Compact);
}

ApiResult failure(int status, QString text)
{
    ApiResult result;
    result.status = status;
    result.error = std::move(text);
    return result;
}

} // namespace

ApiClient::ApiClient(QString baseUrl, KeyValueStorage &storage, SecretStorage &secrets,
                     Notices &notices, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_storage(storage), m_tokens(secrets),
      m_notices(notices)
{
    // Endpoint paths begin with a slash, so the base must not end in one; a base ending in "//"
    // loses both.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

QNetworkAccessManager *ApiClient::network()
{
    // Made on the first request: a start that only shows the sign-in screen never needs it.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

QList<QPair<QByteArray, QByteArray>> ApiClient::getHeaders(bool hasBody) const
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (hasBody)
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const QString token = m_tokens.accessToken();
    // Signed out, the request goes without an Authorization header instead of with an empty bearer
    // value.
    if (!token.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    return headers;
}

// Failures come back as an ApiResult with ok false and an error text. At most two attempts are
// made: the first, and one repetition after a renewal.
QCoro::Task<ApiResult> ApiClient::request(const QString &pathArgument, RequestOptions options)
{
    // Copied before the first suspension: the caller's string may be a temporary.
    const QString path = pathArgument;
    QPointer<ApiClient> self(this);
    std::optional<QByteArray> body;
    // Serialized once outside the loop, so a repetition sends the same bytes.
    if (options.body)
        body = QJsonDocument(*options.body).toJson(QJsonDocument::Compact);
    const QUrl url(m_baseUrl + path);

    bool isRepetition = false;
    for (;;) {
        // The session this attempt speaks for, and the token it carries.
        const quint64 generation = m_tokens.generation();
        // Kept so that a 401 can show whether the token has changed since this attempt was sent.
        const QString sentToken = m_tokens.accessToken();
        auto headers = getHeaders(body.has_value());
        for (const auto &header : options.headers) {
            // A caller's header replaces the default of the same name in any letter case:
            // "authorization" removes "Authorization" before it is added.
            headers.removeIf([&](const auto &h) {
                return h.first.compare(header.first, Qt::CaseInsensitive) == 0;
            });
            headers.append(header);
        }

        const Answer answer = co_await exchange(network(), options.method, url, headers, body);
        if (!self)
            co_return failure(0, kClientGone);

        if (answer.status == 0) {
            qCWarning(lcApi) << options.method << path << "did not reach the server:"
                             << answer.error;
            co_return failure(0, transportErrorText(answer.error));
        }

        // A 401 concerns the session the request was sent for; one that has ended or been
        // replaced since is neither renewed nor ended again.
        if (answer.status == 401 && options.renewOnUnauthorized
            && generation == m_tokens.generation() && !m_tokens.isEmpty()) {
            // A first 401 leads to a renewal and, if that works, to a second attempt. A 401 on
            // that attempt means the fresh token is refused too, so the session ends instead of
            // looping. Either way, without a repetition the caller gets the 401 as an ordinary
            // failure.
            if (!isRepetition) {
                // Another request may have renewed the token while this one was under way.
                bool renewed = m_tokens.accessToken() != sentToken;
                // Suppose two requests leave with token A and the first one's 401 renews it to B.
                // The 401 of the second finds B here and repeats at once, without another refresh.
                if (!renewed) {
                    renewed = co_await renewSession();
                    if (!self)
                        co_return failure(0, kClientGone);
                }
                // The generation is compared again because the session can change during the wait.
                // A renewal has to leave the generation as it was, otherwise no request would be
                // repeated.
                if (renewed && generation == m_tokens.generation()) {
                    isRepetition = true;
                    continue;
                }
            } else {
                expireSession();
            }
        }

        if (!isSuccess(answer.status)) {
            qCInfo(lcApi) << options.method << path << "answered" << answer.status;
            co_return failure(answer.status, errorTextOf(answer));
        }

        qCDebug(lcApi) << options.method << path << "answered" << answer.status;
        ApiResult result;
        result.status = answer.status;
        // Handled before parsing, since a 204 has no body and would fail as an invalid answer.
        if (answer.status == 204) {
            result.ok = true;
            result.noContent = true;
            co_return result;
        }
        const std::optional<QJsonObject> parsed = parseObject(answer.body);
        if (!parsed) {
            qCWarning(lcApi) << options.method << path << "answered" << answer.status
                             << "without a JSON object body";
            // ok stays false although the status is a success code, so callers must test ok and
            // not the status.
            result.error = kInvalidAnswer;
            co_return result;
        }
        result.ok = true;
        result.body = *parsed;
        co_return result;
    }
}

QCoro::Task<bool> ApiClient::renewSession()
{
    // Taken before any suspension, while the client certainly exists.
    QPointer<ApiClient> self(this);
    if (m_renewing)
        co_return co_await RenewalFinished(this);

    m_renewing = true;
    const bool renewed = co_await renewAccessToken();
    if (!self)
        co_return false;
    // Cleared before the signal, because the waiters resume inside the emit. One that needs
    // another renewal there then starts it, instead of waiting for a signal that has already been
    // sent.
    m_renewing = false;
    emit renewalFinished(renewed);
    // Returns a local value: the resumed requests ran arbitrary code, so no member is used after
    // the emit.
    co_return renewed;
}

QCoro::Task<bool> ApiClient::renewAccessToken()
{
    const quint64 generation = m_tokens.generation();
    const QString refreshToken = m_tokens.refreshToken();
    // Without a refresh token no renewal can succeed, so the session ends without a request.
    if (refreshToken.isEmpty()) {
        expireSession();
        co_return false;
    }

    QPointer<ApiClient> self(this);
    // Goes through exchange and not request, so a 401 to the refresh itself cannot start another
    // renewal.
    const Answer answer = co_await exchange(network(), QByteArray("POST"),
                                            QUrl(m_baseUrl + kRefreshPath), refreshHeaders(),
                                            refreshBody(refreshToken));
    if (!self)
        co_return false;
    // A sign-out or a new sign-in meanwhile: the answer belongs to a session that is gone.
    if (generation != m_tokens.generation())
        co_return false;
    // Unreachable, or failing itself: the server said nothing about the session, which stays.
    if (answer.status == 0 || answer.status >= 500) {
        qCWarning(lcApi) << "Token refresh did not get an answer, status" << answer.status;
        co_return false;
    }
    // Statuses from 500 up were handled above: a 503 keeps the session, while a 401 or another
    // refusal ends it.
    if (!isSuccess(answer.status)) {
        qCInfo(lcApi) << "Token refresh refused, status" << answer.status;
        expireSession();
        co_return false;
    }
    const std::optional<QJsonObject> tokens = parseObject(answer.body);
    const QString accessToken = tokens ? tokens->value(kAccessToken).toString() : QString();
    // Covers a body that is not an object, a missing field and a value that is not a string. Past
    // this check tokens is known to hold an object.
    if (accessToken.isEmpty()) {
        qCWarning(lcApi) << "Token refresh answered without an access token";
        expireSession();
        co_return false;
    }
    // An answer without a new refresh token passes an empty string as the second argument.
    m_tokens.renew(accessToken, tokens->value(kRefreshToken).toString());
    qCInfo(lcApi) << "Access token renewed";
    co_return true;
}

void ApiClient::expireSession()
{
    // Several requests can fail for the same session; once the tokens are gone, later calls raise
    // no further notice.
    if (m_tokens.isEmpty())
        return;
    qCInfo(lcApi) << "Session could not be renewed; signing out";
    // The tokens are cleared before the notice, whose handlers run inside the raise call and so
    // find the session already ended.
    m_tokens.clear();
    m_storage.remove(kUser);
    m_notices.raiseAuthExpired();
}

// --- Endpoints ---------------------------------------------------------------------------------

namespace {

ApiClient::RequestOptions get()
{
    return {};
}

// Without a body the request has neither payload nor Content-Type, as the DELETE calls use it.
ApiClient::RequestOptions with(const char *method, std::optional<QJsonObject> body = {})
{
    ApiClient::RequestOptions options;
    options.method = method;
    options.body = std::move(body);
    return options;
}

// Sign-in, registration and sign-out: a 401 there is the answer itself.
ApiClient::RequestOptions withoutRenewal(const char *method, QJsonObject body)
{
    ApiClient::RequestOptions options = with(method, std::move(body));
    // A wrong password answers 401 and goes straight back to the caller; tokens that may still be
    // held are neither renewed nor cleared by it.
    options.renewOnUnauthorized = false;
    return options;
}

} // namespace

QCoro::Task<ApiResult> ApiClient::registerAccount(const QString &username, const QString &email,
                                                  const QString &password,
                                                  const QString &inviteCode)
{
    QJsonObject body{{"username", username}, {"email", email}, {"password", password}};
    // Optional values are left out when empty, not sent as empty strings; createChannel and
    // sendMessage do the same.
    if (!inviteCode.isEmpty())
        body.insert(QStringLiteral("inviteCode"), inviteCode);
    return request(QStringLiteral("/api/auth/register"), withoutRenewal("POST", body));
}

QCoro::Task<ApiResult> ApiClient::login(const QString &email, const QString &password)
{
    // The endpoint methods are no coroutines themselves. Their reference arguments are read into
    // the body before they return, so callers may pass temporaries.
    return request(QStringLiteral("/api/auth/login"),
                   withoutRenewal("POST", QJsonObject{{"email", email}, {"password", password}}));
}

QCoro::Task<ApiResult> ApiClient::logout(const QString &refreshToken)
{
    return request(QStringLiteral("/api/auth/logout"),
                   withoutRenewal("POST", QJsonObject{{"refreshToken", refreshToken}}));
}

QCoro::Task<ApiResult> ApiClient::getMe()
{
    return request(QStringLiteral("/api/users/me"), get());
}

QCoro::Task<ApiResult> ApiClient::updateProfile(const QJsonObject &profile)
{
    QJsonObject body;
    // Only these keys are passed on, and only when present, so other fields of a profile record
    // never reach the server.
    for (const char *key : {"displayName", "bio", "avatar", "banner", "nameFont", "nameColor",
                            "nameEffect", "profileAccent"}) {
        const QString k = QLatin1String(key);
        if (profile.contains(k))
            body.insert(k, profile.value(k));
    }
    const QString customStatus = profile.value(QLatin1String("customStatus")).toString();
    // Sent every time, as null when empty or absent: a profile of {"bio": "x"} becomes {"bio":
    // "x", "customStatus": null}.
    body.insert(QStringLiteral("customStatus"),
                customStatus.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(customStatus));
    return request(QStringLiteral("/api/users/me"), with("PATCH", body));
}

QCoro::Task<ApiResult> ApiClient::updateStatus(const QString &status)
{
    return request(QStringLiteral("/api/users/me/status"),
                   with("PATCH", QJsonObject{{"status", status}}));
}

QCoro::Task<ApiResult> ApiClient::getUsers()
{
    return request(QStringLiteral("/api/users"), get());
}

QCoro::Task<ApiResult> ApiClient::getAdminUsers()
{
    return request(QStringLiteral("/api/admin/users"), get());
}

QCoro::Task<ApiResult> ApiClient::getInvites()
{
    return request(QStringLiteral("/api/admin/access/invites"), get());
}

QCoro::Task<ApiResult> ApiClient::createInvite(const QString &label, int maxUses, int days)
{
    return request(QStringLiteral("/api/admin/access/invites"),
                   with("POST",
                        QJsonObject{{"label", label}, {"maxUses", maxUses}, {"days", days}}));
}

// Identifiers are opaque server values; each is encoded as one path segment so that none can
// reach a different route.
QCoro::Task<ApiResult> ApiClient::revokeInvite(const QString &inviteId)
{
    return request(QStringLiteral("/api/admin/access/invites/") + encoded(inviteId),
                   with("DELETE"));
}

QCoro::Task<ApiResult> ApiClient::blockUser(const QString &userId, bool blocked)
{
    return request(QStringLiteral("/api/admin/access/users/%1/block").arg(encoded(userId)),
                   with("PATCH", QJsonObject{{"blocked", blocked}}));
}

QCoro::Task<ApiResult> ApiClient::updateUserRole(const QString &userId, const QString &role)
{
    return request(QStringLiteral("/api/admin/users/%1/role").arg(encoded(userId)),
                   with("PATCH", QJsonObject{{"role", role}}));
}

QCoro::Task<ApiResult> ApiClient::moderateVoice(const QString &userId, const QString &action)
{
    return request(QStringLiteral("/api/voice/users/%1/moderation").arg(encoded(userId)),
                   with("PATCH", QJsonObject{{"action", action}}));
}

QCoro::Task<ApiResult> ApiClient::getVoicePresence()
{
    return request(QStringLiteral("/api/voice/presence"), get());
}

QCoro::Task<ApiResult> ApiClient::moveVoice(const QString &userId, const QString &channelId)
{
    return request(QStringLiteral("/api/voice/users/%1/move").arg(encoded(userId)),
                   with("POST", QJsonObject{{"channelId", channelId}}));
}

QCoro::Task<ApiResult> ApiClient::getVoiceToken(const QString &roomName)
{
    return request(QStringLiteral("/api/voice/token"),
                   with("POST", QJsonObject{{"roomName", roomName}}));
}

QCoro::Task<ApiResult> ApiClient::getChannels()
{
    return request(QStringLiteral("/api/channels"), get());
}

QCoro::Task<ApiResult> ApiClient::createChannel(const QString &name, const QString &type,
                                                const QString &categoryId)
{
    QJsonObject body{{"name", name}, {"type", type}};
    if (!categoryId.isEmpty())
        body.insert(QStringLiteral("categoryId"), categoryId);
    return request(QStringLiteral("/api/channels"), with("POST", body));
}

QCoro::Task<ApiResult> ApiClient::updateChannel(const QString &channelId, const QString &name,
                                                const QString &topic)
{
    // Both fields are sent each time, so a caller changing only one must pass the current value of
    // the other.
    return request(QStringLiteral("/api/channels/") + encoded(channelId),
                   with("PATCH", QJsonObject{{"name", name}, {"topic", topic}}));
}

QCoro::Task<ApiResult> ApiClient::deleteChannel(const QString &channelId)
{
    return request(QStringLiteral("/api/channels/") + encoded(channelId), with("DELETE"));
}

QCoro::Task<ApiResult> ApiClient::getChannelPermissions(const QString &channelId)
{
    return request(QStringLiteral("/api/channels/%1/permissions").arg(encoded(channelId)), get());
}

QCoro::Task<ApiResult> ApiClient::updateChannelPermissions(const QString &channelId,
                                                           const QJsonObject &permissions)
{
    // The permissions object is sent as given, without selecting or checking fields.
    return request(QStringLiteral("/api/channels/%1/permissions").arg(encoded(channelId)),
                   with("PUT", permissions));
}

QCoro::Task<ApiResult> ApiClient::getMessages(const QString &channelId,
                                              const std::optional<QString> &before,
                                              const std::optional<int> &limit)
{
    QStringList query;
    // A present but empty value still gives "before=". With "m1" and a limit of 50 the query is
    // "?before=m1&limit=50".
    if (before)
        query << QStringLiteral("before=") + encoded(*before);
    if (limit)
        query << QStringLiteral("limit=") + QString::number(*limit);
    QString path = QStringLiteral("/api/messages/channel/") + encoded(channelId);
    if (!query.isEmpty())
        path += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return request(path, get());
}

QCoro::Task<ApiResult> ApiClient::sendMessage(const QString &content, const QString &channelId,
                                              const QString &replyToId)
{
    QJsonObject body{{"content", content}, {"channelId", channelId}};
    if (!replyToId.isEmpty())
        body.insert(QStringLiteral("replyToId"), replyToId);
    return request(QStringLiteral("/api/messages"), with("POST", body));
}

QCoro::Task<ApiResult> ApiClient::updateMessage(const QString &messageId, const QString &content)
{
    return request(QStringLiteral("/api/messages/") + encoded(messageId),
                   with("PATCH", QJsonObject{{"content", content}}));
}

QCoro::Task<ApiResult> ApiClient::deleteMessage(const QString &messageId)
{
    return request(QStringLiteral("/api/messages/") + encoded(messageId), with("DELETE"));
}

QCoro::Task<ApiResult> ApiClient::addReaction(const QString &messageId, const QString &emoji)
{
    return request(QStringLiteral("/api/messages/%1/reactions").arg(encoded(messageId)),
                   with("POST", QJsonObject{{"emoji", emoji}}));
}

QCoro::Task<ApiResult> ApiClient::removeReaction(const QString &messageId, const QString &emoji)
{
    // Both values go into one arg call on purpose. With chained calls an id encoded as "a%2Fb"
    // would bring its own "%2" into the text, and the emoji would be inserted there too.
    return request(QStringLiteral("/api/messages/%1/reactions/%2")
                       .arg(encoded(messageId), encoded(emoji)),
                   with("DELETE"));
}
