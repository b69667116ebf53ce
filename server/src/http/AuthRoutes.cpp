#include "http/ApiServer.h"

void addAuthRoutes(Router &router, ServerContext &context)
{
    using M = HttpRequest::Method;
    AuthService &auth = context.auth;

    router.add(M::Post, "/api/auth/register", [&auth](ApiRequest &request) {
        return ApiResponse::created(auth.registerAccount(request.body));
    });
    router.add(M::Post, "/api/auth/login", [&auth](ApiRequest &request) {
        return ApiResponse::ok(auth.login(request.body, request.clientAddress));
    });
    router.add(M::Post, "/api/auth/refresh", [&auth](ApiRequest &request) {
        return ApiResponse::ok(auth.refresh(request.body));
    });
    router.add(M::Post, "/api/auth/logout", [&auth](ApiRequest &request) {
        auth.logout(request.body);
        return ApiResponse::noContent();
    });
}
