#pragma once

#include "http/HttpRequest.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One API request as a handler sees it: path parameters in order, the parsed JSON body (for
// methods that carry one) and the caller's address.
struct ApiRequest
{
    const HttpRequest &http;
    QStringList params;
    QJsonObject body;
    QString clientAddress;

    // The credential of "Authorization: Bearer …", empty when absent.
    QString bearerToken() const;
};

struct ApiResponse
{
    int status = 200;
    QJsonObject body;
    bool empty = false; // 204 without a body

    static ApiResponse ok(QJsonObject body) { return {200, std::move(body), false}; }
    static ApiResponse created(QJsonObject body) { return {201, std::move(body), false}; }
    static ApiResponse noContent() { return {204, {}, true}; }
};

using ApiHandler = std::function<ApiResponse(ApiRequest &)>;

// The answer of a handler that waits for something else (the media server, the password
// hashing threads) before it can answer. It keeps the connection's responder until the first
// send(); a client that went away meanwhile is simply not answered. The request itself must
// not be used after the handler returned.
class DeferredReply
{
public:
    DeferredReply(HttpResponder responder, QString what);
    // A reply dropped unanswered still answers, so that the connection moves on.
    ~DeferredReply();
    void send(const ApiResponse &response);
    void fail(int status, const QString &message);
    // Sends what `answer` returns, or the error it throws, as the router does.
    void sendResult(const std::function<ApiResponse()> &answer);
    bool isDone() const { return m_done; }

private:
    HttpResponder m_responder;
    QString m_what; // method and path, for the debug log
    bool m_done = false;
};

using AsyncApiHandler = std::function<void(ApiRequest &, std::shared_ptr<DeferredReply>)>;

// The API's own router: limits, JSON parsing, error bodies and unknown routes are handled in
// one place.
class Router
{
public:
    static constexpr qsizetype kDefaultBodyLimit = 64 * 1024;

    // `pattern` is a path such as "/api/messages/{}/reactions/{}"; each "{}" matches one
    // non-empty segment, handed to the handler percent-decoded in `params`.
    void add(HttpRequest::Method method, const QString &pattern, ApiHandler handler,
             qsizetype bodyLimit = kDefaultBodyLimit);
    // A route whose handler answers later through the DeferredReply it is given.
    void addAsync(HttpRequest::Method method, const QString &pattern,
                  AsyncApiHandler handler, qsizetype bodyLimit = kDefaultBodyLimit);

    void dispatch(const HttpRequest &request, HttpResponder responder) const;
    // The body size the request's route accepts; known before the body is read.
    qsizetype bodyLimit(const HttpRequest &request) const;

    static void writeJson(HttpResponder &responder, int status, const QJsonObject &body);
    static void writeError(HttpResponder &responder, int status, const QString &message);

private:
    struct Route
    {
        HttpRequest::Method method;
        QStringList segments;
        ApiHandler handler;
        qsizetype bodyLimit;
        AsyncApiHandler asyncHandler = {};
    };
    // The route of the request's path and method (with its path parameters); when only the
    // path is known, nullptr with *pathKnown set.
    const Route *match(const HttpRequest &request, QStringList *params, bool *pathKnown) const;

    std::vector<Route> m_routes;
};
