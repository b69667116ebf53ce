/*
 * Bundles a server process with an admin, a moderator and two plain members, plus shortcuts for
 * acting as one of them. start() has to succeed first, since it fills in the accounts and the
 * other methods need the running server. Requests and realtime connections then carry the access
 * token of the account passed in, while channels and their rights are written straight to the
 * database.
 */
#pragma once

#include "RealtimeTestClient.h"
#include "ServerTestUtil.h"

#include <QDateTime>
#include <QJsonArray>

// A running server with one account of each role, for the administration and voice contract
// tests.
namespace testutil {

struct Account
{
    QString id;
    QString username;
    QString email;
    QString access;
    QString refresh;
};

// Serves registration and login replies alike. Missing fields become empty strings, which is how
// start() notices a failed registration.
inline Account accountFrom(const JsonReply &reply)
{
    const QJsonObject user = reply.json["user"].toObject();
    const QJsonObject tokens = reply.json["tokens"].toObject();
    return Account{user["id"].toString(), user["username"].toString(), user["email"].toString(),
                   tokens["accessToken"].toString(), tokens["refreshToken"].toString()};
}

struct Community
{
    ServerProcess server;
    Account admin;
    Account moderator;
    Account member;
    Account otherMember;

    QString url(const QString &path) const { return server.baseUrl() + path; }

    JsonReply call(const QByteArray &method, const QString &path, const Account &as,
                   const QJsonObject &body = {}) const
    {
        return jsonhttp::request(method, url(path), body, as.access);
    }

    // Each account uses up an invite of its own, and the invite, not the registration body,
    // carries the administrator flag.
    Account join(bool admin = false) const
    {
        return accountFrom(
            jsonhttp::request("POST", url("/api/auth/register"),
                              registrationBody(uniqueName(), server.createInvite(admin))));
    }

    // Starts the server and makes the four accounts; the moderator is promoted by the admin.
    bool start(const QStringList &args = {})
    {
        if (!server.start(args))
            return false;
        admin = join(true);
        moderator = join();
        member = join();
        otherMember = join();
        const JsonReply promoted = call("PATCH", "/api/admin/users/" + moderator.id + "/role",
                                        admin, {{"role", "moderator"}});
        // The moderator's id is not checked by itself: the promotion that uses it has to answer
        // 200. The moderator's access token dates from before the promotion.
        return !admin.id.isEmpty() && !member.id.isEmpty() && !otherMember.id.isEmpty()
               && promoted.status == 200;
    }

    std::unique_ptr<Client> connect(const Account &account) const
    {
        return Client::signedIn(server.wsUrl(), account.access);
    }

    // Channels have no endpoint of their own in these tests: they are written directly.
    QString addChannel(const QString &type) const
    {
        const QString id = uniqueName("c");
        execSql(server, "INSERT INTO channels (id, name, type, created_at) VALUES (?, ?, ?, ?)",
                {id, "sala " + id, type, QDateTime::currentMSecsSinceEpoch()});
        return id;
    }

    void setMemberRights(const QString &channelId, bool canView, bool canConnect,
                         bool canSpeak) const
    {
        // Only the three rights passed in vary. Sending messages is allowed and managing them is
        // not, and the row applies to the role "member" alone.
        execSql(server,
                "INSERT OR REPLACE INTO channel_role_permissions (channel_id, role, can_view, "
                "can_send_messages, can_manage_messages, can_connect, can_speak) "
                "VALUES (?, 'member', ?, 1, 0, ?, ?)",
                {channelId, int(canView), int(canConnect), int(canSpeak)});
    }

    // Asks the server afresh on each call, so it shows the state after the latest change. An
    // unknown id gives an empty object.
    QJsonObject userInList(const QString &userId) const
    {
        const JsonReply list = call("GET", "/api/admin/users", admin);
        for (const QJsonValue &user : list.json["users"].toArray())
            if (user["id"].toString() == userId)
                return user.toObject();
        return {};
    }
};

} // namespace testutil
