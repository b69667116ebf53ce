#pragma once

#include "http/HttpRequest.h"

#include <QObject>
#include <QTimer>

class HttpServer;
class QTcpSocket;

// What every connection is held to, whoever is at the other end.
struct HttpLimits
{
    qsizetype maxHeadBytes = 16 * 1024; // request line and headers together
    // A request's line and headers must all have arrived this long after the connection was
    // ready for it (a quiet kept-alive connection is closed after it too)...
    int headTimeoutMs = 10000;
    // ...and its body, after the same time again, at least this fast.
    qint64 minBodyBytesPerSecond = 16 * 1024;
};

// One client connection. Reads one request at a time and only as far as the limits allow: the
// head up to its cap, a declared body only when the route accepts that size, a chunked body
// only up to the route's limit. A request beyond a limit or too slow gets its error answer and
// the connection is closed; everything else goes to the server, and the next request is read
// only once this one is answered.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpServer *server);

    QTcpSocket *socket() const { return m_socket; }
    void answer(int status, const HttpHeaders &headers, const QByteArray &body);

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Handling, Closing };

    void readInput();
    bool readHead();
    bool readBody();
    bool readChunkSize();
    bool readChunkData();
    bool readChunkEnd();
    bool readTrailers();
    void startRequest();
    void startBody(qint64 declaredLength);
    void dispatch();
    void timedOut();
    // Answers with a JSON error and closes once the client had a moment to read it.
    void refuse(int status, const QString &message);
    void write(int status, const HttpHeaders &headers, const QByteArray &body);

    QTcpSocket *m_socket;
    HttpServer *m_server;
    QTimer m_timer;
    State m_state = State::Head;
    HttpRequest m_request;
    bool m_keepAlive = true;
    bool m_sawInput = false; // some of the current request has arrived
    qsizetype m_bodyLimit = 0;
    qint64 m_remaining = 0; // of the declared body, or of the current chunk
    qsizetype m_trailerBytes = 0;
};
