// The channel dialogs against veskar-server, with two people signed in: a channel the
// administrator creates appears in a member's sidebar; taking "Ver canal" from members removes
// it there live; the server's refusals reach the dialogs in its own words.
#include "Relay.h"
#include "ServerProcess.h"
#include "SignedInClient.h"

#include "Notices.h"
#include "Services.h"
#include "api/SessionStore.h"
#include "components/ChannelSettingsModalController.h"
#include "components/CreateChannelModalController.h"
#include "components/SidebarController.h"
#include "pages/ChatController.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Searches breadth first along the visual tree: items leave the front of the queue and their
// children join the back, so of two items with the same objectName the one nearer the root wins.
// Null when no item has the name.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == name)
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// The channel names of a sidebar's rows, as a person sees them.
QStringList sidebarChannels(SidebarController &sidebar)
{
    QAbstractItemModel *rows = sidebar.rows();
    // The role number is looked up by its name, so the test does not depend on the model's
    // numbering.
    const int role = rows->roleNames().key("channel");
    QStringList names;
    for (int i = 0; i < rows->rowCount(); ++i) {
        // A row whose value under this role is not a map converts to an empty one and is left out
        // of the list.
        const QVariantMap channel = rows->data(rows->index(i, 0), role).toMap();
        if (!channel.isEmpty())
            names << channel.value("name").toString();
    }
    return names;
}

// An empty object means that no channel has the name. This reads the store and not the sidebar's
// rows, so a test can tell a channel whose data is gone from one that merely has no row.
QJsonObject channelNamed(const ChatStore &chat, const QString &name)
{
    for (const QJsonObject &c : chat.channels())
        if (c.value("name").toString() == name)
            return c;
    return {};
}

} // namespace

// One server process serves all the test functions, so what one of them creates stays there for
// the next. QtTest runs initTestCase() first, which starts the server and fills `passwords`;
// signIn() needs both. Each function then signs in its own people and polls ready() before
// touching their stores.
class TestChannelDialogsServer : public QObject
{
    Q_OBJECT

    ServerProcess server;
    // By e-mail address, read from what the server printed while starting.
    QHash<QString, QString> passwords;

    // One person in the chat screen, with its sidebar.
    struct Person : SignedInClient
    {
        // Both controllers use the services held by the SignedInClient base. Members of a derived
        // class are destroyed before its base, so the controllers are gone before the services
        // are.
        std::unique_ptr<ChatController> chat;
        std::unique_ptr<SidebarController> sidebar;
        ChatStore &store() const { return services->chat(); }
        // Polled with QTRY_VERIFY. The realtime connection counts as well as the loaded chat,
        // because the member's sidebar is later expected to change with no request made on her
        // side.
        bool ready() const
        {
            return !chat->loading() && services->realtime().isAuthenticated()
                && !store().currentChannelId().isEmpty();
        }
    };

    // signInTo() comes first, as the controllers are handed the services it leaves in the person,
    // and open() follows setServices(). Returns without waiting for the chat to load: callers wait
    // for ready().
    std::unique_ptr<Person> signIn(const QString &email)
    {
        auto p = std::make_unique<Person>();
        signInTo(*p, server, email, passwords.value(email));
        p->chat = std::make_unique<ChatController>();
        p->chat->setServices(p->services.get());
        p->chat->open();
        p->sidebar = std::make_unique<SidebarController>();
        p->sidebar->setServices(p->services.get());
        return p;
    }

    // A dialog of Veskar.App in a window of its own, on this person's services.
    static std::unique_ptr<QQuickView> dialog(Person &p, const QString &file,
                                              const QVariantMap &properties)
    {
        // The services and the initial properties have to be in place before setSource(), which
        // creates the root object and evaluates its bindings. Callers keep the returned view in a
        // local that dies before the person whose services it uses.
        auto view = std::make_unique<QQuickView>();
        p.services->attach(*view->engine());
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(properties);
        view->setSource(QUrl("qrc:/Veskar/App/components/" + file));
        // A QML file that does not load is only reported here, so the cause stands in the test log
        // ahead of the check that fails.
        for (const QQmlError &e : view->errors())
            qWarning().noquote() << e.toString();
        view->resize(1000, 800);
        view->show();
        return view;
    }

private slots:
    void initTestCase()
    {
        // With --demo the startup output carries the accounts that demoPasswords() parses. If a
        // check fails in this function, QtTest skips the test functions.
        QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString()));
        passwords = server.demoPasswords();
        QVERIFY(passwords.contains("admin@veskar.local") && passwords.contains("bia@veskar.local"));
    }

    void createdThenHidden()
    {
        auto admin = signIn("admin@veskar.local");
        auto bia = signIn("bia@veskar.local");
        // Both must be connected before the channel is created, so that the member learns of it
        // live and not from her first load.
        QTRY_VERIFY(admin->ready() && bia->ready());
        QVERIFY(!admin->store().categories().isEmpty());
        const QJsonObject category = admin->store().categories().first();

        // The administrator creates a voice room in the first category, typed and sent with Enter.
        auto create = dialog(*admin, "CreateChannelModal.qml",
                             {{"categories", admin->sidebar->categories()}, {"open", true}});
        QVERIFY(QTest::qWaitForWindowExposed(create.get()));
        // Relay ties the dialog's signal to what the surrounding screen would do, here a reload of
        // the administrator's chat. The signals are given as strings because those declared in QML
        // have no C++ member to point to.
        Relay reload(create->rootObject(), SIGNAL(created()), [&] { admin->chat->reload(); });
        QSignalSpy closed(create->rootObject(), SIGNAL(close()));
        auto *creating = create->rootObject()->property("controller").value<CreateChannelModalController *>();
        QMetaObject::invokeMethod(findItem(create->contentItem(), "typeCard_voice"), "click");
        creating->setCategoryId(category.value("id").toString());
        // Key events go to the item with active focus, so characters typed before the field has it
        // would be lost.
        QTRY_VERIFY(findItem(create->contentItem(), "channelNameField")->hasActiveFocus());
        for (const QChar c : QString("Cineclube"))
            QTest::keyClick(create.get(), c.toLatin1());
        QTest::keyClick(create.get(), Qt::Key_Return);
        // Enter alone must have submitted the form: nothing in the test calls submit() here.
        QTRY_COMPARE(closed.size(), 1);

        // The member's sidebar shows it, in its category.
        QTRY_VERIFY(sidebarChannels(*bia->sidebar).contains("Cineclube"));
        // Taken from the member's store, so the checks below cover what reached her and not what
        // the administrator's dialog sent.
        const QJsonObject room = channelNamed(bia->store(), "Cineclube");
        QCOMPARE(room.value("type").toString(), QString("voice"));
        QCOMPARE(room.value("categoryId"), category.value("id"));
        // created() set off a reload, so the administrator's chat has to settle with the new room
        // in it before the settings dialog opens.
        QTRY_VERIFY(admin->ready() && !channelNamed(admin->store(), "Cineclube").isEmpty());

        // The administrator takes "Ver canal" from members.
        auto settings = dialog(*admin, "ChannelSettingsModal.qml",
                               {{"channel", room.toVariantMap()}, {"tab", "permissions"}});
        Relay refresh(settings->rootObject(), SIGNAL(changed()),
                      [&] { admin->services->notices().raiseChannelsRefresh(); });
        auto *controller =
            settings->rootObject()->property("controller").value<ChannelSettingsModalController *>();
        // The switches below are read once, without retrying, so the controller has to be ready to
        // save first.
        QTRY_VERIFY(controller->canSave());
        QQuickItem *view = findItem(settings->contentItem(), "permission_canView");
        QVERIFY(view && view->isVisible() && view->property("checked").toBool());
        QVERIFY(findItem(settings->contentItem(), "permission_canConnect")->isVisible());
        // Both are invoked by name: on a Qt Quick Controls button, toggle() called from code flips
        // `checked` without emitting toggled, the signal of a person's own change, so the test
        // emits it too.
        QMetaObject::invokeMethod(view, "toggle");
        QMetaObject::invokeMethod(view, "toggled");
        QMetaObject::invokeMethod(findItem(settings->contentItem(), "channelSettingsSave"), "click");
        // error() tells the outcome only once the save has ended.
        QTRY_VERIFY(!controller->saving());
        QVERIFY(controller->error().isEmpty());
        // The server's remark stands in the status line.
        QCOMPARE(findItem(settings->contentItem(), "channelSettingsStatus")->property("text").toString(),
                 QString("Sem “Ver canal”, as demais permissões deste cargo ficam bloqueadas."));

        // Gone from the member's sidebar without any action of hers; still there for staff.
        QTRY_VERIFY(!sidebarChannels(*bia->sidebar).contains("Cineclube"));
        // The room has left her store as well, so it is not merely filtered out of the rows.
        QVERIFY(channelNamed(bia->store(), "Cineclube").isEmpty());
        QTRY_VERIFY(sidebarChannels(*admin->sidebar).contains("Cineclube"));
    }

    // The server's own words for names and topics it refuses, shown in the dialogs.
    void refusalsInTheServersWords_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("shown");
        // U+200B is a zero-width space: on screen the name looks like "salasecreta", yet it is one
        // character longer. An escape of this form takes exactly four hex digits, so the "s" after
        // it is not swallowed.
        const QString hidden = QString::fromUtf8("sala\u200Bsecreta");
        const QString refusal = QStringLiteral("O nome do canal não pode ter caracteres invisíveis, "
                                               "de controle ou de direção de texto.");
        QTest::newRow("new channel") << "create" << hidden << QString() << refusal;
        // The topic changes along with the name, so one refused field is sent beside an ordinary
        // one. The "create" row leaves it empty, as that branch does not use it.
        QTest::newRow("renamed channel") << "settings" << hidden << "Tópico novo" << refusal;
    }

    // Runs once per row of the _data function, with a fresh sign-in each time. The name goes in
    // through the controller, with no typing, so the invisible character arrives intact.
    void refusalsInTheServersWords()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, name);
        QFETCH(QString, topic);
        QFETCH(QString, shown);
        auto admin = signIn("admin@veskar.local");
        QTRY_VERIFY(admin->ready());
        if (dialog == "create") {
            // The fetched variable `dialog` hides the method of that name in this scope, hence the
            // qualified call.
            auto view = TestChannelDialogsServer::dialog(*admin, "CreateChannelModal.qml",
                                                         {{"open", true}});
            auto *controller =
                view->rootObject()->property("controller").value<CreateChannelModalController *>();
            controller->setName(name);
            controller->submit();
            QTRY_VERIFY(!controller->creating());
            QCOMPARE(findItem(view->contentItem(), "createChannelError")->property("text").toString(),
                     shown);
            // The refused name stays in the dialog, where it can be corrected and sent again.
            QCOMPARE(controller->name(), name);
        } else {
            // Relies on the demo data having a channel called "geral".
            const QJsonObject geral = channelNamed(admin->store(), "geral");
            auto view = TestChannelDialogsServer::dialog(*admin, "ChannelSettingsModal.qml",
                                                         {{"channel", geral.toVariantMap()}});
            auto *controller = view->rootObject()
                                   ->property("controller")
                                   .value<ChannelSettingsModalController *>();
            controller->setName(name);
            controller->setTopic(topic);
            controller->save();
            QTRY_VERIFY(!controller->saving());
            QCOMPARE(findItem(view->contentItem(), "channelSettingsError")->property("text").toString(),
                     shown);
            // A refused save must leave no status remark beside the error.
            QVERIFY(controller->status().isEmpty());
        }
    }
};

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestChannelDialogsServer)
#include "tst_channel_dialogs_server.moc"
