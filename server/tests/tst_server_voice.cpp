// Voice on veskar-server: media tokens, presence from the media server's webhooks, moderation
// and moves, against the real binary. The media server's room service is played by a small
// HTTP server inside the test, or is simply unreachable.

#include "ServerCommunity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServer>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace testutil;

namespace {

// Plays the media server towards the real binary: signed room events go to the webhook, and the
// results are read back as presence, tokens, REST answers and WebSocket events. initTestCase
// starts three communities with different media settings, and they keep their people and state for
// the whole run, so a case that needs a channel adds a new one. Calls in the other direction land
// in FakeRoomService, which lives in the test's own thread and answers only while its event loop
// runs. Cases that count those calls clear the list just before the action.
const QString kKey = QStringLiteral("APIveskarTest");
// Shared by both sides: the servers get it in initTestCase, and the tests use it to sign webhooks
// and to check the tokens the server issues.
const QByteArray kSecret = QByteArrayLiteral("segredo-de-teste-com-32-caracteres-ou-mais");
const QString kPublicUrl = QStringLiteral("wss://media.example.test");

// JWT parts use the URL alphabet of Base64 without the "=" padding.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Builds a JWT as header.claims.signature. The HMAC covers the encoded text of the first two parts
// including the dot, not the JSON behind it.
QByteArray sign(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray input = base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
                             + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.'
           + base64Url(QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256));
}

// Index 0 is the header, 1 the claims. The signature is not checked here; signatureHolds does
// that. A missing part or bad JSON gives an empty object, so the caller's comparison fails instead
// of the program.
QJsonObject jwtPart(const QByteArray &token, int index)
{
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(token.split('.').value(index), QByteArray::Base64UrlEncoding))
        .object();
}

// Recomputes the HMAC over the first two parts exactly as received, since encoding the JSON again
// could change its bytes. The count is tested first because the indexes after it need three parts.
bool signatureHolds(const QByteArray &token, const QByteArray &secret)
{
    const QList<QByteArray> parts = token.split('.');
    return parts.size() == 3
           && QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret,
                                               QCryptographicHash::Sha256)
                  == QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding);
}

// In whole seconds, the unit of the "nbf" and "exp" claims.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Takes the body as finished bytes because the signed claims hold a hash of exactly these bytes.
// An empty authorization leaves the header out altogether, which is the "no signature" row.
JsonReply postWebhook(const QString &url, const QByteArray &body, const QByteArray &authorization)
{
    QList<QPair<QByteArray, QByteArray>> headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/webhook+json")}};
    if (!authorization.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), authorization});
    return jsonhttp::exchange("POST", url, body, headers);
}

QJsonObject roomEvent(const QString &event, const QString &channelId, const QString &userId,
                      const QJsonObject &track = {})
{
    // The time is a string because Protobuf JSON writes 64-bit integers that way. The room's name,
    // "channel-" plus the channel id, is the same form the token requests use.
    QJsonObject body{
        {"event", event},
        {"id", uniqueName("EV_")},
        {"createdAt", QString::number(now())},
        {"room", QJsonObject{{"sid", "RM_" + channelId}, {"name", "channel-" + channelId}}}};
    // Events about the room as a whole, such as "room_finished", have no participant; an empty
    // user id leaves the field out.
    if (!userId.isEmpty())
        body.insert(
            "participant",
            QJsonObject{{"sid", "PA_" + userId}, {"identity", userId}, {"state", "ACTIVE"}});
    if (!track.isEmpty())
        body.insert("track", track);
    return body;
}

// The media server's room service: answers every call and remembers it.
struct FakeRoomService
{
    struct Call
    {
        QString method;
        QJsonObject body;
        QByteArray authorization;
    };
    QHttpServer http;
    QList<Call> calls;
    quint16 port = 0;

    bool start()
    {
        // No routes are set up, so this handler receives each request, whatever its path.
        http.setMissingHandler(
            [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                // Only the last part of the path is kept, so a path ending in "/RemoveParticipant"
                // is stored as "RemoveParticipant".
                calls.append({request.url().path().section('/', -1),
                              QJsonDocument::fromJson(request.body()).object(),
                              request.value("Authorization")});
                // An empty JSON object with the default status is enough for the server to take
                // the call as done.
                responder.write(QJsonDocument(QJsonObject{}));
            });
        // Port 0 asks for any free port; a result of 0 means that listening failed.
        port = http.listen(QHostAddress::LocalHost, 0);
        return port != 0;
    }

    // Keeps the order of arrival, so index 0 is the oldest call of that name since the last clear.
    QList<Call> callsTo(const QString &method) const
    {
        QList<Call> found;
        for (const Call &call : calls)
            if (call.method == method)
                found.append(call);
        return found;
    }
};

// The system picks a free port and the probe gives it up on return, so nothing of this test
// listens there and connections fail.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when `probe` goes
}

} // namespace

class ServerVoiceTest : public QObject
{
    Q_OBJECT

private:
    Community m_off;  // no media server settings
    Community m_on;   // media server settings; the room service answers
    Community m_down; // media server settings; the room service cannot be reached
    // Only m_on is given this address, so calls recorded here come from that server.
    FakeRoomService m_rooms;
    // Keeps the secret file for the whole run: m_on starts with it, and a row of
    // incompleteMediaSettingsStopTheStart uses it again.
    QTemporaryDir m_secrets;

    // Maps the "setup" column to a server. Any name but "on" and "down" gives the one without
    // media settings.
    Community &community(const QString &name)
    {
        return name == "on" ? m_on : name == "down" ? m_down : m_off;
    }

    // Serializes the event once and uses the same bytes for the hash and the request; a second
    // serialization with other spacing would break the signature. The token is valid for 300
    // seconds from now.
    JsonReply webhook(Community &c, const QJsonObject &event)
    {
        const QByteArray body = QJsonDocument(event).toJson(QJsonDocument::Compact);
        const QJsonObject claims{
            {"iss", kKey},
            {"nbf", now()},
            {"exp", now() + 300},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64())}};
        return postWebhook(c.url("/api/voice/webhook"), body, sign(claims, kSecret));
    }

    // Asks as the plain member, so the result is also limited to rooms which that member may see.
    // An empty object means that the person isn't shown in that channel.
    QJsonObject presenceOf(Community &c, const QString &userId, const QString &channelId)
    {
        const JsonReply presence = c.call("GET", "/api/voice/presence", c.member);
        for (const QJsonValue &member : presence.json["members"].toArray())
            if (member["userId"].toString() == userId
                && member["channelId"].toString() == channelId)
                return member.toObject();
        return {};
    }

    // Shares its name with the slot token(); the arguments tell the two apart.
    JsonReply token(Community &c, const Account &as, const QString &room)
    {
        return c.call("POST", "/api/voice/token", as, {{"roomName", room}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_off.start(), qPrintable(m_off.server.errorString()));

        // Must come before m_on starts, because the port chosen here is part of its arguments.
        QVERIFY(m_rooms.start());
        const QString secretFile = m_secrets.filePath("livekit-secret");
        QFile file(secretFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The newline is not part of the secret. The server has to drop it, or the signatures made
        // with kSecret would not match.
        file.write(kSecret + "\n");
        // Closing flushes the text to disk before the server reads it.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The room service is found on the HTTP side of the address handed to clients.
        QVERIFY2(m_on.start({"--livekit-url", QString("ws://127.0.0.1:%1").arg(m_rooms.port),
                             "--livekit-key", kKey, "--livekit-secret-file", secretFile}),
                 qPrintable(m_on.server.errorString()));

        // The secret may also come from the environment.
        qputenv("VESKAR_LIVEKIT_SECRET", kSecret);
        // The result is stored and checked only after the variable is gone: a failing QVERIFY2
        // returns at once and would leave it set for later server processes.
        const bool started
            = m_down.start({"--livekit-url", kPublicUrl, "--livekit-key", kKey, "--livekit-api-url",
                            QString("http://127.0.0.1:%1").arg(closedPort())});
        // With the variable still set, the "no secret" row of the next case would find a secret
        // after all.
        qunsetenv("VESKAR_LIVEKIT_SECRET");
        QVERIFY2(started, qPrintable(m_down.server.errorString()));
    }

    void incompleteMediaSettingsStopTheStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("address without key or secret") << QStringList{"--livekit-url", kPublicUrl};
        QTest::newRow("no secret")
            << QStringList{"--livekit-url", kPublicUrl, "--livekit-key", kKey};
        QTest::newRow("unreadable secret file")
            << QStringList{"--livekit-url",         kPublicUrl,           "--livekit-key", kKey,
                           "--livekit-secret-file", "/nonexistent/secret"};
        // The secret file is a good one here, so the address is the only thing wrong.
        QTest::newRow("address that is no URL")
            << QStringList{"--livekit-url",         "media",
                           "--livekit-key",         kKey,
                           "--livekit-secret-file", m_secrets.filePath("livekit-secret")};
    }

    void incompleteMediaSettingsStopTheStart()
    {
        QFETCH(QStringList, args);
        ServerProcess server;
        QVERIFY(!server.start(args));
        // start() returning false could have other causes; this text shows that the process ended
        // by itself.
        QVERIFY(server.errorString().contains("exited"));
    }

    void voiceOffAnswersClearly()
    {
        const QString channel = m_off.addChannel("voice");
        const JsonReply reply = token(m_off, m_off.member, "channel-" + channel);
        QCOMPARE(reply.status, 503);
        QCOMPARE(reply.message(), "O servidor de voz não está configurado.");
        // The event is signed just as for the other servers, so 503 instead of 401 shows that the
        // missing settings decide before the signature does.
        QCOMPARE(webhook(m_off, roomEvent("participant_joined", channel, m_off.member.id)).status,
                 503);
        QCOMPARE(
            m_off.call("GET", "/api/voice/presence", m_off.member).json["members"].toArray().size(),
            0);
    }

    void token_data()
    {
        // Names the kind of room to set up, not the room itself. The "canPublish" column is read
        // only in rows with status 200.
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("canPublish");

        QTest::newRow("voice channel") << "voice" << true << 200 << true;
        QTest::newRow("video channel") << "video" << true << 200 << true;
        QTest::newRow("listen-only for members") << "listen-only" << true << 200 << false;
        QTest::newRow("text channel") << "text" << true << 400 << false;
        QTest::newRow("channel hidden from members") << "hidden" << true << 404 << false;
        QTest::newRow("members may not connect") << "no-connect" << true << 403 << false;
        QTest::newRow("unknown channel") << "unknown" << true << 404 << false;
        QTest::newRow("room that is no channel's") << "lobby" << true << 400 << false;
        QTest::newRow("signed out") << "voice" << false << 401 << false;
    }

    void token()
    {
        QFETCH(QString, room);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(bool, canPublish);

        // Without the "channel-" prefix the name can't belong to a channel, so the request is
        // malformed (400) and not merely unknown (404).
        QString roomName = "lobby";
        if (room != "lobby") {
            const QString type = room == "video" ? "video" : room == "text" ? "text" : "voice";
            const QString channel
                = room == "unknown" ? QStringLiteral("unknown") : m_on.addChannel(type);
            // Going by the rows, the three flags let members see the channel, connect to it and
            // publish in it. Listen-only is true, true, false and still gets a token, but without
            // the right to publish.
            if (room == "listen-only")
                m_on.setMemberRights(channel, true, true, false);
            else if (room == "hidden")
                m_on.setMemberRights(channel, false, true, true);
            else if (room == "no-connect")
                m_on.setMemberRights(channel, true, false, true);
            roomName = "channel-" + channel;
        }
        // A copy, so clearing the access token signs out this row only and leaves the shared
        // member as it was.
        Account caller = m_on.member;
        if (!signedIn)
            caller.access.clear();

        const JsonReply reply = token(m_on, caller, roomName);
        QCOMPARE(reply.status, status);
        if (status != 200) {
            QVERIFY(!reply.message().isEmpty());
            return;
        }
        QCOMPARE(reply.json["url"].toString(), QString("ws://127.0.0.1:%1").arg(m_rooms.port));
        QCOMPARE(reply.json["canPublish"].toBool(), canPublish);
        QCOMPARE(reply.json["canListen"].toBool(), true);

        const QByteArray jwt = reply.json["token"].toString().toLatin1();
        QVERIFY(signatureHolds(jwt, kSecret));
        // Shows that the helper can fail, which gives the check before it its meaning.
        QVERIFY(!signatureHolds(jwt, "another secret"));
        QCOMPARE(jwtPart(jwt, 0)["alg"].toString(), "HS256");
        const QJsonObject claims = jwtPart(jwt, 1);
        QCOMPARE(claims["iss"].toString(), kKey);
        QCOMPARE(claims["sub"].toString(), m_on.member.id);
        QCOMPARE(claims["name"].toString(), m_on.member.username);
        QVERIFY(claims["nbf"].toInteger() <= now() + 1);
        // Good for joining now, not for later: a change of rights takes hold within 2 minutes.
        QVERIFY(claims["exp"].toInteger() > now());
        QCOMPARE(claims["exp"].toInteger() - claims["nbf"].toInteger(), 120);
        const QJsonObject grant = claims["video"].toObject();
        QCOMPARE(grant["room"].toString(), roomName);
        QCOMPARE(grant["roomJoin"].toBool(), true);
        QCOMPARE(grant["canPublish"].toBool(), canPublish);
        QCOMPARE(grant["canSubscribe"].toBool(), true);
        // Tokens for people must not carry the admin right that the server puts into its own
        // tokens for the room service.
        QVERIFY(!grant.contains("roomAdmin"));
    }

    void serverMuteAndDeafenHoldForTheNextJoin()
    {
        const QString room = "channel-" + m_on.addChannel("voice");
        // A new person, so the mute and deafen flags set here can't disturb cases that use the
        // shared member. The final check on m_rooms.calls covers the whole run so far, as nothing
        // has cleared the list yet.
        const Account person = m_on.join();
        const QString path = "/api/voice/users/" + person.id + "/moderation";
        // Requests a fresh token each time, because the rights are written into the token when it
        // is issued. The pair is publish, then subscribe.
        const auto grant = [&] {
            const QJsonObject video
                = jwtPart(token(m_on, person, room).json["token"].toString().toLatin1(), 1)["video"]
                      .toObject();
            return qMakePair(video["canPublish"].toBool(), video["canSubscribe"].toBool());
        };

        QCOMPARE(m_on.call("PATCH", path, m_on.moderator, {{"action", "mute"}}).status, 200);
        QCOMPARE(grant(), qMakePair(false, true));
        QCOMPARE(m_on.call("PATCH", path, m_on.moderator, {{"action", "deafen"}}).status, 200);
        // The two flags add up: mute alone gave (false, true), and with deafen on top it is
        // (false, false). Lifting both brings back (true, true).
        QCOMPARE(grant(), qMakePair(false, false));
        QCOMPARE(token(m_on, person, room).json["canListen"].toBool(), false);
        QCOMPARE(m_on.call("PATCH", path, m_on.moderator, {{"action", "unmute"}}).status, 200);
        QCOMPARE(m_on.call("PATCH", path, m_on.moderator, {{"action", "undeafen"}}).status, 200);
        QCOMPARE(grant(), qMakePair(true, true));
        // Nobody was in a call, so the media server had nothing to do.
        QCOMPARE(m_rooms.calls.size(), 0);
    }

    void webhookWithoutValidSignatureIsRefused_data()
    {
        QTest::addColumn<QString>("flaw");
        QTest::newRow("no signature") << "none";
        QTest::newRow("signed with another secret") << "secret";
        QTest::newRow("signed for another body") << "body";
        QTest::newRow("expired") << "expired";
        QTest::newRow("another API key") << "key";
        QTest::newRow("not a token") << "garbage";
    }

    void webhookWithoutValidSignatureIsRefused()
    {
        QFETCH(QString, flaw);
        const QString channel = m_on.addChannel("voice");
        const QByteArray body
            = QJsonDocument(roomEvent("participant_joined", channel, m_on.member.id)).toJson();
        // Only the hash sees the extra space; the body is sent without it. Both texts are the same
        // JSON, so the server must compare bytes and not content.
        const QByteArray signedBody = flaw == "body" ? body + " " : body;
        // Starting 600 seconds ago keeps the "expired" row consistent: its token was valid from
        // 600 to 300 seconds ago, so only the end time can be the reason for the refusal.
        QJsonObject claims{
            {"iss", flaw == "key" ? QString("APIother") : kKey},
            {"nbf", now() - 600},
            {"exp", flaw == "expired" ? now() - 300 : now() + 300},
            {"sha256",
             QString::fromLatin1(
                 QCryptographicHash::hash(signedBody, QCryptographicHash::Sha256).toBase64())}};
        QByteArray authorization = sign(claims, flaw == "secret" ? "outro-segredo" : kSecret);
        if (flaw == "none")
            authorization.clear();
        else if (flaw == "garbage")
            authorization = "not.a.token";

        const JsonReply reply = postWebhook(m_on.url("/api/voice/webhook"), body, authorization);
        QCOMPARE(reply.status, 401);
        // The refused event must leave no trace either. The channel is new, so an entry could come
        // only from this request.
        QVERIFY(presenceOf(m_on, m_on.member.id, channel).isEmpty());
    }

    void webhooksDrivePresence()
    {
        const QString channel = m_on.addChannel("voice");
        const QString id = m_on.otherMember.id;
        // A failing QCOMPARE returns from this lambda only: the case is marked as failed but goes
        // on with the next step.
        const auto step = [&](const QJsonObject &event) {
            QCOMPARE(webhook(m_on, event).status, 200);
        };
        // Puts the whole state into one text: "muted sharing" is a silent microphone with a shared
        // screen, "speaking -" an open one without.
        const auto state = [&] {
            const QJsonObject member = presenceOf(m_on, id, channel);
            if (member.isEmpty())
                return QString("absent");
            return QString("%1 %2").arg(member["muted"].toBool() ? "muted" : "speaking",
                                        member["sharing"].toBool() ? "sharing" : "-");
        };
        const QJsonObject mic{{"sid", "TR_mic"}, {"type", "AUDIO"}, {"source", "MICROPHONE"}};
        // Protobuf JSON may give enums as numbers: 1 is VIDEO, 3 SCREEN_SHARE.
        const QJsonObject screen{{"sid", "TR_screen"}, {"type", 1}, {"source", 3}};

        step(roomEvent("participant_joined", channel, id));
        // Someone who has joined but not yet published a microphone counts as muted.
        QCOMPARE(state(), "muted -");
        step(roomEvent("track_published", channel, id, mic));
        QCOMPARE(state(), "speaking -");
        step(roomEvent("track_published", channel, id, screen));
        QCOMPARE(state(), "speaking sharing");
        // The mute event carries only the track's sid, so the server must remember from
        // "track_published" that "TR_mic" is the microphone. The shared screen stays as it was.
        step(roomEvent("track_muted", channel, id, QJsonObject{{"sid", "TR_mic"}}));
        QCOMPARE(state(), "muted sharing");
        step(roomEvent("track_unmuted", channel, id, QJsonObject{{"sid", "TR_mic"}}));
        step(roomEvent("track_unpublished", channel, id, screen));
        QCOMPARE(state(), "speaking -");
        step(roomEvent("participant_left", channel, id));
        QCOMPARE(state(), "absent");

        step(roomEvent("participant_joined", channel, id));
        QCOMPARE(state(), "muted -");
        // No participant is named: the end of the room takes out whoever is still in it.
        step(roomEvent("room_finished", channel, {}));
        QCOMPARE(state(), "absent");

        // A room the caller may not see is not reported to them.
        const QString hidden = m_on.addChannel("voice");
        // Presence is read as m_on.member, who loses sight of the channel here, while the person
        // who joins is otherMember.
        m_on.setMemberRights(hidden, false, true, true);
        step(roomEvent("participant_joined", hidden, id));
        QVERIFY(presenceOf(m_on, id, hidden).isEmpty());
        // Nothing else would take otherMember out of the room, and the account is shared with
        // later cases.
        step(roomEvent("participant_left", hidden, id));
    }

    void moderationFollowsTheRoleRules_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        // The permitted rows lift a mute or deafen instead of setting one, so the shared accounts
        // stay as they were and the closing check on "serverMuted" holds for these rows too.
        QTest::newRow("moderator on a member") << "moderator"
                                               << "member"
                                               << "unmute" << 200;
        QTest::newRow("admin on a moderator") << "admin"
                                              << "moderator"
                                              << "undeafen" << 200;
        QTest::newRow("moderator on another moderator") << "moderator"
                                                        << "moderator2"
                                                        << "mute" << 403;
        QTest::newRow("moderator on an admin") << "moderator"
                                               << "admin"
                                               << "mute" << 403;
        QTest::newRow("admin on another admin") << "admin"
                                                << "admin2"
                                                << "mute" << 403;
        QTest::newRow("admin on itself") << "admin"
                                         << "admin"
                                         << "deafen" << 403;
        QTest::newRow("member on a member") << "member"
                                            << "otherMember"
                                            << "mute" << 403;
        QTest::newRow("unknown action") << "admin"
                                        << "member"
                                        << "ban" << 400;
        QTest::newRow("unknown person") << "admin"
                                        << "nobody"
                                        << "mute" << 404;
        QTest::newRow("disconnect someone not in a call") << "admin"
                                                          << "member"
                                                          << "disconnect" << 409;
    }

    void moderationFollowsTheRoleRules()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(QString, action);
        QFETCH(int, status);
        const auto account = [this](const QString &who) -> Account {
            if (who == "admin")
                return m_on.admin;
            if (who == "moderator")
                return m_on.moderator;
            if (who == "member")
                return m_on.member;
            if (who == "otherMember")
                return m_on.otherMember;
            // The second admin and the second moderator are created on demand, so each call makes
            // another account.
            if (who == "admin2")
                return m_on.join(true);
            if (who == "moderator2") {
                const Account made = m_on.join();
                // A new person joins as a plain member and is raised to moderator by the admin
                // over the API.
                m_on.call("PATCH", "/api/admin/users/" + made.id + "/role", m_on.admin,
                          {{"role", "moderator"}});
                return made;
            }
            // An id that no account has, for the 404 row.
            return Account{"nobody", {}, {}, {}, {}};
        };
        // Resolved once and kept, because a second call for "admin2" or "moderator2" would return
        // somebody else.
        const Account targetAccount = account(target);
        const JsonReply reply
            = m_on.call("PATCH", "/api/voice/users/" + targetAccount.id + "/moderation",
                        account(caller), {{"action", action}});
        QCOMPARE(reply.status, status);
        if (status != 200)
            QVERIFY(!reply.message().isEmpty());
        // A refused request must not have muted the target all the same. "nobody" has no entry in
        // the list to look at.
        if (target != "nobody")
            QVERIFY(!m_on.userInList(targetAccount.id)["serverMuted"].toBool());
    }

    void moderationReachesTheCall_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("media server answers") << "on";
        QTest::newRow("media server unreachable") << "down";
        QTest::newRow("voice not configured") << "off";
    }

    void moderationReachesTheCall()
    {
        QFETCH(QString, setup);
        Community &c = community(setup);
        const QString channel = c.addChannel("voice");
        const Account person = c.join();
        // m_down accepts this although its room service can't be reached: webhooks come in from
        // the media server and need no connection the other way. m_off would answer 503.
        if (setup != "off")
            QCOMPARE(webhook(c, roomEvent("participant_joined", channel, person.id)).status, 200);
        // Connected before the action, so that the event has someone to reach.
        auto observer = c.connect(c.otherMember);
        QVERIFY(observer);
        m_rooms.calls.clear();

        const QString path = "/api/voice/users/" + person.id + "/moderation";
        const JsonReply muted = c.call("PATCH", path, c.moderator, {{"action", "mute"}});
        QCOMPARE(muted.status, 200);
        // The answer is 200 in all three setups, because the mute is stored on the server. The
        // warning is there exactly when no media server carried it out.
        QCOMPARE(muted.json["warning"].toString().isEmpty(), setup == "on");
        QVERIFY(c.userInList(person.id)["serverMuted"].toBool());
        QTRY_VERIFY_WITH_TIMEOUT(observer->hasReceived("users:changed"), 10000);

        if (setup == "on") {
            const auto updates = m_rooms.callsTo("UpdateParticipant");
            QCOMPARE(updates.size(), 1);
            QCOMPARE(updates[0].body["room"].toString(), "channel-" + channel);
            QCOMPARE(updates[0].body["identity"].toString(), person.id);
            QCOMPARE(updates[0].body["permission"].toObject()["canPublish"].toBool(), false);
            // A mute takes away publishing only; the person can still listen.
            QCOMPARE(updates[0].body["permission"].toObject()["canSubscribe"].toBool(), true);
            // The room service is called with an admin token for that room only.
            QVERIFY(updates[0].authorization.startsWith("Bearer "));
            // Skips the 7 characters of "Bearer ".
            const QByteArray admin = updates[0].authorization.mid(7);
            QVERIFY(signatureHolds(admin, kSecret));
            QCOMPARE(jwtPart(admin, 1)["iss"].toString(), kKey);
            // Compares the whole object, so one extra right in the token would fail the test.
            QCOMPARE(jwtPart(admin, 1)["video"].toObject(),
                     (QJsonObject{{"roomAdmin", true}, {"room", "channel-" + channel}}));
            QCOMPARE(presenceOf(c, person.id, channel)["muted"].toBool(), true);
        }

        const JsonReply disconnected
            = c.call("PATCH", path, c.moderator, {{"action", "disconnect"}});
        if (setup == "off") {
            QCOMPARE(disconnected.status, 409); // nobody can be in a call without a media server
            return;
        }
        QCOMPARE(disconnected.status, 200);
        QCOMPARE(disconnected.json["warning"].toString().isEmpty(), setup == "on");
        if (setup == "on") {
            const auto removals = m_rooms.callsTo("RemoveParticipant");
            QCOMPARE(removals.size(), 1);
            QCOMPARE(removals[0].body["room"].toString(), "channel-" + channel);
            QCOMPARE(removals[0].body["identity"].toString(), person.id);
            // The fake service sends no "participant_left" event, so the server must have removed
            // the entry itself once the call succeeded.
            QVERIFY(presenceOf(c, person.id, channel).isEmpty());
        } else {
            // The removal never reached the media server, so the person is still in the call and
            // must still be shown there.
            QVERIFY(!presenceOf(c, person.id, channel).isEmpty());
        }
    }

    void moveReachesOnlyThePerson_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("media server answers") << "on";
        QTest::newRow("media server unreachable") << "down";
    }

    void moveReachesOnlyThePerson()
    {
        QFETCH(QString, setup);
        Community &c = community(setup);
        const QString from = c.addChannel("voice");
        const QString to = c.addChannel("video");
        const Account person = c.join();
        QCOMPARE(webhook(c, roomEvent("participant_joined", from, person.id)).status, 200);
        auto personSocket = c.connect(person);
        auto callerSocket = c.connect(c.moderator);
        auto bystander = c.connect(c.otherMember);
        // All three sockets have to be open before the move; otherwise a missing message would
        // prove nothing about who is meant to get it.
        QVERIFY(personSocket && callerSocket && bystander);
        m_rooms.calls.clear();

        const JsonReply moved = c.call("POST", "/api/voice/users/" + person.id + "/move",
                                       c.moderator, {{"channelId", to}});
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.json["warning"].toString().isEmpty(), setup == "on");
        QTRY_VERIFY_WITH_TIMEOUT(personSocket->hasReceived("voice:move"), 10000);
        const QJsonObject payload = personSocket->first("voice:move")["payload"].toObject();
        // The rooms to leave come as a list; here it holds the one room the person was in.
        QCOMPARE(payload["sourceIds"].toArray(), QJsonArray{from});
        QCOMPARE(payload["channelId"].toString(), to);
        // Sent before the answer, so the others would have it by now.
        QVERIFY(!callerSocket->hasReceived("voice:move"));
        QVERIFY(!bystander->hasReceived("voice:move"));

        if (setup == "on") {
            // The room service is asked only to remove the person from the old room. The new
            // channel is made known through the "voice:move" message.
            const auto removals = m_rooms.callsTo("RemoveParticipant");
            QCOMPARE(removals.size(), 1);
            QCOMPARE(removals[0].body["room"].toString(), "channel-" + from);
        }
        // The fake media server reports no departures, so the test does. The answer isn't checked,
        // as this only tidies up.
        webhook(c, roomEvent("participant_left", from, person.id));
    }

    void blockingTakesThePersonOutOfTheirCall_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("media server answers") << "on";
        QTest::newRow("media server unreachable") << "down";
    }

    void blockingTakesThePersonOutOfTheirCall()
    {
        QFETCH(QString, setup);
        Community &c = community(setup);
        const QString channel = c.addChannel("voice");
        const Account person = c.join();
        QCOMPARE(webhook(c, roomEvent("participant_joined", channel, person.id)).status, 200);
        m_rooms.calls.clear();

        QCOMPARE(c.call("PATCH", "/api/admin/access/users/" + person.id + "/block", c.admin,
                        {{"blocked", true}})
                     .status,
                 200);
        if (setup == "on") {
            // Polled, so the call to the room service may also come after the block has been
            // answered. Waiting for exactly one entry also makes index 0 valid on the next line.
            QTRY_COMPARE_WITH_TIMEOUT(m_rooms.callsTo("RemoveParticipant").size(), 1, 10000);
            QCOMPARE(m_rooms.callsTo("RemoveParticipant")[0].body["identity"].toString(), person.id);
        }
        // Whatever the media server did, a blocked account is not shown in a room.
        QVERIFY(presenceOf(c, person.id, channel).isEmpty());
    }

    void moveRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("person not in a call") << "idle" << 409;
        QTest::newRow("target is a text channel") << "text" << 400;
        QTest::newRow("target unknown") << "unknown" << 404;
        QTest::newRow("person may not connect there") << "no-connect" << 403;
        QTest::newRow("moderator moves an admin") << "admin" << 403;
        QTest::newRow("member moves someone") << "by-member" << 403;
    }

    void moveRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        const QString from = m_on.addChannel("voice");
        QString to = m_on.addChannel(kind == "text" ? "text" : "voice");
        // The channel just made is ignored here; the move names an id that doesn't exist.
        if (kind == "unknown")
            to = "unknown";
        if (kind == "no-connect")
            m_on.setMemberRights(to, true, false, true);
        // The admin row needs the shared admin as its target; the other rows get a new person.
        const Account person = kind == "admin" ? m_on.admin : m_on.join();
        // Without this event the person is in no call, which is the cause of the 409 in the "idle"
        // row. In the other rows they are in one, so the refusal must have the reason the row
        // names.
        if (kind != "idle")
            QCOMPARE(webhook(m_on, roomEvent("participant_joined", from, person.id)).status, 200);
        auto personSocket = m_on.connect(person);
        QVERIFY(personSocket);

        const Account caller = kind == "by-member" ? m_on.otherMember : m_on.moderator;
        const JsonReply reply = m_on.call("POST", "/api/voice/users/" + person.id + "/move", caller,
                                          {{"channelId", to}});
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.message().isEmpty());
        QVERIFY(!personSocket->hasReceived("voice:move"));
        // Matters most for the shared admin, who would otherwise stay in the room. The "idle" row
        // sends it too, without having joined.
        webhook(m_on, roomEvent("participant_left", from, person.id));
    }
};

// Runs the cases under a QCoreApplication, which gives the HTTP server and the sockets their event
// loop without needing a display.
QTEST_GUILESS_MAIN(ServerVoiceTest)
#include "tst_server_voice.moc"
