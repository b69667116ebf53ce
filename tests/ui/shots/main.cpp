// Throwaway: renders the sign-in screens in several states to PNG files.
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// Keeps the event loop turning for at least the given time, so that loading, animations and
// rendering go on; a plain sleep would freeze them. The 20 ms limit makes the loop look at the
// clock regularly.
static void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString out = QStringLiteral("/tmp/h3shots");
    QDir().mkpath(out);
    // The body is QML placed inside a Window of the given size, and the name becomes the file
    // name.
    struct Shot { const char *name; int w; int h; const char *body; };
    const Shot shots[] = {
        {"login", 1280, 680, "Login { anchors.fill: parent }"},
        {"register", 1280, 680, "Register { anchors.fill: parent }"},
        {"login_low", 800, 560, "Login { anchors.fill: parent }"},
        {"register_low", 800, 560, "Register { anchors.fill: parent }"},
        {"login_error", 1280, 680, "Login { anchors.fill: parent }"},
        {"login_light", 1280, 680,
         "Login { anchors.fill: parent; Component.onCompleted: Theme.theme = 'light' }"},
        {"buttons", 700, 300,
         "Rectangle { anchors.fill: parent; color: Theme.background; Component.onCompleted: Theme.theme = 'midnight'\n"
         "Column { x: 20; y: 20; spacing: 12\n"
         "Row { spacing: 12; Button { text: 'Default' } Button { variant: 'destructive'; text: 'Excluir' } "
         "Button { variant: 'outline'; text: 'Outline' } Button { variant: 'secondary'; text: 'Cancelar' } "
         "Button { variant: 'ghost'; text: 'Ghost' } Button { variant: 'brand'; text: 'Entrar' } }\n"
         "Row { spacing: 12; Button { text: 'Desativado'; enabled: false } Button { variant: 'brand'; text: 'Foco'; focus: true; Component.onCompleted: forceActiveFocus(Qt.TabFocusReason) } }\n"
         "FieldInput { width: 300; placeholderText: 'Digite algo' }\n"
         "FieldInput { width: 300; text: 'Com foco'; Component.onCompleted: forceActiveFocus() }\n"
         "} }"},
    };
    for (const Shot &shot : shots) {
        // Each shot gets its own in-memory storage, engine and services, so nothing stored by one
        // carries over to the next. Reverse destruction order removes the services before the
        // engine and the storages they were given.
        MemoryKeyValueStorage storage;
        MemorySecretStorage secrets;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets,
                          QStringLiteral("/login"));
        // Done before the component is created, so the services are in place when the page's
        // bindings first run.
        services.attach(engine);
        QQmlComponent component(&engine);
        const QByteArray qml = QByteArray("import QtQuick\nimport QtQuick.Window\nimport Veskar.Ui\n"
                                          "import Veskar.App\nWindow { visible: true; width: ")
            + QByteArray::number(shot.w) + "; height: " + QByteArray::number(shot.h)
            + "; color: 'black'\n" + shot.body + "\n}\n";
        // The URL serves as the base for resolving relative names in the generated text; no file
        // of that name is read.
        component.setData(qml, QUrl(QStringLiteral("qrc:/Veskar/App/Shot.qml")));
        QObject *root = component.create();
        // A body that fails to compile or create yields null; its errors are logged and the
        // remaining shots still run.
        if (!root) {
            qWarning() << component.errors();
            continue;
        }
        auto *window = qobject_cast<QQuickWindow *>(root);
        // Gives the page time to lay itself out and finish any opening animation before the grab.
        settle(700);
        // This shot uses the same body as "login"; the difference is made here, by entering text
        // without an @ and invoking submit on the page's controller.
        if (QByteArray(shot.name) == "login_error") {
            auto *email = window->contentItem()->findChild<QObject *>("emailFieldInput");
            auto *login = window->contentItem()->findChild<QObject *>("loginPage");
            email->setProperty("text", "ana.example.com");
            QMetaObject::invokeMethod(login->property("controller").value<QObject *>(), "submit");
            // Lets the outcome of submit reach the screen before the picture is taken.
            settle(100);
        }
        window->grabWindow().save(out + "/" + shot.name + ".png");
        qInfo() << "wrote" << shot.name;
        // create() leaves ownership with the caller. The window has to go before the engine and
        // services of this round, which are destroyed at the end of the loop body.
        delete root;
    }
    return 0;
}
