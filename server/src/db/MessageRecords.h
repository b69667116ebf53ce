#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QStringList>

// The `Message` record as the client reads it: author, answered message and reactions included.
namespace messages {

inline constexpr int kContentMax = 2000;

// Builds the records of the given message ids, in the given order. Author records are looked
// up once per call however many messages share them.
QJsonArray toJson(const QSqlDatabase &db, const QStringList &ids);
QJsonObject one(const QSqlDatabase &db, const QString &id);

QJsonObject reactionJson(const QString &id, const QString &messageId, const QString &userId,
                         const QString &emoji);

} // namespace messages
