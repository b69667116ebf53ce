/*
 * Implements the key-value storage twice: over QSettings, which outlives the run, and over a plain
 * hash, which does not. Both answer nullopt for a key that is absent, so a caller can tell it from
 * an empty text.
 */
#include "KeyValueStorage.h"

#include <QSettings>

SettingsStorage::SettingsStorage()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("VESKAR"), QStringLiteral("VESKAR")))
{
}

SettingsStorage::~SettingsStorage() = default;

std::optional<QString> SettingsStorage::value(const QString &key) const
{
    const QVariant stored = m_settings->value(key);
    // An invalid variant means that the key is absent; a stored empty text is valid and is
    // returned as such.
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

void SettingsStorage::setValue(const QString &key, const QString &value)
{
    // Every start re-applies the stored preferences; rewriting the same text would cost a file
    // write and a flush to disk each time.
    const QVariant stored = m_settings->value(key);
    // The validity test matters for an empty `value`: an absent key also reads as empty text, yet
    // must still be written.
    if (stored.isValid() && stored.toString() == value)
        return;
    m_settings->setValue(key, value);
}

void SettingsStorage::remove(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
}

std::optional<QString> MemoryKeyValueStorage::value(const QString &key) const
{
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

void MemoryKeyValueStorage::setValue(const QString &key, const QString &value)
{
    values.insert(key, value);
}

void MemoryKeyValueStorage::remove(const QString &key)
{
    values.remove(key);
}
