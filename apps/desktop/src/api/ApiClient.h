#pragma once

#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "SessionTokens.h"

#include <optional>

class QNetworkAccessManager;
class KeyValueStorage;
class SecretStorage;
class Notices;

// The outcome of one API operation.
struct ApiResult
{
    bool ok = false;
    int status = 0;        // HTTP status; 0 when the server was not reached
    bool noContent = false; // success answered with 204: there is no body
    QJsonObject body;       // the parsed answer of a success with content
    QString error;          // the error text of a failure (may be empty only for success)
    explicit operator bool() const { return ok; }
};

// The single entry to the server's JSON API. Adds the bearer credential, renews an expired
// access token once with the refresh token, and turns every failure into one error text.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    struct RequestOptions
    {
        QByteArray method = "GET";
        std::optional<QJsonObject> body;
        QList<QPair<QByteArray, QByteArray>> headers; // override those of getHeaders
        // A 401 renews the session's access token and repeats the request once. Off for the
        // calls that open or close a session: their 401 says nothing about a session.
        bool renewOnUnauthorized = true;
    };

    ApiClient(QString baseUrl, KeyValueStorage &storage, SecretStorage &secrets, Notices &notices,
              QObject *parent = nullptr);

    QString baseUrl() const { return m_baseUrl; }
    SessionTokens &tokens() { return m_tokens; }
    const SessionTokens &tokens() const { return m_tokens; }

    QCoro::Task<ApiResult> registerAccount(const QString &username, const QString &email,
                                           const QString &password, const QString &inviteCode);
    QCoro::Task<ApiResult> login(const QString &email, const QString &password);
    QCoro::Task<ApiResult> logout(const QString &refreshToken);
    QCoro::Task<ApiResult> getMe();
    QCoro::Task<ApiResult> updateProfile(const QJsonObject &profile);
    QCoro::Task<ApiResult> updateStatus(const QString &status);
    QCoro::Task<ApiResult> getUsers();
    QCoro::Task<ApiResult> getAdminUsers();
    QCoro::Task<ApiResult> getInvites();
    QCoro::Task<ApiResult> createInvite(const QString &label, int maxUses, int days);
    QCoro::Task<ApiResult> revokeInvite(const QString &inviteId);
    QCoro::Task<ApiResult> blockUser(const QString &userId, bool blocked);
    QCoro::Task<ApiResult> updateUserRole(const QString &userId, const QString &role);
    QCoro::Task<ApiResult> moderateVoice(const QString &userId, const QString &action);
    QCoro::Task<ApiResult> getVoicePresence();
    QCoro::Task<ApiResult> moveVoice(const QString &userId, const QString &channelId);
    QCoro::Task<ApiResult> getVoiceToken(const QString &roomName);
    QCoro::Task<ApiResult> getChannels();
    QCoro::Task<ApiResult> createChannel(const QString &name, const QString &type,
                                         const QString &categoryId);
    QCoro::Task<ApiResult> updateChannel(const QString &channelId, const QString &name,
                                         const QString &topic);
    QCoro::Task<ApiResult> deleteChannel(const QString &channelId);
    QCoro::Task<ApiResult> getChannelPermissions(const QString &channelId);
    QCoro::Task<ApiResult> updateChannelPermissions(const QString &channelId,
                                                    const QJsonObject &permissions);
    QCoro::Task<ApiResult> getMessages(const QString &channelId,
                                       const std::optional<QString> &before = {},
                                       const std::optional<int> &limit = {});
    QCoro::Task<ApiResult> sendMessage(const QString &content, const QString &channelId,
                                       const QString &replyToId = {});
    QCoro::Task<ApiResult> updateMessage(const QString &messageId, const QString &content);
    QCoro::Task<ApiResult> deleteMessage(const QString &messageId);
    QCoro::Task<ApiResult> addReaction(const QString &messageId, const QString &emoji);
    QCoro::Task<ApiResult> removeReaction(const QString &messageId, const QString &emoji);

    // Header set of a request: Content-Type only with a body, Authorization only with a stored
    // access token (read from storage at every call).
    QList<QPair<QByteArray, QByteArray>> getHeaders(bool hasBody) const;
    QCoro::Task<ApiResult> request(const QString &path, RequestOptions options);

    // Renews the session's access token with its refresh token; true when the session now holds a
    // renewed token. One renewal runs at a time: a call while one runs waits for it and shares its
    // result. A refusal ends the session; a renewal that did not reach the server (or met a server
    // error) leaves it as it is.
    QCoro::Task<bool> renewSession();

signals:
    // The renewal in flight finished; `renewed` as renewSession() returns it.
    void renewalFinished(bool renewed);

private:
    QCoro::Task<bool> renewAccessToken();
    // Ends the session everywhere, once: removes the three stored keys and raises "auth:expired".
    // Does nothing when no session is stored.
    void expireSession();

    QString m_baseUrl;
    KeyValueStorage &m_storage;
    SessionTokens m_tokens;
    Notices &m_notices;
    bool m_renewing = false;
    QNetworkAccessManager *network();

    QNetworkAccessManager *m_network = nullptr;
};
