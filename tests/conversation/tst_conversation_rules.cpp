// The conversation's rules without veskar-server: grouping, what the user may do with a
// message, the reaction toggle, stale history answers, the merge of missed messages, the
// composer's sending and typing notices, and the keys and focus of the real views.
#include "../api/FixtureServer.h"
#include "../realtime/WsFixture.h"
#include "ManualTimer.h"

#include "Services.h"
#include "SessionLink.h"
#include "api/SessionStore.h"
#include "components/ChatAreaController.h"
#include "components/MessageInputController.h"
#include "components/MessageRowController.h"
#include "components/ReactionToggle.h"
#include "components/TimelineModel.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// Four UTF-8 bytes, but two UTF-16 code units in a QString; the paste limit checked in sending()
// depends on that size.
const QString kThumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
// The last three bytes are the variation selector U+FE0F. Emoji are compared here as whole
// strings, so the heart without its selector would not match.
const QString kHeart = QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");

// Times count from a fixed noon in UTC, so results do not depend on the clock or time zone of the
// machine: at(4, 59) is 12:04:59.000.
QString at(int minutes, int seconds = 0)
{
    return QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC)
        .addSecs(minutes * 60 + seconds)
        .toString(Qt::ISODateWithMs);
}

// The author's id doubles as the username, which is why a reply to a message by "u2" is expected
// to show the name "u2". The channel is fixed to "c1", the one Session opens.
QJsonObject message(const QString &id, const QString &author, const QString &createdAt,
                    const QString &content = QStringLiteral("oi"))
{
    return {{"id", id},
            {"channelId", "c1"},
            {"authorId", author},
            {"author", QJsonObject{{"id", author}, {"username", author}}},
            {"content", content},
            {"createdAt", createdAt},
            {"reactions", QJsonArray()}};
}

QJsonObject reaction(const QString &id, const QString &messageId, const QString &user,
                     const QString &emoji)
{
    return {{"id", id}, {"messageId", messageId}, {"userId", user}, {"emoji", emoji}};
}

QStringList idsOf(const QList<QJsonObject> &list)
{
    QStringList ids;
    for (const QJsonObject &m : list)
        ids << m.value("id").toString();
    return ids;
}

// Keys go to the window, which passes them to the item with the active focus, so focus must be set
// first. The text must be plain ASCII, as toLatin1() turns a character outside Latin-1 into 0.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Searches breadth first through the visual tree, so items made by a view's delegates are found
// too. Hidden items do not count, and the result is null when nothing matches; views() polls on
// that to see a control appear or go away.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// A signed-in user, a text channel "c1" open in the store, and the origin's server.
struct Session
{
    // Both storages are declared before the services built on them: members are constructed in
    // this order and destroyed in reverse.
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    Services services;
    explicit Session(const QString &origin, const QString &role = QStringLiteral("member"),
                     const QJsonObject &permissions = {})
        : services(origin, storage, secrets)
    {
        // The session is filled in directly with placeholder tokens, without a login request. The
        // id "me" is what the tests use for the user's own messages and reactions.
        services.session().login({{"id", "me"}, {"username", "eu"}, {"role", role}},
                                 {{"accessToken", "a"}, {"refreshToken", "r"}});
        QJsonObject channel{{"id", "c1"}, {"name", "geral"}, {"type", "text"}};
        // An absent "permissions" object and one with a false flag are different cases: without
        // the flag the role decides, as the admin rows of derivedRules_data() show.
        if (!permissions.isEmpty())
            channel.insert("permissions", permissions);
        services.chat().setChannels({channel, QJsonObject{{"id", "c2"}, {"name", "jogos"},
                                                          {"type", "text"}}});
        services.chat().setCurrentChannel("c1");
    }
    // In the form that setChannel() and the view's "channel" property take.
    QVariantMap channel(const QString &id) const
    {
        return services.chat().channel(id).toVariantMap();
    }
};

} // namespace

// The class has no fields: each test builds the stores, services and fixture it needs as locals,
// so none relies on what another left behind or on the order they run in.
class TestConversationRules : public QObject
{
    Q_OBJECT

private slots:
    void grouping_data()
    {
        QTest::addColumn<QJsonObject>("previous");
        QTest::addColumn<QJsonObject>("next");
        QTest::addColumn<bool>("grouped");
        // 299 seconds apart still groups, while the next row's 300 seconds does not: the
        // five-minute limit itself is outside the group.
        QTest::newRow("4:59 apart") << message("a", "u1", at(0)) << message("b", "u1", at(4, 59))
                                    << true;
        QTest::newRow("5:00 apart") << message("a", "u1", at(0)) << message("b", "u1", at(5))
                                    << false;
        // Only one minute apart, so the author alone decides this case.
        QTest::newRow("another author") << message("a", "u2", at(0)) << message("b", "u1", at(1))
                                        << false;
        // Eight minutes backwards still groups. The gap has an upper limit but no lower one, so
        // comparing the absolute distance would break this row.
        QTest::newRow("earlier than the previous")
            << message("a", "u1", at(10)) << message("b", "u1", at(2)) << true;
        // A missing time cannot be compared, so the message stands alone even under the same
        // author.
        QTest::newRow("no time") << message("a", "u1", at(0)) << message("b", "u1", QString())
                                 << false;
        // Both messages lack an author. Two missing ids are equal as strings, but must not count
        // as the same person.
        QTest::newRow("no author") << QJsonObject{{"id", "a"}, {"createdAt", at(0)}}
                                   << QJsonObject{{"id", "b"}, {"createdAt", at(1)}} << false;
        // An empty object stands for "nothing before this one".
        QTest::newRow("first of the list") << QJsonObject() << message("b", "u1", at(1)) << false;
    }
    void grouping()
    {
        QFETCH(QJsonObject, previous);
        QFETCH(QJsonObject, next);
        QFETCH(bool, grouped);
        QCOMPARE(TimelineModel::groupedWith(previous, next), grouped);
    }

    // A run of messages each under five minutes after the one before stays grouped however long
    // it lasts, and a row that loses or gains its neighbour is told so.
    void groupingFollowsTheList()
    {
        // The store holds the messages and the timeline model sits on top of the store's model, so
        // the changes below are made on the store and observed through the timeline.
        ChatStore chat;
        TimelineModel model;
        model.setSourceModel(chat.messagesModel());
        // Checks the model's structure and signals on each change from here on, and fails the test
        // when they contradict each other.
        QAbstractItemModelTester tester(&model);
        QJsonArray run;
        // Twelve messages four minutes apart span 44 minutes. Row 2 is already 8 minutes after row
        // 0 but 4 after row 1, so only a comparison with the direct neighbour keeps the run
        // together.
        for (int i = 0; i < 12; ++i)
            run.append(message(QString::number(i), "u1", at(i * 4)));
        chat.setMessages(run);
        // Looks the role number up by its name, so the test does not depend on the number the
        // model gave it.
        const int grouped = model.roleNames().key("grouped");
        for (int row = 0; row < 12; ++row)
            QCOMPARE(model.index(row, 0).data(grouped).toBool(), row > 0);

        // Attached after the list is filled, so it records only what the following changes
        // announce.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Message "1" moves up to row 0 and loses the neighbour it was grouped with. The row
        // itself was not touched in the store, so without a dataChanged for it a view would go on
        // showing the old grouping.
        chat.deleteMessage("0");
        QVERIFY(!model.index(0, 0).data(grouped).toBool());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 0);

        // Eleven messages remain, so "x" lands in row 11 and "y" in row 12. "x" has another author
        // than the run before it; "y" follows "x" by one minute and joins it.
        chat.addMessage(message("x", "u2", at(60)));
        chat.addMessage(message("y", "u2", at(61)));
        const int last = model.rowCount() - 1;
        QVERIFY(model.index(last, 0).data(grouped).toBool());
        // Another author's message arriving between them ends the run.
        changed.clear();
        chat.mergeMessages({message("x", "u2", at(60)), message("w", "u3", at(60, 30)),
                            message("y", "u2", at(61))});
        // "w" took row 12 and pushed "y" to row 13, which is last + 1. "y" now follows a message
        // by "u3", so it is no longer grouped and must be announced as changed.
        QVERIFY(!model.index(last + 1, 0).data(grouped).toBool());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), last + 1);
    }

    // Three separate rules are crossed here: writing depends on the channel's canSendMessages,
    // editing on authorship, and deleting on authorship or the right to manage messages.
    void derivedRules_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QJsonObject>("permissions");
        QTest::addColumn<bool>("mayWrite");
        QTest::addColumn<bool>("mayDelete");
        QTest::addColumn<bool>("mayEdit");
        // Session leaves "permissions" out of the channel altogether for an empty object.
        const QJsonObject none;
        const QJsonObject manage{{"canManageMessages", true}};
        const QJsonObject noManage{{"canManageMessages", false}};
        const QJsonObject readOnly{{"canSendMessages", false}};
        QTest::newRow("member, own") << "member" << true << none << true << true << true;
        QTest::newRow("member, other's") << "member" << false << none << true << false << false;
        // The channel's flag gives a plain member the right to delete, though not to edit, another
        // person's message.
        QTest::newRow("member, other's, may manage") << "member" << false << manage << true << true
                                                     << false;
        // With no flag in the channel, the admin role is enough to delete.
        QTest::newRow("admin, other's, no flag") << "admin" << false << none << true << true
                                                 << false;
        QTest::newRow("moderator, other's, no flag") << "moderator" << false << none << true
                                                     << true << false;
        // The channel's flag, when present, outweighs the role: the same admin may no longer
        // delete another's message.
        QTest::newRow("admin, other's, flag false") << "admin" << false << noManage << true
                                                    << false << false;
        // The flag concerns other people's messages only; one's own stays deletable.
        QTest::newRow("admin, own, flag false") << "admin" << true << noManage << true << true
                                                << true;
        // Losing the right to write does not change mayEdit or mayDelete. The edit entry is still
        // in the menu, but greyed out.
        QTest::newRow("member, own, read only") << "member" << true << readOnly << false << true
                                                << true;
    }
    void derivedRules()
    {
        QFETCH(QString, role);
        QFETCH(bool, own);
        QFETCH(QJsonObject, permissions);
        QFETCH(bool, mayWrite);
        QFETCH(bool, mayDelete);
        QFETCH(bool, mayEdit);
        // No server is needed: the rules are read straight from the session, the channel and the
        // message, and nothing below waits for an answer.
        Session s(QStringLiteral("http://127.0.0.1:9"), role, permissions);
        ChatAreaController area;
        area.setServices(&s.services);
        area.setChannel(s.channel("c1"));
        // Built directly instead of through rowFor(), so the message does not have to be in the
        // store.
        MessageRowController row(area, message("m", own ? "me" : "u2", at(0)));
        QCOMPARE(row.mayWrite(), mayWrite);
        QCOMPARE(row.mayDelete(), mayDelete);
        QCOMPARE(row.mayEdit(), mayEdit);

        QStringList ids;
        QStringList disabled;
        // The menu is read as two lists, the ids in their order and the ids of the disabled
        // entries. The quick reactions use the emoji itself as their id.
        for (const QVariant &v : row.actions()) {
            const QVariantMap e = v.toMap();
            ids << e.value("id").toString();
            if (e.value("disabled").toBool())
                disabled << e.value("id").toString();
        }
        // The order matters, since the lists are compared as a whole. Edit and delete are left
        // out, not disabled, when the user has no claim to them.
        QStringList expected{"reply", "copy", kThumbs, kHeart};
        if (mayEdit)
            expected << "edit";
        if (mayDelete)
            expected << "delete";
        QCOMPARE(ids, expected);
        // Without the right to write: reply, reacting and editing are greyed out.
        QCOMPARE(disabled.contains("reply"), !mayWrite);
        QCOMPARE(disabled.contains(kThumbs), !mayWrite);
        // For another's message there is no edit entry, so it cannot be among the disabled ones;
        // hence the two conditions together.
        QCOMPARE(disabled.contains("edit"), mayEdit && !mayWrite);
    }

    // One toggle per row and per (message, emoji, user) in the whole program; the outcome's
    // texts; a failure changes nothing; a reader may take back their own reaction only.
    void reactionToggle()
    {
        FixtureServer fixture;
        // Holding back the POST answers keeps the toggle in flight for as long as the test needs
        // to look at it. Other methods are answered at once.
        fixture.holdIf = [](const FixtureServer::Request &r) { return r.method == "POST"; };
        Session s(fixture.baseUrl());
        ChatAreaController area;
        area.setServices(&s.services);
        area.setChannel(s.channel("c1"));
        s.services.chat().setMessages({message("m", "u2", at(0))});
        MessageRowController *row = area.rowFor("m");
        QVERIFY(row);

        // The first call must mark the row as busy before it returns, since the second follows
        // without the event loop running in between. The single request counted below shows that
        // the second was dropped.
        row->toggle(kThumbs);
        row->toggle(kThumbs); // a double click
        QCOMPARE(row->pendingEmoji(), kThumbs);
        QVERIFY(row->toggleInFlight());
        // Another toggle of the same key elsewhere yields nothing.
        const ReactionToggleResult same = QCoro::waitFor(
            toggleReaction(s.services.api(), s.services.chat(), "m", kThumbs, "me"));
        // Neither a success nor a failure, so the caller has nothing to announce. The wait above
        // ended although the POST is still held, which shows that this toggle did not wait for an
        // answer of its own.
        QCOMPARE(same.outcome, QString());
        QVERIFY(!same.failed);
        // Waits for the request to reach the fixture; only then is there something for
        // answerHeld() to answer.
        QTRY_COMPARE(fixture.held.size(), size_t(1));
        QCOMPARE(fixture.requestsTo("/api/messages/m/reactions").size(), 1);

        fixture.answerHeld(0, FixtureServer::Reply::json(
                                  201, {{"reaction", reaction("r1", "m", "me", kThumbs)}}));
        QTRY_VERIFY(!row->toggleInFlight());
        QCOMPARE(row->statusText(), "Você reagiu com " + kThumbs + ".");
        QVERIFY(row->thumbsMine());
        QCOMPARE(row->reactionGroups().size(), 1);
        // With the user's own reaction in the group, the accessible name offers to remove it and
        // gives the count in the singular.
        QCOMPARE(row->reactionGroups().first().toMap().value("name").toString(),
                 "Remover minha reação " + kThumbs + ", 1 reação");

        // Taking it back: the emoji travels encoded in the path.
        fixture.handler = [](const FixtureServer::Request &) {
            return FixtureServer::Reply::raw(204, {});
        };
        // The store now has the user's own reaction, so the same call removes it. The request is a
        // DELETE, which the hold on POST does not catch, and gets the 204 at once.
        row->toggle(kThumbs, kThumbs);
        QTRY_VERIFY(!row->toggleInFlight());
        QCOMPARE(fixture.requests.last().method, QByteArray("DELETE"));
        // The reaction is addressed by its emoji, not by its id "r1". Each of the four UTF-8 bytes
        // is percent-encoded, and the fixture gives the path undecoded.
        QCOMPARE(fixture.requests.last().path, QByteArray("/api/messages/m/reactions/%F0%9F%91%8D"));
        QCOMPARE(row->statusText(), "Sua reação " + kThumbs + " foi removida.");
        // The pill just pressed is gone with its last reaction, so the row remembers the emoji for
        // the view to find a new place for the focus; views() checks where that is.
        QCOMPARE(row->focusToRestore(), kThumbs);
        QVERIFY(row->reactionGroups().isEmpty());

        // A refusal leaves the reactions as they were.
        fixture.holdIf = nullptr;
        fixture.handler = [](const FixtureServer::Request &) {
            return FixtureServer::Reply::json(403, {{"message", "Sem permissão para reagir."}});
        };
        // The user has no heart on this message, so this is a POST again. It gets its 403 only
        // because the hold was lifted first.
        row->toggle(kHeart);
        QTRY_VERIFY(!row->toggleInFlight());
        // The server's own text is shown as it came.
        QCOMPARE(row->reactionError(), QString("Sem permissão para reagir."));
        QVERIFY(row->reactionGroups().isEmpty());
    }

    // Without the right to write, a toggle that would add a reaction stops before any request,
    // while one that removes the user's own goes through.
    void readerTakesBackOnly()
    {
        FixtureServer fixture;
        fixture.handler = [](const FixtureServer::Request &) {
            return FixtureServer::Reply::raw(204, {});
        };
        Session s(fixture.baseUrl(), "member", {{"canSendMessages", false}});
        QJsonObject m = message("m", "u2", at(0));
        // The one reaction present belongs to "me"; this is what makes the heart a removal and the
        // thumb an addition.
        m.insert("reactions", QJsonArray{reaction("r1", "m", "me", kHeart)});
        ChatAreaController area;
        area.setServices(&s.services);
        area.setChannel(s.channel("c1"));
        s.services.chat().setMessages({m});
        MessageRowController *row = area.rowFor("m");
        QVERIFY(row);
        row->toggle(kThumbs);
        // Checked without waiting: the refusal is decided here and not by the server.
        QVERIFY(!row->toggleInFlight());
        row->toggle(kHeart);
        QTRY_VERIFY(row->reactionGroups().isEmpty());
        // GET requests are left out because opening the channel asks for its history too. What
        // remains is the one DELETE for the heart.
        int changes = 0;
        for (const FixtureServer::Request &r : std::as_const(fixture.requests))
            changes += r.method != "GET";
        QCOMPARE(changes, 1);
    }

    // The history answer of a channel no longer open is dropped; a failed load says so.
    void staleHistoryAnswer()
    {
        FixtureServer fixture;
        // Only the history of "c1" is held, so the answer for "c2" can overtake it.
        fixture.holdIf = [](const FixtureServer::Request &r) {
            return r.path == "/api/messages/channel/c1";
        };
        fixture.handler = [](const FixtureServer::Request &r) {
            if (r.path == "/api/messages/channel/c2")
                return FixtureServer::Reply::json(
                    200, {{"messages", QJsonArray{message("j1", "u2", at(0))}}});
            return FixtureServer::Reply::json(500, {{"message", "Falhou."}});
        };
        Session s(fixture.baseUrl());
        ChatAreaController area;
        area.setServices(&s.services);
        area.setChannel(s.channel("c1"));
        // The request must have reached the fixture before the switch; otherwise there would be no
        // late answer to drop.
        QTRY_COMPARE(fixture.held.size(), size_t(1));
        QCOMPARE(fixture.requests.first().query, QByteArray("limit=50"));

        // The store and the area are switched separately, since no ChatController connects them
        // here.
        s.services.chat().setCurrentChannel("c2");
        area.setChannel(s.channel("c2"));
        QTRY_COMPARE(idsOf(s.services.chat().messages()), QStringList{"j1"});
        fixture.answerHeld(0, FixtureServer::Reply::json(
                                  200, {{"messages", QJsonArray{message("g1", "u2", at(0))}}}));
        // A fixed wait, because nothing is supposed to change: a polling check would pass at once,
        // before the late answer had been handled.
        QTest::qWait(200);
        QCOMPARE(idsOf(s.services.chat().messages()), QStringList{"j1"});
        // An answer that is dropped does not count as a failed load.
        QCOMPARE(area.loadError(), QString());
        QCOMPARE(area.lastMessageId(), QString("j1"));
    }

    // Missed messages merged into the list: new ones in the server's order, known ones updated,
    // ones gone from the server removed, what changed here meanwhile kept, and never a reset.
    void mergeMessages_data()
    {
        // "shown" is the list before the merge and "server" the page that was answered; "arrived"
        // and "removed" are the ids that came or went here between asking and merging.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("arrived");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("new at the end") << QStringList{"a", "b"} << QStringList{"a", "b", "c", "d"}
                                        << QStringList{} << QStringList{}
                                        << QStringList{"a", "b", "c", "d"};
        // "b" goes between its neighbours and not at the end. The messages all carry the same time
        // in this test, so the place comes from the server's order.
        QTest::newRow("between") << QStringList{"a", "c"} << QStringList{"a", "b", "c"}
                                 << QStringList{} << QStringList{} << QStringList{"a", "b", "c"};
        QTest::newRow("older than the shown") << QStringList{"b", "c"} << QStringList{"a", "b", "c"}
                                              << QStringList{} << QStringList{}
                                              << QStringList{"a", "b", "c"};
        // "b" lies between two messages that the page contains, so its absence means it was
        // deleted.
        QTest::newRow("deleted meanwhile") << QStringList{"a", "b", "c"} << QStringList{"a", "c"}
                                           << QStringList{} << QStringList{}
                                           << QStringList{"a", "c"};
        // "a" comes before the oldest message of the page, where the page says nothing, so it is
        // kept.
        QTest::newRow("older shown than the page")
            << QStringList{"a", "b", "c"} << QStringList{"b", "c", "d"} << QStringList{}
            << QStringList{} << QStringList{"a", "b", "c", "d"};
        // With no message in common, nothing shows that "a" and "b" were deleted; they stay, and
        // the page follows them.
        QTest::newRow("none known") << QStringList{"a", "b"} << QStringList{"x", "y"}
                                    << QStringList{} << QStringList{}
                                    << QStringList{"a", "b", "x", "y"};
        // "z" is missing from the answer only because it came after the question, so it is kept
        // and placed behind the page.
        QTest::newRow("arrived while asking") << QStringList{"a", "z"} << QStringList{"a", "b"}
                                              << QStringList{"z"} << QStringList{}
                                              << QStringList{"a", "b", "z"};
        // The same rule when the list was empty at the time of asking.
        QTest::newRow("first load, one arrived") << QStringList{"z"} << QStringList{"a", "b"}
                                                 << QStringList{"z"} << QStringList{}
                                                 << QStringList{"a", "b", "z"};
        // The answer was written before "b" was deleted, and must not bring it back.
        QTest::newRow("deleted here while asking") << QStringList{"a"} << QStringList{"a", "b"}
                                                   << QStringList{} << QStringList{"b"}
                                                   << QStringList{"a"};
        QTest::newRow("repeated ids") << QStringList{"a"} << QStringList{"a", "b", "b"}
                                      << QStringList{} << QStringList{} << QStringList{"a", "b"};
    }
    void mergeMessages()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, server);
        QFETCH(QStringList, arrived);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, expected);
        ChatStore chat;
        QJsonArray list;
        // These copies have the default text and the server's have "servidor", so the content
        // tells which version is left after the merge.
        for (const QString &id : shown)
            list.append(message(id, "u1", at(0)));
        chat.setMessages(list);
        QAbstractItemModelTester tester(chat.messagesModel());
        // Created after the first setMessages(), so only the merge itself is held to causing no
        // reset. A reset would make a view drop its rows and their state.
        QSignalSpy reset(chat.messagesModel(), &QAbstractItemModel::modelReset);
        QJsonArray latest;
        for (const QString &id : server)
            latest.append(message(id, "u1", at(0), "servidor"));
        ChatStore::MessagesSince since;
        since.arrived = QSet<QString>(arrived.begin(), arrived.end());
        since.removed = QSet<QString>(removed.begin(), removed.end());
        chat.mergeMessages(latest, since);
        QCOMPARE(idsOf(chat.messages()), expected);
        QCOMPARE(reset.count(), 0);
        // "changed" is empty in these cases, so a message in both lists must carry the server's
        // text. One that is not in the answer, such as "z", is skipped.
        for (const QJsonObject &m : chat.messages()) {
            const QString id = m.value("id").toString();
            if (server.contains(id))
                QCOMPARE(m.value("content").toString(), QString("servidor"));
        }
    }

    // A message edited here while the answer was on its way keeps the newer text.
    void mergeKeepsNewerEdits()
    {
        ChatStore chat;
        chat.setMessages({message("a", "u1", at(0), "nova")});
        ChatStore::MessagesSince since;
        // This entry alone makes the difference: without it the server's copy would replace the
        // shown one, as mergeMessages() expects.
        since.changed.insert("a");
        chat.mergeMessages({message("a", "u1", at(0), "velha")}, since);
        QCOMPARE(chat.messages().first().value("content").toString(), QString("nova"));
    }

    // Ten changes 200 ms apart: ten "typing:start" and one "typing:stop" 1600 ms after the last;
    // a stop timer started in one channel stops typing there after a switch.
    void typingNotices()
    {
        WsFixture ws;
        QVERIFY(ws.listen());
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        // The fixture's port is given as the HTTP origin, and the realtime connection finds the
        // fixture from it.
        Services services(QStringLiteral("http://127.0.0.1:%1").arg(ws.url().port()), storage,
                          secrets);
        services.session().login({{"id", "me"}, {"username", "eu"}},
                                 {{"accessToken", "a"}, {"refreshToken", "r"}});
        services.chat().setChannels({QJsonObject{{"id", "c1"}, {"name", "geral"}, {"type", "text"}},
                                     QJsonObject{{"id", "c2"}, {"name", "jogos"}, {"type", "text"}}});
        services.chat().setCurrentChannel("c1");
        services.sessionLink().start();
        // The notices travel over the realtime connection, so it has to be ready before the first
        // edit.
        QTRY_VERIFY(services.realtime().isAuthenticated());

        // Takes the place of the real stop timer: each start is recorded in "delays", and fire()
        // ends the wait by hand, so the test does not have to sit through it.
        ManualTimer::State timer;
        MessageInputController composer;
        composer.setStopTimer(std::make_unique<ManualTimer>(timer));
        composer.setServices(&services);
        QString text;
        // The text grows by one letter each time, so each call is a real change and restarts the
        // timer.
        for (int i = 0; i < 10; ++i)
            composer.edit(text += QLatin1Char('a'));
        // One start of 1600 ms per edit. Firing once afterwards gives a single stop, since each
        // restart replaced the one pending before it.
        QCOMPARE(timer.delays, QList<int>(10, 1600));
        fire(timer);
        // Works on a copy of the frames and drops whatever else went over the connection, so only
        // the typing notices and their order are compared.
        auto typing = [&] {
            QStringList frames = ws.frames(0);
            frames.removeIf([](const QString &f) { return !f.startsWith("typing"); });
            return frames;
        };
        QStringList expected(10, "typing:start c1");
        expected << "typing:stop c1";
        QTRY_COMPARE(typing(), expected);

        composer.edit("b");
        services.chat().setCurrentChannel("c2");
        fire(timer);
        QTRY_COMPARE(typing().last(), QString("typing:stop c1"));

        // A composer that goes away drops its pending stop.
        {
            MessageInputController gone;
            ManualTimer::State goneTimer;
            gone.setStopTimer(std::make_unique<ManualTimer>(goneTimer));
            gone.setServices(&services);
            gone.edit("x");
            QVERIFY(goneTimer.pending);
        }
    }

    // Sending: blanks never go; the text is trimmed; a failure keeps the text and the answered
    // message; a success empties both, and the message is not added here.
    void sending()
    {
        FixtureServer fixture;
        int status = 500;
        // Reads "status" at each request, so the test switches the outcome by setting the
        // variable. Anything but 201 gives the 503 answer, including the initial 500.
        fixture.handler = [&](const FixtureServer::Request &) {
            return status == 201 ? FixtureServer::Reply::json(201, {{"message", message("n", "me", at(0))}})
                                 : FixtureServer::Reply::json(503, {{"message", "Canal indisponível."}});
        };
        Session s(fixture.baseUrl());
        s.services.chat().setReplyTo(message("a", "u2", at(0)));
        // There is no ChatAreaController in this test and so no history request: whatever the
        // fixture receives was sent by the composer.
        MessageInputController composer;
        composer.setServices(&s.services);
        QVERIFY(composer.replying());
        QCOMPARE(composer.replyAuthor(), QString("u2"));

        composer.edit(" \n \t ");
        QVERIFY(!composer.canSend());
        // Called although canSend() is false, because send() has to refuse blanks by itself and
        // not rely on a disabled button.
        composer.send();
        // Gives a request sent by mistake the time to arrive before the list is found empty.
        QTest::qWait(50);
        QVERIFY(fixture.requests.isEmpty());

        composer.edit("  linha 1\n  linha 2 \n");
        composer.send();
        // True as soon as send() returns, before any answer.
        QVERIFY(composer.sending());
        QTRY_VERIFY(!composer.sending());
        QCOMPARE(composer.error(), QString("Canal indisponível."));
        // The text is kept as typed, with its outer blanks, not in the trimmed form that was sent.
        QCOMPARE(composer.text(), QString("  linha 1\n  linha 2 \n"));
        QVERIFY(composer.replying());
        const QJsonObject body = fixture.requests.first().json();
        // Only the ends are trimmed; the line break and the indentation of the second line stay.
        QCOMPARE(body.value("content").toString(), QString("linha 1\n  linha 2"));
        QCOMPARE(body.value("channelId").toString(), QString("c1"));
        QCOMPARE(body.value("replyToId").toString(), QString("a"));

        status = 201;
        QSignalSpy sent(&composer, &MessageInputController::sent);
        // Sends again without another edit: the kept text and reply are enough to retry.
        composer.send();
        QTRY_COMPARE(sent.count(), 1);
        QCOMPARE(composer.text(), QString());
        QCOMPARE(composer.error(), QString());
        QVERIFY(!composer.replying());
        // The answer carried message "n", but the composer leaves the list alone; adding messages
        // is not its part.
        QVERIFY(s.services.chat().messages().isEmpty());

        // Pasting past the limit keeps the first 2000 code units, never half a character.
        composer.edit(QString(1999, QLatin1Char('x')) + kThumbs + "yyy");
        // The emoji would take code units 2000 and 2001. Cutting at 2000 would leave half a
        // surrogate pair, so the whole emoji is dropped and 1999 remain.
        QCOMPARE(composer.text().size(), 1999);
        composer.edit(QString(3000, QLatin1Char('z')));
        QCOMPARE(composer.text().size(), 2000);
    }

    // The typing line: others only, in the order they started, one verb or the other.
    void typingLine()
    {
        Session s(QStringLiteral("http://127.0.0.1:9"));
        MessageInputController composer;
        composer.setServices(&s.services);
        // With nobody typing the line is a single space, not an empty string.
        QCOMPARE(composer.typingText(), QString(" "));
        ChatStore &chat = s.services.chat();
        chat.setTyping({{"channelId", "c1"}, {"userId", "u2"}, {"username", "bia"}}, true);
        QCOMPARE(composer.typingText(), QString("bia está digitando…"));
        // The user's own notice and the one from "c2" must leave no trace. Only "caio" is added
        // after "bia", and with two names the verb turns plural.
        chat.setTyping({{"channelId", "c1"}, {"userId", "me"}, {"username", "eu"}}, true);
        chat.setTyping({{"channelId", "c2"}, {"userId", "u4"}, {"username", "dani"}}, true);
        chat.setTyping({{"channelId", "c1"}, {"userId", "u3"}, {"username", "caio"}}, true);
        QCOMPARE(composer.typingText(), QString("bia, caio estão digitando…"));
    }

    // Messages the server should not have sent are shown or skipped, never trusted: markup
    // stays text, missing fields leave their part empty, repeated ids show once.
    void badMessagesInTheViews()
    {
        const QString longText = QString(10000, QLatin1Char('w'));
        // An image, a bold tag and a right-to-left override character: rendered as rich text, it
        // would load and format instead of showing these characters.
        const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"> <b>oi</b> \u202Eabc");
        FixtureServer fixture;
        // Six entries, of which four are shown: the second "b1" and the number 42 are skipped.
        // "b2" has the wrong type in nearly every field, "b3" has broken reactions, and "b4" is
        // five times longer than the composer would accept.
        fixture.handler = [&](const FixtureServer::Request &) {
            return FixtureServer::Reply::json(
                200, {{"messages",
                       QJsonArray{QJsonObject{{"id", "b1"}},
                                  QJsonObject{{"id", "b2"}, {"author", "ninguém"}, {"content", 5},
                                              {"createdAt", "ontem"}, {"reactions", "x"},
                                              {"replyTo", 7}},
                                  QJsonObject{{"id", "b3"}, {"authorId", "zz"}, {"content", markup},
                                              {"reactions", QJsonArray{1, QJsonObject{{"emoji", 2}}}}},
                                  QJsonObject{{"id", "b1"}, {"content", "de novo"}},
                                  42,
                                  QJsonObject{{"id", "b4"}, {"content", longText},
                                              {"createdAt", at(1)}}}}});
        };
        Session s(fixture.baseUrl());
        QQuickView view;
        // The services are attached before setSource(), which creates the QML objects that use
        // them.
        s.services.attach(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // Must come before setSource() as well, because initial properties are applied only while
        // the root object is being created.
        view.setInitialProperties({{"channel", s.channel("c1")}});
        view.setSource(QUrl("qrc:/Veskar/App/components/ChatArea.qml"));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Only written to the log; no limit is set on it, so a slow machine does not fail the
        // test.
        QElapsedTimer shown;
        shown.start();
        // The parentheses keep the macro from taking the commas of the list as separate arguments.
        QTRY_COMPARE(idsOf(s.services.chat().messages()), (QStringList{"b1", "b2", "b3", "b4"}));
        qInfo() << "shown after" << shown.elapsed() << "ms";
        // The controller the view itself uses, so its rows are the ones on screen.
        auto *area = view.rootObject()->property("controller").value<ChatAreaController *>();
        QCOMPARE(area->lastMessageId(), QString("b4"));

        // "ontem" is no readable time, the reactions are a string instead of an array and the
        // author is a string instead of an object; each leaves its own part of the row empty.
        QVERIFY(area->rowFor("b2")->headerTime().isEmpty());
        QVERIFY(area->rowFor("b2")->reactionGroups().isEmpty());
        QVERIFY(!area->rowFor("b2")->hasAuthor());

        // Rows reused for edited messages of every length, while scrolling both ways.
        for (int i = 0; i < 40; ++i) {
            // Authors alternate and the times are seven minutes apart, so none of these rows is
            // grouped. The lengths run from 40 to 99 characters: i = 9 gives 40 + 63 % 60 = 43.
            QJsonObject m = message(QStringLiteral("e%1").arg(i), QString("u%1").arg(i % 3), at(i * 7),
                                    QString(40 + (i * 7) % 60, QLatin1Char('m')));
            // Two rows in three are marked as edited, so a reused row changes between having the
            // mark and not having it.
            if (i % 3 != 1)
                m.insert("editedAt", at(i * 7 + 1));
            s.services.chat().addMessage(m);
        }
        QObject *list = view.rootObject()->findChild<QObject *>("messageList");
        // Each jump replaces the visible rows, and the short waits let the event loop build them
        // before the next jump.
        for (int pass = 0; pass < 3; ++pass) {
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            QTest::qWait(30);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTest::qWait(30);
        }
        QCOMPARE(area->lastMessageId(), QString("e39"));

        // Scrolled to the top, the markup row shows its text as it came.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // Not findItem(), which stops at the first item of a name: many rows have a "messageText",
        // so the text must match too. The lambda runs anew at each try and gives false until the
        // row has been created.
        QTRY_VERIFY([&] {
            QList<QQuickItem *> pending{view.rootObject()};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeFirst();
                if (item->objectName() == "messageText" && item->property("text") == markup)
                    return item->property("textFormat").toInt() == 0; // Text.PlainText
                pending += item->childItems();
            }
            return false;
        }());
    }

    // The real views: Enter sends and Shift+Enter breaks the line; an edit cancelled with
    // Escape keeps what was typed; removing the reaction whose pill has the focus moves the
    // focus to the 👍 button.
    void views()
    {
        FixtureServer fixture;
        // The history has one message and its one reaction, both by "me", so the user may edit the
        // message and pressing the pill takes the reaction back. A request that is neither DELETE
        // nor history gets a 201 with an empty message.
        fixture.handler = [](const FixtureServer::Request &r) {
            if (r.method == "DELETE")
                return FixtureServer::Reply::raw(204, {});
            if (r.path.startsWith("/api/messages/channel/")) {
                QJsonObject m = message("m1", "me", at(0), "primeira");
                m.insert("reactions", QJsonArray{reaction("r1", "m1", "me", "🎉")});
                return FixtureServer::Reply::json(200, {{"messages", QJsonArray{m}}});
            }
            return FixtureServer::Reply::json(201, {{"message", QJsonObject()}});
        };
        Session s(fixture.baseUrl());
        QQuickView view;
        s.services.attach(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{"channel", s.channel("c1")}});
        view.setSource(QUrl("qrc:/Veskar/App/components/ChatArea.qml"));
        // Printed before the status check, which would end the test without saying what is wrong
        // in the QML.
        for (const QQmlError &e : view.errors())
            qWarning().noquote() << e.toString();
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        // The pill comes with the history answer, so once it is there the message is loaded and
        // drawn.
        QTRY_VERIFY(findItem(root, "reactionPill"));

        // Composer keys.
        QQuickItem *field = findItem(root, "messageField");
        // The keys below are sent to the window and reach the field only if it has the focus.
        field->forceActiveFocus();
        typeText(&view, "oi");
        QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
        typeText(&view, "tudo bem?");
        QCOMPARE(field->property("text").toString(), QString("oi\ntudo bem?"));
        // The line break must not have sent anything. The history was asked for under a longer
        // path, so it does not count here.
        QVERIFY(fixture.requestsTo("/api/messages").isEmpty());
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(fixture.requestsTo("/api/messages").size(), 1);
        QCOMPARE(fixture.requestsTo("/api/messages").first().json().value("content").toString(),
                 QString("oi\ntudo bem?"));
        // Emptied only once the answer is in, hence the polling.
        QTRY_COMPARE(field->property("text").toString(), QString());

        // Edit, type, Escape, edit again: the typed text is back.
        auto *area = root->property("controller").value<ChatAreaController *>();
        MessageRowController *row = area->rowFor("m1");
        row->startEditing();
        // The field appears after the event loop has run. The typed text lands behind "primeira",
        // so the field must have taken the focus with the cursor at the end.
        QTRY_VERIFY(findItem(root, "editField"));
        typeText(&view, " editada");
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!row->editing());
        row->startEditing();
        QTRY_VERIFY(findItem(root, "editField"));
        QCOMPARE(findItem(root, "editField")->property("text").toString(),
                 QString("primeira editada"));
        // Leaves the edit again, so that the focus can move to the pill without an open editor.
        QTest::keyClick(&view, Qt::Key_Escape);

        // The pill of the only 🎉 reaction, focused and pressed with Space.
        QQuickItem *pill = findItem(root, "reactionPill");
        pill->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_Space);
        // The reaction was the only one of its group, so the pill disappears with it and takes the
        // focused item away.
        QTRY_VERIFY(!findItem(root, "reactionPill"));
        // There may be no focused item for a moment, and the next line uses the pointer without
        // checking it.
        QTRY_VERIFY(view.activeFocusItem());
        QCOMPARE(view.activeFocusItem()->objectName(), QString("thumbsButton"));
        QVERIFY(findItem(root, "thumbsButton"));
    }
};

// Sets up an application object with GUI support, which the QQuickView tests need, and runs the
// slots.
QTEST_MAIN(TestConversationRules)
#include "tst_conversation_rules.moc"
