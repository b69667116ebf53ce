/*
 * Carries 10 ms microphone blocks into the LiveKit library and hands the library's audio and video
 * frames on to mixer slots and viewers. A sender copies each block into a ring buffer and sends a
 * capture request whose id names the sender and the frame; the answer comes back through the
 * router's take(), which finds the sender by that id and frees the buffer. Audio streams and
 * senders share one lock, video streams have another, and the ring's flags are atomics because
 * capture and answers may run on different threads. A retired sender stays in the router's table
 * until its last buffer is answered.
 */
#include "LiveKitAudioPath.h"

#include "VideoFrames.h"

#include "LiveKitCore.h"
#include "ffi.pb.h"
#include "voice/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace {

// The library names pixel formats by their byte order; Qt's RGB32 is the word 0xffRRGGBB.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr auto kViewerFormat = livekit::proto::BGRA;
#else
constexpr auto kViewerFormat = livekit::proto::ARGB;
#endif

// Capture requests carry ids of our own choosing: the top bits tell them from the library's,
// then the sender and the frame's sequence number.
constexpr quint64 kOwnIds = quint64(1) << 62;

// Sender 3 with sequence 18 gives 0x4000000300000012. The sender must fit in 30 bits, or it would
// run into the marker bits; createSender() keeps to that.
quint64 frameId(quint32 sender, quint32 sequence)
{
    return kOwnIds | (quint64(sender) << 32) | sequence;
}

qint16 toSample(float value)
{
    // Clamping first keeps the product within ±32767, so the cast cannot overflow: 1.7 becomes
    // 32767.
    return qint16(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

MicrophoneSender::MicrophoneSender(LiveKitCore *core, quint64 source, quint64 apm,
                                   voice::MicrophoneGainProcessor *processor, quint32 id)
    : m_core(core), m_source(source), m_apm(apm), m_processor(processor), m_id(id),
      m_processRequest(std::make_unique<livekit::proto::FfiRequest>()),
      m_referenceRequest(std::make_unique<livekit::proto::FfiRequest>()),
      m_frameRequest(std::make_unique<livekit::proto::FfiRequest>())
{
    // The 10 ms requests are built once; per block only the frame's id and buffer change, and
    // they go out through reused storage, so the audio threads allocate nothing per block.
    const auto describe = [this](auto *message, const qint16 *data) {
        message->set_apm_handle(m_apm);
        message->set_data_ptr(quint64(data));
        message->set_size(kFrames * sizeof(qint16)); // in bytes: exactly 10 ms
        message->set_sample_rate(48000);
        message->set_num_channels(1);
    };
    describe(m_processRequest->mutable_apm_process_stream(), m_processing.data());
    describe(m_referenceRequest->mutable_apm_process_reverse_stream(), m_reference.data());
    auto *frame = m_frameRequest->mutable_capture_audio_frame();
    frame->set_source_handle(m_source);
    frame->set_request_async_id(0);
    auto *buffer = frame->mutable_buffer();
    buffer->set_data_ptr(0);
    buffer->set_num_channels(1);
    buffer->set_sample_rate(48000);
    buffer->set_samples_per_channel(kFrames);
    m_captureBytes.reserve(256);
    m_referenceBytes.reserve(256);
}

MicrophoneSender::~MicrophoneSender() = default;

quint32 MicrophoneSender::senderOf(quint64 asyncId)
{
    // Bit 62 set and bit 63 clear mark an id from frameId(). Zero can mean "not ours" because
    // createSender() numbers senders from 1.
    if ((asyncId >> 62) != 1)
        return 0;
    return quint32((asyncId >> 32) & 0x3fffffff);
}

void MicrophoneSender::capture(float *block, int frames)
{
    if (m_stopped.load(std::memory_order_acquire))
        return;
    // Checked before anything touches the block: the loops below read and write exactly kFrames
    // samples.
    if (frames != kFrames) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (m_apm) {
        // Processed in place; when the library refuses, the samples come back as they went.
        std::transform(block, block + kFrames, m_processing.begin(), toSample);
        m_core->send(*m_processRequest, m_captureBytes);
        // Dividing by 32768 rather than 32767 keeps even the lowest int16 value within -1.0.
        std::transform(m_processing.begin(), m_processing.end(), block,
                       [](qint16 sample) { return float(sample) / 32768.0f; });
    }
    if (m_processor)
        m_processor->chain().process(block, frames, 1);
    // Muting comes after the processing and the gain chain, so both keep following the signal
    // while muted. No silence is sent and no sequence number is used up.
    if (m_muted.load(std::memory_order_relaxed))
        return;

    // Frames go out in ring order and the library answers them in that order, so a taken
    // buffer means the library is behind: this block is dropped, the ring is left as it is.
    const int slot = int(m_sequence % kRing);
    // Sequence 18 falls on slot 2, last used by sequence 2. A drop leaves m_sequence alone, so the
    // next block tries the same slot again.
    bool free = false;
    if (!m_taken[slot].compare_exchange_strong(free, true)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::transform(block, block + kFrames, m_ring[slot].begin(), toSample);
    auto *frame = m_frameRequest->mutable_capture_audio_frame();
    frame->set_request_async_id(frameId(m_id, m_sequence));
    frame->mutable_buffer()->set_data_ptr(quint64(m_ring[slot].data()));
    // Advancing before the send is harmless to the answer: release() works out the slot from the
    // id, not from this counter.
    ++m_sequence;
    // When the send fails the buffer is given back here, as release() would otherwise do on the
    // answer.
    if (!m_core->send(*m_frameRequest, m_captureBytes))
        m_taken[slot].store(false);
}

void MicrophoneSender::reference(const float *block, int frames)
{
    if (!m_apm || m_stopped.load(std::memory_order_acquire))
        return;
    // Whole 10 ms pieces only: the audio processing takes nothing else.
    for (int at = 0; at + kFrames <= frames; at += kFrames) {
        // A block of 960 frames makes two requests through the same buffer. The result is not read
        // back, so what is played stays unchanged.
        std::transform(block + at, block + at + kFrames, m_reference.begin(), toSample);
        m_core->send(*m_referenceRequest, m_referenceBytes);
    }
}

void MicrophoneSender::release(quint64 asyncId)
{
    // The low 32 bits are the sequence number, so this finds the slot capture() chose: 18 gives
    // slot 2.
    m_taken[(asyncId & 0xffffffff) % kRing].store(false);
}

bool MicrophoneSender::idle() const
{
    return std::none_of(m_taken.begin(), m_taken.end(),
                        [](const std::atomic<bool> &taken) { return taken.load(); });
}

LiveKitAudioRouter::LiveKitAudioRouter(LiveKitCore *core) : m_core(core)
{
}

bool LiveKitAudioRouter::take(const livekit::proto::FfiEvent &event)
{
    if (event.has_audio_stream_event() && event.audio_stream_event().has_frame_received()) {
        const auto &frame = event.audio_stream_event().frame_received().frame();
        const auto &info = frame.info();
        {
            // Held during the push as well, so removeStream() waits for a push in progress and the
            // slot can be closed once it returns.
            std::lock_guard lock(m_lock);
            const auto stream = m_streams.constFind(event.audio_stream_event().stream_handle());
            // The limits allow at most one second of sound per frame, 48000 samples per channel at
            // 48 kHz, and keep the int casts below in range.
            const bool sane = info.data_ptr() != 0 && info.num_channels() >= 1 &&
                              info.num_channels() <= 8 && info.sample_rate() >= 8000 &&
                              info.sample_rate() <= 192000 &&
                              info.samples_per_channel() <= info.sample_rate();
            if (stream != m_streams.constEnd() && sane)
                stream->engine->pushStream(stream->slot,
                                           reinterpret_cast<const qint16 *>(info.data_ptr()),
                                           int(info.samples_per_channel()),
                                           int(info.num_channels()), int(info.sample_rate()));
        }
        // Dropped only after the push, which reads the samples through the frame's pointer.
        m_core->dropHandle(frame.handle().id());
        return true;
    }
    if (event.has_video_stream_event() && event.video_stream_event().has_frame_received()) {
        const auto &buffer = event.video_stream_event().frame_received().buffer();
        const auto &info = buffer.info();
        {
            std::lock_guard lock(m_videoLock);
            const auto frames = m_videoStreams.value(event.video_stream_event().stream_handle());
            const quint32 width = info.width();
            // Without a stride the rows are taken as packed at 4 bytes per pixel: 1280 pixels make
            // 5120 bytes.
            const quint32 stride = info.has_stride() ? info.stride() : width * 4;
            if (frames && info.type() == kViewerFormat && info.data_ptr() != 0)
                frames->present(reinterpret_cast<const uchar *>(info.data_ptr()), int(width),
                                int(info.height()), int(stride));
        }
        m_core->dropHandle(buffer.handle().id());
        return true;
    }
    if (event.has_capture_audio_frame()) {
        const quint64 id = event.capture_audio_frame().async_id();
        const quint32 sender = MicrophoneSender::senderOf(id);
        // An id that is not ours is left to the caller.
        if (sender == 0)
            return false;
        std::lock_guard lock(m_lock);
        const auto found = m_senders.constFind(sender);
        if (found != m_senders.constEnd()) {
            (*found)->release(id);
            // The buffer is released first, so the last outstanding answer finds the sender idle
            // and removes it from the table.
            if (m_retired.contains(sender) && (*found)->idle()) {
                m_retired.removeOne(sender);
                m_senders.erase(found);
            }
        }
        // Also for a sender already gone: the id is ours, so nobody else has a use for the answer.
        return true;
    }
    return false;
}

void LiveKitAudioRouter::addStream(quint64 stream, voice::AudioEngine *engine, int slot)
{
    std::lock_guard lock(m_lock);
    m_streams.insert(stream, Sink{engine, slot});
}

void LiveKitAudioRouter::removeStream(quint64 stream)
{
    std::lock_guard lock(m_lock);
    m_streams.remove(stream);
}

int LiveKitAudioRouter::videoFormat()
{
    return kViewerFormat;
}

void LiveKitAudioRouter::addVideoStream(quint64 stream, std::shared_ptr<VideoFrames> frames)
{
    std::lock_guard lock(m_videoLock);
    m_videoStreams.insert(stream, std::move(frames));
}

void LiveKitAudioRouter::removeVideoStream(quint64 stream)
{
    // Waits for a picture being presented under the same lock.
    std::lock_guard lock(m_videoLock);
    m_videoStreams.remove(stream);
}

std::shared_ptr<MicrophoneSender>
LiveKitAudioRouter::createSender(quint64 source, quint64 apm,
                                 voice::MicrophoneGainProcessor *processor)
{
    std::lock_guard lock(m_lock);
    const quint32 id = m_nextSender;
    // Counts from 1 to 0x3fffffff and then starts at 1 again, so it never yields 0 and always fits
    // frameId().
    m_nextSender = m_nextSender % 0x3fffffff + 1;
    auto sender = std::make_shared<MicrophoneSender>(m_core, source, apm, processor, id);
    m_senders.insert(id, sender);
    return sender;
}

void LiveKitAudioRouter::retire(const std::shared_ptr<MicrophoneSender> &sender)
{
    if (!sender)
        return;
    // Stopped before the idle check, so that later blocks take no more buffers.
    sender->stop();
    std::lock_guard lock(m_lock);
    // take() releases buffers under this same lock, so the last answer cannot slip in between
    // finding the sender busy and listing it as retired; it would then stay in the table for good.
    if (sender->idle())
        m_senders.remove(sender->id());
    else if (!m_retired.contains(sender->id()))
        m_retired.append(sender->id());
}
