// The widget gallery: veskar-gallery [OUTDIR]
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

// Loads the gallery page into a Qt Quick view wired to in-memory stores. Without an argument it
// stays open as an ordinary window. With an output folder it steps through six looks and four
// pages, saving 24 pictures: for each one it calls the page's show function, lets the event loop
// run for a while and grabs the window. A picture that can't be written is counted and the rest
// are still tried, so the exit code reports the failure only at the end.
Q_IMPORT_QML_PLUGIN(Veskar_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veskar_UiPlugin)

namespace {

// Keeps the event loop turning for at least ms milliseconds. A plain sleep would freeze loading,
// animation and painting, and the grab would show a half-changed page.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The previous page is deleted later; its open menus must not linger in the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    // The views read the stores; a signed-out set of them, reaching no server.
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);

    // Declared after services, so the view and its engine are destroyed before the objects the
    // page uses.
    QQuickView view;
    // Attached before setSource(), because the page's bindings are evaluated while it loads.
    services.attach(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &e : view.errors())
            qWarning().noquote() << e.toString();
        return 1;
    }
    view.resize(1280, 900);
    view.show();

    const QStringList args = app.arguments();
    // The first argument is the program itself, so fewer than two means no folder was given.
    if (args.size() < 2)
        return app.exec();

    QDir out(args.at(1));
    // mkpath(".") creates the folder itself along with any missing parents.
    if (!out.exists() && !out.mkpath(QStringLiteral("."))) {
        qWarning("cannot create %s", qPrintable(args.at(1)));
        return 1;
    }
    const QList<QPair<QString, QString>> looks = {
        {"midnight", "cyan"}, {"midnight", "violet"}, {"graphite", "rose"},
        {"graphite", "blue"}, {"light", "cyan"},      {"light", "violet"},
    };
    const QStringList pages = {"controls", "menus", "dialog", "people"};
    QObject *root = view.rootObject();
    int failures = 0;
    for (const auto &[theme, accent] : looks) {
        for (const QString &page : pages) {
            // Functions declared in QML with untyped parameters are invoked with QVariant
            // arguments, so the strings are wrapped.
            QMetaObject::invokeMethod(root, "show", Q_ARG(QVariant, theme), Q_ARG(QVariant, accent),
                                      Q_ARG(QVariant, page));
            // At 900 ms a picture, the full run of 24 takes at least 21.6 seconds.
            settle(900);
            // The page comes first, as in controls-midnight-cyan.png, so a page's looks sort
            // together.
            const QString path =
                out.filePath(QStringLiteral("%1-%2-%3.png").arg(page, theme, accent));
            const QImage image = view.grabWindow();
            if (image.isNull() || !image.save(path)) {
                qWarning("could not write %s", qPrintable(path));
                ++failures;
                continue;
            }
            qInfo("wrote %s", qPrintable(path));
        }
    }
    return failures ? 1 : 0;
}
