/*
 * Keeps values in a plain in-memory hash: a missing key reads as nullopt, and writing a key again
 * replaces its value.
 */
#include "SecretStorage.h"

std::optional<QString> MemorySecretStorage::value(const QString &key) const
{
    const auto it = values.constFind(key);
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

void MemorySecretStorage::setValue(const QString &key, const QString &value)
{
    values.insert(key, value);
}

void MemorySecretStorage::remove(const QString &key)
{
    values.remove(key);
}
