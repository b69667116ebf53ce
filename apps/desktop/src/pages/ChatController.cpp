/*
 * Drives the chat screen: it loads channels, keeps the realtime subscription on the current
 * channel, feeds realtime events into the chat store and raises message alerts. open() starts the
 * work and close() ends it for good. Changes of the current channel go through the chat store,
 * whose changed signal brings them back to keepSubscription(), which moves the subscription and
 * the shown record. Coroutines here can resume after close() or after destruction, so after each
 * wait they test a guarded pointer to the controller, then m_closed and the services, before going
 * on.
 */
#include "ChatController.h"

#include "MessageAlerts.h"
#include "Navigation.h"
#include "Notices.h"
#include "PresenceSync.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"
#include "platform/MessageTone.h"
#include "platform/SystemNotifications.h"
#include "stores/ChatStore.h"
#include "voice/VoiceStore.h"

#include <QJsonArray>
#include <QQmlEngine>

namespace {

const QString kChannelsPrefix = QStringLiteral("/channels/");
const QString kLoadFailed = QStringLiteral("Não foi possível carregar a comunidade.");

QString idOf(const QJsonObject &record)
{
    return record.value(QLatin1String("id")).toString();
}

// A list field of an answer; an absent or mistyped one counts as empty.
QJsonArray listOf(const QJsonObject &answer, const char *field)
{
    return answer.value(QLatin1String(field)).toArray();
}

// Parameters of a coroutine live in its frame; a lambda's captures would not.
QCoro::Task<std::optional<QJsonArray>> fetchUsers(QPointer<ApiClient> api)
{
    if (!api)
        co_return std::nullopt;
    const ApiResult result = co_await api->getUsers();
    // A failed request gives no value, which the caller can tell apart from a successful answer
    // with an empty list.
    if (!result.ok)
        co_return std::nullopt;
    co_return listOf(result.body, "users");
}

} // namespace

ChatController::ChatController(QObject *parent) : QObject(parent)
{
    // Only prepared here; the timer starts in open().
    m_voicePoll.setInterval(kVoicePollMs);
    connect(&m_voicePoll, &QTimer::timeout, this, [this] { pollVoicePresence(); });
}

ChatController::~ChatController()
{
    close();
}

void ChatController::setServices(Services *services)
{
    m_services = services;
}

void ChatController::setAlertOutputs(MessageTone *tone, SystemNotifications *notifications)
{
    m_tone = tone;
    m_notifications = notifications;
}

void ChatController::componentComplete()
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return;
    // Each default below fills a gap only, so services and outputs set before completion are kept.
    // Without an engine, as outside QML, none are looked up.
    if (!m_services)
        m_services = Services::of(engine);
    if (!m_notifications)
        m_notifications = SystemNotifications::of(engine);
    if (!m_tone)
        m_tone = new MessageTone(this);
}

void ChatController::setDrawerOpen(bool open)
{
    if (open == m_drawerOpen)
        return;
    m_drawerOpen = open;
    emit stateChanged();
}

void ChatController::setMembersOpen(bool open)
{
    if (open == m_membersOpen)
        return;
    m_membersOpen = open;
    emit stateChanged();
}

void ChatController::setRouteChannelId(const QString &channelId)
{
    if (channelId == m_routeChannelId)
        return;
    m_routeChannelId = channelId;
    emit routeChannelIdChanged();
    // Before open() the route is only stored; open() follows it later.
    if (isOpen())
        followRoute();
}

QJsonObject ChatController::currentChannel() const
{
    return m_shownChannel;
}

QVariant ChatController::currentChannelValue() const
{
    // No channel becomes an invalid QVariant, which QML sees as undefined, instead of an empty
    // object that would test as true.
    return m_shownChannel.isEmpty() ? QVariant() : QVariant(m_shownChannel.toVariantMap());
}

QString ChatController::mainView() const
{
    if (m_shownChannel.isEmpty())
        return QStringLiteral("none");
    return records::isVoiceChannel(m_shownChannel) ? QStringLiteral("voice")
                                                   : QStringLiteral("text");
}

QJsonObject ChatController::selfUser() const
{
    return m_services ? m_services->session().user() : QJsonObject();
}

void ChatController::open()
{
    // Works once. close() leaves m_open set, so a closed controller cannot be opened again.
    if (m_open || !m_services)
        return;
    m_open = true;
    loadChatScreen();
    pollVoicePresence();
    m_voicePoll.start();
    followRoute();
    // followRoute() above may have changed the current channel before this connected the store's
    // signal, so keepSubscription() is called once by hand to catch up. wirePresence() likewise
    // has to run for the user who is already signed in.
    listen();
    keepSubscription();
    wirePresence();
}

void ChatController::close()
{
    if (!m_open || m_closed)
        return;
    // Set before anything is torn down, so events, signals and resumed coroutines that arrive from
    // here on return early.
    m_closed = true;
    m_voicePoll.stop();
    for (const ListenerRemover &remove : std::as_const(m_listeners))
        remove();
    m_listeners.clear();
    if (m_presence)
        m_presence->dispose();
    if (m_services) {
        // Drops only the connections from these stores to this controller; other listeners of
        // theirs keep theirs.
        m_services->chat().disconnect(this);
        m_services->session().disconnect(this);
        m_services->notices().disconnect(this);
        // Done directly, because keepSubscription() no longer acts once m_closed is set.
        if (!m_subscribedId.isEmpty())
            m_services->realtime().unsubscribe(m_subscribedId);
    }
    m_subscribedId.clear();
}

void ChatController::reload()
{
    loadChatScreen();
}

void ChatController::leaveVoiceRoom()
{
    if (!m_services)
        return;
    // Goes to the first channel in the store's order that is not a voice channel. With none, the
    // route stays as it is.
    for (const QJsonObject &channel : m_services->chat().channels()) {
        if (!records::isVoiceChannel(channel)) {
            m_services->navigation().navigate(kChannelsPrefix + idOf(channel));
            return;
        }
    }
}

QCoro::Task<> ChatController::loadChatScreen()
{
    if (!m_services || m_closed)
        co_return;
    QPointer<ChatController> self(this);
    // An earlier failure is hidden while the new attempt runs.
    if (!m_loadError.isEmpty()) {
        m_loadError.clear();
        emit stateChanged();
    }
    const ApiResult result = co_await m_services->api().getChannels();
    if (!self || m_closed || !m_services)
        co_return;

    if (result.ok) {
        ChatStore &chat = m_services->chat();
        chat.setChannels(listOf(result.body, "channels"));
        chat.setCategories(listOf(result.body, "categories"));
        QString chosen;
        // The lists are stored above first, because this lookup reads the store. With channels
        // "c1" and "c2", a route to "c2" chooses "c2"; a route to an unknown "x9" chooses "c1" but
        // still reads "x9" afterwards.
        if (!m_routeChannelId.isEmpty() && !chat.channel(m_routeChannelId).isEmpty())
            chosen = m_routeChannelId;
        else if (!chat.channels().isEmpty())
            chosen = idOf(chat.channels().constFirst());
        if (!chosen.isEmpty()) {
            chat.setCurrentChannel(chosen);
            // A route without a channel takes the chosen one; a route naming a channel that is
            // not there keeps its id.
            if (m_routeChannelId.isEmpty())
                m_services->navigation().replace(kChannelsPrefix + chosen);
        }
    } else {
        // The store keeps the lists it had; only the message changes.
        m_loadError = result.error.isEmpty() ? kLoadFailed : result.error;
    }
    // Ends the loading state after a success and a failure alike.
    m_loading = false;
    emit stateChanged();
}

void ChatController::followRoute()
{
    if (m_services && !m_routeChannelId.isEmpty())
        m_services->chat().setCurrentChannel(m_routeChannelId);
}

// The connection is subscribed to exactly the current channel, text or voice; the main area
// shows its record as the store holds it.
void ChatController::keepSubscription()
{
    if (!m_services || m_closed)
        return;
    const ChatStore &chat = m_services->chat();
    const QString current = chat.currentChannelId();
    // On a move from "c1" to "c2" the old channel is left before the new one is subscribed. Other
    // changes of the store come through here too and, with the id the same, send nothing.
    if (current != m_subscribedId) {
        RealtimeClient &realtime = m_services->realtime();
        if (!m_subscribedId.isEmpty())
            realtime.unsubscribe(m_subscribedId);
        if (!current.isEmpty())
            realtime.subscribe(current);
        m_subscribedId = current;
    }
    const QJsonObject shown = current.isEmpty() ? QJsonObject() : chat.channel(current);
    // The record is compared as well as the id, so a renamed channel, or one whose record arrives
    // after it became current, still reaches the view without a new subscription.
    if (current != m_shownChannelId || shown != m_shownChannel) {
        m_shownChannelId = current;
        m_shownChannel = shown;
        emit currentChannelChanged();
    }
}

QCoro::Task<> ChatController::refreshChannels()
{
    if (!m_services || m_closed)
        co_return;
    QPointer<ChatController> self(this);
    // Only the latest request may write. If requests 4 and 5 are both under way, the answer to 4
    // no longer matches the counter and is dropped, even when it arrives last. A failed answer
    // leaves the store as it was.
    const quint64 generation = ++m_refreshGeneration;
    const ApiResult result = co_await m_services->api().getChannels();
    if (!self || m_closed || !m_services || generation != m_refreshGeneration || !result.ok)
        co_return;

    ChatStore &chat = m_services->chat();
    chat.setChannels(listOf(result.body, "channels"));
    chat.setCategories(listOf(result.body, "categories"));

    VoiceStore &voice = m_services->voice();
    // The call ends when its channel is gone from the new list or no longer grants "canConnect".
    if (!voice.channelId().isEmpty()) {
        const QJsonObject room = chat.channel(voice.channelId());
        if (room.isEmpty() || !records::channelAllows(room, QStringLiteral("canConnect")))
            voice.leave();
    }

    const QString current = chat.currentChannelId();
    if (!current.isEmpty() && !chat.channel(current).isEmpty()) {
        // A fresh "channel:subscribe" once authenticated.
        m_services->realtime().subscribe(current);
        co_return;
    }
    // The current channel is missing or was never set: the first one takes over. An empty list
    // clears the current channel and leads to "/".
    const QString first = chat.channels().isEmpty() ? QString() : idOf(chat.channels().constFirst());
    chat.setCurrentChannel(first);
    m_services->navigation().replace(first.isEmpty() ? QStringLiteral("/") : kChannelsPrefix + first);
}

QCoro::Task<> ChatController::pollVoicePresence()
{
    // One request at a time: a timer tick during a slow answer is skipped.
    if (!m_services || m_closed || m_voicePollBusy)
        co_return;
    QPointer<ChatController> self(this);
    m_voicePollBusy = true;
    const ApiResult result = co_await m_services->api().getVoicePresence();
    if (!self)
        co_return;
    // Released before the checks that may return, so no early exit leaves the polling blocked.
    m_voicePollBusy = false;
    if (m_closed || !m_services)
        co_return;
    // A failed poll empties the presence rather than keep showing members who may have left.
    m_services->chat().setVoicePresence(result.ok ? listOf(result.body, "members") : QJsonArray());
}

// A new synchroniser whenever the signed-in user changes, the old one disposed.
void ChatController::wirePresence()
{
    if (!m_services || m_closed)
        return;
    const QString userId = idOf(selfUser());
    // The session's changed signal can also come with the same user, for instance after the
    // updateUser() calls below. Keeping the synchroniser for an unchanged id avoids rebuilding it
    // each time.
    if (m_presence && userId == m_presenceUserId)
        return;
    if (m_presence)
        m_presence->dispose();
    m_presenceUserId = userId;

    PresenceSync::Callbacks callbacks;
    QPointer<ApiClient> api = &m_services->api();
    callbacks.fetchUsers = [api] { return fetchUsers(api); };
    callbacks.onStatus = [this](const QString &id, const QString &status) {
        m_services->chat().updateUserStatus(id, status);
        // The signed-in user is held in the session as well as in the chat store, so a change to
        // that user has to be written to both.
        if (id == idOf(selfUser()))
            m_services->session().updateUser({{QStringLiteral("status"), status}});
    };
    callbacks.onRole = [this](const QString &id, const QString &role) {
        m_services->chat().updateUserRole(id, role);
        if (id == idOf(selfUser()))
            m_services->session().updateUser({{QStringLiteral("role"), role}});
    };
    callbacks.onSnapshot = [this](const QJsonArray &users) {
        m_services->chat().setUsers(users);
        const QString selfId = idOf(selfUser());
        for (const QJsonValue &value : users) {
            const QJsonObject user = value.toObject();
            // Only status and role are carried over to the session, and only when the snapshot has
            // them, so a record without a role does not wipe the one in use.
            if (!selfId.isEmpty() && idOf(user) == selfId) {
                QJsonObject fresh;
                for (const char *field : {"status", "role"}) {
                    if (user.contains(QLatin1String(field)))
                        fresh.insert(QLatin1String(field), user.value(QLatin1String(field)));
                }
                m_services->session().updateUser(fresh);
                break;
            }
        }
    };
    m_presence = std::make_unique<PresenceSync>(std::move(callbacks));
    // The first fetch, which fills the users through onSnapshot.
    m_presence->refresh();
}

void ChatController::listen()
{
    RealtimeClient &realtime = m_services->realtime();
    for (const char *type :
         {"message:create", "message:update", "message:delete", "reaction:add", "reaction:remove",
          "typing:start", "typing:stop", "user:status", "users:changed", "user:role",
          "auth:success", "channels:changed"}) {
        // Captured by value, since the listener outlives this loop. Every event type goes through
        // onEvent(), so a new one needs an entry in this list and a branch there. A payload that
        // is not an object arrives empty.
        const QString name = QLatin1String(type);
        m_listeners.append(realtime.on(name, this, [this, name](const QJsonObject &event) {
            onEvent(name, event.value(QLatin1String("payload")).toObject());
        }));
    }
    connect(&m_services->notices(), &Notices::channelsRefresh, this,
            [this] { refreshChannels(); });
    connect(&m_services->chat(), &ChatStore::changed, this, &ChatController::keepSubscription);
    connect(&m_services->session(), &SessionStore::changed, this, &ChatController::wirePresence);
}

void ChatController::onEvent(const QString &type, const QJsonObject &payload)
{
    if (m_closed || !m_services)
        return;
    ChatStore &chat = m_services->chat();
    const QString id = payload.value(QLatin1String("id")).toString();
    const QString userId = payload.value(QLatin1String("userId")).toString();
    if (type == QLatin1String("message:create")) {
        // Only messages of the current channel enter the list, but those of other channels still
        // go to alert().
        if (payload.value(QLatin1String("channelId")).toString() == chat.currentChannelId())
            chat.addMessage(payload);
        alert(payload);
    } else if (type == QLatin1String("message:update")) {
        chat.updateMessage(id, payload);
    } else if (type == QLatin1String("message:delete")) {
        chat.deleteMessage(id);
    } else if (type == QLatin1String("reaction:add")) {
        chat.addReaction(payload);
    } else if (type == QLatin1String("reaction:remove")) {
        chat.removeReaction(payload);
    } else if (type == QLatin1String("typing:start")) {
        chat.setTyping(payload, true);
    } else if (type == QLatin1String("typing:stop")) {
        chat.setTyping(payload, false);
    } else if (type == QLatin1String("user:status")) {
        if (m_presence) {
            // A status for someone the store does not know means the user list is out of date, so
            // it is fetched again; the status itself is passed on either way.
            if (chat.user(userId).isEmpty())
                m_presence->refresh();
            m_presence->update(userId, payload.value(QLatin1String("status")).toString());
        }
    } else if (type == QLatin1String("users:changed")) {
        if (m_presence)
            m_presence->refresh();
    } else if (type == QLatin1String("user:role")) {
        if (m_presence)
            m_presence->updateRole(userId, payload.value(QLatin1String("role")).toString());
        // The signed-in user's role may decide which channels are visible and allowed, so the list
        // is loaded again.
        if (!userId.isEmpty() && userId == idOf(selfUser()))
            refreshChannels();
    } else if (type == QLatin1String("auth:success")) {
        // Changes may have been missed before authentication, so users and channels are both
        // fetched anew. refreshChannels() also subscribes to the current channel again.
        if (m_presence)
            m_presence->refresh();
        refreshChannels();
    } else if (type == QLatin1String("channels:changed")) {
        // Asks at once instead of waiting for the next timer tick.
        pollVoicePresence();
        refreshChannels();
    }
}

// Needs m_services to be set, which onEvent() has checked before calling.
void ChatController::alert(const QJsonObject &message)
{
    AlertContext context;
    context.self = selfUser();
    context.windowHidden = m_windowHidden;
    // Read for each message, so a changed preference applies from the next one.
    context.preferences = loadPreferences(m_services->storage());
    // Asked only when a notification could go out.
    if (context.windowHidden && context.preferences.desktopNotifications && m_notifications)
        context.notificationsGranted =
            m_notifications->queryPermission() == QLatin1String("granted");
    const MessageAlert alert = alertFor(message, context);
    // alertFor() decides on the tone and the notification separately; an output that was never set
    // is passed over.
    if (alert.tone && m_tone)
        m_tone->play(alert.volume);
    if (alert.notify && m_notifications)
        m_notifications->show(alert.title, alert.body);
}
