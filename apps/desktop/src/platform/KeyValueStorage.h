/*
 * Defines a storage interface for text values by key, with one implementation kept by QSettings
 * and one held in memory. Callers work through the base class.
 */
#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

// Per-user key-value storage of ordinary (non-secret) values.
class KeyValueStorage
{
public:
    virtual ~KeyValueStorage() = default;
    // nullopt when the key is absent.
    virtual std::optional<QString> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// QSettings of organisation "VESKAR", application "VESKAR".
class SettingsStorage final : public KeyValueStorage
{
public:
    SettingsStorage();
    // Defined in the .cpp file: unique_ptr needs the complete QSettings to delete it, and here it
    // is only declared.
    ~SettingsStorage() override;
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryKeyValueStorage final : public KeyValueStorage
{
public:
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    // Public, so the contents can be filled or inspected directly.
    QHash<QString, QString> values;
};
