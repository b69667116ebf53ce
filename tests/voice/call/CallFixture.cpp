/*
 * Runs real calls between test users: generated sound goes in at a microphone, and the mix that an
 * audio engine puts out is measured. CallFixture::start() brings up veskar-server, then the media
 * server, then the LiveKit library; signIn() makes a Caller with a microphone and screen of its
 * own over that one library. Capture has its own thread, so what it shares with the test is
 * atomic, guarded by a lock, or set while the thread is not running. callsPossible() tells
 * beforehand whether the machine can do this.
 */
#include "CallFixture.h"

#include "LiveKitCore.h"
#include "LiveKitRoom.h"
#include "api/ApiClient.h"
#include "preferences/Preferences.h"
#include "voice/VoiceStore.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QPointer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {
constexpr int kBlock = voice::kBlockFrames;
constexpr auto kBlockTime = std::chrono::milliseconds(10);
const QString kSecret = QStringLiteral("a-secret-long-enough-for-signing-tokens-here");

// Turns a mean square into decibels relative to full scale. The floor of -120 avoids the logarithm
// of zero and joins on smoothly, as 1e-12 is itself -120 dB. A sine of amplitude 0.5 has a mean
// square of 0.125, about -9 dB.
double toDb(double meanSquare)
{
    return meanSquare > 1e-12 ? 10.0 * std::log10(meanSquare) : -120.0;
}

// The people's rooms, each on its own devices, over the one library of the process.
class PersonMedia : public voice::MediaClient
{
public:
    PersonMedia(LiveKitMediaClient &library, voice::AudioEngine *audio, ScreenCapture *screen)
        : m_library(library), m_audio(audio), m_screen(screen)
    {
    }
    std::optional<voice::MediaError> load() override { return m_library.load(); }
    voice::MediaRoom *createRoom() override
    {
        // The core and router are shared by the whole process, while the audio engine and screen
        // are this person's. That lets several people be in a call from one process.
        return new LiveKitRoom(m_library.core(), m_library.router(), {m_audio, m_screen});
    }
    bool canShare() const override { return m_screen->available(); }

private:
    LiveKitMediaClient &m_library;
    voice::AudioEngine *m_audio;
    ScreenCapture *m_screen;
};
} // namespace

// ---- GeneratedMicrophone

GeneratedMicrophone::GeneratedMicrophone() = default;

GeneratedMicrophone::~GeneratedMicrophone()
{
    // A std::thread destroyed while still joinable ends the program, so the capture is stopped
    // here even if the test did not do it.
    stopCapture();
}

std::optional<voice::MediaError> GeneratedMicrophone::startCapture(const QString &,
                                                                   CaptureCallback callback)
{
    // Starting again replaces the running capture. The old thread must be joined first, because
    // assigning over a joinable std::thread ends the program.
    stopCapture();
    // Set before the thread starts, since run() calls it without a lock.
    m_callback = std::move(callback);
    m_running.store(true);
    m_thread = std::thread([this] { run(); });
    return {};
}

// Lowers the flag, waits for the block in progress and only then clears the callback, which run()
// may be using until the join. It must not be called from within the callback, as a thread cannot
// join itself. Calling it twice is harmless.
void GeneratedMicrophone::stopCapture()
{
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
    m_callback = nullptr;
}

void GeneratedMicrophone::playTone(double hz, double amplitude)
{
    m_hz.store(hz);
    m_amplitude.store(amplitude);
}

// Makes one block loud, at the pitch last set, and returns the moment just before that block was
// handed over. Capture has to be running: without it nothing answers, and after a second the
// previously stored time is returned.
CallClock::time_point GeneratedMicrophone::click()
{
    std::unique_lock lock(m_clickLock);
    m_clickDone = false;
    m_clickAsked.store(true);
    m_clickSent.wait_for(lock, std::chrono::seconds(1), [this] { return m_clickDone; });
    return m_clickTime;
}

void GeneratedMicrophone::run()
{
    std::array<float, kBlock> block{};
    auto next = CallClock::now();
    while (m_running.load()) {
        const double step = 2 * std::numbers::pi * m_hz.load() / voice::kEngineRate;
        // exchange() takes the request and clears it in one step, so one click sounds for exactly
        // one block.
        const bool click = m_clickAsked.exchange(false);
        const double amplitude = click ? 0.5 : m_amplitude.load();
        for (float &sample : block) {
            sample = float(amplitude * std::sin(m_phase));
            // The phase carries on from block to block, also when the pitch changes; restarting it
            // would put an audible jump at each edge. The remainder keeps it small and so precise.
            m_phase = std::fmod(m_phase + step, 2 * std::numbers::pi);
        }
        const auto sent = CallClock::now();
        m_callback(block.data(), kBlock);
        if (click) {
            std::lock_guard lock(m_clickLock);
            m_clickTime = sent;
            m_clickDone = true;
            m_clickSent.notify_all();
        }
        // The next time is counted from the last planned one and not from now, so delays do not
        // add up. After a late block, the following ones go out at once until the schedule is met
        // again.
        next += kBlockTime;
        std::this_thread::sleep_until(next);
    }
}

// ---- MeasuredOutput

MeasuredOutput::MeasuredOutput(voice::AudioEngine &engine) : m_engine(engine)
{
    engine.setMixSink([this](const float *stereo, int frames) { take(stereo, frames); });
}

MeasuredOutput::~MeasuredOutput()
{
    // The sink holds a pointer to this object, so it is taken off before the object goes; the
    // engine has to outlive it.
    m_engine.setMixSink({});
}

void MeasuredOutput::take(const float *stereo, int frames)
{
    double sum = 0;
    // Only the left channel is measured: samples alternate left and right, and 2 * i picks the
    // left one.
    for (int i = 0; i < frames; ++i)
        sum += double(stereo[2 * i]) * stereo[2 * i];
    const double meanSquare = frames > 0 ? sum / frames : 0;
    const int index = m_count.load(std::memory_order_relaxed);
    m_meanSquare[size_t(index % kHistory)].store(float(meanSquare), std::memory_order_relaxed);
    // The count is published after the value is stored. Its release pairs with the acquire in
    // levelDb(), so a reader that sees the new count also sees the block it refers to.
    m_count.store(index + 1, std::memory_order_release);

    std::lock_guard lock(m_lock);
    // Only the first loud block after armOnset() is kept; later ones leave the time as it is.
    if (m_armed && !m_onset && toDb(meanSquare) >= m_onsetThreshold) {
        m_onset = CallClock::now();
        m_loud.notify_all();
    }
}

// Averages the energy of the latest blocks and converts once, since averaging decibels would give
// too little weight to loud blocks. Blocks of 0.01 and 0 average 0.005, about -23 dB. With fewer
// blocks measured than asked for, it uses those there are.
double MeasuredOutput::levelDb(int blocks) const
{
    const int count = m_count.load(std::memory_order_acquire);
    const int n = std::min({blocks, count, kHistory});
    if (n == 0)
        return -120.0;
    double sum = 0;
    for (int i = 1; i <= n; ++i)
        sum += m_meanSquare[size_t((count - i) % kHistory)].load(std::memory_order_relaxed);
    return toDb(sum / n);
}

// Call this before making the sound. It forgets the last onset, so that waitForOnset() cannot
// return an older one.
void MeasuredOutput::armOnset(double thresholdDb)
{
    std::lock_guard lock(m_lock);
    m_onsetThreshold = thresholdDb;
    m_onset.reset();
    m_armed = true;
}

// An onset that came between arming and this call is returned at once, because the condition is
// checked before waiting. On a timeout the result is empty.
std::optional<CallClock::time_point> MeasuredOutput::waitForOnset(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    m_loud.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return m_onset.has_value(); });
    return m_onset;
}

// ---- MediaServerProcess

MediaServerProcess::~MediaServerProcess()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool MediaServerProcess::available(QString *why)
{
    if (!QFileInfo::exists(QStringLiteral(VESKAR_MEDIA_MODULES "/node_modules/werift"))) {
        *why = QStringLiteral("the media server's packages are missing: run "
                              "tests/voice/media-server/fetch");
        return false;
    }
    return true;
}

bool MediaServerProcess::start(quint16 port, const QString &secret, const QString &webhook)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESKAR_LIVEKIT_SECRET"), secret);
    environment.insert(QStringLiteral("VESKAR_LIVEKIT_KEY"), QStringLiteral("devkey"));
    environment.insert(QStringLiteral("VESKAR_MEDIA_MODULES"),
                       QStringLiteral(VESKAR_MEDIA_MODULES));
    if (!webhook.isEmpty())
        environment.insert(QStringLiteral("VESKAR_MEDIA_WEBHOOK"), webhook);
    m_process->setProcessEnvironment(environment);
    // Errors go straight to the test's own output, while standard output stays readable here for
    // the line that tells the server is up.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ServerProcess::endWithParent(*m_process);
    m_process->start(QStringLiteral(VESKAR_NODE),
                     {QStringLiteral(VESKAR_MEDIA_SERVER_DIR "/server.mjs"), QString::number(port),
                      QStringLiteral("127.0.0.1")});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("node did not start: ") + m_process->errorString();
        return false;
    }
    QByteArray output;
    // The line may arrive in pieces, so reading goes on until a line break. The loop also ends
    // when the process exits or is silent for ten seconds, and the check below then fails with
    // whatever was read.
    while (!output.contains('\n') && m_process->waitForReadyRead(10000))
        output += m_process->readAllStandardOutput();
    if (!output.startsWith("listening ")) {
        m_error = QStringLiteral("the media server did not start: ") + QString::fromUtf8(output);
        return false;
    }
    m_port = port;
    return true;
}

QString MediaServerProcess::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_port);
}

bool MediaServerProcess::drop(const QString &identity) const
{
    QProcess curl; // a plain request, without an event loop of our own in between
    curl.start(
        QStringLiteral("curl"),
        {QStringLiteral("-sf"), QStringLiteral("-X"), QStringLiteral("POST"),
         QStringLiteral("http://127.0.0.1:%1/test/drop?identity=%2").arg(m_port).arg(identity)});
    // With -f, curl exits with an error code on an HTTP error status, so true means that the
    // server accepted the request.
    return curl.waitForFinished(5000) && curl.exitCode() == 0;
}

// ---- Caller

Caller::~Caller()
{
    if (!client.services)
        return;
    // Taken before leave(), after which the store may no longer name the room. The pointer turns
    // null when the room is destroyed, and qWaitFor() keeps events running so that this can happen
    // while the microphone and screen still exist.
    QPointer<QObject> room = voice().room();
    voice().leave();
    if (!QTest::qWaitFor([&] { return room.isNull(); }, 5000))
        qWarning("the room still holds the devices after leaving");
}

VoiceStore &Caller::voice() const
{
    return client.services->voice();
}

void Caller::changePreferences(const std::function<void(Preferences &)> &change)
{
    Preferences preferences = loadPreferences(client.storage);
    change(preferences);
    client.storage.setValue(QString::fromLatin1(kPreferencesKey),
                            QString::fromUtf8(preferences.toJson()));
}

// ---- CallFixture

CallFixture::CallFixture() = default;
CallFixture::~CallFixture() = default;

bool CallFixture::start()
{
    // The media server's port is chosen first, so that veskar-server can hand it out.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    const quint16 mediaPort = probe.serverPort();
    // Closed again so that the media server can bind the port that the system has just picked.
    probe.close();
    qputenv("VESKAR_LIVEKIT_SECRET", kSecret.toUtf8());
    const bool started =
        m_server.start({QStringLiteral("--demo"), QStringLiteral("--livekit-url"),
                        QStringLiteral("ws://127.0.0.1:%1").arg(mediaPort),
                        QStringLiteral("--livekit-key"), QStringLiteral("devkey")});
    qunsetenv("VESKAR_LIVEKIT_SECRET");
    if (!started) {
        m_error = m_server.errorString();
        return false;
    }
    // Comes second because it needs the base URL of the running veskar-server for its webhook.
    // Both get the same secret and key, so a token signed by one is valid for the other.
    if (!m_media.start(mediaPort, kSecret,
                       m_server.baseUrl() + QStringLiteral("/api/voice/webhook"))) {
        m_error = m_media.errorString();
        return false;
    }
    if (const auto failure = m_library.load()) {
        m_error = failure->message;
        return false;
    }
    return true;
}

std::unique_ptr<Caller> CallFixture::signIn(const QString &email)
{
    auto caller = std::make_unique<Caller>();
    caller->media = std::make_unique<PersonMedia>(m_library, &caller->microphone, &caller->screen);
    signInTo(caller->client, m_server, email, m_server.demoPasswords().value(email));
    // The services exist only once signInTo() has filled the client, so the person's own media can
    // be put in no earlier.
    caller->client.services->setMediaClient(caller->media.get());
    // These three filters would reshape a steady generated tone, and with it the levels and onsets
    // measured at the other end.
    caller->changePreferences([](Preferences &p) {
        p.noiseSuppression = false;
        p.echoCancellation = false;
        p.autoGainControl = false;
    });
    return caller;
}

// Takes the first channel of type voice, or an empty object when there is none or the reply holds
// no list. waitFor() runs an event loop until the reply is in.
QJsonObject CallFixture::voiceChannel(Caller &caller) const
{
    const ApiResult channels = QCoro::waitFor(caller.client.services->api().getChannels());
    for (const QJsonValue &channel : channels.body.value(QStringLiteral("channels")).toArray())
        if (channel[QStringLiteral("type")] == QLatin1String("voice"))
            return channel.toObject();
    return {};
}

bool callsPossible(QString *why)
{
    if (!MediaServerProcess::available(why))
        return false;
    // WebRTC gathers no candidates on loopback interfaces: it needs another interface with an
    // address, which the private namespace of media-server/in-netns gives it.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack) ||
            !interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        // Only an IPv4 address on an interface that is up and not loopback counts. With just IPv6
        // addresses the answer is no, and why then gives the reason.
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return true;
    }
    *why = QStringLiteral("no network interface besides loopback: run under "
                          "tests/voice/media-server/in-netns");
    return false;
}
