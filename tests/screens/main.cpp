// Renders the client's screens into PNG files: veskar-screens OUTDIR [name...]
#include "Host.h"
#include "Navigation.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTimer>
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

bool save(QQuickWindow *window, const QString &path)
{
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
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        qWarning("usage: veskar-screens OUTDIR [screen...]");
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
        {QStringLiteral("failure"),
         [&](const QString &out) {
             MemoryKeyValueStorage storage;
             MemorySecretStorage secrets;
             const auto host = startHost(unreachable, storage, secrets);
             if (!host)
                 return false;
             settle(200);
             // A view whose start-up script fails, as a broken screen would.
             {
                 QQmlComponent broken(host->engine());
                 broken.setData("import QtQuick\nItem { Component.onCompleted: null.boom() }",
                                QUrl(QStringLiteral("qrc:/Veskar/App/Broken.qml")));
                 delete broken.create();
             }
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
