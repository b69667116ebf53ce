/*
 * Keeps secrets in a memory mirror and carries changes to the platform keychain with asynchronous
 * jobs. load() fills the mirror and blocks in a local event loop until the answers or a timeout;
 * value() then reads the mirror alone. setValue() and remove() change the mirror and go through
 * enqueue(), start() and finished(), which run one job at a time per key. Once useMemoryOnly() is
 * called, nothing more is queued for the keychain.
 */
#include "KeychainSecretStorage.h"

#include "PlatformLog.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// The job deletes itself after it has finished; `parent` covers one that never does.
template<typename JobT>
JobT *newJob(const QString &service, const QString &key, QObject *parent)
{
    auto *job = new JobT(service, parent);
    job->setAutoDelete(true);
    // Tokens never go to a plain file, whatever the platform offers.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainSecretStorage::KeychainSecretStorage(QString service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
}

// Without an application object there is no event loop to wait in, so the flush is skipped.
KeychainSecretStorage::~KeychainSecretStorage()
{
    // A sign-out just before quitting must still reach the keychain.
    if (QCoreApplication::instance())
        flush();
}

void KeychainSecretStorage::load(const QStringList &keys)
{
    if (m_memoryOnly || keys.isEmpty())
        return;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The Secret Service lives on the session bus. Without one there is nothing to ask, and
    // the keychain library would only load its whole stack and try to autolaunch a bus.
    if (!sessionBusAvailable()) {
        useMemoryOnly(QStringLiteral("no session bus"));
        return;
    }
#endif

    // Shared with the job handlers, because after a timeout an answer can still arrive when load()
    // has long returned.
    struct LoadState
    {
        int pending = 0;
        bool abandoned = false;
        QEventLoop *loop = nullptr;
        QString failure;
    };
    auto state = std::make_shared<LoadState>();
    // The full count is set before the first job starts, so that an early answer cannot bring it
    // to zero while others are still to be started.
    state->pending = int(keys.size());

    QEventLoop loop;
    state->loop = &loop;
    for (const QString &key : keys) {
        auto *job = newJob<QKeychain::ReadPasswordJob>(m_service, key, this);
        connect(job, &QKeychain::Job::finished, this, [this, state, key](QKeychain::Job *job) {
            if (state->abandoned)
                return;
            switch (job->error()) {
            case QKeychain::NoError:
                // The event loop may let setValue() run during the load; that newer value wins
                // over the one read.
                if (!m_mirror.contains(key)) {
                    auto *read = static_cast<QKeychain::ReadPasswordJob *>(job);
                    m_mirror.insert(key, read->textData());
                }
                break;
            // A missing entry is a normal answer: the key stays absent and the keychain counts as
            // usable.
            case QKeychain::EntryNotFound:
                break;
            default:
                // The first failure is the one reported.
                if (state->failure.isEmpty())
                    state->failure = QStringLiteral("error %1: %2")
                                         .arg(int(job->error()))
                                         .arg(job->errorString());
                break;
            }
            if (--state->pending == 0 && state->loop)
                state->loop->quit();
        });
        job->start();
    }

    // If the answers all came during start(), quit() had no running loop to end, and exec() would
    // sit out the whole timeout.
    if (state->pending > 0) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The loop is a local about to vanish; `abandoned` makes late handlers return before touching
    // the mirror.
    state->loop = nullptr;
    state->abandoned = true;

    // One unanswered or failed key turns the keychain off for all keys. Values that were read stay
    // in the mirror.
    if (state->pending > 0)
        useMemoryOnly(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    else if (!state->failure.isEmpty())
        useMemoryOnly(state->failure);
}

std::optional<QString> KeychainSecretStorage::value(const QString &key) const
{
    const auto it = m_mirror.constFind(key);
    if (it == m_mirror.cend())
        return std::nullopt;
    return *it;
}

void KeychainSecretStorage::setValue(const QString &key, const QString &value)
{
    m_mirror.insert(key, value);
    enqueue(key, value);
}

void KeychainSecretStorage::remove(const QString &key)
{
    m_mirror.remove(key);
    enqueue(key, std::nullopt);
}

void KeychainSecretStorage::flush()
{
    const auto busy = [this] {
        for (const KeyQueue &queue : std::as_const(m_queues))
            if (queue.running)
                return true;
        return false;
    };
    // settled() is emitted only when a job finishes, so waiting with nothing running would last
    // the full timeout.
    if (!busy())
        return;
    QEventLoop loop;
    connect(this, &KeychainSecretStorage::settled, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void KeychainSecretStorage::enqueue(const QString &key, Write write)
{
    if (m_memoryOnly)
        return;
    KeyQueue &queue = m_queues[key];
    // With A being written, setting B and then C leaves only C waiting: the keychain sees A, then
    // C.
    if (queue.running) {
        queue.next = std::move(write);
        return;
    }
    start(key, write);
}

void KeychainSecretStorage::start(const QString &key, const Write &write)
{
    m_queues[key].running = true;
    QKeychain::Job *job = nullptr;
    if (write) {
        auto *writeJob = newJob<QKeychain::WritePasswordJob>(m_service, key, this);
        writeJob->setTextData(*write);
        job = writeJob;
    } else {
        job = newJob<QKeychain::DeletePasswordJob>(m_service, key, this);
    }
    // Deleting an entry that does not exist has reached its goal and is not logged.
    const bool isRemoval = !write;
    connect(job, &QKeychain::Job::finished, this, [this, key, isRemoval](QKeychain::Job *job) {
        const QKeychain::Error error = job->error();
        if (error != QKeychain::NoError && !(isRemoval && error == QKeychain::EntryNotFound))
            qCWarning(lcPlatform).nospace()
                << "Could not " << (isRemoval ? "remove " : "store ") << key
                << " in the secure credential storage (error " << int(error)
                << "): " << job->errorString();
        // Also after a failure: the write is not retried, and the next waiting one gets its turn.
        finished(key);
    });
    job->start();
}

void KeychainSecretStorage::finished(const QString &key)
{
    KeyQueue &queue = m_queues[key];
    if (queue.next) {
        // Copied out before the reset, since start() takes a reference. `running` stays true
        // meanwhile, so flush() sees no gap between the two writes.
        const Write next = *queue.next;
        queue.next.reset();
        start(key, next);
        return;
    }
    queue.running = false;
    // Other keys may still be writing; the last one to finish emits the signal.
    for (const KeyQueue &other : std::as_const(m_queues))
        if (other.running)
            return;
    emit settled();
}

void KeychainSecretStorage::useMemoryOnly(const QString &reason)
{
    m_memoryOnly = true;
    // Waiting writes are dropped, but the mirror already holds their values.
    m_queues.clear();
    qCWarning(lcPlatform).noquote()
        << "Secure credential storage unavailable (" + reason
               + "); session tokens are kept in memory for this run only";
}
