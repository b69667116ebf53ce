// Starts the client's probes and the bare Qt Quick window once each per round, and compares each
// probe with the bare window: time from process start to the first frame, and PSS at that frame.
// The starts of a round take turns going first.
//
// Two client starts are measured: a first start up to the sign-in screen, and the start a
// returning user has, with a stored session, against a veskar-server holding a large community
// (300 people, 60 channels in 8 categories, 50 messages in the open channel), up to the first
// frame of the ready chat screen. The second needs the server and is left out without it.
//
// The ratios are the medians of the rounds' own ratios. The starts of a round run back to back,
// so they share whatever the machine is going through at that moment; a virtual machine's host
// slows everything down by a quarter or more for seconds at a time, and a ratio of two medians
// taken over the whole run would mix such phases. The plain medians are printed as well.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct Sample
{
    double ms = -1;
    long pssKib = -1;
};

Sample runOnce(const QString &program, const QProcessEnvironment &env)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    probe.start(program, {});
    Sample sample;
    while (sample.pssKib < 0 && probe.waitForReadyRead(20000)) {
        while (probe.canReadLine()) {
            const QByteArray line = probe.readLine().trimmed();
            if (line == "first-frame")
                sample.ms = timer.nsecsElapsed() / 1e6;
            else if (line.startsWith("pss "))
                sample.pssKib = line.mid(4).toLong();
        }
    }
    probe.waitForFinished(10000);
    return sample;
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T{} : v[v.size() / 2];
}

// Rounds of the bare window and one probe; prints the medians and the ratios under `name`.
bool measure(int rounds, const QString &probe, const QProcessEnvironment &probeEnv,
             const QProcessEnvironment &bareEnv, const char *name, const char *label)
{
    const QString bare = QStringLiteral(BARE_PATH);
    // One unmeasured start of each warms the file cache.
    runOnce(bare, bareEnv);
    runOnce(probe, probeEnv);

    std::vector<double> ms[2], msRatios, kibRatios;
    std::vector<long> kib[2];
    for (int i = 0; i < rounds; ++i) {
        Sample s[2];
        for (int k : {i % 2, 1 - i % 2})
            s[k] = k == 0 ? runOnce(bare, bareEnv) : runOnce(probe, probeEnv);
        for (int k = 0; k < 2; ++k) {
            if (s[k].ms < 0 || s[k].pssKib < 0) {
                std::fprintf(stderr, "%s did not reach its first frame\n",
                             qPrintable(k == 0 ? bare : probe));
                return false;
            }
            ms[k].push_back(s[k].ms);
            kib[k].push_back(s[k].pssKib);
        }
        msRatios.push_back(s[1].ms / s[0].ms);
        kibRatios.push_back(double(s[1].pssKib) / double(s[0].pssKib));
    }
    std::printf("bare window: first frame %.1f ms, PSS %ld KiB\n", median(ms[0]), median(kib[0]));
    std::printf("%s: first frame %.1f ms, PSS %ld KiB\n", label, median(ms[1]), median(kib[1]));
    std::printf("%sstartup-ratio: %.2f\n", name, median(msRatios));
    std::printf("%smemory-ratio: %.2f\n", name, median(kibRatios));
    return true;
}

// A veskar-server of this run on a seeded community, and the administrator's session.
struct Community
{
    QTemporaryDir data;
    QProcess server;
    QString origin;
    QJsonObject user;
    QJsonObject tokens;

    bool start()
    {
        const QString binary = QStringLiteral(SERVER_PATH);
        QProcess seed;
        seed.start(binary, {QStringLiteral("seed"), QStringLiteral("--data"), data.path()});
        seed.waitForFinished(120000);
        static const QRegularExpression line(QStringLiteral(R"(^\s*(\S+@\S+)\s+password:\s+(\S+))"),
                                             QRegularExpression::MultilineOption);
        const auto m = line.match(QString::fromUtf8(seed.readAllStandardOutput()));
        if (seed.exitCode() != 0 || !m.hasMatch()) {
            std::fprintf(stderr, "seeding failed: %s\n", seed.readAllStandardError().constData());
            return false;
        }
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(binary, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--data"), data.path()});
        static const QRegularExpression listening(QStringLiteral(R"(listening on (\S+))"));
        QString output;
        while (origin.isEmpty() && server.waitForReadyRead(20000)) {
            output += QString::fromUtf8(server.readAll());
            if (const auto l = listening.match(output); l.hasMatch())
                origin = l.captured(1);
        }
        while (origin.endsWith(QLatin1Char('/')))
            origin.chop(1);
        if (origin.isEmpty()) {
            std::fprintf(stderr, "veskar-server did not start: %s\n", qPrintable(output));
            return false;
        }
        return signIn(m.captured(1), m.captured(2));
    }

    bool signIn(const QString &email, const QString &password)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(origin + QStringLiteral("/api/auth/login")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = network.post(
            request, QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        user = answer.value(QLatin1String("user")).toObject();
        tokens = answer.value(QLatin1String("tokens")).toObject();
        return !user.isEmpty();
    }

    ~Community()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 51;
    std::printf("rounds: %d\n", rounds);

    QTemporaryDir configHome;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    if (!measure(rounds, QStringLiteral(PROBE_PATH), env, env, "", "veskar sign-in"))
        return 1;

#ifdef SERVER_PATH
    Community community;
    if (!community.start())
        return 1;
    QTemporaryDir signedInConfig;
    QProcessEnvironment signedIn = env;
    signedIn.insert(QStringLiteral("XDG_CONFIG_HOME"), signedInConfig.path());
    signedIn.insert(QStringLiteral("VESKAR_BENCH_ORIGIN"), community.origin);
    signedIn.insert(QStringLiteral("VESKAR_BENCH_USER"),
                    QString::fromUtf8(QJsonDocument(community.user).toJson(QJsonDocument::Compact)));
    signedIn.insert(QStringLiteral("VESKAR_BENCH_ACCESS"),
                    community.tokens.value(QLatin1String("accessToken")).toString());
    signedIn.insert(QStringLiteral("VESKAR_BENCH_REFRESH"),
                    community.tokens.value(QLatin1String("refreshToken")).toString());
    if (!measure(rounds, QStringLiteral(SIGNEDIN_PATH), signedIn, env, "signedin-",
                 "veskar signed in, ready chat screen"))
        return 1;
#endif
    return 0;
}
