// People acted upon through veskar-server: a server-side control confirmed by an administrator
// reaches the person's record everywhere, a refused move keeps its dialog, and the members
// panel lists the community.
#include "ServerProcess.h"
#include "SignedInClient.h"

#include "Services.h"
#include "api/SessionStore.h"
#include "components/UserActionsController.h"
#include "pages/ChatController.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace {
// Items by name through the visual tree: list delegates are not QObject children of the view.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        // The root itself is not tested, only what lies below it.
        if (child->objectName() == name)
            found << child;
        // Descends into matching items too, so nested items of the same name are found. Parents
        // come before their children in the result.
        found << itemsNamed(child, name);
    }
    return found;
}
} // namespace

// Runs real clients against one veskar-server process, started once with demo accounts and shared
// by the tests. Each test signs in its own people, waits until they are ready, then drives a
// controller or the QML panel and polls for the outcome. Changes made on the server outlive a
// test, so a test should undo what it sets.
class TestMembers : public QObject
{
    Q_OBJECT

    ServerProcess server;
    // Password by e-mail address, filled in initTestCase() before the first signIn().
    QHash<QString, QString> passwords;

    struct Person : SignedInClient
    {
        // As a member of the derived struct it is destroyed before the inherited services, to
        // which it is given a plain pointer.
        std::unique_ptr<ChatController> chat;
        ChatStore &store() const { return services->chat(); }
        // Returns a copy of the record as it is now, or an empty object when nobody has that
        // username. Call it again to see a later change.
        QJsonObject find(const QString &username) const
        {
            for (const QJsonObject &u : store().users())
                if (u.value("username").toString() == username)
                    return u;
            return {};
        }
    };

    // Returns without waiting for the chat to load, so callers poll ready() before they use the
    // stores.
    std::unique_ptr<Person> signIn(const QString &email)
    {
        auto p = std::make_unique<Person>();
        signInTo(*p, server, email, passwords.value(email));
        p->chat = std::make_unique<ChatController>();
        // The controller needs its services before open() can load anything through them.
        p->chat->setServices(p->services.get());
        p->chat->open();
        return p;
    }

    // Loaded data alone is not enough: the realtime connection must be authenticated too, or the
    // events a test waits for would not arrive.
    static bool ready(const Person &p)
    {
        return !p.chat->loading() && p.services->realtime().isAuthenticated()
            && !p.store().users().isEmpty();
    }

private slots:
    void initTestCase()
    {
        // A failure here makes QtTest skip the tests, which could not sign in without the server.
        QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString()));
        passwords = server.demoPasswords();
        QVERIFY(passwords.contains("admin@veskar.local"));
    }

    void serverMuteConfirmedByAnAdministrator()
    {
        // Two separate clients: one acts, and the other shows that the change reaches the person
        // concerned.
        auto admin = signIn("admin@veskar.local");
        auto bia = signIn("bia@veskar.local");
        QTRY_VERIFY(ready(*admin) && ready(*bia));

        UserActionsController actions;
        actions.setServices(admin->services.get());
        actions.setUser(admin->find("bia").toVariantMap());
        // An administrator's menu without the moderation entries stops at five, so more than five
        // means they are offered.
        QVERIFY(actions.actions().size() > 5);

        // Triggering only opens the confirmation. The request starts with confirm(), which sets
        // busy at once.
        actions.trigger("server-mute");
        QCOMPARE(actions.dialog(), QString("confirm"));
        QCOMPARE(actions.confirmTitle(), QString("Mutar no servidor?"));
        QVERIFY(actions.confirmDescription().startsWith("A ação será aplicada a Bia."));
        actions.confirm();
        QVERIFY(actions.busy());
        actions.closeDialog(); // refused while the request runs
        QCOMPARE(actions.dialog(), QString("confirm"));
        QTRY_VERIFY(!actions.busy());
        // Done, with the server's remark (no media server here) shown under the person.
        QCOMPARE(actions.dialog(), QString());
        QVERIFY(!actions.error().isEmpty());

        // The person's record changes everywhere through the server's events, not locally.
        QTRY_VERIFY(admin->find("bia").value("serverMuted").toBool());
        QTRY_VERIFY(bia->find("bia").value("serverMuted").toBool());
        // The controller works on the record it was handed. With the fresh one, the same trigger
        // offers the release instead of the mute.
        actions.setUser(admin->find("bia").toVariantMap());
        actions.trigger("server-mute");
        QCOMPARE(actions.confirmTitle(), QString("Liberar microfone?"));
        actions.confirm();
        // Also leaves bia unmuted on the shared server for the tests that follow.
        QTRY_VERIFY(!admin->find("bia").value("serverMuted").toBool());
    }

    void refusedMoveKeepsItsDialog()
    {
        auto moderator = signIn("moderador@veskar.local");
        QTRY_VERIFY(ready(*moderator));
        UserActionsController actions;
        actions.setServices(moderator->services.get());
        actions.setUser(moderator->find("caio").toVariantMap());

        actions.trigger("move");
        QCOMPARE(actions.dialog(), QString("move"));
        QVERIFY(!actions.moveOptions().isEmpty());
        // The first option is already selected when the dialog opens, so move() can be called
        // without choosing one.
        QCOMPARE(actions.moveChannelId(),
                 actions.moveOptions().first().toMap().value("value").toString());
        actions.move();
        QTRY_VERIFY(!actions.busy());
        // Unlike a completed action, a refusal leaves the dialog open with the reason, so another
        // channel can be tried or the dialog closed.
        QCOMPARE(actions.dialog(), QString("move"));
        QCOMPARE(actions.error(), QString("Essa pessoa não está em uma chamada de voz."));
        actions.closeDialog();
        QCOMPARE(actions.dialog(), QString());

        // A moderator is offered nothing against an administrator.
        actions.setUser(moderator->find("admin").toVariantMap());
        for (const QVariant &entry : actions.actions())
            QVERIFY(entry.toMap().value("id").toString() != "server-mute");
    }

    void membersPanel()
    {
        auto admin = signIn("admin@veskar.local");
        QTRY_VERIFY(ready(*admin));
        QQuickView view;
        // The services must be in the engine before the source is set, as the panel binds to them
        // while loading.
        admin->services->attach(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(248, 700);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl("qrc:/Veskar/App/components/UserList.qml"));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        // Delegates are laid out and clicks delivered only once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const int total = int(admin->store().users().size());
        auto *counts = view.rootObject()->findChild<QQuickItem *>("memberCounts");
        QVERIFY(counts);
        // Only the end of the text is compared, because the number of people present in front of
        // it depends on who is connected.
        QTRY_VERIFY(counts->property("text").toString().endsWith(
            QString(" por aqui · %1 membros").arg(total)));
        // Rows are created as the list is laid out, which can come after the view reports Ready.
        QTRY_VERIFY(!itemsNamed(view.rootObject(), "memberRow").isEmpty());
        // Staff carry the shield.
        const auto shields = [&] {
            int shown = 0;
            // Invisible shields are skipped, since an item with that name may exist in a row
            // without being shown.
            for (QQuickItem *shield : itemsNamed(view.rootObject(), "staffShield"))
                shown += shield->isVisible() ? 1 : 0;
            return shown;
        };
        QTRY_VERIFY2(shields() >= 2, qPrintable(QString::number(shields())));

        // Pressing a row opens that person's card, and the row says so.
        QQuickItem *row = itemsNamed(view.rootObject(), "memberRow").first();
        // The point lies 20 pixels inside the row and is mapped to the scene, whose coordinates
        // are those of the window.
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          row->mapToScene(QPointF(20, 20)).toPoint());
        QTRY_VERIFY(row->property("cardOpen").toBool());
    }
};

// The panel test opens a window, so this program needs the full GUI application.
QTEST_MAIN(TestMembers)
#include "tst_members.moc"
