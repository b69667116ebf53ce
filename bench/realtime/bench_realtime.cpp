// Realtime frames applied per second, against raw JSON parsing of the same frames in the same run.
//
// A loopback server (own thread, raw TCP with a hand-made WebSocket handshake so that its side
// costs a memcpy) answers "auth" with "auth:success" followed by N "message:create" frames. The
// client side is the product's: RealtimeClient -> listener -> ChatStore::addMessage (current
// channel only) -> its list model, with a reader that fetches the new row's content as a view's
// delegate would. The baseline parses the very same frame texts with QJsonDocument::fromJson.
//
// Usage: bench-realtime [N] [rounds]. The last line is "realtime-ratio: X".
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Every generated message carries this id and the store is set to it as current channel; the
// message:create handler drops anything else, so the two must stay equal.
const QString kChannel = QStringLiteral("Zk3q0VbL8cWm2xTa");

// Builds one unmasked server-to-client frame, as WebSocket requires in that direction. The length
// must use the shortest of three forms that fits.
QByteArray wsFrame(const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x81)); // FIN, text
    const qsizetype n = payload.size();
    if (n < 126) {
        // Lengths up to 125 sit in the second byte itself; its top bit, the mask flag, stays 0.
        frame.append(char(n));
    } else if (n < 65536) {
        // The marker 126 announces a 16-bit length, high byte first: a payload of 450 bytes gives
        // 0x01 0xC2.
        frame.append(char(126));
        frame.append(char((n >> 8) & 0xff));
        frame.append(char(n & 0xff));
    } else {
        frame.append(char(127));
        // After the marker 127 come eight length bytes, most significant first, so the shift runs
        // from 56 down to 0.
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(n) >> shift) & 0xff));
    }
    frame.append(payload);
    return frame;
}

// Identifiers as veskar-server makes them: 16 characters of URL-safe base64.
QString newId(QRandomGenerator &rng)
{
    // 12 bytes are a multiple of 3, so base64 gives exactly 16 characters without padding. The
    // buffer can start uninitialized because the next call overwrites all of it.
    QByteArray raw(12, Qt::Uninitialized);
    // The count is in 32-bit words, not bytes: 3 words fill the 12 bytes.
    rng.fillRange(reinterpret_cast<quint32 *>(raw.data()), 3);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
}

// Realistic "message:create" texts, about 450 bytes each.
std::vector<QByteArray> makeFrames(int n)
{
    // The fixed seed makes the ids, and so the frames, the same in each run with the same n.
    QRandomGenerator rng(4242);
    struct Person
    {
        QString id, username, displayName, color;
    };
    const QList<Person> people{
        {newId(rng), "marina.alves", "Marina Alves", "cyan"},
        {newId(rng), "joao_p", "João Pedro", "default"},
        {newId(rng), "bia", "Beatriz Souza", "violet"},
        {newId(rng), "caio", "", "gold"},
    };
    const QStringList texts{
        "Alguém vai jogar hoje à noite? Estou pensando em abrir a sala de voz lá pelas 21h.",
        "Subi as fotos da viagem no canal de mídia, deem uma olhada quando puderem!",
        "Concordo, mas acho que a gente devia testar a configuração nova antes de sexta-feira.",
        "Valeu pela ajuda ontem, funcionou de primeira depois que troquei o cabo.",
        "Reunião adiada para amanhã às 10h, mesma sala. Tragam as anotações da semana passada.",
    };
    std::vector<QByteArray> frames;
    frames.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Four people and five texts cycle independently, so an author and text pair comes back
        // every 20 messages.
        const Person &p = people.at(i % people.size());
        // An empty display name is sent as JSON null, so a quarter of the messages take that path.
        QJsonObject author{{"id", p.id},
                           {"username", p.username},
                           {"displayName", p.displayName.isEmpty() ? QJsonValue() : p.displayName},
                           {"avatar", QJsonValue()},
                           {"nameFont", "system"},
                           {"nameColor", p.color},
                           {"nameEffect", "none"},
                           {"profileAccent", "none"}};
        // Only the id is random; the time is derived from i. For i = 3725 it reads 11:02:05.725.
        // Minutes wrap after 3600 messages, so creation times do not rise through the whole burst.
        QJsonObject message{{"id", newId(rng)},
                            {"channelId", kChannel},
                            {"authorId", p.id},
                            {"author", author},
                            {"content", texts.at(i % texts.size())},
                            {"createdAt", QStringLiteral("2026-12-15T11:%1:%2.%3Z")
                                              .arg(i / 60 % 60, 2, 10, QChar('0'))
                                              .arg(i % 60, 2, 10, QChar('0'))
                                              .arg(i % 1000, 3, 10, QChar('0'))},
                            {"editedAt", QJsonValue()},
                            {"replyTo", QJsonValue()},
                            {"reactions", QJsonArray()}};
        frames.push_back(
            QJsonDocument(QJsonObject{{"type", "message:create"}, {"payload", message}})
                .toJson(QJsonDocument::Compact));
    }
    return frames;
}

// Plays the server: every connection gets the handshake answer, then, on its first frame (the
// client's "auth"), "auth:success" and the whole burst in one write.
class BurstServer : public QObject
{
public:
    explicit BurstServer(QByteArray burst) : m_burst(std::move(burst))
    {
        // As a member, the server is destroyed before the QObject base deletes its children, so
        // having a parent does not delete it twice.
        m_server.setParent(this); // moves to the server thread with its owner
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    // Must run on the thread that owns this object, hence the blocking call in main. Port 0 lets
    // the system pick a free one, which port() then reports.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        // The lambdas run long after serve() returns, so the state they share lives on the heap
        // until the socket disconnects.
        auto *handshaken = new bool(false);
        auto *buffer = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, handshaken, buffer] {
            delete handshaken;
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, handshaken, buffer] {
            // TCP may split the request anywhere, so bytes are gathered until the blank line that
            // ends the headers has arrived.
            buffer->append(socket->readAll());
            if (!*handshaken) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                QByteArray key;
                for (const QByteArray &line : buffer->left(end).split('\n')) {
                    // Header names ignore case but the key does not, so only the comparison uses
                    // lower case; the value is cut from the original line after the 18-character
                    // name. Trimming also drops the '\r' left by splitting at '\n'.
                    if (line.toLower().startsWith("sec-websocket-key:"))
                        key = line.mid(18).trimmed();
                }
                // The WebSocket handshake asks for the base64 SHA-1 of the client's key joined to
                // this fixed text; a client rejects any other answer.
                const QByteArray accept =
                    QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                             QCryptographicHash::Sha1)
                        .toBase64();
                socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                              accept + "\r\n\r\n");
                *handshaken = true;
                // Drops the request with its 4-byte terminator. Bytes that came after it stay and
                // are handled just below, in the same call.
                buffer->remove(0, end + 4);
            }
            if (*handshaken && !buffer->isEmpty()) {
                // The first client frame is "auth"; later ones are subscriptions: ignored.
                buffer->clear();
                // The flag belongs to the socket, so each connection gets the burst once, and the
                // new connection of the next round gets it again.
                if (!socket->property("served").toBool()) {
                    socket->setProperty("served", true);
                    socket->write(m_burst);
                }
            }
        });
    }

    QTcpServer m_server;
    QByteArray m_burst;
};

// Resident memory from the second field of statm, counted in pages and taken as 4 KiB each: 2500
// pages give 10000 KiB. Returns -1 where the file cannot be read.
long residentKib()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : -1;
}

// Hands freed heap pages back to the system; otherwise they could still count as resident after a
// release. Does nothing without glibc.
void trimHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Sorts its own copy. With an even count it takes the upper middle value: 1, 2, 3, 4 gives 3. An
// empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("veskar.realtime.info=false"));
    // atoi gives 0 for text that is not a number, so such an argument ends up as the minimum of
    // 100 frames.
    const int n = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    const std::vector<QByteArray> frames = makeFrames(n);
    qsizetype bytes = 0;
    // This frame must lead the burst, since its handler starts the clock that the rate is computed
    // from.
    QByteArray burst = wsFrame(R"({"type":"auth:success"})");
    for (const QByteArray &f : frames) {
        bytes += f.size();
        burst += wsFrame(f);
    }
    std::printf("frames: %d, average frame: %lld bytes, rounds: %d\n", n,
                static_cast<long long>(bytes / n), rounds);

    QThread serverThread;
    BurstServer server(burst);
    // The move comes before listen(), so that the listening socket and its connections work on the
    // server thread.
    server.moveToThread(&serverThread);
    serverThread.start();
    bool listening = false;
    // Blocks until the call has finished, so the captured local is set before it is tested and
    // port() is valid afterwards.
    QMetaObject::invokeMethod(
        &server, [&] { listening = server.listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::printf("cannot listen\n");
        return 1;
    }

    RealtimeClient client(
        RealtimeClient::endpointFor(QStringLiteral("http://127.0.0.1:%1").arg(server.port())));
    ChatStore store{nullptr};
    store.setCurrentChannel(kChannel);
    QElapsedTimer clock;
    // Starting here leaves connecting and the handshake out of the measured time.
    client.on(QStringLiteral("auth:success"), [&](const QJsonObject &) { clock.start(); });
    client.on(QStringLiteral("message:create"), [&](const QJsonObject &event) {
        const QJsonObject payload = event.value(QLatin1String("payload")).toObject();
        if (payload.value(QLatin1String("channelId")).toString() == store.currentChannelId())
            store.addMessage(payload);
    });
    RecordListModel *model = store.messagesModel();
    const int contentRole = model->roleOf(QStringLiteral("content"));
    qsizetype shownChars = 0;
    // Runs directly inside the model's signal, so the cost of reading new rows falls within the
    // measured time.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                     [&](const QModelIndex &, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             shownChars +=
                                 model->data(model->index(row), contentRole).toString().size();
                     });

    std::vector<double> pipelineRates, rawRates, inProcessRates;
    double coldRate = 0;
    for (int round = 0; round < rounds; ++round) {
        // Through the client into the store. The first round touches fresh memory for every
        // record it keeps; later rounds reuse what the previous channel switch let go, as a
        // running client does.
        store.setCurrentChannel(QString());
        // The wait below compares the total count with n, so each round has to begin with an empty
        // store.
        store.setCurrentChannel(kChannel);
        const long before = residentKib();
        client.connect(QStringLiteral("token-%1").arg(round));
        // Ends only once the store holds all n messages; each frame must therefore pass the
        // channel check and be kept as its own record.
        while (store.messages().size() < n)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double rate = n / (clock.nsecsElapsed() / 1e9);
        if (round == 0)
            coldRate = rate;
        // The first round is left out as the cold one, unless it is the only one, so the median
        // has a value.
        if (round > 0 || rounds == 1)
            pipelineRates.push_back(rate);
        client.disconnect();
        // Lets pending work of the closed connection run before the raw parsing is timed.
        QCoreApplication::processEvents();
        if (round == 0)
            std::printf("resident before the first round: %ld KiB, holding %d messages: %ld KiB\n",
                        before, n, residentKib());

        // Raw parsing of the same texts.
        QElapsedTimer raw;
        raw.start();
        qsizetype keys = 0;
        for (const QByteArray &f : frames)
            keys += QJsonDocument::fromJson(f).object().size();
        rawRates.push_back(n / (raw.nsecsElapsed() / 1e9));
        // Each frame has two top-level keys, type and payload, so 20000 frames must add up to
        // 40000. The sum also makes use of each parse result.
        if (keys != 2 * qsizetype(n))
            std::printf("unexpected parse result\n");

        // The client's own share without the socket: decode, parse, store, model, view read.
        {
            std::vector<QString> texts;
            texts.reserve(n);
            for (const QByteArray &f : frames)
                texts.push_back(QString::fromUtf8(f));
            // A separate store keeps the main one filled with its last round, which the memory
            // measurement after the loop relies on.
            ChatStore alone{nullptr};
            alone.setCurrentChannel(kChannel);
            QElapsedTimer t;
            t.start();
            for (const QString &text : texts) {
                const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
                const QJsonObject payload = event.value(QLatin1String("payload")).toObject();
                if (payload.value(QLatin1String("channelId")).toString() ==
                    alone.currentChannelId())
                    alone.addMessage(payload);
            }
            inProcessRates.push_back(n / (t.nsecsElapsed() / 1e9));
        }
    }

    // What holding the messages costs: the difference once they are let go.
    trimHeap();
    // Taken while the store still holds the last round. The frames and the burst are in memory at
    // both readings, so they cancel out in the difference.
    const long held = residentKib();
    store.setCurrentChannel(QString());
    trimHeap();
    const long released = residentKib();
    const long heldKib = held - released;

    serverThread.quit();
    // The thread must have ended before main returns and destroys the server and the thread
    // object.
    serverThread.wait();

    const double pipeline = median(pipelineRates);
    const double raw = median(rawRates);
    std::printf("raw QJsonDocument::fromJson: %.0f frames/s (median of %d)\n", raw, rounds);
    std::printf("same frames parsed and stored without the socket: %.0f frames/s\n",
                median(inProcessRates));
    std::printf("websocket -> RealtimeClient -> ChatStore -> model, first round (fresh memory): "
                "%.0f frames/s, ratio %.3f\n",
                coldRate, coldRate / raw);
    std::printf("websocket -> RealtimeClient -> ChatStore -> model, later rounds: %.0f frames/s "
                "(median of %d)\n",
                pipeline, int(pipelineRates.size()));
    std::printf("shown characters read by the view stand-in: %lld\n",
                static_cast<long long>(shownChars));
    // Scales the difference to 1000 messages: 12000 KiB for 20000 messages prints 600.
    std::printf("memory held per 1000 messages: %.0f KiB\n", heldKib * 1000.0 / n);
    // Compares later rounds with raw parsing; 0.500 means the pipeline handles half as many frames
    // per second.
    std::printf("realtime-ratio: %.3f\n", pipeline / raw);
    return 0;
}
