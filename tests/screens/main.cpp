// Renders the client's screens into PNG files: veskar-screens OUTDIR [name...]
#include "../api/FixtureServer.h"
#include "Host.h"
#include "JsonHttp.h"
#include "ServerProcess.h"
#include "Navigation.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// With --hold the screen stays up instead of being saved, until the program is stopped (the
// accessibility check reads it from outside).
bool g_hold = false;

bool save(QQuickWindow *window, const QString &path)
{
    if (g_hold) {
        std::printf("showing %s\n", qPrintable(QFileInfo(path).baseName()));
        std::fflush(stdout);
        return QCoreApplication::exec() == 0;
    }
    settle(50);
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        qWarning("could not write %s", qPrintable(path));
        return false;
    }
    qInfo("wrote %s", qPrintable(path));
    return true;
}

// The real interface with storages of the screen's choosing.
std::unique_ptr<Host> startHost(const QString &origin, KeyValueStorage &storage,
                                SecretStorage &secrets)
{
    auto host = std::make_unique<Host>(origin, storage, secrets);
    QString error;
    if (!host->start(&error)) {
        qWarning("could not start the interface: %s", qPrintable(error));
        return nullptr;
    }
    return host;
}

QQuickItem *findItem(QQuickItem *root, const char *name)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == QLatin1String(name))
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// The registration screen at a window size, sent to a server that does not answer, so that its
// error box shows with every field filled.
bool renderRegisterError(const QString &origin, const QSize &size, const QString &out)
{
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
    for (const auto &[field, text] :
         {std::pair{"usernameFieldInput", "ana"}, {"inviteCodeFieldInput", "convite-1"},
          {"emailFieldInput", "ana@example.org"}, {"passwordFieldInput", "senha-forte-1"}}) {
        if (QQuickItem *input = findItem(page, field))
            input->setProperty("text", QString::fromUtf8(text));
    }
    QMetaObject::invokeMethod(page->property("controller").value<QObject *>(), "submit");
    settle(900);
    return save(host->window(), out);
}

// A session stored as a sign-in would leave it: the user record and the token pair.
void storeSession(MemoryKeyValueStorage &storage, MemorySecretStorage &secrets,
                  const QJsonObject &user, const QJsonObject &tokens)
{
    storage.values.insert(QStringLiteral("user"),
                          QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    secrets.values.insert(QStringLiteral("accessToken"), tokens.value("accessToken").toString());
    secrets.values.insert(QStringLiteral("refreshToken"), tokens.value("refreshToken").toString());
}

// The demo community of a veskar-server of this run, with the administrator signed in.
struct Demo
{
    ServerProcess server;
    QJsonObject user;
    QJsonObject tokens;

    bool start()
    {
        if (!server.start({QStringLiteral("--demo")})) {
            qWarning("veskar-server: %s", qPrintable(server.errorString()));
            return false;
        }
        static const QRegularExpression line(QStringLiteral(R"(^\s*admin@\S+\s+password:\s+(\S+))"));
        QString password;
        for (const QString &text : server.startupOutput())
            if (const auto m = line.match(text); m.hasMatch())
                password = m.captured(1);
        const JsonReply reply =
            jsonhttp::request("POST", server.baseUrl() + "/api/auth/login",
                              {{"email", "admin@veskar.local"}, {"password", password}});
        user = reply.json.value("user").toObject();
        tokens = reply.json.value("tokens").toObject();
        return !user.isEmpty();
    }
};

// The chat screen of the demo administrator, ready, at a window size; `prepare` puts it in the
// state to show.
bool renderChat(const QSize &size, const QString &out,
                const std::function<void(Host &, QQuickItem *page)> &prepare = {})
{
    Demo demo;
    if (!demo.start())
        return false;
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    storeSession(storage, secrets, demo.user, demo.tokens);
    const auto host = startHost(demo.server.baseUrl(), storage, secrets);
    if (!host)
        return false;
    host->window()->resize(size);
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
    settle(900);
    if (prepare) {
        prepare(*host, page);
        settle(700);
    }
    return save(host->window(), out);
}

// The chat screen held at its first load, or failing it, by a scripted server.
bool renderChatLoad(bool fails, const QString &out)
{
    FixtureServer fixture;
    const QJsonObject user{{"id", "u1"}, {"username", "ana"}, {"displayName", "Ana"},
                           {"status", "online"}, {"role", "admin"}};
    fixture.holdIf = [fails](const FixtureServer::Request &r) {
        return !fails && r.path == "/api/channels";
    };
    fixture.handler = [&](const FixtureServer::Request &r) {
        if (r.path == "/api/users/me")
            return FixtureServer::Reply::json(200, {{"user", user}});
        if (r.path == "/api/channels")
            return FixtureServer::Reply::json(
                503, {{"message", "O servidor está em manutenção. Tente em alguns minutos."}});
        return FixtureServer::Reply::json(200, {{"users", QJsonArray()}, {"members", QJsonArray()}});
    };
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    storeSession(storage, secrets, user, {{"accessToken", "a"}, {"refreshToken", "r"}});
    const auto host = startHost(fixture.baseUrl(), storage, secrets);
    if (!host)
        return false;
    settle(1500);
    return save(host->window(), out);
}

void clickItem(QQuickItem *root, const char *name)
{
    if (QQuickItem *item = findItem(root, name))
        QMetaObject::invokeMethod(item, "click");
    else
        qWarning("no %s to click", name);
}

struct Screen
{
    QString name;
    std::function<bool(const QString &out)> render;
};

// An address that accepts connections and never answers: a session stays in its restoring state.
QTcpServer *silentServer()
{
    static QTcpServer server;
    if (!server.isListening())
        server.listen(QHostAddress::LocalHost, 0);
    return &server;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    g_hold = args.removeAll(QStringLiteral("--hold")) > 0;
    if (args.isEmpty()) {
        qWarning("usage: veskar-screens OUTDIR [screen...] | veskar-screens --hold OUTDIR screen");
        return 2;
    }
    const QString outDir = args.first();
    QDir().mkpath(outDir);
    const QStringList wanted = args.mid(1);

    const QString unreachable = QStringLiteral("http://127.0.0.1:9");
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
                 QList<QQuickItem *> rows;
                 QList<QQuickItem *> pending{page};
                 while (!pending.isEmpty()) {
                     QQuickItem *item = pending.takeFirst();
                     if (item->objectName() == QLatin1String("channelContext"))
                         rows << item;
                     pending += item->childItems();
                 }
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
        {QStringLiteral("failure"),
         [&](const QString &out) {
             MemoryKeyValueStorage storage;
             MemorySecretStorage secrets;
             const auto host = startHost(unreachable, storage, secrets);
             if (!host)
                 return false;
             settle(200);
             // What a screen that cannot be built reports.
             host->services()->reportInterfaceFailure(QStringLiteral("screen did not load"),
                                                      QStringLiteral("pages/Register.qml"));
             settle(900);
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
        ok = screen.render(QDir(outDir).filePath(screen.name + QStringLiteral(".png"))) && ok;
    }
    return ok ? 0 : 1;
}
