// One start of the client, as the veskar executable does it, up to the sign-in screen.
#include "FirstFrame.h"
#include "FontLibrary.h"
#include "Host.h"
#include "platform/KeyValueStorage.h"
#include "platform/KeychainSecretStorage.h"
#include "platform/StartupHeap.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    StartupHeap::prepareMainHeap();
    FontLibrary::startLoading();
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QGuiApplication app(argc, argv);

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
