/*
 * Runs an HTTP server whose catch-all handler receives each request, since no routes are
 * registered. The handler copies the request into a plain record, appends it to a shared list,
 * then either parks the responder or answers at once from the test's callback. With no callback
 * set, the answer is 200 with an empty JSON object. Tests set the callbacks before sending and
 * read the list afterwards; parked responders are answered later by index.
 */
#pragma once

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <functional>
#include <memory>
#include <vector>

// A scripted HTTP server on 127.0.0.1 for the cases the real server cannot produce: chosen
// statuses, bodies and refresh answers. Every request is recorded as it arrived on the wire.
class FixtureServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;  // as sent, percent-encoding kept
        QByteArray query; // as sent, without "?"
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        // A body that is not JSON, or is not a JSON object, gives an empty object rather than an
        // error.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        bool has(const QByteArray &name) const { return headers.contains(name); }
        QByteArray header(const QByteArray &name) const { return headers.value(name); }
    };

    struct Reply
    {
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;

        static Reply json(int status, const QJsonObject &object)
        {
            return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", {}};
        }
        static Reply raw(int status, QByteArray body, QByteArray contentType = "text/plain")
        {
            return {status, std::move(body), std::move(contentType), {}};
        }
    };

    using Handler = std::function<Reply(const Request &)>;
    // Requests this predicate picks are held unanswered until answerHeld().
    std::function<bool(const Request &)> holdIf;

    FixtureServer()
    {
        m_server.setMissingHandler([this](const QHttpServerRequest &request,
                                          QHttpServerResponder &&responder) {
            Request r;
            // The enum key is in mixed case, such as "Get", so it is put in upper case to match
            // the wire; a value without a key is recorded as "?".
            const char *method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                int(request.method()));
            r.method = QByteArray(method ? method : "?").toUpper();
            r.path = request.url().path(QUrl::FullyEncoded).toUtf8();
            r.query = request.url().query(QUrl::FullyEncoded).toUtf8();
            for (const auto &[name, value] : request.headers())
                r.headers.insert(name.toLower(), value);
            r.body = request.body();
            requests.append(r);

            if (holdIf && holdIf(r)) {
                // Moving the responder out keeps the request open after this handler returns. A
                // held request is already recorded, but never reaches the reply callback.
                held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
                return;
            }
            respond(responder, handler ? handler(r) : Reply{});
        });
        // Port 0 lets the system pick a free port; listen() returns it, or 0 on failure, which
        // isListening() relies on.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    static void respond(QHttpServerResponder &responder, const Reply &reply)
    {
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        for (const auto &[name, value] : reply.headers)
            responder.writeHeader(name, value);
        // A 204 carries no content, so the reply's body and content type are ignored here.
        if (reply.status == 204) {
            responder.writeHeader("Content-Length", "0");
            responder.writeBody(QByteArray());
            return;
        }
        responder.writeHeader("Content-Type", reply.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
    }

    // Answers the i-th held request (in arrival order).
    void answerHeld(int i, const Reply &reply) { respond(*held.at(i), reply); }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool isListening() const { return m_port != 0; }

    // The path is compared in its encoded form and without the query.
    QList<Request> requestsTo(const QByteArray &path) const
    {
        QList<Request> matching;
        for (const Request &r : requests)
            if (r.path == path)
                matching.append(r);
        return matching;
    }

    Handler handler;
    QList<Request> requests;
    std::vector<std::unique_ptr<QHttpServerResponder>> held;

private:
    // Declared after the members its handler uses, so it is destroyed before them.
    QHttpServer m_server;
    quint16 m_port = 0;
};
