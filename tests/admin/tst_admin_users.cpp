// The user administration dialog and its invites against veskar-server: who may open it, role
// changes confirmed or cancelled and those made elsewhere, the life of an invite, the invite form
// refusing bad values, and blocking a person whose own client then signs out.
#include "JsonHttp.h"
#include "ServerProcess.h"
#include "SignedInClient.h"

#include "Services.h"
#include "SessionLink.h"
#include "api/SessionStore.h"
#include "components/AdminUsersController.h"
#include "components/InvitesPanelController.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"
#include "stores/RecordListModel.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPointer>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Ten hex digits of a fresh UUID follow the fixed "p", so each call gives another name, with no
// blank in it. The search case relies on both traits to leave out accounts that other cases
// registered.
QString uniqueName()
{
    return QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// Values come in row order, and a record without the field yields an empty string, so positions in
// the result match the rows of the model.
QStringList column(const RecordListModel &model, const char *field)
{
    QStringList values;
    for (const QJsonObject &record : model.records())
        values << record.value(QLatin1String(field)).toString();
    return values;
}

// An id that is not in the list gives an empty string instead of failing, so a QTRY check can keep
// polling until the row turns up.
QString lineOf(const RecordListModel &model, const QString &id)
{
    for (const QJsonObject &record : model.records())
        if (record.value("id").toString() == id)
            return record.value("line").toString();
    return {};
}

// Searches breadth first through the visual children, not the QObject children, so the match
// nearest to the root wins. The root must not be null; no match gives null.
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

// Presses a button of a confirmation (its card lives in the window's overlay) and waits until
// that confirmation is gone for good.
bool answer(QQuickItem *confirmation, const QString &button)
{
    if (!confirmation)
        return false;
    // The card is destroyed when the confirmation goes, and QPointer then turns null by itself. A
    // plain pointer would dangle and could not tell that the card is gone.
    QPointer<QQuickItem> card = confirmation->property("card").value<QQuickItem *>();
    QQuickItem *pressed = card ? findItem(card, button) : nullptr;
    if (!pressed)
        return false;
    QMetaObject::invokeMethod(pressed, "click");
    // Gives up after the default timeout of qWaitFor and returns false, so a confirmation that
    // stays open fails the caller's QVERIFY.
    return QTest::qWaitFor([&] { return !card; });
}

// Shown on screen: visible itself and in every parent.
bool shown(QQuickItem *item)
{
    // isVisible() already takes hidden parents into account, while opacity() is the item's own
    // value only. A null item counts as not shown, so the check also serves for parts that were
    // never created.
    return item && item->isVisible() && item->opacity() > 0;
}

} // namespace

// One server process serves all cases, and what a case changes there stays for the next ones. That
// is why cases put demo roles back, and why the blocking case registers an account of its own.
class TestAdminUsers : public QObject
{
    Q_OBJECT

    ServerProcess server;
    QHash<QString, QString> passwords; // by email

    // One signed-in client with its live connection.
    using Client = SignedInClient;

    std::unique_ptr<Client> signIn(const QString &email, const QString &password)
    {
        auto c = std::make_unique<Client>();
        signInTo(*c, server, email, password);
        return c;
    }

    // Takes the part of the address before the @. An unknown name finds no password and signs in
    // with an empty one.
    std::unique_ptr<Client> demo(const QString &name)
    {
        const QString email = name + "@veskar.local";
        return signIn(email, passwords.value(email));
    }

    // A new account through an invite made on the server's command line; its email and password.
    QPair<QString, QString> join(bool admin = false)
    {
        const QString name = uniqueName();
        const QJsonObject body{{"username", name},
                               {"email", name + "@example.test"},
                               {"password", "senha-segura-1"},
                               {"inviteCode", server.createInvite(admin)}};
        const JsonReply r = jsonhttp::request("POST", server.baseUrl() + "/api/auth/register", body);
        // A failed registration only leaves a warning and the credentials are returned all the
        // same, so the test itself fails later, when it signs in with them.
        if (r.status != 201)
            qWarning() << "registration failed" << r.status << r.message();
        return {name + "@example.test", QStringLiteral("senha-segura-1")};
    }

    // Logs in over plain HTTP, apart from any client under test, so only the server's verdict on
    // the account counts.
    int loginStatus(const QString &email, const QString &password)
    {
        return jsonhttp::request("POST", server.baseUrl() + "/api/auth/login",
                                 {{"email", email}, {"password", password}})
            .status;
    }

    // The controller without its QML. Services are set before open(), and the list is still
    // loading on return, so callers wait for loading() to end. The client keeps ownership of the
    // services and has to outlive the dialog; the cases declare it first for that reason.
    std::unique_ptr<AdminUsersController> dialogOf(Client &client)
    {
        auto dialog = std::make_unique<AdminUsersController>();
        dialog->setServices(client.services.get());
        dialog->open();
        return dialog;
    }

    // The panel borrows the client's services as the dialog does. The list is fetched in the
    // background, so it may still be empty on return.
    std::unique_ptr<InvitesPanelController> invitesOf(Client &client)
    {
        auto panel = std::make_unique<InvitesPanelController>();
        panel->setServices(client.services.get());
        panel->load();
        return panel;
    }

    // Looks in the dialog's loaded people, so it gives an empty id until loading has ended.
    QString idOf(const AdminUsersController &dialog, const QString &username)
    {
        for (const QJsonObject &u : dialog.users())
            if (u.value("username").toString() == username)
                return u.value("id").toString();
        return {};
    }

    // Asks the server directly, so that checks do not lean on the panel's own list. A reply
    // without "invites" reads as an empty array.
    QJsonArray serverInvites(Client &admin)
    {
        return jsonhttp::request("GET", server.baseUrl() + "/api/admin/access/invites", {},
                                 admin.services->session().accessToken())
            .json.value("invites")
            .toArray();
    }

    // The dialog as the sidebar shows it: inside a Loader, so that it can be closed and reopened.
    struct View
    {
        // Declared before the view because members are destroyed in reverse order: the view goes
        // first, then the directory that holds its QML file.
        QTemporaryDir dir;
        QQuickView view;
        QQuickItem *item(const QString &name) { return findItem(view.rootObject(), name); }
        // Starts at the window's content item and not at the root object, since confirmations put
        // their cards in the overlay, outside the root object's tree.
        QQuickItem *overlayItem(const QString &name)
        {
            return findItem(view.contentItem(), name);
        }
        QQuickItem *modal() { return overlayItem("adminUsersModal"); }
        AdminUsersController *controller()
        {
            // There is no modal while the Loader is inactive, so this is null between closing and
            // reopening. The controller belongs to the QML side and must not be kept past a close.
            QQuickItem *m = modal();
            return m ? m->property("controller").value<AdminUsersController *>() : nullptr;
        }
        // Writes the property that drives the Loader's active flag, the same one that the dialog's
        // own close signal clears. The old dialog may outlast this call, so callers wait until
        // modal() is null.
        void setShown(bool on) { view.rootObject()->setProperty("dialogShown", on); }
    };

    // Returns null when the QML fails to load or the window is never exposed, so callers check the
    // result before using it. An empty initialUserId opens the dialog on nobody in particular.
    std::unique_ptr<View> showDialog(Client &client, const QString &initialUserId = {})
    {
        auto v = std::make_unique<View>();
        const QString path = v->dir.filePath("Host.qml");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The modal's parent is the Loader and the Loader's parent is the root Item, hence
        // parent.parent. The test for a null parent covers the moment when the binding runs before
        // the modal has been placed in the Loader.
        file.write(R"(import QtQuick
import Veskar.App
Item {
    property bool dialogShown: true
    property string initialUserId
    Loader {
        anchors.fill: parent
        active: parent.dialogShown
        sourceComponent: AdminUsersModal {
            initialUserId: parent ? parent.parent.initialUserId : ""
            onClose: parent.parent.dialogShown = false
        }
    }
})");
        // Closing flushes the text to disk; the engine reads the file by its path further down.
        file.close();
        // Services, import path and initial properties all have to be in place before setSource(),
        // which creates the objects at once. Initial properties set afterwards would have no
        // effect on them.
        client.services->attach(*v->view.engine());
        v->view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The root Item has no size of its own, so it has to take the window's. Otherwise the
        // Loader that fills it, and the dialog inside, would be laid out in an empty area.
        v->view.setResizeMode(QQuickView::SizeRootObjectToView);
        v->view.setInitialProperties({{"initialUserId", initialUserId}});
        v->view.setSource(QUrl::fromLocalFile(path));
        // The caller only sees a null view, so the reason for a failed load is printed here.
        for (const QQmlError &e : v->view.errors())
            qWarning().noquote() << e.toString();
        if (v->view.status() != QQuickView::Ready)
            return nullptr;
        v->view.resize(1280, 900);
        v->view.show();
        if (!QTest::qWaitForWindowExposed(&v->view))
            return nullptr;
        return v;
    }

private slots:
    void initTestCase()
    {
        // Runs once before all cases, and Qt Test skips them if it fails. The passwords are read
        // after the start, from the server that is now running.
        QVERIFY2(server.start({"--demo"}), qPrintable(server.errorString()));
        passwords = server.demoPasswords();
        QVERIFY(passwords.contains("admin@veskar.local"));
    }

    void moderatorSeesOnlyTheRefusal()
    {
        auto moderator = demo("moderador");
        auto v = showDialog(*moderator);
        QVERIFY(v);
        QTRY_VERIFY(shown(v->overlayItem("adminRefused")));
        QCOMPARE(v->overlayItem("adminRefused")->property("text").toString(),
                 QString("Seu cargo não permite acessar este painel."));
        // Checked only after the refusal has appeared, so the dialog has already decided what to
        // show. Parts that do not exist at all pass as well.
        for (const char *name : {"adminSearch", "adminLoading", "adminUserList", "invitesPanel"})
            QVERIFY2(!shown(v->overlayItem(name)), name);
        AdminUsersController *dialog = v->controller();
        QVERIFY(!dialog->allowed());
        QCOMPARE(dialog->userCount(), 0);
    }

    // The dialog opened on a person: chips, the pane, a role chosen again, cancelled, confirmed.
    void roleChangeIsConfirmedFirst()
    {
        auto admin = demo("admin");
        // The chat store is filled by hand for two reasons: Bia's id is needed before the dialog
        // opens, and the store must hold her record for the later check that her new role reached
        // it.
        admin->services->chat().setUsers(
            jsonhttp::request("GET", server.baseUrl() + "/api/users", {},
                              admin->services->session().accessToken())
                .json.value("users")
                .toArray());
        const QString biaId = admin->services->chat().users().isEmpty()
            ? QString()
            : [&] {
                  for (const QJsonObject &u : admin->services->chat().users())
                      if (u.value("username").toString() == "bia")
                          return u.value("id").toString();
                  return QString();
              }();
        QVERIFY(!biaId.isEmpty());
        auto v = showDialog(*admin, biaId);
        QVERIFY(v);
        AdminUsersController *dialog = v->controller();
        QTRY_VERIFY(!dialog->loading());
        // These counts hold only while the demo accounts are the sole ones. Qt Test runs the slots
        // in the order they are declared, and no case before this one registers anybody; a case
        // that calls join() has to come after it.
        QCOMPARE(dialog->memberChip(), QString("4 membros"));
        QCOMPARE(dialog->adminChip(), QString("1 administrador"));
        QCOMPARE(column(*dialog->rows(), "name").first(), QString("Ana Admin (você)"));
        QCOMPARE(lineOf(*dialog->rows(), biaId), QString("@bia · Membro"));
        QTRY_VERIFY(shown(v->overlayItem("adminDetailName")));
        QCOMPARE(v->overlayItem("adminDetailName")->property("text").toString(), QString("Bia"));
        QVERIFY(dialog->memberSince().contains(
            QRegularExpression(R"(^Membro desde \d\d/\d\d/\d{4}$)")));
        QCOMPARE(v->overlayItem("adminBlockButton")->property("text").toString(),
                 QString("Bloquear acesso à plataforma"));
        QQuickItem *menu = v->overlayItem("adminRoleMenu");
        QCOMPARE(menu->property("shownText").toString(), QString("Membro"));

        // The same role again asks nothing.
        QMetaObject::invokeMethod(menu, "valueChange", Q_ARG(QString, "member"));
        // The signal is handled in the same thread before invokeMethod returns, so a confirmation
        // would already be open by now and no waiting is needed.
        QVERIFY(!dialog->roleConfirmOpen());

        // Cancelled: nothing changes.
        QMetaObject::invokeMethod(menu, "valueChange", Q_ARG(QString, "moderator"));
        QTRY_VERIFY(shown(v->overlayItem("roleConfirm")));
        QCOMPARE(dialog->roleConfirmDescription(),
                 QString("Bia passará a ser Moderador. O acesso aos canais será atualizado "
                         "conforme o novo cargo."));
        QVERIFY(answer(v->overlayItem("roleConfirm"), "confirmCancel"));
        QVERIFY(!dialog->roleConfirmOpen());
        QCOMPARE(lineOf(*dialog->rows(), biaId), QString("@bia · Membro"));
        // The menu shows the saved role and not the last one picked, so it is back at the old
        // value after a cancel.
        QCOMPARE(menu->property("shownText").toString(), QString("Membro"));

        // Confirmed: the list, the pane, the rest of the client and the chips follow.
        QMetaObject::invokeMethod(menu, "valueChange", Q_ARG(QString, "admin"));
        QTRY_VERIFY(shown(v->overlayItem("roleConfirm")));
        QVERIFY(dialog->roleConfirmDescription().endsWith(
            "Isso concede controle completo sobre usuários e canais."));
        // answer() returns once the card is gone. A confirmed change closes the confirmation only
        // when it has succeeded, so the checks that follow can compare at once.
        QVERIFY(answer(v->overlayItem("roleConfirm"), "confirmAction"));
        QVERIFY(!dialog->roleConfirmOpen());
        QCOMPARE(lineOf(*dialog->rows(), biaId), QString("@bia · Administrador"));
        QCOMPARE(menu->property("shownText").toString(), QString("Administrador"));
        QCOMPARE(admin->services->chat().user(biaId).value("role").toString(), QString("admin"));
        // One administrator plus Bia makes two, which also switches the chip to its plural form.
        QCOMPARE(dialog->adminChip(), QString("2 administradores"));
        QCOMPARE(v->overlayItem("adminFeedback")->property("text").toString(),
                 QString("Cargo de Bia atualizado."));
        // An administrator cannot be blocked from here.
        QVERIFY(!shown(v->overlayItem("adminBlockButton")));

        // Put back, so that the other cases see the demo roles.
        dialog->chooseRole("member");
        // The request runs in the background. The wait on the next line makes sure the old role is
        // really back before the dialog and the client are destroyed.
        dialog->confirmRoleChange();
        QTRY_COMPARE(lineOf(*dialog->rows(), biaId), QString("@bia · Membro"));
    }

    void ownRoleIsProtected()
    {
        auto admin = demo("admin");
        auto dialog = dialogOf(*admin);
        QTRY_VERIFY(!dialog->loading());
        dialog->select(admin->id());
        QVERIFY(dialog->selectedIsSelf() && dialog->roleMenuDisabled() && !dialog->blockOffered());
        QVERIFY(dialog->roleHint().startsWith("Seu próprio cargo fica protegido"));
        // Should the menu still be reached, the server's refusal shows in the confirmation.
        dialog->chooseRole("member");
        dialog->confirmRoleChange();
        QTRY_VERIFY(!dialog->busy());
        // A refused change leaves the confirmation open with the error in it, whereas a successful
        // one closes it.
        QVERIFY(dialog->roleConfirmOpen());
        QCOMPARE(dialog->actionError(), QString("Você não pode alterar o próprio cargo."));
    }

    void roleChangedElsewhereArrivesLive()
    {
        // A second administrator, so that the change comes from another account's token and the
        // watching client has no part in the request.
        const auto [email, password] = join(true);
        auto other = signIn(email, password);
        auto admin = demo("admin");
        // The live connection has to be up before the role changes, or the event could be sent
        // while nobody listens.
        QTRY_VERIFY(admin->services->realtime().isAuthenticated());
        auto dialog = dialogOf(*admin);
        QTRY_VERIFY(!dialog->loading());
        const QString caio = idOf(*dialog, "caio");
        dialog->select(caio);
        // Connected after the first load has ended, so only a later one sets the flag. It stays
        // false when the new role arrived through the event alone and the list was not fetched
        // again.
        bool reloaded = false;
        connect(dialog.get(), &AdminUsersController::stateChanged, this,
                [&] { reloaded = reloaded || dialog->loading(); });

        const JsonReply r = jsonhttp::request(
            "PATCH", server.baseUrl() + "/api/admin/users/" + caio + "/role", {{"role", "moderator"}},
            other->services->session().accessToken());
        QCOMPARE(r.status, 200);
        QTRY_COMPARE(lineOf(*dialog->rows(), caio), QString("@caio · Moderador"));
        QCOMPARE(dialog->selectedRole(), QString("moderator"));
        QVERIFY(!reloaded);

        // After the dialog closes its events are no longer followed.
        dialog->close();
        // Also returns Caio to his demo role for the cases that follow.
        QCOMPARE(jsonhttp::request("PATCH",
                                   server.baseUrl() + "/api/admin/users/" + caio + "/role",
                                   {{"role", "member"}}, other->services->session().accessToken())
                     .status,
                 200);
        // A dialog opened now loads the current list, which proves that the server applied the
        // change. The closed one still has the line from before, so the two differ on purpose.
        auto watcher = dialogOf(*admin);
        QTRY_COMPARE(lineOf(*watcher->rows(), caio), QString("@caio · Membro"));
        QCOMPARE(lineOf(*dialog->rows(), caio), QString("@caio · Moderador"));
    }

    void searchJoinsUserNameAndDisplayName_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        // The search runs over the user name, a blank and the display name, ignoring case:
        // "moderador Marcos Moderador" contains "dor marcos" across the joint.
        QTest::newRow("across the blank") << "DOR MARCOS" << QStringList{"Marcos Moderador"};
        QTest::newRow("display name") << "caio" << QStringList{"Caio"};
        QTest::newRow("blank between") << "a a" << QStringList{"Ana Admin (você)"};
        // "bia Bia" has a blank before the second name but none after it, so " bia " finds
        // nothing. A trimmed search would have found her.
        QTest::newRow("not trimmed") << " bia " << QStringList{};
        QTest::newRow("no one") << "zzz" << QStringList{};
    }

    void searchJoinsUserNameAndDisplayName()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        auto admin = demo("admin");
        auto dialog = dialogOf(*admin);
        QTRY_VERIFY(!dialog->loading());
        // Selected before the search is set, because several of the searches leave her out of the
        // rows.
        dialog->select(idOf(*dialog, "bia"));
        dialog->setSearch(search);
        QStringList shownNames = column(*dialog->rows(), "name");
        // Accounts registered by other cases live on the same server and have names from
        // uniqueName(). They are dropped so that the expected lists can name demo people only.
        shownNames.removeIf([](const QString &n) { return !n.contains(' ') && n.startsWith('p'); });
        QCOMPARE(shownNames, names);
        // The pane keeps the person the search hides.
        QCOMPARE(dialog->selectedName(), QString("Bia"));
    }

    void inviteLifeCycle()
    {
        auto admin = demo("admin");
        auto panel = invitesOf(*admin);
        // A second panel on the same client, kept out of step on purpose: further down it still
        // lists the invite as valid after the first panel has revoked it.
        auto stale = invitesOf(*admin);
        QTRY_VERIFY(serverInvites(*admin).size() == panel->inviteCount());

        const QString label = "Convite do " + uniqueName();
        panel->setLabel(label);
        panel->setUses("2");
        panel->setDays("3");
        panel->submit();
        // submit() turns busy on before it returns, so the waiting label can be checked without a
        // delay.
        QVERIFY(panel->busy());
        QCOMPARE(panel->createLabel(), QString("Aguarde…"));
        QTRY_VERIFY(!panel->busy());
        const QString code = panel->newCode();
        QVERIFY(!code.isEmpty());
        // Success clears the label but keeps the uses and days, ready for another invite of the
        // same kind.
        QCOMPARE(panel->label(), QString());
        QCOMPARE(panel->uses(), QString("2"));
        QCOMPARE(panel->days(), QString("3"));
        // New invites come first in the list. value(0) gives an empty string while the list is
        // empty, where first() would assert.
        QTRY_COMPARE(column(*panel->invites(), "label").value(0), label);
        const QString id = panel->invites()->records().first().value("id").toString();
        // Three days from today in day/month/year form: an invite made on 30 January shows 02/02
        // as its expiry.
        const QString expires = QDate::currentDate().addDays(3).toString("dd/MM/yyyy");
        QCOMPARE(lineOf(*panel->invites(), id), "0/2 usos · expira " + expires);

        // Somebody registers with it.
        const JsonReply joined = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/register",
            {{"username", uniqueName()}, {"email", uniqueName() + "@example.test"},
             {"password", "senha-segura-1"}, {"inviteCode", code}});
        QCOMPARE(joined.status, 201);
        panel->load();
        QTRY_COMPARE(lineOf(*panel->invites(), id), "1/2 usos · expira " + expires);
        panel->hideCode();
        QCOMPARE(panel->newCode(), QString());

        // Revoked: marked, and no longer offered for revoking.
        stale->load();
        QTRY_VERIFY(!lineOf(*stale->invites(), id).isEmpty());
        panel->requestRevoke(id);
        QVERIFY(panel->revokeOpen());
        QCOMPARE(panel->revokeDescription(),
                 "O código de “" + label
                     + "” não poderá autorizar novos cadastros. Contas existentes continuam "
                       "válidas.");
        panel->confirmRevoke();
        QTRY_VERIFY(!panel->revokeOpen());
        QTRY_COMPARE(lineOf(*panel->invites(), id), "1/2 usos · expira " + expires + " · revogado");
        // A revoked invite is ignored here, so no confirmation opens.
        panel->requestRevoke(id);
        QVERIFY(!panel->revokeOpen());

        // A list that did not see it offers it again: the invite is revoked either way, so the
        // confirmation closes and the list, loaded again, shows it revoked.
        stale->requestRevoke(id);
        QVERIFY(stale->revokeOpen());
        stale->confirmRevoke();
        QTRY_VERIFY(!stale->busy());
        QCOMPARE(stale->error(), QString());
        QVERIFY(!stale->revokeOpen());
        QTRY_COMPARE(lineOf(*stale->invites(), id), "1/2 usos · expira " + expires + " · revogado");
    }

    void invalidInviteFormIsNotSent_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("uses");
        QTest::addColumn<QString>("days");
        // Names the one field that should carry a hint. The rows step just over the limits of 20
        // uses, 30 days and 60 characters, and the last row sits exactly on all three and is
        // accepted.
        QTest::addColumn<QString>("hinted"); // "" when the form is sent
        QTest::newRow("21 uses") << "Grupo" << "21" << "7" << "uses";
        QTest::newRow("0 days") << "Grupo" << "1" << "0" << "days";
        QTest::newRow("31 days") << "Grupo" << "1" << "31" << "days";
        QTest::newRow("uses not a number") << "Grupo" << "dois" << "7" << "uses";
        QTest::newRow("blank label") << "   " << "1" << "7" << "label";
        // The letter takes two bytes in UTF-8, so the accepted label of 60 is 120 bytes long. The
        // limit thus counts characters and not bytes.
        QTest::newRow("61 characters") << QString(61, QChar(0x00E9)) << "1" << "7" << "label";
        // All three fields are wrong here, yet only the label gets a hint: checking goes label,
        // uses, days and stops at the first fault.
        QTest::newRow("first invalid field only") << "" << "0" << "0" << "label";
        QTest::newRow("60 characters, 20 uses, 30 days")
            << QString(60, QChar(0x00E9)) << "20" << "30" << "";
    }

    void invalidInviteFormIsNotSent()
    {
        QFETCH(QString, label);
        QFETCH(QString, uses);
        QFETCH(QString, days);
        QFETCH(QString, hinted);
        auto admin = demo("admin");
        auto panel = invitesOf(*admin);
        const qsizetype before = serverInvites(*admin).size();
        // Waits until the panel's own first load matches the server, so that it cannot get mixed
        // up with what submit() does.
        QTRY_COMPARE(panel->inviteCount(), int(before));
        panel->setLabel(label);
        panel->setUses(uses);
        panel->setDays(days);
        panel->submit();
        const QStringList hints{panel->labelHint(), panel->usesHint(), panel->daysHint()};
        const QStringList fields{"label", "uses", "days"};
        // Exactly the named field may have a hint. With "uses" only index 1 has one; with an empty
        // name no field matches, so all three hints must be empty.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(!hints.at(i).isEmpty(), fields.at(i) == hinted);
        if (hinted.isEmpty()) {
            QTRY_VERIFY(!panel->newCode().isEmpty());
            QCOMPARE(serverInvites(*admin).size(), before + 1);
        } else {
            // A refused form never reaches the server: busy is off straight after submit() and the
            // number of invites stays the same.
            QVERIFY(!panel->busy());
            QCOMPARE(serverInvites(*admin).size(), before);
            // Editing the field takes the hint away.
            panel->setUses("5");
            // Joined into one string to check all three at once. Editing the uses also clears a
            // hint that stood at the label or the days.
            QCOMPARE(panel->labelHint() + panel->usesHint() + panel->daysHint(), QString());
        }
    }

    // The code box stays until hidden or until the dialog closes, and is not shown again.
    void inviteCodeIsForgottenWithTheDialog()
    {
        auto admin = demo("admin");
        auto v = showDialog(*admin);
        QVERIFY(v);
        QTRY_VERIFY(v->overlayItem("invitesPanel"));
        // The controller that the QML created. The label is set through it and the form is sent
        // with the real button, so the binding between the two is tested as well.
        auto *panel = v->overlayItem("invitesPanel")
                          ->property("controller")
                          .value<InvitesPanelController *>();
        panel->setLabel("Grupo da sexta");
        QMetaObject::invokeMethod(v->overlayItem("inviteCreate"), "click");
        QTRY_VERIFY(shown(v->overlayItem("inviteCodeBox")));
        QCOMPARE(v->overlayItem("inviteCode")->property("text").toString(), panel->newCode());

        // The panel is destroyed together with the dialog, so from here on only this guarded
        // pointer may be looked at.
        QPointer<InvitesPanelController> old(panel);
        v->setShown(false);
        QTRY_VERIFY(!v->modal());
        QTRY_VERIFY(!old);
        v->setShown(true);
        QTRY_VERIFY(v->overlayItem("invitesPanel"));
        // A row on screen means the new panel has loaded its list, so the code box is checked in
        // its settled state and not merely before anything has arrived.
        QTRY_VERIFY(v->overlayItem("inviteRow"));
        QVERIFY(!shown(v->overlayItem("inviteCodeBox")));
        QCOMPARE(v->overlayItem("inviteCode")->property("text").toString(), QString());
    }

    void blockedPersonIsSignedOut()
    {
        const auto [email, password] = join();
        auto member = signIn(email, password);
        // The member has to be connected when the block happens, as the case expects this client
        // to sign out without doing anything itself.
        QTRY_VERIFY(member->services->realtime().isAuthenticated());
        auto admin = demo("admin");
        auto dialog = dialogOf(*admin);
        QTRY_VERIFY(!dialog->loading());
        dialog->select(member->id());
        QVERIFY(dialog->blockOffered());
        QCOMPARE(dialog->blockButtonLabel(), QString("Bloquear acesso à plataforma"));

        // Cancelled first.
        dialog->requestBlock();
        QCOMPARE(dialog->blockConfirmTitle(), QString("Bloquear acesso?"));
        QCOMPARE(dialog->blockConfirmAction(), QString("Bloquear"));
        dialog->cancelBlock();
        QVERIFY(!dialog->blockConfirmOpen());
        // Opening and cancelling the confirmation must leave the member's session alone.
        QVERIFY(member->services->session().isAuthenticated());

        dialog->requestBlock();
        dialog->confirmBlock();
        QVERIFY(dialog->busy());
        QTRY_VERIFY(!dialog->busy());
        QCOMPARE(dialog->feedback(), QString("Acesso atualizado."));
        QVERIFY(!dialog->blockConfirmOpen());
        // Nothing is called on the member's client; its session ends as a result of the block on
        // the server.
        QTRY_VERIFY(!member->services->session().isAuthenticated());
        QTRY_VERIFY(dialog->selectedBlocked());
        QCOMPARE(dialog->blockButtonLabel(), QString("Desbloquear acesso"));
        // The password is correct, so 403 comes from the block and not from bad credentials. The
        // same login gives 200 once the person is unblocked.
        QCOMPARE(loginStatus(email, password), 403);

        // The same calls serve both directions. The title and the action text follow the person's
        // present state, so now they offer to unblock.
        dialog->requestBlock();
        QCOMPARE(dialog->blockConfirmTitle(), QString("Liberar acesso?"));
        QCOMPARE(dialog->blockConfirmAction(), QString("Desbloquear"));
        dialog->confirmBlock();
        QTRY_VERIFY(!dialog->busy());
        QTRY_VERIFY(!dialog->selectedBlocked());
        QCOMPARE(loginStatus(email, password), 200);
    }
};

// Supplies main(), which creates the application object and runs the private slots. The moc output
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestAdminUsers)
#include "tst_admin_users.moc"
