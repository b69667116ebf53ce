#pragma once

// Calls between people of one process, as the program makes them: tokens from a real
// veskar-server, LiveKit's client core talking to the test media server (media-server/) over
// real WebRTC on loopback. Each person has a microphone that plays a generated signal and an
// output that measures the mix instead of playing it, so no sound device is needed.

#include "LiveKitMediaClient.h"
#include "ServerProcess.h"
#include "SignedInClient.h"
#include "platform/ScreenCapture.h"
#include "preferences/Preferences.h"
#include "voice/AudioEngine.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VoiceStore;

using CallClock = std::chrono::steady_clock;

// A microphone that plays what it is told, in 10 ms blocks on a thread of its own, at the pace
// of the clock: silence, a steady tone, or one short click.
class GeneratedMicrophone : public voice::AudioEngine
{
public:
    GeneratedMicrophone();
    ~GeneratedMicrophone() override;

    std::optional<voice::MediaError> startCapture(const QString &deviceId,
                                                  CaptureCallback callback) override;
    void stopCapture() override;
    bool running() const { return m_running.load(); }

    // A sine of `hz` at `amplitude` (peak, of full scale); 0 for silence.
    void playTone(double hz, double amplitude);
    // One 10 ms burst of 1 kHz at half of full scale in the next block; the time that block
    // went into the call.
    CallClock::time_point click();

private:
    void run();

    CaptureCallback m_callback;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<double> m_hz{1000};
    std::atomic<double> m_amplitude{0};
    std::atomic<bool> m_clickAsked{false};
    std::mutex m_clickLock;
    std::condition_variable m_clickSent;
    CallClock::time_point m_clickTime;
    bool m_clickDone = false;
    double m_phase = 0;
};

// The mix of an engine, measured instead of played: the level of the last blocks, and the time
// of the first loud block after a quiet spell.
class MeasuredOutput
{
public:
    explicit MeasuredOutput(voice::AudioEngine &engine);
    ~MeasuredOutput();

    // The RMS level of the last `blocks` 10 ms blocks, in dB of full scale (-120 for silence).
    double levelDb(int blocks = 10) const;
    // From now on, looks for the first block louder than `thresholdDb` (the output is quiet).
    void armOnset(double thresholdDb);
    // Waits up to `timeoutMs` for that block; the time it left the mixer, or nothing yet.
    std::optional<CallClock::time_point> waitForOnset(int timeoutMs);
    int blocks() const { return m_count.load(); }

private:
    void take(const float *stereo, int frames);

    voice::AudioEngine &m_engine;
    static constexpr int kHistory = 100;
    std::array<std::atomic<float>, kHistory> m_meanSquare{};
    std::atomic<int> m_count{0};
    std::mutex m_lock;
    std::condition_variable m_loud;
    double m_onsetThreshold = 0;
    std::optional<CallClock::time_point> m_onset;
    bool m_armed = false;
};

// The test media server, run with Node from media-server/.
class MediaServerProcess
{
public:
    ~MediaServerProcess();
    // Listens on `port` of 127.0.0.1 and reports joins and leaves to `webhook` (may be empty).
    bool start(quint16 port, const QString &secret, const QString &webhook);
    QString url() const;
    QString errorString() const { return m_error; }
    // Cuts a participant's connection without a word, as a network failure would.
    bool drop(const QString &identity) const;
    static bool available(QString *why);

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

// One person: signed in, with a generated microphone, a measured output, a screen that shows
// what the test pushes, and the media client over the process's one library.
struct Caller
{
    // Leaves the call and waits for the room to let go of the devices below.
    ~Caller();

    GeneratedMicrophone microphone;
    MeasuredOutput output{microphone};
    MemoryScreenCapture screen;
    std::unique_ptr<voice::MediaClient> media;
    SignedInClient client;

    VoiceStore &voice() const;
    QString id() const { return client.id(); }
    // Stores the preferences with `change` applied to them.
    void changePreferences(const std::function<void(Preferences &)> &change);
};

// veskar-server with a voice channel and the test media server, ready for people to call.
class CallFixture
{
public:
    CallFixture();
    ~CallFixture();
    // False with the reason in `errorString` when either server does not start.
    bool start();
    QString errorString() const { return m_error; }

    // A demo person, signed in; the microphone's processing is off so that the generated
    // signal arrives as it was made.
    std::unique_ptr<Caller> signIn(const QString &email);
    QJsonObject voiceChannel(Caller &caller) const;
    const MediaServerProcess &media() const { return m_media; }
    LiveKitCore *core() const { return m_library.core(); }

private:
    ServerProcess m_server;
    MediaServerProcess m_media;
    // The process's one library; its rooms are made per person, on their own devices.
    LiveKitMediaClient m_library{nullptr, nullptr};
    QString m_error;
};

// True when calls can be made here: the client core, the media server's packages and a network
// namespace with an address WebRTC uses (see media-server/in-netns).
bool callsPossible(QString *why);
