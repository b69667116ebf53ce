/*
 * Runs the server binary as a child process on a temporary data folder and learns its address from
 * its standard output. start() reads lines until the one announcing the address, keeping the
 * earlier ones for demoPasswords(). The folder outlives stop(), so a later start() on the same
 * object finds the same data, and createInvite() works on it through a separate run of the binary.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {
// Applied separately to launching, to waiting for the address and to the invite command.
constexpr int kStartTimeoutMs = 20000;
}

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess()
{
    stop();
}

QString ServerProcess::serverBinary()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("VESKAR_SERVER_BIN"));
}

QString ServerProcess::dataDir() const
{
    return m_dataDir ? m_dataDir->path() : QString();
}

QString ServerProcess::wsUrl() const
{
    QString url = m_baseUrl;
    url.replace(0, 4, QStringLiteral("ws"));
    return url + QStringLiteral("/ws");
}

bool ServerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool ServerProcess::start(const QStringList &extraArgs)
{
    stop();
    m_error.clear();
    m_startupOutput.clear();
    const QString binary = serverBinary();
    if (binary.isEmpty()) {
        m_error = QStringLiteral("VESKAR_SERVER_BIN is not set");
        return false;
    }
    if (!m_dataDir) {
        m_dataDir = std::make_unique<QTemporaryDir>();
        if (!m_dataDir->isValid()) {
            m_error = QStringLiteral("cannot create a temporary folder");
            return false;
        }
    }

    m_process = std::make_unique<QProcess>();
    // Errors go straight to the test's own error stream; standard output stays piped, as it is
    // parsed below.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Must precede start(), since the modifier runs in the new child.
    endWithParent(*m_process);
    // Port 0 lets the system pick a free one, so servers of parallel tests do not collide.
    m_process->start(binary, QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                         QStringLiteral("--data"), m_dataDir->path()}
                                 + extraArgs);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(binary, m_process->errorString());
        return false;
    }

    static const QRegularExpression listening(
        QStringLiteral("^veskar-server listening on (http://\\S+:\\d+)$"));
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Complete lines are drained before the state is checked, so output left by a process that
        // has just exited is still read.
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                m_baseUrl = match.captured(1);
                return true;
            }
            m_startupOutput.append(line);
        }
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("the server exited before listening (code %1)")
                          .arg(m_process->exitCode());
            return false;
        }
        // Waits at least 1 ms, even when the deadline is about to pass.
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_error = QStringLiteral("the server did not report listening in time");
    stop();
    return false;
}

// Asks politely first and kills after ten seconds. The startup output is kept until the next
// start().
void ServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_baseUrl.clear();
}

// Needs the folder made by start(), but does not check that the server is running. The invite is
// the last non-empty line printed; any failure gives an empty string.
QString ServerProcess::createInvite(bool admin) const
{
    if (!m_dataDir)
        return {};
    QStringList args{QStringLiteral("invite"), QStringLiteral("--data"), m_dataDir->path()};
    if (admin)
        args.append(QStringLiteral("--admin"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(serverBinary(), args);
    if (!process.waitForFinished(kStartTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// A line such as "  user@host  password: abc" yields user@host → abc; other lines are skipped.
QHash<QString, QString> ServerProcess::demoPasswords() const
{
    static const QRegularExpression line(QStringLiteral(R"(^\s*(\S+@\S+)\s+password:\s+(\S+))"));
    QHash<QString, QString> passwords;
    for (const QString &text : m_startupOutput)
        if (const auto m = line.match(text); m.hasMatch())
            passwords.insert(m.captured(1), m.captured(2));
    return passwords;
}

// On Linux the kernel sends the child SIGTERM when the parent thread that started it ends;
// elsewhere this does nothing.
void ServerProcess::endWithParent(QProcess &process)
{
#ifdef Q_OS_LINUX
    // A test that is killed or crashes runs no destructor: the server would be left running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    Q_UNUSED(process);
#endif
}
