// Who receives which realtime event on the real veskar-server: subscribers and the other
// people who may view a channel, never the people a channel is hidden from; typing relayed to
// others only; presence as others see it.

#include "RawWebSocket.h"
#include "ServerCommunity.h"

#include <QJsonArray>
#include <QUrl>
#include <QtTest>

using namespace testutil;

class ServerFanoutTest : public QObject
{
    Q_OBJECT

private:
    Community m_c;

    QString createChannel()
    {
        return m_c
            .call("POST", "/api/channels", m_c.admin,
                  {{"name", uniqueName("canal-")}, {"type", "text"}})
            .json["channel"]
            .toObject()["id"]
            .toString();
    }

    // The administrator lets `role` view the channel or not; answers the status.
    int setView(const QString &channel, const QString &role, bool canView)
    {
        return m_c
            .call("PUT", "/api/channels/" + channel + "/permissions", m_c.admin,
                  {{"role", role}, {"canView", canView}})
            .status;
    }

    // The administrator posts a message and edits it; answers the status of the edit.
    int postAndEdit(const QString &channel, const QString &content, const QString &edited)
    {
        const JsonReply sent = m_c.call("POST", "/api/messages", m_c.admin,
                                        {{"channelId", channel}, {"content", content}});
        return m_c
            .call("PATCH", "/api/messages/" + sent.json["message"].toObject()["id"].toString(),
                  m_c.admin, {{"content", edited}})
            .status;
    }

    static void subscribe(Client &client, const QString &channelId)
    {
        client.socket.sendTextMessage(text(frame("channel:subscribe", {{"channelId", channelId}})));
    }

    // Every connection gets "channels:changed"; once each one holds the new one, everything sent
    // before it has arrived too, so an absent event was really not sent.
    void barrier(const QList<Client *> &clients)
    {
        QList<int> before;
        for (Client *client : clients)
            before.append(changesSeen(*client));
        QVERIFY(!createChannel().isEmpty());
        for (int i = 0; i < clients.size(); ++i)
            QTRY_VERIFY_WITH_TIMEOUT(changesSeen(*clients[i]) > before[i], 10000);
    }

    static int changesSeen(const Client &client)
    {
        int count = 0;
        for (const QJsonObject &event : client.received)
            count += event["type"].toString() == "channels:changed";
        return count;
    }

    static bool onlyChannelChanges(const Client &client)
    {
        return changesSeen(client) == client.received.size();
    }

    // Subscriptions are confirmed by nothing; a round trip of the same connection orders them.
    void settle(const QList<Client *> &clients)
    {
        for (Client *client : clients) {
            client->received.clear();
            client->socket.sendTextMessage(text(frame("typing:start", {{"channelId", "nada"}})));
        }
        barrier(clients);
    }

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.server.errorString())); }

    // The admin acts; the member subscribed to the channel, the other member connected but not
    // subscribed, and the moderator subscribed to a channel hidden from moderators.
    void channelEventsReachSubscribersWhoMayView()
    {
        const QString channel = createChannel();
        QCOMPARE(setView(channel, "moderator", false), 200);
        auto subscriber = m_c.connect(m_c.member);
        auto bystander = m_c.connect(m_c.otherMember);
        auto hidden = m_c.connect(m_c.moderator);
        QVERIFY(subscriber && bystander && hidden);
        subscribe(*subscriber, channel);
        subscribe(*hidden, channel);
        const QList<Client *> all{subscriber.get(), bystander.get(), hidden.get()};
        settle(all);

        const JsonReply sent = m_c.call("POST", "/api/messages", m_c.admin,
                                        {{"channelId", channel}, {"content", "primeira"}});
        const QString id = sent.json["message"].toObject()["id"].toString();
        QCOMPARE(
            m_c.call("PATCH", "/api/messages/" + id, m_c.admin, {{"content", "editada"}}).status,
            200);
        QCOMPARE(
            m_c.call("POST", "/api/messages/" + id + "/reactions", m_c.member, {{"emoji", "👍"}})
                .status,
            201);
        QCOMPARE(m_c.call("DELETE",
                          "/api/messages/" + id + "/reactions/" + QUrl::toPercentEncoding("👍"),
                          m_c.member)
                     .status,
                 204);
        QCOMPARE(m_c.call("DELETE", "/api/messages/" + id, m_c.admin).status, 204);
        barrier(all);

        // The subscriber sees everything, with the records the client reads.
        QVERIFY(subscriber->hasReceived("message:create", {{"id", id}, {"content", "primeira"}}));
        QVERIFY(subscriber->hasReceived("message:update", {{"id", id}, {"content", "editada"}}));
        QVERIFY(!subscriber->first("message:update")["payload"].toObject()["editedAt"].isNull());
        QVERIFY(subscriber->hasReceived(
            "reaction:add", {{"messageId", id}, {"userId", m_c.member.id}, {"emoji", "👍"}}));
        QVERIFY(subscriber->first("reaction:add")["payload"].toObject().contains("id"));
        QVERIFY(subscriber->hasReceived(
            "reaction:remove", {{"messageId", id}, {"userId", m_c.member.id}, {"emoji", "👍"}}));
        QVERIFY(subscriber->hasReceived("message:delete", {{"id", id}, {"channelId", channel}}));

        // Everyone who may view gets new messages; only subscribers get the rest.
        QVERIFY(bystander->hasReceived("message:create", {{"id", id}}));
        for (const QString type :
             {"message:update", "reaction:add", "reaction:remove", "message:delete"})
            QVERIFY2(!bystander->hasReceived(type), qPrintable(type));
        QVERIFY(onlyChannelChanges(*hidden));
    }

    void hiddenChannelSendsNothingEvenToOldSubscribers()
    {
        const QString channel = createChannel();
        auto member = m_c.connect(m_c.member);
        QVERIFY(member);
        subscribe(*member, channel);
        settle({member.get()});
        // Hidden after the subscription was accepted: the rights at send time decide.
        QCOMPARE(setView(channel, "member", false), 200);
        QCOMPARE(postAndEdit(channel, "segredo", "segredo 2"), 200);
        barrier({member.get()});
        QVERIFY(onlyChannelChanges(*member));
    }

    void typingIsRelayedToOthersWhoMayView()
    {
        const QString channel = createChannel();
        QCOMPARE(setView(channel, "moderator", false), 200);
        auto typist = m_c.connect(m_c.member);
        auto typistElsewhere = m_c.connect(m_c.member);
        auto reader = m_c.connect(m_c.otherMember);
        auto hidden = m_c.connect(m_c.moderator);
        QVERIFY(typist && typistElsewhere && reader && hidden);
        const QList<Client *> all{typist.get(), typistElsewhere.get(), reader.get(), hidden.get()};
        settle(all);

        for (const QString type : {"typing:start", "typing:stop"}) {
            for (Client *client : all)
                client->received.clear();
            typist->socket.sendTextMessage(text(frame(type, {{"channelId", channel}})));
            QTRY_VERIFY_WITH_TIMEOUT(reader->hasReceived(type), 10000);
            QCOMPARE(reader->first(type)["payload"].toObject(),
                     (QJsonObject{{"channelId", channel},
                                  {"userId", m_c.member.id},
                                  {"username", m_c.member.username}}));
            barrier(all);
            QVERIFY(!typist->hasReceived(type));
            QVERIFY(!typistElsewhere->hasReceived(type));
            QVERIFY(!hidden->hasReceived(type));
        }

        // A typing notice for a channel the typist may not view goes nowhere.
        hidden->socket.sendTextMessage(text(frame("typing:start", {{"channelId", channel}})));
        barrier(all);
        QVERIFY(!reader->hasReceived("typing:start"));
    }

    // A client sends "typing:start" at every keystroke; each reader hears of it at most once
    // per person and channel in 2 s, and of the stop once per start it heard of.
    void typingIsRelayedAtMostEveryTwoSeconds_data()
    {
        QTest::addColumn<QStringList>("frames"); // "start" or "stop", then the channel: 1 or 2
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("stops");

        QStringList burst, turns, twoChannels;
        for (int i = 0; i < 50; ++i) {
            burst << "start 1";
            turns << "start 1"
                  << "stop 1";
            twoChannels << "start 1"
                        << "start 2";
        }
        QTest::newRow("a burst of starts") << burst << 1 << 0;
        QTest::newRow("starts and stops in turn") << turns << 1 << 1;
        QTest::newRow("bursts in two channels") << twoChannels << 2 << 0;
    }

    void typingIsRelayedAtMostEveryTwoSeconds()
    {
        QFETCH(QStringList, frames);
        QFETCH(int, starts);
        QFETCH(int, stops);
        const QStringList channels{createChannel(), createChannel()};
        auto typist = m_c.connect(m_c.member);
        auto reader = m_c.connect(m_c.otherMember);
        QVERIFY(typist && reader);
        settle({typist.get(), reader.get()});

        for (const QString &frame : frames) {
            const QString channel = channels.at(frame.section(' ', 1).toInt() - 1);
            typist->socket.sendTextMessage(text(
                testutil::frame("typing:" + frame.section(' ', 0, 0), {{"channelId", channel}})));
        }
        // The server answers a ping in turn with the frames: once the pong is back, every frame
        // above has been handled, and the barrier brings in whatever they caused.
        QSignalSpy pong(&typist->socket, &QWebSocket::pong);
        typist->socket.ping();
        QVERIFY(pong.wait(10000));
        barrier({reader.get()});
        int startsHeard = 0;
        int stopsHeard = 0;
        for (const QJsonObject &event : reader->received) {
            startsHeard += event["type"].toString() == "typing:start";
            stopsHeard += event["type"].toString() == "typing:stop";
        }
        QCOMPARE(startsHeard, starts);
        QCOMPARE(stopsHeard, stops);
    }

    // What an open connection receives follows its account's role as it changes, with no new
    // connection: promoted, the person reads a channel shown to moderators; demoted, no more.
    void roleChangesDecideWhatAnOpenConnectionReceives()
    {
        const Account person = m_c.join();
        const QString channel = createChannel();
        QCOMPARE(setView(channel, "member", false), 200);
        auto connection = m_c.connect(person);
        QVERIFY(connection);
        settle({connection.get()});

        auto post = [&](const QString &content) {
            return m_c
                .call("POST", "/api/messages", m_c.admin,
                      {{"channelId", channel}, {"content", content}})
                .status;
        };
        auto setRole = [&](const QString &role) {
            return m_c
                .call("PATCH", "/api/admin/users/" + person.id + "/role", m_c.admin,
                      {{"role", role}})
                .status;
        };
        QCOMPARE(post("como membro"), 201);
        QCOMPARE(setRole("moderator"), 200);
        QCOMPARE(post("como moderador"), 201);
        QCOMPARE(setRole("member"), 200);
        QCOMPARE(post("membro de novo"), 201);
        barrier({connection.get()});

        QStringList read;
        for (const QJsonObject &event : connection->received)
            if (event["type"].toString() == "message:create")
                read.append(event["payload"].toObject()["content"].toString());
        QCOMPARE(read, QStringList{"como moderador"});
    }

    void subscribingToAHiddenChannelIsRefused()
    {
        const QString channel = createChannel();
        QCOMPARE(setView(channel, "member", false), 200);
        auto member = m_c.connect(m_c.member);
        QVERIFY(member);
        subscribe(*member, channel);
        settle({member.get()});
        // Visible again: the refused subscription did not stay behind, so no update arrives.
        QCOMPARE(setView(channel, "member", true), 200);
        QCOMPARE(postAndEdit(channel, "oi", "oi de novo"), 200);
        barrier({member.get()});
        QVERIFY(!member->hasReceived("message:update"));
    }

    void presenceAsOthersSeeIt()
    {
        const Account person = m_c.join();
        auto watcher = m_c.connect(m_c.admin);
        QVERIFY(watcher);
        auto statusOf = [&](const Account &viewer) {
            for (const QJsonValue &user :
                 m_c.call("GET", "/api/users", viewer).json["users"].toArray())
                if (user["id"].toString() == person.id)
                    return user["status"].toString();
            return QString();
        };
        auto setStatus = [&](const QString &status) {
            QCOMPARE(m_c.call("PATCH", "/api/users/me/status", person, {{"status", status}}).status,
                     200);
        };

        // Without a connection the chosen status stays private.
        setStatus("dnd");
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher->hasReceived("user:status", {{"userId", person.id}, {"status", "offline"}}),
            10000);
        QVERIFY(!watcher->hasReceived("user:status", {{"userId", person.id}, {"status", "dnd"}}));
        QCOMPARE(statusOf(m_c.admin), "offline");
        QCOMPARE(statusOf(person), "dnd");
        QCOMPARE(
            m_c.call("GET", "/api/users/me", person).json["user"].toObject()["status"].toString(),
            "dnd");

        // Connecting shows it; invisible shows "offline" while connected.
        auto session = m_c.connect(person);
        QVERIFY(session);
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher->hasReceived("user:status", {{"userId", person.id}, {"status", "dnd"}}), 10000);
        QCOMPARE(statusOf(m_c.admin), "dnd");
        watcher->received.clear();
        setStatus("offline");
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher->hasReceived("user:status", {{"userId", person.id}, {"status", "offline"}}),
            10000);
        QCOMPARE(statusOf(m_c.admin), "offline");
        QCOMPARE(
            m_c.call("GET", "/api/users/me", person).json["user"].toObject()["status"].toString(),
            "offline");

        // Back online, then the last connection goes: "offline" for the others.
        setStatus("online");
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher->hasReceived("user:status", {{"userId", person.id}, {"status", "online"}}),
            10000);
        watcher->received.clear();
        session->socket.close();
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher->hasReceived("user:status", {{"userId", person.id}, {"status", "offline"}}),
            10000);
        QCOMPARE(statusOf(m_c.admin), "offline");
        QCOMPARE(
            m_c.call("GET", "/api/users/me", person).json["user"].toObject()["status"].toString(),
            "online");
    }

    void channelChangesReachEveryone()
    {
        auto member = m_c.connect(m_c.member);
        auto moderator = m_c.connect(m_c.moderator);
        QVERIFY(member && moderator);
        const QString channel = createChannel();
        for (Client *client : {member.get(), moderator.get()})
            QTRY_VERIFY_WITH_TIMEOUT(client->hasReceived("channels:changed"), 10000);
        struct Change
        {
            QByteArray method;
            QString path;
            QJsonObject body;
        };
        const QList<Change> changes{
            {"PATCH", "/api/channels/" + channel, {{"name", "renomeado"}}},
            {"PUT",
             "/api/channels/" + channel + "/permissions",
             {{"role", "member"}, {"canSendMessages", false}}},
            {"DELETE", "/api/channels/" + channel, {}},
        };
        for (const Change &change : changes) {
            member->received.clear();
            moderator->received.clear();
            QVERIFY(m_c.call(change.method, change.path, m_c.admin, change.body).status < 300);
            for (Client *client : {member.get(), moderator.get()})
                QTRY_VERIFY_WITH_TIMEOUT(client->hasReceived("channels:changed"), 10000);
        }
    }

    // One account holds a bounded number of connections: a further one closes the oldest, with
    // the reason given.
    void connectionsPerAccountAreCapped()
    {
        const Account person = m_c.join();
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 10; ++i) {
            clients.push_back(m_c.connect(person));
            QVERIFY(clients.back());
        }
        auto newest = m_c.connect(person);
        QVERIFY(newest);

        QTRY_VERIFY_WITH_TIMEOUT(clients.front()->closed, 10000);
        QCOMPARE(clients.front()->socket.closeReason(), "too many connections for this account");
        // The others, the newest included, still receive what is sent.
        QVERIFY(!createChannel().isEmpty());
        for (size_t i = 1; i < clients.size(); ++i)
            QTRY_VERIFY_WITH_TIMEOUT(clients[i]->hasReceived("channels:changed"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(newest->hasReceived("channels:changed"), 10000);
        for (size_t i = 1; i < clients.size(); ++i)
            QVERIFY(!clients[i]->closed);
    }

    // Connections of one account that stop reading may leave only so much unsent between them:
    // past it they are cut off, long before each one alone would hold that much. The account's
    // connection that reads, and everybody else, go on receiving.
    void readersThatFallBehindAreCutOff()
    {
        const Account person = m_c.join();
        const QString channel = createChannel();
        std::vector<std::unique_ptr<RawWebSocket>> stalled;
        for (int i = 0; i < 9; ++i) {
            stalled.push_back(std::make_unique<RawWebSocket>());
            QVERIFY(stalled.back()->open(m_c.server.wsUrl()));
            stalled.back()->sendEvent("auth", {{"token", person.access}});
            QTRY_VERIFY_WITH_TIMEOUT(stalled.back()->hasReceived("auth:success"), 10000);
            stalled.back()->stopReading();
        }
        auto reading = m_c.connect(person);
        auto other = m_c.connect(m_c.otherMember);
        QVERIFY(reading && other);

        // The longest message there is: 2000 characters of 4 bytes each.
        const QString content = QStringLiteral("😀").repeated(2000);
        // Each connection is sent about 5 MB, which the system's buffers and a queue of 4 MB
        // per connection would hold; 4 MB for the account's connections together do not.
        for (int i = 0; i < 600; ++i)
            QCOMPARE(m_c.call("POST", "/api/messages", m_c.admin,
                              {{"channelId", channel}, {"content", content}})
                         .status,
                     201);
        barrier({reading.get(), other.get()});
        int cutOff = 0;
        for (auto &socket : stalled) {
            socket->drain();
            cutOff += socket->closed;
        }
        QVERIFY(cutOff > 0);
        QVERIFY(!reading->closed && !other->closed);
    }
};

QTEST_GUILESS_MAIN(ServerFanoutTest)
#include "tst_server_fanout.moc"
