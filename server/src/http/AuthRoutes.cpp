/*
 * Registers the account endpoints and hands each request body to the AuthService. Register and
 * login also pass on the client address and a shared DeferredReply to be answered through, while
 * refresh and logout build their response before the handler returns.
 */
#include "http/ApiServer.h"

void addAuthRoutes(Router &router, ServerContext &context)
{
    using M = HttpRequest::Method;
    // The handlers keep this reference, so the AuthService must outlive them.
    AuthService &auth = context.auth;

    router.addAsync(M::Post, "/api/auth/register",
                    [&auth](ApiRequest &request, std::shared_ptr<DeferredReply> reply) {
                        auth.registerAccount(request.body, request.clientAddress, reply);
                    });
    router.addAsync(M::Post, "/api/auth/login",
                    [&auth](ApiRequest &request, std::shared_ptr<DeferredReply> reply) {
                        auth.login(request.body, request.clientAddress, reply);
                    });
    router.add(M::Post, "/api/auth/refresh", [&auth](ApiRequest &request) {
        return ApiResponse::ok(auth.refresh(request.body));
    });
    router.add(M::Post, "/api/auth/logout", [&auth](ApiRequest &request) {
        auth.logout(request.body);
        return ApiResponse::noContent();
    });
}
