#pragma once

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
    // has none (its dialog shows over every screen).
    ScreenPicker &screenPicker() const { return *m_screenPicker; }
    ScreenCapture &screenCapture() const { return *m_screenCapture; }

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
    KeyValueStorage &m_storage;
    SecretStorage &m_secrets;
    std::unique_ptr<Notices> m_notices;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<Navigation> m_navigation;
    std::unique_ptr<RealtimeClient> m_realtime;
    std::unique_ptr<ChatStore> m_chat;
    std::unique_ptr<UiStore> m_ui;
    // Made before the voice session, which may use them, and gone after it.
    std::unique_ptr<ScreenPicker> m_screenPicker;
    std::unique_ptr<ScreenCapture> m_screenCapture;
    std::unique_ptr<VoiceStore> m_voice;
    std::unique_ptr<SessionLink> m_sessionLink;
};
