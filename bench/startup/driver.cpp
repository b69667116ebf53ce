// Starts the client's probe and the bare Qt Quick window once each per round, and compares the
// client with the bare window: time from process start to the first frame, and PSS at that frame.
// The two take turns going first.
//
// The ratios are the medians of the rounds' own ratios. The starts of a round run back to
// back, so they share whatever the machine is going through at that moment; a virtual machine's
// host slows everything down by a quarter or more for seconds at a time, and a ratio of two
// medians taken over the whole run would mix such phases. The plain medians are printed as well.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Sample
{
    double ms = -1;
    long pssKib = -1;
};

Sample runOnce(const char *program, const QString &configHome)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    probe.start(QString::fromLocal8Bit(program), {});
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 51;
    QTemporaryDir configHome;
    const char *const programs[2] = {BARE_PATH, PROBE_PATH};

    // One unmeasured start of each warms the file cache.
    for (const char *program : programs)
        runOnce(program, configHome.path());

    // Per program (bare, client): the times and the memory; and the rounds' ratios.
    std::vector<double> ms[2], msRatios, kibRatios;
    std::vector<long> kib[2];
    for (int i = 0; i < rounds; ++i) {
        Sample s[2];
        for (int k : {i % 2, 1 - i % 2})
            s[k] = runOnce(programs[k], configHome.path());
        for (int k = 0; k < 2; ++k) {
            if (s[k].ms < 0 || s[k].pssKib < 0) {
                std::fprintf(stderr, "%s did not reach its first frame\n", programs[k]);
                return 1;
            }
            ms[k].push_back(s[k].ms);
            kib[k].push_back(s[k].pssKib);
        }
        msRatios.push_back(s[1].ms / s[0].ms);
        kibRatios.push_back(double(s[1].pssKib) / double(s[0].pssKib));
    }
    std::printf("rounds: %d\n", rounds);
    std::printf("bare window: first frame %.1f ms, PSS %ld KiB\n", median(ms[0]), median(kib[0]));
    std::printf("veskar sign-in: first frame %.1f ms, PSS %ld KiB\n", median(ms[1]),
                median(kib[1]));
    std::printf("startup-ratio: %.2f\n", median(msRatios));
    std::printf("memory-ratio: %.2f\n", median(kibRatios));
    return 0;
}
