#include "http/ApiServer.h"

#include "auth/Crypto.h"
#include "auth/Validation.h"
#include "db/Channels.h"
#include "db/Database.h"
#include "db/MessageRecords.h"
#include "db/Sql.h"
#include "http/ApiError.h"

#include <QHash>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 100;

// The channel and the caller's rights in it; 404 when it does not exist or may not be seen
// (a hidden channel does not reveal that it exists).
std::pair<QSqlRecord, channels::Permissions> visibleChannel(const QSqlDatabase &db,
                                                            const QString &channelId,
                                                            const AuthUser &me)
{
    const auto channel = channels::find(db, channelId);
    if (!channel)
        throw ApiError::notFound(QStringLiteral("Canal não encontrado."));
    const channels::Permissions rights = channels::effective(db, channelId, me.role);
    if (!rights.canView)
        throw ApiError::notFound(QStringLiteral("Canal não encontrado."));
    return {*channel, rights};
}

} // namespace

void addMessageRoutes(Router &router, ServerContext &context)
{
    using M = QHttpServerRequest::Method;
    ServerContext *ctx = &context;

    // A page of a channel's messages, oldest first: the newest `limit` ones, or the newest ones
    // older than the message `before`.
    router.add(M::Get, "/api/messages/channel/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();
        const QString channelId = request.params.at(0);
        visibleChannel(db, channelId, me);

        const QUrlQuery query = request.http.query();
        int limit = kDefaultPage;
        if (query.hasQueryItem("limit")) {
            bool ok = false;
            limit = query.queryItemValue("limit").toInt(&ok);
            if (!ok || limit < 1 || limit > kMaxPage)
                throw ApiError::badRequest(
                    QStringLiteral("O limite deve ser um número de 1 a %1.").arg(kMaxPage));
        }
        qint64 beforeSeq = std::numeric_limits<qint64>::max();
        if (query.hasQueryItem("before")) {
            const auto before = sql::one(
                db, QStringLiteral("SELECT seq FROM messages WHERE id = ? AND channel_id = ?"),
                {query.queryItemValue("before", QUrl::FullyDecoded), channelId});
            if (!before)
                throw ApiError::badRequest(QStringLiteral("Mensagem de referência não encontrada."));
            beforeSeq = before->value(0).toLongLong();
        }

        QStringList ids;
        QSqlQuery page = sql::exec(db,
                                   QStringLiteral("SELECT id FROM messages WHERE channel_id = ? "
                                                  "AND seq < ? ORDER BY seq DESC LIMIT ?"),
                                   {channelId, beforeSeq, limit});
        while (page.next())
            ids.prepend(page.value(0).toString());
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
        const QJsonValue contentValue = request.body.value("content");
        if (!contentValue.isString() || contentValue.toString().trimmed().isEmpty())
            throw ApiError::badRequest(QStringLiteral("A mensagem está vazia."));
        const QString content = contentValue.toString();
        if (validation::characterCount(content) > messages::kContentMax)
            throw ApiError::badRequest(
                QStringLiteral("A mensagem deve ter no máximo %1 caracteres.")
                    .arg(messages::kContentMax));
        const QJsonValue replyValue = request.body.value("replyToId");
        if (!replyValue.isUndefined() && !replyValue.isNull() && !replyValue.isString())
            throw ApiError::badRequest(QStringLiteral("Resposta inválida."));
        const QString replyToId = replyValue.toString();

        const auto [channel, rights] = visibleChannel(db, channelId, me);
        if (channel.value("type").toString() != QLatin1String("text"))
            throw ApiError::badRequest(
                QStringLiteral("Mensagens só podem ser enviadas em canais de texto."));
        if (!rights.canSendMessages)
            throw ApiError::forbidden(QStringLiteral("Você não pode enviar mensagens neste canal."));

        const QString id = crypto::newId();
        {
            Transaction tx(db);
            if (!replyToId.isEmpty()
                && !sql::one(db,
                             QStringLiteral("SELECT 1 FROM messages WHERE id = ? AND channel_id = ?"),
                             {replyToId, channelId}))
                throw ApiError::badRequest(QStringLiteral("A mensagem respondida não existe."));
            sql::exec(db,
                      QStringLiteral("INSERT INTO messages (id, seq, channel_id, author_id, "
                                     "content, reply_to_id, created_at) VALUES (?, "
                                     "(SELECT COALESCE(MAX(seq), 0) + 1 FROM messages), "
                                     "?, ?, ?, ?, ?)"),
                      {id, channelId, me.id, content,
                       replyToId.isEmpty() ? QVariant() : QVariant(replyToId), sql::nowMs()});
            tx.commit();
        }

        const QJsonObject message = messages::one(db, id);
        // Rights are read afresh per account (roles change while connected); one lookup per
        // account however many connections it has.
        QHash<QString, bool> mayView;
        ctx->hub.broadcast(QStringLiteral("message:create"), message,
                           [&](const RealtimeHub::Client &client) {
                               auto it = mayView.find(client.userId);
                               if (it == mayView.end()) {
                                   bool allowed = false;
                                   try {
                                       const auto role = channels::activeRole(db, client.userId);
                                       allowed = role
                                                 && channels::effective(db, channelId, *role)
                                                        .canView;
                                   } catch (const DbError &) {
                                       // The message is stored; a reader we cannot check
                                       // simply misses the live copy.
                                   }
                                   it = mayView.insert(client.userId, allowed);
                               }
                               return it.value();
                           });
        return ApiResponse::created({{"message", message}});
    });
}
