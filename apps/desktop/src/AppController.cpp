#include "AppController.h"

#include "Navigation.h"
#include "Notices.h"
#include "Services.h"
#include "api/SessionStore.h"
#include "realtime/RealtimeClient.h"

#include <QQmlEngine>

namespace {
const QString kChannelsPrefix = QStringLiteral("/channels/");
}

AppController::AppController(QObject *parent) : QObject(parent) {}

AppController::~AppController()
{
    // The realtime connection does not outlive the root view.
    for (const ListenerRemover &remove : std::as_const(m_realtimeListeners))
        remove();
    if (m_services && m_started)
        m_services->realtime().disconnect();
}

void AppController::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void AppController::setServices(Services *services)
{
    if (m_services == services)
        return;
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    if (!services)
        return;
    connect(&services->navigation(), &Navigation::locationChanged, this,
            &AppController::evaluateRoute);
    connect(&services->session(), &SessionStore::changed, this, &AppController::onSessionChanged);
    m_lastAuthenticated = services->session().isAuthenticated();
    m_lastAccessToken = services->session().accessToken();
    evaluateRoute();
}

void AppController::start()
{
    if (m_started || !m_services)
        return;
    m_started = true;
    SessionStore &session = m_services->session();

    // Session: confirm a stored session once; a renewal that fails anywhere signs out.
    if (!session.accessToken().isEmpty())
        session.restore();
    connect(&m_services->notices(), &Notices::authExpired, &session, &SessionStore::logout);

    // Realtime: open the connection for a signed-in session; later changes of the session are
    // followed by onSessionChanged().
    if (session.isAuthenticated() && !session.accessToken().isEmpty())
        m_services->realtime().connect(session.accessToken());

    // Voice: a signed-out start leaves any call (VoiceStore comes with the voice session).

    RealtimeClient &realtime = m_services->realtime();
    m_realtimeListeners.append(realtime.on(QStringLiteral("account:blocked"), this,
                                           [this](const QJsonObject &) { onAccountBlocked(); }));
    // "voice:move" is handed to the voice session manager once it exists.
}

void AppController::onAccountBlocked()
{
    if (!m_services)
        return;
    // The running call is left first (VoiceStore::leave, with the voice session), then:
    m_services->session().logout();
}

void AppController::followSessionWithRealtime()
{
    const SessionStore &session = m_services->session();
    RealtimeClient &realtime = m_services->realtime();
    realtime.disconnect();
    if (session.isAuthenticated() && !session.accessToken().isEmpty())
        realtime.connect(session.accessToken());
}

void AppController::onSessionChanged()
{
    const SessionStore &session = m_services->session();
    const bool authenticated = session.isAuthenticated();
    const QString accessToken = session.accessToken();
    if (authenticated != m_lastAuthenticated || accessToken != m_lastAccessToken) {
        m_lastAuthenticated = authenticated;
        m_lastAccessToken = accessToken;
        // Before start() nothing is open yet; start() connects with the session of that moment.
        if (m_started)
            followSessionWithRealtime();
        // A running call is left here when the user is signed out (with the voice session).
    }
    evaluateRoute();
}

AppController::Decision AppController::decide(const QString &location, bool isAuthenticated)
{
    if (location == QLatin1String("/login") || location == QLatin1String("/register")) {
        if (isAuthenticated)
            return {QStringLiteral("empty"), {}, QStringLiteral("/")};
        return {location.mid(1), {}, {}};
    }
    if (location == QLatin1String("/")) {
        if (!isAuthenticated)
            return {QStringLiteral("empty"), {}, QStringLiteral("/login")};
        return {QStringLiteral("chat"), {}, {}};
    }
    if (location.startsWith(kChannelsPrefix)) {
        const QString id = location.mid(kChannelsPrefix.size());
        if (!id.isEmpty() && !id.contains(QLatin1Char('/'))) {
            if (!isAuthenticated)
                return {QStringLiteral("empty"), {}, QStringLiteral("/login")};
            return {QStringLiteral("chat"), id, {}};
        }
    }
    return {QStringLiteral("empty"), {}, {}};
}

QString AppController::settledRoute(const QString &location, bool isAuthenticated)
{
    Decision decision = decide(location, isAuthenticated);
    // A redirect leads to a location that decides without one; the bound keeps a future rule
    // that redirects in a circle from hanging the start.
    for (int hops = 0; !decision.redirect.isEmpty() && hops < 4; ++hops)
        decision = decide(decision.redirect, isAuthenticated);
    return decision.redirect.isEmpty() ? decision.route : QStringLiteral("empty");
}

QString AppController::pageOf(const QString &route)
{
    if (route == QLatin1String("login"))
        return QStringLiteral("pages/Login.qml");
    if (route == QLatin1String("register"))
        return QStringLiteral("pages/Register.qml");
    return {};
}

void AppController::evaluateRoute()
{
    if (!m_services)
        return;
    const SessionStore &session = m_services->session();
    // While a stored session is being confirmed only the restoring screen exists; the gate
    // decides once the answer is in.
    if (session.isHydrating())
        return;
    const Decision decision = decide(m_services->navigation().location(), session.isAuthenticated());
    if (!decision.redirect.isEmpty()) {
        m_services->navigation().replace(decision.redirect); // re-enters through locationChanged
        return;
    }
    if (decision.route == m_route && decision.channelId == m_channelId)
        return;
    m_route = decision.route;
    m_channelId = decision.channelId;
    emit routeChanged();
}
