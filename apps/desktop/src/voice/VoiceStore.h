#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

// The user's voice session: at most one voice room at a time, and everything the views show of
// it. Every change of a field emits changed() once.
//
// This is the session's state and the operations that end or redirect it; joining rooms and
// the media they carry arrive with the media client.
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
    // ScreenShareFeed records: id, name, isLocal.
    Q_PROPERTY(QJsonArray screenShares READ screenShares NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "connection", "microphone", "screen" or empty
    Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
    Q_PROPERTY(bool shareSettingsOpen READ shareSettingsOpen NOTIFY changed)
public:
    // Where a move takes the user: the voice channels known to the chat screen, and navigation.
    struct MoveTarget
    {
        std::function<QJsonObject(const QString &channelId)> channel;
        std::function<void(const QString &path)> navigate;
    };

    explicit VoiceStore(QObject *parent = nullptr);

    QString channelId() const { return m_channelId; }
    QString channelName() const { return m_channelName; }
    QString status() const { return m_status; }
    bool muted() const { return m_muted; }
    bool deafened() const { return m_deafened; }
    bool sharing() const { return m_sharing; }
    bool canPublish() const { return m_canPublish; }
    bool canListen() const { return m_canListen; }
    bool micBusy() const { return m_micBusy; }
    bool shareBusy() const { return m_shareBusy; }
    QJsonArray members() const { return m_members; }
    QJsonArray screenShares() const { return m_screenShares; }
    QString error() const { return m_error; }
    QString errorKind() const { return m_errorKind; }
    QJsonObject lastChannel() const { return m_lastChannel; }
    bool shareSettingsOpen() const { return m_shareSettingsOpen; }
    bool isIdle() const { return m_status == QLatin1String("idle"); }

    // The root sets it during a move, so that the next join keeps the microphone off.
    void setMuted(bool muted);

    // Ends the session at once and forgets it.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void configureShare(bool open);
    // A moderator moved the user ("voice:move"): unless the session sits in one of `sourceIds`,
    // nothing happens; otherwise the session ends and, when the target is a known voice room, the
    // user is taken there with the microphone off.
    void move(const QJsonValue &sourceIds, const QString &targetChannelId, const MoveTarget &to);

signals:
    void changed();

private:
    QString m_channelId;
    QString m_channelName;
    QString m_status = QStringLiteral("idle");
    bool m_muted = false;
    bool m_deafened = false;
    bool m_sharing = false;
    bool m_canPublish = true;
    bool m_canListen = true;
    bool m_micBusy = false;
    bool m_shareBusy = false;
    QJsonArray m_members;
    QJsonArray m_screenShares;
    QString m_error;
    QString m_errorKind;
    QJsonObject m_lastChannel;
    QJsonObject m_lastUser;
    bool m_shareSettingsOpen = false;
    // Rises whenever the session is replaced or ended; work of an older session is dropped.
    quint64 m_generation = 0;
};
