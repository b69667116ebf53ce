// One start of either the real client ("veskar") or a bare Qt Quick window ("bare"). Prints
// "first-frame" on its first frame, then "pss <kib>" as measured at that moment, and quits.
#include "FontLibrary.h"
#include "Host.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/KeychainSecretStorage.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <cstdio>

static long pssKib()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(QStringLiteral("^Pss:\\s+(\\d+) kB"),
                                      QRegularExpression::MultilineOption)
                       .match(text);
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

static void reportOnFirstFrame(QQuickWindow *window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            // The moment is reported first: reading the memory figures takes a while.
            std::printf("first-frame\n");
            std::fflush(stdout);
            std::printf("pss %ld\n", pssKib());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
}

int main(int argc, char **argv)
{
    const bool bare = argc > 1 && qstrcmp(argv[1], "bare") == 0;
    if (!bare)
        FontLibrary::startLoading();
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);

    if (bare) {
        QQuickWindow window;
        window.resize(1280, 720);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nRectangle { anchors.fill: parent; color: '#0b1120' }",
                          QUrl());
        auto *item = qobject_cast<QQuickItem *>(component.create());
        item->setParentItem(window.contentItem());
        reportOnFirstFrame(&window);
        window.show();
        return app.exec();
    }

    // The client's own start: the same storages, the same window, the same interface.
    SettingsStorage storage;
    KeychainSecretStorage secrets;
    Host host(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
    secrets.load({QStringLiteral("accessToken"), QStringLiteral("refreshToken")});
    QString error;
    if (!host.start(&error)) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(error));
        return 1;
    }
    reportOnFirstFrame(host.window());
    return app.exec();
}
