/*
 * Serves the voice part of the API: join tokens, the list of who is in which call, the media
 * server's webhook, and moderators muting, disconnecting or moving people. The users table keeps
 * the lasting mute and deafen flags, while the service's presence keeps who is in which channel;
 * the webhook feeds that presence, and the listing and both moderator routes read it. Handlers
 * refuse a request by throwing ApiError. The two moderator routes do their database work at once
 * and answer through a DeferredReply when the media server calls are done.
 */
#include "http/ApiServer.h"

#include "db/Channels.h"
#include "db/Database.h"
#include "db/Sql.h"
#include "db/UserRecords.h"
#include "http/ApiError.h"
#include "voice/Jwt.h"
#include "voice/VoiceService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

Q_DECLARE_LOGGING_CATEGORY(lcVoice)

namespace {

const QString kNotConfigured = QStringLiteral("O servidor de voz não está configurado.");
// The warnings travel in a 200 answer, not as errors: whatever was done before the media server is
// asked stays in place.
const QString kNotConfiguredWarning
    = QStringLiteral("A alteração foi salva na conta, mas o servidor de voz não está configurado: "
                     "a chamada em si não foi alcançada.");
const QString kUnreachableWarning
    = QStringLiteral("A alteração foi salva na conta, mas o servidor de mídia não respondeu: "
                     "a chamada em si não foi alcançada.");
const QString kMoveUnreachableWarning
    = QStringLiteral("O pedido de mudança foi enviado à pessoa, mas o servidor de mídia não "
                     "respondeu: a chamada em si não foi alcançada.");
const QString kNotInCall = QStringLiteral("Essa pessoa não está em uma chamada de voz.");

// The moderation handler takes whatever is not disconnect, mute or unmute for one of the two
// deafen actions, so a new entry here needs its own branch there.
const QStringList kActions
    = {QStringLiteral("mute"), QStringLiteral("unmute"), QStringLiteral("deafen"),
       QStringLiteral("undeafen"), QStringLiteral("disconnect")};

// Everything except "text" counts as voice, so a further channel type would be open to calls
// unless it is excluded here.
bool isVoiceChannel(const QSqlRecord &channel)
{
    return channel.value("type").toString() != QLatin1String("text");
}

// The person a moderator acts on, after the role rules: nobody acts on themselves or on an
// administrator; administrators act on moderators and members, moderators on members only.
QSqlRecord moderatedPerson(ServerContext *ctx, const AuthUser &me, const QString &userId)
{
    // Tested before the administrator rule, so that administrators naming themselves get this
    // message and not the one about their role.
    if (userId == me.id)
        throw ApiError::forbidden(QStringLiteral("Você não pode moderar a si mesmo."));
    const auto row = users::findById(ctx->db.handle(), userId);
    if (!row)
        throw ApiError::notFound(QStringLiteral("Usuário não encontrado."));
    const QString role = row->value("role").toString();
    if (role == QLatin1String("admin"))
        throw ApiError::forbidden(QStringLiteral("Administradores não podem ser moderados."));
    // Administrators as targets are already refused, so an administrator may act on whoever is
    // left. A moderator acting on another moderator gives false, and so does a caller with neither
    // role.
    const bool allowed
        = me.role == QLatin1String("admin")
          || (me.role == QLatin1String("moderator") && role == QLatin1String("member"));
    if (!allowed)
        throw ApiError::forbidden(QStringLiteral("Seu cargo não permite moderar essa pessoa."));
    return *row;
}

// Base64 of the SHA-256 of the body, the way the media server puts it in its webhook token.
bool bodyMatches(const QJsonValue &claim, const QByteArray &body)
{
    // The hash is taken over the bytes as received. JSON written out again could differ in spacing
    // or key order and would no longer match.
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    const QByteArray given = claim.toString().toLatin1();
    // Both spellings of the 32-byte digest are accepted: standard Base64 with padding (44
    // characters) and the URL alphabet without it (43). A missing or non-string claim reads as an
    // empty string and is refused.
    return !given.isEmpty()
           && (given == digest.toBase64()
               || given
                      == digest.toBase64(QByteArray::Base64UrlEncoding
                                         | QByteArray::OmitTrailingEquals));
}

// Returns only when the token verifies and its issuer, expiry and body hash all fit. The first
// check that fails puts its reason in `why`, which goes to the log; the sender gets one and the
// same message for each.
void verifyWebhook(const VoiceService &voice, const ApiRequest &request)
{
    // The "Bearer " prefix is optional and its case does not matter: "bearer abc" and plain "abc"
    // both leave "abc".
    QByteArray token = request.http.value("Authorization").trimmed();
    if (token.left(7).toLower() == "bearer ")
        token = token.mid(7).trimmed();
    QString why;
    const auto claims = jwt::verifyHs256(token, voice.config().apiSecret,
                                         QDateTime::currentSecsSinceEpoch(), &why);
    // The `claims &&` guards skip these checks when verification failed, so `why` keeps what
    // verifyHs256 left there. A numeric exp is demanded separately, so that no token is accepted
    // without an end date.
    if (claims && claims->value("iss").toString() != voice.config().apiKey)
        why = QStringLiteral("unknown key");
    else if (claims && !claims->value("exp").isDouble())
        why = QStringLiteral("no expiry");
    else if (claims && !bodyMatches(claims->value("sha256"), request.http.body))
        why = QStringLiteral("body hash differs");
    // `!claims` is tested as well as `why`, so a failed verification is refused even if it gave no
    // reason.
    if (!claims || !why.isEmpty()) {
        qCWarning(lcVoice) << "webhook refused:" << why;
        throw ApiError::unauthorized(QStringLiteral("Assinatura do webhook inválida."));
    }
}

} // namespace

void addVoiceRoutes(Router &router, ServerContext &context, VoiceService &voice)
{
    using M = HttpRequest::Method;
    // The handlers keep these raw pointers after this function returns, so the context and the
    // voice service must live as long as the router can dispatch.
    ServerContext *ctx = &context;
    VoiceService *service = &voice;

    router.add(M::Post, "/api/voice/token", [ctx, service](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        if (!service->isConfigured())
            throw ApiError(503, kNotConfigured);
        const QString roomName = request.body.value("roomName").toString();
        const QString channelId = rooms::channelOf(roomName);
        if (channelId.isEmpty())
            throw ApiError::badRequest(
                QStringLiteral("Sala de voz inválida: use \"channel-\" seguido do canal."));
        const QSqlDatabase db = ctx->db.handle();
        const auto channel = channels::find(db, channelId);
        const channels::Permissions rights = channels::effective(db, channelId, me.role);
        // A channel the caller may not view gets the same answer as one that does not exist, so
        // the reply does not reveal hidden channels. The more specific refusals below come after
        // this test for the same reason.
        if (!channel || !rights.canView)
            throw ApiError::notFound(QStringLiteral("Canal não encontrado."));
        if (!isVoiceChannel(*channel))
            throw ApiError::badRequest(QStringLiteral("Este canal não é de voz."));
        if (!rights.canConnect)
            throw ApiError::forbidden(
                QStringLiteral("Seu cargo não permite entrar neste canal de voz."));

        // The row supplies the display name and the current server mute and deafen flags. If it is
        // gone, the account disappeared after the caller was authenticated, which is reported as
        // an ended session.
        const auto user = users::findById(db, me.id);
        if (!user)
            throw ApiError::unauthorized(QStringLiteral("Sessão expirada. Entre novamente."));
        const QString displayName = user->value("display_name").toString();
        const QString name = displayName.isEmpty() ? me.username : displayName;
        // A server mute or deafen also holds for a new join, not only for the running call.
        const bool canPublish = rights.canSpeak && user->value("server_muted").toInt() == 0;
        // The two flags are independent: with server_muted 1 and server_deafened 0, canPublish is
        // false and canListen true, so the person still joins, but only to listen.
        const bool canListen = user->value("server_deafened").toInt() == 0;
        const QByteArray token
            = service->rooms().accessToken(roomName, me.id, name, canPublish, canListen);
        return ApiResponse::ok({{"token", QString::fromLatin1(token)},
                                {"url", service->config().url},
                                {"canPublish", canPublish},
                                {"canListen", canListen}});
    });

    router.add(M::Get, "/api/voice/presence", [ctx, service](ApiRequest &request) {
        const AuthUser me = ctx->auth.authenticate(request.bearerToken());
        const QSqlDatabase db = ctx->db.handle();
        // Flagged accounts are collected in one query, so the loop over members needs no user
        // lookup per person.
        QSet<QString> serverMuted;
        QSet<QString> blocked; // left in a call only when the media server could not be told
        QSqlQuery flagged = sql::exec(
            db, QStringLiteral("SELECT id, server_muted, blocked_at FROM users "
                               "WHERE server_muted <> 0 OR blocked_at IS NOT NULL"));
        while (flagged.next()) {
            if (flagged.value(1).toInt() != 0)
                serverMuted.insert(flagged.value(0).toString());
            if (!flagged.value(2).isNull())
                blocked.insert(flagged.value(0).toString());
        }
        // Releases the statement before the channel queries below run on the same connection.
        flagged.finish();

        QHash<QString, bool> visible; // channel id -> a voice channel the caller may view
        QJsonArray members;
        for (const VoicePresence::Member &member : service->presence().members()) {
            // The first member of a channel decides for the others: ten people in one call cost
            // one lookup. A channel missing from the database is stored as false, which hides its
            // members.
            if (!visible.contains(member.channelId)) {
                const auto channel = channels::find(db, member.channelId);
                visible.insert(member.channelId,
                               channel && isVoiceChannel(*channel)
                                   && channels::effective(db, member.channelId, me.role).canView);
            }
            if (!visible.value(member.channelId) || blocked.contains(member.userId))
                continue;
            // Someone with a live microphone is still listed as muted while the server mute is
            // set; someone whose microphone is off is listed as muted without it.
            members.append(QJsonObject{
                {"userId", member.userId},
                {"channelId", member.channelId},
                {"muted", !member.microphoneLive || serverMuted.contains(member.userId)},
                {"sharing", member.sharing},
            });
        }
        return ApiResponse::ok({{"members", members}});
    });

    // Called by the media server, not by people: its signed Authorization header is the
    // credential.
    router.add(
        M::Post, "/api/voice/webhook",
        [service](ApiRequest &request) {
            // Tested first, because without a configured key and secret there is nothing to check
            // the signature against.
            if (!service->isConfigured())
                throw ApiError(503, kNotConfigured);
            // Must stay ahead of apply(): the throw in here is what keeps an unsigned body out of
            // the presence list.
            verifyWebhook(*service, request);
            service->presence().apply(request.body);
            return ApiResponse::ok({});
        },
        256 * 1024);

    // Stores the flags first, then changes the running calls room by room. A media server that
    // does not answer undoes nothing: the flags stay and are applied by the next join token.
    router.addAsync(
        M::Patch, "/api/voice/users/{}/moderation",
        [ctx, service](ApiRequest &request, std::shared_ptr<DeferredReply> reply) {
            const AuthUser me = ctx->auth.authenticate(request.bearerToken());
            const QJsonValue actionValue = request.body.value("action");
            if (!actionValue.isString() || !kActions.contains(actionValue.toString()))
                throw ApiError::badRequest(QStringLiteral(
                    "Ação inválida: use mute, unmute, deafen, undeafen ou disconnect."));
            const QString action = actionValue.toString();
            const QSqlRecord person = moderatedPerson(ctx, me, request.params.at(0));
            const QString personId = person.value("id").toString();
            const QString personRole = person.value("role").toString();
            // Both flags start from the stored values because the UPDATE writes both columns.
            // Muting a person who is already deafened goes from (0, 1) to (1, 1); starting from
            // false would lift the deafen.
            bool muted = person.value("server_muted").toInt() != 0;
            bool deafened = person.value("server_deafened").toInt() != 0;
            const QStringList inCalls = service->presence().channelsOf(personId);

            // Only disconnect needs a running call, and it changes nothing in the account. Muting
            // someone outside a call is allowed and holds from their next join.
            if (action == QLatin1String("disconnect")) {
                if (inCalls.isEmpty())
                    throw ApiError::conflict(kNotInCall);
            } else {
                if (action == QLatin1String("mute") || action == QLatin1String("unmute"))
                    muted = action == QLatin1String("mute");
                else
                    deafened = action == QLatin1String("deafen");
                QSqlDatabase db = ctx->db.handle();
                Transaction tx(db);
                sql::exec(db,
                          QStringLiteral("UPDATE users SET server_muted = ?, server_deafened = ? "
                                         "WHERE id = ?"),
                          {muted ? 1 : 0, deafened ? 1 : 0, personId});
                tx.commit();
                // Sent after the commit, so that clients which reload the list on this event read
                // the new flags.
                ctx->hub.broadcast(QStringLiteral("users:changed"), {});
            }
            qCInfo(lcVoice) << "moderation" << action << "on" << personId << "by" << me.id;

            if (!service->isConfigured()) {
                reply->send(ApiResponse::ok({{"warning", kNotConfiguredWarning}}));
                return;
            }
            // The speaking right of each room is read now: the calls answer later.
            QHash<QString, bool> maySpeak;
            const QSqlDatabase db = ctx->db.handle();
            for (const QString &channelId : inCalls)
                maySpeak.insert(channelId, channels::effective(db, channelId, personRole).canSpeak);

            const bool disconnect = action == QLatin1String("disconnect");
            // The first callback handles one room and passes its outcome to `reached`; the second
            // gets the overall result and answers. Each path in the first must therefore hand
            // `reached` on. Values are captured by copy because the request is no longer usable by
            // then.
            service->acrossRooms(
                inCalls,
                [service, personId, disconnect, muted, deafened,
                 maySpeak](const QString &channelId, LiveKitRooms::Callback reached) {
                    const QString room = rooms::forChannel(channelId);
                    if (!disconnect) {
                        // Unmuting gives back only what the role allows: with canSpeak false and
                        // muted false the result is still false.
                        service->rooms().updatePermissions(room, personId,
                                                           maySpeak.value(channelId) && !muted,
                                                           !deafened, reached);
                        return;
                    }
                    service->rooms().removeParticipant(
                        room, personId, [service, personId, channelId, reached](auto outcome) {
                            // Any outcome but Unreachable takes the person off the presence list
                            // right away, without waiting for a webhook. If the media server was
                            // not reached they may still be in the call, so the entry stays.
                            if (outcome != LiveKitRooms::Outcome::Unreachable)
                                service->presence().remove(personId, channelId);
                            reached(outcome);
                        });
                },
                [reply](bool reachedAll) {
                    reply->send(reachedAll ? ApiResponse::ok({})
                                           : ApiResponse::ok({{"warning", kUnreachableWarning}}));
                });
        });

    // Asks the person's clients to change channel and takes the person out of the old rooms.
    // Nothing here puts them into the target room: joining it is left to the client.
    router.addAsync(
        M::Post, "/api/voice/users/{}/move",
        [ctx, service](ApiRequest &request, std::shared_ptr<DeferredReply> reply) {
            const AuthUser me = ctx->auth.authenticate(request.bearerToken());
            const QJsonValue targetValue = request.body.value("channelId");
            if (!targetValue.isString() || targetValue.toString().isEmpty())
                throw ApiError::badRequest(QStringLiteral("Escolha o canal de destino."));
            const QString targetId = targetValue.toString();
            const QSqlRecord person = moderatedPerson(ctx, me, request.params.at(0));
            const QString personId = person.value("id").toString();

            const QSqlDatabase db = ctx->db.handle();
            const auto target = channels::find(db, targetId);
            if (!target || !channels::effective(db, targetId, me.role).canView)
                throw ApiError::notFound(QStringLiteral("Canal de destino não encontrado."));
            if (!isVoiceChannel(*target))
                throw ApiError::badRequest(QStringLiteral("Escolha um canal de voz como destino."));
            // The person's own rights decide about joining, not the caller's, so a move cannot
            // bring someone into a channel their role keeps closed. Of the caller, only the right
            // to view the target is asked.
            const channels::Permissions personRights
                = channels::effective(db, targetId, person.value("role").toString());
            if (!personRights.canView || !personRights.canConnect)
                throw ApiError::forbidden(
                    QStringLiteral("Essa pessoa não tem permissão para entrar nesse canal."));

            const QStringList sourceIds = service->presence().channelsOf(personId);
            if (sourceIds.isEmpty())
                throw ApiError::conflict(kNotInCall);
            // Refused only if the target is their sole channel: someone present in both A and B
            // can still be moved to B.
            if (sourceIds == QStringList{targetId})
                throw ApiError::conflict(QStringLiteral("Essa pessoa já está nesse canal."));

            // Sent before the removals begin, so that the client is told its new channel before it
            // is taken out of the old one.
            ctx->hub.sendToUser(
                personId, QStringLiteral("voice:move"),
                {{"sourceIds", QJsonArray::fromStringList(sourceIds)}, {"channelId", targetId}});
            qCInfo(lcVoice) << "move of" << personId << "to" << targetId << "by" << me.id;

            // The person's client leaves by itself; taking it out of the old rooms on the
            // media server as well makes sure it does not stay behind.
            QStringList leaving = sourceIds;
            // Without this, a person already in the target as well would be thrown out of the very
            // room they are meant to end in.
            leaving.removeAll(targetId);
            service->acrossRooms(
                leaving,
                [service, personId](const QString &channelId, LiveKitRooms::Callback reached) {
                    service->rooms().removeParticipant(
                        rooms::forChannel(channelId), personId,
                        [service, personId, channelId, reached](auto outcome) {
                            if (outcome != LiveKitRooms::Outcome::Unreachable)
                                service->presence().remove(personId, channelId);
                            reached(outcome);
                        });
                },
                [reply](bool reachedAll) {
                    reply->send(reachedAll
                                    ? ApiResponse::ok({})
                                    : ApiResponse::ok({{"warning", kMoveUnreachableWarning}}));
                });
        });
}
