// Channels, members and messages of a demo community on the real veskar-server: what each role
// sees and may do, and how a new message reaches the people who may read it.

#include "RealtimeTestClient.h"
#include "ServerTestUtil.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

using namespace testutil;

// Starts one server with --demo, reads the accounts it prints, signs each of them in, and then
// checks its HTTP and websocket answers from several roles. initTestCase must come first, because
// it fills the password, role, token and id tables that the other slots look names up in. Requests
// go through get() and send(), which turn an account name into its access token. The slots share
// the server's database and Qt Test runs them in declaration order, so messages and members added
// by one are visible to the next. Tests that restart a server or need an untouched folder start
// their own.
class ServerChatTest : public QObject
{
    Q_OBJECT

private:
    ServerProcess m_server;
    QHash<QString, QString> m_passwords; // e-mail -> password printed by --demo
    QHash<QString, QString> m_roles;     // e-mail -> role printed by --demo
    QString m_spareInvite;
    // Filled once at start-up. A name that was never signed in, such as "nobody", yields an empty
    // token, which is how the tests make a request without a session.
    QHash<QString, QString> m_tokens;    // account name -> access token
    QHash<QString, QString> m_ids;       // account name -> user id

    QString url(const QString &path) const { return m_server.baseUrl() + path; }

    JsonReply get(const QString &path, const QString &as)
    {
        return jsonhttp::request("GET", url(path), {}, m_tokens.value(as));
    }

    // Takes the body as it is, so callers can pass a malformed one on purpose; nothing is checked
    // here and the caller compares the status.
    JsonReply send(const QString &as, const QJsonObject &body)
    {
        return jsonhttp::request("POST", url("/api/messages"), body, m_tokens.value(as));
    }

    // Searches the list that `as` is given, so an empty object means either that no channel has
    // the name or that this account may not view it. Each call fetches the list again and
    // therefore sees permission changes made in between.
    QJsonObject channelNamed(const QString &name, const QString &as)
    {
        for (const QJsonValue &channel : get("/api/channels", as).json["channels"].toArray())
            if (channel["name"].toString() == name)
                return channel.toObject();
        return {};
    }

    static QString passwordIn(const QStringList &output, const QString &email)
    {
        for (const QString &line : output) {
            const QString trimmed = line.trimmed();
            // Two spaces follow the address, so splitting at single spaces gives the address, an
            // empty field, "password:" and then the password: field 3, counted from 0.
            if (trimmed.startsWith(email + "  password: "))
                return trimmed.section(' ', 3, 3);
        }
        return {};
    }

    // Looks the channel up as the administrator, so the id is found even while the channel is
    // hidden from another role. An unknown name gives an empty string.
    QString channelId(const QString &name) { return channelNamed(name, "admin")["id"].toString(); }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they may rely on
    // four signed-in accounts.
    void initTestCase()
    {
        QVERIFY2(m_server.start({"--demo"}), qPrintable(m_server.errorString()));
        // Captures address, password and role. The anchors make the whole trimmed line match, so
        // other start-up output is passed over.
        static const QRegularExpression account(
            QStringLiteral(R"(^(\S+@veskar\.local)\s+password: (\S+)\s+\((\w+)\)$)"));
        static const QRegularExpression invite(QStringLiteral(R"(^Spare member invite: (\S+)$)"));
        for (const QString &line : m_server.startupOutput()) {
            const auto a = account.match(line.trimmed());
            if (a.hasMatch()) {
                m_passwords.insert(a.captured(1), a.captured(2));
                m_roles.insert(a.captured(1), a.captured(3));
            }
            const auto i = invite.match(line.trimmed());
            if (i.hasMatch())
                m_spareInvite = i.captured(1);
        }
        // The table is keyed by address, so this counts distinct accounts; a changed print format
        // would leave it short and stop here rather than at a puzzling login failure.
        QCOMPARE(m_passwords.size(), 4);

        for (const QString name : {"admin", "moderador", "bia", "caio"}) {
            const QString email = name + QStringLiteral("@veskar.local");
            const JsonReply reply = jsonhttp::request(
                "POST", url("/api/auth/login"),
                {{"email", email}, {"password", m_passwords.value(email)}});
            QCOMPARE(reply.status, 200);
            // Compares the role the server answers with the role it printed, so the two sources
            // must agree for each account.
            QCOMPARE(reply.json["user"].toObject()["role"].toString(), m_roles.value(email));
            m_tokens.insert(name, reply.json["tokens"].toObject()["accessToken"].toString());
            m_ids.insert(name, reply.json["user"].toObject()["id"].toString());
        }
    }

    // Registering with the printed invite shows that it was read correctly and is still unused. It
    // also adds a fifth account to the shared server, which is why later checks on the member list
    // ask for at least four.
    void demoAccountsAndInvite()
    {
        QCOMPARE(m_roles.value("admin@veskar.local"), "admin");
        QCOMPARE(m_roles.value("moderador@veskar.local"), "moderator");
        QCOMPARE(m_roles.value("bia@veskar.local"), "member");

        const JsonReply registered = jsonhttp::request(
            "POST", url("/api/auth/register"), registrationBody(uniqueName(), m_spareInvite));
        QCOMPARE(registered.status, 201);
        QCOMPARE(registered.json["user"].toObject()["role"].toString(), "member");
    }

    // Seeded once: run again on the same folder, the demo community keeps its accounts and the
    // passwords printed the first time, and nothing new is printed for them.
    void demoRunAgainKeepsTheDemoAccounts()
    {
        // A separate server, so the restart does not disturb the shared one and the member count
        // at the end can be exact.
        ServerProcess restarted;
        QVERIFY(restarted.start({"--demo"}));
        const QString password = passwordIn(restarted.startupOutput(), "bia@veskar.local");
        QVERIFY(!password.isEmpty());
        restarted.stop();

        QVERIFY(restarted.start({"--demo"}));
        const QString output = restarted.startupOutput().join('\n');
        QVERIFY(output.contains("nothing seeded"));
        QVERIFY(!output.contains("password: "));
        // The password comes from the first run and the address from the second: a login that
        // succeeds proves the account outlived the restart unchanged.
        const JsonReply login = jsonhttp::request(
            "POST", restarted.baseUrl() + "/api/auth/login",
            {{"email", "bia@veskar.local"}, {"password", password}});
        QCOMPARE(login.status, 200);
        const JsonReply users = jsonhttp::request(
            "GET", restarted.baseUrl() + "/api/users", {},
            login.json["tokens"].toObject()["accessToken"].toString());
        QCOMPARE(users.json["users"].toArray().size(), 4);
    }

    // One server per data folder: a second one on the folder of a running server does not
    // start, whatever its port, and changes nothing there; the invite command still may.
    void secondServerOnTheSameFolderIsRefused_data()
    {
        QTest::addColumn<bool>("samePort");
        QTest::newRow("free port") << false;
        QTest::newRow("the running server's port") << true;
    }

    void secondServerOnTheSameFolderIsRefused()
    {
        QFETCH(bool, samePort);
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system choose a free port, so in that row a port clash cannot be the
        // cause of the refusal. In the other row the port is taken as well, and the message must
        // still name the folder.
        const QString listen =
            "127.0.0.1:" + (samePort ? QString::number(QUrl(m_server.baseUrl()).port()) : "0");
        second.start(ServerProcess::serverBinary(),
                     {"--demo", "--data", m_server.dataDir(), "--listen", listen});
        // A second server that did start would keep running, so it would fail here once the 20
        // seconds are over.
        QVERIFY(second.waitForFinished(20000));
        QVERIFY(second.exitCode() != 0);
        const QString output = QString::fromUtf8(second.readAll());
        QVERIFY2(output.contains("is in use by another veskar-server"), qPrintable(output));
        QVERIFY(!output.contains("password: "));

        // The running server's printed passwords still work.
        const JsonReply login = jsonhttp::request(
            "POST", url("/api/auth/login"),
            {{"email", "caio@veskar.local"}, {"password", m_passwords.value("caio@veskar.local")}});
        QCOMPARE(login.status, 200);
        // Creating an invite works on the folder while its server is running, unlike starting a
        // second server there.
        QVERIFY(!m_server.createInvite().isEmpty());
    }

    // One registered account is enough to make the folder a community of its own. The first server
    // is stopped before the second start because a folder takes only one at a time.
    void demoLeavesAnotherCommunityAlone()
    {
        ServerProcess other;
        QVERIFY(other.start());
        QCOMPARE(registerMember(other).status, 201);
        other.stop();
        QVERIFY(other.start({"--demo"}));
        QVERIFY(other.startupOutput().join('\n').contains("nothing seeded"));
    }

    void memberList()
    {
        const JsonReply reply = get("/api/users", "bia");
        QCOMPARE(reply.status, 200);
        const QJsonArray users = reply.json["users"].toArray();
        // Not an exact count, since demoAccountsAndInvite has registered one more member on this
        // server.
        QVERIFY(users.size() >= 4);
        QCOMPARE(users.at(0)["username"].toString(), "admin");
        QCOMPARE(users.at(1)["username"].toString(), "moderador");
        // The list is read as an ordinary member, so this checks that members are not shown each
        // other's addresses.
        for (const QJsonValue &user : users) {
            QVERIFY(!user.toObject().contains("email"));
            QVERIFY(!user["id"].toString().isEmpty());
        }
        QCOMPARE(get("/api/users", "nobody").status, 401);
    }

    void channelsAndRights_data()
    {
        QTest::addColumn<QString>("as");
        QTest::addColumn<bool>("mayPostAnnouncements");
        QTest::addColumn<bool>("mayManageMessages");
        QTest::newRow("member") << "bia" << false << false;
        QTest::newRow("moderator") << "moderador" << true << true;
        QTest::newRow("admin") << "admin" << true << true;
    }

    // Runs once per role, each time with that account's own token, because the permissions in the
    // reply are those of the person asking. It needs all channels visible to all three roles, so
    // it relies on no channel being hidden at this point.
    void channelsAndRights()
    {
        QFETCH(QString, as);
        QFETCH(bool, mayPostAnnouncements);
        QFETCH(bool, mayManageMessages);

        const JsonReply reply = get("/api/channels", as);
        QCOMPARE(reply.status, 200);
        QStringList names;
        QSet<QString> categoryIds;
        for (const QJsonValue &category : reply.json["categories"].toArray())
            categoryIds.insert(category["id"].toString());
        // A set, so two categories sharing an id would count as one and fail; it then serves to
        // check that each channel belongs to a listed category.
        QCOMPARE(categoryIds.size(), 2);
        for (const QJsonValue &channel : reply.json["channels"].toArray()) {
            names.append(channel["name"].toString());
            QVERIFY(categoryIds.contains(channel["categoryId"].toString()));
        }
        // Compares the order as well as the names, so a channel that is added, renamed or moved in
        // the demo data has to be changed here too.
        QCOMPARE(names, QStringList({"geral", "avisos", "jogos", "Sala de voz", "Cinema"}));
        QCOMPARE(channelNamed("Sala de voz", as)["type"].toString(), "voice");
        QCOMPARE(channelNamed("Cinema", as)["type"].toString(), "video");

        const QJsonObject announcements = channelNamed("avisos", as)["permissions"].toObject();
        QCOMPARE(announcements["canSendMessages"].toBool(), mayPostAnnouncements);
        const QJsonObject general = channelNamed("geral", as)["permissions"].toObject();
        QCOMPARE(general["canSendMessages"].toBool(), true);
        QCOMPARE(general["canManageMessages"].toBool(), mayManageMessages);
        QCOMPARE(general["canConnect"].toBool(), true);
    }

    // Looks at the first three messages by position. Messages posted by other tests come after
    // them, so the seeded ones keep their places and only the total may grow.
    void demoConversation()
    {
        const JsonReply reply = get("/api/messages/channel/" + channelId("geral"), "caio");
        QCOMPARE(reply.status, 200);
        const QJsonArray messages = reply.json["messages"].toArray();
        QVERIFY(messages.size() >= 3);
        // Oldest first, with the answer pointing at the message it answers.
        QCOMPARE(messages.at(0)["author"]["username"].toString(), "bia");
        QCOMPARE(messages.at(1)["replyTo"]["id"], messages.at(0)["id"]);
        QCOMPARE(messages.at(1)["replyTo"]["author"]["username"].toString(), "bia");
        const QJsonArray reactions = messages.at(2)["reactions"].toArray();
        QCOMPARE(reactions.size(), 1);
        QCOMPARE(reactions.at(0)["emoji"].toString(), QString::fromUtf8("👍"));
        QCOMPARE(reactions.at(0)["userId"].toString(), m_ids.value("bia"));
        QCOMPARE(reactions.at(0)["messageId"], messages.at(2)["id"]);
    }

    // Posts "0" to "4" and pages through them. The last page check needs "jogos" to be empty
    // beforehand, so no earlier test may post there.
    void paging()
    {
        const QString channel = channelId("jogos");
        QStringList sent;
        for (int i = 0; i < 5; ++i) {
            const JsonReply reply = send("caio", {{"channelId", channel}, {"content", QString::number(i)}});
            QCOMPARE(reply.status, 201);
            sent.append(reply.json["message"]["id"].toString());
        }
        auto contents = [&](const QString &query) {
            QStringList list;
            const JsonReply reply = get("/api/messages/channel/" + channel + query, "bia");
            for (const QJsonValue &message : reply.json["messages"].toArray())
                list.append(message["content"].toString());
            return list;
        };
        // Without a cursor the page holds the newest messages, still listed oldest first: "3" then
        // "4", not "4" then "3".
        QCOMPARE(contents("?limit=2"), QStringList({"3", "4"}));
        // The cursor itself is left out: before message "3", the nearest two are "1" and "2".
        QCOMPARE(contents("?before=" + sent.at(3) + "&limit=2"), QStringList({"1", "2"}));
        QCOMPARE(contents("?before=" + sent.at(0)), QStringList());
        // A limit of zero and an unknown cursor are errors, not an empty page or a fallback to
        // defaults.
        QCOMPARE(get("/api/messages/channel/" + channel + "?limit=0", "bia").status, 400);
        QCOMPARE(get("/api/messages/channel/" + channel + "?before=nope", "bia").status, 400);
    }

    // Both connections are open before the message is posted, and the author's own connection must
    // get the event as well. Neither client subscribes to the channel: being allowed to view it is
    // enough.
    void newMessageReachesEveryReader()
    {
        auto sender = Client::signedIn(m_server.wsUrl(), m_tokens.value("bia"));
        auto reader = Client::signedIn(m_server.wsUrl(), m_tokens.value("moderador"));
        QVERIFY(sender && reader);
        const QString channel = channelId("geral");
        const QString answered =
            get("/api/messages/channel/" + channel, "bia").json["messages"][0]["id"].toString();

        const JsonReply reply = send("bia", {{"channelId", channel},
                                             {"content", "Alguém topa uma partida?\nÀs 21h."},
                                             {"replyToId", answered}});
        QCOMPARE(reply.status, 201);
        const QString id = reply.json["message"]["id"].toString();

        for (Client *client : {sender.get(), reader.get()}) {
            // Waits while the event loop runs, since the event may come later than the HTTP reply.
            // Reading the first "message:create" afterwards is right only because nothing else is
            // posted while these clients are connected.
            QTRY_VERIFY_WITH_TIMEOUT(client->hasReceived("message:create", {{"id", id}}), 10000);
            const QJsonObject message = client->first("message:create")["payload"].toObject();
            QCOMPARE(message["channelId"].toString(), channel);
            QCOMPARE(message["authorId"].toString(), m_ids.value("bia"));
            QCOMPARE(message["author"]["username"].toString(), "bia");
            QCOMPARE(message["content"].toString(), "Alguém topa uma partida?\nÀs 21h.");
            QCOMPARE(message["replyTo"]["id"].toString(), answered);
        }
        const QJsonArray stored = get("/api/messages/channel/" + channel, "caio").json["messages"].toArray();
        QCOMPARE(stored.last()["id"].toString(), id);
    }

    // Changes the rights straight in the database of the running server and expects the next
    // request to follow them, with no restart or new login.
    void hiddenChannel()
    {
        const QString channel = channelId("Cinema");
        // The moderator role loses sight of the channel; administrators never do.
        QVERIFY(execSql(m_server,
                        "UPDATE channel_role_permissions SET can_view = 0 "
                        "WHERE channel_id = ? AND role = 'moderator'",
                        {channel}));
        QVERIFY(channelNamed("Cinema", "moderador").isEmpty());
        QVERIFY(!channelNamed("Cinema", "admin").isEmpty());
        // 404 rather than 403: the same status as posting to a channel that does not exist.
        QCOMPARE(get("/api/messages/channel/" + channel, "moderador").status, 404);

        QVERIFY(execSql(m_server,
                        "UPDATE channel_role_permissions SET can_view = 0 "
                        "WHERE channel_id = ? AND role = 'moderator'",
                        {channelId("jogos")}));
        auto moderator = Client::signedIn(m_server.wsUrl(), m_tokens.value("moderador"));
        auto member = Client::signedIn(m_server.wsUrl(), m_tokens.value("caio"));
        QVERIFY(moderator && member);
        // Posted by a member, whose view of "jogos" is untouched, so sending succeeds although
        // moderators no longer see the channel.
        const JsonReply hidden = send("bia", {{"channelId", channelId("jogos")}, {"content", "psiu"}});
        QCOMPARE(hidden.status, 201);
        const JsonReply open = send("bia", {{"channelId", channelId("geral")}, {"content", "oi"}});
        QCOMPARE(open.status, 201);
        // Events arrive in order: once the open message is there, the hidden one would be too.
        QTRY_VERIFY_WITH_TIMEOUT(
            moderator->hasReceived("message:create", {{"id", open.json["message"]["id"]}}), 10000);
        QVERIFY(!moderator->hasReceived("message:create", {{"id", hidden.json["message"]["id"]}}));
        // Shows that the hidden message was sent out at all; without this, its absence at the
        // moderator would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(
            member->hasReceived("message:create", {{"id", hidden.json["message"]["id"]}}), 10000);
        // Has no WHERE clause, so it makes both channels visible again together with every other
        // row, and the tests that follow start from full visibility.
        QVERIFY(execSql(m_server, "UPDATE channel_role_permissions SET can_view = 1"));
    }

    // Each row breaks one rule and keeps the rest of the request valid, so the status can be
    // traced to that rule. The content column is a QJsonValue so that a row can send a number
    // instead of a text.
    void sendingRefused_data()
    {
        QTest::addColumn<QString>("as");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QJsonValue>("content");
        QTest::addColumn<QString>("replyTo");
        QTest::addColumn<int>("status");

        QTest::newRow("member in a read-only channel") << "bia" << "avisos" << QJsonValue("oi") << "" << 403;
        // Spaces and line breaks alone count as empty.
        QTest::newRow("empty text") << "bia" << "geral" << QJsonValue("  \n ") << "" << 400;
        // One character over the limit of 2000.
        QTest::newRow("2001 characters") << "bia" << "geral" << QJsonValue(QString(2001, 'x')) << "" << 400;
        QTest::newRow("content not a text") << "bia" << "geral" << QJsonValue(7) << "" << 400;
        QTest::newRow("unknown channel") << "bia" << "?" << QJsonValue("oi") << "" << 404;
        QTest::newRow("voice channel") << "bia" << "Sala de voz" << QJsonValue("oi") << "" << 400;
        QTest::newRow("answer to an unknown message")
            << "bia" << "geral" << QJsonValue("oi") << "nope" << 400;
        QTest::newRow("not signed in") << "nobody" << "geral" << QJsonValue("oi") << "" << 401;
    }

    void sendingRefused()
    {
        QFETCH(QString, as);
        QFETCH(QString, channel);
        QFETCH(QJsonValue, content);
        QFETCH(QString, replyTo);
        QFETCH(int, status);

        // "?" stands for a channel that does not exist. It is replaced by a made-up id, because
        // looking it up would give an empty one.
        const QString id = channel == "?" ? QStringLiteral("unknown") : channelId(channel);
        // Counted as the administrator, since the sender of the row may have no token. The count
        // must be the same after the refusal: an error status must not leave a stored message
        // behind.
        const int before = get("/api/messages/channel/" + channelId("geral"), "admin")
                               .json["messages"].toArray().size();
        QJsonObject body{{"channelId", id}, {"content", content}};
        // Left out altogether when the row has none, so that an empty reply id is not what gets
        // refused.
        if (!replyTo.isEmpty())
            body.insert("replyToId", replyTo);
        const JsonReply reply = send(as, body);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.message().isEmpty());
        QCOMPARE(get("/api/messages/channel/" + channelId("geral"), "admin")
                     .json["messages"].toArray().size(),
                 before);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(ServerChatTest)
#include "tst_server_chat.moc"
