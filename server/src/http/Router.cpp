#include "http/Router.h"

#include "db/Sql.h"
#include "http/ApiError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcHttp, "veskar.server.http", QtInfoMsg)

namespace {

QStringList splitPath(const QString &encodedPath)
{
    QStringList segments = encodedPath.split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (!segments.isEmpty() && segments.last().isEmpty())
        segments.removeLast(); // a trailing slash names the same resource
    return segments;
}

bool methodCarriesBody(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    return method == M::Post || method == M::Put || method == M::Patch;
}

} // namespace

QString ApiRequest::bearerToken() const
{
    const QByteArray header = http.value("Authorization").trimmed();
    static const QByteArray prefix("bearer ");
    if (header.size() <= prefix.size() || header.left(prefix.size()).toLower() != prefix)
        return {};
    return QString::fromLatin1(header.mid(prefix.size()).trimmed());
}

void Router::add(QHttpServerRequest::Method method, const QString &pattern, ApiHandler handler,
                 qsizetype bodyLimit)
{
    m_routes.push_back(Route{method, splitPath(pattern), std::move(handler), bodyLimit});
}

void Router::addAsync(QHttpServerRequest::Method method, const QString &pattern,
                      AsyncApiHandler handler, qsizetype bodyLimit)
{
    m_routes.push_back(Route{method, splitPath(pattern), {}, bodyLimit, std::move(handler)});
}

DeferredReply::DeferredReply(QHttpServerResponder &&responder, QString what)
    : m_responder(std::move(responder)), m_socket(m_responder.socket()), m_what(std::move(what))
{
}

void DeferredReply::send(const ApiResponse &response)
{
    if (m_done)
        return;
    m_done = true;
    qCDebug(lcHttp) << m_what << response.status << "(deferred)";
    if (!m_socket || !m_socket->isOpen())
        return;
    if (response.empty)
        m_responder.write(static_cast<QHttpServerResponder::StatusCode>(response.status));
    else
        Router::writeJson(m_responder, response.status, response.body);
}

void DeferredReply::fail(int status, const QString &message)
{
    send(ApiResponse{status, QJsonObject{{"message", message}}, false});
}

void Router::writeJson(QHttpServerResponder &responder, int status, const QJsonObject &body)
{
    responder.write(QJsonDocument(body).toJson(QJsonDocument::Compact),
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                    static_cast<QHttpServerResponder::StatusCode>(status));
}

void Router::writeError(QHttpServerResponder &responder, int status, const QString &message)
{
    writeJson(responder, status, QJsonObject{{"message", message}});
}

void Router::dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder) const
{
    // Answers are written in more than one piece; without this the second piece waits for the
    // client's delayed acknowledgement of the first (Nagle), tens of milliseconds per request.
    if (QTcpSocket *socket = responder.socket())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString path = request.url().path(QUrl::FullyEncoded);
    const QStringList segments = splitPath(path);

    const Route *match = nullptr;
    bool pathKnown = false;
    QStringList params;
    for (const Route &route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QStringList captured;
        bool same = true;
        for (qsizetype i = 0; i < segments.size() && same; ++i) {
            if (route.segments.at(i) == QLatin1String("{}")) {
                const QString value = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
                same = !value.isEmpty();
                captured.append(value);
            } else {
                same = route.segments.at(i) == segments.at(i);
            }
        }
        if (!same)
            continue;
        pathKnown = true;
        if (route.method == request.method()) {
            match = &route;
            params = captured;
            break;
        }
    }

    int status = 0;
    std::shared_ptr<DeferredReply> deferred;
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
        qCDebug(lcHttp) << request.method() << path << status;
        return;
    }

    const QByteArray raw = request.body();
    if (raw.size() > match->bodyLimit) {
        fail(413, QStringLiteral("O corpo da requisição é grande demais."));
        qCDebug(lcHttp) << request.method() << path << status;
        return;
    }

    ApiRequest apiRequest{request, params, {}, request.remoteAddress().toString()};
    try {
        if (methodCarriesBody(match->method)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
            if (error.error != QJsonParseError::NoError)
                throw ApiError::badRequest(QStringLiteral("O corpo da requisição não é um JSON válido."));
            if (!document.isObject())
                throw ApiError::badRequest(QStringLiteral("O corpo da requisição deve ser um objeto JSON."));
            apiRequest.body = document.object();
        }
        if (match->asyncHandler) {
            deferred = std::make_shared<DeferredReply>(std::move(responder), path);
            match->asyncHandler(apiRequest, deferred);
            return;
        }
        const ApiResponse response = match->handler(apiRequest);
        status = response.status;
        if (response.empty)
            responder.write(static_cast<QHttpServerResponder::StatusCode>(response.status));
        else
            writeJson(responder, response.status, response.body);
        // Out now rather than after the realtime frames the handler may have queued for
        // hundreds of connections: the caller is waiting for this answer.
        if (QTcpSocket *socket = responder.socket())
            socket->flush();
    } catch (const ApiError &e) {
        fail(e.status(), e.message());
    } catch (const DbError &e) {
        qCWarning(lcHttp) << "storage failure on" << request.method() << path << e.what();
        fail(500, QStringLiteral("Erro interno do servidor. Tente novamente."));
    } catch (const std::exception &e) {
        qCWarning(lcHttp) << "failure on" << request.method() << path << e.what();
        fail(500, QStringLiteral("Erro interno do servidor. Tente novamente."));
    }
    qCDebug(lcHttp) << request.method() << path << status;
}
