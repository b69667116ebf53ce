#pragma once

#include "SecretStorage.h"

#include <QHash>
#include <QObject>

// The platform's per-user credential store through QtKeychain (Credential Manager on Windows,
// Secret Service on Linux), never with an insecure fallback.
//
// Reads come from the mirror filled by load(). Writes change the mirror at once and then go to
// the keychain in the background, one job at a time per key, so that a later write is never
// overtaken by an earlier one. Without a usable keychain the tokens live in memory for this run
// only.
class KeychainSecretStorage final : public QObject, public SecretStorage
{
    Q_OBJECT
public:
    explicit KeychainSecretStorage(QString service = QStringLiteral("app.veskar.desktop"),
                                   QObject *parent = nullptr);
    ~KeychainSecretStorage() override;

    // Waits at most `timeoutMs` for the keychain; a keychain that does not answer in time is
    // treated as unavailable for this run.
    void load(const QStringList &keys) override;
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    // False once the keychain turned out to be unusable: values are then kept in memory only.
    bool isPersistent() const { return !m_memoryOnly; }
    // Blocks (bounded) until every queued write has reached the keychain.
    void flush();

    static constexpr int timeoutMs = 5000;

signals:
    // Every queued write has reached the keychain (or failed there).
    void settled();

private:
    // One pending write: a value to store, or nullopt to delete the entry.
    using Write = std::optional<QString>;
    struct KeyQueue
    {
        bool running = false;
        std::optional<Write> next; // only the latest waiting write matters
    };

    void enqueue(const QString &key, Write write);
    void start(const QString &key, const Write &write);
    void finished(const QString &key);
    void useMemoryOnly(const QString &reason);

    QString m_service;
    QHash<QString, QString> m_mirror;
    QHash<QString, KeyQueue> m_queues;
    bool m_memoryOnly = false;
};
