/*
 * Logs in over HTTP, builds the client's services on its own storage, and hands them the user and
 * tokens before starting the session link, so the link begins with the login answer already in
 * place.
 */
#include "SignedInClient.h"

#include "JsonHttp.h"
#include "ServerProcess.h"
#include "SessionLink.h"
#include "api/SessionStore.h"

void signInTo(SignedInClient &client, const ServerProcess &server, const QString &email,
              const QString &password)
{
    const JsonReply reply = jsonhttp::request("POST", server.baseUrl() + "/api/auth/login",
                                              {{"email", email}, {"password", password}});
    client.user = reply.json.value("user").toObject();
    client.services = std::make_unique<Services>(server.baseUrl(), client.storage, client.secrets);
    client.services->session().login(client.user, reply.json.value("tokens").toObject());
    client.services->sessionLink().start();
}
