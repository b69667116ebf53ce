#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Per-user secure credential storage for the two session tokens.
//
// Reads are served from an in-memory mirror that load() fills once before the first view; every
// write and removal goes to the mirror at once and through to the platform's keychain.
class SecretStorage
{
public:
    virtual ~SecretStorage() = default;
    // Fills the mirror from the platform store for the given keys. Blocks until done.
    virtual void load(const QStringList &keys) = 0;
    virtual std::optional<QString> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

class MemorySecretStorage final : public SecretStorage
{
public:
    void load(const QStringList &) override {}
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    QHash<QString, QString> values;
};
