/*
 * Converts device bytes to mono engine floats, remote int16 frames to stereo engine floats, and
 * the stereo mix to device bytes. On the way in, channels are mixed before the rate changes; on
 * the way out, the rate changes before samples are spread over the device's channels. The
 * resampler therefore handles one or two channels, however many the device has. The capture and
 * output converters need a successful configure() first, because frame sizes and buffers depend on
 * it.
 */
#include "AudioConvert.h"

#include <cmath>

namespace voice {

namespace {
// With samples of at most four bytes, a frame is at most 128 bytes, which has to fit in the 256
// bytes of m_partial.
constexpr int kMaxDeviceChannels = 32;
// Device bytes decoded at a time.
constexpr int kCapturePiece = 1024;

// Integer samples are divided by the size of their negative range, so Int16 -32768 gives exactly
// -1.0 and 32767 just under 1.0. The bytes are copied out because p need not be aligned for the
// sample type.
float sampleAt(const char *p, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return (float(static_cast<unsigned char>(*p)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, p, sizeof v);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        // A device that sends garbage must not poison the processing after it.
        return std::isfinite(v) ? v : 0.0f;
    }
    default:
        return 0.0f;
    }
}

// Clamping first and scaling by the positive maximum keeps the integer casts in range: 1.0 gives
// 32767, where a factor of 32768 would overflow qint16. For UInt8, -1.0, 0 and 1.0 become 1, 128
// and 255.
void putSample(float v, char *p, QAudioFormat::SampleFormat format)
{
    v = std::clamp(v, -1.0f, 1.0f);
    switch (format) {
    case QAudioFormat::UInt8:
        *p = char(static_cast<unsigned char>(std::lround(128.0f + v * 127.0f)));
        break;
    case QAudioFormat::Int16: {
        const qint16 s = qint16(std::lround(v * 32767.0f));
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case QAudioFormat::Int32: {
        // Computed in double because a float cannot hold 2147483647; it would round up to
        // 2147483648 and overflow.
        const qint32 s = qint32(std::llround(double(v) * 2147483647.0));
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case QAudioFormat::Float:
        std::memcpy(p, &v, sizeof v);
        break;
    default:
        break;
    }
}
} // namespace

bool isConvertible(const QAudioFormat &format)
{
    return format.sampleFormat() != QAudioFormat::Unknown && format.channelCount() >= 1 &&
           format.channelCount() <= kMaxDeviceChannels &&
           format.sampleRate() >= Resampler::kMinRate && format.sampleRate() <= Resampler::kMaxRate;
}

// ---- Capture

CaptureConverter::CaptureConverter()
    : m_mono(kCapturePiece),
      m_resampled(size_t(kCapturePiece) * kEngineRate / Resampler::kMinRate + 4)
{
}

bool CaptureConverter::configure(const QAudioFormat &format)
{
    if (!isConvertible(format))
        return false;
    m_format = format;
    m_bytesPerFrame = format.bytesPerFrame();
    m_resampling = format.sampleRate() != kEngineRate;
    m_resampler.configure(format.sampleRate(), kEngineRate, 1);
    // A partial frame or a half-filled block from the previous format must not run into the new
    // audio.
    m_partialBytes = 0;
    m_filled = 0;
    return true;
}

// Consumes at least one byte whenever there are any, which is what lets the loop in write() end.
int CaptureConverter::decode(const char *&data, qint64 &bytes)
{
    const int channels = m_format.channelCount();
    const int sampleBytes = m_format.bytesPerSample();
    const QAudioFormat::SampleFormat type = m_format.sampleFormat();
    const auto frameAt = [&](const char *frame) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(frame + c * sampleBytes, type);
        return sum / float(channels);
    };

    // Handles a frame split between writes. With 4-byte frames, a 10-byte write yields two frames
    // and parks two bytes here; the next write supplies the other two, and that frame is returned
    // alone before the bulk path resumes.
    if (m_partialBytes > 0 || bytes < m_bytesPerFrame) {
        const int take = int(std::min<qint64>(bytes, m_bytesPerFrame - m_partialBytes));
        std::memcpy(m_partial.data() + m_partialBytes, data, size_t(take));
        m_partialBytes += take;
        data += take;
        bytes -= take;
        if (m_partialBytes < m_bytesPerFrame)
            return 0;
        m_partialBytes = 0;
        m_mono[0] = frameAt(m_partial.data());
        return 1;
    }
    // The limit counts frames and matches the size of m_mono; write() calls again for the rest.
    const int frames = int(std::min<qint64>(bytes / m_bytesPerFrame, kCapturePiece));
    for (int i = 0; i < frames; ++i)
        m_mono[size_t(i)] = frameAt(data + qint64(i) * m_bytesPerFrame);
    data += qint64(frames) * m_bytesPerFrame;
    bytes -= qint64(frames) * m_bytesPerFrame;
    return frames;
}

// ---- Remote streams

StreamConverter::StreamConverter()
    : m_stereo(size_t(kPiece) * kChannels),
      m_resampled((size_t(kPiece) * kEngineRate / Resampler::kMinRate + 4) * kChannels)
{
}

void StreamConverter::reset()
{
    // At this rate convertPiece() bypasses the resampler until accept() sees a different one.
    m_rate = kEngineRate;
    m_resampler.configure(kEngineRate, kEngineRate, kChannels);
}

bool StreamConverter::accept(int channels, int sampleRate)
{
    if (channels < 1 || channels > kMaxInputChannels || sampleRate < Resampler::kMinRate ||
        sampleRate > Resampler::kMaxRate)
        return false;
    // Only a new rate needs a new setup. A changed channel count does not, as the resampler is
    // always fed stereo.
    if (sampleRate != m_rate) {
        m_rate = sampleRate;
        m_resampler.configure(sampleRate, kEngineRate, kChannels);
    }
    return true;
}

// Takes at most kPiece frames, the room in m_stereo. The result points into a member buffer that
// the next call overwrites, so the sink must use it before returning.
const float *StreamConverter::convertPiece(const qint16 *data, int frames, int channels, int &count)
{
    constexpr float kScale = 1.0f / 32768.0f;
    float *out = m_stereo.data();
    for (int i = 0; i < frames; ++i, data += channels, out += kChannels) {
        if (channels == 1) {
            out[0] = out[1] = float(data[0]) * kScale;
        } else if (channels == 2) {
            out[0] = float(data[0]) * kScale;
            out[1] = float(data[1]) * kScale;
        } else {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += float(data[c]);
            // Dividing by the channel count keeps the level: six channels at 16384 give 0.5 on
            // both sides.
            out[0] = out[1] = sum * kScale / float(channels);
        }
    }
    if (m_rate == kEngineRate) {
        count = frames;
        return m_stereo.data();
    }
    count = m_resampler.process(m_stereo.data(), frames, m_resampled.data());
    return m_resampled.data();
}

// ---- Playback

bool OutputConverter::configure(const QAudioFormat &format)
{
    if (!isConvertible(format))
        return false;
    m_format = format;
    m_resampling = format.sampleRate() != kEngineRate;
    m_resampler.configure(kEngineRate, format.sampleRate(), StreamConverter::kChannels);
    m_resampled.assign(size_t(m_resampler.maxOutput(kBlockFrames)) * StreamConverter::kChannels,
                       0.0f);
    return true;
}

int OutputConverter::maxBytes(int frames) const
{
    // Callers size their buffer from this, so it uses the resampler's upper bound; convert() may
    // write less.
    const int deviceFrames = m_resampling ? m_resampler.maxOutput(frames) : frames;
    return deviceFrames * m_format.bytesPerFrame();
}

int OutputConverter::convert(const float *stereo, int frames, char *out)
{
    if (!m_resampling)
        return write(stereo, frames, out);
    int total = 0;
    // The resampler's room is for one engine block: larger ones go through in pieces.
    for (int at = 0; at < frames; at += kBlockFrames) {
        const int take = std::min(kBlockFrames, frames - at);
        const int count = m_resampler.process(stereo + size_t(at) * StreamConverter::kChannels,
                                              take, m_resampled.data());
        total += write(m_resampled.data(), count, out + total);
    }
    return total;
}

int OutputConverter::write(const float *stereo, int frames, char *out) const
{
    const int channels = m_format.channelCount();
    const int sampleBytes = m_format.bytesPerSample();
    const QAudioFormat::SampleFormat type = m_format.sampleFormat();
    char *p = out;
    for (int i = 0; i < frames; ++i, stereo += StreamConverter::kChannels) {
        if (channels == 1) {
            // Halving the sum keeps two full-scale sides at 1.0 instead of clipping.
            putSample(0.5f * (stereo[0] + stereo[1]), p, type);
            p += sampleBytes;
            continue;
        }
        // The test on c also keeps the read inside the frame: stereo[2] would already be the next
        // frame's left sample.
        for (int c = 0; c < channels; ++c, p += sampleBytes)
            putSample(c < 2 ? stereo[c] : 0.0f, p, type);
    }
    return int(p - out);
}

} // namespace voice
