// Starts the client's probe and the bare Qt Quick window, once each per round, and compares them:
// time from process start to the first frame, and PSS at that frame. Which of the two starts
// first alternates from round to round, so that neither always runs right after the other.
//
// The ratios are the medians of the rounds' own ratios. The two starts of a round run back to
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

    // One unmeasured start of each warms the file cache.
    runOnce(BARE_PATH, configHome.path());
    runOnce(PROBE_PATH, configHome.path());

    std::vector<double> bareMs, appMs, msRatios, kibRatios;
    std::vector<long> bareKib, appKib;
    for (int i = 0; i < rounds; ++i) {
        Sample b, a;
        if (i % 2 == 0) {
            b = runOnce(BARE_PATH, configHome.path());
            a = runOnce(PROBE_PATH, configHome.path());
        } else {
            a = runOnce(PROBE_PATH, configHome.path());
            b = runOnce(BARE_PATH, configHome.path());
        }
        if (b.ms < 0 || a.ms < 0 || b.pssKib < 0 || a.pssKib < 0) {
            std::fprintf(stderr, "a probe did not reach its first frame\n");
            return 1;
        }
        bareMs.push_back(b.ms);
        appMs.push_back(a.ms);
        bareKib.push_back(b.pssKib);
        appKib.push_back(a.pssKib);
        msRatios.push_back(a.ms / b.ms);
        kibRatios.push_back(double(a.pssKib) / double(b.pssKib));
    }
    const double bm = median(bareMs), am = median(appMs);
    const long bk = median(bareKib), ak = median(appKib);
    std::printf("rounds: %d\n", rounds);
    std::printf("bare window: first frame %.1f ms, PSS %ld KiB\n", bm, bk);
    std::printf("veskar sign-in: first frame %.1f ms, PSS %ld KiB\n", am, ak);
    std::printf("ratio of the medians: start-up %.2f, memory %.2f\n", am / bm,
                double(ak) / double(bk));
    std::printf("startup-ratio: %.2f\n", median(msRatios));
    std::printf("memory-ratio: %.2f\n", median(kibRatios));
    return 0;
}
