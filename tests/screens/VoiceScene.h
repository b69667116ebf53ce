#pragma once

#include "voice/MediaRoom.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class SceneRoom;

// A call without a media server, for rendering screens: the program's own voice session runs
// over this media client, whose rooms answer every operation on the next turn of the event
// loop and hold the people, screen shares and permissions the scene sets. An operation can be
// kept waiting (a busy control) or made to fail (an error the session reports itself).
//
// veskar-server still hands out the voice tokens: start it with serverArguments() after
// provideSecret(); the media address it gives is never dialled.
class VoiceScene : public QObject, public voice::MediaClient
{
    Q_OBJECT
public:
    struct Person
    {
        QString identity;
        QString name;
        bool microphone = true;
        bool speaking = false;
        // A screen share, and whether its picture reaches this client.
        bool sharing = false;
        bool shareSubscribed = true;
        // Its picture cannot be shown (the viewer's failure).
        bool shareFails = false;
    };
    enum class Operation { Microphone, Share, Output };

    using QObject::QObject;

    static QStringList serverArguments();
    // The media secret, in this process's environment for the servers it starts from now on.
    static void provideSecret();

    std::optional<voice::MediaError> load() override { return std::nullopt; }
    voice::MediaRoom *createRoom() override;
    bool canShare() const override { return m_canShare; }
    void setCanShare(bool canShare) { m_canShare = canShare; }

    // The signed-in user as the rooms list them (identity: the user's id), and the others in
    // the order they joined.
    void setLocal(const QString &identity, const QString &name);
    void setRemotes(const QList<Person> &people);
    void setPermissions(bool canPublish, bool canSubscribe = true);

    // The next operations of that kind wait until release(); or fail with a platform failure
    // `name` (as "NotAllowedError" for a refused picker) until fail() is undone by succeed().
    void hold(Operation operation);
    void fail(Operation operation, const QString &name, const QString &message = {});
    void succeed(Operation operation);
    // Settles every waiting operation as asked.
    void release();

    // Events of the current room.
    void dropConnection();
    void startReconnecting();
    void finishReconnecting();
    void failDevice(bool input, const QString &message = QStringLiteral("device lost"));

    SceneRoom *room() const { return m_room; }

private:
    friend class SceneRoom;
    struct Behaviour
    {
        bool hold = false;
        std::optional<voice::MediaError> failure;
    };
    Behaviour &behaviour(Operation operation);
    void changed();

    QString m_localIdentity;
    QString m_localName;
    QList<Person> m_remotes;
    std::optional<voice::MediaPermissions> m_permissions;
    bool m_canShare = true;
    Behaviour m_microphone;
    Behaviour m_share;
    Behaviour m_output;
    QPointer<SceneRoom> m_room;
};

// One join of a scene: the local microphone and share follow what was asked of them.
class SceneRoom : public voice::MediaRoom
{
    Q_OBJECT
public:
    explicit SceneRoom(VoiceScene &scene) : m_scene(&scene) {}

    void connect(const QString &url, const QString &token, voice::MediaDone done) override;
    void teardown() override;
    void setMicrophoneEnabled(bool on, const voice::MicrophoneCaptureOptions &options,
                              voice::MicrophoneGainProcessor *processor,
                              voice::MediaDone done) override;
    void setScreenShareEnabled(bool on, const ScreenShareParameters &parameters,
                               voice::MediaDone done) override;
    QList<voice::MediaParticipant> participants() const override;
    std::optional<voice::MediaPermissions> localPermissions() const override;
    void attachAudio(const QString &) override {}
    void detachAudio(const QString &) override {}
    void setTrackVolume(const QString &, double) override {}
    void startAudio(voice::MediaDone done) override { done(std::nullopt); }
    // A share's picture: a made-up desktop with the sharer's name, shown at once.
    std::optional<voice::MediaError>
    attachVideo(const QString &trackSid, const std::shared_ptr<VideoFrames> &frames) override;
    void detachVideo(const QString &, const std::shared_ptr<VideoFrames> &) override {}
    bool offersOutputSwitch() const override { return true; }
    void switchOutputDevice(const QString &deviceId, voice::MediaDone done) override;

    // Settles the waiting operations as the scene now says.
    void release();

private:
    // Runs `apply` and `done` on the next turn, as the scene says for `operation`: at once,
    // later (held), or as a failure.
    void answer(VoiceScene::Operation operation, std::function<void()> apply,
                voice::MediaDone done);

    QPointer<VoiceScene> m_scene;
    bool m_microphone = false;
    bool m_sharing = false;
    bool m_tornDown = false;
    struct Waiting
    {
        std::function<void()> apply;
        voice::MediaDone done;
    };
    QList<Waiting> m_waiting;
};
