// What the action menu offers for a person, where a person may be moved, who the members panel
// lists and in which section, and the local volume of a person.
#include "Notices.h"
#include "components/MemberListModel.h"
#include "components/UserActionsController.h"
#include "platform/KeyValueStorage.h"
#include "platform/SystemAppearance.h"
#include "preferences/Appearance.h"
#include "preferences/Preferences.h"
#include "stores/ChatStore.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {
// Builds a user record whose username equals its id. Entries of extra are inserted last, so a key
// given there replaces the default of the same name.
QJsonObject person(const QString &id, const QString &role, const QJsonObject &extra = {})
{
    QJsonObject user{{"id", id}, {"username", id}, {"role", role}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        user.insert(it.key(), it.value());
    return user;
}

// Keeps the menu's order, so comparing the result checks the order of the entries as well as their
// presence.
QStringList ids(const QVariantList &actions)
{
    QStringList list;
    for (const QVariant &a : actions)
        list << a.toMap().value("id").toString();
    return list;
}

// Returns the label of the first entry with that id. A missing entry gives an empty string, which
// fails against the non-empty labels the tests expect.
QString labelOf(const QVariantList &actions, const QString &id)
{
    for (const QVariant &a : actions)
        if (a.toMap().value("id").toString() == id)
            return a.toMap().value("label").toString();
    return {};
}

// Listed in menu order, since the expected lists are built by concatenation and compared whole.
const QStringList kModeration{"move", "server-mute", "server-deafen", "disconnect"};
} // namespace

// Checks the rules behind the member list and the person menu without a server. The menu, move and
// search rules are called as static functions on hand-made JSON, the first and last from data
// tables. The list model is driven through a real ChatStore, and the volume through a controller
// backed by in-memory storage. Each test builds its own objects, so the order they run in doesn't
// matter.
class TestMemberRules : public QObject
{
    Q_OBJECT

private slots:
    // The table fixes three rules. Moderation entries appear only against a lower role, so a
    // moderator gets them for a member but not for another moderator. The role entry is for
    // administrators, even on themselves or another administrator. On oneself, edit takes the
    // place of the two volume entries.
    void actionsByRoles_data()
    {
        QTest::addColumn<QString>("ownRole");
        QTest::addColumn<QString>("personRole");
        QTest::addColumn<bool>("self");
        QTest::addColumn<QStringList>("expected");
        const QStringList other{"profile", "copy", "volume", "mute-local"};
        const QStringList own{"profile", "copy", "edit"};
        QTest::newRow("member on member") << "member" << "member" << false << other;
        QTest::newRow("member on admin") << "member" << "admin" << false << other;
        // The + binds tighter than <<, so the joined list fills a single cell of the row.
        QTest::newRow("moderator on member")
            << "moderator" << "member" << false << other + kModeration;
        QTest::newRow("moderator on moderator") << "moderator" << "moderator" << false << other;
        QTest::newRow("moderator on admin") << "moderator" << "admin" << false << other;
        QTest::newRow("moderator on self") << "moderator" << "moderator" << true << own;
        QTest::newRow("admin on member")
            << "admin" << "member" << false << other + QStringList{"role"} + kModeration;
        // Nine entries in this order: profile, copy, volume, mute-local, role, move, server-mute,
        // server-deafen, disconnect.
        QTest::newRow("admin on moderator")
            << "admin" << "moderator" << false << other + QStringList{"role"} + kModeration;
        QTest::newRow("admin on admin") << "admin" << "admin" << false << other + QStringList{"role"};
        QTest::newRow("admin on self") << "admin" << "admin" << true << own + QStringList{"role"};
    }

    void actionsByRoles()
    {
        QFETCH(QString, ownRole);
        QFETCH(QString, personRole);
        QFETCH(bool, self);
        QFETCH(QStringList, expected);
        const QJsonObject me = person("me", ownRole);
        // For the self rows the very same record is passed twice, id included, and the personRole
        // column is not used.
        const QJsonObject them = self ? me : person("them", personRole);
        QCOMPARE(ids(UserActionsController::actionsFor(me, them, 100)), expected);
    }

    // Labels follow the person's server state and the local volume.
    void labelsByState_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("mute");
        QTest::addColumn<QString>("deafen");
        QTest::addColumn<QString>("local");
        QTest::newRow("nothing set") << QJsonObject{} << 100 << "Mutar microfone no servidor"
                                     << "Ensurdecer no servidor" << "Silenciar (só para mim)";
        // A volume of 0 is what turns the local entry into the offer to hear the person again.
        QTest::newRow("muted and deafened, silenced here")
            << QJsonObject{{"serverMuted", true}, {"serverDeafened", true}} << 0
            << "Liberar microfone no servidor" << "Liberar áudio no servidor"
            << "Ouvir novamente (só para mim)";
        // An explicit false reads the same as an absent flag, and a volume above 100 still counts
        // as hearing the person.
        QTest::newRow("amplified") << QJsonObject{{"serverMuted", false}} << 150
                                   << "Mutar microfone no servidor" << "Ensurdecer no servidor"
                                   << "Silenciar (só para mim)";
    }

    void labelsByState()
    {
        QFETCH(QJsonObject, state);
        QFETCH(int, volume);
        // An administrator acting on a member, so that the server entries are present to be read.
        const QVariantList actions =
            UserActionsController::actionsFor(person("me", "admin"), person("bia", "member", state),
                                              volume);
        // QTEST compares with the named column of the current data row.
        QTEST(labelOf(actions, "server-mute"), "mute");
        QTEST(labelOf(actions, "server-deafen"), "deafen");
        QTEST(labelOf(actions, "mute-local"), "local");
        // The flags as the menus draw them.
        const QVariantMap mute = actions.at(ids(actions).indexOf("server-mute")).toMap();
        // The label check above returns from the test when server-mute is missing, so the index
        // used for this entry is never -1.
        QVERIFY(mute.value("separator").toBool() && mute.value("danger").toBool());
    }

    void moveTargets()
    {
        // One channel for each case: a text channel, a voice channel that refuses the connection,
        // a voice channel whose permissions don't mention it, and a video channel that allows it.
        const QList<QJsonObject> channels{
            {{"id", "t"}, {"name", "geral"}, {"type", "text"}},
            {{"id", "v1"}, {"name", "Sala fechada"}, {"type", "voice"},
             {"permissions", QJsonObject{{"canConnect", false}}}},
            {{"id", "v2"}, {"name", "Sala"}, {"type", "voice"}, {"permissions", QJsonObject{}}},
            {{"id", "v3"}, {"name", "Cinema"}, {"type", "video"},
             {"permissions", QJsonObject{{"canConnect", true}}}},
        };
        const QVariantList targets = UserActionsController::moveTargets(channels);
        // Sala and Cinema remain, in the order given. A missing canConnect counts as allowed, and
        // only an explicit false excludes a channel. Each target carries the channel's id as value
        // and its name as label.
        QCOMPARE(targets.size(), 2);
        QCOMPARE(targets.at(0).toMap().value("value").toString(), QString("v2"));
        QCOMPARE(targets.at(1).toMap().value("label").toString(), QString("Cinema"));
        // With only the text channel and the closed room there is nowhere to go, and the list is
        // empty.
        QVERIFY(UserActionsController::moveTargets({channels.at(0), channels.at(1)}).isEmpty());
    }

    void memberSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("display name, other case") << "BEATRIZ" << true;
        // The underscore ties this match to the username bia_s, as neither the display name nor
        // the custom status holds it.
        QTest::newRow("username") << "bia_" << true;
        QTest::newRow("custom status only") << "tabuleiro" << true;
        // The search runs over the fields in sequence: "Beatriz Souza bia_s" contains "souza bia",
        // though neither field does alone.
        QTest::newRow("across name and username") << "souza bia" << true;
        // The leading space is part of the search, and no space stands before Beatriz, so nothing
        // matches.
        QTest::newRow("not trimmed") << " beatriz" << false;
        QTest::newRow("absent") << "caio" << false;
    }

    void memberSearch()
    {
        QFETCH(QString, search);
        const QJsonObject bia{{"displayName", "Beatriz Souza"}, {"username", "bia_s"},
                              {"customStatus", "Jogos de tabuleiro"}};
        QTEST(MemberListModel::matches(bia, search), "found");
    }

    // Present people first in server order, then the others; the header counts everybody, the
    // sections only the shown.
    void sectionsAndCounts()
    {
        ChatStore chat;
        chat.setUsers(QJsonArray{
            person("a", "member", {{"status", "offline"}}),
            person("b", "admin", {{"status", "online"}}),
            person("c", "member", {{"status", "cochilando"}}), // outside the table: offline
            person("d", "member", {{"status", "dnd"}, {"customStatus", "focado"}}),
            person("e", "member"), // no status: offline
        });
        MemberListModel model;
        model.setUsers(chat.usersModel());
        // Renders each visible row as id and the first two letters of its group, such as "b:on" or
        // "a:of". Role numbers are looked up by name, so the test doesn't depend on their values.
        // It reads the model at each call, so it can be reused after every change.
        const auto shown = [&] {
            QStringList list;
            const int idRole = model.roleNames().key("id");
            const int groupRole = model.roleNames().key("group");
            for (int row = 0; row < model.rowCount(); ++row)
                list << model.data(model.index(row, 0), idRole).toString() + ":" +
                            model.data(model.index(row, 0), groupRole).toString().left(2);
            return list;
        };
        // Do not disturb counts as present, so b and d lead. The other three follow in the order
        // the server sent them.
        QCOMPARE(shown(), (QStringList{"b:on", "d:on", "a:of", "c:of", "e:of"}));
        QCOMPARE(model.onlineCount(), 2);
        QCOMPARE(model.totalCount(), 5);
        QCOMPARE(model.shownOffline(), 3);

        // Only d's custom status holds this text. The sections shrink to 1 and 0, while the online
        // and total counts stay at 2 and 5.
        model.setSearch("focado");
        QCOMPARE(shown(), QStringList{"d:on"});
        QCOMPARE(model.shownOnline(), 1);
        QCOMPARE(model.shownOffline(), 0);
        QCOMPARE(model.onlineCount(), 2);
        QCOMPARE(model.totalCount(), 5);

        // A status change moves the person between the sections.
        model.setSearch("");
        // The spies start after the search is cleared, so what they record comes from the status
        // change alone.
        QSignalSpy counts(&model, &MemberListModel::countsChanged);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // A persistent index follows its row through moves, which shows whether the model really
        // moved b or rewrote the rows in place.
        const QPersistentModelIndex bRow = model.index(0, 0);
        // Only the store is told. The list model has to learn of it through the users model it was
        // given.
        chat.updateUserStatus("b", "offline");
        // b lands between a and c, its place in server order, rather than at the end of the
        // offline section.
        QCOMPARE(shown(), (QStringList{"d:on", "a:of", "b:of", "c:of", "e:of"}));
        QCOMPARE(model.onlineCount(), 1);
        QVERIFY(!counts.isEmpty());
        // The person's row moved: a row is never handed to somebody else, so its menu and
        // dialogs stay with its person.
        QCOMPARE(bRow.row(), 2);
        // The move must be signalled for the row itself. A reset would have invalidated the
        // persistent index and made the view rebuild its rows.
        QCOMPARE(layout.size() + reset.size(), 0);

        // A whole new list, a person gone and one arrived, under the model tester.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // One update mixes every kind of change: b and e leave, f arrives, c and a swap places, c
        // comes online and d goes offline.
        chat.setUsers(QJsonArray{
            person("f", "member", {{"status", "online"}}),
            person("c", "member", {{"status", "online"}}),
            person("a", "member", {{"status", "offline"}}),
            person("d", "member", {{"status", "offline"}}),
        });
        QCOMPARE(shown(), (QStringList{"f:on", "c:on", "a:of", "d:of"}));
        model.setSearch("d");
        QCOMPARE(shown(), QStringList{"d:of"});
    }

    // The local volume: stored per person, clamped, and announced at once; silencing and
    // hearing again go to 0 and back to 100, not to the earlier value.
    void localVolume()
    {
        MemoryKeyValueStorage storage;
        MemorySystemAppearance system;
        Notices notices;
        Appearance appearance(storage, system, notices);
        // Counts the announcements from the start, so the single setVolume() below must produce
        // exactly one.
        QSignalSpy announced(&notices, &Notices::preferencesChanged);

        UserActionsController actions;
        actions.setAppearance(&appearance);
        actions.setUser(person("bia", "member").toVariantMap());
        // A person with no stored value is heard at 100.
        QCOMPARE(actions.volume(), 100);

        actions.setVolume(150);
        // Read back from the storage rather than from the controller, which proves the value was
        // saved.
        QCOMPARE(loadPreferences(storage).userVolume("bia"), 150);
        QCOMPARE(announced.size(), 1);
        // The same entry works as a toggle: 150 drops to 0 here, and the second trigger gives 100,
        // as the 150 is not remembered.
        actions.trigger("mute-local");
        QCOMPARE(actions.volume(), 0);
        QCOMPARE(labelOf(actions.actions(), "mute-local"), QString("Ouvir novamente (só para mim)"));
        actions.trigger("mute-local");
        QCOMPARE(actions.volume(), 100);

        // The range is 0 to 200: -20 is kept as 0, 250 as 200, and 37 passes unchanged. The first
        // element names std::pair so that the bare braces after it can take its type.
        for (const auto &[asked, kept] : {std::pair{-20, 0}, {250, 200}, {37, 37}}) {
            actions.setVolume(asked);
            QCOMPARE(actions.volume(), kept);
            QCOMPARE(loadPreferences(storage).userVolume("bia"), kept);
        }

        // The dialog reads the stored value again, whatever changed it meanwhile.
        appearance.setUserVolume("bia", 80);
        // The controller was left at 37 by the loop above, so 80 can only come from reading the
        // stored value when the dialog opens.
        actions.trigger("volume");
        QCOMPARE(actions.dialog(), QString("volume"));
        QCOMPARE(actions.volume(), 80);
        actions.closeDialog();
        QCOMPARE(actions.dialog(), QString());

        // Another person's row starts from their own stored value.
        UserActionsController other;
        // Shares the appearance in which bia is stored at 80, so the 100 below shows that the
        // values are kept apart by person.
        other.setAppearance(&appearance);
        other.setUser(person("caio", "member").toVariantMap());
        QCOMPARE(other.volume(), 100);
    }
};

// Runs on a core application without a window system, so nothing in these tests may open a window.
QTEST_GUILESS_MAIN(TestMemberRules)
#include "tst_member_rules.moc"
