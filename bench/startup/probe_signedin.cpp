// One start of the client as a returning user has it: a session stored by an earlier run, against
// a veskar-server holding a large community, up to the first frame of the ready chat screen.
// The driver hands in the server and the session:
//   VESKAR_BENCH_ORIGIN, VESKAR_BENCH_USER (the user record as JSON), VESKAR_BENCH_ACCESS,
//   VESKAR_BENCH_REFRESH.
#include "FirstFrame.h"
#include "Host.h"
#include "platform/SecretStorage.h"

#include <QQuickItem>
#include <QSettings>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    // The stored user, where the client keeps it between runs.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VESKAR"),
              QStringLiteral("VESKAR"))
        .setValue(QStringLiteral("user"), qEnvironmentVariable("VESKAR_BENCH_USER"));

    StartOptions options;
    options.apiOrigin = qEnvironmentVariable("VESKAR_BENCH_ORIGIN");
    options.secrets = [] {
        auto secrets = std::make_unique<MemorySecretStorage>();
        secrets->values.insert(QStringLiteral("accessToken"),
                               qEnvironmentVariable("VESKAR_BENCH_ACCESS"));
        secrets->values.insert(QStringLiteral("refreshToken"),
                               qEnvironmentVariable("VESKAR_BENCH_REFRESH"));
        return secrets;
    };
    options.started = [](Host &host) {
        QQuickWindow *window = host.window();
        reportOnFirstFrameShowing(window, [window] {
            QQuickItem *ready = findItem(window->contentItem(), "chatReady");
            return ready && ready->isVisible();
        });
    };
    return runVeskar(argc, argv, options);
}
