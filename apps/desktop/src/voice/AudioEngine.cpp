#include "AudioEngine.h"

#include "AudioConvert.h"
#include "PlaybackMixer.h"
#include "PlaybackStreams.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QThread>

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

// The outputs as the interface thread saw them: the device list is only read there, since the
// media backend keeps it up to date on that thread.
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
        m_converter.write(data, size, [this](float *block, int frames) {
            if (m_callback)
                m_callback(block, frames);
        });
        return size;
    }
    qint64 readData(char *, qint64) override { return -1; }

private:
    CaptureConverter m_converter;
    AudioEngine::CaptureCallback m_callback;
};

// What the speakers read: the mix, made 10 ms at a time and handed out in whatever amounts the
// device asks for. Everything it needs is allocated in `start`.
class MixDevice : public QIODevice
{
public:
    using Render = std::function<void(float *stereo)>;
    explicit MixDevice(Render render) : m_render(std::move(render)) {}

    bool start(const QAudioFormat &format)
    {
        if (!m_converter.configure(format))
            return false;
        m_bytes.assign(size_t(m_converter.maxBytes(kBlockFrames)), 0);
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    // The mix never runs out; backends that read only what is available get a device buffer's
    // worth at a time.
    qint64 bytesAvailable() const override
    {
        return QIODevice::bytesAvailable() + (m_filled - m_at) +
               m_converter.format().bytesForDuration(kPlaybackBufferUs);
    }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            if (m_at == m_filled) {
                m_render(m_block.data());
                m_filled = m_converter.convert(m_block.data(), kBlockFrames, m_bytes.data());
                m_at = 0;
                if (m_filled == 0)
                    break;
            }
            const qint64 n = std::min<qint64>(size - done, m_filled - m_at);
            std::memcpy(data + done, m_bytes.data() + m_at, size_t(n));
            m_at += int(n);
            done += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    Render m_render;
    OutputConverter m_converter;
    std::array<float, size_t(kBlockFrames) * PlaybackStreams::kChannels> m_block{};
    std::vector<char> m_bytes;
    int m_filled = 0;
    int m_at = 0;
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
    std::array<float, size_t(kBlockFrames) * PlaybackStreams::kChannels> mixed{};
    std::array<float, kBlockFrames> tapBlock{};
    std::function<void(const float *, int)> tap;

    QAudioSource *source = nullptr;
    std::unique_ptr<CaptureDevice> captureDevice;
    QString captureDeviceId;
    std::atomic<bool> capturing{false};

    QString outputSelection; // empty for the system default
    QAudioSink *sink = nullptr;
    std::unique_ptr<MixDevice> mixDevice;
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

    std::optional<MediaError> openCapture(const QAudioDevice &device, CaptureCallback callback)
    {
        closeCapture();
        const QAudioFormat format =
            formatFor(device, {{1, QAudioFormat::Float}, {1, QAudioFormat::Int16}});
        auto target = std::make_unique<CaptureDevice>(std::move(callback));
        if (!target->start(format)) {
            qCWarning(lcAudio) << "The microphone offers no usable format:" << format;
            return notReadable(QStringLiteral("O microfone não pôde ser aberto."));
        }
        auto *input = new QAudioSource(device, format);
        input->setBufferSize(format.bytesForDuration(kCaptureBufferUs));
        input->start(target.get());
        if (input->error() != QAudio::NoError || input->state() == QAudio::StoppedState) {
            qCWarning(lcAudio) << "The microphone did not open:" << input->error();
            delete input;
            return notReadable(QStringLiteral("O microfone não pôde ser aberto."));
        }
        QObject::connect(input, &QAudioSource::stateChanged, worker,
                         [this, input](QAudio::State state) {
                             if (state == QAudio::StoppedState && source == input &&
                                 input->error() != QAudio::NoError)
                                 loseCapture(QStringLiteral("O microfone parou de funcionar."));
                         });
        source = input;
        captureDevice = std::move(target);
        captureDeviceId = idOf(device);
        capturing.store(true);
        return {};
    }

    void closeCapture()
    {
        if (source) {
            QObject::disconnect(source, nullptr, worker, nullptr);
            source->stop();
            delete source;
            source = nullptr;
        }
        captureDevice.reset();
        capturing.store(false);
    }

    void loseCapture(const QString &message)
    {
        closeCapture();
        report(true, message);
    }

    void inputsChanged(const QList<QAudioDevice> &inputs)
    {
        if (source && !listed(inputs, captureDeviceId))
            loseCapture(QStringLiteral("O microfone foi desconectado."));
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
        auto reader = std::make_unique<MixDevice>([this](float *stereo) { render(stereo); });
        if (!reader->start(format)) {
            qCWarning(lcAudio) << "The output offers no usable format:" << format;
            return notReadable(QStringLiteral("A saída de áudio não pôde ser aberta."));
        }
        auto *output = new QAudioSink(device, format);
        output->setBufferSize(format.bytesForDuration(kPlaybackBufferUs));
        output->start(reader.get());
        if (output->error() != QAudio::NoError || output->state() == QAudio::StoppedState) {
            qCWarning(lcAudio) << "The output did not open:" << output->error();
            delete output;
            return notReadable(QStringLiteral("A saída de áudio não pôde ser aberta."));
        }
        closeSink();
        QObject::connect(
            output, &QAudioSink::stateChanged, worker, [this, output](QAudio::State state) {
                if (state == QAudio::StoppedState && sink == output &&
                    output->error() != QAudio::NoError &&
                    output->error() != QAudio::UnderrunError) {
                    closeSink();
                    reportOutputFailure(QStringLiteral("A saída de áudio parou de funcionar."));
                }
            });
        sink = output;
        mixDevice = std::move(reader);
        sinkDeviceId = idOf(device);
        outputFailureReported = false;
        return {};
    }

    void closeSink()
    {
        if (sink) {
            QObject::disconnect(sink, nullptr, worker, nullptr);
            sink->stop();
            delete sink;
            sink = nullptr;
        }
        mixDevice.reset();
        sinkDeviceId.clear();
    }

    // Once until the output works again or another one is chosen.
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
        const QAudioDevice wanted = outputs.find(outputSelection);
        if (sink && !wanted.isNull() && idOf(wanted) == sinkDeviceId)
            return;
        const bool sinkGone = sink && !listed(outputs.all, sinkDeviceId);
        std::optional<MediaError> failure;
        if (!wanted.isNull()) {
            failure = openSink(wanted);
            if (!failure)
                return;
        }
        if (sink && !sinkGone)
            return;
        if (sinkGone) {
            closeSink();
            reportOutputFailure(QStringLiteral("A saída de áudio foi desconectada."));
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
        if (streams.openCount() > 0 && !(sink && idOf(device) == sinkDeviceId)) {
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
    // The device list is watched from here, so the media backend starts on this thread.
    d->devices = new QMediaDevices(this);
    d->worker = new QObject;
    d->worker->moveToThread(&d->thread);
    d->thread.setObjectName(QStringLiteral("veskar-audio"));
    d->thread.start(QThread::TimeCriticalPriority);
    connect(d->devices, &QMediaDevices::audioInputsChanged, this, [this] {
        QMetaObject::invokeMethod(d->worker, [d = d.get(), inputs = QMediaDevices::audioInputs()] {
            d->inputsChanged(inputs);
        });
    });
    connect(d->devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        QMetaObject::invokeMethod(d->worker,
                                  [d = d.get(), outputs = Outputs()] { d->updateOutput(outputs); });
    });
}

AudioEngine::~AudioEngine()
{
    disconnect(d->devices, nullptr, this, nullptr);
    d->onAudioThread([this] {
        d->closeCapture();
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
    const QAudioDevice device =
        findDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), deviceId);
    if (device.isNull()) {
        stopCapture();
        return notFound(deviceId.isEmpty()
                            ? QStringLiteral("Nenhum microfone encontrado.")
                            : QStringLiteral("O microfone escolhido não está conectado."));
    }
    return d->onAudioThread(
        [this, &device, &callback] { return d->openCapture(device, std::move(callback)); });
}

void AudioEngine::stopCapture()
{
    d->onAudioThread([this] { d->closeCapture(); });
}

bool AudioEngine::capturing() const
{
    return d->capturing.load();
}

int AudioEngine::openStream(const QString &key)
{
    const int slot = d->mixer.attach(key);
    if (slot < 0 || !d->keys[size_t(slot)].isEmpty())
        return slot;
    d->keys[size_t(slot)] = key;
    d->onAudioThread([this, slot, outputs = Outputs()] {
        d->streams.open(slot);
        if (d->streams.openCount() == 1 && !d->sink) {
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

} // namespace voice
