#pragma once

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

// A WebSocket client that does only what it is told, as a stalled or hostile one would: it
// answers no ping and no close frame, and once `stopReading()` is called it reads nothing more,
// so that whatever the server sends piles up on the server's side.
struct RawWebSocket
{
    QTcpSocket socket;
    QByteArray received; // everything after the handshake, frames unparsed
    bool closed = false;

    // Connects and completes the handshake; false when the server did not switch protocols.
    bool open(const QString &wsUrl)
    {
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        const QUrl url(wsUrl);
        socket.connectToHost(url.host(), quint16(url.port()));
        if (!socket.waitForConnected(10000))
            return false;
        const QByteArray key = QByteArray::number(QRandomGenerator::global()->generate64())
                                   .leftJustified(16, '0')
                                   .toBase64();
        socket.write("GET " + url.path().toLatin1() +
                     " HTTP/1.1\r\nHost: " + url.host().toLatin1() +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                     "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        const bool answered = QTest::qWaitFor(
            [&] {
                head += socket.readAll();
                return head.contains("\r\n\r\n") || closed;
            },
            10000);
        if (!answered || !head.startsWith("HTTP/1.1 101"))
            return false;
        received = head.mid(head.indexOf("\r\n\r\n") + 4);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            if (m_reading)
                received += socket.readAll();
        });
        return true;
    }

    // One masked text frame, as clients must send them.
    void sendText(const QByteArray &payload)
    {
        QByteArray frame(1, char(0x81));
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else {
            frame += char(0x80 | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        }
        const quint32 mask = QRandomGenerator::global()->generate();
        QByteArray maskBytes(4, Qt::Uninitialized);
        for (int i = 0; i < 4; ++i)
            maskBytes[i] = char(mask >> (8 * i));
        frame += maskBytes;
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ maskBytes[i % 4]);
        socket.write(frame);
        socket.flush();
    }

    void sendEvent(const QString &type, const QJsonObject &payload)
    {
        sendText(QJsonDocument(QJsonObject{{"type", type}, {"payload", payload}})
                     .toJson(QJsonDocument::Compact));
    }

    bool hasReceived(const QByteArray &text) const { return received.contains(text); }

    // From now on nothing is read: Qt keeps at most a byte, the kernel little more.
    void stopReading()
    {
        m_reading = false;
        socket.setReadBufferSize(1);
    }

    // Reads everything that comes until the server closes, or sends nothing for a second.
    void drain()
    {
        m_reading = true;
        socket.setReadBufferSize(0);
        do
            received += socket.readAll();
        while (!closed && socket.waitForReadyRead(1000));
        received += socket.readAll();
    }

private:
    bool m_reading = true;
};
