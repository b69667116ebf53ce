// The sign-in and registration screens, driven through their QML against a scripted server.
#include "ScriptedServer.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        m_server = std::make_unique<ScriptedServer>();
        if (!m_server->listen())
            qFatal("The scripted server could not listen on loopback");
    }

    // Each test file gets its own engine, and with it a fresh set of services.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        auto *services = new Services(m_server->baseUrl(), m_storage, m_secrets,
                                      QStringLiteral("/login"), engine);
        services->attach(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_server.get());
    }

private:
    // Made once the application exists, so that its sockets have an event loop.
    std::unique_ptr<ScriptedServer> m_server;
    MemoryKeyValueStorage m_storage;
    MemorySecretStorage m_secrets;
};

QUICK_TEST_MAIN_WITH_SETUP(auth_pages, Setup)

#include "tst_auth_pages.moc"
