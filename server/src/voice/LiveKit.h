#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

// How this server reaches the LiveKit media server. The secret signs the access tokens handed
// to clients, the admin tokens of the room service calls, and checks the webhooks.
struct LiveKitConfig
{
    QString url;    // the address clients connect to (ws:// or wss://)
    QString apiUrl; // the address of the room service (http:// or https://)
    QString apiKey;
    QByteArray apiSecret;

    bool isComplete() const { return !url.isEmpty() && !apiKey.isEmpty() && !apiSecret.isEmpty(); }

    // "ws(s)://host" becomes "http(s)://host", the same server's HTTP side.
    static QString apiUrlFor(const QString &clientUrl);
};

// Media rooms are named after their channel.
namespace rooms {
QString forChannel(const QString &channelId);
// The channel id of a room name, empty when the room is not one of ours.
QString channelOf(const QString &roomName);
} // namespace rooms

// The media server's room service (Twirp, JSON over HTTP). Calls never block: each answers
// through its callback, at the latest after the time limit.
class LiveKitRooms : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 3000;

    enum class Outcome {
        Done,
        NotInRoom,   // the participant or room is gone already: nothing left to do
        Unreachable, // no answer, a refusal or an error: the call was not affected
    };
    using Callback = std::function<void(Outcome)>;

    explicit LiveKitRooms(QObject *parent = nullptr);
    ~LiveKitRooms() override;

    void setConfig(const LiveKitConfig &config) { m_config = config; }
    const LiveKitConfig &config() const { return m_config; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The client's access token for `room`, in the media server's own format.
    QByteArray accessToken(const QString &room, const QString &identity, const QString &name,
                           bool canPublish, bool canSubscribe) const;

    void updatePermissions(const QString &room, const QString &identity, bool canPublish,
                           bool canSubscribe, Callback done);
    void removeParticipant(const QString &room, const QString &identity, Callback done);

private:
    void call(const QString &method, const QString &room, const QJsonObject &body, Callback done);

    LiveKitConfig m_config;
    QNetworkAccessManager m_network;
    int m_timeoutMs = kDefaultTimeoutMs;
};
