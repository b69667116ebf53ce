/*
 * Runs password hashing on pool threads and hands each result back through the object's event
 * loop. run() counts a job before starting it and uncounts it on delivery, so a finished result
 * still waiting in the event queue occupies a place.
 */
#include "auth/PasswordHasher.h"

#include "auth/Crypto.h"

PasswordHasher::PasswordHasher(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(kThreads);
}

// The jobs use `this`, so they must finish before the members are destroyed.
PasswordHasher::~PasswordHasher()
{
    // Results that arrive after this are dropped with the object they were sent to.
    m_pool.waitForDone();
}

template <typename Result>
bool PasswordHasher::run(std::function<Result()> work, std::function<void(const Result &)> done)
{
    if (isFull())
        return false;
    ++m_pending;
    m_pool.start([this, work = std::move(work), done = std::move(done)] {
        const Result result = work();
        // m_pending is a plain int, so the decrement is queued to this object's thread; hash() and
        // verify() must be called there too.
        QMetaObject::invokeMethod(
            this,
            [this, result, done] {
                --m_pending;
                done(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool PasswordHasher::hash(const QString &password, std::function<void(const QString &)> done)
{
    return run<QString>([password] { return crypto::hashPassword(password); }, std::move(done));
}

bool PasswordHasher::verify(const QString &hash, const QString &password,
                            std::function<void(bool)> done)
{
    return run<bool>([hash, password] { return crypto::verifyPassword(hash, password); },
                     [done = std::move(done)](const bool &ok) { done(ok); });
}
