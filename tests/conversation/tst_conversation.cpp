// Two people talking through veskar-server: a message sent by one appears at both, as do its
// edit, its reactions and its deletion; a message posted while one side was cut off reaches it
// once it is back.
#include "JsonHttp.h"
#include "ServerProcess.h"
#include "SignedInClient.h"

#include "Services.h"
#include "api/SessionStore.h"
#include "components/ChatAreaController.h"
#include "components/MessageInputController.h"
#include "components/MessageRowController.h"
#include "pages/ChatController.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString kThumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");

QString contentOf(const ChatStore &chat, const QString &id)
{
    for (const QJsonObject &m : chat.messages())
        if (m.value("id").toString() == id)
            return m.value("content").toString();
    return {};
}

QStringList contents(const ChatStore &chat)
{
    QStringList list;
    for (const QJsonObject &m : chat.messages())
        list << m.value("content").toString();
    return list;
}
} // namespace

class TestConversation : public QObject
{
    Q_OBJECT

    ServerProcess server;
    QHash<QString, QString> passwords;

    // One person in the chat screen with the open channel's timeline and composer.
    struct Person : SignedInClient
    {
        std::unique_ptr<ChatController> chat;
        std::unique_ptr<ChatAreaController> area;
        std::unique_ptr<MessageInputController> composer;
        QString token() const { return services->session().accessToken(); }
        ChatStore &store() const { return services->chat(); }
    };

    std::unique_ptr<Person> signIn(const QString &email)
    {
        auto p = std::make_unique<Person>();
        signInTo(*p, server, email, passwords.value(email));
        p->chat = std::make_unique<ChatController>();
        p->chat->setServices(p->services.get());
        p->chat->open();
        p->area = std::make_unique<ChatAreaController>();
        p->area->setServices(p->services.get());
        p->composer = std::make_unique<MessageInputController>();
        p->composer->setServices(p->services.get());
        // The timeline follows the open channel, as the chat screen's slot does.
        Person *raw = p.get();
        connect(raw->chat.get(), &ChatController::currentChannelChanged, raw->area.get(),
                [raw] { raw->area->setChannel(raw->chat->currentChannel().toVariantMap()); });
        raw->area->setChannel(raw->chat->currentChannel().toVariantMap());
        return p;
    }

    static bool ready(const Person &p)
    {
        return !p.chat->loading() && p.services->realtime().isAuthenticated()
            && !p.store().currentChannelId().isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString()));
        passwords = server.demoPasswords();
        QVERIFY(passwords.contains("bia@veskar.local"));
    }

    void roadOfAMessage()
    {
        auto bia = signIn("bia@veskar.local");
        auto caio = signIn("caio@veskar.local");
        QTRY_VERIFY(ready(*bia) && ready(*caio));
        QCOMPARE(bia->store().currentChannelId(), caio->store().currentChannelId());
        QTRY_VERIFY(!bia->store().messages().isEmpty());
        const QJsonObject first = bia->store().messages().first();

        // Sent as an answer: shown at both, with the answered message.
        bia->store().setReplyTo(first);
        bia->composer->edit("  Bora jogar hoje?  ");
        bia->composer->send();
        QTRY_VERIFY(contents(caio->store()).contains("Bora jogar hoje?"));
        QTRY_VERIFY(contents(bia->store()).contains("Bora jogar hoje?"));
        QTRY_VERIFY(!bia->composer->replying()); // her answer may come after the event
        const QJsonObject sent = bia->store().messages().last();
        const QString id = sent.value("id").toString();
        QCOMPARE(sent.value("replyTo").toObject().value("id"), first.value("id"));
        QCOMPARE(caio->area->lastMessageId(), id);

        // Edited by its author.
        MessageRowController *own = bia->area->rowFor(id);
        QVERIFY(own && own->mayEdit());
        own->startEditing();
        own->setEditText(" Bora jogar às 21h? ");
        own->saveEdit();
        QTRY_VERIFY(!own->editing());
        QTRY_COMPARE(contentOf(caio->store(), id), QString("Bora jogar às 21h?"));
        QCOMPARE(contentOf(bia->store(), id), QString("Bora jogar às 21h?"));
        MessageRowController *theirs = caio->area->rowFor(id);
        QVERIFY(!theirs->mayEdit() && !theirs->mayDelete());
        QVERIFY(!theirs->message().value("editedAt").isNull());

        // A reaction from the other side, seen by the author.
        theirs->toggle(kThumbs);
        QTRY_COMPARE(theirs->statusText(), "Você reagiu com " + kThumbs + ".");
        QTRY_COMPARE(own->reactionGroups().size(), 1);
        QVERIFY(!own->thumbsMine());
        QVERIFY(theirs->thumbsMine());

        // Deleted by its author, through the confirmation.
        own->trigger("delete");
        QVERIFY(own->confirmOpen());
        own->confirmDelete();
        QTRY_VERIFY(contentOf(caio->store(), id).isEmpty());
        QTRY_VERIFY(contentOf(bia->store(), id).isEmpty());
        QVERIFY(caio->area->lastMessageId() != id);
    }

    // The server goes away and comes back; another account posts before this client is back.
    // After it authenticates again the missed message appears, in place, and nothing shown is
    // reset.
    void missedWhileDisconnected()
    {
        auto bia = signIn("bia@veskar.local");
        QTRY_VERIFY(ready(*bia));
        QTRY_VERIFY(!bia->store().messages().isEmpty());
        const QString channel = bia->store().currentChannelId();
        const QString known = bia->store().messages().first().value("id").toString();
        MessageRowController *row = bia->area->rowFor(known);
        QSignalSpy reset(bia->store().messagesModel(), &QAbstractItemModel::modelReset);
        const int before = int(bia->store().messages().size());

        const QString port = QString::number(QUrl(server.baseUrl()).port());
        server.stop();
        QTRY_VERIFY(!bia->services->realtime().isAuthenticated());
        // A few failed attempts in, the next one is seconds away: time enough for the post below
        // to happen while she is away, even on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(bia->services->realtime().reconnectAttempts() >= 3, 20000);
        QVERIFY2(server.start({"--listen", "127.0.0.1:" + port}), qPrintable(server.errorString()));
        QCOMPARE(QString::number(QUrl(server.baseUrl()).port()), port);

        const JsonReply login = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            {{"email", "caio@veskar.local"}, {"password", passwords.value("caio@veskar.local")}});
        const QString caio = login.json.value("tokens").toObject().value("accessToken").toString();
        const JsonReply posted =
            jsonhttp::request("POST", server.baseUrl() + "/api/messages",
                              {{"content", "Enquanto você estava fora"}, {"channelId", channel}},
                              caio);
        QVERIFY2(posted.status == 201 || posted.status == 200, posted.body.constData());
        QVERIFY(!bia->services->realtime().isAuthenticated());

        QTRY_VERIFY_WITH_TIMEOUT(bia->services->realtime().isAuthenticated(), 40000);
        QTRY_COMPARE(bia->store().messages().size(), qsizetype(before + 1));
        QCOMPARE(bia->store().messages().last().value("content").toString(),
                 QString("Enquanto você estava fora"));
        QCOMPARE(bia->area->lastMessageId(),
                 posted.json.value("message").toObject().value("id").toString());
        QCOMPARE(reset.count(), 0);
        QCOMPARE(bia->area->rowFor(known), row);
    }
};

QTEST_MAIN(TestConversation)
#include "tst_conversation.moc"
