// The root view's start: stored preferences applied before anything is shown, and a "system"
// theme following the operating system while the view runs.
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "platform/SystemAppearance.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Veskar_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veskar_UiPlugin)

// What the QML test may change: the stored text and the system's scheme.
class Fixture : public QObject
{
    Q_OBJECT
public:
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    MemorySystemAppearance system;

    Q_INVOKABLE void store(const QString &text)
    {
        storage.setValue(QStringLiteral("veskar:preferences"), text);
    }
    Q_INVOKABLE QString stored() const
    {
        return storage.value(QStringLiteral("veskar:preferences")).value_or(QString());
    }
    Q_INVOKABLE void setSystemLight(bool light)
    {
        system.setColorScheme(light ? SystemAppearance::ColorScheme::Light
                                    : SystemAppearance::ColorScheme::Dark);
    }
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Stored before the engine's first view reads it.
        m_fixture.store(QStringLiteral(R"({"theme":"system","accent":"rose","fontScale":115})"));
        m_fixture.setSystemLight(true);
        auto *services = new Services(QStringLiteral("http://127.0.0.1:9"), m_fixture.storage,
                                      m_fixture.secrets, QStringLiteral("/login"), engine);
        services->attach(*engine);
        SystemAppearance::use(*engine, &m_fixture.system);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }

private:
    Fixture m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(app_appearance, Setup)

#include "tst_app_appearance.moc"
