// Channels, per-role permissions, messages and reactions on the real veskar-server: what each
// role may do through the REST API, and what the channel's switches allow or refuse.

#include "ServerCommunity.h"

#include <QJsonArray>
#include <QUrl>
#include <QtTest>

using namespace testutil;

// Exercises a running server over HTTP as an admin, a moderator and two members, comparing the
// status codes it returns with the state it reports afterwards. The community is started once,
// before the tests, and shared by them, so whatever one row creates is still there for the next.
// Tests therefore work on freshly created channels and find things again by id. The slots ending
// in _data fill a table, and Qt Test runs the slot of the same name once per row. Private helpers
// prepare channels, messages and rights, and read the state back independently of the reply being
// judged.
class ServerChannelsTest : public QObject
{
    Q_OBJECT

private:
    // Nothing resets this between rows. The accepted display name row, for instance, leaves
    // otherMember renamed for the rest of the run, so tests should not rely on an account's
    // display name or change an account's role.
    Community m_c;

    // Data rows carry the caller as text, and this turns it into an account. Whatever is not one
    // of the three names tested here falls through to the ordinary member, so a misspelt "admin"
    // in a row would run with a member's rights.
    const Account &as(const QString &who) const
    {
        if (who == "admin")
            return m_c.admin;
        if (who == "moderator")
            return m_c.moderator;
        if (who == "other")
            return m_c.otherMember;
        return m_c.member;
    }

    // Creates the channel as admin and returns its id without checking the status. If creation
    // were refused, the missing JSON keys would collapse to an empty string and the failure would
    // surface in the caller's next comparison. The "canal-" prefix matters: updateChannel uses it
    // to recognise an untouched name.
    QString newChannel(const QString &type = "text")
    {
        const JsonReply reply = m_c.call("POST", "/api/channels", m_c.admin,
                                         {{"name", uniqueName("canal-")}, {"type", type}});
        return reply.json["channel"].toObject()["id"].toString();
    }

    // The author must be allowed to write in the channel at the time of the call. A refused
    // message yields an empty id rather than a failure here, so tests that withdraw the right to
    // send call this first.
    QString sendMessage(const QString &channelId, const Account &author,
                        const QString &content = "olá")
    {
        const JsonReply reply = m_c.call("POST", "/api/messages", author,
                                         {{"channelId", channelId}, {"content", content}});
        return reply.json["message"].toObject()["id"].toString();
    }

    // Searches the list as the given viewer receives it, so an empty object means that this viewer
    // is not shown the channel, even if it exists. The "permissions" inside the result are
    // likewise those of the viewer, which is why callers pass a member or an admin on purpose.
    QJsonObject listedChannel(const QString &id, const Account &viewer)
    {
        for (const QJsonValue &channel :
             m_c.call("GET", "/api/channels", viewer).json["channels"].toArray())
            if (channel["id"].toString() == id)
                return channel.toObject();
        return {};
    }

    // Returns the status instead of checking it, because QCOMPARE leaves the enclosing function
    // with a bare return and so cannot be used in a function that returns a value. Callers wrap
    // the call in their own QCOMPARE.
    int setRights(const QString &channelId, const QJsonObject &record)
    {
        return m_c.call("PUT", "/api/channels/" + channelId + "/permissions", m_c.admin, record)
            .status;
    }

    // Reads as admin so that the answer does not depend on the rights a test has just taken from
    // members or moderators. An empty object means the message is no longer listed.
    QJsonObject messageIn(const QString &channelId, const QString &messageId)
    {
        for (const QJsonValue &message :
             m_c.call("GET", "/api/messages/channel/" + channelId, m_c.admin)
                 .json["messages"]
                 .toArray())
            if (message["id"].toString() == messageId)
                return message.toObject();
        return {};
    }

private slots:
    // Qt Test calls this slot before all the others and skips them if it fails, so the tests can
    // assume a started server and existing accounts.
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.server.errorString())); }

    void createChannel_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        // The category is written straight into the database because its id has to be known while
        // the rows are being built. The unique id keeps the insert from colliding with other rows
        // in the table.
        const QString category = uniqueName("k");
        execSql(m_c.server, "INSERT INTO categories (id, name, position) VALUES (?, 'Grupo', 0)",
                {category});

        QTest::newRow("admin, text")
            << "admin" << QJsonObject{{"name", "novo"}, {"type", "text"}} << 201;
        QTest::newRow("moderator, video in a category")
            << "moderator"
            << QJsonObject{{"name", "Cinema"}, {"type", "video"}, {"categoryId", category}} << 201;
        // The body is valid on purpose: the same kind of request succeeds for the admin, so the
        // 403 can come only from the caller's role.
        QTest::newRow("member") << "member" << QJsonObject{{"name", "meu"}, {"type", "text"}}
                                << 403;
        QTest::newRow("blank name")
            << "admin" << QJsonObject{{"name", "   "}, {"type", "text"}} << 400;
        QTest::newRow("name of 51")
            << "admin" << QJsonObject{{"name", QString(51, 'a')}, {"type", "text"}} << 400;
        // A JSON number rather than a string. The server has to refuse it as bad input instead of
        // converting it to "5".
        QTest::newRow("name not text")
            << "admin" << QJsonObject{{"name", 5}, {"type", "text"}} << 400;
        QTest::newRow("unknown type")
            << "admin" << QJsonObject{{"name", "x"}, {"type", "forum"}} << 400;
        QTest::newRow("unknown category")
            << "admin" << QJsonObject{{"name", "x"}, {"type", "text"}, {"categoryId", "nada"}}
            << 400;
    }

    void createChannel()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const JsonReply reply = m_c.call("POST", "/api/channels", as(who), body);
        QCOMPARE(reply.status, status);
        // A refusal must still carry a readable message. The function stops here because there is
        // no created channel to look up.
        if (status != 201) {
            QVERIFY(!reply.message().isEmpty());
            return;
        }
        // Every member sees it at once, with the member's defaults.
        const QJsonObject listed =
            listedChannel(reply.json["channel"].toObject()["id"].toString(), m_c.member);
        QCOMPARE(listed["name"].toString(), body["name"].toString());
        QCOMPARE(listed["type"].toString(), body["type"].toString());
        // Rows without a category pass through the same comparison: a key absent from the body
        // reads as an empty string, and so does a null or absent categoryId in the listing. Only
        // the "Cinema" row compares a real id.
        QCOMPARE(listed["categoryId"].toString(), body["categoryId"].toString());
        const QJsonObject rights = listed["permissions"].toObject();
        QCOMPARE(rights["canView"].toBool(), true);
        QCOMPARE(rights["canSendMessages"].toBool(), true);
        QCOMPARE(rights["canManageMessages"].toBool(), false);
    }

    // The name is sent with two spaces on each side and must come back without them. Checking the
    // last entry works with a fixed name because tests run one after another, so no other channel
    // is created between the POST and the GET.
    void createdChannelsAreTrimmedAndListedLast()
    {
        const JsonReply reply = m_c.call("POST", "/api/channels", m_c.moderator,
                                         {{"name", "  fim-da-lista  "}, {"type", "voice"}});
        QCOMPARE(reply.status, 201);
        const QJsonArray list =
            m_c.call("GET", "/api/channels", m_c.member).json["channels"].toArray();
        QCOMPARE(list.last()["name"].toString(), "fim-da-lista");
    }

    void updateChannel_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("admin") << "admin" << QJsonObject{{"name", " geral 2 "}, {"topic", " oi "}}
                               << 200;
        QTest::newRow("moderator")
            << "moderator" << QJsonObject{{"name", "geral-3"}, {"topic", ""}} << 200;
        QTest::newRow("member") << "member" << QJsonObject{{"name", "meu"}, {"topic", ""}} << 403;
        QTest::newRow("empty name") << "admin" << QJsonObject{{"name", " "}, {"topic", ""}} << 400;
        // The name is valid, so the 400 is due to the topic alone. The same reasoning applies to
        // the blank name row, where the topic is acceptable.
        QTest::newRow("topic of 201")
            << "admin" << QJsonObject{{"name", "ok"}, {"topic", QString(201, 't')}} << 400;
        // An empty object is an error, not a successful update that changes nothing.
        QTest::newRow("nothing to change") << "admin" << QJsonObject{} << 400;
    }

    void updateChannel()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        // A new channel for each row, so that a rename accepted in one row cannot satisfy or spoil
        // the check in the next.
        const QString id = newChannel();
        const JsonReply reply = m_c.call("PATCH", "/api/channels/" + id, as(who), body);
        QCOMPARE(reply.status, status);
        const QJsonObject listed = listedChannel(id, m_c.member);
        if (status == 200) {
            // The expected text is derived from the request: " geral 2 " must be stored as "geral
            // 2" and " oi " as "oi", while an empty topic stays empty. A new 200 row should
            // therefore send both fields, since a missing one would be expected to be empty.
            QCOMPARE(listed["name"].toString(), body["name"].toString().trimmed());
            QCOMPARE(listed["topic"].toString(), body["topic"].toString().trimmed());
        } else {
            // A refused update must leave the generated name in place. This tells the two apart
            // because no refused row sends a name beginning with "canal-"; keep it that way when
            // adding rows.
            QVERIFY(listed["name"].toString().startsWith("canal-"));
        }
    }

    // The admin makes these calls so that a role refusal cannot hide the missing channel: the
    // expected answer is 404, not 403.
    void unknownChannelIsNotFound()
    {
        QCOMPARE(m_c.call("PATCH", "/api/channels/nada", m_c.admin, {{"name", "x"}}).status, 404);
        QCOMPARE(m_c.call("DELETE", "/api/channels/nada", m_c.admin).status, 404);
        QCOMPARE(m_c.call("GET", "/api/channels/nada/permissions", m_c.admin).status, 404);
    }

    void deleteChannel_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("admin") << "admin" << 204;
        QTest::newRow("moderator") << "moderator" << 204;
        QTest::newRow("member") << "member" << 403;
    }

    void deleteChannel()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        const QString id = newChannel();
        // Written before the deletion to serve as a probe: its fate shows whether the channel's
        // messages went with it. The member is the author, so in the refused row the member can
        // still delete it.
        const QString message = sendMessage(id, m_c.member);
        QCOMPARE(m_c.call("DELETE", "/api/channels/" + id, as(who)).status, status);
        const bool gone = status == 204;
        QCOMPARE(listedChannel(id, m_c.admin).isEmpty(), gone);
        QCOMPARE(m_c.call("GET", "/api/messages/channel/" + id, m_c.admin).status,
                 gone ? 404 : 200);
        // This has to be the last check, because when the channel survived it really removes the
        // message. After a successful channel deletion the same request gives 404, since the
        // message no longer exists; in the "member" row it gives 204.
        QCOMPARE(m_c.call("DELETE", "/api/messages/" + message, m_c.member).status,
                 gone ? 404 : 204);
    }

    void permissionsAreReadByAdministratorsOnly_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("admin") << "admin" << 200;
        QTest::newRow("moderator") << "moderator" << 403;
        QTest::newRow("member") << "member" << 403;
    }

    void permissionsAreReadByAdministratorsOnly()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        const QString id = newChannel();
        const JsonReply reply = m_c.call("GET", "/api/channels/" + id + "/permissions", as(who));
        QCOMPARE(reply.status, status);
        if (status != 200)
            return;
        // Indexing by role makes the checks independent of the order in which the server lists the
        // records. Inserting the same role twice would replace the entry, so the size of 3 counts
        // distinct roles.
        QHash<QString, QJsonObject> byRole;
        for (const QJsonValue &record : reply.json["permissions"].toArray())
            byRole.insert(record["role"].toString(), record.toObject());
        QCOMPARE(byRole.size(), 3);
        for (const QString role : {"admin", "moderator", "member"}) {
            const QJsonObject record = byRole.value(role);
            for (const QString key : {"canView", "canSendMessages", "canConnect", "canSpeak"})
                QVERIFY2(record[key].toBool(), qPrintable(role + " " + key));
            // In a new channel the other four switches are on for all three roles. This one is on
            // for admin and moderator and off for member.
            QCOMPARE(record["canManageMessages"].toBool(), role != QLatin1String("member"));
        }
    }

    void updatePermissions_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<int>("status");
        // The only row that succeeds, and it turns canSendMessages off. updatePermissions builds
        // its expectations on that, so another 200 row that left the switch on would need
        // different checks there.
        QTest::newRow("member may not send")
            << "admin" << QJsonObject{{"role", "member"},         {"canView", true},
                                      {"canSendMessages", false}, {"canManageMessages", false},
                                      {"canConnect", true},       {"canSpeak", true}}
            << 200;
        QTest::newRow("moderator caller")
            << "moderator" << QJsonObject{{"role", "member"}, {"canSendMessages", false}} << 403;
        // The caller is allowed to change permissions; what is refused is the content, because the
        // admin role's record cannot lose a right. Hence 400 and not 403.
        QTest::newRow("admin record weakened")
            << "admin" << QJsonObject{{"role", "admin"}, {"canView", false}} << 400;
        QTest::newRow("unknown role") << "admin" << QJsonObject{{"role", "guest"}} << 400;
        QTest::newRow("switch not boolean")
            << "admin" << QJsonObject{{"role", "member"}, {"canView", "no"}} << 400;
    }

    void updatePermissions()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, record);
        QFETCH(int, status);
        const QString id = newChannel();
        const JsonReply reply =
            m_c.call("PUT", "/api/channels/" + id + "/permissions", as(who), record);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.isJson);
        // Read through the member's own channel list, so it shows the right as the member's client
        // would receive it. After a refused request the default of true must still be there, which
        // is why the expected value is status != 200.
        const bool memberMaySend =
            listedChannel(id, m_c.member)["permissions"].toObject()["canSendMessages"].toBool();
        QCOMPARE(memberMaySend, status != 200);
        // Actually sending shows that the listed switch is enforced and not just reported. In the
        // "switch not boolean" row, for example, nothing was stored, so the member still sees the
        // channel and gets 201.
        QCOMPARE(m_c.call("POST", "/api/messages", m_c.member,
                          {{"channelId", id}, {"content", "posso?"}})
                     .status,
                 status == 200 ? 403 : 201);
        // Administrators keep full access whatever was asked.
        const QJsonObject adminRights = listedChannel(id, m_c.admin)["permissions"].toObject();
        QVERIFY(adminRights["canView"].toBool() && adminRights["canManageMessages"].toBool());
    }

    void hiddenChannelIsGoneForTheRole()
    {
        const QString id = newChannel();
        // Sent while the channel is still visible, to have an existing message whose id the member
        // can try to react to later.
        const QString message = sendMessage(id, m_c.admin);
        // Only canView is sent. The switches left out must keep their values, which the end of
        // this test confirms by finding canSendMessages still true. Hiding a channel also has to
        // return a warning text alongside the 200.
        const JsonReply reply = m_c.call("PUT", "/api/channels/" + id + "/permissions", m_c.admin,
                                         {{"role", "member"}, {"canView", false}});
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.json["warning"].toString().isEmpty());

        QVERIFY(listedChannel(id, m_c.member).isEmpty());
        QVERIFY(!listedChannel(id, m_c.moderator).isEmpty());
        // For a role that cannot view it, the channel answers as though it did not exist: 404 for
        // reading and for reacting, where a visible read-only channel gives 403.
        QCOMPARE(m_c.call("GET", "/api/messages/channel/" + id, m_c.member).status, 404);
        QCOMPARE(m_c.call("POST", "/api/messages/" + message + "/reactions", m_c.member,
                          {{"emoji", "👍"}})
                     .status,
                 404);
        // Renaming is the exception to the 404 above: a member may not rename any channel, and
        // that role refusal is what comes back even for a hidden one.
        QCOMPARE(m_c.call("PATCH", "/api/channels/" + id, m_c.member, {{"name", "x"}}).status, 403);
        // The settings dialog reads back what was stored, the other switches included.
        const JsonReply stored = m_c.call("GET", "/api/channels/" + id + "/permissions", m_c.admin);
        for (const QJsonValue &record : stored.json["permissions"].toArray())
            if (record["role"].toString() == "member") {
                QCOMPARE(record["canView"].toBool(), false);
                QCOMPARE(record["canSendMessages"].toBool(), true);
            }
    }

    void editMessage_data()
    {
        QTest::addColumn<QString>("who");
        // The column holds a QJsonValue rather than a QString so that the "not text" row can send
        // a real JSON number.
        QTest::addColumn<QJsonValue>("content");
        QTest::addColumn<int>("status");
        QTest::newRow("author") << "member" << QJsonValue("  corrigido  ") << 200;
        QTest::newRow("another member") << "other" << QJsonValue("meu agora") << 403;
        // Administrators may delete another person's message, as deleteMessage shows, but may not
        // rewrite it. Editing belongs to the author alone.
        QTest::newRow("administrator") << "admin" << QJsonValue("editado") << 403;
        QTest::newRow("empty") << "member" << QJsonValue("   ") << 400;
        QTest::newRow("2001 characters") << "member" << QJsonValue(QString(2001, 'x')) << 400;
        QTest::newRow("not text") << "member" << QJsonValue(12) << 400;
    }

    void editMessage()
    {
        QFETCH(QString, who);
        QFETCH(QJsonValue, content);
        QFETCH(int, status);
        const QString channel = newChannel();
        const QString id = sendMessage(channel, m_c.member, "original");
        const JsonReply reply =
            m_c.call("PATCH", "/api/messages/" + id, as(who), {{"content", content}});
        QCOMPARE(reply.status, status);
        // Fetched separately from the PATCH reply, so the test sees what was kept and not merely
        // what was echoed.
        const QJsonObject stored = messageIn(channel, id);
        if (status == 200) {
            QCOMPARE(reply.json["message"].toObject()["content"].toString(), "corrigido");
            QVERIFY(!reply.json["message"].toObject()["editedAt"].toString().isEmpty());
            QCOMPARE(stored["content"].toString(), "corrigido");
        } else {
            QCOMPARE(stored["content"].toString(), "original");
            // The key has to be present with a JSON null. For a missing key QJsonValue is
            // undefined, and isNull() would return false.
            QVERIFY(stored["editedAt"].isNull());
        }
    }

    void deleteMessage_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("moderatorMayManage"); // "", "true" or "false"
        QTest::addColumn<QString>("memberMayManage");
        QTest::addColumn<int>("status");
        QTest::newRow("author") << "member"
                                << ""
                                << "" << 204;
        QTest::newRow("another member") << "other"
                                        << ""
                                        << "" << 403;
        QTest::newRow("moderator") << "moderator"
                                   << ""
                                   << "" << 204;
        QTest::newRow("administrator") << "admin"
                                       << ""
                                       << "" << 204;
        QTest::newRow("moderator without the switch") << "moderator"
                                                      << "false"
                                                      << "" << 403;
        // The switch belongs to the role, not to a person: turning it on for "member" lets
        // otherMember delete what another member wrote.
        QTest::newRow("member with the switch") << "other"
                                                << ""
                                                << "true" << 204;
        // Authors can delete their own messages whatever the switch says, so turning it off
        // changes nothing here.
        QTest::newRow("author without the switch") << "member"
                                                   << ""
                                                   << "false" << 204;
    }

    void deleteMessage()
    {
        QFETCH(QString, who);
        QFETCH(QString, moderatorMayManage);
        QFETCH(QString, memberMayManage);
        QFETCH(int, status);
        const QString channel = newChannel();
        // An empty column means the role keeps its defaults and no request is made. Otherwise the
        // text is turned into a boolean, "true" giving true and "false" giving false.
        if (!moderatorMayManage.isEmpty())
            QCOMPARE(setRights(channel, {{"role", "moderator"},
                                         {"canManageMessages", moderatorMayManage == "true"}}),
                     200);
        if (!memberMayManage.isEmpty())
            QCOMPARE(setRights(channel, {{"role", "member"},
                                         {"canManageMessages", memberMayManage == "true"}}),
                     200);
        // The author is the same account in each row, so "member" stands for the author and
        // "other" for someone with the same role who did not write the message.
        const QString id = sendMessage(channel, m_c.member);
        QCOMPARE(m_c.call("DELETE", "/api/messages/" + id, as(who)).status, status);
        QCOMPARE(messageIn(channel, id).isEmpty(), status == 204);
    }

    void reactionEmoji_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<int>("status");
        QTest::newRow("thumbs up") << "👍" << 201;
        QTest::newRow("heart with selector") << "❤️" << 201;
        QTest::newRow("skin tone") << "👍🏽" << 201;
        QTest::newRow("family") << "👨‍👩‍👧" << 201;
        QTest::newRow("flag") << "🇧🇷" << 201;
        // A keycap is the digit 1 followed by combining characters, so it begins with the very
        // character that the "bare digit" row expects to be refused. A check on the first
        // character alone could not satisfy both rows.
        QTest::newRow("keycap") << "1️⃣" << 201;
        QTest::newRow("letter") << "a" << 400;
        QTest::newRow("emoji and text") << "👍 ok" << 400;
        QTest::newRow("bare digit") << "1" << 400;
        QTest::newRow("markup") << "<b>" << 400;
        QTest::newRow("empty") << "" << 400;
        // Each thumbs up is valid on its own; the refusal concerns the length. Seventeen of them
        // make 34 UTF-16 units, because each one takes a surrogate pair.
        QTest::newRow("too many") << QString("👍").repeated(17) << 400;
    }

    void reactionEmoji()
    {
        QFETCH(QString, emoji);
        QFETCH(int, status);
        const QString channel = newChannel();
        // The admin writes and the member reacts, so the userId check below can tell the person
        // reacting from the author.
        const QString id = sendMessage(channel, m_c.admin);
        const JsonReply reply =
            m_c.call("POST", "/api/messages/" + id + "/reactions", m_c.member, {{"emoji", emoji}});
        QCOMPARE(reply.status, status);
        const QJsonArray reactions = messageIn(channel, id)["reactions"].toArray();
        QCOMPARE(reactions.size(), status == 201 ? 1 : 0);
        if (status != 201)
            return;
        const QJsonObject reaction = reply.json["reaction"].toObject();
        QCOMPARE(reaction["emoji"].toString(), emoji);
        QCOMPARE(reaction["userId"].toString(), m_c.member.id);
        QCOMPARE(reaction["messageId"].toString(), id);
        // The id returned by the POST must be the one listed with the message, so a client can
        // match the two.
        QCOMPARE(reactions.first()["id"].toString(), reaction["id"].toString());

        // Removal is addressed by the emoji, percent-encoded in the path.
        const QString path = "/api/messages/" + id + "/reactions/" +
                             QString::fromUtf8(QUrl::toPercentEncoding(emoji));
        QCOMPARE(m_c.call("DELETE", path, m_c.member).status, 204);
        QVERIFY(messageIn(channel, id)["reactions"].toArray().isEmpty());
    }

    void oneReactionPerPersonAndEmoji()
    {
        const QString channel = newChannel();
        const QString id = sendMessage(channel, m_c.admin);
        const QString path = "/api/messages/" + id + "/reactions";
        const JsonReply first = m_c.call("POST", path, m_c.member, {{"emoji", "🎉"}});
        // Repeating a reaction is not an error and adds nothing: the status drops from 201 to 200
        // and the existing reaction comes back with the same id.
        const JsonReply again = m_c.call("POST", path, m_c.member, {{"emoji", "🎉"}});
        QCOMPARE(first.status, 201);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json["reaction"].toObject()["id"], first.json["reaction"].toObject()["id"]);
        QCOMPARE(m_c.call("POST", path, m_c.otherMember, {{"emoji", "🎉"}}).status, 201);
        QCOMPARE(m_c.call("POST", path, m_c.member, {{"emoji", "😀"}}).status, 201);
        // Four requests were accepted but three reactions exist: the member's 🎉, the other
        // member's 🎉 and the member's 😀. Uniqueness therefore depends on person and emoji
        // together.
        QCOMPARE(messageIn(channel, id)["reactions"].toArray().size(), 3);
        // Removing one's own reaction leaves the others' alone.
        QCOMPARE(m_c.call("DELETE", path + "/" + QUrl::toPercentEncoding("🎉"), m_c.member).status,
                 204);
        const QJsonArray left = messageIn(channel, id)["reactions"].toArray();
        QCOMPARE(left.size(), 2);
        // The count alone would not show which reaction went, so this makes sure that the missing
        // one is the member's 🎉.
        for (const QJsonValue &reaction : left)
            QVERIFY(!(reaction["userId"].toString() == m_c.member.id &&
                      reaction["emoji"].toString() == "🎉"));
    }

    void readOnlyChannelRefusesTakingPart()
    {
        const QString channel = newChannel();
        // Both messages must exist before the switch is turned off, because the member's own could
        // no longer be sent afterwards.
        const QString mine = sendMessage(channel, m_c.member, "antes");
        const QString theirs = sendMessage(channel, m_c.admin, "aviso");
        QCOMPARE(setRights(channel, {{"role", "member"}, {"canSendMessages", false}}), 200);

        QCOMPARE(m_c.call("GET", "/api/messages/channel/" + channel, m_c.member).status, 200);
        QCOMPARE(m_c.call("POST", "/api/messages", m_c.member,
                          {{"channelId", channel}, {"content", "oi"}})
                     .status,
                 403);
        // Reacting and editing depend on the same switch as sending. The answer is 403 and not 404
        // because the member can still see the channel.
        QCOMPARE(
            m_c.call("POST", "/api/messages/" + theirs + "/reactions", m_c.member, {{"emoji", "👍"}})
                .status,
            403);
        QCOMPARE(
            m_c.call("PATCH", "/api/messages/" + mine, m_c.member, {{"content", "depois"}}).status,
            403);
        // Removing one's own words stays possible.
        QCOMPARE(m_c.call("DELETE", "/api/messages/" + mine, m_c.member).status, 204);
    }

    void replyMustBeInTheSameChannel()
    {
        const QString here = newChannel();
        const QString there = newChannel();
        // The message exists and the member could read it, so the 400 below comes only from its
        // being in a different channel.
        const QString elsewhere = sendMessage(there, m_c.admin);
        const QString local = sendMessage(here, m_c.admin, "pergunta");
        QCOMPARE(m_c.call("POST", "/api/messages", m_c.member,
                          {{"channelId", here}, {"content", "oi"}, {"replyToId", elsewhere}})
                     .status,
                 400);
        const JsonReply ok =
            m_c.call("POST", "/api/messages", m_c.member,
                     {{"channelId", here}, {"content", "oi"}, {"replyToId", local}});
        QCOMPARE(ok.status, 201);
        // The reply embeds the quoted message with its text, so the client need not fetch it
        // separately.
        QCOMPARE(ok.json["message"].toObject()["replyTo"].toObject()["content"].toString(),
                 "pergunta");
    }

    void unknownMessageIsNotFound()
    {
        QCOMPARE(m_c.call("PATCH", "/api/messages/nada", m_c.member, {{"content", "x"}}).status,
                 404);
        QCOMPARE(m_c.call("DELETE", "/api/messages/nada", m_c.admin).status, 404);
        QCOMPARE(
            m_c.call("POST", "/api/messages/nada/reactions", m_c.member, {{"emoji", "👍"}}).status,
            404);
    }

    // Names and labels refuse what could pass one for another (control characters, direction
    // overrides, invisible characters); message text refuses only NUL.
    void textThatCouldSpoofIsRefused_data()
    {
        // Selects the endpoint that receives the text; textThatCouldSpoofIsRefused has one branch
        // per value and sends unlisted values to the message endpoint.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text"); // put between two letters
        QTest::addColumn<int>("status");

        // Built from a QChar to get a string of length one that holds NUL. A "\0" literal would be
        // read as a C string and end up empty.
        const QString nul(QChar(0));
        const QString rightToLeftOverride(QChar(0x202E));
        QTest::newRow("channel name with NUL") << "channel" << nul << 400;
        QTest::newRow("channel name with a direction override")
            << "channel" << rightToLeftOverride << 400;
        QTest::newRow("channel name with a zero-width space")
            << "channel" << QString(QChar(0x200B)) << 400;
        QTest::newRow("channel renamed with a direction isolate")
            << "rename" << QString(QChar(0x2066)) << 400;
        QTest::newRow("display name with a direction override")
            << "displayName" << rightToLeftOverride << 400;
        QTest::newRow("display name with a zero-width joiner")
            << "displayName" << QString(QChar(0x200D)) << 400;
        QTest::newRow("display name with a byte order mark")
            << "displayName" << QString(QChar(0xFEFF)) << 400;
        QTest::newRow("invite label with a zero-width non-joiner")
            << "label" << QString(QChar(0x200C)) << 400;
        QTest::newRow("invite label with a direction override")
            << "label" << rightToLeftOverride << 400;
        QTest::newRow("user name with a line break") << "username"
                                                     << "\n"
                                                     << 400;
        QTest::newRow("message with NUL") << "message" << nul << 400;
        // What stays allowed.
        QTest::newRow("message with a direction override")
            << "message" << rightToLeftOverride << 201;
        // This emoji is two symbols linked by a zero-width joiner, the character refused between
        // plain letters a few rows above. The rule thus depends on what surrounds the joiner, not
        // on its mere presence.
        QTest::newRow("display name with an emoji sequence")
            << "displayName" << QString::fromUtf8(" 👩‍💻 ") << 200;
        QTest::newRow("channel name with accents") << "channel" << QString::fromUtf8("é") << 201;
    }

    void textThatCouldSpoofIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, status);
        // Letters on both sides keep the tested character away from the ends, where trimming might
        // remove it before it is checked.
        const QString value = "ana" + text + "bia";

        JsonReply reply;
        QString stored;
        if (field == "channel") {
            reply =
                m_c.call("POST", "/api/channels", m_c.admin, {{"name", value}, {"type", "text"}});
            stored = reply.json["channel"].toObject()["name"].toString();
        } else if (field == "rename") {
            reply =
                m_c.call("PATCH", "/api/channels/" + newChannel(), m_c.admin, {{"name", value}});
            stored = reply.json["channel"].toObject()["name"].toString();
        } else if (field == "displayName") {
            reply = m_c.call("PATCH", "/api/users/me", m_c.otherMember, {{"displayName", value}});
            stored = reply.json["user"].toObject()["displayName"].toString();
        } else if (field == "label") {
            reply = m_c.call("POST", "/api/admin/access/invites", m_c.admin,
                             {{"label", value}, {"maxUses", 1}, {"days", 1}});
            stored = reply.json["invite"].toObject()["label"].toString();
        } else if (field == "username") {
            // The text goes at the end of a unique name, and a fresh invite is used, so that
            // neither a taken name nor a spent invite explains the refusal. Nothing is read into
            // stored here, so a row expecting success would have to add that.
            reply =
                jsonhttp::request("POST", m_c.url("/api/auth/register"),
                                  registrationBody(uniqueName() + text, m_c.server.createInvite()));
        } else {
            reply = m_c.call("POST", "/api/messages", m_c.member,
                             {{"channelId", newChannel()}, {"content", value}});
            stored = reply.json["message"].toObject()["content"].toString();
        }
        QCOMPARE(reply.status, status);
        // A bare 400 could have another cause, so the wording is checked too; changing this phrase
        // in the server's messages means changing it here. Accepted text must come back intact
        // apart from trimming at the ends, with its inner spaces and emoji joiner kept.
        if (status == 400)
            QVERIFY(reply.message().contains("não pode ter"));
        else
            QCOMPARE(stored, value.trimmed());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(ServerChannelsTest)
#include "tst_server_channels.moc"
