/*
 * Issues join tokens for media rooms and asks the media server to change or remove participants.
 * Join tokens are signed locally from the configured key and secret, without a request. The other
 * operations go through call, which signs a short-lived admin token, posts JSON and turns the
 * reply into an Outcome for the callback. Room names are the channel id behind a fixed prefix, so
 * either can be derived from the other.
 */
#include "voice/LiveKit.h"

#include "voice/Jwt.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcVoice, "veskar.server.voice", QtInfoMsg)

namespace {
// Only joining needs the token, right after it is handed out; the channel settings tell
// administrators that a join token given out before a change of rights lasts 2 minutes at most.
constexpr qint64 kAccessTokenLifetimeS = 2 * 60;
// Signed anew for each call, so it only has to outlast one request.
constexpr qint64 kAdminTokenLifetimeS = 10 * 60;
const QString kRoomPrefix = QStringLiteral("channel-");
} // namespace

// The API address is derived from the one clients use: wss becomes https and ws becomes http, so
// an encrypted address stays encrypted. Other schemes are kept.
QString LiveKitConfig::apiUrlFor(const QString &clientUrl)
{
    QUrl url(clientUrl);
    if (url.scheme() == QLatin1String("wss"))
        url.setScheme(QStringLiteral("https"));
    else if (url.scheme() == QLatin1String("ws"))
        url.setScheme(QStringLiteral("http"));
    QString text = url.toString(QUrl::StripTrailingSlash);
    return text;
}

namespace rooms {

QString forChannel(const QString &channelId)
{
    return kRoomPrefix + channelId;
}

// The reverse of forChannel: "channel-42" gives "42". A name without the prefix, or the prefix
// alone, gives an empty string, meaning no channel's room.
QString channelOf(const QString &roomName)
{
    if (!roomName.startsWith(kRoomPrefix) || roomName.size() == kRoomPrefix.size())
        return {};
    return roomName.mid(kRoomPrefix.size());
}

} // namespace rooms

LiveKitRooms::LiveKitRooms(QObject *parent) : QObject(parent)
{
    // Replies delete themselves after finished, so the handler in call does not, and it reads what
    // it needs before returning.
    m_network.setAutoDeleteReplies(true);
}

QByteArray LiveKitRooms::accessToken(const QString &room, const QString &identity,
                                     const QString &name, bool canPublish, bool canSubscribe) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The grant covers this one room. With now at 1000, the token is valid from 1000 to 1120.
    const QJsonObject claims{
        {"iss", m_config.apiKey},
        {"sub", identity},
        {"name", name},
        {"nbf", now},
        {"exp", now + kAccessTokenLifetimeS},
        {"video", QJsonObject{{"room", room},
                              {"roomJoin", true},
                              {"canPublish", canPublish},
                              {"canSubscribe", canSubscribe},
                              {"canPublishData", true}}},
    };
    return jwt::signHs256(claims, m_config.apiSecret);
}

LiveKitRooms::~LiveKitRooms()
{
    // Calls still running at shutdown answer nobody: their callbacks may refer to objects
    // that are already gone.
    const auto replies = m_network.findChildren<QNetworkReply *>();
    // The replies belong to m_network, which is destroyed after this body. Disconnecting them
    // first keeps a late finished signal from running the handler set in call.
    for (QNetworkReply *reply : replies)
        reply->disconnect(this);
}

// Changes the rights of someone already in the room, which a new join token would not do.
// canPublishData stays true, as in accessToken, so the update does not take it away.
void LiveKitRooms::updatePermissions(const QString &room, const QString &identity, bool canPublish,
                                     bool canSubscribe, Callback done)
{
    const QJsonObject permission{
        {"canPublish", canPublish}, {"canSubscribe", canSubscribe}, {"canPublishData", true}};
    call(QStringLiteral("UpdateParticipant"), room,
         {{"room", room}, {"identity", identity}, {"permission", permission}}, std::move(done));
}

void LiveKitRooms::removeParticipant(const QString &room, const QString &identity, Callback done)
{
    call(QStringLiteral("RemoveParticipant"), room, {{"room", room}, {"identity", identity}},
         std::move(done));
}

void LiveKitRooms::call(const QString &method, const QString &room, const QJsonObject &body,
                        Callback done)
{
    // Here the callback runs before call returns; otherwise it runs later, when the reply
    // finishes. Callers have to cope with both.
    if (!m_config.isComplete()) {
        done(Outcome::Unreachable);
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The admin right is limited to the room being changed.
    const QByteArray adminToken
        = jwt::signHs256({{"iss", m_config.apiKey},
                          {"nbf", now},
                          {"exp", now + kAdminTokenLifetimeS},
                          {"video", QJsonObject{{"roomAdmin", true}, {"room", room}}}},
                         m_config.apiSecret);

    QNetworkRequest request(
        QUrl(m_config.apiUrl + QStringLiteral("/twirp/livekit.RoomService/") + method));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + adminToken);
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply
        = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, method, room, done = std::move(done)] {
        // Zero when no HTTP response arrived, for example after a timeout, which the range test
        // below counts as a failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        Outcome outcome = Outcome::Done;
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            // A failed reply may already be closed and cannot be read then; an empty object stands
            // in for its body.
            const QJsonObject error =
                reply->isOpen() ? QJsonDocument::fromJson(reply->readAll()).object() : QJsonObject();
            // The status alone is not enough, since a wrong path can also answer 404. Only the
            // service's own "not_found" code means the participant or room is absent; a 404 with
            // an HTML page counts as Unreachable and is logged.
            if (status == 404 && error.value("code").toString() == QLatin1String("not_found")) {
                outcome = Outcome::NotInRoom;
            } else {
                outcome = Outcome::Unreachable;
                qCWarning(lcVoice) << "media server call" << method << "for" << room
                                   << "failed:" << status << reply->errorString();
            }
        }
        done(outcome);
    });
}
