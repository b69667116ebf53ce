/*
 * Assembles message records for the client from several tables. toJson() reads each message by id,
 * adds the answered message and the reactions, and takes authors from an AuthorCache that lives
 * for that one call; one() is the same path for a single id. created() builds the same shape from
 * values the sender already holds, so a key added to one of the two builders must be added to the
 * other.
 */
#include "db/MessageRecords.h"

#include "db/Sql.h"
#include "db/UserRecords.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace messages {

namespace {

// Remembers author records by user id. It has no way to refresh an entry, so it should not outlive
// the call that made it; a profile changed later is then picked up by the next call.
class AuthorCache
{
public:
    explicit AuthorCache(const QSqlDatabase &db) : m_db(db) {}

    QJsonValue get(const QVariant &userId)
    {
        // The schema sets author_id to NULL when an account is deleted, so a message can outlive
        // its author and is sent with a null one.
        if (userId.isNull())
            return QJsonValue::Null;
        const QString id = userId.toString();
        auto it = m_cache.find(id);
        if (it == m_cache.end()) {
            const auto row = users::findById(m_db, id);
            // A user who is not found is cached as null too, so a missing id costs one query
            // however often it appears.
            it = m_cache.insert(id, row ? QJsonValue(users::toJson(*row, users::View::Public))
                                        : QJsonValue(QJsonValue::Null));
        }
        return it.value();
    }

private:
    QSqlDatabase m_db;
    QHash<QString, QJsonValue> m_cache;
};

// Lists reactions oldest first. rowid settles ties between reactions stored in the same
// millisecond, which keeps the order steady from one read to the next.
QJsonArray reactionsOf(const QSqlDatabase &db, const QString &messageId)
{
    QJsonArray list;
    QSqlQuery query = sql::exec(db,
                                QStringLiteral("SELECT id, user_id, emoji FROM reactions WHERE "
                                               "message_id = ? ORDER BY created_at, rowid"),
                                {messageId});
    while (query.next())
        list.append(reactionJson(query.value(0).toString(), messageId, query.value(1).toString(),
                                 query.value(2).toString()));
    return list;
}

} // namespace

QJsonObject reactionJson(const QString &id, const QString &messageId, const QString &userId,
                         const QString &emoji)
{
    return QJsonObject{{"id", id}, {"messageId", messageId}, {"userId", userId}, {"emoji", emoji}};
}

QJsonArray toJson(const QSqlDatabase &db, const QStringList &ids)
{
    AuthorCache authors(db);
    QJsonArray list;
    for (const QString &id : ids) {
        const auto row = sql::one(db,
                                  QStringLiteral("SELECT id, channel_id, author_id, content, "
                                                 "reply_to_id, created_at, edited_at "
                                                 "FROM messages WHERE id = ?"),
                                  {id});
        // An id without a row is skipped, so the result can be shorter than the input: ids A, B, C
        // with B deleted give two records. Match records by their id, not by index.
        if (!row)
            continue;
        QJsonValue replyTo = QJsonValue::Null;
        // Only one level is followed: the answered message brings its text and author, but not its
        // own reply or reactions. Deleting it sets reply_to_id to NULL, after which the answer
        // shows no reply.
        if (!row->value("reply_to_id").isNull()) {
            const auto answered = sql::one(
                db, QStringLiteral("SELECT id, author_id, content FROM messages WHERE id = ?"),
                {row->value("reply_to_id")});
            if (answered)
                replyTo = QJsonObject{{"id", answered->value("id").toString()},
                                      {"content", answered->value("content").toString()},
                                      {"authorId", answered->value("author_id").toString()},
                                      {"author", authors.get(answered->value("author_id"))}};
        }
        list.append(QJsonObject{
            {"id", id},
            {"channelId", row->value("channel_id").toString()},
            {"authorId", row->value("author_id").toString()},
            {"author", authors.get(row->value("author_id"))},
            {"content", row->value("content").toString()},
            {"createdAt", sql::isoTime(row->value("created_at").toLongLong())},
            {"editedAt", QJsonValue::fromVariant(sql::isoTimeOrNull(row->value("edited_at")))},
            {"replyTo", replyTo},
            {"reactions", reactionsOf(db, id)},
        });
    }
    return list;
}

QJsonObject created(const QSqlDatabase &db, const NewMessage &message)
{
    // Someone answering their own message needs a single user lookup, because both author fields
    // go through this cache.
    AuthorCache authors(db);
    QJsonValue replyTo = QJsonValue::Null;
    // Here an empty string means no reply, where toJson() tests the column for NULL.
    if (!message.replyToId.isEmpty()) {
        const auto answered = sql::one(
            db, QStringLiteral("SELECT id, author_id, content FROM messages WHERE id = ?"),
            {message.replyToId});
        if (answered) {
            const QVariant answeredAuthor = answered->value("author_id");
            replyTo = QJsonObject{
                {"id", answered->value("id").toString()},
                {"content", answered->value("content").toString()},
                {"authorId", answeredAuthor.toString()},
                {"author", authors.get(answeredAuthor)}};
        }
    }
    return QJsonObject{
        {"id", message.id},
        {"channelId", message.channelId},
        {"authorId", message.authorId},
        {"author", authors.get(message.authorId)},
        {"content", message.content},
        {"createdAt", sql::isoTime(message.createdAt)},
        {"editedAt", QJsonValue::Null},
        {"replyTo", replyTo},
        {"reactions", QJsonArray()},
    };
}

QJsonObject one(const QSqlDatabase &db, const QString &id)
{
    const QJsonArray list = toJson(db, {id});
    // An unknown id gives an empty object, so callers can test isEmpty() to tell that the message
    // is gone.
    return list.isEmpty() ? QJsonObject() : list.first().toObject();
}

} // namespace messages
