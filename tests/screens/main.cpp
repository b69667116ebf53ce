// Renders the client's screens into PNG files: veskar-screens OUTDIR [name...]
#include "../api/FixtureServer.h"
#include "Host.h"
#include "JsonHttp.h"
#include "ServerProcess.h"
#include "VoiceScene.h"
#include "components/SettingsController.h"
#include "voice/AudioEngine.h"
#include "Navigation.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "components/ChannelActionsController.h"
#include "components/ChatAreaController.h"
#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "components/InvitesPanelController.h"
#include "platform/ScreenPicker.h"
#include "stores/UiStore.h"
#include "stores/ChatStore.h"
#include "api/Records.h"
#include "voice/VoiceStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryFile>
#include <cmath>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Keeps the interface running for at least `ms` milliseconds from plain code: events, timers,
// network replies and deferred deletions are handled here, inside the call. The pass under way at
// the deadline is finished, so it can last a little longer; settle(0) handles nothing. The
// renderers below rely on it for everything asynchronous, since app.exec() runs only with --hold.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // The 20 ms cap brings control back to the clock check even when events keep coming, as
        // they do during an animation. With nothing pending the call returns at once and the loop
        // simply comes round again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Without a running event loop, items let go with deleteLater (delegates of a list
        // that changed) would outlive their window and be destroyed after it, at exit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// With --hold the screen stays up instead of being saved, until the program is stopped (the
// accessibility check reads it from outside).
bool g_hold = false;

// The last step of a screen. The result is false when the grab is empty or the file cannot be
// written, and it travels through the render functions to the program's exit code. The format
// follows the suffix of `path`, which main() makes .png.
bool save(QQuickWindow *window, const QString &path)
{
    // In this mode nothing is written: `path` only supplies the screen's name, and exec() serves
    // the window until the application quits. A quit with code 0 counts as success.
    if (g_hold) {
        std::printf("showing %s\n", qPrintable(QFileInfo(path).baseName()));
        // Output to a pipe is buffered, and exec() blocks from here on; without the flush a
        // program waiting for this line would not see it while the screen is up.
        std::fflush(stdout);
        return QCoreApplication::exec() == 0;
    }
    // One last short turn of events, so that property changes made just before the call are laid
    // out before the window is grabbed.
    settle(50);
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        qWarning("could not write %s", qPrintable(path));
        return false;
    }
    qInfo("wrote %s", qPrintable(path));
    return true;
}

// The real interface with storages of the screen's choosing, and the media client of a scene.
std::unique_ptr<Host> startHost(const QString &origin, KeyValueStorage &storage,
                                SecretStorage &secrets, voice::MediaClient *media = nullptr)
{
    // Returns null after a warning when the interface does not start, so callers only need to pass
    // the failure on. The storages are taken by reference: each caller declares them before the
    // host, which makes them outlive it.
    auto host = std::make_unique<Host>(origin, storage, secrets);
    // The media client is handed over before start(), so the interface never runs without it. It
    // is a borrowed pointer: the scene belongs to a caller further out than the host and is
    // destroyed after it.
    if (media)
        host->setMedia(media, nullptr, nullptr);
    QString error;
    if (!host->start(&error)) {
        qWarning("could not start the interface: %s", qPrintable(error));
        return nullptr;
    }
    return host;
}

// Every item of that name under `root`, nearest first, in the order they are laid out.
QList<QQuickItem *> findItems(QQuickItem *root, const char *name)
{
    // A null root gives an empty list, so a failed lookup can be passed straight in as the next
    // root.
    QList<QQuickItem *> found;
    if (!root)
        return found;
    // A queue makes the walk breadth first: for a root A with children B and C, and D inside B,
    // the order is A, B, C, D. It follows childItems() and not the QObject children, because
    // delegates made by a view hang in the visual tree without having to be QObject children of
    // it. Hidden items are visited too.
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == QLatin1String(name))
            found << item;
        pending += item->childItems();
    }
    return found;
}

// The match nearest the root, or null. When several items share a name, the shallowest one wins,
// and the first in child order among equals.
QQuickItem *findItem(QQuickItem *root, const char *name)
{
    const QList<QQuickItem *> found = findItems(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

// The registration screen at a window size, sent to a server that does not answer, so that its
// error box shows with every field filled.
bool renderRegisterError(const QString &origin, const QSize &size, const QString &out)
{
    // Empty storages mean that nobody is signed in. They stand before the host so that they are
    // destroyed after it.
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    const auto host = startHost(origin, storage, secrets);
    if (!host)
        return false;
    host->window()->resize(size);
    host->services()->navigation().navigate(QStringLiteral("/register"));
    settle(300);
    QQuickItem *root = host->window()->contentItem();
    QQuickItem *page = findItem(root, "registerPage");
    if (!page)
        return false;
    // The first pair is spelled out because the element type of the list is deduced from it; the
    // bare braces that follow cannot be deduced by themselves. The names are the object names of
    // the input items, and the text is set as a property, without key events.
    for (const auto &[field, text] :
         {std::pair{"usernameFieldInput", "ana"}, {"inviteCodeFieldInput", "convite-1"},
          {"emailFieldInput", "ana@example.org"}, {"passwordFieldInput", "senha-forte-1"}}) {
        if (QQuickItem *input = findItem(page, field))
            input->setProperty("text", QString::fromUtf8(text));
    }
    // The form is sent through its controller, found as a property of the page and called by name.
    // The compiler does not check such names, so renaming the method or the property means
    // changing it here as well.
    QMetaObject::invokeMethod(page->property("controller").value<QObject *>(), "submit");
    // Long enough for the request to fail and for the page to show the error.
    settle(900);
    return save(host->window(), out);
}

// A session stored as a sign-in would leave it: the user record and the token pair.
void storeSession(MemoryKeyValueStorage &storage, MemorySecretStorage &secrets,
                  const QJsonObject &user, const QJsonObject &tokens)
{
    // The two halves go to different places: the user record to the ordinary storage as compact
    // JSON text, the tokens to the secret storage as plain strings. A token missing from the
    // object is stored as an empty string. Both callers do this before startHost(), so the session
    // is already there when the interface starts.
    storage.values.insert(QStringLiteral("user"),
                          QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    secrets.values.insert(QStringLiteral("accessToken"), tokens.value("accessToken").toString());
    secrets.values.insert(QStringLiteral("refreshToken"), tokens.value("refreshToken").toString());
}

// The demo community of a veskar-server of this run, with the administrator signed in.
struct Demo
{
    // The server lives as long as this object, so a Demo must be declared before the host that
    // talks to it.
    ServerProcess server;
    QJsonObject user;
    QJsonObject tokens;

    QHash<QString, QString> passwords; // by user name

    // Starts the server, reads the demo passwords from what it prints, then signs the
    // administrator in through the ordinary login request. It must succeed before the other
    // methods are used: they need the base URL, the passwords and the administrator's token.
    bool start(const QStringList &extraArgs = {})
    {
        if (!server.start(QStringList{QStringLiteral("--demo")} + extraArgs)) {
            qWarning("veskar-server: %s", qPrintable(server.errorString()));
            return false;
        }
        // Takes the part before the @ and the word after "password:". From a line that begins with
        // bia@ and some host, followed by "password: xyz", it captures "bia" and "xyz". Other
        // lines of the startup output do not match and are skipped.
        static const QRegularExpression line(QStringLiteral(R"(^\s*(\S+)@\S+\s+password:\s+(\S+))"));
        for (const QString &text : server.startupOutput())
            if (const auto m = line.match(text); m.hasMatch())
                passwords.insert(m.captured(1), m.captured(2));
        // If the administrator's line was not found, the password sent is empty. A refused login
        // leaves `user` empty, and that is what the return value below reports.
        const JsonReply reply = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            {{"email", "admin@veskar.local"}, {"password", passwords.value("admin")}});
        user = reply.json.value("user").toObject();
        tokens = reply.json.value("tokens").toObject();
        return !user.isEmpty();
    }

    // An access token of one of the demo accounts.
    QString tokenOf(const QString &name)
    {
        // start() already holds the administrator's token. Any other name costs a login request on
        // each call, and a refused login gives an empty string.
        if (name == QLatin1String("admin"))
            return tokens.value("accessToken").toString();
        const JsonReply reply = jsonhttp::request(
            "POST", server.baseUrl() + "/api/auth/login",
            {{"email", name + "@veskar.local"}, {"password", passwords.value(name)}});
        return reply.json.value("tokens").toObject().value("accessToken").toString();
    }

    // Asks the server anew on each call, with the administrator's token. The name must match
    // exactly; the first match wins, and an unknown name gives an empty string.
    QString channelId(const QString &name)
    {
        const JsonReply reply = jsonhttp::request("GET", server.baseUrl() + "/api/channels", {},
                                                  tokens.value("accessToken").toString());
        for (const QJsonValue &c : reply.json.value("channels").toArray())
            if (c.toObject().value("name").toString() == name)
                return c.toObject().value("id").toString();
        return {};
    }

    // A conversation in "geral" as friends would have it: runs of one author, an answer, an
    // edited message, reactions (one of them the administrator's), a long word, several lines,
    // only emoji, and markup that must stay text. Returns the administrator's edited message.
    QString seedConversation()
    {
        // The tokens are fetched once per author up front, because tokenOf() would otherwise sign
        // in again for each message posted below.
        const QString geral = channelId("geral");
        QHash<QString, QString> token;
        for (const char *name : {"admin", "moderador", "bia", "caio"})
            token.insert(name, tokenOf(name));
        // The author is decided by the token, not by the body. The id of the new message is
        // returned because answers, reactions and edits need it; a failed request returns an empty
        // string. `replyToId` is left out altogether when the message answers nothing.
        auto post = [&](const char *who, const QString &content, const QString &replyTo = {}) {
            QJsonObject body{{"content", content}, {"channelId", geral}};
            if (!replyTo.isEmpty())
                body.insert("replyToId", replyTo);
            const JsonReply r = jsonhttp::request("POST", server.baseUrl() + "/api/messages",
                                                  body, token.value(who));
            return r.json.value("message").toObject().value("id").toString();
        };
        // Adds one person's reaction. Two people using the same emoji on one message, as Bia and
        // Caio do below, give a reaction with a count of two.
        auto react = [&](const char *who, const QString &id, const QString &emoji) {
            jsonhttp::request("POST", server.baseUrl() + "/api/messages/" + id + "/reactions",
                              {{"emoji", emoji}}, token.value(who));
        };
        // Its id is kept because Caio answers this message below. Bia's next post follows directly
        // so that the two form a run of one author.
        const QString trailer = post("bia", "Alguém viu o trailer novo? 🎬");
        post("bia", "Saiu hoje cedo e já passou de um milhão de visualizações");
        post("caio", "Vi! Parece que dessa vez vão adaptar o livro direito.", trailer);
        const QString reminder = post("admin", "Lembrete: a partida começa às 21h.\n"
                                               "Quem for jogar, entra na Sala de voz uns 10 "
                                               "minutos antes.\nLevem fone!");
        react("bia", reminder, QString::fromUtf8("👍"));
        react("caio", reminder, QString::fromUtf8("👍"));
        react("admin", reminder, QString::fromUtf8("❤️"));
        react("bia", reminder, QString::fromUtf8("🎉"));
        post("caio", "Boraaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!!!");
        post("moderador", "Escrevi <b>negrito</b> e <img src=x> de propósito: aqui é tudo texto.");
        // Posted first and changed with a second request, so that the server itself records an
        // edit. Exactly one message may follow it: the "menu" state of renderConversation() finds
        // this row by counting from the end.
        const QString edited = post("admin", "Vou levar pipoca");
        jsonhttp::request("PATCH", server.baseUrl() + "/api/messages/" + edited,
                          {{"content", "Vou levar pipoca e refrigerante"}}, token.value("admin"));
        post("bia", "🎉🎉🎉");
        return edited;
    }
};

// The chat screen of the demo administrator, ready, at a window size; `prepare` puts it in the
// state to show.
struct ChatOptions
{
    // renderConversation() fills this struct by position, as {theme, true}, so `theme` and
    // `conversation` must stay the first two fields in this order.
    QString theme; // the stored preference; the default theme when empty
    bool conversation = false;
    // A call the screen can join; the server then hands out voice tokens.
    VoiceScene *voice = nullptr;
    // The preparation writes the picture itself.
    bool ownPicture = false;
};

// What a conversation screen works with: the seeded edited message's id.
QString g_editedId;

// The frame shared by the screens that need a real server: start a demo server, fill it, store a
// session, start the interface, wait for the chat, let `prepare` change it, take the picture. Each
// call has its own server and storages, so nothing done on one screen shows on the next. It
// returns false when the server, the interface or the chat page does not come up, or when the
// picture is missing.
bool renderChat(const QSize &size, const QString &out,
                const std::function<void(Host &, QQuickItem *page)> &prepare = {},
                const ChatOptions &options = {})
{
    // Declared first and so destroyed last: the host below shuts down while its server is still
    // running.
    Demo demo;
    // The secret travels through this process's environment, and a child process receives a copy
    // of that environment when it starts. It therefore has to be set before demo.start().
    if (options.voice)
        VoiceScene::provideSecret();
    if (!demo.start(options.voice ? VoiceScene::serverArguments() : QStringList()))
        return false;
    // The messages are posted before the interface starts, so they belong to the history it loads
    // and do not arrive one by one. The id goes into a global because `prepare` is given only the
    // host and the page.
    if (options.conversation)
        g_editedId = demo.seedConversation();
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    // The preference is stored as JSON text; for "light" it is {"theme":"light"}. With an empty
    // theme no entry is written, which leaves the choice to the interface's default.
    if (!options.theme.isEmpty())
        storage.values.insert(QStringLiteral("veskar:preferences"),
                              QStringLiteral("{\"theme\":\"%1\"}").arg(options.theme));
    storeSession(storage, secrets, demo.user, demo.tokens);
    const auto host = startHost(demo.server.baseUrl(), storage, secrets, options.voice);
    if (!host)
        return false;
    host->window()->resize(size);
    // Polls for at most 8 seconds. The page is looked up again on each turn, because the start may
    // replace one screen by another and an item found earlier could be gone. Only a missing page
    // is a failure afterwards; a page whose chatReady item is not visible by then is still
    // prepared and drawn.
    QElapsedTimer waited;
    waited.start();
    QQuickItem *page = nullptr;
    while (waited.elapsed() < 8000) {
        page = findItem(host->window()->contentItem(), "chatPage");
        QQuickItem *ready = page ? findItem(page, "chatReady") : nullptr;
        if (ready && ready->isVisible())
            break;
        settle(100);
    }
    if (!page) {
        qWarning("the chat screen did not open");
        return false;
    }
    // The rest of the first load and the opening animations end here, so `prepare` acts on a
    // screen at rest. The shorter wait after it does the same for what `prepare` changed.
    settle(900);
    if (prepare) {
        prepare(*host, page);
        settle(700);
    }
    // With ownPicture, `prepare` has already written its file to `out`; calling save() as well
    // would replace it with a plain picture of the window.
    return options.ownPicture ? QFileInfo::exists(out) : save(host->window(), out);
}

// The chat screen held at its first load, or failing it, by a scripted server.
bool renderChatLoad(bool fails, const QString &out)
{
    // The fixture, the user and both lambdas outlive the host, which is declared after them and
    // keeps sending requests until it is destroyed.
    FixtureServer fixture;
    const QJsonObject user{{"id", "u1"}, {"username", "ana"}, {"displayName", "Ana"},
                           {"status", "online"}, {"role", "admin"}};
    // When `fails` is false, the request for the channels is kept without an answer, so the first
    // load stays in progress for as long as the screen is up.
    fixture.holdIf = [fails](const FixtureServer::Request &r) {
        return !fails && r.path == "/api/channels";
    };
    // Answers by path alone; the made-up tokens are never looked at. The user must be returned, or
    // the stored session would not lead to the chat. The 503 is the failure that the second
    // variant shows, with the message from its body.
    fixture.handler = [&](const FixtureServer::Request &r) {
        if (r.path == "/api/users/me")
            return FixtureServer::Reply::json(200, {{"user", user}});
        if (r.path == "/api/channels")
            return FixtureServer::Reply::json(
                503, {{"message", "O servidor está em manutenção. Tente em alguns minutos."}});
        // One body serves the remaining requests: it carries both an empty user list and an empty
        // member list, and each reader picks the key it wants.
        return FixtureServer::Reply::json(200, {{"users", QJsonArray()}, {"members", QJsonArray()}});
    };
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    storeSession(storage, secrets, user, {{"accessToken", "a"}, {"refreshToken", "r"}});
    const auto host = startHost(fixture.baseUrl(), storage, secrets);
    if (!host)
        return false;
    // A fixed wait, since the chat never becomes ready in either variant and there is no state to
    // poll for as renderChat() does.
    settle(1500);
    return save(host->window(), out);
}

// Calls the item's own click() by name; no pointer event is sent, so position and overlap do not
// matter. A missing item only gives a warning, and the picture is taken all the same.
void clickItem(QQuickItem *root, const char *name)
{
    if (QQuickItem *item = findItem(root, name))
        QMetaObject::invokeMethod(item, "click");
    else
        qWarning("no %s to click", name);
}

// The seeded conversation in a state: "" (as it opens), "welcome" (an empty channel), "menu"
// (a message's menu), "edit" (one's own message in its editor), "delete" (its confirmation),
// "typing" (two others typing).
bool renderConversation(const QString &out, const QString &state, const QString &theme)
{
    // `state` is captured by value, and the branches below each put the ready screen into one
    // state. An empty state matches none of them and leaves the conversation as it opened.
    return renderChat(
        {1280, 720}, out,
        [state](Host &host, QQuickItem *page) {
            // Each lookup may come back null, and null is carried along to `row`. The edit and
            // delete branches test it before use; the other branches do not need the row.
            QQuickItem *area = findItem(page, "chatArea");
            auto *controller =
                area ? area->property("controller").value<ChatAreaController *>() : nullptr;
            MessageRowController *row = controller ? controller->rowFor(g_editedId) : nullptr;
            ChatStore &chat = host.services()->chat();
            // The seeded messages go to "geral" only, so another channel is opened to show the
            // welcome. Its id differs from one server run to the next and has to be looked up by
            // name.
            if (state == QLatin1String("welcome")) {
                for (const QJsonObject &c : chat.channels())
                    if (c.value("name").toString() == QLatin1String("jogos"))
                        host.services()->navigation().navigate("/channels/" + c.value("id").toString());
            } else if (state == QLatin1String("menu")) {
                // The lookup returns the menus in layout order, oldest message first. With the
                // eight seeded messages, 8 - 2 = 6 is the index of the seventh, the edited one.
                // The numbers for openAt are passed as QVariant because that is the type untyped
                // parameters of a QML function have for invokeMethod().
                const QList<QQuickItem *> menus = findItems(page, "messageContext");
                // The edited message is the one before last.
                if (menus.size() > 1)
                    QMetaObject::invokeMethod(menus.at(menus.size() - 2), "openAt",
                                              Q_ARG(QVariant, 420), Q_ARG(QVariant, 20));
            } else if (state == QLatin1String("edit") && row) {
                row->startEditing();
            } else if (state == QLatin1String("delete") && row) {
                row->trigger(QStringLiteral("delete"));
            } else if (state == QLatin1String("typing")) {
                // The typing notices are put straight into the store, with no server involved, so
                // the user ids can be made up. The channel must be the one on screen for the
                // notice to concern this conversation.
                const QString channel = chat.currentChannelId();
                chat.setTyping({{"channelId", channel}, {"userId", "b"}, {"username", "bia"}}, true);
                chat.setTyping({{"channelId", channel}, {"userId", "c"}, {"username", "caio"}}, true);
            }
        },
        {theme, true});
}

// The channel settings of "geral" on a tab, opened as its row's menu does.
void openChannelSettings(QQuickItem *page, const QString &tab)
{
    // Searches the visual tree from the page down and stops at the first row for "geral". The
    // controllers are not items themselves, so each item visited is asked for one among its
    // QObject children.
    QList<QQuickItem *> pending{page};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        // Only direct children are asked. A recursive search from the page would return the first
        // controller anywhere below it, whichever channel that belongs to, and the name test would
        // then look at the wrong row.
        auto *row = item->findChild<ChannelActionsController *>(QString(), Qt::FindDirectChildrenOnly);
        if (row && row->channel().value("name").toString() == QLatin1String("geral")) {
            // Any tab other than "permissions" opens the "edit" action; the channel-settings
            // screen passes "general" and gets there this way.
            row->trigger(tab == QLatin1String("permissions") ? QStringLiteral("permissions")
                                                             : QStringLiteral("edit"));
            return;
        }
        pending += item->childItems();
    }
    qWarning("no channel row for geral");
}

// The user administration dialog over the chat screen, opened on Bia; with `invites`, a few
// invites exist (one revoked), a fresh code is shown and the dialog is scrolled down to them.
bool renderAdmin(const QString &out, bool invites)
{
    // The test data is made with direct requests under the signed-in user's token, then the dialog
    // is opened through the interface's own store. With `invites` false it stops once the dialog
    // is up.
    return renderChat({1280, 720}, out, [invites](Host &host, QQuickItem *page) {
        Services &services = *host.services();
        const QString origin = services.api().baseUrl();
        const QString token = services.session().accessToken();
        // The invites are created before the dialog opens, so they already exist when it asks for
        // them.
        if (invites) {
            for (const char *label : {"Amigos do trabalho", "Turma da faculdade"})
                jsonhttp::request("POST", origin + "/api/admin/access/invites",
                                  {{"label", QString::fromUtf8(label)}, {"maxUses", 3},
                                   {"days", 14}},
                                  token);
            // The ids are only known to the server, so the list is read back. Its last entry is
            // the one revoked, which leaves at least one of the new invites usable beside it.
            const JsonReply list =
                jsonhttp::request("GET", origin + "/api/admin/access/invites", {}, token);
            const QString oldest = list.json.value("invites").toArray().last().toObject()
                                       .value("id").toString();
            jsonhttp::request("DELETE", origin + "/api/admin/access/invites/" + oldest, {}, token);
        }
        // The dialog takes a user id, while the demo accounts are known here by user name; the id
        // stays empty if no such user is loaded.
        QString bia;
        for (const QJsonObject &user : services.chat().users())
            if (user.value("username").toString() == QLatin1String("bia"))
                bia = user.value("id").toString();
        services.ui().openAdmin(bia);
        settle(900);
        if (!invites)
            return;
        // Looked up from the window's root and not from `page`, so that a dialog placed outside
        // the chat page is found as well.
        QQuickItem *panel = findItem(page->window()->contentItem(), "invitesPanel");
        auto *controller =
            panel ? panel->property("controller").value<InvitesPanelController *>() : nullptr;
        if (!controller) {
            qWarning("no invites panel");
            return;
        }
        // Filled in and sent through the controller, as the form would do it, so that the panel
        // itself receives the new code and shows it.
        controller->setLabel(QStringLiteral("Primos de Minas"));
        controller->setUses(QStringLiteral("5"));
        controller->submit();
        // The wait has to come before the scrolling: the answer changes the panel, and the end of
        // the content can only be computed once its height is final.
        settle(900);
        // The dialog's own scrolling, at its end.
        for (QQuickItem *item = panel; item; item = item->parentItem()) {
            // The class is tested by its name, since QQuickFlickable belongs to Qt's private
            // headers. For a content height of 1000 in a view of 600 the end is at 400; content
            // shorter than the view would give a negative number, which qMax turns into 0.
            if (item->inherits("QQuickFlickable")) {
                const qreal end = item->property("contentHeight").toReal() - item->height();
                item->setProperty("contentY", qMax<qreal>(0, end));
                break;
            }
        }
    });
}

// One entry of the table in main(). The name serves both as the command-line argument that selects
// the screen and as the base name of its file, so it must be unique. `render` receives the full
// path and returns false when no picture came out.
struct Screen
{
    QString name;
    std::function<bool(const QString &out)> render;
};

// The screen picker as it opens over the sign-in screen, with made-up sources: two screens
// and three windows, pictures for all but the last.
bool renderScreenPicker(const QString &origin, const QString &out)
{
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    const auto host = startHost(origin, storage, secrets);
    if (!host)
        return false;
    settle(400);
    const QList<ScreenSource> sources = {
        {QStringLiteral("screen:DP-1"), QStringLiteral("Tela 1 — DELL U2415"), true},
        {QStringLiteral("screen:HDMI-1"), QStringLiteral("Tela 2 — HDMI-1"), true},
        {QStringLiteral("window:1"), QStringLiteral("Planilha de gastos — março.ods"), false},
        {QStringLiteral("window:2"), QStringLiteral("Terminal"), false},
        {QStringLiteral("window:3"),
         QStringLiteral("Um título de janela bem comprido que não cabe no cartão inteiro"),
         false},
    };
    ScreenPicker &picker = host->services()->screenPicker();
    // The picker is asked directly with an invented list, so no real screen is captured and the
    // result does not depend on the machine. The callback is empty because no choice is ever made.
    picker.ask(QStringLiteral("monitor"), sources, [](const auto &, const auto &) {});
    const QList<QColor> tones = {QColor(30, 64, 120), QColor(20, 90, 70), QColor(235, 235, 230),
                                 QColor(24, 24, 27)};
    // There are four tones for five sources, so the loop ends before the last window and leaves it
    // without a picture. The list of tones must not grow longer than the sources. The first two
    // pictures are 320 by 180 like a wide screen; the windows are 320 by 200.
    for (int i = 0; i < tones.size(); ++i) {
        QImage picture(320, i < 2 ? 180 : 200, QImage::Format_RGB32);
        picture.fill(tones.at(i));
        QPainter painter(&picture);
        painter.fillRect(QRect(16, 16, 180, 100), tones.at(i).lighter(140));
        painter.fillRect(QRect(120, 60, 170, 110), tones.at(i).darker(130));
        // The painter must let go of the image before it is read and before it is destroyed at the
        // end of the turn.
        painter.end();
        // The picture is encoded in memory and handed over as a data URL, so no temporary file is
        // needed. It is matched to its card by the source's id.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        picker.setThumbnail(sources.at(i).id,
                            QStringLiteral("data:image/png;base64,") + png.toBase64());
    }
    settle(900);
    return save(host->window(), out);
}

// An address that accepts connections and never answers: a session stays in its restoring state.
QTcpServer *silentServer()
{
    // Static, so the port stays open until the program ends, and repeated calls share it. Port 0
    // lets the system choose a free one; the caller reads it with serverPort(). Nobody takes the
    // connections up, so a request sent here stays pending.
    static QTcpServer server;
    if (!server.isListening())
        server.listen(QHostAddress::LocalHost, 0);
    return &server;
}

// Waits until `ready` holds, at most `ms` milliseconds.
bool settleUntil(const std::function<bool()> &ready, int ms = 5000)
{
    // The condition is tested before any event is handled, so one that already holds returns at
    // once. The result is false on a timeout; many callers ignore it and let the picture show
    // whatever was reached.
    QElapsedTimer waited;
    waited.start();
    while (!ready()) {
        if (waited.elapsed() > ms)
            return false;
        settle(20);
    }
    return true;
}

// The signed-in administrator joins "Sala de voz", where Bia (speaking) and Caio (muted)
// already are.
bool joinCall(Host &host, VoiceScene &scene)
{
    // The people are set before join(), because the scene's room lists its participants from what
    // the scene holds. The local identity has to be the id of the signed-in user for the interface
    // to recognise its own entry.
    Services &services = *host.services();
    const QJsonObject me = services.session().user();
    scene.setLocal(me.value("id").toString(), records::displayNameOf(me));
    QList<VoiceScene::Person> others;
    for (const QJsonObject &user : services.chat().users()) {
        const QString name = user.value("username").toString();
        VoiceScene::Person person;
        person.identity = user.value("id").toString();
        person.name = records::displayNameOf(user);
        // Speaking and muted are told apart by user name. The other members of the community go
        // through the same loop but are not added to the call.
        person.speaking = name == QLatin1String("bia");
        person.microphone = name != QLatin1String("caio");
        if (name == QLatin1String("bia") || name == QLatin1String("caio"))
            others.append(person);
    }
    scene.setRemotes(others);
    // Stays an empty object when the channel is missing; the call then does not connect and the
    // wait below reports it.
    QJsonObject room;
    for (const QJsonObject &channel : services.chat().channels())
        if (channel.value("name").toString() == QLatin1String("Sala de voz"))
            room = channel;
    VoiceStore &voice = services.voice();
    voice.join(room, me);
    // Being connected is not enough: the microphone is switched on as a separate operation that
    // the scene answers later, and until then its control would be drawn busy.
    if (!settleUntil([&] { return voice.status() == "connected" && !voice.micBusy(); })) {
        qWarning("the call did not connect: %s", qPrintable(voice.error()));
        return false;
    }
    return true;
}

// The voice dock's part of the window, with a margin.
QImage grabDock(QQuickWindow *window)
{
    // Gives a null image when the dock is not on screen.
    QQuickItem *dock = findItem(window->contentItem(), "voiceDock");
    if (!dock)
        return {};
    const QImage shot = window->grabWindow();
    // The grabbed image is in device pixels while items are measured in logical ones. A dock at
    // (20, 600) of 200 by 80 becomes (8, 588) of 224 by 104 with the margin; at a ratio of 2 that
    // is (16, 1176) of 448 by 208. toAlignedRect() rounds outwards, so no edge is cut off.
    const QRectF area = dock->mapRectToScene(QRectF(0, 0, dock->width(), dock->height()))
                            .adjusted(-12, -12, 12, 12);
    const qreal ratio = shot.devicePixelRatio();
    return shot.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
}

// The voice dock in one call going through its states, side by side with their names.
bool renderDockStates(const QString &out)
{
    // The scene and the list of shots are declared out here because the lambda works on them by
    // reference, and the scene has to outlive the host that renderChat() creates.
    VoiceScene scene;
    QList<std::pair<QString, QImage>> shots;
    ChatOptions options;
    options.voice = &scene;
    options.ownPicture = true;
    const bool rendered = renderChat(
        {1280, 720}, out,
        [&](Host &host, QQuickItem *) {
            if (!joinCall(host, scene))
                return;
            VoiceStore &voice = host.services()->voice();
            // Half a second lets the change reach the dock and its animations end before the grab.
            auto shoot = [&](const QString &caption) {
                settle(500);
                shots.append({caption, grabDock(host.window())});
            };
            // From here on the states build on one another in a single call, so each step has to
            // undo what the next one must not show. Moving or removing a step changes the later
            // pictures.
            shoot(QStringLiteral("connected"));
            voice.toggleDeafen();
            voice.toggleShare();
            settleUntil([&] { return voice.sharing(); });
            shoot(QStringLiteral("sharing, deafened"));
            // The share and the deafening are taken back first, so that the next picture shows the
            // muted microphone alone.
            voice.toggleShare();
            settleUntil([&] { return !voice.sharing(); });
            voice.toggleDeafen();
            voice.toggleMute();
            settleUntil([&] { return voice.muted() && !voice.micBusy(); });
            shoot(QStringLiteral("muted"));
            // Only publishing is withdrawn; the second argument keeps its default of true, so the
            // user can still hear the others. The permission is given back right after the
            // picture, because the next steps need microphone and share.
            scene.setPermissions(false);
            shoot(QStringLiteral("listen only"));
            scene.setPermissions(true);
            // The holds must be in place before the toggles, since they apply to operations that
            // start afterwards. The microphone is muted at this point, so toggleMute() asks for it
            // to be switched on.
            scene.hold(VoiceScene::Operation::Microphone);
            scene.hold(VoiceScene::Operation::Share);
            voice.toggleMute();
            voice.toggleShare();
            shoot(QStringLiteral("microphone and share busy"));
            // Lets both operations finish: the share starts and the microphone comes on. The share
            // is then ended again, so that the failure below meets a fresh attempt to start it.
            scene.release();
            settleUntil([&] { return voice.sharing() && !voice.micBusy(); });
            voice.toggleShare();
            settleUntil([&] { return !voice.sharing(); });
            // Set only after the previous share has stopped, or the failure could hit the
            // stopping. The wait looks at shareBusy(), because sharing() never becomes true for a
            // refused share.
            scene.fail(VoiceScene::Operation::Share, QStringLiteral("NotAllowedError"));
            voice.toggleShare();
            settleUntil([&] { return !voice.shareBusy(); });
            shoot(QStringLiteral("screen failure"));
            // Clears the share's message, so the next picture shows the output's failure and not
            // the earlier one. The argument false stands for the output; true would be the
            // microphone.
            voice.clearError();
            scene.failDevice(false);
            shoot(QStringLiteral("output failure"));
            scene.startReconnecting();
            shoot(QStringLiteral("reconnecting"));
            // Comes last because it ends the call; any state after it would need a new join.
            scene.dropConnection();
            shoot(QStringLiteral("connection lost"));

            // The dock changes its size with its state, so the largest shot sets the size of the
            // cells and smaller ones leave a border.
            int cellWidth = 0;
            int cellHeight = 0;
            for (const auto &[caption, image] : shots) {
                cellWidth = qMax(cellWidth, image.width());
                cellHeight = qMax(cellHeight, image.height());
            }
            const int columns = 4;
            // Rounds up to whole rows: the nine shots give (9 + 3) / 4 = 3 rows of four columns,
            // the last holding one picture.
            const int rows = (int(shots.size()) + columns - 1) / columns;
            QImage sheet(columns * cellWidth, rows * (cellHeight + 28), QImage::Format_RGB32);
            sheet.fill(QColor(8, 12, 22));
            QPainter painter(&sheet);
            painter.setPen(QColor(226, 232, 240));
            for (int i = 0; i < shots.size(); ++i) {
                // Each cell has 28 pixels for the caption above the picture. Shot 5 lands in
                // column 5 % 4 = 1 and row 5 / 4 = 1, at x = cellWidth and y = cellHeight + 28.
                const QPoint at((i % columns) * cellWidth, (i / columns) * (cellHeight + 28));
                painter.drawText(QRect(at + QPoint(12, 4), QSize(cellWidth - 24, 20)),
                                 Qt::AlignLeft | Qt::AlignVCenter, shots.at(i).first);
                painter.drawImage(at + QPoint(0, 28), shots.at(i).second);
            }
            painter.end();
            if (!sheet.save(out))
                qWarning("could not write %s", qPrintable(out));
            else
                qInfo("wrote %s", qPrintable(out));
        },
        options);
    return rendered;
}

// A call on screen: the signed-in administrator in "Sala de voz" with the people a variant asks
// for, the view opened on it. Variants: "1", "4" (Bia speaking, Caio muted, the user deafened),
// "12" (eight guests the community does not know, one with a very long name), "share" (Bia's
// screen live), "share-states" (a share whose picture has not arrived and one that cannot be
// shown), "expanded" (the call over the whole window), "theater" (Bia's screen in its theater
// layer), "error-microphone", "error-screen", "error-connection", "narrow".
bool renderCall(const QString &out, const QString &variant)
{
    // Declared before renderChat() runs, so the scene outlives the host that uses it as its media
    // client.
    VoiceScene scene;
    ChatOptions options;
    options.voice = &scene;
    const QSize size = variant == QLatin1String("narrow") ? QSize(560, 720) : QSize(1280, 800);
    return renderChat(
        size, out,
        [&](Host &host, QQuickItem *) {
            Services &services = *host.services();
            const QJsonObject me = services.session().user();
            scene.setLocal(me.value("id").toString(), records::displayNameOf(me));
            QList<VoiceScene::Person> people;
            // Variant "1" leaves the list empty: the administrator is alone in the call.
            if (variant != QLatin1String("1")) {
                for (const QJsonObject &user : services.chat().users()) {
                    const QString name = user.value("username").toString();
                    // The administrator is already in the room as the local participant through
                    // setLocal(); listed here as well, they would appear twice.
                    if (user.value("id") == me.value("id"))
                        continue;
                    VoiceScene::Person person;
                    person.identity = user.value("id").toString();
                    person.name = records::displayNameOf(user);
                    person.speaking = name == QLatin1String("bia");
                    person.microphone = name != QLatin1String("caio");
                    // startsWith() covers both "share" and "share-states". In "share-states" Bia's
                    // picture stays on its way because it is not subscribed, while Caio's share
                    // arrives but cannot be shown.
                    const bool shares = variant.startsWith(QLatin1String("share"))
                                        || variant == QLatin1String("expanded")
                                        || variant == QLatin1String("theater")
                                        || variant == QLatin1String("narrow");
                    if (name == QLatin1String("bia") && shares) {
                        person.sharing = true;
                        person.shareSubscribed = variant != QLatin1String("share-states");
                    }
                    if (name == QLatin1String("caio") && variant == QLatin1String("share-states")) {
                        person.sharing = true;
                        person.shareFails = true;
                    }
                    people.append(person);
                }
            }
            // Seven numbered guests and the long name make eight, added to the community's own
            // members. The remainder test mutes guests 3 and 6, and guest 2 speaks. Their ids
            // belong to no known user, so the name from the call is all there is to show.
            if (variant == QLatin1String("12")) {
                for (int i = 1; i <= 7; ++i) {
                    VoiceScene::Person guest;
                    guest.identity = QStringLiteral("guest-%1").arg(i);
                    guest.name = QStringLiteral("convidado-%1").arg(i);
                    guest.microphone = i % 3 != 0;
                    guest.speaking = i == 2;
                    people.append(guest);
                }
                VoiceScene::Person longName;
                longName.identity = QStringLiteral("guest-long");
                longName.name = QStringLiteral("um-nome-de-participante-comprido-demais-para-caber");
                people.append(longName);
            }
            scene.setRemotes(people);
            // Set before the call starts, because switching the microphone on is part of joining
            // and would otherwise have succeeded already.
            if (variant == QLatin1String("error-microphone"))
                scene.fail(VoiceScene::Operation::Microphone, QStringLiteral("NotFoundError"));

            QJsonObject room;
            for (const QJsonObject &channel : services.chat().channels())
                if (channel.value("name").toString() == QLatin1String("Sala de voz"))
                    room = channel;
            // No join() is called here, unlike in joinCall(): opening the voice channel's route is
            // what starts the call, and the wait below depends on it. The people and the failures
            // must therefore be set before this line.
            services.navigation().navigate(QStringLiteral("/channels/")
                                           + room.value("id").toString());
            VoiceStore &voice = services.voice();
            // A microphone that fails also stops being busy, so this wait ends for
            // "error-microphone" too. On a timeout the variant's further steps are skipped.
            if (!settleUntil([&] { return voice.status() == "connected" && !voice.micBusy(); })) {
                qWarning("the call did not connect: %s", qPrintable(voice.error()));
                return;
            }
            if (variant == QLatin1String("4"))
                voice.toggleDeafen();
            // As in renderDockStates(), the end of the attempt is seen from shareBusy().
            // configureShare(false) keeps the share settings closed, so the error is seen on the
            // call itself.
            if (variant == QLatin1String("error-screen")) {
                scene.fail(VoiceScene::Operation::Share, QStringLiteral("NotAllowedError"));
                voice.toggleShare();
                settleUntil([&] { return !voice.shareBusy(); });
                voice.configureShare(false);
            }
            if (variant == QLatin1String("error-connection"))
                scene.dropConnection();
            // The route's change makes a new chat screen: look it up from the window.
            QQuickItem *root = host.window()->contentItem();
            settleUntil([&] { return findItem(root, "voiceRoom") != nullptr; });
            QQuickItem *view = findItem(root, "voiceRoom");
            // At this width the members list would take room from the call, so it is closed. The
            // page is looked up afresh, since the one renderChat() found belongs to the earlier
            // route.
            if (variant == QLatin1String("narrow"))
                if (QQuickItem *chat = findItem(root, "chatPage"))
                    chat->property("controller").value<QObject *>()->setProperty("membersOpen",
                                                                                 false);
            // The controller is a QObject inside the view and not an item, hence findChild() and
            // not findItem(). The type in Q_ARG has to match the method's parameter exactly, or
            // the call is not made.
            if (variant == QLatin1String("expanded") && view)
                QMetaObject::invokeMethod(view->findChild<QObject *>("voiceRoomController"),
                                          "setExpanded", Q_ARG(bool, true));
            // The viewer only exists once the shared picture is there, so it is waited for
            // separately before its controller is told to expand.
            if (variant == QLatin1String("theater")) {
                settleUntil([&] { return findItem(root, "screenShareView") != nullptr; });
                if (QQuickItem *viewer = findItem(root, "screenShareView"))
                    QMetaObject::invokeMethod(viewer->property("controller").value<QObject *>(),
                                              "expand");
            }
            settle(600);
        },
        options);
}

// A microphone that plays a steady tone on its own clock, for the microphone test's screen.
class ToneMicrophone : public voice::AudioEngine
{
public:
    // The timer is a member, so the connection ends with the object and the lambda's `this` cannot
    // outlive it. Nothing is produced until startCapture() starts the clock.
    ToneMicrophone()
    {
        m_clock.setInterval(10);
        QObject::connect(&m_clock, &QTimer::timeout, [this] {
            // One block of 480 samples every 10 ms is the rate of 48000 per second that the
            // formula assumes; interval, block size and divisor have to change together. The tone
            // is 440 Hz at a quarter of full scale, about 109 samples to a wave. The block is
            // local, so its data is valid only during the callback.
            std::vector<float> block(480);
            for (float &sample : block)
                sample = float(0.25 * std::sin(2 * M_PI * 440 * double(m_sample++) / 48000));
            if (m_callback)
                m_callback(block.data(), 480);
        });
    }
    // The device id is ignored: whatever is chosen, the tone is played. Starting again replaces
    // the callback and restarts the clock, and no error is ever reported.
    std::optional<voice::MediaError> startCapture(const QString &, CaptureCallback c) override
    {
        m_callback = std::move(c);
        m_clock.start();
        return std::nullopt;
    }
    // Stops the clock and also drops the callback, so that nothing it had captured is kept alive.
    // Harmless when no capture is running.
    void stopCapture() override
    {
        m_clock.stop();
        m_callback = {};
    }

private:
    QTimer m_clock;
    CaptureCallback m_callback;
    // Counts on across blocks and is not reset, so each block continues the wave where the last
    // one ended. Starting from 0 each time would put a jump at every block's edge.
    qint64 m_sample = 0;
};

// Chooses a painted banner (PNG) and a moving avatar (a GIF of three colours) in the profile
// editor, through the same files a user would pick.
void chooseSampleImages(QObject *settings)
{
    // Drawn here and not loaded, so the program needs no image files beside it. The gradient runs
    // from top to bottom and two dark triangles stand for hills.
    QImage banner(960, 240, QImage::Format_RGB32);
    QPainter painter(&banner);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(14, 116, 144));
    sky.setColorAt(1, QColor(251, 191, 36));
    painter.fillRect(banner.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(15, 23, 42));
    painter.drawPolygon(QPolygon({{0, 240}, {220, 90}, {420, 240}}));
    painter.drawPolygon(QPolygon({{300, 240}, {600, 60}, {960, 240}}));
    painter.end();
    // The X's are replaced by a unique part, and the suffix after them is kept, so the file's type
    // can be told from its name. Closing writes the data out but leaves the file in place; it is
    // removed when this object is destroyed, at the end of the function.
    QTemporaryFile bannerFile(QDir::tempPath() + QStringLiteral("/banner-XXXXXX.png"));
    bannerFile.open();
    banner.save(&bannerFile, "PNG");
    bannerFile.close();
    QTemporaryFile avatarFile(QDir::tempPath() + QStringLiteral("/avatar-XXXXXX.gif"));
    avatarFile.open();
    avatarFile.write(QByteArray::fromBase64(
        "R0lGODlhQAAwAPAAAP8AAAAAACH5BAAUAAAAIf8LTkVUU0NBUEUyLjADAQAAACwAAAAAQAAwAAACOYSPqcvtD6Oc"
        "tNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwAh+QQAFAAAACwAAAAAQAAw"
        "AIAAgAAAAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0m"
        "CwAh+QQAFAAAACwAAAAAQAAwAIAAAP8AAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73"
        "/g8MCofEovGITCqXzKbzCY0mCwA7"));
    avatarFile.close();
    // Both files are chosen while their QTemporaryFile objects still exist. Moving these calls out
    // of the function would hand over paths that are already gone.
    QMetaObject::invokeMethod(settings, "chooseImage", Q_ARG(QString, "banner"),
                              Q_ARG(QUrl, QUrl::fromLocalFile(bannerFile.fileName())));
    QMetaObject::invokeMethod(settings, "chooseImage", Q_ARG(QString, "avatar"),
                              Q_ARG(QUrl, QUrl::fromLocalFile(avatarFile.fileName())));
}

// The settings dialog on one of its sections ("profile", "appearance", "notifications",
// "voice", "shortcuts"), in the dark or the light theme; "profile-error" shows the profile with
// a refused image file.
bool renderSettings(const QString &out, const QString &section, const QString &theme)
{
    ChatOptions options;
    options.theme = theme;
    return renderChat(
        {1280, 800}, out,
        [&](Host &host, QQuickItem *page) {
            // The sidebar's controller owns the open state of the dialog, so setting this property
            // does what the settings button leads to.
            findItem(page, "chatSidebar")
                ->property("controller")
                .value<QObject *>()
                ->setProperty("settingsOpen", true);
            QQuickItem *root = host.window()->contentItem();
            // The dialog is created in response to the property and may not be there yet. It is
            // looked for from the window's root, as it need not lie inside the chat page.
            settleUntil([&] { return findItem(root, "settingsModal") != nullptr; });
            QQuickItem *modal = findItem(root, "settingsModal");
            if (!modal)
                return;
            QObject *settings = modal->findChild<QObject *>("settingsController");
            // Static because the settings controller is given a pointer to it and lives on until
            // the host is destroyed, well after this lambda has returned. For the other sections
            // it stays idle.
            static ToneMicrophone microphone;
            // The order matters: the section is opened, the tone replaces the real microphone, and
            // only then does the test start, so it never touches a device of the machine. The wait
            // gives the meter something to show.
            if (section == QLatin1String("voice-test")) {
                auto *controller = qobject_cast<SettingsController *>(settings);
                controller->setSection(QStringLiteral("voice"));
                controller->setAudioEngine(&microphone);
                controller->toggleMicrophoneTest();
                settle(800);
                // The meter sits under the devices and volumes.
                if (QQuickItem *content = findItem(root, "settingsContent"))
                    content->setProperty("contentY", 300);
            } else if (section == QLatin1String("profile-error")) {
                // A file with plain text in it, offered as the avatar so that the editor refuses
                // it. It is removed at the end of this branch, after the call has been made. The
                // long bio of 520 letters without a space fills the text field in the same
                // picture.
                QTemporaryFile notAnImage;
                notAnImage.open();
                notAnImage.write("this is text, not a picture");
                notAnImage.close();
                QMetaObject::invokeMethod(settings, "chooseImage", Q_ARG(QString, "avatar"),
                                          Q_ARG(QUrl, QUrl::fromLocalFile(notAnImage.fileName())));
                QMetaObject::invokeMethod(settings, "setProfileField",
                                          Q_ARG(QString, "bio"),
                                          Q_ARG(QVariant, QString(520, QChar('a'))));
            } else if (section == QLatin1String("profile-images")) {
                chooseSampleImages(settings);
            } else {
                // The remaining names are passed on as they are, so a new plain section needs only
                // an entry in the table of main().
                settings->setProperty("section", section);
            }
            settle(600);
        },
        options);
}

// The screen-share settings over the chat screen during a call: "" (as it opens on a stored
// choice), "sharing" (while the user shares), "error" (the picker was cancelled).
bool renderShareSettings(const QString &out, const QString &state)
{
    VoiceScene scene;
    ChatOptions options;
    options.voice = &scene;
    return renderChat(
        {1280, 900}, out,
        [&](Host &host, QQuickItem *) {
            if (!joinCall(host, scene))
                return;
            VoiceStore &voice = host.services()->voice();
            // The choice is stored before the settings open, so that they open on it and not on
            // the defaults.
            voice.setShareSettings(
                {{"resolution", 1080}, {"fps", 60}, {"surface", "monitor"}, {"audio", true}});
            // Sharing has to be running before the settings open, because this variant shows how
            // they look during a share.
            if (state == QLatin1String("sharing")) {
                voice.toggleShare();
                settleUntil([&] { return voice.sharing(); });
            }
            voice.configureShare(true);
            // The settings are given time to open before the attempt is made from them. No wait
            // follows the failing toggle: renderChat() settles after the preparation and before
            // the picture.
            if (state == QLatin1String("error")) {
                settle(400);
                scene.fail(VoiceScene::Operation::Share, QStringLiteral("AbortError"));
                voice.toggleShare();
            }
        },
        options);
}

} // namespace

// Reads the arguments, builds the table of screens and renders those asked for, or all of them
// when none is named. The exit code is 0 when each rendered screen succeeded, 1 when at least one
// failed, and 2 for a call without an output directory.
int main(int argc, char **argv)
{
    // Qt derives the places for settings and data from these two names, so they are set before
    // anything can ask for them.
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QGuiApplication app(argc, argv);
    // Taken from the application object and not from argv, so options that Qt handles itself, such
    // as -platform, are already gone and are not mistaken for the output directory.
    QStringList args = app.arguments().mid(1);
    // The flag may stand anywhere on the command line. Removing it here keeps it from being read
    // as the directory or as a screen's name.
    g_hold = args.removeAll(QStringLiteral("--hold")) > 0;
    if (args.isEmpty()) {
        qWarning("usage: veskar-screens OUTDIR [screen...] | veskar-screens --hold OUTDIR screen");
        return 2;
    }
    const QString outDir = args.first();
    // Creates missing parent directories too, and does nothing when the directory is already
    // there.
    QDir().mkpath(outDir);
    const QStringList wanted = args.mid(1);

    // A local port that no server of this program uses. The screens before sign-in need no server,
    // and the register-error screens depend on the request failing.
    const QString unreachable = QStringLiteral("http://127.0.0.1:9");
    // Screens are rendered in the order of this table, whatever the order of the arguments. Each
    // entry builds its own storages and host and destroys them before returning, so entries can be
    // added, moved or left out without affecting the others.
    const QList<Screen> screens = {
        {QStringLiteral("signin"),
         [&](const QString &out) {
             MemoryKeyValueStorage storage;
             MemorySecretStorage secrets;
             const auto host = startHost(unreachable, storage, secrets);
             if (!host)
                 return false;
             settle(900);
             return save(host->window(), out);
         }},
        {QStringLiteral("register"),
         [&](const QString &out) {
             MemoryKeyValueStorage storage;
             MemorySecretStorage secrets;
             const auto host = startHost(unreachable, storage, secrets);
             if (!host)
                 return false;
             host->services()->navigation().navigate(QStringLiteral("/register"));
             settle(900);
             return save(host->window(), out);
         }},
        {QStringLiteral("register-error"),
         [&](const QString &out) { return renderRegisterError(unreachable, {1280, 720}, out); }},
        {QStringLiteral("register-small"),
         [&](const QString &out) { return renderRegisterError(unreachable, {800, 600}, out); }},
        {QStringLiteral("restoring-waiting"),
         [&](const QString &out) {
             // A complete stored session, user and tokens, with a server that cannot be reached:
             // the requests fail, and the interface is shown waiting for the server. The
             // "restoring" screen below differs in having no stored user and a server that takes
             // the connection but never replies.
             MemoryKeyValueStorage storage;
             storage.values.insert(QStringLiteral("user"), QStringLiteral("{\"id\":\"u1\"}"));
             MemorySecretStorage secrets;
             secrets.values.insert(QStringLiteral("accessToken"), QStringLiteral("a"));
             secrets.values.insert(QStringLiteral("refreshToken"), QStringLiteral("r"));
             const auto host = startHost(unreachable, storage, secrets);
             if (!host)
                 return false;
             settle(900);
             return save(host->window(), out);
         }},
        {QStringLiteral("restoring"),
         [&](const QString &out) {
             MemoryKeyValueStorage storage;
             MemorySecretStorage secrets;
             secrets.values.insert(QStringLiteral("accessToken"), QStringLiteral("a"));
             secrets.values.insert(QStringLiteral("refreshToken"), QStringLiteral("r"));
             // The port is chosen by the system at run time, so the address has to be put together
             // here.
             const QString silent =
                 QStringLiteral("http://127.0.0.1:%1").arg(silentServer()->serverPort());
             const auto host = startHost(silent, storage, secrets);
             if (!host)
                 return false;
             settle(700);
             return save(host->window(), out);
         }},
        {QStringLiteral("chat-loading"),
         [&](const QString &out) { return renderChatLoad(false, out); }},
        {QStringLiteral("chat-error"),
         [&](const QString &out) { return renderChatLoad(true, out); }},
        {QStringLiteral("chat"),
         [&](const QString &out) { return renderChat({1280, 720}, out); }},
        {QStringLiteral("chat-narrow"),
         [&](const QString &out) {
             // At this width the sidebar is a drawer, which is opened through the page's
             // controller so that the picture shows it.
             return renderChat({900, 720}, out, [](Host &, QQuickItem *page) {
                 page->property("controller").value<QObject *>()->setProperty("drawerOpen", true);
             });
         }},
        {QStringLiteral("chat-status"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 QMetaObject::invokeMethod(findItem(page, "statusPicker"), "openMenu");
             });
         }},
        {QStringLiteral("chat-menu"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 // The menu of the second channel, opened at the pointer.
                 const QList<QQuickItem *> rows = findItems(page, "channelContext");
                 // Fewer than two channels leave the menu closed and the picture is still taken.
                 // The position is relative to the row, and its numbers go as QVariant for the QML
                 // function.
                 if (rows.size() > 1)
                     QMetaObject::invokeMethod(rows.at(1), "openAt", Q_ARG(QVariant, 120),
                                               Q_ARG(QVariant, 24));
             });
         }},
        {QStringLiteral("chat-profile"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 clickItem(page, "ownProfileButton");
             });
         }},
        {QStringLiteral("members-floating"),
         [&](const QString &out) {
             return renderChat({1100, 720}, out, [](Host &, QQuickItem *page) {
                 page->property("controller").value<QObject *>()->setProperty("membersOpen", true);
             });
         }},
        {QStringLiteral("members-menu"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 // The action menu of the third person listed, opened at the pointer.
                 const QList<QQuickItem *> rows =
                     findItems(findItem(page, "userList"), "personContext");
                 // The search starts at the user list, so that context menus elsewhere on the page
                 // are not counted. If the list is missing, findItems() gets null and returns
                 // nothing, and this test fails quietly.
                 if (rows.size() > 2)
                     QMetaObject::invokeMethod(rows.at(2), "openAt", Q_ARG(QVariant, 60),
                                               Q_ARG(QVariant, 30));
             });
         }},
        {QStringLiteral("members-volume"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 // The volume dialog of the third person listed, through their row's actions.
                 const QList<QQuickItem *> rows =
                     findItems(findItem(page, "userList"), "personContext");
                 // The controller belongs to the row around the menu, hence the step to the parent
                 // item. Triggering the action directly opens the dialog without the menu being
                 // drawn first.
                 if (rows.size() > 2)
                     QMetaObject::invokeMethod(
                         rows.at(2)->parentItem()->property("controller").value<QObject *>(),
                         "trigger", Q_ARG(QString, QStringLiteral("volume")));
             });
         }},
        {QStringLiteral("admin-users"),
         [&](const QString &out) { return renderAdmin(out, false); }},
        {QStringLiteral("admin-invites"),
         [&](const QString &out) { return renderAdmin(out, true); }},
        {QStringLiteral("conversation"),
         [&](const QString &out) { return renderConversation(out, {}, {}); }},
        {QStringLiteral("conversation-light"),
         [&](const QString &out) { return renderConversation(out, {}, "light"); }},
        {QStringLiteral("conversation-welcome"),
         [&](const QString &out) { return renderConversation(out, "welcome", {}); }},
        {QStringLiteral("conversation-menu"),
         [&](const QString &out) { return renderConversation(out, "menu", {}); }},
        {QStringLiteral("conversation-menu-light"),
         [&](const QString &out) { return renderConversation(out, "menu", "light"); }},
        {QStringLiteral("conversation-edit"),
         [&](const QString &out) { return renderConversation(out, "edit", {}); }},
        {QStringLiteral("conversation-edit-light"),
         [&](const QString &out) { return renderConversation(out, "edit", "light"); }},
        {QStringLiteral("conversation-delete"),
         [&](const QString &out) { return renderConversation(out, "delete", {}); }},
        {QStringLiteral("conversation-typing"),
         [&](const QString &out) { return renderConversation(out, "typing", {}); }},
        {QStringLiteral("conversation-typing-light"),
         [&](const QString &out) { return renderConversation(out, "typing", "light"); }},
        {QStringLiteral("channel-create"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 findItem(page, "chatSidebar")
                     ->property("controller")
                     .value<QObject *>()
                     ->setProperty("createChannelOpen", true);
             });
         }},
        {QStringLiteral("channel-settings"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 openChannelSettings(page, QStringLiteral("general"));
             });
         }},
        {QStringLiteral("channel-permissions"),
         [&](const QString &out) {
             return renderChat({1280, 720}, out, [](Host &, QQuickItem *page) {
                 openChannelSettings(page, QStringLiteral("permissions"));
             });
         }},
        {QStringLiteral("call-1"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("1")); }},
        {QStringLiteral("call-4"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("4")); }},
        {QStringLiteral("call-12"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("12")); }},
        {QStringLiteral("call-share"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("share")); }},
        {QStringLiteral("call-share-states"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("share-states")); }},
        {QStringLiteral("call-expanded"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("expanded")); }},
        {QStringLiteral("call-theater"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("theater")); }},
        {QStringLiteral("call-error-microphone"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("error-microphone")); }},
        {QStringLiteral("call-error-screen"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("error-screen")); }},
        {QStringLiteral("call-error-connection"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("error-connection")); }},
        {QStringLiteral("call-narrow"),
         [&](const QString &out) { return renderCall(out, QStringLiteral("narrow")); }},
        {QStringLiteral("settings-profile"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("profile"), {}); }},
        {QStringLiteral("settings-profile-light"),
         [&](const QString &out) {
             return renderSettings(out, QStringLiteral("profile"), QStringLiteral("light"));
         }},
        {QStringLiteral("settings-appearance"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("appearance"), {}); }},
        {QStringLiteral("settings-appearance-light"),
         [&](const QString &out) {
             return renderSettings(out, QStringLiteral("appearance"), QStringLiteral("light"));
         }},
        {QStringLiteral("settings-notifications"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("notifications"), {}); }},
        {QStringLiteral("settings-notifications-light"),
         [&](const QString &out) {
             return renderSettings(out, QStringLiteral("notifications"), QStringLiteral("light"));
         }},
        {QStringLiteral("settings-voice"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("voice"), {}); }},
        {QStringLiteral("settings-voice-light"),
         [&](const QString &out) {
             return renderSettings(out, QStringLiteral("voice"), QStringLiteral("light"));
         }},
        {QStringLiteral("settings-shortcuts"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("shortcuts"), {}); }},
        {QStringLiteral("settings-shortcuts-light"),
         [&](const QString &out) {
             return renderSettings(out, QStringLiteral("shortcuts"), QStringLiteral("light"));
         }},
        {QStringLiteral("settings-voice-test"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("voice-test"), {}); }},
        {QStringLiteral("settings-profile-images"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("profile-images"), {}); }},
        {QStringLiteral("settings-profile-error"),
         [&](const QString &out) { return renderSettings(out, QStringLiteral("profile-error"), {}); }},
        {QStringLiteral("voice-dock"),
         [&](const QString &out) {
             // The scene is declared before the call to renderChat(), so it outlives the host.
             // When joining fails, joinCall() has already warned and the screen is drawn as it
             // stands.
             VoiceScene scene;
             ChatOptions options;
             options.voice = &scene;
             return renderChat(
                 {1280, 720}, out, [&](Host &host, QQuickItem *) { joinCall(host, scene); },
                 options);
         }},
        {QStringLiteral("voice-dock-states"),
         [&](const QString &out) { return renderDockStates(out); }},
        {QStringLiteral("share-settings"),
         [&](const QString &out) { return renderShareSettings(out, {}); }},
        {QStringLiteral("share-settings-sharing"),
         [&](const QString &out) { return renderShareSettings(out, "sharing"); }},
        {QStringLiteral("share-settings-error"),
         [&](const QString &out) { return renderShareSettings(out, "error"); }},
        {QStringLiteral("screen-picker"),
         [&](const QString &out) { return renderScreenPicker(unreachable, out); }},
        {QStringLiteral("failure"),
         [&](const QString &out) {
             MemoryKeyValueStorage storage;
             MemorySecretStorage secrets;
             const auto host = startHost(unreachable, storage, secrets);
             if (!host)
                 return false;
             // The interface is up before the failure is reported, so the card has to replace a
             // working screen.
             settle(200);
             // What a screen that cannot be built reports.
             host->services()->reportInterfaceFailure(QStringLiteral("screen did not load"),
                                                      QStringLiteral("pages/Register.qml"));
             settle(900);
             // Checked before saving: without the card the picture would simply show the sign-in
             // screen, and the run would pass as a success.
             if (!host->showingFailure()) {
                 qWarning("the failure card did not appear");
                 return false;
             }
             return save(host->window(), out);
         }},
    };

    bool ok = true;
    for (const Screen &screen : screens) {
        if (!wanted.isEmpty() && !wanted.contains(screen.name))
            continue;
        // The render call stands to the left of `&& ok` on purpose: written the other way round,
        // the first failure would keep the remaining screens from being rendered.
        ok = screen.render(QDir(outDir).filePath(screen.name + QStringLiteral(".png"))) && ok;
    }
    return ok ? 0 : 1;
}
