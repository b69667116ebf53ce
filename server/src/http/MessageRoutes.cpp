/*
 * Registers the routes that list, send, edit and delete messages and add or remove reactions. Each
 * handler identifies the caller from the bearer token, resolves the channel or message together
 * with the caller's rights in it, and then reads or writes the database. Changes are committed
 * inside a Transaction block first and broadcast through the hub afterwards, so realtime clients
 * hear of stored changes only. Refusals are thrown as ApiError, which Router::dispatch turns into
 * the JSON error answer, so helpers can stop a handler at any depth.
 */
#include "http/ApiServer.h"

#include "auth/Crypto.h"
#include "auth/Validation.h"
#include "db/Channels.h"
#include "db/Database.h"
#include "db/MessageRecords.h"
#include "db/Sql.h"
#include "http/ApiError.h"
#include "http/Emoji.h"
#include "realtime/Audiences.h"

#include <QHash>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

// Used when the query has no "limit".
constexpr int kDefaultPage = 50;
// A larger "limit" is refused with 400 rather than cut down to this value.
constexpr int kMaxPage = 100;

// The channel and the caller's rights in it; 404 when it does not exist or may not be seen
// (a hidden channel does not reveal that it exists).
std::pair<QSqlRecord, channels::Permissions>
visibleChannel(const QSqlDatabase &db, const QString &channelId, const AuthUser &me)
{
    const auto channel = channels::find(db, channelId);
    if (!channel)
        throw ApiError::notFound(QStringLiteral("Canal não encontrado."));
    // Rights are worked out from the caller's role for this one channel. The error below repeats
    // the text of the one above on purpose: a different status or wording would tell a caller that
    // the hidden channel exists.
    const channels::Permissions rights = channels::effective(db, channelId, me.role);
    if (!rights.canView)
        throw ApiError::notFound(QStringLiteral("Canal não encontrado."));
    return {*channel, rights};
}

// Shared by sending and editing, so both store text under the same rules. Returns the trimmed
// text, and callers must store that result, not the raw JSON value.
QString checkedContent(const QJsonValue &value)
{
    // A missing field, a number or null fails isString(), and a text of nothing but spaces fails
    // the trimmed test. All of them get the same 400.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        throw ApiError::badRequest(QStringLiteral("A mensagem está vazia."));
    // Trimmed before counting, so surrounding blanks do not use up the limit: "  oi  " counts as
    // "oi".
    const QString content = value.toString().trimmed();
    // QString::size() would count UTF-16 units, where one emoji can take two or more, so the
    // length comes from characterCount instead.
    if (validation::characterCount(content) > messages::kContentMax)
        throw ApiError::badRequest(QStringLiteral("A mensagem deve ter no máximo %1 caracteres.")
                                       .arg(messages::kContentMax));
    validation::checkNoNul(content, QStringLiteral("A mensagem"));
    return content;
}

// A message the caller may see, with its channel's rights for the caller.
struct VisibleMessage
{
    QString id;
    // Kept so that events can still be addressed to the channel's viewers once the message row is
    // deleted.
    QString channelId;
    // Compared with the caller's id to decide who may edit or delete.
    QString authorId;
    channels::Permissions rights;
};

// Finds a message and the caller's rights in its channel, or throws 404. The handlers call it
// inside their transaction, so the check and the write that relies on it belong to one unit. It
// proves only that the caller may view the message; authorship and the right to send or manage are
// for the handler to test.
VisibleMessage visibleMessage(const QSqlDatabase &db, const QString &messageId, const AuthUser &me)
{
    const auto row = sql::one(
        db, QStringLiteral("SELECT channel_id, author_id FROM messages WHERE id = ?"), {messageId});
    if (!row)
        throw ApiError::notFound(QStringLiteral("Mensagem não encontrada."));
    const QString channelId = row->value(0).toString();
    const channels::Permissions rights = channels::effective(db, channelId, me.role);
    // Same text as for an unknown id, so a message in a hidden channel cannot be told from one
    // that does not exist.
    if (!rights.canView)
        throw ApiError::notFound(QStringLiteral("Mensagem não encontrada."));
    return {messageId, channelId, row->value(1).toString(), rights};
}

// Guards editing and adding a reaction. Sending has its own check with its own wording, while
// deleting a message and removing a reaction do not need this right.
void requireSend(const channels::Permissions &rights)
{
    if (!rights.canSendMessages)
        throw ApiError::forbidden(QStringLiteral("Você não pode participar deste canal."));
}

} // namespace

void addMessageRoutes(Router &router, ServerContext &context)
{
    using M = HttpRequest::Method;
    // The handlers stay in the router after this function returns and capture this pointer by
    // value, so the context must live for as long as the router can call them.
    ServerContext *ctx = &context;

    // A page of a channel's messages, oldest first: the newest `limit` ones, or the newest ones
    // older than the message `before`.
    router.add(M::Get, "/api/messages/channel/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();
        const QString channelId = request.params.at(0);
        // Called for its 404 alone; the returned record and rights are not needed to read.
        visibleChannel(db, channelId, me);

        const QUrlQuery query = request.http.query;
        int limit = kDefaultPage;
        if (query.hasQueryItem("limit")) {
            bool ok = false;
            // toInt() reports failure for text such as "abc" or an empty value, so "limit=",
            // "limit=0" and "limit=101" all end in 400.
            limit = query.queryItemValue("limit").toInt(&ok);
            if (!ok || limit < 1 || limit > kMaxPage)
                throw ApiError::badRequest(
                    QStringLiteral("O limite deve ser um número de 1 a %1.").arg(kMaxPage));
        }
        // Without "before" the upper bound is the largest qint64, so one SQL statement serves both
        // the newest page and the older ones.
        qint64 beforeSeq = std::numeric_limits<qint64>::max();
        if (query.hasQueryItem("before")) {
            // The cursor is a message id, translated here to its seq. Requiring the same channel
            // means an id from elsewhere gets 400 instead of serving as a position in this
            // channel. If the oldest message a client holds has seq 40, passing its id selects
            // rows with seq below 40, so that message is not repeated.
            const auto before = sql::one(
                db, QStringLiteral("SELECT seq FROM messages WHERE id = ? AND channel_id = ?"),
                {query.queryItemValue("before", QUrl::FullyDecoded), channelId});
            if (!before)
                throw ApiError::badRequest(
                    QStringLiteral("Mensagem de referência não encontrada."));
            beforeSeq = before->value(0).toLongLong();
        }

        QStringList ids;
        QSqlQuery page = sql::exec(db,
                                   QStringLiteral("SELECT id FROM messages WHERE channel_id = ? "
                                                  "AND seq < ? ORDER BY seq DESC LIMIT ?"),
                                   {channelId, beforeSeq, limit});
        // Rows arrive newest first so that LIMIT keeps the newest ones; prepending turns them
        // round. Rows with seq 9, 8, 7 become the ids of 7, 8, 9.
        while (page.next())
            ids.prepend(page.value(0).toString());
        // Ends the active select before toJson() gets the same database handle.
        page.finish();
        return ApiResponse::ok({{"messages", messages::toJson(db, ids)}});
    });

    // Sends a message. The author, like everyone else who may view the channel, receives it as
    // "message:create" on the realtime connection; the answer carries it too.
    router.add(M::Post, "/api/messages", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();

        const QJsonValue channelValue = request.body.value("channelId");
        if (!channelValue.isString() || channelValue.toString().isEmpty())
            throw ApiError::badRequest(QStringLiteral("Informe o canal."));
        const QString channelId = channelValue.toString();
        const QString content = checkedContent(request.body.value("content"));
        const QJsonValue replyValue = request.body.value("replyToId");
        // An absent field and an explicit null both mean "no reply". toString() below gives an
        // empty string for them, which is what the later tests look for.
        if (!replyValue.isUndefined() && !replyValue.isNull() && !replyValue.isString())
            throw ApiError::badRequest(QStringLiteral("Resposta inválida."));
        const QString replyToId = replyValue.toString();

        // Visibility comes before the type and the right to send, so a hidden channel answers 404
        // and shows neither of these through a different error.
        const auto [channel, rights] = visibleChannel(db, channelId, me);
        if (channel.value("type").toString() != QLatin1String("text"))
            throw ApiError::badRequest(
                QStringLiteral("Mensagens só podem ser enviadas em canais de texto."));
        if (!rights.canSendMessages)
            throw ApiError::forbidden(
                QStringLiteral("Você não pode enviar mensagens neste canal."));

        // The id and the time are fixed once here and used by both the INSERT and the JSON answer,
        // so the two agree.
        messages::NewMessage stored{crypto::newId(), channelId, me.id, content, replyToId,
                                    sql::nowMs()};
        {
            Transaction tx(db);
            // A reply must point to a message of the same channel. Throwing here leaves the block
            // before the insert and the commit.
            if (!replyToId.isEmpty() &&
                !sql::one(db,
                          QStringLiteral("SELECT 1 FROM messages WHERE id = ? AND channel_id = ?"),
                          {replyToId, channelId}))
                throw ApiError::badRequest(QStringLiteral("A mensagem respondida não existe."));
            // seq is one counter over all channels, so a channel's own numbers may have gaps: with
            // 7 as the highest anywhere, the next message gets 8 in whatever channel. COALESCE
            // makes the very first message 1. Paging depends on this order, not on created_at. An
            // empty reply id is stored as NULL.
            sql::run(db,
                     QStringLiteral("INSERT INTO messages (id, seq, channel_id, author_id, "
                                    "content, reply_to_id, created_at) VALUES (?, "
                                    "(SELECT COALESCE(MAX(seq), 0) + 1 FROM messages), "
                                    "?, ?, ?, ?, ?)"),
                     {stored.id, channelId, me.id, content,
                      replyToId.isEmpty() ? QVariant() : QVariant(replyToId), stored.createdAt});
            tx.commit();
        }

        const QJsonObject message = messages::created(db, stored);
        ctx->hub.broadcast(QStringLiteral("message:create"), message,
                           audiences::viewersOf(ctx->db, {channelId}));
        return ApiResponse::created({{"message", message}});
    });

    // Only the author edits, and only while still allowed to take part in the channel.
    router.add(M::Patch, "/api/messages/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        // Checked before the message is looked up, so unusable text gets 400 even when the id is
        // unknown.
        const QString content = checkedContent(request.body.value("content"));
        const QSqlDatabase db = ctx->db.handle();
        VisibleMessage target;
        {
            Transaction tx(db);
            target = visibleMessage(db, request.params.at(0), me);
            // Comes after the visibility check: a stranger gets 403 for a message they can see and
            // 404 for one they cannot. Having authored the message is not enough, since the send
            // right is tested next.
            if (target.authorId != me.id)
                throw ApiError::forbidden(QStringLiteral("Só o autor pode editar esta mensagem."));
            requireSend(target.rights);
            sql::exec(db,
                      QStringLiteral("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?"),
                      {content, sql::nowMs(), target.id});
            tx.commit();
        }
        // Read back after the commit, so the answer and the event carry the stored text and edit
        // time.
        const QJsonObject message = messages::one(db, target.id);
        ctx->hub.broadcast(QStringLiteral("message:update"), message,
                           audiences::viewersOf(ctx->db, {target.channelId, true}));
        return ApiResponse::ok({{"message", message}});
    });

    // Authors may always remove their own words; other people's need canManageMessages.
    router.add(M::Delete, "/api/messages/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();
        VisibleMessage target;
        {
            Transaction tx(db);
            // Fills target before the row goes: the event below needs the channel id, which could
            // not be looked up after the DELETE.
            target = visibleMessage(db, request.params.at(0), me);
            if (target.authorId != me.id && !target.rights.canManageMessages)
                throw ApiError::forbidden(
                    QStringLiteral("Você não pode apagar mensagens de outras pessoas."));
            sql::exec(db, QStringLiteral("DELETE FROM messages WHERE id = ?"), {target.id});
            tx.commit();
        }
        ctx->hub.broadcast(QStringLiteral("message:delete"),
                           {{"id", target.id}, {"channelId", target.channelId}},
                           audiences::viewersOf(ctx->db, {target.channelId, true}));
        return ApiResponse::noContent();
    });

    // One reaction per person, message and emoji: adding it again answers the existing one.
    router.add(M::Post, "/api/messages/{}/reactions", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QJsonValue emojiValue = request.body.value("emoji");
        if (!emojiValue.isString() || !emoji::isShortEmoji(emojiValue.toString()))
            throw ApiError::badRequest(QStringLiteral("Reação inválida: use um emoji."));
        const QString emojiText = emojiValue.toString();
        const QSqlDatabase db = ctx->db.handle();
        VisibleMessage target;
        QString reactionId;
        bool added = false;
        {
            Transaction tx(db);
            target = visibleMessage(db, request.params.at(0), me);
            requireSend(target.rights);
            // The lookup and the insert share one transaction. When the caller already has this
            // emoji on the message, the existing id is reused and no row is added.
            const auto existing = sql::one(db,
                                           QStringLiteral("SELECT id FROM reactions WHERE "
                                                          "message_id = ? AND user_id = ? "
                                                          "AND emoji = ?"),
                                           {target.id, me.id, emojiText});
            if (existing) {
                reactionId = existing->value(0).toString();
            } else {
                reactionId = crypto::newId();
                sql::exec(db,
                          QStringLiteral("INSERT INTO reactions (id, message_id, user_id, emoji, "
                                         "created_at) VALUES (?, ?, ?, ?, ?)"),
                          {reactionId, target.id, me.id, emojiText, sql::nowMs()});
                added = true;
            }
            tx.commit();
        }
        const QJsonObject reaction =
            messages::reactionJson(reactionId, target.id, me.id, emojiText);
        // A repeat answers 200 with the existing reaction and no event, since nothing changed for
        // the viewers; a new one is broadcast and answers 201.
        if (!added)
            return ApiResponse::ok({{"reaction", reaction}});
        ctx->hub.broadcast(QStringLiteral("reaction:add"), reaction,
                           audiences::viewersOf(ctx->db, {target.channelId, true}));
        return ApiResponse::created({{"reaction", reaction}});
    });

    // Removing a reaction that is not there changes nothing and is not an error: a second
    // click that crossed the first one's answer must not show a failure.
    router.add(M::Delete, "/api/messages/{}/reactions/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        // Taken from the path, where the router has already percent-decoded it: "%F0%9F%91%8D"
        // arrives as 👍. It is not checked for being an emoji; a text that was never stored matches
        // no row and ends in 204.
        const QString emojiText = request.params.at(1);
        const QSqlDatabase db = ctx->db.handle();
        VisibleMessage target;
        int removed = 0;
        {
            Transaction tx(db);
            target = visibleMessage(db, request.params.at(0), me);
            // Filtering by the caller's own id means nobody can remove another person's reaction
            // here, whatever their rights.
            QSqlQuery query = sql::exec(db,
                                        QStringLiteral("DELETE FROM reactions WHERE message_id = ? "
                                                       "AND user_id = ? AND emoji = ?"),
                                        {target.id, me.id, emojiText});
            removed = query.numRowsAffected();
            tx.commit();
        }
        // Viewers hear of it only if a row really went, so a repeated request stays silent but
        // still answers 204.
        if (removed > 0)
            ctx->hub.broadcast(QStringLiteral("reaction:remove"),
                               {{"messageId", target.id}, {"userId", me.id}, {"emoji", emojiText}},
                               audiences::viewersOf(ctx->db, {target.channelId, true}));
        return ApiResponse::noContent();
    });
}
