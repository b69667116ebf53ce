#pragma once

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

// One API request as a handler sees it: path parameters in order, the parsed JSON body (for
// methods that carry one) and the caller's address.
struct ApiRequest
{
    const QHttpServerRequest &http;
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

// The answer of a handler that waits for another service (the media server) before it can
// answer. It keeps the connection's responder until the first send(); a client that went away
// meanwhile is simply not answered. The request itself must not be used after the handler
// returned.
class DeferredReply
{
public:
    DeferredReply(QHttpServerResponder &&responder, QString what);
    void send(const ApiResponse &response);
    void fail(int status, const QString &message);
    bool isDone() const { return m_done; }

private:
    QHttpServerResponder m_responder;
    QPointer<QTcpSocket> m_socket;
    QString m_what; // method and path, for the debug log
    bool m_done = false;
};

using AsyncApiHandler = std::function<void(ApiRequest &, std::shared_ptr<DeferredReply>)>;

// The API's own router. QHttpServer only dispatches "/ws"; every other request comes here,
// so that limits, JSON parsing, error bodies and unknown routes are handled in one place.
class Router
{
public:
    static constexpr qsizetype kDefaultBodyLimit = 64 * 1024;

    // `pattern` is a path such as "/api/messages/{}/reactions/{}"; each "{}" matches one
    // non-empty segment, handed to the handler percent-decoded in `params`.
    void add(QHttpServerRequest::Method method, const QString &pattern, ApiHandler handler,
             qsizetype bodyLimit = kDefaultBodyLimit);
    // A route whose handler answers later through the DeferredReply it is given.
    void addAsync(QHttpServerRequest::Method method, const QString &pattern,
                  AsyncApiHandler handler, qsizetype bodyLimit = kDefaultBodyLimit);

    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder) const;

    static void writeJson(QHttpServerResponder &responder, int status, const QJsonObject &body);
    static void writeError(QHttpServerResponder &responder, int status, const QString &message);

private:
    struct Route
    {
        QHttpServerRequest::Method method;
        QStringList segments;
        ApiHandler handler;
        qsizetype bodyLimit;
        AsyncApiHandler asyncHandler = {};
    };
    std::vector<Route> m_routes;
};
