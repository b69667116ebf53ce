// Fan-out of veskar-server against a bare broadcast relay, same load, same run, loopback only.
//
// 200 realtime clients listen; one sender posts messages at a steady rate (veskar-server: the
// REST call that every client of the channel then receives as "message:create"; the relay: a
// WebSocket frame it echoes to every client). Each message carries its send time, so each
// client measures its delivery latency. The rate doubles step by step; a step is sustained when
// every client received every message and the p99 latency stayed under kSustainedP99Ms. The
// last two lines are "p99-ms: X" (veskar-server at 100 messages/s) and "fanout-ratio: Y"
// (highest sustained rate of veskar-server / that of the relay).

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kClients = 200;
constexpr int kStepMs = 2000;
constexpr int kDrainMs = 3000;
// Keeping up: latency stays bounded instead of growing with the queue.
constexpr double kSustainedP99Ms = 500.0;
const int kRates[] = {100, 200, 400, 800, 1600, 3200};

QElapsedTimer g_clock;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Sleeps between events instead of spinning: on a small machine a spinning bench takes a whole
// core from the server it measures, and the server that needs more hops per message (HTTP
// sender thread, server process) loses the most by it.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop now and then for conditions that no event changes (time-outs).
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString eventText(const QString &content)
{
    const QJsonObject event{{"type", "message:create"},
                            {"payload", QJsonObject{{"content", content}}}};
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

struct StepResult
{
    int rate = 0;
    double delivered = 0; // fraction of the expected deliveries that arrived
    double medianMs = 0;
    double p99Ms = 0;
    bool sustained() const { return delivered >= 1.0 && p99Ms < kSustainedP99Ms; }
};

// The 200 listening clients and the latency samples they collect.
class Receivers
{
public:
    ~Receivers() { qDeleteAll(m_sockets); }

    // Opens every client; `token` non-empty means the veskar "auth" handshake.
    bool open(const QUrl &url, const QStringList &tokens)
    {
        int ready = 0;
        for (int i = 0; i < kClients; ++i) {
            auto *socket = new QWebSocket;
            m_sockets.append(socket);
            const QString token = tokens.value(i);
            QObject::connect(socket, &QWebSocket::connected, [socket, token, &ready] {
                if (token.isEmpty())
                    ++ready;
                else
                    socket->sendTextMessage(QString::fromUtf8(
                        QJsonDocument(QJsonObject{{"type", "auth"},
                                                  {"payload", QJsonObject{{"token", token}}}})
                            .toJson(QJsonDocument::Compact)));
            });
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this, &ready](const QString &text) {
                                 if (text.contains(QLatin1String("\"auth:success\"")))
                                     ++ready;
                                 else
                                     record(text);
                             });
            socket->open(url);
        }
        const bool ok = waitFor([&] { return ready == kClients; }, 60000);
        // `ready` dies with this frame: later frames must not touch it.
        for (QWebSocket *socket : m_sockets) {
            QObject::disconnect(socket, &QWebSocket::textMessageReceived, nullptr, nullptr);
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this](const QString &text) { record(text); });
        }
        return ok;
    }

    void reset(qint64 expected)
    {
        m_samples.clear();
        m_samples.reserve(expected);
    }
    qint64 received() const { return qint64(m_samples.size()); }
    std::vector<qint64> &samples() { return m_samples; }

private:
    // The send time is found by text search rather than a full parse: the bench's own
    // client work must stay small next to the server's, and costs the same for both servers.
    void record(const QString &text)
    {
        static const QString marker = QStringLiteral("\"content\":\"b:");
        const qsizetype at = text.indexOf(marker);
        if (at < 0 || !text.contains(QLatin1String("\"message:create\"")))
            return;
        qsizetype end = at + marker.size();
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        const qint64 sentNs =
            QStringView(text).mid(at + marker.size(), end - at - marker.size()).toLongLong();
        m_samples.push_back(g_clock.nsecsElapsed() - sentNs);
        if (m_example.isEmpty())
            m_example = text.left(at + marker.size()) + QStringLiteral("%1") + text.mid(end);
    }

    QList<QWebSocket *> m_sockets;
    std::vector<qint64> m_samples;

public:
    // One received event with its send time replaced by "%1": the relay sends frames of the
    // same size and shape.
    QString m_example;
};

StepResult runStep(Receivers &receivers, int rate, const std::function<void(const QString &)> &send)
{
    const qint64 total = qint64(rate) * kStepMs / 1000;
    receivers.reset(total * kClients);
    QElapsedTimer step;
    step.start();
    qint64 sent = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(2);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        const qint64 due = std::min(total, step.elapsed() * rate / 1000);
        for (; sent < due; ++sent)
            send(QStringLiteral("b:%1").arg(g_clock.nsecsElapsed()));
    });
    pace.start();
    waitFor([&] { return sent >= total; }, kStepMs * 4);
    pace.stop();
    waitFor([&] { return receivers.received() >= total * kClients; }, kDrainMs);

    StepResult result;
    result.rate = rate;
    std::vector<qint64> &samples = receivers.samples();
    result.delivered = total > 0 ? double(samples.size()) / double(total * kClients) : 0;
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        result.medianMs = samples[samples.size() / 2] / 1e6;
        result.p99Ms = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] / 1e6;
    }
    return result;
}

// Runs the rate steps until one is not sustained; returns every step run.
QList<StepResult> runSteps(const QString &name, Receivers &receivers,
                           const std::function<void(const QString &)> &send)
{
    QList<StepResult> results;
    for (const int rate : kRates) {
        const StepResult r = runStep(receivers, rate, send);
        results.append(r);
        say(QStringLiteral("%1: %2 msg/s  median %3 ms  p99 %4 ms  delivered %5%")
                .arg(name)
                .arg(rate)
                .arg(r.medianMs, 0, 'f', 2)
                .arg(r.p99Ms, 0, 'f', 2)
                .arg(r.delivered * 100, 0, 'f', 1));
        if (!r.sustained())
            break;
        // Let queues empty before the next step.
        waitFor([] { return false; }, 300);
    }
    return results;
}

int highestSustained(const QList<StepResult> &results)
{
    int best = 0;
    for (const StepResult &r : results)
        if (r.sustained())
            best = std::max(best, r.rate);
    return best;
}

// The baseline: every text frame from any client goes to every client, nothing else.
class Relay : public QObject
{
public:
    quint16 start()
    {
        m_server =
            new QWebSocketServer(QStringLiteral("relay"), QWebSocketServer::NonSecureMode, this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server->nextPendingConnection()) {
                m_clients.append(socket);
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this](const QString &text) {
                            for (QWebSocket *client : std::as_const(m_clients))
                                client->sendTextMessage(text);
                        });
                connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                    m_clients.removeAll(socket);
                    socket->deleteLater();
                });
            }
        });
        return m_server->serverPort();
    }

private:
    QWebSocketServer *m_server = nullptr;
    QList<QWebSocket *> m_clients;
};

struct ServerRun
{
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
    QByteArray output;

    bool start()
    {
        process.setProgram(QStringLiteral(VESKAR_SERVER_PATH));
        // Every client of the run comes from this one address.
        process.setArguments({"--listen", "127.0.0.1:0", "--data", dir.path(),
                              "--max-connections-per-address", "0"});
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] {
            output += process.readAll();
            // Only the start-up lines matter; keep the buffer small afterwards.
            if (port != 0)
                output.clear();
        });
        process.start();
        static const QRegularExpression listening(R"(listening on http://127\.0\.0\.1:(\d+))");
        return waitFor(
                   [&] {
                       const auto match = listening.match(QString::fromUtf8(output));
                       if (match.hasMatch())
                           port = quint16(match.captured(1).toUInt());
                       return port != 0 || process.state() == QProcess::NotRunning;
                   },
                   20000) &&
               port != 0;
    }

    ~ServerRun()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }

    // Writes the accounts, their access tokens and one text channel straight into the
    // database: registering 200 accounts through the API would spend the run on password
    // hashing. Returns the tokens, the channel id in *channelId.
    QStringList seed(QString *channelId)
    {
        QStringList tokens;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-seed");
            db.setDatabaseName(dir.filePath("veskar.db"));
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
            if (!db.open())
                return {};
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            db.transaction();
            QSqlQuery q(db);
            *channelId = QStringLiteral("bench-channel");
            q.prepare("INSERT INTO channels (id, name, type, topic, position, created_at) "
                      "VALUES (?, 'bench', 'text', '', 0, ?)");
            q.addBindValue(*channelId);
            q.addBindValue(now);
            bool ok = q.exec();
            for (int i = 0; i < kClients && ok; ++i) {
                const QString id = QStringLiteral("bench-u%1").arg(i);
                const QString token = QStringLiteral("bench-%1-%2")
                                          .arg(i)
                                          .arg(QRandomGenerator::system()->generate64());
                q.prepare("INSERT INTO users (id, username, email, password_hash, created_at) "
                          "VALUES (?, ?, ?, 'not-a-hash', ?)");
                q.addBindValue(id);
                q.addBindValue(QStringLiteral("bench%1").arg(i));
                q.addBindValue(QStringLiteral("bench%1@bench.test").arg(i));
                q.addBindValue(now);
                ok = q.exec();
                q.prepare("INSERT INTO sessions (id, user_id, refresh_hash, refresh_expires_at, "
                          "created_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?)");
                q.addBindValue(id + "-s");
                q.addBindValue(id);
                q.addBindValue(id + "-unused-refresh");
                q.addBindValue(now + 3600000);
                q.addBindValue(now);
                q.addBindValue(now);
                ok = ok && q.exec();
                q.prepare("INSERT INTO access_tokens (token_hash, session_id, user_id, "
                          "expires_at) VALUES (?, ?, ?, ?)");
                q.addBindValue(QString::fromLatin1(
                    QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex()));
                q.addBindValue(id + "-s");
                q.addBindValue(id);
                q.addBindValue(now + 3600000);
                ok = ok && q.exec();
                tokens.append(token);
            }
            if (!ok) {
                say("seeding failed: " + q.lastError().text());
                db.rollback();
                tokens.clear();
            } else {
                db.commit();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("bench-seed");
        return tokens;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_clock.start();

    // veskar-server.
    QList<StepResult> veskar;
    QString frameTemplate;
    {
        ServerRun server;
        if (!server.start()) {
            say("cannot start veskar-server: " + QString::fromUtf8(server.output));
            return 1;
        }
        QString channelId;
        const QStringList tokens = server.seed(&channelId);
        if (tokens.size() != kClients)
            return 1;
        Receivers receivers;
        if (!receivers.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port)),
                            tokens)) {
            say("veskar-server: not every client was confirmed");
            return 1;
        }
        // One manager keeps at most 6 connections to a host, each waiting for its answer
        // before the next request: that caps the offered rate near 1600 messages/s whatever
        // the server does, while the relay's sender is never held back. Several managers keep
        // the offered load at the step's rate; it is still one account posting.
        constexpr int kSenderManagers = 4;
        QNetworkAccessManager httpPool[kSenderManagers];
        int nextHttp = 0;
        std::vector<qint64> postTimes;
        const QUrl postUrl(QStringLiteral("http://127.0.0.1:%1/api/messages").arg(server.port));
        const QByteArray bearer = "Bearer " + tokens.first().toUtf8();
        veskar = runSteps("veskar-server", receivers, [&](const QString &content) {
            QNetworkRequest request(postUrl);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("Authorization", bearer);
            QNetworkAccessManager &http = httpPool[nextHttp++ % kSenderManagers];
            QNetworkReply *reply = http.post(
                request, QJsonDocument(QJsonObject{{"channelId", channelId}, {"content", content}})
                             .toJson(QJsonDocument::Compact));
            const qint64 started = g_clock.nsecsElapsed();
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, started, &postTimes] {
                postTimes.push_back(g_clock.nsecsElapsed() - started);
                reply->deleteLater();
            });
        });
        frameTemplate = receivers.m_example;
        std::sort(postTimes.begin(), postTimes.end());
        if (!postTimes.empty())
            say(QStringLiteral("veskar-server: median REST answer to the sender %1 ms")
                    .arg(postTimes[postTimes.size() / 2] / 1e6, 0, 'f', 2));
    }

    // The bare relay, on its own thread like a separate server.
    QList<StepResult> relay;
    {
        QThread thread;
        thread.start();
        auto *server = new Relay;
        server->moveToThread(&thread);
        quint16 port = 0;
        QMetaObject::invokeMethod(
            server, [&] { port = server->start(); }, Qt::BlockingQueuedConnection);
        if (port == 0) {
            say("cannot start the relay");
            return 1;
        }
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(port));
        {
            Receivers receivers;
            if (!receivers.open(url, {})) {
                say("relay: not every client connected");
                return 1;
            }
            QWebSocket sender;
            sender.open(url);
            waitFor([&] { return sender.state() == QAbstractSocket::ConnectedState; }, 10000);
            relay = runSteps("relay", receivers, [&](const QString &content) {
                sender.sendTextMessage(frameTemplate.isEmpty() ? eventText(content)
                                                               : frameTemplate.arg(content.mid(2)));
            });
        }
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    const int veskarBest = highestSustained(veskar);
    const int relayBest = highestSustained(relay);
    say(QStringLiteral("veskar-server highest sustained rate: %1 msg/s to %2 clients")
            .arg(veskarBest)
            .arg(kClients));
    say(QStringLiteral("relay highest sustained rate: %1 msg/s to %2 clients")
            .arg(relayBest)
            .arg(kClients));
    const double p99At100 = veskar.isEmpty() ? -1 : veskar.first().p99Ms;
    say(QStringLiteral("p99-ms: %1").arg(p99At100, 0, 'f', 2));
    say(QStringLiteral("fanout-ratio: %1")
            .arg(relayBest > 0 ? double(veskarBest) / relayBest : 0.0, 0, 'f', 2));
    return 0;
}
