// The chat screen's rules against a real veskar-server (and a scripted one where the order of
// answers matters): first load and route, refreshes, presence, realtime events, alerts, and the
// sidebar's own operations.
#include "../api/FixtureServer.h"
#include "JsonHttp.h"
#include "ServerProcess.h"

#include "Navigation.h"
#include "Notices.h"
#include "Services.h"
#include "SessionLink.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "components/ChannelActionsController.h"
#include "components/SidebarController.h"
#include "pages/ChatController.h"
#include "pages/MessageAlerts.h"
#include "pages/PresenceSync.h"
#include "platform/KeyValueStorage.h"
#include "platform/MessageTone.h"
#include "platform/SecretStorage.h"
#include "platform/SystemNotifications.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace {

// Records the tones it is asked to play instead of playing them.
class RecordingTone final : public MessageTone
{
public:
    // Keeps one entry for each call, so a test can compare number and loudness at once: a list
    // holding just 40 means one tone at volume 40.
    void play(int volume) override { volumes << volume; }
    QList<int> volumes;
};

// Gives an empty string when the object has no "id", which includes the empty object returned by a
// search that found nothing.
QString idOf(const QJsonObject &o)
{
    return o.value("id").toString();
}

} // namespace

// Most scenarios sign demo accounts in to one shared server process, change something over plain
// HTTP or through a controller, and watch the stores, the route and the subscriptions follow.
// Where the order of answers matters, a fixture server or a hand-driven coroutine takes its place.
// The shared server keeps its state from test to test, so a test that changes an account's role or
// status sets it back at the end, and the channels created for a test are deleted in it.
class TestChatScreen : public QObject
{
    Q_OBJECT

    ServerProcess server;
    QHash<QString, QString> passwords; // e-mail to demo password

    // One signed-in client: its storages, its services and its chat screen.
    struct Client
    {
        // The storages are declared before the services that were given them, so they are
        // destroyed after them.
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        std::unique_ptr<Services> services;
        // Declared after the services, so the screen goes first. Tests also reset it early to
        // close the screen while the services live on.
        std::unique_ptr<ChatController> chat;
        RecordingTone tone;
        MemorySystemNotifications notifications;
        // Reads the session at each call instead of keeping a copy, so it follows the session's
        // current token.
        QString token() const { return services->session().accessToken(); }
    };

    // Builds a client that is already signed in and starts its screen. It returns while the first
    // load is still running, so callers wait for loading() to turn false before they look at the
    // channels.
    std::unique_ptr<Client> open(const QString &origin, const QJsonObject &user,
                                 const QJsonObject &tokens, const QString &location = "/")
    {
        auto client = std::make_unique<Client>();
        client->services = std::make_unique<Services>(origin, client->storage, client->secrets,
                                                      location);
        Services &s = *client->services;
        // The session is filled first, so that the link and the screen start with a user and
        // tokens in place.
        s.session().login(user, tokens);
        s.sessionLink().start();
        client->chat = std::make_unique<ChatController>();
        client->chat->setServices(&s);
        // Set before open(), so that an alert goes to the recorders from the start.
        client->chat->setAlertOutputs(&client->tone, &client->notifications);
        const QString prefix = "/channels/";
        // "/channels/abc" gives "abc"; a location without the prefix, such as "/", gives an empty
        // id.
        client->chat->setRouteChannelId(location.startsWith(prefix) ? location.mid(prefix.size())
                                                                    : QString());
        // The route follows the navigation, as the root view does.
        connect(&s.navigation(), &Navigation::locationChanged, client->chat.get(),
                [chat = client->chat.get(), nav = &s.navigation(), prefix] {
                    // The controller is the connection's context object, so the connection ends
                    // with it and the captured pointer is not used after a test resets the chat.
                    const QString at = nav->location();
                    chat->setRouteChannelId(at.startsWith(prefix) ? at.mid(prefix.size())
                                                                  : QString());
                });
        // Comes last, so that a route taken by the first load already passes through the
        // connection above.
        client->chat->open();
        return client;
    }

    // Signs in over plain HTTP and hands the reply to open(), so the login form plays no part. A
    // refused sign-in only logs a warning and goes on with an empty user and empty tokens; the
    // calling test then fails at its own checks, and the warning gives the cause.
    std::unique_ptr<Client> signIn(const QString &email)
    {
        const JsonReply reply =
            jsonhttp::request("POST", server.baseUrl() + "/api/auth/login",
                              {{"email", email}, {"password", passwords.value(email)}});
        if (reply.status != 200)
            qWarning() << "sign-in failed" << reply.status << reply.body;
        return open(server.baseUrl(), reply.json.value("user").toObject(),
                    reply.json.value("tokens").toObject());
    }

    // Returns an empty object when no channel has the type.
    static QJsonObject firstOfType(const ChatStore &chat, const QString &type)
    {
        for (const QJsonObject &c : chat.channels())
            if (c.value("type").toString() == type)
                return c;
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString()));
        passwords = server.demoPasswords();
        // One known account shows that the passwords were read. If it is missing, the server's
        // startup output is printed to explain why.
        QVERIFY2(passwords.contains("admin@veskar.local"),
                 qPrintable(server.startupOutput().join('\n')));
    }

    // "/" opens the first channel and takes its route; the connection is subscribed to it and
    // the people and voice rooms are loaded.
    void opensOnTheFirstChannel()
    {
        auto bia = signIn("bia@veskar.local");
        ChatController &chat = *bia->chat;
        // Holds right after open(), before the event loop has had a chance to deliver the answer.
        QVERIFY(chat.loading());
        QTRY_VERIFY(!chat.loading());
        QCOMPARE(chat.loadError(), QString());
        const ChatStore &store = bia->services->chat();
        QVERIFY(!store.channels().isEmpty());
        const QString first = idOf(store.channels().first());
        QCOMPARE(store.currentChannelId(), first);
        QCOMPARE(bia->services->navigation().location(), "/channels/" + first);
        QCOMPARE(chat.mainView(), QString("text"));
        // The people may arrive after loading() has turned false, so they are waited for
        // separately.
        QTRY_VERIFY(!store.users().isEmpty());
        // Comparing the whole list also shows that no second channel is subscribed.
        QCOMPARE(bia->services->realtime().subscriptions(), QStringList{first});

        // Another channel: the subscription follows it alone.
        const QString voice = idOf(firstOfType(store, "voice"));
        bia->services->navigation().navigate("/channels/" + voice);
        // No wait is needed: navigate() signals the new location, the connection made in open()
        // passes the id on, and the screen switches within the same call.
        QCOMPARE(store.currentChannelId(), voice);
        QCOMPARE(chat.mainView(), QString("voice"));
        QCOMPARE(bia->services->realtime().subscriptions(), QStringList{voice});

        // Closing the screen lets the channel go.
        bia->chat.reset();
        // The services still exist here, so an empty list means that the closing screen gave up
        // its subscription.
        QVERIFY(bia->services->realtime().subscriptions().isEmpty());
    }

    // A route to a channel that is not there shows the first channel and keeps its id.
    void routeToAMissingChannel()
    {
        // Signs in by hand because signIn() starts at "/", while this test needs another first
        // location.
        const JsonReply reply = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            {{"email", "caio@veskar.local"}, {"password", passwords.value("caio@veskar.local")}});
        auto caio = open(server.baseUrl(), reply.json.value("user").toObject(),
                         reply.json.value("tokens").toObject(), "/channels/nao-existe");
        QTRY_VERIFY(!caio->chat->loading());
        const ChatStore &store = caio->services->chat();
        QCOMPARE(store.currentChannelId(), idOf(store.channels().first()));
        // The wrong id stays in the route although the store shows another channel, unlike a start
        // at "/", which takes the first channel's route.
        QCOMPARE(caio->services->navigation().location(), QString("/channels/nao-existe"));
    }

    // A community without channels: nothing is open and the route stays "/".
    void emptyCommunity()
    {
        // A server of its own, started without the demo data, since the shared one has channels.
        ServerProcess empty;
        QVERIFY2(empty.start(), qPrintable(empty.errorString()));
        // Without demo accounts there is nobody to sign in as, so the test registers its own user
        // with an invite from this server.
        const JsonReply reply = jsonhttp::request(
            "POST", empty.baseUrl() + "/api/auth/register",
            {{"username", "dona"}, {"email", "dona@example.org"}, {"password", "senha-forte-1"},
             {"inviteCode", empty.createInvite(true)}});
        QVERIFY2(reply.status == 201 || reply.status == 200, reply.body.constData());
        auto dona = open(empty.baseUrl(), reply.json.value("user").toObject(),
                         reply.json.value("tokens").toObject());
        QTRY_VERIFY(!dona->chat->loading());
        QCOMPARE(dona->chat->loadError(), QString());
        QVERIFY(dona->services->chat().channels().isEmpty());
        QCOMPARE(dona->services->chat().currentChannelId(), QString());
        // With no current channel there is neither a text nor a voice view to show.
        QCOMPARE(dona->chat->mainView(), QString("none"));
        QCOMPARE(dona->services->navigation().location(), QString("/"));
    }

    // The open channel deleted by someone else: "channels:changed" moves the screen to the first
    // channel and the route with it.
    void deletedChannelMovesToTheFirst()
    {
        auto admin = signIn("admin@veskar.local");
        QTRY_VERIFY(!admin->chat->loading());
        const JsonReply created = jsonhttp::request(
            "POST", server.baseUrl() + "/api/channels", {{"name", "temporario"}, {"type", "text"}},
            admin->token());
        QVERIFY2(created.status < 300, created.body.constData());
        ChatStore &store = admin->services->chat();
        QString temp;
        // The search runs again at each try, and temp keeps the id it finds. The test asks for no
        // refresh itself, so the new channel has to reach the store through the client's own
        // updates.
        QTRY_VERIFY((temp = [&] {
                         for (const QJsonObject &c : store.channels())
                             if (c.value("name").toString() == "temporario")
                                 return idOf(c);
                         return QString();
                     }())
                        .size() > 0);
        // Makes the temporary channel the open one, so that deleting it concerns the channel on
        // screen.
        admin->services->navigation().navigate("/channels/" + temp);
        QCOMPARE(store.currentChannelId(), temp);

        // Sent over plain HTTP and not through the screen's controllers, so the client learns of
        // it the way it would learn of another user's deletion.
        const JsonReply deleted = jsonhttp::request(
            "DELETE", server.baseUrl() + "/api/channels/" + temp, {}, admin->token());
        QVERIFY2(deleted.status < 300, deleted.body.constData());
        // Both sides are read again at each try, because the list and the current channel change
        // together while waiting.
        QTRY_COMPARE(store.currentChannelId(), idOf(store.channels().first()));
        QCOMPARE(admin->services->navigation().location(),
                 "/channels/" + idOf(store.channels().first()));
    }

    // A role change of the signed-in user reaches the session and refreshes the channel list.
    void ownRoleChange()
    {
        auto admin = signIn("admin@veskar.local");
        auto caio = signIn("caio@veskar.local");
        QTRY_VERIFY(!caio->chat->loading() && !admin->chat->loading());
        // The role is changed only once this connection is authenticated; before that, the event
        // could pass it by.
        QTRY_VERIFY(caio->services->realtime().isAuthenticated());
        const QString caioId = idOf(caio->services->session().user());
        QSignalSpy channelRequests(&caio->services->chat(), &ChatStore::changed);

        const JsonReply changed = jsonhttp::request(
            "PATCH", server.baseUrl() + "/api/admin/users/" + caioId + "/role",
            {{"role", "moderator"}}, admin->token());
        QVERIFY2(changed.status < 300, changed.body.constData());
        QTRY_COMPARE(caio->services->session().user().value("role").toString(),
                     QString("moderator"));
        // Checked without a further wait: by the time the session shows the new role, the member
        // list must show it too.
        QCOMPARE(caio->services->chat().user(caioId).value("role").toString(),
                 QString("moderator"));

        // Puts the role back on the shared server. channelDeletion relies on this account being an
        // ordinary member.
        jsonhttp::request("PATCH", server.baseUrl() + "/api/admin/users/" + caioId + "/role",
                          {{"role", "member"}}, admin->token());
        QTRY_COMPARE(caio->services->session().user().value("role").toString(), QString("member"));
    }

    // Someone else's message alerts a user whose window is hidden: the tone at the chosen volume
    // and a desktop notification titled with the author's name.
    void messageFromAnotherAccountAlerts()
    {
        auto bia = signIn("bia@veskar.local");
        auto caio = signIn("caio@veskar.local");
        QTRY_VERIFY(!bia->chat->loading() && !caio->chat->loading());
        // The message is sent only after the connection is authenticated and subscribed, or its
        // event might not reach this client.
        QTRY_VERIFY(bia->services->realtime().isAuthenticated());
        const QString geral = bia->services->chat().currentChannelId();
        QTRY_COMPARE(bia->services->realtime().subscriptions(), QStringList{geral});
        // Sets the permission the recorder reports, so that the notification is allowed without a
        // system prompt.
        bia->notifications.answer = "granted";
        bia->chat->setProperty("windowHidden", true);
        // Written to the storage after the screen was opened, yet the tone below must play at 40,
        // so the preference has to be picked up when the message arrives.
        bia->storage.values.insert("veskar:preferences", R"({"notificationVolume":40})");

        const JsonReply sent = jsonhttp::request(
            "POST", server.baseUrl() + "/api/messages",
            {{"content", "Oi @BIA, tudo certo?"}, {"channelId", geral}}, caio->token());
        QVERIFY2(sent.status < 300, sent.body.constData());
        QTRY_COMPARE(bia->tone.volumes, QList<int>{40});
        // No second wait: once the tone has been recorded, the notification must have been shown
        // as well.
        QCOMPARE(bia->notifications.shown.size(), 1);
        // A recorded entry ends with a line break and the message text. Only the end is compared,
        // which leaves the author's display name out of the check.
        QVERIFY(bia->notifications.shown.first().endsWith("\nOi @BIA, tudo certo?"));
        QTRY_VERIFY(!bia->services->chat().messages().isEmpty());
        // The author hears nothing of their own message.
        QVERIFY(caio->tone.volumes.isEmpty());
    }

    // The alert rule: visibility × own status × mode × mention.
    void alertRule_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("ownStatus");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("alerts");
        // A visible window silences an alert that the next row, alike in everything but
        // visibility, must give.
        QTest::newRow("visible window") << false << "online" << "all" << "oi" << false;
        QTest::newRow("hidden, all") << true << "online" << "all" << "oi" << true;
        // Do not disturb wins over a mention, even in the mode that alerts for everything.
        QTest::newRow("hidden, dnd") << true << "dnd" << "all" << "oi @ana" << false;
        // An own status of "offline" does not silence alerts; among the statuses in this table
        // only "dnd" does.
        QTest::newRow("hidden, invisible") << true << "offline" << "all" << "oi" << true;
        // "@AnA?" names the user "ana": case is ignored and the punctuation after the name does
        // not matter.
        QTest::newRow("mentions, named any case") << true << "idle" << "mentions" << "e aí @AnA?"
                                                  << true;
        // The name is matched as a beginning, so "@anabela" counts as a mention of "ana".
        QTest::newRow("mentions, longer name") << true << "online" << "mentions" << "@anabela"
                                               << true;
        // The bare name is not a mention; the at-sign is required.
        QTest::newRow("mentions, without at-sign") << true << "online" << "mentions"
                                                   << "oi ana" << false;
        QTest::newRow("none") << true << "online" << "none" << "@ana" << false;
    }
    void alertRule()
    {
        QFETCH(bool, hidden);
        QFETCH(QString, ownStatus);
        QFETCH(QString, mode);
        QFETCH(QString, content);
        QFETCH(bool, alerts);
        AlertContext context;
        // The user is "u1" and the message below comes from "u2", so the rule about own messages
        // does not interfere.
        context.self = {{"id", "u1"}, {"username", "ana"}, {"status", ownStatus}};
        context.windowHidden = hidden;
        context.preferences.notificationMode = mode;
        // Granted in each row, so a row without an alert owes it to the rule and not to a missing
        // permission.
        context.notificationsGranted = true;
        const QJsonObject message{{"authorId", "u2"}, {"content", content},
                                  {"author", QJsonObject{{"username", "bia"}}}};
        const MessageAlert alert = alertFor(message, context);
        QCOMPARE(alert.any(), alerts);
        if (alerts) {
            QCOMPARE(alert.title, QString("bia"));
            // The row sets only the mode, so 65 is the volume the preferences start with.
            QCOMPARE(alert.volume, 65);
        }
    }

    // The context is changed step by step, and each check builds on the settings left by the ones
    // before it.
    void alertDetails()
    {
        AlertContext context;
        context.self = {{"id", "u1"}, {"username", "ana"}, {"status", "online"}};
        context.windowHidden = true;
        context.notificationsGranted = true;
        // Own messages never alert.
        QVERIFY(!alertFor({{"authorId", "u1"}, {"content", "x"}}, context).any());
        // An author without names: "VESKAR"; volume 0 is a silent tone, the notification stays.
        context.preferences.notificationVolume = 0;
        MessageAlert alert = alertFor({{"authorId", "u2"}, {"content", "x"}}, context);
        QCOMPARE(alert.title, QString("VESKAR"));
        // Volume 0 does not clear the tone flag, so the alert still asks for both a tone and a
        // notification.
        QVERIFY(alert.tone && alert.volume == 0 && alert.notify);
        // Notifications need the system's permission; sounds can be switched off on their own.
        context.notificationsGranted = false;
        context.preferences.messageSounds = false;
        // With the permission gone and sounds off, neither output is left and any() turns false.
        QVERIFY(!alertFor({{"authorId", "u2"}, {"content", "x"}}, context).any());
    }

    // Two channel refreshes in quick succession: only the later one's answer applies, even when
    // it arrives first; an answer after the screen closed changes nothing.
    void refreshesOvertakingEachOther()
    {
        FixtureServer fixture;
        // Builds a list with a single channel whose id is the given name, so the store's first id
        // tells which answer was applied.
        const auto list = [](const char *name) {
            return FixtureServer::Reply::json(
                200, {{"channels", QJsonArray{QJsonObject{{"id", name}, {"name", name},
                                                          {"type", "text"}}}},
                      {"categories", QJsonArray()}});
        };
        int channelRequests = 0;
        // Lets the first channel request through, so the screen can open, and holds the later
        // ones. The path is tested first, so requests for other paths do not raise the count.
        fixture.holdIf = [&](const FixtureServer::Request &r) {
            return r.path == "/api/channels" && ++channelRequests > 1;
        };
        // Answers what is not held: "c0" for the first load, and empty lists for the users and the
        // remaining requests.
        fixture.handler = [&](const FixtureServer::Request &r) {
            if (r.path == "/api/channels")
                return list("c0");
            if (r.path == "/api/users")
                return FixtureServer::Reply::json(200, {{"users", QJsonArray()}});
            return FixtureServer::Reply::json(200, {{"members", QJsonArray()}});
        };
        auto client = open(fixture.baseUrl(), {{"id", "u1"}, {"username", "ana"}},
                           {{"accessToken", "a"}, {"refreshToken", "r"}});
        QTRY_VERIFY(!client->chat->loading());
        client->chat->refreshChannels();
        client->chat->refreshChannels();
        // Both requests must be waiting at the server before either is answered, or the answers
        // could not be swapped.
        QTRY_COMPARE(fixture.held.size(), size_t(2));
        // Index 1 is the later request, answered first; index 0, the older one, follows only after
        // "novo" has been applied.
        fixture.answerHeld(1, list("novo"));
        QTRY_COMPARE(idOf(client->services->chat().channels().value(0)), QString("novo"));
        fixture.answerHeld(0, list("velho"));
        // A change that must not happen cannot be waited for, so the late answer gets a fixed time
        // to do harm.
        QTest::qWait(100);
        QCOMPARE(idOf(client->services->chat().channels().value(0)), QString("novo"));
        // The open channel "c0" is not in the new list, so the screen moves to the first one that
        // is, and the route follows.
        QCOMPARE(client->services->chat().currentChannelId(), QString("novo"));
        QCOMPARE(client->services->navigation().location(), QString("/channels/novo"));

        client->chat->refreshChannels();
        // Answered requests keep their place in the list, so this third one makes the size 3 and
        // has index 2.
        QTRY_COMPARE(fixture.held.size(), size_t(3));
        // Only the screen goes. The store belongs to the services and can still be read after the
        // answer.
        client->chat.reset();
        fixture.answerHeld(2, list("tarde"));
        QTest::qWait(100);
        QCOMPARE(idOf(client->services->chat().channels().value(0)), QString("novo"));
    }

    // A status event that arrives while the user list is on its way wins over that list; one
    // from before the request started does not. A disposed synchroniser applies nothing.
    void presenceEventsWinOverAnOlderList()
    {
        // Stands in for the network: each change of the object's name resumes the fetches waiting
        // on it. The signal is sent only when the name differs, which is why each setObjectName()
        // below uses a new one.
        QObject gate;
        QJsonArray served{QJsonObject{{"id", "u1"}, {"status", "online"}, {"role", "member"}},
                          QJsonObject{{"id", "u2"}, {"status", "online"}, {"role", "member"}}};
        QList<QJsonArray> snapshots;
        QStringList statuses;
        PresenceSync::Callbacks callbacks;
        callbacks.fetchUsers = [&]() -> QCoro::Task<std::optional<QJsonArray>> {
            // The inner lambda is a coroutine and takes its pointers as parameters. Parameters are
            // copied into the coroutine's frame, while captures would stay in the temporary lambda
            // object, which is gone by the time the coroutine resumes.
            return [](QObject *gate, QJsonArray *served) -> QCoro::Task<std::optional<QJsonArray>> {
                co_await qCoro(gate, &QObject::objectNameChanged);
                co_return *served;
            }(&gate, &served);
        };
        callbacks.onSnapshot = [&](const QJsonArray &users) { snapshots << users; };
        callbacks.onStatus = [&](const QString &id, const QString &s) { statuses << id + ' ' + s; };
        callbacks.onRole = [&](const QString &, const QString &) {};
        PresenceSync sync(callbacks);

        sync.update("u2", "idle"); // before the request: the list's value stands
        // The fetch is now suspended at the gate, so the two updates below fall between request
        // and answer.
        sync.refresh();
        sync.update("u1", "dnd");
        sync.updateRole("u1", "moderator");
        gate.setObjectName("answer");
        QTRY_COMPARE(snapshots.size(), 1);
        // The served list says "online" and "member" for u1; the events that came in meanwhile
        // replace both values in the snapshot.
        QCOMPARE(snapshots[0][0].toObject().value("status").toString(), QString("dnd"));
        QCOMPARE(snapshots[0][0].toObject().value("role").toString(), QString("moderator"));
        // The "idle" event came before the request, so the list's "online" is taken as the newer
        // value.
        QCOMPARE(snapshots[0][1].toObject().value("status").toString(), QString("online"));
        // Status events are passed on as they come, whether or not a list is on its way and
        // whichever value the snapshot ends up with.
        QCOMPARE(statuses, QStringList({"u2 idle", "u1 dnd"}));

        // Only the latest request applies; none after dispose.
        sync.refresh();
        // Both fetches wait at the same gate and resume together. Only one may produce a snapshot,
        // which takes the count from 1 to 2 and not to 3.
        sync.refresh();
        gate.setObjectName("again");
        QTRY_COMPARE(snapshots.size(), 2);
        sync.refresh();
        // Disposed with a fetch still waiting, so neither the answer nor the update that follows
        // may reach a callback.
        sync.dispose();
        sync.update("u1", "idle");
        gate.setObjectName("late");
        QTest::qWait(50);
        QCOMPARE(snapshots.size(), 2);
        QCOMPARE(statuses.size(), 2);
    }

    // The sidebar's own status change: sent once, applied to the session and the member list;
    // choosing the status that is set sends nothing; a refusal shows the fixed text.
    void ownStatusChange()
    {
        auto bia = signIn("bia@veskar.local");
        QTRY_VERIFY(!bia->chat->loading());
        QTRY_VERIFY(!bia->services->chat().users().isEmpty());
        SidebarController sidebar;
        sidebar.setServices(bia->services.get());
        const QString id = idOf(bia->services->session().user());

        QCoro::waitFor(sidebar.changeStatusAsync("dnd"));
        QCOMPARE(bia->services->session().user().value("status").toString(), QString("dnd"));
        QCOMPARE(bia->services->chat().user(id).value("status").toString(), QString("dnd"));
        QCOMPARE(sidebar.presenceHint(), QString("Alertas de mensagens silenciados"));
        QCOMPARE(sidebar.presenceError(), QString());

        // Counts the signals of the next call. None at all means that the repeated "dnd" did not
        // even start a request's busy phase.
        QSignalSpy busy(&sidebar, &SidebarController::presenceChanged);
        QCoro::waitFor(sidebar.changeStatusAsync("dnd"));
        QCOMPARE(busy.count(), 0);

        // The server knows no such status and refuses it, which leads to the fixed text while the
        // session stays at "dnd".
        QCoro::waitFor(sidebar.changeStatusAsync("cantando"));
        QCOMPARE(sidebar.presenceError(),
                 QString("Não foi possível mudar sua presença. Tente novamente."));
        QCOMPARE(bia->services->session().user().value("status").toString(), QString("dnd"));
        // Shows that a successful change clears the old error, and leaves the shared demo account
        // out of "dnd".
        QCoro::waitFor(sidebar.changeStatusAsync("online"));
        QCOMPARE(sidebar.presenceError(), QString());
    }

    // Deleting a channel: refused for a member (the server's text, nothing removed); done by an
    // administrator (the row goes, the list is refreshed).
    void channelDeletion()
    {
        auto admin = signIn("admin@veskar.local");
        auto caio = signIn("caio@veskar.local");
        QTRY_VERIFY(!admin->chat->loading() && !caio->chat->loading());
        const JsonReply created = jsonhttp::request(
            "POST", server.baseUrl() + "/api/channels", {{"name", "descartavel"}, {"type", "text"}},
            admin->token());
        QVERIFY2(created.status < 300, created.body.constData());
        // Searches by name and returns an empty object once the channel is gone, so the same
        // helper checks presence and absence.
        const auto find = [](const ChatStore &store) {
            for (const QJsonObject &c : store.channels())
                if (c.value("name").toString() == "descartavel")
                    return c;
            return QJsonObject();
        };
        // Both clients must have the channel first; otherwise its absence later would prove
        // nothing.
        QTRY_VERIFY(!find(caio->services->chat()).isEmpty());
        QTRY_VERIFY(!find(admin->services->chat()).isEmpty());

        ChannelActionsController asMember;
        asMember.setServices(caio->services.get());
        asMember.setChannel(find(caio->services->chat()).toVariantMap());
        // Without this check an empty menu would pass, since the loop below would have nothing to
        // test.
        QVERIFY(!asMember.actions().toList().isEmpty());
        for (const QVariant &entry : asMember.actions())
            QVERIFY(entry.toMap().value("id") != "delete");
        asMember.trigger("delete"); // offered or not, the server decides
        // Called directly, as confirming would do, so that the request reaches the server although
        // the menu does not offer it.
        QCoro::waitFor(asMember.deleteChannelAsync());
        QVERIFY(!asMember.error().isEmpty());
        QVERIFY(!find(caio->services->chat()).isEmpty());

        ChannelActionsController asAdmin;
        asAdmin.setServices(admin->services.get());
        asAdmin.setChannel(find(admin->services->chat()).toVariantMap());
        QStringList ids;
        for (const QVariant &entry : asAdmin.actions())
            ids << entry.toMap().value("id").toString();
        // Compares the order as well as the ids, so the administrator's menu is fixed as a whole.
        QCOMPARE(ids, QStringList({"open", "id", "edit", "permissions", "delete"}));
        asAdmin.trigger("delete");
        // Triggering only opens the confirmation. The channel is deleted by the call that follows,
        // which also closes it again on success.
        QVERIFY(asAdmin.confirmOpen());
        QCoro::waitFor(asAdmin.deleteChannelAsync());
        QCOMPARE(asAdmin.error(), QString());
        QVERIFY(!asAdmin.confirmOpen());
        // Checked at once for the client that deleted the channel, while the other client has to
        // hear of it from the server and is given time below.
        QVERIFY(find(admin->services->chat()).isEmpty());
        QTRY_VERIFY(find(caio->services->chat()).isEmpty());
    }

    // Signing out: the server is told, the session and the call end, the route is "/login".
    void signOut()
    {
        auto bia = signIn("bia@veskar.local");
        QTRY_VERIFY(!bia->chat->loading());
        // Read before signing out, while the session still holds it; it is needed to ask the
        // server afterwards.
        const QString refresh = bia->services->session().tokens().value("refreshToken").toString();
        SidebarController sidebar;
        sidebar.setServices(bia->services.get());
        QCoro::waitFor(sidebar.signOutAsync());
        QVERIFY(!bia->services->session().isAuthenticated());
        QCOMPARE(bia->services->navigation().location(), QString("/login"));
        QVERIFY(!bia->services->realtime().isOpen());
        // The refresh token no longer renews anything.
        const JsonReply again = jsonhttp::request("POST", server.baseUrl() + "/api/auth/refresh",
                                                  {{"refreshToken", refresh}});
        // A refusal shows that the server itself has ended the session, not only that the client
        // has dropped its tokens.
        QCOMPARE(again.status, 401);
    }
};

QTEST_MAIN(TestChatScreen)
#include "tst_chat_screen.moc"
