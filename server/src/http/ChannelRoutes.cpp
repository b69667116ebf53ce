/*
 * Lists, creates, edits and deletes channels, and reads or replaces the permission record a role
 * has in a channel. Handlers authenticate the bearer token first, then check the caller's role
 * where one is required, then the body, and take the database handle last. Failed checks leave by
 * throwing an ApiError. Writes happen inside a Transaction, and only after its commit does the hub
 * broadcast "channels:changed". That event has an empty payload, so a client has to fetch the list
 * again, which is filtered by its own rights.
 */
#include "http/ApiServer.h"

#include "auth/Crypto.h"
#include "auth/Validation.h"
#include "db/Channels.h"
#include "db/Database.h"
#include "db/Sql.h"
#include "http/ApiError.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Both limits are compared with validation::characterCount() of the trimmed text and are
// inclusive: a name of 50 characters passes, one of 51 is refused.
constexpr int kNameMax = 50;
constexpr int kTopicMax = 200;
const QString kUnknownChannel = QStringLiteral("Canal não encontrado.");

// Creation accepts these values alone, compared case-sensitively, so "Text" is refused.
const QStringList &channelTypes()
{
    static const QStringList types = {QStringLiteral("text"), QStringLiteral("voice"),
                                      QStringLiteral("video")};
    return types;
}

// Looks at the account's role only; whether the caller can see a given channel is a separate
// question, answered by visibleChannel().
bool isStaff(const AuthUser &me)
{
    return me.role == QLatin1String("admin") || me.role == QLatin1String("moderator");
}

void requireStaff(const AuthUser &me)
{
    if (!isStaff(me))
        throw ApiError::forbidden(
            QStringLiteral("Somente administradores e moderadores podem gerenciar canais."));
}

// Stricter than requireStaff(): moderators may edit channels but neither read nor change the
// permission records.
void requireAdmin(const AuthUser &me)
{
    if (me.role != QLatin1String("admin"))
        throw ApiError::forbidden(
            QStringLiteral("Somente administradores podem configurar permissões."));
}

QString checkedName(const QJsonValue &value)
{
    if (!value.isString())
        throw ApiError::badRequest(QStringLiteral("Informe o nome do canal."));
    // Trimming comes before the empty and length checks, so a name of spaces alone is refused and
    // surrounding blanks do not count towards the limit. The trimmed form is what gets stored.
    const QString name = value.toString().trimmed();
    if (name.isEmpty())
        throw ApiError::badRequest(QStringLiteral("Informe o nome do canal."));
    if (validation::characterCount(name) > kNameMax)
        throw ApiError::badRequest(
            QStringLiteral("O nome do canal deve ter no máximo %1 caracteres.").arg(kNameMax));
    validation::checkName(name, QStringLiteral("O nome do canal"));
    return name;
}

// Missing and JSON null both mean an empty topic; another non-string type is an error. A caller
// that must tell "left out" from "cleared" has to look at the body itself, as the PATCH handler
// does.
QString checkedTopic(const QJsonValue &value)
{
    // Never a null text: the column is NOT NULL and a null QString binds as NULL.
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("");
    if (!value.isString())
        throw ApiError::badRequest(QStringLiteral("Tópico inválido."));
    const QString topic = value.toString().trimmed();
    if (validation::characterCount(topic) > kTopicMax)
        throw ApiError::badRequest(
            QStringLiteral("O tópico deve ter no máximo %1 caracteres.").arg(kTopicMax));
    validation::checkNoNul(topic, QStringLiteral("O tópico"));
    return topic.isNull() ? QStringLiteral("") : topic;
}

// The channel as the caller may see it; a channel hidden from the caller does not reveal that
// it exists.
QSqlRecord visibleChannel(const QSqlDatabase &db, const QString &channelId, const AuthUser &me)
{
    // An unknown id and a hidden channel end in the same 404 with the same text. The row is tested
    // first, so rights are only computed for a channel that exists.
    const auto row = channels::find(db, channelId);
    if (!row || !channels::effective(db, channelId, me.role).canView)
        throw ApiError::notFound(kUnknownChannel);
    return *row;
}

} // namespace

void addChannelRoutes(Router &router, ServerContext &context)
{
    using M = HttpRequest::Method;
    // The handlers copy this pointer, so the context must stay alive for as long as the router can
    // call them.
    ServerContext *ctx = &context;

    // Channels in display order with the caller's effective rights; channels the caller may not
    // view are left out entirely.
    router.add(M::Get, "/api/channels", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();

        QJsonArray categories;
        QSqlQuery categoryQuery = sql::exec(
            db, QStringLiteral("SELECT id, name FROM categories ORDER BY position, rowid"));
        while (categoryQuery.next())
            categories.append(QJsonObject{{"id", categoryQuery.value(0).toString()},
                                          {"name", categoryQuery.value(1).toString()}});

        // The rows are copied out and the query finished before channels::effective() is called
        // for each one on the same handle, so the channel cursor is not left open during those
        // calls.
        QList<QSqlRecord> rows;
        QSqlQuery channelQuery = sql::exec(
            db, QStringLiteral("SELECT %1 FROM channels ORDER BY position, created_at, rowid")
                    .arg(channels::columns()));
        while (channelQuery.next())
            rows.append(channelQuery.record());
        channelQuery.finish();

        QJsonArray list;
        for (const QSqlRecord &row : rows) {
            const channels::Permissions rights =
                channels::effective(db, row.value("id").toString(), me.role);
            if (rights.canView)
                list.append(channels::toJson(row, rights));
        }
        return ApiResponse::ok({{"channels", list}, {"categories", categories}});
    });

    router.add(M::Post, "/api/channels", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        requireStaff(me);
        const QString name = checkedName(request.body.value("name"));
        // A missing type fails isString() as well, so there is no default type.
        const QJsonValue typeValue = request.body.value("type");
        if (!typeValue.isString() || !channelTypes().contains(typeValue.toString()))
            throw ApiError::badRequest(
                QStringLiteral("Tipo de canal inválido: use text, voice ou video."));
        const QString topic = checkedTopic(request.body.value("topic"));
        const QJsonValue categoryValue = request.body.value("categoryId");
        if (!categoryValue.isUndefined() && !categoryValue.isNull() && !categoryValue.isString())
            throw ApiError::badRequest(QStringLiteral("Categoria inválida."));
        // Missing and null turn into an empty string here, and an empty string sent by the client
        // is treated alike: all three mean "no category" and are bound as NULL below.
        const QString categoryId = categoryValue.toString();

        const QSqlDatabase db = ctx->db.handle();
        const QString id = crypto::newId();
        {
            // The category check, the insert and the default permissions share one transaction. An
            // exception on the way skips commit(), so a channel is not committed without its
            // permission records.
            Transaction tx(db);
            if (!categoryId.isEmpty() &&
                !sql::one(db, QStringLiteral("SELECT 1 FROM categories WHERE id = ?"),
                          {categoryId}))
                throw ApiError::badRequest(QStringLiteral("Categoria não encontrada."));
            // A new channel goes to the end of the list: with a highest position of 4 it gets 5,
            // and in an empty table COALESCE gives -1 + 1 = 0.
            sql::exec(db,
                      QStringLiteral("INSERT INTO channels (id, name, type, topic, category_id, "
                                     "position, created_at) VALUES (?, ?, ?, ?, ?, "
                                     "(SELECT COALESCE(MAX(position), -1) + 1 FROM channels), ?)"),
                      {id, name, typeValue.toString(), topic,
                       categoryId.isEmpty() ? QVariant() : QVariant(categoryId), sql::nowMs()});
            channels::insertDefaultPermissions(db, id);
            tx.commit();
        }
        ctx->hub.broadcast(QStringLiteral("channels:changed"), {});
        // The channel is read back instead of being assembled from the request, so the reply
        // carries the stored row along with the creator's effective rights.
        return ApiResponse::created(
            {{"channel",
              channels::toJson(*channels::find(db, id), channels::effective(db, id, me.role))}});
    });

    router.add(M::Patch, "/api/channels/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        requireStaff(me);
        const QString channelId = request.params.at(0);
        // Presence of the key decides what is updated, not its value. {"topic": null} clears the
        // topic, while a body without "topic" leaves it alone.
        const bool hasName = request.body.contains("name");
        const bool hasTopic = request.body.contains("topic");
        if (!hasName && !hasTopic)
            throw ApiError::badRequest(QStringLiteral("Informe o nome ou o tópico do canal."));
        const QString name = hasName ? checkedName(request.body.value("name")) : QString();
        // Without a "topic" key this yields an empty text that is never written, because the
        // update below depends on hasTopic.
        const QString topic = checkedTopic(request.body.value("topic"));

        const QSqlDatabase db = ctx->db.handle();
        {
            Transaction tx(db);
            // Called for its exception; the returned row is not needed. Without it an unknown id
            // would update no rows and still look like a success.
            visibleChannel(db, channelId, me);
            if (hasName)
                sql::exec(db, QStringLiteral("UPDATE channels SET name = ? WHERE id = ?"),
                          {name, channelId});
            if (hasTopic)
                sql::exec(db, QStringLiteral("UPDATE channels SET topic = ? WHERE id = ?"),
                          {topic, channelId});
            tx.commit();
        }
        ctx->hub.broadcast(QStringLiteral("channels:changed"), {});
        return ApiResponse::ok(
            {{"channel", channels::toJson(*channels::find(db, channelId),
                                          channels::effective(db, channelId, me.role))}});
    });

    // Messages, reactions and permission records go with the channel (ON DELETE CASCADE).
    router.add(M::Delete, "/api/channels/{}", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        requireStaff(me);
        const QString channelId = request.params.at(0);
        const QSqlDatabase db = ctx->db.handle();
        {
            Transaction tx(db);
            // Gives 404 for an unknown or hidden channel, where the DELETE alone would match
            // nothing and be answered with 204.
            visibleChannel(db, channelId, me);
            sql::exec(db, QStringLiteral("DELETE FROM channels WHERE id = ?"), {channelId});
            tx.commit();
        }
        ctx->hub.broadcast(QStringLiteral("channels:changed"), {});
        return ApiResponse::noContent();
    });

    router.add(M::Get, "/api/channels/{}/permissions", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        requireAdmin(me);
        const QString channelId = request.params.at(0);
        const QSqlDatabase db = ctx->db.handle();
        visibleChannel(db, channelId, me);
        QJsonArray list;
        // One record for each known role, in the order of channels::roles().
        for (const QString &role : channels::roles())
            list.append(channels::roleRecord(db, channelId, role));
        return ApiResponse::ok({{"permissions", list}});
    });

    // One role's whole record. Keys left out keep their stored value; the administrator record
    // stays full access so that nobody can lock the community out of its own channel.
    router.add(M::Put, "/api/channels/{}/permissions", [ctx](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        requireAdmin(me);
        const QString channelId = request.params.at(0);
        const QJsonValue roleValue = request.body.value("role");
        if (!roleValue.isString() || !channels::roles().contains(roleValue.toString()))
            throw ApiError::badRequest(
                QStringLiteral("Cargo inválido: use member, moderator ou admin."));
        const QString role = roleValue.toString();
        // These names serve both as the JSON keys of the request and as the keys of the record
        // from roleRecord(). A new permission needs an entry here and a column and value in the
        // INSERT below.
        static const QStringList keys = {"canView", "canSendMessages", "canManageMessages",
                                         "canConnect", "canSpeak"};
        // Rejects null, numbers and strings before anything is read from the database. toBool()
        // turns a non-boolean into false, so without this check "canView": 1 would silently
        // withdraw the right.
        for (const QString &key : keys) {
            const QJsonValue value = request.body.value(key);
            if (!value.isUndefined() && !value.isBool())
                throw ApiError::badRequest(
                    QStringLiteral("A permissão %1 deve ser verdadeira ou falsa.").arg(key));
        }

        const QSqlDatabase db = ctx->db.handle();
        QString warning;
        {
            Transaction tx(db);
            visibleChannel(db, channelId, me);
            // Starts from the current record and lays the sent keys over it. For a member with
            // full rights, {"canSpeak": false} changes that one value and the other four are
            // written back as they were.
            QJsonObject record = channels::roleRecord(db, channelId, role);
            for (const QString &key : keys)
                if (request.body.contains(key))
                    record.insert(key, request.body.value(key).toBool());
            // The merged record is tested, not the request, so an administrator update passes only
            // if all five rights end up true.
            if (role == QLatin1String("admin")) {
                for (const QString &key : keys)
                    if (!record.value(key).toBool())
                        throw ApiError::badRequest(QStringLiteral(
                            "Administradores mantêm acesso completo; suas permissões não podem "
                            "ser reduzidas."));
            }
            // REPLACE writes a whole new row, which is why the merge above has to supply all five
            // values.
            sql::exec(db,
                      QStringLiteral("INSERT OR REPLACE INTO channel_role_permissions "
                                     "(channel_id, role, can_view, can_send_messages, "
                                     "can_manage_messages, can_connect, can_speak) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      {channelId, role, int(record["canView"].toBool()),
                       int(record["canSendMessages"].toBool()),
                       int(record["canManageMessages"].toBool()),
                       int(record["canConnect"].toBool()), int(record["canSpeak"].toBool())});
            tx.commit();
            // Only a hint for the caller: the record is already committed, with the other rights
            // stored as sent. Without a warning the reply is an empty object.
            if (!record["canView"].toBool())
                warning = QStringLiteral("Sem “Ver canal”, as demais permissões deste cargo "
                                         "ficam bloqueadas.");
        }
        ctx->hub.broadcast(QStringLiteral("channels:changed"), {});
        QJsonObject result;
        if (!warning.isEmpty())
            result.insert("warning", warning);
        return ApiResponse::ok(result);
    });
}
