#pragma once

#include <QList>
#include <QObject>

#include "realtime/RealtimeClient.h"

class SessionStore;
class Notices;
class VoiceStore;
class ChatStore;
class Navigation;

// What the session reaches beyond its store: the realtime connection is open exactly while a user
// is signed in, with the session's token; a renewal that fails ("auth:expired") and a blocked
// account ("account:blocked") sign the user out; no call outlives the session; a moderator's
// "voice:move" takes the call to another room.
class SessionLink : public QObject
{
    Q_OBJECT
public:
    SessionLink(SessionStore &session, RealtimeClient &realtime, Notices &notices,
                VoiceStore &voice, ChatStore &chat, Navigation &navigation,
                QObject *parent = nullptr);
    // The realtime connection does not outlive the interface.
    ~SessionLink() override;

    // The root view's start, once: confirms a stored session, opens the connection of a signed-in
    // session and follows the session from then on. Later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

private:
    void onSessionChanged();
    void onAccountBlocked();
    void onVoiceMove(const QJsonObject &event);

    SessionStore &m_session;
    RealtimeClient &m_realtime;
    Notices &m_notices;
    VoiceStore &m_voice;
    ChatStore &m_chat;
    Navigation &m_navigation;
    bool m_started = false;
    bool m_lastAuthenticated = false;
    quint64 m_lastGeneration = 0;
    QList<ListenerRemover> m_listeners;
};
