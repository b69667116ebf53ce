/*
 * Checks the functions that read users, channels, messages and grants as raw JSON objects and
 * answer with a key, a label or a permission. A _data function fills a table, and Qt Test runs the
 * function of the same name once for each row. The rows mainly settle what absent, null, unknown
 * or wrongly typed fields mean. Presence and name styles fall back to a fixed key, unknown roles
 * get no rights, and channel flags forbid only on a real JSON false.
 */
#include "api/Records.h"

#include <QJsonDocument>
#include <QTest>

using namespace records;

namespace {

// Text that does not parse, or is not an object at the top, gives an empty object and no failure.
// A typo in a row would therefore quietly test the case of absent fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The id doubles as the username. The role is not checked, so rows can also pass one that the
// rules do not know.
QJsonObject person(const char *id, const char *role)
{
    return QJsonObject{{"id", id}, {"username", id}, {"role", role}};
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void presence_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("online") << "{\"status\":\"online\"}" << "online";
        QTest::newRow("idle") << "{\"status\":\"idle\"}" << "idle";
        QTest::newRow("dnd") << "{\"status\":\"dnd\"}" << "dnd";
        QTest::newRow("offline") << "{\"status\":\"offline\"}" << "offline";
        // From here on each row must end as offline: the match is exact, so \"Online\" fails on
        // its capital letter and the number 1 on its type.
        QTest::newRow("absent") << "{}" << "offline";
        QTest::newRow("null") << "{\"status\":null}" << "offline";
        QTest::newRow("unknown") << "{\"status\":\"away\"}" << "offline";
        QTest::newRow("wrong case") << "{\"status\":\"Online\"}" << "offline";
        QTest::newRow("not a text") << "{\"status\":1}" << "offline";
    }
    void presence()
    {
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QCOMPARE(presenceOf(json(user.toUtf8())), expected);
    }

    void nameStyles()
    {
        // Each function has its own fallback for a key it does not know: comic becomes system for
        // fonts, while sparkle becomes none for effects.
        QCOMPARE(nameFontKey("mono"), "mono");
        QCOMPARE(nameFontKey("comic"), "system");
        QCOMPARE(nameColorKey("gold"), "gold");
        QCOMPARE(nameColorKey(""), "default");
        QCOMPARE(nameEffectKey("gradient"), "gradient");
        QCOMPARE(nameEffectKey("sparkle"), "none");
        QCOMPARE(profileAccentKey("violet"), "violet");
        QCOMPARE(profileAccentKey({}), "none");
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << "{\"username\":\"ana\",\"displayName\":\"Ana Luz\"}" << "Ana Luz";
        QTest::newRow("empty") << "{\"username\":\"ana\",\"displayName\":\"\"}" << "ana";
        // A null display name counts as absent, so both rows show the username.
        QTest::newRow("null") << "{\"username\":\"ana\",\"displayName\":null}" << "ana";
        QTest::newRow("absent") << "{\"username\":\"ana\"}" << "ana";
    }
    void displayName()
    {
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QCOMPARE(displayNameOf(json(user.toUtf8())), expected);
    }

    void roleLabels()
    {
        QCOMPARE(roleLabel("member"), "Membro");
        QCOMPARE(roleLabel("moderator"), "Moderador");
        QCOMPARE(roleLabel("admin"), "Administrador");
        // A role outside the three has no label. QString equality treats null and empty alike, so
        // either result passes.
        QCOMPARE(roleLabel("owner"), QString());
    }

    // Every role rule, for every pair of own role and the other person's role.
    void roleRules_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("other"); // "self" means the same account
        QTest::addColumn<bool>("administer");
        QTest::addColumn<bool>("changeRole");
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("manageChannels");
        QTest::addColumn<bool>("moderate");

        // Administer and manageChannels depend on the own role alone: the first needs admin, the
        // second admin or moderator. The others also look at the target. An admin may change any
        // role but their own, may block anyone but themselves and other admins, and moderating
        // needs a higher role than the target's. So admin on admin reads true, true, false, true,
        // false.
        QTest::newRow("admin on member") << "admin" << "member" << true << true << true << true << true;
        QTest::newRow("admin on moderator") << "admin" << "moderator" << true << true << true << true << true;
        QTest::newRow("admin on admin") << "admin" << "admin" << true << true << false << true << false;
        QTest::newRow("admin on self") << "admin" << "self" << true << false << false << true << false;
        QTest::newRow("moderator on member") << "moderator" << "member" << false << false << false << true << true;
        QTest::newRow("moderator on moderator") << "moderator" << "moderator" << false << false << false << true << false;
        QTest::newRow("moderator on admin") << "moderator" << "admin" << false << false << false << true << false;
        QTest::newRow("moderator on self") << "moderator" << "self" << false << false << false << true << false;
        QTest::newRow("member on member") << "member" << "member" << false << false << false << false << false;
        QTest::newRow("member on admin") << "member" << "admin" << false << false << false << false << false;
        // A role the rules do not know ranks below member in effect: it gives no right at all, not
        // even over a member.
        QTest::newRow("unknown role on member") << "owner" << "member" << false << false << false << false << false;
    }
    void roleRules()
    {
        QFETCH(QString, own);
        QFETCH(QString, other);
        const QJsonObject self = person("u1", own.toUtf8().constData());
        // Self reuses the same object, so the ids match as u1. Any other value makes a second
        // person u2, which keeps \"admin on admin\" apart from \"admin on self\" although the
        // roles are equal.
        const QJsonObject target = other == "self" ? self : person("u2", other.toUtf8().constData());

        // QTEST fetches the expected value from the named column itself, so only the inputs need
        // QFETCH.
        QTEST(mayAdminister(self), "administer");
        QTEST(mayChangeRole(self, target), "changeRole");
        QTEST(mayBlock(self, target), "block");
        QTEST(mayManageChannels(self), "manageChannels");
        QTEST(mayModerate(self, target), "moderate");
    }

    void channelFlags_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("connect");
        QTest::newRow("no permissions") << "{\"id\":\"c\",\"type\":\"text\"}" << true << true;
        QTest::newRow("empty permissions") << "{\"permissions\":{}}" << true << true;
        QTest::newRow("explicit true") << "{\"permissions\":{\"canSendMessages\":true,\"canConnect\":true}}" << true << true;
        QTest::newRow("explicit false") << "{\"permissions\":{\"canSendMessages\":false,\"canConnect\":false}}" << false << false;
        // Only canSendMessages is null here and canConnect is absent; both allow. The next rows
        // show that 0 does not forbid either, and that a false in place of the whole permissions
        // object is ignored.
        QTest::newRow("null counts as unset") << "{\"permissions\":{\"canSendMessages\":null}}" << true << true;
        QTest::newRow("falsy non-boolean") << "{\"permissions\":{\"canSendMessages\":0,\"canConnect\":\"\"}}" << true << true;
        QTest::newRow("permissions not an object") << "{\"permissions\":false}" << true << true;
    }
    void channelFlags()
    {
        QFETCH(QString, channel);
        const QJsonObject c = json(channel.toUtf8());
        QTEST(channelAllows(c, "canSendMessages"), "send");
        QTEST(channelAllows(c, "canConnect"), "connect");
    }

    void deleteMessage_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");

        // The canManageMessages flag has three states. True lets even a member delete the messages
        // of others, false stops even an admin, and absent or null leaves it to the role, where
        // moderator and admin may and member may not. The author may delete in each state, and
        // editing is for the author alone.
        const QString none = "{\"type\":\"text\"}";
        const QString allowed = "{\"permissions\":{\"canManageMessages\":true}}";
        const QString denied = "{\"permissions\":{\"canManageMessages\":false}}";
        QTest::newRow("own message, member") << "member" << "u1" << none << true << true;
        QTest::newRow("own message, manage denied") << "member" << "u1" << denied << true << true;
        QTest::newRow("other's, member, absent") << "member" << "u2" << none << false << false;
        QTest::newRow("other's, moderator, absent") << "moderator" << "u2" << none << false << true;
        QTest::newRow("other's, admin, absent") << "admin" << "u2" << none << false << true;
        QTest::newRow("other's, admin, denied") << "admin" << "u2" << denied << false << false;
        QTest::newRow("other's, member, allowed") << "member" << "u2" << allowed << false << true;
        QTest::newRow("other's, member, null") << "member" << "u2" << "{\"permissions\":{\"canManageMessages\":null}}" << false << false;
    }
    void deleteMessage()
    {
        QFETCH(QString, own);
        QFETCH(QString, author);
        QFETCH(QString, channel);
        // The reader is always u1, so an author of u1 in a row means their own message and u2
        // someone else's.
        const QJsonObject self = person("u1", own.toUtf8().constData());
        const QJsonObject message{{"id", "m1"}, {"authorId", author}, {"content", "oi"}};
        QTEST(mayEditMessage(self, message), "edit");
        QTEST(mayDeleteMessage(self, message, json(channel.toUtf8())), "remove");
    }

    void ownershipNeedsAnId()
    {
        // Neither side has an id. A plain comparison would find two missing values equal and make
        // this user the author of every message without an authorId.
        const QJsonObject anonymous{{"role", "member"}};
        const QJsonObject message{{"id", "m1"}, {"content", "oi"}};
        QVERIFY(!mayEditMessage(anonymous, message));
        // With role member and no channel permissions, ownership is the only thing left that could
        // allow the deletion.
        QVERIFY(!mayDeleteMessage(anonymous, message, {}));
        QVERIFY(!isSamePerson(anonymous, QJsonObject{{"role", "admin"}}));
    }

    void voiceChannels_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("voice");
        QTest::newRow("text") << "text" << false;
        QTest::newRow("voice") << "voice" << true;
        // Video channels count as voice channels too.
        QTest::newRow("video") << "video" << true;
    }
    void voiceChannels()
    {
        QFETCH(QString, type);
        QTEST(isVoiceChannel(QJsonObject{{"id", "c"}, {"type", type}}), "voice");
    }

    void grants()
    {
        const QJsonObject grant = json("{\"token\":\"t\",\"url\":\"wss://m\",\"canPublish\":false}");
        // The grant follows the channel rule: an explicit false forbids, while canListen, which it
        // does not mention, is allowed.
        QVERIFY(!grantAllows(grant, "canPublish"));
        QVERIFY(grantAllows(grant, "canListen"));
    }
};

// The include below is needed because the Q_OBJECT class is defined in a .cpp file, whose moc
// output has to be compiled along with it.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
