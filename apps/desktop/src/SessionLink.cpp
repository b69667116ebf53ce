#include "SessionLink.h"

#include "Navigation.h"
#include "Notices.h"
#include "api/SessionStore.h"
#include "stores/ChatStore.h"
#include "voice/VoiceStore.h"

SessionLink::SessionLink(SessionStore &session, RealtimeClient &realtime, Notices &notices,
                         VoiceStore &voice, ChatStore &chat, Navigation &navigation,
                         QObject *parent)
    : QObject(parent), m_session(session), m_realtime(realtime), m_notices(notices),
      m_voice(voice), m_chat(chat), m_navigation(navigation)
{
}

SessionLink::~SessionLink()
{
    for (const ListenerRemover &remove : std::as_const(m_listeners))
        remove();
    if (m_started)
        m_realtime.disconnect();
}

void SessionLink::start()
{
    if (m_started)
        return;
    m_started = true;

    // A renewal that fails anywhere signs out.
    connect(&m_notices, &Notices::authExpired, &m_session, &SessionStore::logout);
    connect(&m_session, &SessionStore::changed, this, &SessionLink::onSessionChanged);
    m_lastAuthenticated = m_session.isAuthenticated();
    m_lastGeneration = m_session.sessionGeneration();

    // Confirm a stored session once.
    if (!m_session.accessToken().isEmpty())
        m_session.restore();

    // A signed-in session has its connection at once, also while it is being confirmed.
    if (m_session.isAuthenticated() && !m_session.accessToken().isEmpty())
        m_realtime.connect(m_session.accessToken());

    // Nobody signed in: no call.
    if (!m_session.isAuthenticated())
        m_voice.leave();

    m_listeners.append(m_realtime.on(QStringLiteral("account:blocked"), this,
                                     [this](const QJsonObject &) { onAccountBlocked(); }));
    m_listeners.append(m_realtime.on(QStringLiteral("voice:move"), this,
                                     [this](const QJsonObject &e) { onVoiceMove(e); }));
}

void SessionLink::onAccountBlocked()
{
    m_voice.leave();
    m_session.logout();
}

void SessionLink::onVoiceMove(const QJsonObject &event)
{
    const QJsonObject payload = event.value(QLatin1String("payload")).toObject();
    VoiceStore::MoveTarget to;
    to.channel = [this](const QString &id) { return m_chat.channel(id); };
    to.navigate = [this](const QString &path) { m_navigation.navigate(path); };
    m_voice.move(payload.value(QLatin1String("sourceIds")),
                 payload.value(QLatin1String("channelId")).toString(), to);
}

// Signing in opens the connection, signing out closes it, and another session reopens it. A
// renewed token within the same session leaves a live connection as it is: the server checked
// the token when the connection opened, and the next connection takes the renewed one.
void SessionLink::onSessionChanged()
{
    const bool authenticated = m_session.isAuthenticated();
    const quint64 generation = m_session.sessionGeneration();
    if (authenticated == m_lastAuthenticated && generation == m_lastGeneration)
        return;
    m_lastAuthenticated = authenticated;
    m_lastGeneration = generation;
    m_realtime.disconnect();
    if (authenticated && !m_session.accessToken().isEmpty())
        m_realtime.connect(m_session.accessToken());
    if (!authenticated)
        m_voice.leave();
}
