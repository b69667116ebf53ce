// User administration of veskar-server: the account list, invites, blocking and roles, against
// the real binary over HTTP and WebSocket.

#include "RawWebSocket.h"
#include "ServerCommunity.h"

#include <QtTest>

using namespace testutil;

// The tests share one server and its four accounts, so what one test leaves behind is there for
// the next. Those that block someone or end sessions therefore register a person of their own, and
// a role changed on a shared account has to be changed back.
class ServerAdminTest : public QObject
{
    Q_OBJECT

private:
    Community m_c;

    // Any name other than "admin" and "moderator" gives the member, so callers have to deal with
    // "nobody" before they ask.
    const Account &accountNamed(const QString &who) const
    {
        if (who == "admin")
            return m_c.admin;
        if (who == "moderator")
            return m_c.moderator;
        return m_c.member;
    }

    // Gives only the code, and an empty one if the server refuses. The invite's id has to be
    // looked up with listedInvite().
    QString createInvite(const QString &label, int maxUses, int days = 7)
    {
        const JsonReply created
            = m_c.call("POST", "/api/admin/access/invites", m_c.admin,
                       {{"label", label}, {"maxUses", maxUses}, {"days", days}});
        return created.json["code"].toString();
    }

    // Registers under a new name each time, so a refusal is due to the code and not to a name
    // already taken.
    JsonReply registerWith(const QString &code)
    {
        return jsonhttp::request("POST", m_c.url("/api/auth/register"),
                                 registrationBody(uniqueName(), code));
    }

    // Returns the first invite with this label, so a test needs a unique label to find its own; an
    // empty object means none was listed.
    QJsonObject listedInvite(const QString &label)
    {
        const JsonReply list = m_c.call("GET", "/api/admin/access/invites", m_c.admin);
        for (const QJsonValue &invite : list.json["invites"].toArray())
            if (invite["label"].toString() == label)
                return invite.toObject();
        return {};
    }

private slots:
    // When this fails, Qt Test skips the other tests, which all need the running server.
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.server.errorString())); }

    void onlyAdministratorsMayAdminister_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");

        struct Endpoint
        {
            const char *name;
            QByteArray method;
            QString path;
            QJsonObject body;
        };
        const QList<Endpoint> endpoints = {
            {"user list", "GET", "/api/admin/users", {}},
            {"invite list", "GET", "/api/admin/access/invites", {}},
            {"invite creation",
             "POST",
             "/api/admin/access/invites",
             {{"label", "x"}, {"maxUses", 1}, {"days", 1}}},
            {"invite revocation", "DELETE", "/api/admin/access/invites/any", {}},
            {"block", "PATCH", "/api/admin/access/users/%1/block", {{"blocked", true}}},
            {"role change", "PATCH", "/api/admin/users/%1/role", {{"role", "moderator"}}},
        };
        // Each of the six endpoints gives three rows, 18 in all. The two signed-in callers lack
        // the role and get 403, the one without a token gets 401.
        for (const Endpoint &endpoint : endpoints) {
            // Only two of the paths name a person, and arg() on a string without a place marker
            // would print a warning. The id is already known here, because Qt Test runs
            // initTestCase() before it asks for the rows.
            const QString path = endpoint.path.contains("%1")
                                     ? endpoint.path.arg(m_c.otherMember.id)
                                     : endpoint.path;
            for (const char *caller : {"member", "moderator"})
                QTest::addRow("%s by a %s", endpoint.name, caller)
                    << caller << endpoint.method << path << endpoint.body << 403;
            QTest::addRow("%s signed out", endpoint.name)
                << "nobody" << endpoint.method << path << endpoint.body << 401;
        }
    }

    void onlyAdministratorsMayAdminister()
    {
        QFETCH(QString, caller);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);

        // "nobody" has to be caught here, since accountNamed() would answer with the member's
        // token and the row would get 403 instead of 401.
        const QString token = caller == "nobody" ? QString() : accountNamed(caller).access;
        const JsonReply reply = jsonhttp::request(method, m_c.url(path), body, token);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.message().isEmpty());
        // Nothing changed behind the refusal.
        const QJsonObject target = m_c.userInList(m_c.otherMember.id);
        // The block and role rows aim at this account, so a request that was refused but carried
        // out all the same would show up here.
        QCOMPARE(target["role"].toString(), "member");
        QVERIFY(target["blockedAt"].isNull());
    }

    void userListHasEveryAccountWithBlockState()
    {
        const JsonReply list = m_c.call("GET", "/api/admin/users", m_c.admin);
        QCOMPARE(list.status, 200);
        QStringList ids;
        for (const QJsonValue &user : list.json["users"].toArray()) {
            ids.append(user["id"].toString());
            // The field has to be there even for an account that is not blocked, where other tests
            // expect it to be null.
            QVERIFY(user.toObject().contains("blockedAt"));
            QVERIFY(!user["username"].toString().isEmpty());
        }
        // Checks that the four accounts are among the ids and not that they are the only ones,
        // because other tests register more people on the same server.
        for (const Account *account : {&m_c.admin, &m_c.moderator, &m_c.member, &m_c.otherMember})
            QVERIFY(ids.contains(account->id));
    }

    // Follows one invite with two uses from its creation to the refused third registration.
    void inviteIsShownOnceAndCountsItsUses()
    {
        const QString label = uniqueName("Convite ");
        const JsonReply created = m_c.call("POST", "/api/admin/access/invites", m_c.admin,
                                           {{"label", label}, {"maxUses", 2}, {"days", 3}});
        QCOMPARE(created.status, 201);
        const QString code = created.json["code"].toString();
        QVERIFY(code.size() >= 16);

        const JsonReply list = m_c.call("GET", "/api/admin/access/invites", m_c.admin);
        QCOMPARE(list.status, 200);
        // Searches the raw body and not a field, so the code would be found under any name and at
        // any depth.
        QVERIFY2(!list.body.contains(code.toUtf8()), "a listing must never show a code");
        QJsonObject invite = listedInvite(label);
        QVERIFY(!invite.contains("code"));
        QVERIFY(!invite["id"].toString().isEmpty());
        QCOMPARE(invite["uses"].toInt(), 0);
        QCOMPARE(invite["maxUses"].toInt(), 2);
        QVERIFY(invite["revokedAt"].isNull());
        // daysTo() compares calendar dates and not spans of 24 hours. An invite for three days
        // gives 3, but if midnight UTC passes between its creation and this line it gives 2, so
        // both are accepted.
        const qint64 daysLeft = QDateTime::currentDateTimeUtc().daysTo(
            QDateTime::fromString(invite["expiresAt"].toString(), Qt::ISODateWithMs));
        QVERIFY2(daysLeft >= 2 && daysLeft <= 3, qPrintable(invite["expiresAt"].toString()));

        QCOMPARE(registerWith(code).status, 201);
        QCOMPARE(registerWith(code).status, 201);
        QCOMPARE(listedInvite(label)["uses"].toInt(), 2);
        // Both uses are spent, 2 of 2, so the same code that just worked twice is now refused.
        const JsonReply spent = registerWith(code);
        QCOMPARE(spent.status, 403);
        QVERIFY(!spent.message().isEmpty());
    }

    void revokedInviteNoLongerRegisters()
    {
        const QString label = uniqueName("Revogar ");
        const QString code = createInvite(label, 5);
        // The id comes from the listing, and revoking goes by this id and not by the code.
        const QString id = listedInvite(label)["id"].toString();
        QVERIFY(!id.isEmpty());

        QCOMPARE(m_c.call("DELETE", "/api/admin/access/invites/" + id, m_c.admin).status, 204);
        const QJsonObject revoked = listedInvite(label);
        QVERIFY(revoked["revokedAt"].isString());
        // None of the five uses is spent, so this 403 comes from the revocation and not from the
        // limit. The next line checks that the refused attempt was not counted as a use.
        QCOMPARE(registerWith(code).status, 403);
        QCOMPARE(listedInvite(label)["uses"].toInt(), 0);

        // Revoking again is no error and keeps the first time of revocation, whereas an id that
        // never existed answers 404.
        const JsonReply again = m_c.call("DELETE", "/api/admin/access/invites/" + id, m_c.admin);
        QCOMPARE(again.status, 204);
        QCOMPARE(listedInvite(label)["revokedAt"], revoked["revokedAt"]);

        QCOMPARE(m_c.call("DELETE", "/api/admin/access/invites/unknown", m_c.admin).status, 404);
    }

    void inviteCreationRefused_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        // A limit counted in UTF-8 bytes would see 120 and refuse this label, so the first row
        // shows that the server counts characters.
        const QString sixty(60, QChar(0x00E9)); // 60 characters, 120 bytes
        // The one accepted row sits on the upper limit of all three fields at once: 60 characters,
        // 20 uses and 30 days. The rows with 61, 21 and 31 each go one past a limit.
        QTest::newRow("label of 60 characters")
            << QJsonObject{{"label", sixty}, {"maxUses", 20}, {"days", 30}} << 201;
        // From here on each row spoils one field and keeps the others valid, so the 400 can only
        // be about that field.
        QTest::newRow("label of 61 characters")
            << QJsonObject{{"label", sixty + "x"}, {"maxUses", 1}, {"days", 1}} << 400;
        QTest::newRow("blank label")
            << QJsonObject{{"label", "  "}, {"maxUses", 1}, {"days", 1}} << 400;
        QTest::newRow("label not text")
            << QJsonObject{{"label", 5}, {"maxUses", 1}, {"days", 1}} << 400;
        QTest::newRow("no uses") << QJsonObject{{"label", "a"}, {"days", 1}} << 400;
        QTest::newRow("0 uses") << QJsonObject{{"label", "a"}, {"maxUses", 0}, {"days", 1}} << 400;
        QTest::newRow("21 uses") << QJsonObject{{"label", "a"}, {"maxUses", 21}, {"days", 1}}
                                 << 400;
        // This row and the next would slip through if the value were rounded or converted to a
        // number before the check.
        QTest::newRow("1.5 uses") << QJsonObject{{"label", "a"}, {"maxUses", 1.5}, {"days", 1}}
                                  << 400;
        QTest::newRow("uses as text")
            << QJsonObject{{"label", "a"}, {"maxUses", "2"}, {"days", 1}} << 400;
        QTest::newRow("0 days") << QJsonObject{{"label", "a"}, {"maxUses", 1}, {"days", 0}} << 400;
        QTest::newRow("31 days") << QJsonObject{{"label", "a"}, {"maxUses", 1}, {"days", 31}}
                                 << 400;
    }

    void inviteCreationRefused()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const JsonReply reply = m_c.call("POST", "/api/admin/access/invites", m_c.admin, body);
        QCOMPARE(reply.status, status);
        // The accepted row goes through here too, and it has no error message to look for.
        if (status != 201)
            QVERIFY(!reply.message().isEmpty());
    }

    void roleChange_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        // The rows run in this order on the same accounts. This one turns the shared member into a
        // moderator, and the next one has to turn it back, or the later rows and tests would find
        // a member with the wrong role.
        QTest::addRow("admin promotes a member") << "admin"
                                                 << "member"
                                                 << "moderator" << 200;
        QTest::addRow("admin demotes it again") << "admin"
                                                << "member"
                                                << "member" << 200;
        QTest::addRow("admin changes own role") << "admin"
                                                << "admin"
                                                << "member" << 403;
        QTest::addRow("the only admin demotes itself") << "admin"
                                                       << "admin"
                                                       << "moderator" << 403;
        // Caller and target are valid here, so the 400 is about the role. In the next row the role
        // is valid and the person is unknown, which gives 404.
        QTest::addRow("unknown role") << "admin"
                                      << "member"
                                      << "owner" << 400;
        QTest::addRow("unknown person") << "admin"
                                        << "nobody"
                                        << "member" << 404;
        QTest::addRow("moderator promotes a member") << "moderator"
                                                     << "member"
                                                     << "moderator" << 403;
        QTest::addRow("member promotes itself") << "member"
                                                << "member"
                                                << "admin" << 403;
    }

    void roleChange()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(QString, role);
        QFETCH(int, status);

        // The word itself serves as an id that no account has.
        const QString targetId
            = target == "nobody" ? QStringLiteral("nobody") : accountNamed(target).id;
        // Read before the request, so that a refused change can be compared with it. It is empty
        // for the unknown person.
        const QString before = m_c.userInList(targetId)["role"].toString();
        // Connected before the change, or the event would be missed. This account is neither
        // caller nor target in any row, so it shows that uninvolved people are told as well.
        auto observer = m_c.connect(m_c.otherMember);
        QVERIFY(observer);

        const JsonReply reply = m_c.call("PATCH", "/api/admin/users/" + targetId + "/role",
                                         accountNamed(caller), {{"role", role}});
        QCOMPARE(reply.status, status);
        if (status == 200) {
            QCOMPARE(reply.json["user"].toObject()["id"].toString(), targetId);
            QCOMPARE(reply.json["user"].toObject()["role"].toString(), role);
            QCOMPARE(m_c.userInList(targetId)["role"].toString(), role);
            // The event comes over another connection than the HTTP reply and may arrive after it,
            // so the test waits for it.
            QTRY_VERIFY_WITH_TIMEOUT(
                observer->hasReceived("user:role", {{"userId", targetId}, {"role", role}}), 10000);
        } else {
            QVERIFY(!reply.message().isEmpty());
            if (target != "nobody")
                QCOMPARE(m_c.userInList(targetId)["role"].toString(), before);
        }
    }

    // The targets are names that the test turns into ids, because the second administrator is
    // registered only when its row runs.
    void blockRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addRow("oneself") << "self" << QJsonObject{{"blocked", true}} << 403;
        QTest::addRow("another administrator") << "admin2" << QJsonObject{{"blocked", true}} << 403;
        QTest::addRow("unknown person") << "nobody" << QJsonObject{{"blocked", true}} << 404;
        // In this row and the next the caller and the target are fine, so the 400 comes from the
        // body.
        QTest::addRow("blocked not a boolean")
            << "member" << QJsonObject{{"blocked", "yes"}} << 400;
        QTest::addRow("blocked missing") << "member" << QJsonObject{} << 400;
    }

    void blockRefused()
    {
        QFETCH(QString, target);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        // Names without a branch below stay as they are, so "nobody" is sent as an unknown id.
        QString id = target;
        if (target == "self")
            id = m_c.admin.id;
        else if (target == "admin2")
            id = m_c.join(true).id;
        else if (target == "member")
            id = m_c.member.id;
        const JsonReply reply
            = m_c.call("PATCH", "/api/admin/access/users/" + id + "/block", m_c.admin, body);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.message().isEmpty());
        if (target != "nobody")
            QVERIFY(m_c.userInList(id)["blockedAt"].isNull());
    }

    void blockingEndsAnOpenSessionAtOnce()
    {
        // A person of its own, because the old sessions stay ended even after unblocking.
        const Account person = m_c.join();
        auto personSocket = m_c.connect(person);
        auto observer = m_c.connect(m_c.otherMember);
        QVERIFY(personSocket && observer);

        const JsonReply blocked
            = m_c.call("PATCH", "/api/admin/access/users/" + person.id + "/block", m_c.admin,
                       {{"blocked", true}});
        QCOMPARE(blocked.status, 200);
        QVERIFY(blocked.isJson);

        QTRY_VERIFY_WITH_TIMEOUT(personSocket->closed, 10000);
        // Needs no wait: messages arrive in order, so whatever the server sent before the close
        // has been recorded by now.
        QVERIFY(personSocket->hasReceived("account:blocked"));
        QTRY_VERIFY_WITH_TIMEOUT(observer->hasReceived("users:changed"), 10000);
        // The observer learns that the user list changed, but gets neither the notice nor the
        // close.
        QVERIFY(!observer->hasReceived("account:blocked"));
        QVERIFY(!observer->closed);

        // The tokens of the ended session count as invalid and give 401. A login with the right
        // password gives 403 instead, as the account is known but blocked.
        QCOMPARE(m_c.call("GET", "/api/users/me", person).status, 401);
        QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/refresh"),
                                   {{"refreshToken", person.refresh}})
                     .status,
                 401);
        // The password has to match the default of registrationBody(), with which join()
        // registers.
        const QJsonObject credentials{{"email", person.email}, {"password", "senha-segura-1"}};
        QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/login"), credentials).status, 403);
        QVERIFY(m_c.userInList(person.id)["blockedAt"].isString());
        // A new connection with the old token is refused too.
        QVERIFY(!Client::signedIn(m_c.server.wsUrl(), person.access));

        // Without this the wait below would be met at once by the event that the blocking caused.
        observer->received.clear();
        const JsonReply unblocked
            = m_c.call("PATCH", "/api/admin/access/users/" + person.id + "/block", m_c.admin,
                       {{"blocked", false}});
        QCOMPARE(unblocked.status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(observer->hasReceived("users:changed"), 10000);
        QVERIFY(m_c.userInList(person.id)["blockedAt"].isNull());
        // Unblocking lets the person sign in again but brings no old session back.
        QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/refresh"),
                                   {{"refreshToken", person.refresh}})
                     .status,
                 401);
        QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/login"), credentials).status, 200);
    }

    // A session that ends closes its realtime connections at once, also one whose client does
    // not answer the close; the account's other session keeps its own unless the account is
    // blocked.
    void endingASessionClosesItsConnectionsAtOnce_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("otherSessionStays");
        QTest::newRow("sign-out") << "sign-out" << true;
        QTest::newRow("replaced refresh token used after the window") << "theft" << true;
        QTest::newRow("blocking") << "block" << false;
    }

    void endingASessionClosesItsConnectionsAtOnce()
    {
        QFETCH(QString, ending);
        QFETCH(bool, otherSessionStays);
        const Account person = m_c.join();
        // Registration opened the first session, and this login opens a second one for the same
        // account. The test ends the first and watches what happens to the second.
        const JsonReply otherSession = jsonhttp::request(
            "POST", m_c.url("/api/auth/login"),
            {{"email", person.email}, {"password", "senha-segura-1"}});
        QCOMPARE(otherSession.status, 200);

        // This client sets `closed` only when the TCP connection goes down, and it never answers a
        // close frame. The wait for it below therefore passes only if the server drops the
        // connection by itself.
        RawWebSocket stubborn;
        QVERIFY(stubborn.open(m_c.server.wsUrl()));
        stubborn.sendEvent("auth", {{"token", person.access}});
        // The frames are kept unparsed, and this searches their bytes. That works because a server
        // sends its frames unmasked, so the text appears in them as it is.
        QTRY_VERIFY_WITH_TIMEOUT(stubborn.hasReceived("auth:success"), 10000);
        auto other = Client::signedIn(
            m_c.server.wsUrl(), otherSession.json["tokens"].toObject()["accessToken"].toString());
        QVERIFY(other);

        if (ending == "sign-out") {
            QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/logout"),
                                       {{"refreshToken", person.refresh}}, person.access)
                         .status,
                     204);
        } else if (ending == "theft") {
            // The first refresh succeeds and replaces the token. The UPDATE then moves the time of
            // replacement back, so that the window has passed without the test having to wait. It
            // has no condition and so applies to all replaced tokens. Using the old token once
            // more is then refused and ends the session.
            QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/refresh"),
                                       {{"refreshToken", person.refresh}})
                         .status,
                     200);
            QVERIFY(execSql(m_c.server,
                            "UPDATE retired_refresh_tokens SET retired_at = retired_at - 60000"));
            QCOMPARE(jsonhttp::request("POST", m_c.url("/api/auth/refresh"),
                                       {{"refreshToken", person.refresh}})
                         .status,
                     401);
        } else {
            QCOMPARE(m_c.call("PATCH", "/api/admin/access/users/" + person.id + "/block",
                              m_c.admin, {{"blocked", true}})
                         .status,
                     200);
        }

        QTRY_VERIFY_WITH_TIMEOUT(stubborn.closed, 10000);
        // The access token that came with the ended session has to stop working as well, not just
        // its connection.
        QCOMPARE(m_c.call("GET", "/api/users/me", person).status, 401);
        if (otherSessionStays) {
            // An event sent after the ending still reaches the other session's connection.
            const Account second = accountFrom(otherSession);
            // `second` is the same person with the tokens of the other session, so this also shows
            // that those tokens still work.
            QCOMPARE(m_c.call("PATCH", "/api/users/me/status", second, {{"status", "dnd"}}).status,
                     200);
            // An open socket alone would not prove that the server still sends to it, so the test
            // waits for an event that the person's own status change causes.
            QTRY_VERIFY_WITH_TIMEOUT(
                other->hasReceived("user:status", {{"userId", person.id}, {"status", "dnd"}}),
                10000);
            QVERIFY(!other->closed);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(other->closed, 10000);
        }
    }
};

QTEST_GUILESS_MAIN(ServerAdminTest)
#include "tst_server_admin.moc"
