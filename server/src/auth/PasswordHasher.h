#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

// Argon2id off the event thread. A small pool does the hashing, and work beyond what it may
// queue is refused at once rather than left to pile up: a flood of sign-ins or registrations
// then stalls no other request, and memory stays bounded (each hash holds 64 MiB while it
// runs).
class PasswordHasher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kThreads = 2;
    static constexpr int kMaxPending = 16; // running and waiting

    explicit PasswordHasher(QObject *parent = nullptr);
    ~PasswordHasher() override;

    bool isFull() const { return m_pending >= kMaxPending; }

    // Each runs `done` with the result on this object's thread later, and returns false (and
    // runs nothing) when the pool is full.
    bool hash(const QString &password, std::function<void(const QString &hash)> done);
    bool verify(const QString &hash, const QString &password, std::function<void(bool ok)> done);

private:
    template <typename Result>
    bool run(std::function<Result()> work, std::function<void(const Result &)> done);

    QThreadPool m_pool;
    int m_pending = 0;
};
