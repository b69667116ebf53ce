#pragma once

#include "voice/VoiceStore.h"

#include <QObject>
#include <memory>

class QQmlEngine;
class KeyValueStorage;
class SecretStorage;
class Notices;
class ApiClient;
class SessionStore;
class Navigation;
class RealtimeClient;
class ChatStore;
class UiStore;
class SessionLink;
class VoiceStore;
class ScreenPicker;
class ScreenCapture;
namespace voice {
class AudioEngine;
class MediaClient;
}

// The process-wide objects of one interface generation, created before the first view, and the
// wiring between them. Reopening the interface after a failure builds a new Services from the
// same storage, which gives the state of a fresh start. QML singletons (QmlSingletons.h) resolve
// through the engine they live in.
class Services : public QObject
{
    Q_OBJECT
public:
    // The storages outlive every generation; they are owned by the host (or the test).
    Services(QString apiOrigin, KeyValueStorage &storage, SecretStorage &secrets,
             QString initialLocation = QStringLiteral("/"), QObject *parent = nullptr);
    ~Services() override;

    KeyValueStorage &storage() const { return m_storage; }
    SecretStorage &secrets() const { return m_secrets; }
    Notices &notices() const { return *m_notices; }
    ApiClient &api() const { return *m_api; }
    SessionStore &session() const { return *m_session; }
    Navigation &navigation() const { return *m_navigation; }
    RealtimeClient &realtime() const { return *m_realtime; }
    ChatStore &chat() const { return *m_chat; }
    UiStore &ui() const { return *m_ui; }
    VoiceStore &voice() const { return *m_voice; }
    SessionLink &sessionLink() const { return *m_sessionLink; }
    // Display capture of this platform, and our own source picker it asks with where the system
    // has none (its dialog shows over every screen). The host gives the process-wide ones;
    // without them (tests) these services make their own on first use.
    ScreenPicker &screenPicker() const;
    ScreenCapture &screenCapture() const;

    // The media client calls go through; without one (the library is missing) joins fail with a
    // connection error. Owned by the host, with the picker and the capture: they are
    // process-wide and outlive every interface generation and its rooms.
    void setMediaClient(voice::MediaClient *client) { m_media = client; }
    void setMedia(voice::MediaClient *client, ScreenPicker *picker, ScreenCapture *capture);
    voice::MediaClient *mediaClient() const { return m_media; }
    // The process's sound devices, for what uses them outside a call (the microphone test);
    // none in tests that do not give one.
    void setAudioEngine(voice::AudioEngine *engine) { m_audio = engine; }
    voice::AudioEngine *audioEngine() const { return m_audio; }

    // Makes these services the ones QML singletons of `engine` resolve to.
    void attach(QQmlEngine &engine);
    static Services *of(QQmlEngine *engine);

    // A part of the interface could not be built (a screen that fails to load): the host
    // replaces the window content by the failure card.
    void reportInterfaceFailure(const QString &error, const QString &location)
    {
        emit interfaceFailed(error, location);
    }

signals:
    void interfaceFailed(const QString &error, const QString &location);

private:
    VoiceDependencies voiceDependencies();

    KeyValueStorage &m_storage;
    SecretStorage &m_secrets;
    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<Navigation> m_navigation;
    std::unique_ptr<RealtimeClient> m_realtime;
    std::unique_ptr<ChatStore> m_chat;
    std::unique_ptr<UiStore> m_ui;
    // Made on first use when the host gave none; the voice session goes first.
    mutable std::unique_ptr<ScreenPicker> m_ownPicker;
    mutable std::unique_ptr<ScreenCapture> m_ownCapture;
    mutable ScreenPicker *m_screenPicker = nullptr;
    mutable ScreenCapture *m_screenCapture = nullptr;
    std::unique_ptr<VoiceStore> m_voice;
    std::unique_ptr<SessionLink> m_sessionLink;
    voice::MediaClient *m_media = nullptr;
    voice::AudioEngine *m_audio = nullptr;
};
