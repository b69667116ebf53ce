#include "http/HttpConnection.h"

#include "http/HttpServer.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Qt reads no further ahead than this; the rest waits in the kernel (and slows the sender).
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr qsizetype kMaxChunkLineBytes = 1024;
// Answers a client has left unread: the next request waits until they are below this.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// How long a refused client may still send (discarded) while it reads the refusal: closing
// on unread input would reset the connection and could lose the answer.
constexpr int kLingerMs = 1000;

QByteArray reasonPhrase(int status)
{
    static const QHash<int, QByteArray> phrases = {
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {426, "Upgrade Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
    };
    return phrases.value(status, "Status");
}

HttpRequest::Method methodFrom(QByteArrayView name)
{
    using M = HttpRequest::Method;
    static const QList<QPair<QByteArrayView, M>> methods = {
        {"GET", M::Get},     {"HEAD", M::Head},     {"POST", M::Post},      {"PUT", M::Put},
        {"PATCH", M::Patch}, {"DELETE", M::Delete}, {"OPTIONS", M::Options}};
    for (const auto &[text, method] : methods)
        if (name == text)
            return method;
    return M::Other;
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// Digits only, as few as fit a 64-bit length: no sign, no spaces, no prefix.
bool isNumber(QByteArrayView text, int base)
{
    if (text.isEmpty() || text.size() > (base == 10 ? 18 : 15))
        return false;
    for (char c : text) {
        const bool digit = (c >= '0' && c <= '9') ||
                           (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return false;
    }
    return true;
}

bool isVisibleAscii(QByteArrayView text)
{
    for (char c : text)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

// Parses the request line and headers (without the blank line that ends them). Nothing
// ambiguous is guessed at: a head that two readers could understand differently is refused.
bool parseHead(QByteArrayView head, HttpRequest *request, bool *keepAlive)
{
    QList<QByteArrayView> lines;
    for (qsizetype start = 0;;) {
        const qsizetype end = head.indexOf("\r\n", start);
        lines.append(head.sliced(start, (end < 0 ? head.size() : end) - start));
        if (end < 0)
            break;
        start = end + 2;
    }
    for (QByteArrayView line : lines)
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            return false;

    const QList<QByteArray> parts = lines.first().toByteArray().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') ||
        !isVisibleAscii(parts[1]))
        return false;
    const bool http11 = parts[2] == "HTTP/1.1";
    if (!http11 && parts[2] != "HTTP/1.0")
        return false;
    request->method = methodFrom(parts[0]);
    const qsizetype question = parts[1].indexOf('?');
    request->path = question < 0 ? parts[1] : parts[1].left(question);
    if (question >= 0)
        request->query = QUrlQuery(QString::fromLatin1(parts[1].mid(question + 1)));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // No folded lines, no space before the colon.
        if (colon <= 0 || !isToken(lines[i].first(colon)))
            return false;
        request->headers.append({lines[i].first(colon).toByteArray().toLower(),
                                 lines[i].sliced(colon + 1).trimmed().toByteArray()});
    }
    const QByteArray connection = request->value("connection").toLower();
    *keepAlive = http11 ? !connection.contains("close") : connection.contains("keep-alive");
    return true;
}

QByteArray jsonError(const QString &message)
{
    return QJsonDocument(QJsonObject{{"message", message}}).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray HttpRequest::value(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequest::isWebSocketUpgrade() const
{
    return method == Method::Get && value("upgrade").toLower().contains("websocket");
}

HttpResponder::HttpResponder(HttpConnection *connection) : m_connection(connection) {}

void HttpResponder::write(int status, const HttpHeaders &headers, const QByteArray &body)
{
    if (m_connection)
        m_connection->answer(status, headers, body);
}

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer *server)
    : QObject(server), m_socket(socket), m_server(server)
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadBufferBytes);
    // Answers go out in one write but may follow one another quickly on a kept-alive
    // connection: without this one waits for the client's delayed acknowledgement (Nagle).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_state == State::Head && m_socket->bytesToWrite() <= kMaxUnsentBytes)
            readInput();
    });
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
    startRequest();
}

void HttpConnection::startRequest()
{
    m_state = State::Head;
    m_request = HttpRequest{};
    m_request.peer = m_socket->peerAddress();
    m_sawInput = false;
    m_trailerBytes = 0;
    m_timer.start(m_server->limits().headTimeoutMs);
}

void HttpConnection::readInput()
{
    for (;;) {
        bool progressed = false;
        switch (m_state) {
        case State::Head:
            progressed = readHead();
            break;
        case State::Body:
            progressed = readBody();
            break;
        case State::ChunkSize:
            progressed = readChunkSize();
            break;
        case State::ChunkData:
            progressed = readChunkData();
            break;
        case State::ChunkEnd:
            progressed = readChunkEnd();
            break;
        case State::Trailers:
            progressed = readTrailers();
            break;
        case State::Handling:
            return; // the next request waits for this one's answer
        case State::Closing:
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        if (!progressed)
            return;
    }
}

bool HttpConnection::readHead()
{
    // A client that asks without reading the answers gets no more of them queued.
    if (m_socket->bytesToWrite() > kMaxUnsentBytes)
        return false;
    const qsizetype maxHead = m_server->limits().maxHeadBytes;
    const QByteArray buffered = m_socket->peek(maxHead + 4);
    if (buffered.isEmpty())
        return false;
    m_sawInput = true;
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > maxHead)
            refuse(431, QStringLiteral("O cabeçalho da requisição é grande demais."));
        return false;
    }
    bool keepAlive = true;
    if (!parseHead(QByteArrayView(buffered).first(end), &m_request, &keepAlive)) {
        refuse(400, QStringLiteral("Requisição HTTP malformada."));
        return false;
    }
    m_keepAlive = keepAlive;
    if (m_request.isWebSocketUpgrade() && m_request.path == "/ws") {
        // The handshake is left unread for the WebSocket side, which reads it itself.
        m_timer.stop();
        m_server->upgrade(this);
        return false;
    }
    m_socket->skip(end + 4);

    const QByteArray lengthText = m_request.value("content-length");
    const bool chunked = !m_request.value("transfer-encoding").isEmpty();
    qsizetype lengths = 0;
    for (const auto &header : std::as_const(m_request.headers))
        lengths += header.first == "content-length" || header.first == "transfer-encoding";
    const qint64 length = lengthText.toLongLong();
    // One framing, stated once: anything else is how requests get smuggled past proxies.
    if (lengths > 1 || (!lengthText.isEmpty() && !isNumber(lengthText, 10)) ||
        (chunked && m_request.value("transfer-encoding").toLower() != "chunked")) {
        refuse(400, QStringLiteral("Requisição HTTP malformada."));
        return false;
    }

    m_bodyLimit = m_server->bodyLimit(m_request);
    if (length > m_bodyLimit) {
        refuse(413, QStringLiteral("O corpo da requisição é grande demais."));
        return false;
    }
    if (!chunked && length == 0) {
        dispatch();
        return false;
    }
    if (m_request.value("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    startBody(chunked ? m_bodyLimit : length);
    m_state = chunked ? State::ChunkSize : State::Body;
    m_remaining = length;
    return true;
}

void HttpConnection::startBody(qint64 expectedLength)
{
    const HttpLimits &limits = m_server->limits();
    m_request.body.reserve(qsizetype(qMin<qint64>(expectedLength, kReadBufferBytes)));
    m_timer.start(int(limits.headTimeoutMs + expectedLength * 1000 / limits.minBodyBytesPerSecond));
}

bool HttpConnection::readBody()
{
    const QByteArray data = m_socket->read(m_remaining);
    if (data.isEmpty())
        return false;
    m_request.body.append(data);
    m_remaining -= data.size();
    if (m_remaining == 0)
        dispatch();
    return m_remaining > 0;
}

bool HttpConnection::readChunkSize()
{
    const QByteArray buffered = m_socket->peek(kMaxChunkLineBytes);
    const qsizetype end = buffered.indexOf("\r\n");
    if (end < 0) {
        if (buffered.size() >= kMaxChunkLineBytes)
            refuse(400, QStringLiteral("Requisição HTTP malformada."));
        return false;
    }
    m_socket->skip(end + 2);
    const QByteArray size = buffered.left(end).split(';').first().trimmed(); // extensions
    const qint64 chunk = size.toLongLong(nullptr, 16);
    if (!isNumber(size, 16)) {
        refuse(400, QStringLiteral("Requisição HTTP malformada."));
        return false;
    }
    if (chunk > m_bodyLimit - m_request.body.size()) {
        refuse(413, QStringLiteral("O corpo da requisição é grande demais."));
        return false;
    }
    m_remaining = chunk;
    m_state = chunk == 0 ? State::Trailers : State::ChunkData;
    return true;
}

bool HttpConnection::readChunkData()
{
    const QByteArray data = m_socket->read(m_remaining);
    if (data.isEmpty())
        return false;
    m_request.body.append(data);
    m_remaining -= data.size();
    if (m_remaining == 0)
        m_state = State::ChunkEnd;
    return true;
}

bool HttpConnection::readChunkEnd()
{
    if (m_socket->bytesAvailable() < 2)
        return false;
    if (m_socket->read(2) != "\r\n") {
        refuse(400, QStringLiteral("Requisição HTTP malformada."));
        return false;
    }
    m_state = State::ChunkSize;
    return true;
}

bool HttpConnection::readTrailers()
{
    // Trailer fields are read past and ignored; together they count against the head's cap.
    const QByteArray buffered = m_socket->peek(kMaxChunkLineBytes);
    const qsizetype end = buffered.indexOf("\r\n");
    if (end < 0) {
        if (buffered.size() >= kMaxChunkLineBytes)
            refuse(431, QStringLiteral("O cabeçalho da requisição é grande demais."));
        return false;
    }
    m_socket->skip(end + 2);
    m_trailerBytes += end + 2;
    if (m_trailerBytes > m_server->limits().maxHeadBytes) {
        refuse(431, QStringLiteral("O cabeçalho da requisição é grande demais."));
        return false;
    }
    if (end == 0)
        dispatch();
    return end != 0;
}

void HttpConnection::dispatch()
{
    m_state = State::Handling;
    m_timer.stop(); // the server's own time is not held against the client
    m_server->handle(m_request, HttpResponder(this));
}

void HttpConnection::answer(int status, const HttpHeaders &headers, const QByteArray &body)
{
    if (m_state != State::Handling)
        return; // one answer per request
    write(status, headers, body);
    if (!m_keepAlive) {
        m_state = State::Closing;
        m_timer.start(m_server->limits().headTimeoutMs);
        m_socket->disconnectFromHost();
        return;
    }
    startRequest();
    // The next request may be waiting already; read it from the event loop, not from inside
    // the handler that answered.
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

void HttpConnection::write(int status, const HttpHeaders &headers, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    const bool bodyless = status == 204 || status == 304;
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!m_keepAlive)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (m_request.method != HttpRequest::Method::Head && !bodyless)
        out += body;
    m_socket->write(out);
    // Out now rather than after the realtime frames the handler may have queued for hundreds
    // of connections: the caller is waiting for this answer.
    m_socket->flush();
}

void HttpConnection::refuse(int status, const QString &message)
{
    qCDebug(lcHttp) << "refused with" << status << "from" << m_request.peer.toString();
    m_keepAlive = false;
    m_state = State::Closing; // first: writing may report progress, which reads on otherwise
    write(status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
          jsonError(message));
    m_socket->skip(m_socket->bytesAvailable());
    m_timer.start(qMin(kLingerMs, m_server->limits().headTimeoutMs));
}

void HttpConnection::timedOut()
{
    switch (m_state) {
    case State::Handling:
        return;
    case State::Closing:
        m_socket->abort();
        return;
    case State::Head:
        if (!m_sawInput) {
            // Nothing asked: a quiet connection (kept alive, or never used) simply ends.
            m_socket->abort();
            return;
        }
        break;
    default:
        break;
    }
    refuse(408, QStringLiteral("A requisição demorou demais para chegar."));
}
