// The common widgets driven through their QML: keyboard, focus, menus inside dialogs, the title
// bar's gestures.
#include "platform/WindowOperations.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Veskar_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veskar_UiPlugin)

// Hands the QML tests window operations that record instead of acting.
class Fakes : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QObject *windowOperations()
    {
        auto *ops = new MemoryWindowOperations(this);
        QQmlEngine::setObjectOwnership(ops, QQmlEngine::CppOwnership);
        return ops;
    }
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("fakes"), new Fakes);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(widgets, Setup)

#include "tst_widgets.moc"
