/*
 * Drives the chat store and the layout store through scripted operations and compares what a
 * reader, a view and a listener get from them. In the large table a row holds its operations as
 * JSON text: J parses it, apply turns each entry into a method call, and stateField reads the
 * outcome back in the same JSON shape. ModelLog and a signal spy are attached between a row's
 * setup and its observed operations, so setup leaves no trace in them. Smaller tests cover model
 * roles, copied lists, the reply target as a property and calls from script. Stores live on the
 * stack of the test that uses them, so rows share no state.
 */
#include "stores/ChatStore.h"
#include "stores/UiStore.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Parses the JSON text of a table cell. Malformed text ends the whole run through qFatal, because
// a typo that quietly became an empty value could let a row pass without running its operations.
QJsonValue J(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test table: %s", qPrintable(error.errorString()));
    // Operation lists are arrays and expectations are objects; both leave as QJsonValue so that
    // one column type fits either.
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Runs one operation written as {"op": name, ...arguments}.
void apply(ChatStore &store, const QJsonObject &op)
{
    // The main argument sits under "arg"; operations that need a second one carry it beside that,
    // as "id" or "typing".
    const QString name = op.value("op").toString();
    // A missing or wrongly typed value converts to an empty array, object or string further down,
    // so apply itself rejects no argument and the store gets to see the bad input.
    const QJsonValue a = op.value("arg");
    if (name == "setChannels")
        store.setChannels(a.toArray());
    else if (name == "setCategories")
        store.setCategories(a.toArray());
    else if (name == "setCurrentChannel")
        store.setCurrentChannel(a.toString());
    else if (name == "setMessages")
        store.setMessages(a.toArray());
    else if (name == "addMessage")
        store.addMessage(a.toObject());
    else if (name == "updateMessage")
        store.updateMessage(op.value("id").toString(), a.toObject());
    else if (name == "deleteMessage")
        store.deleteMessage(a.toString());
    else if (name == "setUsers")
        store.setUsers(a.toArray());
    else if (name == "updateUserStatus")
        store.updateUserStatus(op.value("id").toString(), a.toString());
    else if (name == "updateUserRole")
        store.updateUserRole(op.value("id").toString(), a.toString());
    else if (name == "setVoicePresence")
        store.setVoicePresence(a.toArray());
    else if (name == "setTyping")
        store.setTyping(a.toObject(), op.value("typing").toBool());
    else if (name == "addReaction")
        store.addReaction(a.toObject());
    else if (name == "removeReaction")
        store.removeReaction(a.toObject());
    else if (name == "setReplyTo")
        store.setReplyTo(a.toObject());
    else
        qFatal("unknown operation %s", qPrintable(name));
}

// Keeps the order of the list, so comparing the result with a table entry checks the position of
// records as well as their content.
QJsonArray arrayOf(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &o : list)
        array.append(o);
    return array;
}

// The state a view or handler can read, in the shape of the expectation tables.
QJsonValue stateField(const ChatStore &store, const QString &field)
{
    // The names accepted here are the keys a row may use in its "expected" object; a new store
    // field needs a branch here before a row can check it.
    if (field == "channels")
        return arrayOf(store.channels());
    if (field == "categories")
        return arrayOf(store.categories());
    if (field == "messages")
        return arrayOf(store.messages());
    if (field == "users")
        return arrayOf(store.users());
    if (field == "voicePresence")
        return arrayOf(store.voicePresence());
    if (field == "typingUsers")
        return arrayOf(store.typingUsers());
    // An empty channel id is presented as JSON null, which lets a row write
    // "currentChannelId":null for no selection.
    if (field == "currentChannelId")
        return store.currentChannelId().isEmpty() ? QJsonValue() : store.currentChannelId();
    // Without a reply target the result is null and not an empty object, so the two cannot be
    // confused in a comparison.
    if (field == "replyTo")
        return store.hasReplyTo() ? QJsonValue(store.replyTo()) : QJsonValue();
    // A misspelt field name in a row ends the run here. qFatal does not return, which is why no
    // value follows it.
    qFatal("unknown field %s", qPrintable(field));
}

// Logs every model signal of the store as "<list> <signal> <first>-<last>".
class ModelLog
{
public:
    // Connects to all six list models at once, so a row also fails when an operation disturbs a
    // list it should leave alone. The handlers keep a pointer to this object: it has to stay at
    // its address and exist for as long as operations run on the store.
    explicit ModelLog(ChatStore &store)
    {
        watch("channels", store.channelsModel());
        watch("categories", store.categoriesModel());
        watch("messages", store.messagesModel());
        watch("users", store.usersModel());
        watch("voicePresence", store.voicePresenceModel());
        watch("typingUsers", store.typingUsersModel());
    }
    // One entry per signal in order of arrival, across all models. A restarted typing entry, for
    // example, gives "typingUsers remove 0-0" followed by "typingUsers insert 1-1".
    QStringList lines;

private:
    // Takes the list's name by value into each handler, as the signals themselves do not say which
    // list they come from. The model is also the context object, so the connections end with it.
    void watch(const QString &name, QAbstractItemModel *model)
    {
        // Both ends of the range are inclusive: three rows put into an empty list are logged as
        // "insert 0-2".
        QObject::connect(
            model, &QAbstractItemModel::rowsInserted, model,
            [this, name](const QModelIndex &, int first, int last) {
                lines << QStringLiteral("%1 insert %2-%3").arg(name).arg(first).arg(last);
            });
        QObject::connect(
            model, &QAbstractItemModel::rowsRemoved, model,
            [this, name](const QModelIndex &, int first, int last) {
                lines << QStringLiteral("%1 remove %2-%3").arg(name).arg(first).arg(last);
            });
        // Logs the rows of the change and leaves out the roles, so a row cannot state which fields
        // a view was told about.
        QObject::connect(
            model, &QAbstractItemModel::dataChanged, model,
            [this, name](const QModelIndex &from, const QModelIndex &to) {
                lines << QStringLiteral("%1 change %2-%3").arg(name).arg(from.row()).arg(to.row());
            });
        // A reset carries no range; the line is just the list's name and the word, as in "channels
        // reset".
        QObject::connect(model, &QAbstractItemModel::modelReset, model,
                         [this, name] { lines << name + " reset"; });
    }
};

} // namespace

// The chat and layout stores: every operation's rule, the state after it, the model signals a
// view receives and the number of notifications.
class TestStores : public QObject
{
    Q_OBJECT

private slots:
    void chatStoreOperations_data()
    {
        // Values streamed into a row must have exactly the type of their column and come in this
        // order, or Qt Test stops the run. That is why an empty log is written as QStringList{}.
        QTest::addColumn<QJsonValue>("setup");     // operations before observing
        QTest::addColumn<QJsonValue>("act");       // operations observed
        QTest::addColumn<QJsonValue>("expected");  // fields of the state afterwards
        QTest::addColumn<QStringList>("signals_"); // model signals of `act`
        QTest::addColumn<int>("notifications");    // changed() emitted by `act`

        // Messages of channel c1.
        QTest::newRow("addMessage appends one row")
            << J(R"([{"op":"setCurrentChannel","arg":"c1"},
                     {"op":"addMessage","arg":{"id":"m1","channelId":"c1","content":"a"}}])")
            << J(R"([{"op":"addMessage","arg":{"id":"m2","channelId":"c1","content":"b"}}])")
            << J(R"({"messages":[{"id":"m1","channelId":"c1","content":"a"},
                                 {"id":"m2","channelId":"c1","content":"b"}]})")
            << QStringList{"messages insert 1-1"} << 1;
        // The second record is dropped whole, not merged: "outra" never shows up. Changing a held
        // message is the job of updateMessage.
        QTest::newRow("addMessage with a known id keeps the first copy")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","content":"primeira"}}])")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","content":"outra"}}])")
            << J(R"({"messages":[{"id":"m1","content":"primeira"}]})") << QStringList{} << 0;
        // The three new rows are reported as a single range with a single notification, not as
        // three inserts.
        QTest::newRow("setMessages fills an empty list row by row")
            << J(R"([])")
            << J(R"([{"op":"setMessages","arg":[{"id":"m1"},{"id":"m2"},{"id":"m3"}]}])")
            << J(R"({"messages":[{"id":"m1"},{"id":"m2"},{"id":"m3"}]})")
            << QStringList{"messages insert 0-2"} << 1;
        // The held rows m3 and m4 are recognised by id and slide from 0-1 to 2-3. The view hears
        // of the two new rows alone, with no reset and no change to the old ones.
        QTest::newRow("setMessages with an older page in front inserts at the top")
            << J(R"([{"op":"setMessages","arg":[{"id":"m3"},{"id":"m4"}]}])")
            << J(R"([{"op":"setMessages","arg":[{"id":"m1"},{"id":"m2"},{"id":"m3"},{"id":"m4"}]}])")
            << J(R"({"messages":[{"id":"m1"},{"id":"m2"},{"id":"m3"},{"id":"m4"}]})")
            << QStringList{"messages insert 0-1"} << 1;
        // The patch names id, content and editedAt. Content is replaced, editedAt is added, and
        // the author, the quoted message and the reactions stay because the patch does not mention
        // them. The second message proves that the update touches row 0 alone.
        QTest::newRow("updateMessage merges field by field")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","authorId":"u1","content":"oi",
                       "author":{"id":"u1","username":"ana"},"replyTo":{"id":"m0","content":"?"},
                       "reactions":[{"id":"r1","messageId":"m1","userId":"u2","emoji":"👍"}]}},
                     {"op":"addMessage","arg":{"id":"m2","content":"fica"}}])")
            << J(R"([{"op":"updateMessage","id":"m1",
                      "arg":{"id":"m1","content":"olá","editedAt":"2026-01-02T10:00:00Z"}}])")
            << J(R"({"messages":[{"id":"m1","authorId":"u1","content":"olá",
                       "editedAt":"2026-01-02T10:00:00Z",
                       "author":{"id":"u1","username":"ana"},"replyTo":{"id":"m0","content":"?"},
                       "reactions":[{"id":"r1","messageId":"m1","userId":"u2","emoji":"👍"}]},
                      {"id":"m2","content":"fica"}]})")
            << QStringList{"messages change 0-0"} << 1;
        // An update is no way to add a message: the patch for m9 is dropped without a signal or a
        // notification.
        QTest::newRow("updateMessage of an unknown id changes nothing")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","content":"oi"}}])")
            << J(R"([{"op":"updateMessage","id":"m9","arg":{"content":"x"}}])")
            << J(R"({"messages":[{"id":"m1","content":"oi"}]})") << QStringList{} << 0;
        // Two deletions are observed but one counts: m2 leaves row 1, while m9 is not held and
        // adds neither a log line nor a notification.
        QTest::newRow("deleteMessage removes its row")
            << J(R"([{"op":"setMessages","arg":[{"id":"m1"},{"id":"m2"},{"id":"m3"}]}])")
            << J(R"([{"op":"deleteMessage","arg":"m2"},{"op":"deleteMessage","arg":"m9"}])")
            << J(R"({"messages":[{"id":"m1"},{"id":"m3"}]})") << QStringList{"messages remove 1-1"}
            << 1;
        // Deleting leaves no memory of the id. The rule that the first copy wins applies to
        // messages held now, so m1 comes back with its new content "b".
        QTest::newRow("a deleted id may arrive again")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","content":"a"}},
                     {"op":"deleteMessage","arg":"m1"}])")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","content":"b"}}])")
            << J(R"({"messages":[{"id":"m1","content":"b"}]})")
            << QStringList{"messages insert 0-0"} << 1;

        // Channel switch.
        QTest::newRow("selecting the current channel keeps messages and reply target")
            << J(R"([{"op":"setCurrentChannel","arg":"c1"},{"op":"addMessage","arg":{"id":"m1"}},
                     {"op":"setReplyTo","arg":{"id":"m1"}}])")
            << J(R"([{"op":"setCurrentChannel","arg":"c1"}])")
            << J(R"({"currentChannelId":"c1","messages":[{"id":"m1"}],"replyTo":{"id":"m1"}})")
            << QStringList{} << 0;
        // Typing entries and voice presence carry their own channelId and outlive the switch, even
        // the typing entry for the channel just left. Selecting c2, dropping two messages and
        // clearing the reply target together make one notification.
        QTest::newRow("switching the channel clears messages and reply target only")
            << J(R"([{"op":"setCurrentChannel","arg":"c1"},
                     {"op":"setMessages","arg":[{"id":"m1"},{"id":"m2"}]},
                     {"op":"setReplyTo","arg":{"id":"m1"}},
                     {"op":"setTyping","typing":true,"arg":{"userId":"u1","channelId":"c1"}},
                     {"op":"setVoicePresence","arg":[{"userId":"u2","channelId":"v1"}]}])")
            << J(R"([{"op":"setCurrentChannel","arg":"c2"}])")
            << J(R"({"currentChannelId":"c2","messages":[],"replyTo":null,
                     "typingUsers":[{"userId":"u1","channelId":"c1"}],
                     "voicePresence":[{"userId":"u2","channelId":"v1"}]})")
            << QStringList{"messages remove 0-1"} << 1;
        // An empty id stands for no selection and counts as a switch, so the message of c1 is
        // removed just as when moving to another channel.
        QTest::newRow("no channel")
            << J(R"([{"op":"setCurrentChannel","arg":"c1"},{"op":"addMessage","arg":{"id":"m1"}}])")
            << J(R"([{"op":"setCurrentChannel","arg":""}])")
            << J(R"({"currentChannelId":null,"messages":[]})") << QStringList{"messages remove 0-0"}
            << 1;

        // Reactions.
        QTest::newRow("addReaction for a message not held changes nothing")
            << J(R"([{"op":"addMessage","arg":{"id":"m1"}}])")
            << J(R"([{"op":"addReaction","arg":{"id":"r1","messageId":"m9","userId":"u1","emoji":"👍"}}])")
            << J(R"({"messages":[{"id":"m1"}]})") << QStringList{} << 0;
        // The message has no "reactions" field at first; the first reaction creates it. Reactions
        // live inside the message record, so the view sees a change of that row and not an insert.
        QTest::newRow("addReaction on a message without reactions")
            << J(R"([{"op":"addMessage","arg":{"id":"m1"}}])")
            << J(R"([{"op":"addReaction","arg":{"id":"r1","messageId":"m1","userId":"u1","emoji":"👍"}}])")
            << J(R"({"messages":[{"id":"m1","reactions":[
                     {"id":"r1","messageId":"m1","userId":"u1","emoji":"👍"}]}]})")
            << QStringList{"messages change 0-0"} << 1;
        // The old r1 is taken out and the new one appended, so the order turns from r1, r2 into
        // r2, r1 and the emoji of r1 changes. Both steps appear as one change of the message's
        // row.
        QTest::newRow("addReaction with a known id replaces it at the end")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","reactions":[
                       {"id":"r1","messageId":"m1","userId":"u1","emoji":"👍"},
                       {"id":"r2","messageId":"m1","userId":"u2","emoji":"❤️"}]}}])")
            << J(R"([{"op":"addReaction","arg":{"id":"r1","messageId":"m1","userId":"u1","emoji":"🎉"}}])")
            << J(R"({"messages":[{"id":"m1","reactions":[
                       {"id":"r2","messageId":"m1","userId":"u2","emoji":"❤️"},
                       {"id":"r1","messageId":"m1","userId":"u1","emoji":"🎉"}]}]})")
            << QStringList{"messages change 0-0"} << 1;
        // Reactions are told apart by id alone. The ids ra and rb differ, so both stay although
        // person, message and emoji are the same.
        QTest::newRow("one emoji of one person under two ids is held twice")
            << J(R"([{"op":"addMessage","arg":{"id":"m1"}},
                     {"op":"addReaction","arg":{"id":"ra","messageId":"m1","userId":"u1","emoji":"👍"}}])")
            << J(R"([{"op":"addReaction","arg":{"id":"rb","messageId":"m1","userId":"u1","emoji":"👍"}}])")
            << J(R"({"messages":[{"id":"m1","reactions":[
                       {"id":"ra","messageId":"m1","userId":"u1","emoji":"👍"},
                       {"id":"rb","messageId":"m1","userId":"u1","emoji":"👍"}]}]})")
            << QStringList{"messages change 0-0"} << 1;
        // Removal matches person and emoji within the message and needs no reaction id. Here ra
        // and rb go together, rx stays because it belongs to u2, and ry stays because its emoji
        // differs.
        QTest::newRow("removeReaction takes every copy of that person's emoji")
            << J(R"([{"op":"addMessage","arg":{"id":"m1","reactions":[
                       {"id":"ra","messageId":"m1","userId":"u1","emoji":"👍"},
                       {"id":"rx","messageId":"m1","userId":"u2","emoji":"👍"},
                       {"id":"ry","messageId":"m1","userId":"u1","emoji":"❤️"},
                       {"id":"rb","messageId":"m1","userId":"u1","emoji":"👍"}]}}])")
            << J(R"([{"op":"removeReaction","arg":{"messageId":"m1","userId":"u1","emoji":"👍"}}])")
            << J(R"({"messages":[{"id":"m1","reactions":[
                       {"id":"rx","messageId":"m1","userId":"u2","emoji":"👍"},
                       {"id":"ry","messageId":"m1","userId":"u1","emoji":"❤️"}]}]})")
            << QStringList{"messages change 0-0"} << 1;
        // Nothing matches, yet m2 gains an empty "reactions" array. The record therefore differs
        // from before, and row 1 is reported as changed; m1 stays without the field.
        QTest::newRow("removeReaction on a message without reactions leaves an empty list")
            << J(R"([{"op":"addMessage","arg":{"id":"m1"}},{"op":"addMessage","arg":{"id":"m2"}}])")
            << J(R"([{"op":"removeReaction","arg":{"messageId":"m2","userId":"u1","emoji":"👍"}}])")
            << J(R"({"messages":[{"id":"m1"},{"id":"m2","reactions":[]}]})")
            << QStringList{"messages change 1-1"} << 1;

        // Typing.
        QTest::newRow("a repeated start moves the entry to the end")
            << J(R"([{"op":"setTyping","typing":true,"arg":{"userId":"u1","channelId":"c1","username":"ana"}},
                     {"op":"setTyping","typing":true,"arg":{"userId":"u2","channelId":"c1","username":"bia"}}])")
            << J(R"([{"op":"setTyping","typing":true,"arg":{"userId":"u1","channelId":"c1","username":"ana"}}])")
            << J(R"({"typingUsers":[{"userId":"u2","channelId":"c1","username":"bia"},
                                    {"userId":"u1","channelId":"c1","username":"ana"}]})")
            << QStringList{"typingUsers remove 0-0", "typingUsers insert 1-1"} << 1;
        // An entry is identified by person and channel together, so u1 can be typing in two
        // channels at once. The stop carries no username, which shows that the two ids are enough
        // to find it.
        QTest::newRow("a stop removes only the entry of its channel")
            << J(R"([{"op":"setTyping","typing":true,"arg":{"userId":"u1","channelId":"c1","username":"ana"}},
                     {"op":"setTyping","typing":true,"arg":{"userId":"u1","channelId":"c2","username":"ana"}}])")
            << J(R"([{"op":"setTyping","typing":false,"arg":{"userId":"u1","channelId":"c1"}}])")
            << J(R"({"typingUsers":[{"userId":"u1","channelId":"c2","username":"ana"}]})")
            << QStringList{"typingUsers remove 0-0"} << 1;
        // The end state alone would not tell a silent store from one that notifies needlessly; the
        // empty log and the zero do.
        QTest::newRow("a stop of someone not typing changes nothing")
            << J(R"([])")
            << J(R"([{"op":"setTyping","typing":false,"arg":{"userId":"u1","channelId":"c1"}}])")
            << J(R"({"typingUsers":[]})") << QStringList{} << 0;

        // People.
        QTest::newRow("updateUserStatus rewrites one field")
            << J(R"([{"op":"setUsers","arg":[{"id":"u1","username":"ana","status":"online"},
                                             {"id":"u2","username":"bia","status":"online"}]}])")
            << J(R"([{"op":"updateUserStatus","id":"u2","arg":"dnd"}])")
            << J(R"({"users":[{"id":"u1","username":"ana","status":"online"},
                              {"id":"u2","username":"bia","status":"dnd"}]})")
            << QStringList{"users change 1-1"} << 1;
        // A status may name a person who is not in the list; it is dropped, and no partial record
        // with just an id and a status appears.
        QTest::newRow("updateUserStatus of someone unknown adds nobody")
            << J(R"([{"op":"setUsers","arg":[{"id":"u1","status":"online"}]}])")
            << J(R"([{"op":"updateUserStatus","id":"u9","arg":"idle"}])")
            << J(R"({"users":[{"id":"u1","status":"online"}]})") << QStringList{} << 0;
        // The second operation names u9, who is not held, so two calls still give one change and
        // one notification.
        QTest::newRow("updateUserRole rewrites one field")
            << J(R"([{"op":"setUsers","arg":[{"id":"u1","role":"member"}]}])")
            << J(R"([{"op":"updateUserRole","id":"u1","arg":"moderator"},
                     {"op":"updateUserRole","id":"u9","arg":"admin"}])")
            << J(R"({"users":[{"id":"u1","role":"moderator"}]})") << QStringList{"users change 0-0"}
            << 1;
        // Records are compared one by one: u1 and u3 differ and u2 does not, so two separate
        // ranges are logged instead of one from 0 to 2. The whole call still notifies once.
        QTest::newRow("a fresh user list with the same people updates rows in place")
            << J(R"([{"op":"setUsers","arg":[{"id":"u1","status":"online"},{"id":"u2"},{"id":"u3"}]}])")
            << J(R"([{"op":"setUsers","arg":[{"id":"u1","status":"idle"},{"id":"u2"},{"id":"u3","bio":"x"}]}])")
            << J(R"({"users":[{"id":"u1","status":"idle"},{"id":"u2"},{"id":"u3","bio":"x"}]})")
            << QStringList{"users change 0-0", "users change 2-2"} << 1;
        // The ids are the same but their order is not, which rules out updating rows in place. The
        // model resets, so a view rebuilds its rows, unlike the older page of messages above,
        // which is a plain insert.
        QTest::newRow("a reordered channel list is shown anew, in the server's order")
            << J(R"([{"op":"setChannels","arg":[{"id":"a"},{"id":"b"},{"id":"c"}]}])")
            << J(R"([{"op":"setChannels","arg":[{"id":"c"},{"id":"a"},{"id":"b"}]}])")
            << J(R"({"channels":[{"id":"c"},{"id":"a"},{"id":"b"}]})")
            << QStringList{"channels reset"} << 1;
        // The new list equals the held one, so a caller may hand over the same list repeatedly
        // without making views redraw.
        QTest::newRow("an unchanged voice presence poll is silent")
            << J(R"([{"op":"setVoicePresence","arg":[{"userId":"u1","channelId":"v1","muted":false}]}])")
            << J(R"([{"op":"setVoicePresence","arg":[{"userId":"u1","channelId":"v1","muted":false}]}])")
            << J(R"({"voicePresence":[{"userId":"u1","channelId":"v1","muted":false}]})")
            << QStringList{} << 0;

        // Input that is not a record: logged and left out, nothing else moves.
        QTest::newRow("records without their key fields are refused")
            << J(R"([{"op":"addMessage","arg":{"id":"m1"}}])")
            << J(R"([{"op":"addMessage","arg":{"content":"sem id"}},
                     {"op":"addMessage","arg":{"id":7}},
                     {"op":"setTyping","typing":true,"arg":{"username":"ana"}},
                     {"op":"addReaction","arg":{"id":"r1","messageId":"m1","emoji":"👍"}},
                     {"op":"updateMessage","id":"","arg":{"content":"x"}}])")
            << J(R"({"messages":[{"id":"m1"}],"typingUsers":[]})") << QStringList{} << 0;
        // The string, the number and the null are skipped one by one; they neither void the whole
        // list nor leave gaps, so the valid category lands in row 0.
        QTest::newRow("list entries that are not objects are left out")
            << J(R"([])")
            << J(R"([{"op":"setCategories","arg":[{"id":"k1","name":"Geral"},"x",3,null]}])")
            << J(R"({"categories":[{"id":"k1","name":"Geral"}]})")
            << QStringList{"categories insert 0-0"} << 1;
    }

    // Runs one table row. The store is checked on three levels: the fields that can be read, the
    // exact sequence of model signals and the number of notifications.
    void chatStoreOperations()
    {
        QFETCH(QJsonValue, setup);
        QFETCH(QJsonValue, act);
        QFETCH(QJsonValue, expected);
        QFETCH(QStringList, signals_);
        QFETCH(int, notifications);

        // Declared first and therefore destroyed last, after the testers, the log and the spy that
        // point at it or its models.
        ChatStore store{nullptr};
        // Every list model keeps the rules any view relies on, through every step.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        // The testers are attached while the lists are still empty, so the setup operations are
        // checked too. In QtTest mode a broken model rule is reported as a failure of the current
        // row instead of aborting the program. The casts give the braced list one common element
        // type.
        for (QAbstractItemModel *model :
             {static_cast<QAbstractItemModel *>(store.channelsModel()),
              static_cast<QAbstractItemModel *>(store.categoriesModel()),
              static_cast<QAbstractItemModel *>(store.messagesModel()),
              static_cast<QAbstractItemModel *>(store.usersModel()),
              static_cast<QAbstractItemModel *>(store.voicePresenceModel()),
              static_cast<QAbstractItemModel *>(store.typingUsersModel())})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        // Replays the starting state through the same public operations, so a row can begin only
        // from a state the store itself can reach.
        for (const QJsonValue &op : setup.toArray())
            apply(store, op.toObject());

        // Created after setup; any earlier and the inserts that build the starting state would
        // appear in front of the expected lines.
        ModelLog log(store);
        // Counts notifications, not model signals: the two can differ, as when one call changes
        // two separate rows and notifies once.
        QSignalSpy changed(&store, &ChatStore::changed);
        for (const QJsonValue &op : act.toArray())
            apply(store, op.toObject());

        // Only the fields named by the row are compared. A row that must prove a field untouched
        // has to list it, as the channel switch does for typingUsers.
        const QJsonObject want = expected.toObject();
        for (auto it = want.begin(); it != want.end(); ++it)
            QCOMPARE(stateField(store, it.key()), it.value());
        // The whole list is compared, so a missing line, an extra one or a different order fails
        // the row.
        QCOMPARE(log.lines, signals_);
        QCOMPARE(changed.size(), notifications);
    }

    // Roles expose the record fields to views, and the model agrees with the direct read.
    void messageRowsExposeRecordFields()
    {
        // The record has nested values and a field named "extra", to show how each kind reaches a
        // view.
        ChatStore store{nullptr};
        store.addMessage(J(R"({"id":"m1","content":"oi","author":{"id":"u1","username":"ana"},
                                "reactions":[{"id":"r1","emoji":"👍"}],"extra":"kept"})")
                             .toObject());
        // The model belongs to the store, so it is used through a plain pointer and not deleted
        // here.
        RecordListModel *model = store.messagesModel();
        const QModelIndex row = model->index(0);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(row, model->roleOf("content")).toString(), QString("oi"));
        // Nested objects arrive as maps and arrays as lists, the forms in which QML can read them.
        QCOMPARE(model->data(row, model->roleOf("author")).toMap().value("username").toString(),
                 QString("ana"));
        QCOMPARE(model->data(row, model->roleOf("reactions")).toList().size(), 1);
        // The record has no editedAt; asking for it gives a null variant, which a view can test
        // for.
        QVERIFY(model->data(row, model->roleOf("editedAt")).isNull());
        // roleNames maps numbers to names, so key() looks the number up in reverse. The "record"
        // role returns the whole record, including "extra".
        const int recordRole = model->roleNames().key("record");
        QCOMPARE(model->data(row, recordRole).toMap().value("extra").toString(), QString("kept"));
        // The row seen by a view and the list seen by a handler have to be the same record, field
        // for field.
        QCOMPARE(model->get(0), store.messages().first());
        QCOMPARE(model->property("count").toInt(), 1);
    }

    // A reader's copy of a list is a snapshot: later operations do not change it.
    void readersKeepTheirSnapshot()
    {
        ChatStore store{nullptr};
        store.addMessage(QJsonObject{{"id", "m1"}});
        // Holds a list of one message by value. The next two calls cover both ways it could be
        // disturbed: a new element in the list and a new field inside the record m1.
        const QList<QJsonObject> before = store.messages();
        store.addMessage(QJsonObject{{"id", "m2"}});
        store.updateMessage("m1", QJsonObject{{"content", "x"}});
        // The copy still has m1 without "content", while the store has moved on to two messages.
        QCOMPARE(before, QList<QJsonObject>({QJsonObject{{"id", "m1"}}}));
        QCOMPARE(store.messages().size(), 2);
    }

    void replyTargetForViews()
    {
        ChatStore store{nullptr};
        // Read by name, the way a binding does. With no target the property is a null variant
        // rather than an empty map.
        QVERIFY(store.property("replyTo").isNull());
        store.setReplyTo(QJsonObject{{"id", "m1"}, {"content", "oi"}});
        QCOMPARE(store.property("replyTo").toMap().value("content").toString(), QString("oi"));
        // An empty object is the way to clear the target; the property returns to null and
        // hasReplyTo to false.
        store.setReplyTo({});
        QVERIFY(store.property("replyTo").isNull());
        QVERIFY(!store.hasReplyTo());
    }

    // Views call the operations from QML with script values.
    void operationsFromScript()
    {
        QJSEngine engine;
        ChatStore store{nullptr};
        UiStore ui{nullptr};
        // Both stores have no parent, and newQObject would by default hand such objects to the
        // script engine, whose garbage collector could then delete them. They live on the stack,
        // so ownership must stay with C++.
        QJSEngine::setObjectOwnership(&store, QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(&ui, QJSEngine::CppOwnership);
        engine.globalObject().setProperty("ChatStore", engine.newQObject(&store));
        engine.globalObject().setProperty("UiStore", engine.newQObject(&ui));
        // Script objects have to arrive as JSON objects, and null as an empty one that clears the
        // reply target. openAdmin is called with and without its argument, since the second form
        // depends on a default value being visible to script.
        const QJSValue result = engine.evaluate(R"(
            ChatStore.setCurrentChannel("c1");
            ChatStore.addMessage({id: "m1", channelId: "c1", content: "oi"});
            ChatStore.setReplyTo({id: "m1", content: "oi"});
            var answered = ChatStore.replyTo.content;
            ChatStore.setReplyTo(null);
            UiStore.openAdmin("u1");
            UiStore.openAdmin();
            [answered, ChatStore.replyTo, ChatStore.messagesModel.count,
             ChatStore.currentChannelId, UiStore.adminOpen, UiStore.adminUserId].join("|");
        )");
        // Checked first, so that a script exception shows its own message instead of a confusing
        // text mismatch.
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        // join writes null and the empty string as nothing. The second field is thus the cleared
        // reply target, and the last one the person dropped by openAdmin() without an id.
        QCOMPARE(result.toString(), QString("oi||1|c1|true|"));
        QVERIFY(!store.hasReplyTo());
    }

    void uiStoreOperations_data()
    {
        // Each operation is one string, a word with an optional argument after a space, such as
        // "openAdmin u1" or "expand 0".
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<bool>("adminOpen");
        QTest::addColumn<QString>("adminUserId");
        QTest::addColumn<bool>("callExpanded");
        QTest::addColumn<int>("notifications");

        // With no operations the row pins down the defaults: dialog closed, no person, call not
        // expanded.
        QTest::newRow("initial") << QStringList{} << false << QString() << false << 0;
        QTest::newRow("openAdmin on a person")
            << QStringList{"openAdmin u1"} << true << "u1" << false << 1;
        // The second call keeps the dialog open but drops u1, so the state changes again and a
        // second notification follows.
        QTest::newRow("openAdmin without an id after one with an id")
            << QStringList{"openAdmin u1", "openAdmin"} << true << QString() << false << 2;
        QTest::newRow("closeAdmin clears the person")
            << QStringList{"openAdmin u1", "closeAdmin"} << false << QString() << false << 2;
        // Setting the value already held is silent: two calls, one notification.
        QTest::newRow("call expanded, twice")
            << QStringList{"expand 1", "expand 1"} << false << QString() << true << 1;
        // The call view and the dialog are independent: collapsing the call leaves the dialog open
        // on u2. All three steps change something, hence three notifications.
        QTest::newRow("call collapsed keeps the dialog")
            << QStringList{"openAdmin u2", "expand 1", "expand 0"} << true << "u2" << false << 3;
    }

    void uiStoreOperations()
    {
        QFETCH(QStringList, ops);
        QFETCH(bool, adminOpen);
        QFETCH(QString, adminUserId);
        QFETCH(bool, callExpanded);
        QFETCH(int, notifications);

        UiStore ui{nullptr};
        QSignalSpy changed(&ui, &UiStore::changed);
        for (const QString &op : ops) {
            // The number of parts decides whether openAdmin uses its default argument. Any word
            // other than the two admin ones is taken as the expand operation, which must have a
            // second part because parts[1] is read without a check.
            const QStringList parts = op.split(' ');
            if (parts[0] == "openAdmin")
                parts.size() > 1 ? ui.openAdmin(parts[1]) : ui.openAdmin();
            else if (parts[0] == "closeAdmin")
                ui.closeAdmin();
            else
                ui.setCallExpanded(parts[1] == "1");
        }
        QCOMPARE(ui.adminOpen(), adminOpen);
        QCOMPARE(ui.adminUserId(), adminUserId);
        QCOMPARE(ui.callExpanded(), callExpanded);
        QCOMPARE(changed.size(), notifications);
    }
};

// Runs with a QCoreApplication and no window system, which models and the script engine do not
// need. The .moc include has to follow the class, as the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
