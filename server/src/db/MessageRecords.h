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

// What a send has just written.
struct NewMessage
{
    QString id;
    QString channelId;
    QString authorId;
    QString content;
    QString replyToId; // empty when not an answer
    qint64 createdAt = 0;
};

// The record of a message just stored, as one() would read it back (a new message has no
// reactions and has not been edited), without reading the row again.
QJsonObject created(const QSqlDatabase &db, const NewMessage &message);

QJsonObject reactionJson(const QString &id, const QString &messageId, const QString &userId,
                         const QString &emoji);

} // namespace messages
