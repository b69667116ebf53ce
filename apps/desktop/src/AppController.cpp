/*
 * Turns the current location and the sign-in state into the route that the view shows. setServices
 * connects the change signals of both to evaluateRoute, which asks decide, a function without
 * state of its own, and then either replaces the location or stores route and channel and emits
 * routeChanged. A replaced location comes back through locationChanged, so members change only on
 * the pass that ends without a redirect. Without services, or while the session is hydrating, the
 * last route stays.
 */
#include "AppController.h"

#include "Navigation.h"
#include "Services.h"
#include "SessionLink.h"
#include "api/SessionStore.h"

#include <QQmlEngine>

namespace {
const QString kChannelsPrefix = QStringLiteral("/channels/");
}

AppController::AppController(QObject *parent) : QObject(parent) {}

AppController::~AppController() = default;

void AppController::componentComplete()
{
    // Services given earlier through setServices win over those of the engine.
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
    connect(&services->session(), &SessionStore::changed, this, &AppController::evaluateRoute);
    // Neither signal reports the state that already holds, so the first route has to be worked out
    // here.
    evaluateRoute();
}

void AppController::start()
{
    if (m_services)
        m_services->sessionLink().start();
}

void AppController::reportScreenFailure(const QString &error, const QString &screen)
{
    if (m_services)
        m_services->reportInterfaceFailure(error, screen);
}

AppController::Decision AppController::decide(const QString &location, bool isAuthenticated)
{
    if (location == QLatin1String("/login") || location == QLatin1String("/register")) {
        if (isAuthenticated)
            return {QStringLiteral("empty"), {}, QStringLiteral("/")};
        // The route name is the path without its slash: "/login" gives "login".
        return {location.mid(1), {}, {}};
    }
    if (location == QLatin1String("/")) {
        if (!isAuthenticated)
            return {QStringLiteral("empty"), {}, QStringLiteral("/login")};
        return {QStringLiteral("chat"), {}, {}};
    }
    if (location.startsWith(kChannelsPrefix)) {
        // "/channels/42" gives the id "42"; "/channels/" and "/channels/a/b" fall through to the
        // empty route, signed in or not.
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
    // Signed out, "/" redirects to "/login", which settles on "login" after one hop. A redirect
    // still pending after four hops counts as "empty".
    return decision.redirect.isEmpty() ? decision.route : QStringLiteral("empty");
}

QString AppController::pageOf(const QString &route)
{
    if (route == QLatin1String("login"))
        return QStringLiteral("pages/Login.qml");
    if (route == QLatin1String("register"))
        return QStringLiteral("pages/Register.qml");
    if (route == QLatin1String("chat"))
        return QStringLiteral("pages/Chat.qml");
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
    // A session change that leaves the screen as it is, such as a renewed token, must not announce
    // a new route.
    if (decision.route == m_route && decision.channelId == m_channelId)
        return;
    m_route = decision.route;
    m_channelId = decision.channelId;
    emit routeChanged();
}
