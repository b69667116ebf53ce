#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real veskar-server (path from the environment variable VESKAR_SERVER_BIN, which CTest sets)
// listening on 127.0.0.1 with a free port and a fresh data folder. The folder belongs to this
// object: stop() and a later start() restart the server on the same data; the destructor
// stops the server and removes the folder.
class ServerProcess
{
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server with `--listen 127.0.0.1:0 --data <temporary folder>` and the extra
    // arguments, and waits for its "listening on" line. False with errorString() on failure.
    bool start(const QStringList &extraArgs = {});
    void stop();
    bool isRunning() const;

    QString baseUrl() const { return m_baseUrl; }   // "http://127.0.0.1:PORT"
    QString wsUrl() const;                          // "ws://127.0.0.1:PORT/ws"
    QString dataDir() const;
    // Lines the server printed before it was listening (the demo accounts, for instance).
    QStringList startupOutput() const { return m_startupOutput; }
    // The demo accounts' passwords by email, as a "--demo" start printed them.
    QHash<QString, QString> demoPasswords() const;
    QString errorString() const { return m_error; }

    // Runs `veskar-server invite [--admin] --data <dataDir>` and returns the printed code
    // (empty on failure).
    QString createInvite(bool admin = false) const;

    static QString serverBinary();
    // Makes `process`, not yet started, end when the program that starts it ends, however it
    // ends (where the system offers that).
    static void endWithParent(QProcess &process);

private:
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QStringList m_startupOutput;
    QString m_error;
};
