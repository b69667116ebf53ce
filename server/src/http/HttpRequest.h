#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

class HttpConnection;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as read from a connection, body included.
struct HttpRequest
{
    enum class Method { Get, Head, Post, Put, Patch, Delete, Options, Other };

    Method method = Method::Other;
    QByteArray path; // percent-encoded, without the query
    QUrlQuery query;
    HttpHeaders headers; // names in lower case, in the order sent
    QByteArray body;
    QHostAddress peer;     // the direct peer of the connection
    QString clientAddress; // the person's address: the peer, or what a trusted proxy forwarded

    // The value of a header (the first one of that name), empty when absent.
    QByteArray value(QByteArrayView name) const;
    bool isWebSocketUpgrade() const;
};

// Writes the one answer of a request. An answer to a connection that has gone away goes
// nowhere.
class HttpResponder
{
public:
    HttpResponder() = default;
    explicit HttpResponder(HttpConnection *connection);

    void write(int status, const HttpHeaders &headers = {}, const QByteArray &body = {});

private:
    QPointer<HttpConnection> m_connection;
};
