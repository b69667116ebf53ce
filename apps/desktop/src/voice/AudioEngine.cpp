#include "AudioEngine.h"

#include "AudioConvert.h"
#include "PlaybackMixer.h"
#include "PlaybackStreams.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace voice {

namespace {
Q_LOGGING_CATEGORY(lcAudio, "veskar.voice.audio")

// How much the devices hold: short enough to talk over, long enough not to run dry.
constexpr qint64 kCaptureBufferUs = 20000;
constexpr qint64 kPlaybackBufferUs = 40000;

MediaError notFound(const QString &message)
{
    return {QStringLiteral("NotFoundError"), message};
}

MediaError notReadable(const QString &message)
{
    return {QStringLiteral("NotReadableError"), message};
}

QString idOf(const QAudioDevice &device)
{
    return QString::fromUtf8(device.id());
}

// `id` among `devices`; the default when `id` is empty. Null when there is none.
QAudioDevice findDevice(const QList<QAudioDevice> &devices, const QAudioDevice &fallback,
                        const QString &id)
{
    if (id.isEmpty())
        return fallback;
    for (const QAudioDevice &device : devices)
        if (idOf(device) == id)
            return device;
    return {};
}

bool listed(const QList<QAudioDevice> &devices, const QString &id)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const QAudioDevice &device) { return idOf(device) == id; });
}

// The outputs as the interface thread saw them: device lists are only read there, where the
// media backend was started, and handed to the audio thread as copies.
struct Outputs
{
    QList<QAudioDevice> all = QMediaDevices::audioOutputs();
    QAudioDevice preferred = QMediaDevices::defaultAudioOutput();

    QAudioDevice find(const QString &id) const { return findDevice(all, preferred, id); }
};

// The first of the engine's own formats the device takes, else the one it prefers, which the
// converters then bridge.
QAudioFormat formatFor(const QAudioDevice &device,
                       std::initializer_list<std::pair<int, QAudioFormat::SampleFormat>> wanted)
{
    for (const auto &[channels, sampleFormat] : wanted) {
        QAudioFormat format;
        format.setSampleRate(kEngineRate);
        format.setChannelCount(channels);
        format.setSampleFormat(sampleFormat);
        if (device.isFormatSupported(format))
            return format;
    }
    return device.preferredFormat();
}

// Where the microphone writes: converted and cut into blocks for the capture callback.
class CaptureDevice : public QIODevice
{
public:
    explicit CaptureDevice(AudioEngine::CaptureCallback callback) : m_callback(std::move(callback))
    {
    }

    bool start(const QAudioFormat &format)
    {
        return m_converter.configure(format) && open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        m_received += size;
        m_converter.write(data, size, [this](float *block, int frames) {
            if (m_callback)
                m_callback(block, frames);
        });
        return size;
    }
    qint64 readData(char *, qint64) override { return -1; }

public:
    // Bytes the microphone has delivered so far.
    qint64 received() const { return m_received; }

private:
    CaptureConverter m_converter;
    AudioEngine::CaptureCallback m_callback;
    qint64 m_received = 0;
};

// The speakers, fed from a timer: every few milliseconds, as many 10 ms blocks of the mix as the
// device has room for, in its format, so its short buffer stays full and sets the delay. (Qt's
// pull mode reads fixed 20 ms pieces and stalls on PulseAudio when the granted buffer is not a
// whole number of them.) Everything it needs is allocated in `start`.
class Speakers
{
public:
    using Render = std::function<void(float *stereo)>;

    explicit Speakers(Render render) : m_render(std::move(render))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { feed(); });
    }

    ~Speakers()
    {
        m_timer.stop();
        if (m_sink)
            m_sink->stop();
    }

    // False when the format cannot be written or the device does not start.
    bool start(const QAudioDevice &device, const QAudioFormat &format)
    {
        if (!m_converter.configure(format))
            return false;
        m_bytes.assign(size_t(m_converter.maxBytes(kBlockFrames)), 0);
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_sink->setBufferSize(format.bytesForDuration(kPlaybackBufferUs));
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState)
            return false;
        feed();
        m_timer.start(kFeedIntervalMs);
        return true;
    }

    QAudioSink *sink() const { return m_sink.get(); }
    // The device has taken nothing for a while though it is fed all the time: a stream the
    // system killed (Qt does not always say so).
    bool stalled() const { return m_idleFeeds >= kStallFeeds; }

private:
    static constexpr int kFeedIntervalMs = 5;
    // A device that keeps claiming room must not hold the thread.
    static constexpr int kMostBlocksPerFeed = 20;
    static constexpr int kStallFeeds = 2000 / kFeedIntervalMs;

    void feed()
    {
        const auto blockBytes = qsizetype(m_bytes.size());
        int written = 0;
        for (; written < kMostBlocksPerFeed && m_sink->bytesFree() >= blockBytes; ++written) {
            m_render(m_block.data());
            const int size = m_converter.convert(m_block.data(), kBlockFrames, m_bytes.data());
            if (m_io->write(m_bytes.data(), size) < size)
                break;
        }
        m_idleFeeds = written > 0 ? 0 : m_idleFeeds + 1;
    }

    Render m_render;
    OutputConverter m_converter;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr; // the sink's
    QTimer m_timer;
    std::array<float, size_t(kBlockFrames) * PlaybackStreams::kChannels> m_block{};
    std::vector<char> m_bytes;
    int m_idleFeeds = 0;
};
} // namespace

struct AudioEngine::Private
{
    AudioEngine *q;
    QThread thread;
    QObject *worker = nullptr; // lives on the audio thread: the context of everything there
    QMediaDevices *devices = nullptr;

    PlaybackMixer mixer;
    std::array<QString, PlaybackMixer::kSlots> keys; // the interface thread's

    // ---- Audio thread only, or set there by a blocking call from the interface thread.
    PlaybackStreams streams;
    std::array<float, kBlockFrames> tapBlock{};
    std::function<void(const float *, int)> tap;

    // One input on its way to its callback: the microphone, or the sound beside a screen share.
    struct Capture
    {
        explicit Capture(bool share) : share(share) {}
        const bool share;
        QAudioSource *source = nullptr;
        std::unique_ptr<CaptureDevice> device;
        QString deviceId;
        qint64 received = 0; // at the last watch
        int idleWatches = 0;
        QElapsedTimer watch; // since the last watch
        std::atomic<bool> running{false};

        QString cannotOpen() const
        {
            return share ? QStringLiteral("O som do sistema não pôde ser capturado.")
                         : QStringLiteral("O microfone não pôde ser aberto.");
        }
        QString stopped() const
        {
            return share ? QStringLiteral("A captura do som do sistema parou de funcionar.")
                         : QStringLiteral("O microfone parou de funcionar.");
        }
        QString disconnected() const
        {
            return share ? QStringLiteral("A entrada de som do sistema foi desconectada.")
                         : QStringLiteral("O microfone foi desconectado.");
        }
    };
    Capture microphone{false};
    Capture share{true};

    QString outputSelection; // empty for the system default
    std::unique_ptr<Speakers> speakers;
    // The mix without an output device (see setMixSink), rendered on a clock of its own.
    MixSink mixSink;
    std::unique_ptr<QTimer> clock;
    QElapsedTimer clockStarted;
    qint64 clockBlocks = 0;
    std::array<float, size_t(kBlockFrames) * PlaybackStreams::kChannels> clockBlock{};
    QString sinkDeviceId;
    bool outputFailureReported = false;

    // Runs `fn` on the audio thread and waits for it.
    template <typename Fn> auto onAudioThread(Fn fn) -> decltype(fn())
    {
        if (QThread::currentThread() == &thread || !thread.isRunning())
            return fn();
        if constexpr (std::is_void_v<decltype(fn())>) {
            QMetaObject::invokeMethod(worker, fn, Qt::BlockingQueuedConnection);
        } else {
            decltype(fn()) result{};
            QMetaObject::invokeMethod(
                worker, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    void report(bool input, const QString &message)
    {
        qCWarning(lcAudio) << (input ? "Capture" : "Playback") << "stopped:" << message;
        QMetaObject::invokeMethod(
            q, [q = q, input, message] { emit q->deviceLost(input, message); },
            Qt::QueuedConnection);
    }

    // ---- Capture

    std::optional<MediaError> openCapture(Capture &capture, const QAudioDevice &device,
                                          CaptureCallback callback)
    {
        closeCapture(capture);
        const QAudioFormat format =
            formatFor(device, {{1, QAudioFormat::Float}, {1, QAudioFormat::Int16}});
        auto target = std::make_unique<CaptureDevice>(std::move(callback));
        if (!target->start(format)) {
            qCWarning(lcAudio) << "The input offers no usable format:" << format;
            return notReadable(capture.cannotOpen());
        }
        auto *input = new QAudioSource(device, format);
        input->setBufferSize(format.bytesForDuration(kCaptureBufferUs));
        input->start(target.get());
        if (input->error() != QAudio::NoError || input->state() == QAudio::StoppedState) {
            qCWarning(lcAudio) << "The input did not open:" << input->error();
            delete input;
            return notReadable(capture.cannotOpen());
        }
        QObject::connect(
            input, &QAudioSource::stateChanged, worker,
            [this, &capture, input](QAudio::State state) {
                // Our own stops come after disconnecting: this one is the
                // system's, with or without an error code. Handled once the
                // source has finished signalling, since it is deleted then.
                if (state != QAudio::StoppedState)
                    return;
                QMetaObject::invokeMethod(
                    worker,
                    [this, &capture, input] {
                        if (capture.source == input)
                            loseCapture(capture, capture.stopped());
                    },
                    Qt::QueuedConnection);
            });
        capture.source = input;
        capture.device = std::move(target);
        capture.deviceId = idOf(device);
        qCInfo(lcAudio) << "Capturing" << (capture.share ? "the shared sound" : "the microphone")
                        << "from" << device.description() << "in" << format;
        capture.received = 0;
        capture.idleWatches = 0;
        capture.watch.invalidate();
        capture.running.store(true);
        return {};
    }

    void closeCapture(Capture &capture)
    {
        if (capture.source) {
            QObject::disconnect(capture.source, nullptr, worker, nullptr);
            capture.source->stop();
            delete capture.source;
            capture.source = nullptr;
        }
        capture.device.reset();
        capture.running.store(false);
    }

    void loseCapture(Capture &capture, const QString &message)
    {
        closeCapture(capture);
        if (!capture.share) {
            report(true, message);
            return;
        }
        qCWarning(lcAudio) << "Shared sound stopped:" << message;
        QMetaObject::invokeMethod(
            q, [q = q, message] { emit q->shareCaptureLost(message); }, Qt::QueuedConnection);
    }

    void inputsChanged(const QList<QAudioDevice> &inputs, bool watch = false)
    {
        inputChanged(microphone, inputs, watch);
        inputChanged(share, inputs, watch);
    }

    // Also from the watch: an input that went silent at the source (no bytes at all for two
    // watches in a row) has stopped, whether or not Qt noticed.
    void inputChanged(Capture &capture, const QList<QAudioDevice> &inputs, bool watch)
    {
        if (!capture.source)
            return;
        if (!listed(inputs, capture.deviceId)) {
            loseCapture(capture, capture.disconnected());
            return;
        }
        // Watches that queued up while this thread was busy say nothing about the device.
        if (!watch || (capture.watch.isValid() && capture.watch.elapsed() < 1500))
            return;
        capture.watch.start();
        const qint64 received = capture.device->received();
        capture.idleWatches = received == capture.received ? capture.idleWatches + 1 : 0;
        capture.received = received;
        if (capture.idleWatches >= 2)
            loseCapture(capture, capture.stopped());
    }

    // ---- Playback

    void render(float *stereo)
    {
        streams.render(mixer, stereo);
        if (tap) {
            for (int i = 0; i < kBlockFrames; ++i)
                tapBlock[size_t(i)] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
            tap(tapBlock.data(), kBlockFrames);
        }
    }

    // Plays on `device` from now on; the present sink keeps playing when that fails.
    std::optional<MediaError> openSink(const QAudioDevice &device)
    {
        const QAudioFormat format = formatFor(device, {{2, QAudioFormat::Float},
                                                       {2, QAudioFormat::Int16},
                                                       {1, QAudioFormat::Float},
                                                       {1, QAudioFormat::Int16}});
        auto output = std::make_unique<Speakers>([this](float *stereo) { render(stereo); });
        if (!output->start(device, format)) {
            qCWarning(lcAudio) << "The output did not open in" << format << "with"
                               << (output->sink() ? output->sink()->error() : QAudio::OpenError);
            return notReadable(QStringLiteral("A saída de áudio não pôde ser aberta."));
        }
        closeSink();
        QAudioSink *sink = output->sink();
        QObject::connect(
            sink, &QAudioSink::stateChanged, worker, [this, sink](QAudio::State state) {
                // As for the microphone: the system's stop, handled after the signal.
                if (state != QAudio::StoppedState)
                    return;
                QMetaObject::invokeMethod(
                    worker,
                    [this, sink] {
                        if (speakers && speakers->sink() == sink) {
                            closeSink();
                            reportOutputFailure(
                                QStringLiteral("A saída de áudio parou de funcionar."));
                        }
                    },
                    Qt::QueuedConnection);
            });
        speakers = std::move(output);
        sinkDeviceId = idOf(device);
        qCInfo(lcAudio) << "Playing on" << device.description() << "in" << format;
        return {};
    }

    void startClock()
    {
        if (clock)
            return;
        clock = std::make_unique<QTimer>();
        clock->setTimerType(Qt::PreciseTimer);
        QObject::connect(clock.get(), &QTimer::timeout, [this] {
            const qint64 due = clockStarted.elapsed() / 10;
            // After a long stall the clock catches up by at most 200 ms, as a device would.
            clockBlocks = std::max(clockBlocks, due - 20);
            for (; clockBlocks < due; ++clockBlocks) {
                render(clockBlock.data());
                mixSink(clockBlock.data(), kBlockFrames);
            }
        });
        clockStarted.start();
        clockBlocks = 0;
        clock->start(5);
    }

    void closeSink()
    {
        clock.reset();
        if (speakers)
            QObject::disconnect(speakers->sink(), nullptr, worker, nullptr);
        speakers.reset();
        sinkDeviceId.clear();
    }

    // Once until another output is chosen, or the first stream opens again.
    void reportOutputFailure(const QString &message)
    {
        if (outputFailureReported)
            return;
        outputFailureReported = true;
        report(false, message);
    }

    // While streams play: on the chosen output, following the system default when that is the
    // choice; a device that went away is reported, and one that comes back is used again.
    void updateOutput(const Outputs &outputs)
    {
        if (streams.openCount() == 0)
            return;
        if (mixSink) {
            startClock();
            return;
        }
        const QAudioDevice wanted = outputs.find(outputSelection);
        if (speakers && !speakers->stalled() && !wanted.isNull() && idOf(wanted) == sinkDeviceId)
            return;
        const bool sinkGone =
            speakers && (!listed(outputs.all, sinkDeviceId) || speakers->stalled());
        std::optional<MediaError> failure;
        if (!wanted.isNull()) {
            failure = openSink(wanted);
            if (!failure)
                return;
        }
        if (speakers && !sinkGone)
            return;
        if (sinkGone) {
            const bool stalled = speakers->stalled();
            closeSink();
            reportOutputFailure(stalled ? QStringLiteral("A saída de áudio parou de funcionar.")
                                        : QStringLiteral("A saída de áudio foi desconectada."));
        } else if (failure) {
            reportOutputFailure(failure->message);
        } else {
            reportOutputFailure(
                outputSelection.isEmpty()
                    ? QStringLiteral("Nenhuma saída de áudio encontrada.")
                    : QStringLiteral("A saída de áudio escolhida não está conectada."));
        }
    }

    std::optional<MediaError> selectOutput(const QString &selection, const Outputs &outputs)
    {
        const QAudioDevice device = outputs.find(selection);
        if (!selection.isEmpty() && device.isNull())
            return notFound(QStringLiteral("A saída de áudio escolhida não está conectada."));
        if (streams.openCount() > 0 && !(speakers && idOf(device) == sinkDeviceId)) {
            if (device.isNull())
                return notFound(QStringLiteral("Nenhuma saída de áudio encontrada."));
            if (auto failure = openSink(device))
                return failure;
        }
        outputSelection = selection;
        outputFailureReported = false;
        return {};
    }
};

AudioEngine::AudioEngine(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->worker = new QObject;
    d->worker->moveToThread(&d->thread);
    d->thread.setObjectName(QStringLiteral("veskar-audio"));
    d->thread.start(QThread::TimeCriticalPriority);
}

// The sound system is only reached once a call uses it: until then the program neither connects
// to the sound server nor looks at its devices.
void AudioEngine::watchDevices()
{
    if (d->devices)
        return;
    // The device list is watched from here, so the media backend starts on this thread.
    d->devices = new QMediaDevices(this);
    connect(d->devices, &QMediaDevices::audioInputsChanged, this, [this] {
        QMetaObject::invokeMethod(d->worker, [d = d.get(), inputs = QMediaDevices::audioInputs()] {
            d->inputsChanged(inputs);
        });
    });
    connect(d->devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        QMetaObject::invokeMethod(d->worker,
                                  [d = d.get(), outputs = Outputs()] { d->updateOutput(outputs); });
    });
    // Qt 6.4 does not announce every change (PulseAudio's removals, a stream the server killed),
    // so the devices are also looked at every two seconds.
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            d->worker, [d = d.get(), inputs = QMediaDevices::audioInputs(), outputs = Outputs()] {
                d->inputsChanged(inputs, true);
                d->updateOutput(outputs);
            });
    });
    watch->start(2000);
}

AudioEngine::~AudioEngine()
{
    if (d->devices)
        disconnect(d->devices, nullptr, this, nullptr);
    d->onAudioThread([this] {
        d->closeCapture(d->microphone);
        d->closeCapture(d->share);
        d->closeSink();
        d->tap = nullptr;
    });
    d->thread.quit();
    d->thread.wait();
    delete d->worker;
}

std::optional<MediaError> AudioEngine::startCapture(const QString &deviceId,
                                                    CaptureCallback callback)
{
    watchDevices();
    const QAudioDevice device =
        findDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), deviceId);
    if (device.isNull()) {
        stopCapture();
        return notFound(deviceId.isEmpty()
                            ? QStringLiteral("Nenhum microfone encontrado.")
                            : QStringLiteral("O microfone escolhido não está conectado."));
    }
    return d->onAudioThread([this, &device, &callback] {
        return d->openCapture(d->microphone, device, std::move(callback));
    });
}

void AudioEngine::stopCapture()
{
    d->onAudioThread([this] { d->closeCapture(d->microphone); });
}

bool AudioEngine::capturing() const
{
    return d->microphone.running.load();
}

std::optional<MediaError> AudioEngine::startShareCapture(const QString &deviceId,
                                                         CaptureCallback callback)
{
    watchDevices();
    const QAudioDevice device = deviceId.isEmpty()
                                    ? QAudioDevice()
                                    : findDevice(QMediaDevices::audioInputs(), {}, deviceId);
    if (device.isNull()) {
        stopShareCapture();
        return notFound(QStringLiteral("A entrada de som do sistema não está disponível."));
    }
    return d->onAudioThread([this, &device, &callback] {
        return d->openCapture(d->share, device, std::move(callback));
    });
}

void AudioEngine::stopShareCapture()
{
    d->onAudioThread([this] { d->closeCapture(d->share); });
}

bool AudioEngine::sharingCapture() const
{
    return d->share.running.load();
}

int AudioEngine::openStream(const QString &key)
{
    watchDevices();
    const int slot = d->mixer.attach(key);
    if (slot < 0 || !d->keys[size_t(slot)].isEmpty())
        return slot;
    d->keys[size_t(slot)] = key;
    d->onAudioThread([this, slot, outputs = Outputs()] {
        d->streams.open(slot);
        if (d->streams.openCount() == 1 && !d->speakers && !d->clock) {
            d->outputFailureReported = false;
            d->updateOutput(outputs);
        }
    });
    return slot;
}

void AudioEngine::pushStream(int slot, const qint16 *data, int frames, int channels, int sampleRate)
{
    d->streams.push(slot, data, frames, channels, sampleRate);
}

void AudioEngine::closeStream(int slot)
{
    if (slot < 0 || slot >= PlaybackMixer::kSlots || d->keys[size_t(slot)].isEmpty())
        return;
    d->mixer.detach(d->keys[size_t(slot)]);
    d->keys[size_t(slot)].clear();
    d->onAudioThread([this, slot] {
        d->streams.close(slot);
        if (d->streams.openCount() == 0)
            d->closeSink();
    });
}

void AudioEngine::setStreamGain(int slot, double gain)
{
    if (slot >= 0 && slot < PlaybackMixer::kSlots && !d->keys[size_t(slot)].isEmpty())
        d->mixer.setGain(d->keys[size_t(slot)], gain);
}

void AudioEngine::setDeafened(bool deafened)
{
    d->mixer.setDeafened(deafened);
}

std::optional<MediaError> AudioEngine::setOutputDevice(const QString &deviceId)
{
    watchDevices();
    const QString selection = deviceId == QLatin1String("default") ? QString() : deviceId;
    return d->onAudioThread(
        [this, &selection, outputs = Outputs()] { return d->selectOutput(selection, outputs); });
}

QString AudioEngine::outputDevice() const
{
    return d->outputSelection;
}

void AudioEngine::setPlaybackTap(std::function<void(const float *, int)> tap)
{
    d->onAudioThread([this, &tap] { d->tap = std::move(tap); });
}

void AudioEngine::setMixSink(MixSink sink)
{
    d->onAudioThread([this, &sink] {
        d->mixSink = std::move(sink);
        if (!d->mixSink)
            d->clock.reset();
    });
}

} // namespace voice
