#pragma once

#include "MediaRoom.h"
#include "ScreenShareOptions.h"
#include "preferences/Preferences.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class KeyValueStorage;

// What the voice session needs from the rest of the program. The program fills every key; a
// test replaces the ones it drives (a fake room, a token source that answers when told, a
// clock it advances by hand).
struct VoiceDependencies
{
    // The server's answer to a token request: `token`, `url`, `canPublish`, `canListen` on
    // success, else the error text.
    struct TokenReply
    {
        bool ok = false;
        QJsonObject body;
        QString error;
    };
    using Callback = std::function<void()>;

    // Loads the media client on first use; answers once (possibly at once).
    std::function<void(std::function<void(const std::optional<voice::MediaError> &)>)> loadSdk;
    // A new room of the loaded media client, owned by the store until its teardown.
    std::function<voice::MediaRoom *()> createRoom;
    // Asks the server for a token to `roomName`; answers once.
    std::function<void(const QString &roomName, std::function<void(const TokenReply &)>)> getToken;
    // The stored preferences, read afresh at every use.
    std::function<Preferences()> preferences;
    // Whether this platform offers display capture.
    std::function<bool()> canShare;
    int connectTimeoutMs = 20000;
    // Runs `fire` once after `ms` milliseconds; the function returned cancels it.
    std::function<Callback(int ms, Callback fire)> startTimer;
    // Where the screen-share options are kept; none keeps them for this run only.
    KeyValueStorage *storage = nullptr;

    // Real timers on the calling thread.
    static std::function<Callback(int, Callback)> realTimers(QObject *context);
};

// The user's voice session: at most one voice room at a time, and everything the views show of
// it. Every change of the observable fields emits changed() once. All of it runs on the
// interface thread; waiting steps check the session generation when they resume, so work
// overtaken by a newer join or a leave is undone instead of recorded.
class VoiceStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString channelId READ channelId NOTIFY changed)
    Q_PROPERTY(QString channelName READ channelName NOTIFY changed)
    // "idle", "connecting", "connected", "reconnecting" or "error"
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY changed)
    Q_PROPERTY(bool deafened READ deafened NOTIFY changed)
    Q_PROPERTY(bool sharing READ sharing NOTIFY changed)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY changed)
    Q_PROPERTY(bool canListen READ canListen NOTIFY changed)
    Q_PROPERTY(bool micBusy READ micBusy NOTIFY changed)
    Q_PROPERTY(bool shareBusy READ shareBusy NOTIFY changed)
    // VoiceParticipant records: id, name, isLocal, microphoneEnabled, speaking.
    Q_PROPERTY(QJsonArray members READ members NOTIFY changed)
    // ScreenShareFeed records: id (the track id), name, isLocal, identity, subscribed.
    Q_PROPERTY(QJsonArray screenShares READ screenShares NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "connection", "microphone", "screen" or empty
    Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
    Q_PROPERTY(QJsonObject lastChannel READ lastChannel NOTIFY changed)
    Q_PROPERTY(QJsonObject shareSettings READ shareSettingsJson NOTIFY changed)
    Q_PROPERTY(bool shareSettingsOpen READ shareSettingsOpen NOTIFY changed)
public:
    // Where a move takes the user: the voice channels known to the chat screen, and navigation.
    struct MoveTarget
    {
        std::function<QJsonObject(const QString &channelId)> channel;
        std::function<void(const QString &path)> navigate;
    };

    explicit VoiceStore(VoiceDependencies dependencies, QObject *parent = nullptr);
    // A store whose joins fail: no media client.
    explicit VoiceStore(QObject *parent = nullptr);
    ~VoiceStore() override;

    QString channelId() const { return m_s.channelId; }
    QString channelName() const { return m_s.channelName; }
    QString status() const { return m_s.status; }
    bool muted() const { return m_s.muted; }
    bool deafened() const { return m_s.deafened; }
    bool sharing() const { return m_s.sharing; }
    bool canPublish() const { return m_s.canPublish; }
    bool canListen() const { return m_s.canListen; }
    bool micBusy() const { return m_s.micBusy; }
    bool shareBusy() const { return m_s.shareBusy; }
    QJsonArray members() const { return m_s.members; }
    QJsonArray screenShares() const { return m_s.screenShares; }
    QString error() const { return m_s.error; }
    QString errorKind() const { return m_s.errorKind; }
    QJsonObject lastChannel() const { return m_s.lastChannel; }
    QJsonObject lastUser() const { return m_s.lastUser; }
    ScreenShareOptions shareSettings() const { return m_s.shareSettings; }
    QJsonObject shareSettingsJson() const { return m_s.shareSettings.toJson(); }
    bool shareSettingsOpen() const { return m_s.shareSettingsOpen; }
    bool isIdle() const { return m_s.status == QLatin1String("idle"); }
    // The room of the current join, if any.
    voice::MediaRoom *room() const { return m_room; }

    // The root sets it during a move, so that the next join keeps the microphone off.
    void setMuted(bool muted);

    // Joins `channel` as `user` (the signed-in user); settles later.
    Q_INVOKABLE void join(const QJsonObject &channel, const QJsonObject &user);
    Q_INVOKABLE void retry();
    // Ends the session at once and forgets it.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleDeafen();
    Q_INVOKABLE void toggleShare();
    // Re-reads the preferences: microphone volume, output device and every playback gain.
    Q_INVOKABLE void applyAudioSettings();
    Q_INVOKABLE void configureShare(bool open);
    Q_INVOKABLE void setShareSettings(const QJsonObject &options);
    // A moderator moved the user ("voice:move"): unless the session sits in one of `sourceIds`,
    // nothing happens; otherwise the session ends and, when the target is a known voice room, the
    // user is taken there with the microphone off.
    void move(const QJsonValue &sourceIds, const QString &targetChannelId, const MoveTarget &to);

signals:
    void changed();

private:
    struct State
    {
        QString channelId;
        QString channelName;
        QString status = QStringLiteral("idle");
        bool muted = false;
        bool deafened = false;
        bool sharing = false;
        bool canPublish = true;
        bool canListen = true;
        bool micBusy = false;
        bool shareBusy = false;
        QJsonArray members;
        QJsonArray screenShares;
        QString error;
        QString errorKind;
        QJsonObject lastChannel;
        QJsonObject lastUser;
        ScreenShareOptions shareSettings;
        bool shareSettingsOpen = false;
        bool operator==(const State &) const = default;
    };
    // Applies `next` and notifies once when anything changed.
    void commit(const State &next);
    void setError(const QString &kind, const QString &message);

    bool isCurrent(quint64 generation, const voice::MediaRoom *room) const;
    // A waiting step of a join against its time limit.
    struct Race
    {
        std::shared_ptr<bool> decided;
        VoiceDependencies::Callback cancel;
        // True for the first of the two to settle; it cancels the timer.
        bool settle() const;
    };
    Race startRace(quint64 generation, voice::MediaRoom *room);
    void runJoin(quint64 generation, bool mutedBeforeJoin);
    void requestToken(quint64 generation, voice::MediaRoom *room, bool mutedBeforeJoin);
    void connectRoom(quint64 generation, voice::MediaRoom *room, const QString &url,
                     const QString &token, bool mutedBeforeJoin);
    void finishJoin(quint64 generation, voice::MediaRoom *room, bool mutedBeforeJoin);
    void failJoin(quint64 generation, voice::MediaRoom *room,
                  const std::optional<voice::MediaError> &failure);
    void endInError(voice::MediaRoom *room, const QString &message);
    void subscribe(quint64 generation, voice::MediaRoom *room);
    void onDisconnected(quint64 generation, voice::MediaRoom *room,
                        voice::MediaRoom::DisconnectReason reason);
    void refresh();
    static void teardownRoom(voice::MediaRoom *room);

    // Playback sinks of subscribed remote audio, by room and track.
    void addSink(voice::MediaRoom *room, const QString &trackSid);
    void removeSink(voice::MediaRoom *room, const QString &trackSid);
    void clearSinks();

    VoiceDependencies m_deps;
    State m_s;
    QPointer<voice::MediaRoom> m_room;
    // The refresh step of the current join: nothing while no room is current.
    quint64 m_refreshGeneration = 0;
    QPointer<voice::MediaRoom> m_refreshRoom;
    std::unique_ptr<voice::MicrophoneGainProcessor> m_processor;
    // The output switch last asked for, so the same room and device are not asked twice.
    QPointer<voice::MediaRoom> m_outputRoom;
    QString m_outputDevice;
    struct Sink
    {
        QPointer<voice::MediaRoom> room;
        QString trackSid;
    };
    QList<Sink> m_sinks;
    // Rises whenever the session is replaced or ended; work of an older session is dropped.
    quint64 m_generation = 0;
};
