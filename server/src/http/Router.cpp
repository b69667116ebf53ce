/*
 * Finds the route for a request, parses its JSON body, runs the handler and writes the result or
 * the failure as an HTTP answer. bodyLimit() and dispatch() both go through match(), so a
 * request's size limit and its handler come from the same route. A plain handler returns its
 * ApiResponse, while an asynchronous one receives a shared DeferredReply to answer later. Handlers
 * report failures by throwing, and unexpected exceptions reach the client as a general 500 with
 * the details in the log.
 */
#include "http/Router.h"

#include "db/Sql.h"
#include "http/ApiError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QUrl>

// Defined outside the anonymous namespace because other sources declare and use the same category.
// The level leaves qCDebug lines, such as the one for each request, off unless logging rules
// enable them.
Q_LOGGING_CATEGORY(lcHttp, "veskar.server.http", QtInfoMsg)

namespace {

// Splits patterns and request paths alike, so the two compare segment by segment: "/api/messages/"
// gives "api", "messages", and "/" gives an empty list. One empty segment is dropped at each end;
// one in the middle, as in "a//b", stays. The path must still be encoded here, or a "%2F" inside a
// value would split it.
QStringList splitPath(const QString &encodedPath)
{
    QStringList segments = encodedPath.split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (!segments.isEmpty() && segments.last().isEmpty())
        segments.removeLast(); // a trailing slash names the same resource
    return segments;
}

// For these methods the body must be a JSON object, even if the handler reads nothing from it; an
// empty body is refused as invalid JSON. A body sent with another method, such as DELETE, is
// ignored.
bool methodCarriesBody(HttpRequest::Method method)
{
    using M = HttpRequest::Method;
    return method == M::Post || method == M::Put || method == M::Patch;
}

} // namespace

// Returns an empty string when the header is absent, has another scheme or holds no token. The
// scheme is compared without regard to case. Trimming first turns "Bearer " into six characters,
// which the size test against the seven of the prefix rejects.
QString ApiRequest::bearerToken() const
{
    const QByteArray header = http.value("Authorization").trimmed();
    static const QByteArray prefix("bearer ");
    if (header.size() <= prefix.size() || header.left(prefix.size()).toLower() != prefix)
        return {};
    return QString::fromLatin1(header.mid(prefix.size()).trimmed());
}

void Router::add(HttpRequest::Method method, const QString &pattern, ApiHandler handler,
                 qsizetype bodyLimit)
{
    // asyncHandler stays empty here, and addAsync() leaves the plain handler empty instead;
    // dispatch() tells the two kinds apart by that.
    m_routes.push_back(Route{method, splitPath(pattern), std::move(handler), bodyLimit});
}

void Router::addAsync(HttpRequest::Method method, const QString &pattern,
                      AsyncApiHandler handler, qsizetype bodyLimit)
{
    m_routes.push_back(Route{method, splitPath(pattern), {}, bodyLimit, std::move(handler)});
}

DeferredReply::DeferredReply(HttpResponder responder, QString what)
    : m_responder(std::move(responder)), m_what(std::move(what))
{
}

// The safety net for asynchronous handlers: when the last holder drops the reply without having
// answered, the client gets a 500 instead of waiting for nothing.
DeferredReply::~DeferredReply()
{
    if (!m_done)
        fail(500, QStringLiteral("Erro interno do servidor. Tente novamente."));
}

void DeferredReply::send(const ApiResponse &response)
{
    // The first answer wins and later ones are dropped, so a handler may fail after it has
    // answered without a second response being written.
    if (m_done)
        return;
    m_done = true;
    qCDebug(lcHttp) << m_what << response.status << "(deferred)";
    if (response.empty)
        m_responder.write(response.status);
    else
        Router::writeJson(m_responder, response.status, response.body);
}

void DeferredReply::fail(int status, const QString &message)
{
    send(ApiResponse{status, QJsonObject{{"message", message}}, false});
}

// By the time an asynchronous handler has its result, dispatch() and its catch blocks may be long
// gone. This runs the final step under equivalent handling: an ApiError keeps its status and text,
// other standard exceptions are logged and become a 500.
void DeferredReply::sendResult(const std::function<ApiResponse()> &answer)
{
    try {
        send(answer());
    } catch (const ApiError &e) {
        fail(e.status(), e.message());
    } catch (const std::exception &e) {
        qCWarning(lcHttp) << "failure on" << m_what << e.what();
        fail(500, QStringLiteral("Erro interno do servidor. Tente novamente."));
    }
}

void Router::writeJson(HttpResponder &responder, int status, const QJsonObject &body)
{
    responder.write(status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                    QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void Router::writeError(HttpResponder &responder, int status, const QString &message)
{
    writeJson(responder, status, QJsonObject{{"message", message}});
}

// Routes are tried in the order they were added, and the first with a fitting path and method
// wins. pathKnown becomes true as soon as a pattern fits under whatever method, which lets
// dispatch() choose between 405 and 404. params is written on a full match only.
const Router::Route *Router::match(const HttpRequest &request, QStringList *params,
                                   bool *pathKnown) const
{
    const QStringList segments = splitPath(QString::fromLatin1(request.path));
    *pathKnown = false;
    for (const Route &route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QStringList captured;
        bool same = true;
        for (qsizetype i = 0; i < segments.size() && same; ++i) {
            if (route.segments.at(i) == QLatin1String("{}")) {
                // Decoded after the split, so "a%2Fb" is captured as the single value "a/b". An
                // empty value does not match: "/api/messages//reactions" finds no message route.
                const QString value = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
                same = !value.isEmpty();
                captured.append(value);
            } else {
                // Fixed segments are compared as sent: case matters and encoded characters are not
                // decoded.
                same = route.segments.at(i) == segments.at(i);
            }
        }
        if (!same)
            continue;
        *pathKnown = true;
        if (route.method == request.method) {
            *params = captured;
            return &route;
        }
    }
    return nullptr;
}

qsizetype Router::bodyLimit(const HttpRequest &request) const
{
    QStringList params;
    bool pathKnown = false;
    const Route *route = match(request, &params, &pathKnown);
    // An unmatched request gets the default limit; dispatch() will answer it with 404 or 405.
    return route ? route->bodyLimit : kDefaultBodyLimit;
}

void Router::dispatch(const HttpRequest &request, HttpResponder responder) const
{
    const QString path = QString::fromLatin1(request.path);
    QStringList params;
    bool pathKnown = false;
    const Route *match = this->match(request, &params, &pathKnown);

    int status = 0;
    std::shared_ptr<DeferredReply> deferred;
    // Once a DeferredReply exists, errors must go through it, because it knows whether an answer
    // was already sent. Writing to the responder directly could answer twice.
    auto fail = [&](int code, const QString &message) {
        status = code;
        if (deferred)
            deferred->fail(code, message);
        else
            writeError(responder, code, message);
    };

    if (!match) {
        if (pathKnown)
            fail(405, QStringLiteral("Método não permitido."));
        else
            fail(404, QStringLiteral("Rota não encontrada."));
        qCDebug(lcHttp) << int(request.method) << path << status;
        return;
    }

    const QByteArray &raw = request.body;
    ApiRequest apiRequest{request, params, {}, request.clientAddress};
    try {
        if (methodCarriesBody(match->method)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
            if (error.error != QJsonParseError::NoError)
                throw ApiError::badRequest(QStringLiteral("O corpo da requisição não é um JSON válido."));
            // Arrays are valid JSON but refused, so handlers can look up fields without checking
            // the shape first.
            if (!document.isObject())
                throw ApiError::badRequest(QStringLiteral("O corpo da requisição deve ser um objeto JSON."));
            apiRequest.body = document.object();
        }
        if (match->asyncHandler) {
            // The local reference ends with the return below, so a handler that answers later must
            // keep its own copy of the shared pointer, and copy what it needs from apiRequest,
            // which is local too. If it throws before returning, the catch blocks still answer
            // through the reply. The reply writes its own debug line, so the one at the end is
            // skipped.
            deferred = std::make_shared<DeferredReply>(responder, path);
            match->asyncHandler(apiRequest, deferred);
            return;
        }
        const ApiResponse response = match->handler(apiRequest);
        status = response.status;
        if (response.empty)
            responder.write(response.status);
        else
            writeJson(responder, response.status, response.body);
    } catch (const ApiError &e) {
        // The message of an ApiError is meant for the client and is sent as it is. The blocks
        // below log what() and send a general text instead, so storage details stay on the server.
        fail(e.status(), e.message());
    } catch (const DbError &e) {
        qCWarning(lcHttp) << "storage failure on" << int(request.method) << path << e.what();
        fail(500, QStringLiteral("Erro interno do servidor. Tente novamente."));
    } catch (const std::exception &e) {
        qCWarning(lcHttp) << "failure on" << int(request.method) << path << e.what();
        fail(500, QStringLiteral("Erro interno do servidor. Tente novamente."));
    }
    qCDebug(lcHttp) << int(request.method) << path << status;
}
