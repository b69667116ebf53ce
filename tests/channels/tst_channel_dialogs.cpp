// The channel-creation and channel-settings dialogs against a scripted server: what each role
// is shown and may change, exactly what is sent, and what the dialogs show for the answers.
#include "Relay.h"
#include "../api/FixtureServer.h"

#include "Notices.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "components/ChannelSettingsModalController.h"
#include "components/CreateChannelModalController.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// The defaults describe a plain member: everything granted except managing messages. The same
// helper builds the server's answers and the expected PUT body, and those bodies are compared
// whole, so a key added here must also be one the dialog sends.
QJsonObject record(const QString &role, bool view = true, bool send = true, bool manage = false,
                   bool connect = true, bool speak = true)
{
    return {{"role", role},       {"canView", view},       {"canSendMessages", send},
            {"canManageMessages", manage}, {"canConnect", connect}, {"canSpeak", speak}};
}

// Moderators and administrators differ from members in canManageMessages, which lets a test tell
// from that one toggle whose record is on screen.
QJsonArray allRecords()
{
    return {record("member"), record("moderator", true, true, true),
            record("admin", true, true, true, true, true)};
}

// The id reappears in the expected request paths (/api/channels/c1) and the name in the expected
// title "Configurar #geral", so changing either here means changing those checks as well.
QVariantMap channelOf(const QString &type)
{
    return {{"id", "c1"}, {"name", "geral"}, {"type", type}, {"topic", "Conversa livre"}};
}

// A signed-in set of services. The two storages are declared before the services because members
// are constructed in that order and the services are built from them; destruction runs the other
// way round.
struct Session
{
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    Services services;
    explicit Session(const QString &origin, const QString &role)
        : services(origin, storage, secrets)
    {
        services.session().login({{"id", "me"}, {"username", "eu"}, {"role", role}},
                                 {{"accessToken", "a"}, {"refreshToken", "r"}});
    }
};

// Breadth-first search through the visual tree, returning the first match or null. Hidden items
// are found too, so a test that cares about visibility has to ask the result for it.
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

// The permission toggles a person sees, by their accessible names, with their enabled state.
QList<QPair<QString, bool>> shownToggles(QQuickItem *root)
{
    QList<QPair<QString, bool>> toggles;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        // The prefix is 11 characters long, so "permission_canView" becomes "canView". The
        // underscore keeps "permissionNote" and "permissionRoleMenu" out. isVisible() also takes
        // the parents into account, so a toggle inside a hidden section does not count as shown.
        if (item->objectName().startsWith("permission_") && item->isVisible())
            toggles.append({item->objectName().mid(11), item->isEnabled()});
        // Children go to the end of the queue, so toggles that are siblings are listed in their
        // child order. permissionRules compares that order with the expected rows.
        pending += item->childItems();
    }
    return toggles;
}

// A dialog of Veskar.App shown in a window of its own, with these services.
struct View
{
    QQuickView window;
    View(Services &services, const QString &file, const QVariantMap &properties)
    {
        // The services are attached before setSource(), because loading the file creates the
        // dialog, which may need them from its first binding on.
        services.attach(*window.engine());
        window.engine()->addImportPath(QStringLiteral("qrc:/"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        // Initial properties take effect only while the root object is being created, so they too
        // have to come before setSource().
        window.setInitialProperties(properties);
        window.setSource(QUrl("qrc:/Veskar/App/components/" + file));
        // A load error does not stop the constructor. Printing it puts the cause in the log ahead
        // of whatever check fails later for want of the dialog.
        for (const QQmlError &e : window.errors())
            qWarning().noquote() << e.toString();
        window.resize(1000, 800);
        window.show();
    }
    QQuickItem *item(const QString &name) { return findItem(window.contentItem(), name); }
    // Reads the root object's "controller" property. The result is null when the property holds
    // something that is not a T, which is why permissionRules verifies the pointer before using
    // it.
    template<typename T> T *controller()
    {
        return window.rootObject()->property("controller").value<T *>();
    }
};

// The expected toggles in screen order. The lists are compared as wholes, so a swapped, missing or
// extra row fails.
const QStringList kTextRows{"canView", "canSendMessages", "canManageMessages"};
// Used for voice and video channels alike: connecting and speaking take the place of sending and
// managing messages.
const QStringList kVoiceRows{"canView", "canConnect", "canSpeak"};
// Only the end of the permission note is compared, so the text before this sentence may change
// freely.
const QString kCallSentence = QStringLiteral("tokens antigos de entrada podem valer por até 2 minutos.");

} // namespace

// The tests share no state: each sets up its own server and session, then either a dialog in a
// window or a bare controller where only logic is at stake. The server is declared first and
// therefore outlives the session and the dialog that talk to it.
class TestChannelDialogs : public QObject
{
    Q_OBJECT

private slots:
    // The channel's type decides which rows appear, and the chosen role whether they can be
    // changed. The last two rows show when nothing appears at all: no record for the chosen role,
    // or a signed-in user who is not an administrator.
    void permissionRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");     // the role chosen in the dialog
        QTest::addColumn<QString>("signedIn"); // the signed-in user's role
        QTest::addColumn<bool>("withRecord");  // the server sends that role's record
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("togglesEnabled");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<bool>("callSentence");

        QTest::newRow("text, members") << "text" << "member" << "admin" << true << kTextRows
                                       << true << true << false;
        QTest::newRow("voice, moderators") << "voice" << "moderator" << "admin" << true
                                           << kVoiceRows << true << true << true;
        QTest::newRow("video, members") << "video" << "member" << "admin" << true << kVoiceRows
                                        << true << true << true;
        // The administrators' record is displayed but locked: the rows are there, while the
        // toggles and the save button are disabled.
        QTest::newRow("text, administrators") << "text" << "admin" << "admin" << true
                                              << kTextRows << false << false << false;
        QTest::newRow("voice, administrators") << "voice" << "admin" << "admin" << true
                                               << kVoiceRows << false << false << true;
        QTest::newRow("no record for the role") << "text" << "member" << "admin" << false
                                                << QStringList() << false << false << false;
        // The dialog is asked to open on the permissions tab although a moderator is not offered
        // it, so this row covers the case where the caller passes a tab the user may not use.
        QTest::newRow("moderator signed in") << "text" << "member" << "moderator" << true
                                             << QStringList() << false << false << false;
    }

    void permissionRules()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(QString, signedIn);
        QFETCH(bool, withRecord);
        QFETCH(QStringList, rows);
        QFETCH(bool, togglesEnabled);
        QFETCH(bool, saveEnabled);
        QFETCH(bool, callSentence);

        FixtureServer fixture;
        fixture.handler = [&](const FixtureServer::Request &) {
            QJsonArray list;
            // With withRecord false, the chosen role's record is left out and the others stay. For
            // "no record for the role" the server sends moderator and admin, so the list is not
            // empty, yet nothing fits "member".
            for (const QJsonValue &r : allRecords())
                if (withRecord || r.toObject().value("role").toString() != role)
                    list.append(r);
            return FixtureServer::Reply::json(200, {{"permissions", list}});
        };
        Session s(fixture.baseUrl(), signedIn);
        View view(s.services, "ChannelSettingsModal.qml",
                  {{"channel", channelOf(type)}, {"tab", "permissions"}});
        auto *controller = view.controller<ChannelSettingsModalController>();
        QVERIFY(controller);
        // Only an administrator's dialog fetches records, so only then is there a load to wait
        // for. That a moderator's dialog sends nothing is checked at the end.
        if (signedIn == "admin")
            QTRY_VERIFY(!controller->loading());
        controller->setSelectedRole(role);

        QStringList shown;
        // The enabled state is compared for toggles that are shown. Where no rows are expected the
        // loop body does not run, and the save button and the hidden note carry the check.
        for (const auto &[key, enabled] : shownToggles(view.window.contentItem())) {
            shown << key;
            QCOMPARE(enabled, togglesEnabled);
        }
        QCOMPARE(shown, rows);
        QCOMPARE(view.item("channelSettingsSave")->isEnabled(), saveEnabled);
        QQuickItem *note = view.item("permissionNote");
        QCOMPARE(note->isVisible(), !rows.isEmpty());
        // The text is compared even when the note is hidden, so a row without toggles must not
        // leave the call sentence in it either.
        QCOMPARE(note->property("text").toString().endsWith(kCallSentence), callSentence);
        if (signedIn != "admin") {
            QVERIFY(fixture.requests.isEmpty());
            QVERIFY(!view.item("permissionRoleMenu")->isVisible());
        }
    }

    // A moderator is offered only "Geral"; an administrator both sections.
    void sectionsByRole_data()
    {
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("moderator") << "moderator" << QStringList{"Geral"};
        QTest::newRow("admin") << "admin" << QStringList{"Geral", "Permissões"};
    }

    void sectionsByRole()
    {
        QFETCH(QString, signedIn);
        QFETCH(QStringList, labels);
        FixtureServer fixture;
        fixture.handler = [](const FixtureServer::Request &) {
            return FixtureServer::Reply::json(200, {{"permissions", allRecords()}});
        };
        Session s(fixture.baseUrl(), signedIn);
        View view(s.services, "ChannelSettingsModal.qml", {{"channel", channelOf("text")}});
        QQuickItem *sections = view.item("channelSections");
        QStringList shown;
        // The options are a list of maps, of which only the labels are compared, in order.
        for (const QVariant &option : sections->property("options").toList())
            shown << option.toMap().value("label").toString();
        QCOMPARE(shown, labels);
        // No tab was passed to this dialog, so it must open on "general", for an administrator as
        // well.
        QCOMPARE(sections->property("value").toString(), QString("general"));
        QCOMPARE(view.window.rootObject()->property("title").toString(), QString("Configurar #geral"));
    }

    // Name and topic go out without surrounding blanks; a name of blanks keeps both dialogs'
    // buttons disabled.
    void trimmingAndBlankNames()
    {
        // No handler is set; the server's own default answer is enough for the saves below to
        // count as successful.
        FixtureServer fixture;
        Session s(fixture.baseUrl(), "admin");

        // Bare controllers are used here, without QML, so the checks concern the rules themselves
        // and not the state of a button.
        ChannelSettingsModalController settings;
        settings.setChannel(channelOf("text"));
        settings.setServices(&s.services);
        QCOMPARE(settings.name(), QString("geral"));
        QCOMPARE(settings.topic(), QString("Conversa livre"));
        settings.setName("   ");
        QVERIFY(!settings.canSave());
        // save() is called although canSave() is false: the controller has to refuse by itself.
        // The count of 1 after the first real save covers this as well, since a request from here
        // would be counted there too.
        settings.save();
        QVERIFY(fixture.requests.isEmpty());

        CreateChannelModalController create;
        create.setServices(&s.services);
        create.setName(" \t ");
        QVERIFY(!create.canSubmit());
        create.submit();
        QVERIFY(fixture.requests.isEmpty());

        // Longer text than the fields take is cut to their limits.
        settings.setName(QString(60, QLatin1Char('n')));
        // 260 characters are cut to 200, just as the name of 60 is cut to 50. The setters do the
        // cutting, so the stored value is already within the limit before anything is sent.
        settings.setTopic(QString(260, QLatin1Char('t')));
        QCOMPARE(settings.name().size(), 50);
        QCOMPARE(settings.topic().size(), 200);
        create.setName(QString(60, QLatin1Char('n')));
        QCOMPARE(create.name().size(), 50);

        settings.setName("  jogos  ");
        // Line breaks count as surrounding blanks, while the blanks between the words stay.
        settings.setTopic("\n  Partidas e campeonatos \n");
        QVERIFY(settings.canSave());
        settings.save();
        QTRY_COMPARE(settings.status(), QString("Alterações salvas."));
        QCOMPARE(fixture.requests.size(), 1);
        QCOMPARE(fixture.requests.at(0).method, QByteArray("PATCH"));
        QCOMPARE(fixture.requests.at(0).path, QByteArray("/api/channels/c1"));
        // The whole body is compared, so sending the channel's id or type along would fail.
        QCOMPARE(fixture.requests.at(0).json(),
                 (QJsonObject{{"name", "jogos"}, {"topic", "Partidas e campeonatos"}}));

        // An empty topic is sent as empty text; a category only when one is chosen.
        settings.setTopic("   ");
        settings.save();
        QTRY_COMPARE(fixture.requests.size(), 2);
        // A missing key would read as undefined, which differs from "". The check therefore proves
        // that the topic is sent, which is how a topic gets cleared.
        QCOMPARE(fixture.requests.at(1).json().value("topic"), QJsonValue(""));

        create.setCategories(QVariantList{QVariantMap{{"id", "k1"}, {"name", "Jogos"}}});
        // The entry for no category comes before the given ones, so the list is never without a
        // choice.
        QCOMPARE(create.categoryOptions().first().toMap().value("label"), QVariant("Sem categoria"));
        create.setName("  sala-nova ");
        create.submit();
        QTRY_COMPARE(fixture.requests.size(), 3);
        // No type was set, so "text" is the default, and no categoryId key appears because none
        // was chosen.
        QCOMPARE(fixture.requests.at(2).json(), (QJsonObject{{"name", "sala-nova"}, {"type", "text"}}));
        // Success empties the name, as createDialog checks. Entering "Sala" before the first
        // answer has been handled could have it wiped again.
        QTRY_VERIFY(!create.creating());
        create.setType("voice");
        create.setCategoryId("k1");
        create.setName("Sala");
        create.submit();
        QTRY_COMPARE(fixture.requests.size(), 4);
        QCOMPARE(fixture.requests.at(3).json(),
                 (QJsonObject{{"name", "Sala"}, {"type", "voice"}, {"categoryId", "k1"}}));
    }

    // A member toggle stays unsaved while the moderators' record is saved alone, and is still
    // shown when the members are chosen again; entering the tab again brings the server's values.
    void onlyTheShownRoleIsSaved()
    {
        FixtureServer fixture;
        fixture.handler = [](const FixtureServer::Request &r) {
            // A PUT gets an empty object, which carries no warning, so the dialog falls back to
            // its usual "Alterações salvas.".
            if (r.method == "PUT")
                return FixtureServer::Reply::json(200, {});
            return FixtureServer::Reply::json(200, {{"permissions", allRecords()}});
        };
        Session s(fixture.baseUrl(), "admin");
        QSignalSpy refresh(&s.services.notices(), &Notices::channelsRefresh);
        View view(s.services, "ChannelSettingsModal.qml",
                  {{"channel", channelOf("text")}, {"tab", "permissions"}});
        // The relay turns the dialog's changed() into a refresh notice, one for one, so the spy's
        // count below also tells how often the dialog reported a change.
        Relay relay(view.window.rootObject(), SIGNAL(changed()),
                    [&] { s.services.notices().raiseChannelsRefresh(); });
        auto *controller = view.controller<ChannelSettingsModalController>();
        // The toggle may not exist until the records have arrived, so the pointer is tested before
        // its visibility.
        QTRY_VERIFY(view.item("permission_canSendMessages")
                    && view.item("permission_canSendMessages")->isVisible());

        QQuickItem *send = view.item("permission_canSendMessages");
        QVERIFY(send->property("checked").toBool());
        // Both are invoked by name because, in Qt Quick Controls, a toggle() made from code does
        // not emit toggled by itself.
        QMetaObject::invokeMethod(send, "toggle");
        QMetaObject::invokeMethod(send, "toggled");
        QVERIFY(!send->property("checked").toBool());

        controller->setSelectedRole("moderator");
        // canManageMessages is false for members and true for moderators, so seeing it checked
        // proves that the rows have switched to the other record.
        QTRY_VERIFY(view.item("permission_canManageMessages")->property("checked").toBool());
        QMetaObject::invokeMethod(view.item("channelSettingsSave"), "click");
        QTRY_COMPARE(controller->status(), QString("Alterações salvas."));
        // The server lists the GET that loaded the records too, so the PUTs are picked out before
        // they are counted.
        const QList<FixtureServer::Request> puts = [&] {
            QList<FixtureServer::Request> list;
            for (const FixtureServer::Request &r : fixture.requests)
                if (r.method == "PUT")
                    list << r;
            return list;
        }();
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.at(0).path, QByteArray("/api/channels/c1/permissions"));
        // The role is part of the body and the values are the moderators' own. Had the members'
        // pending change slipped in, canSendMessages would be false here.
        QCOMPARE(puts.at(0).json(), record("moderator", true, true, true));
        QCOMPARE(refresh.size(), 1);
        QCOMPARE(view.item("channelSettingsStatus")->property("text").toString(),
                 QString("Alterações salvas."));

        // Choosing a role clears the status; the members' unsaved toggle is still there.
        controller->setSelectedRole("member");
        QVERIFY(controller->status().isEmpty());
        QTRY_VERIFY(!view.item("permission_canSendMessages")->property("checked").toBool());

        // Leaving and entering the tab loads anew and replaces the unsaved toggle.
        const int gets = fixture.requests.size();
        controller->setTab("general");
        controller->setTab("permissions");
        QTRY_VERIFY(!controller->loading());
        // Exactly one more request: entering the tab loads once and does not reuse the records
        // already held.
        QCOMPARE(fixture.requests.size(), gets + 1);
        QTRY_VERIFY(view.item("permission_canSendMessages")->property("checked").toBool());
    }

    // An answer that arrives after the tab was left is dropped, even when it comes last.
    void lateRecordsAreIgnored()
    {
        FixtureServer fixture;
        // Holding back the answers lets the test choose the order in which they arrive, which a
        // handler replying at once could not do.
        fixture.holdIf = [](const FixtureServer::Request &) { return true; };
        Session s(fixture.baseUrl(), "admin");
        ChannelSettingsModalController controller;
        controller.setChannel(channelOf("text"));
        controller.setTab("permissions");
        controller.setServices(&s.services);
        // The first request must have reached the server before the tab is left. That fixes the
        // positions: 0 is the abandoned load, 1 the current one.
        QTRY_COMPARE(fixture.held.size(), size_t(1));
        QVERIFY(controller.loading());
        controller.setTab("general");
        controller.setTab("permissions");
        QTRY_COMPARE(fixture.held.size(), size_t(2));

        // A dropped answer leaves no trace in the controller, so the network manager's finished
        // signal is what tells the test that the answer has come in.
        auto *network = s.services.api().findChild<QNetworkAccessManager *>();
        QVERIFY(network);
        QSignalSpy answered(network, &QNetworkAccessManager::finished);
        // One record with canView off, against three with it on in the late answer: the final
        // comparison shows without doubt which answer was kept.
        const QJsonArray fresh{record("member", false)};
        fixture.answerHeld(1, FixtureServer::Reply::json(200, {{"permissions", fresh}}));
        QTRY_COMPARE(answered.size(), 1);
        // The newer answer alone ends the loading state, though the older request is still open.
        QVERIFY(!controller.loading());
        fixture.answerHeld(0, FixtureServer::Reply::json(200, {{"permissions", allRecords()}}));
        QTRY_COMPARE(answered.size(), 2);
        // Lets handling that is still queued run, so that the late answer has had its chance to
        // overwrite the records before they are compared.
        QCoreApplication::processEvents();
        QCOMPARE(controller.records(), QList<QJsonObject>{fresh.at(0).toObject()});
    }

    // What the settings dialog shows for each answer of the server.
    void settingsAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("statusLine");
        // A warning comes with a successful answer: it takes the place of the usual saved text in
        // the status line and leaves the error empty.
        QTest::newRow("warning") << 200
                                 << QByteArray(R"({"warning":"Sem “Ver canal”, as demais permissões deste cargo ficam bloqueadas."})")
                                 << QString()
                                 << QString("Sem “Ver canal”, as demais permissões deste cargo ficam bloqueadas.");
        QTest::newRow("refused") << 403 << QByteArray(R"({"message":"Acesso negado."})")
                                 << QString("Acesso negado.") << QString();
    }

    void settingsAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, statusLine);
        FixtureServer fixture;
        // Loading the records always succeeds; the row's answer applies to the save alone.
        fixture.handler = [&](const FixtureServer::Request &r) {
            if (r.method == "GET")
                return FixtureServer::Reply::json(200, {{"permissions", allRecords()}});
            return FixtureServer::Reply::raw(status, body, "application/json");
        };
        Session s(fixture.baseUrl(), "admin");
        ChannelSettingsModalController controller;
        controller.setChannel(channelOf("voice"));
        controller.setTab("permissions");
        controller.setServices(&s.services);
        // canSave() turns true once the records are in. No role is chosen here, so the role
        // selected at the start must be one that can be edited.
        QTRY_VERIFY(controller.canSave());
        controller.setPermission("canView", false);
        controller.save();
        // Checked before the event loop runs again: save() marks itself busy at once, which closes
        // the gap in which a second click could start another save.
        QVERIFY(controller.saving());
        QVERIFY(!controller.canSave() && !controller.togglesEnabled());
        // Closing is refused while saving.
        QSignalSpy close(&controller, &ChannelSettingsModalController::closeRequested);
        controller.requestClose();
        QCOMPARE(close.size(), 0);
        QTRY_VERIFY(!controller.saving());
        QCOMPARE(controller.error(), error);
        QCOMPARE(controller.status(), statusLine);
        // Once the answer is in, closing works again, after a refusal as well as after a success.
        controller.requestClose();
        QCOMPARE(close.size(), 1);
    }

    // Records that fail to load: the error and "Tentar novamente", which loads again.
    void recordsRetry()
    {
        FixtureServer fixture;
        int calls = 0;
        fixture.handler = [&](const FixtureServer::Request &) {
            // The first load fails and later ones succeed, so the retry needs no change to the
            // server in between.
            if (++calls == 1)
                return FixtureServer::Reply::json(503, {{"message", "Servidor indisponível."}});
            return FixtureServer::Reply::json(200, {{"permissions", allRecords()}});
        };
        Session s(fixture.baseUrl(), "admin");
        View view(s.services, "ChannelSettingsModal.qml",
                  {{"channel", channelOf("text")}, {"tab", "permissions"}});
        QTRY_VERIFY(view.item("permissionsRetry")->isVisible());
        QCOMPARE(view.item("channelSettingsError")->property("text").toString(),
                 QString("Servidor indisponível."));
        QVERIFY(!view.item("channelSettingsSave")->isEnabled());
        QMetaObject::invokeMethod(view.item("permissionsRetry"), "click");
        QTRY_VERIFY(view.item("channelSettingsSave")->isEnabled());
        QVERIFY(!view.item("permissionsRetry")->isVisible());
        // Three toggles, as in kTextRows: the retry restores the full set for a text channel and
        // not just the save button.
        QCOMPARE(shownToggles(view.window.contentItem()).size(), 3);
    }

    // The creation dialog: focus in the name field, Enter submits, the busy label, the failure
    // text, and closing while the request runs still refreshes the list on success.
    void createDialog()
    {
        FixtureServer fixture;
        fixture.holdIf = [](const FixtureServer::Request &) { return true; };
        Session s(fixture.baseUrl(), "admin");
        QSignalSpy refresh(&s.services.notices(), &Notices::channelsRefresh);
        // Held by pointer so that the dialog can be destroyed in mid-test while the server and the
        // session live on.
        auto view = std::make_unique<View>(
            s.services, "CreateChannelModal.qml",
            QVariantMap{{"categories", QVariantList{QVariantMap{{"id", "k1"}, {"name", "Jogos"}}}}});
        // Focus and key events need a window that is really on screen, so this comes before the
        // dialog is opened.
        QVERIFY(QTest::qWaitForWindowExposed(&view->window));
        QObject *dialog = view->window.rootObject();
        QSignalSpy created(dialog, SIGNAL(created()));
        QSignalSpy closed(dialog, SIGNAL(close()));
        dialog->setProperty("open", true);
        QQuickItem *name = view->item("channelNameField");
        QTRY_VERIFY(name->hasActiveFocus());
        auto *controller = view->controller<CreateChannelModalController>();
        QCOMPARE(name->property("placeholderText").toString(), QString("novo-canal"));
        QMetaObject::invokeMethod(view->item("typeCard_video"), "click");
        QCOMPARE(controller->type(), QString("video"));
        QCOMPARE(name->property("placeholderText").toString(), QString("Sala nova"));

        // Enter with a blank name does nothing.
        QTest::keyClick(&view->window, Qt::Key_Space);
        // The space typed before stays in the field, so the name ends up as " Cinema": trimmed in
        // the request, but found unchanged in the controller after the refusal.
        QTest::keyClick(&view->window, Qt::Key_Return);
        QVERIFY(fixture.requests.isEmpty());
        for (const QChar c : QString("Cinema"))
            QTest::keyClick(&view->window, c.toLatin1());
        QTest::keyClick(&view->window, Qt::Key_Return);
        QTRY_COMPARE(fixture.held.size(), size_t(1));
        QCOMPARE(fixture.requests.at(0).json(), (QJsonObject{{"name", "Cinema"}, {"type", "video"}}));
        QCOMPARE(view->item("createChannelSubmit")->property("text").toString(), QString("Criando…"));
        QVERIFY(!view->item("createChannelSubmit")->isEnabled());

        // Refused: the server's text above the buttons, the input kept.
        fixture.answerHeld(0, FixtureServer::Reply::json(400, {{"message", "Nome inválido."}}));
        QTRY_VERIFY(!controller->creating());
        QCOMPARE(view->item("createChannelError")->property("text").toString(), QString("Nome inválido."));
        QCOMPARE(controller->name(), QString(" Cinema"));
        QCOMPARE(created.size(), 0);

        // Accepted: the name emptied, `created`, then `close`.
        QMetaObject::invokeMethod(view->item("createChannelSubmit"), "click");
        // The count goes on from the first request although that one has been answered, so the
        // positions passed to answerHeld keep rising: 0, 1, 2.
        QTRY_COMPARE(fixture.held.size(), size_t(2));
        fixture.answerHeld(1, FixtureServer::Reply::json(201, {{"channel", QJsonObject()}}));
        QTRY_COMPARE(created.size(), 1);
        // One close in total, so the refused attempt before did not close the dialog.
        QCOMPARE(closed.size(), 1);
        QVERIFY(controller->name().isEmpty());
        QVERIFY(controller->error().isEmpty());

        // Closed while the request runs: the request goes on and the list is refreshed.
        controller->setName("Depois");
        controller->submit();
        // The request has to be at the server before the view goes; otherwise the test would not
        // show that it survives the dialog.
        QTRY_COMPARE(fixture.held.size(), size_t(3));
        view.reset();
        fixture.answerHeld(2, FixtureServer::Reply::json(201, {{"channel", QJsonObject()}}));
        // The success before this only emitted created(), which nothing here turns into a refresh.
        // The single notice therefore stems from the request whose dialog is gone.
        QTRY_COMPARE(refresh.size(), 1);
    }
};

// Runs the private slots as tests, pairing a slot such as permissionRules with
// permissionRules_data, and creates the application object that the windows need.
QTEST_MAIN(TestChannelDialogs)
#include "tst_channel_dialogs.moc"
