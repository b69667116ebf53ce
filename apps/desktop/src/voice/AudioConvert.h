#pragma once

#include "AudioEngine.h"
#include "Resampler.h"

#include <QAudioFormat>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// The conversions between the engine's own audio (float, kEngineRate, 10 ms blocks) and what
// devices and remote streams deliver or take. Each converter allocates when it is built or
// configured, never while converting.
namespace voice {

// A device format the converters can read and write: a known sample type, at least one
// channel, a rate the resampler takes.
bool isConvertible(const QAudioFormat &format);

// The microphone, in whatever format the device gave, as exact blocks of kBlockFrames mono
// float frames at kEngineRate: the channels averaged, the rate changed when it differs.
class CaptureConverter
{
public:
    CaptureConverter();

    // False, changing nothing, when the format is not convertible. Starts afresh.
    bool configure(const QAudioFormat &format);

    // The device's bytes, in pieces of any size: a frame may be split between two writes.
    // `onBlock(float *block, int frames)` gets every completed block and may change it in place.
    template <typename Fn> void write(const char *data, qint64 bytes, Fn &&onBlock)
    {
        while (bytes > 0) {
            const int frames = decode(data, bytes);
            if (frames == 0)
                continue;
            int count = frames;
            const float *mono = m_mono.data();
            if (m_resampling) {
                count = m_resampler.process(m_mono.data(), frames, m_resampled.data());
                mono = m_resampled.data();
            }
            while (count > 0) {
                const int take = std::min(count, kBlockFrames - m_filled);
                std::memcpy(m_block.data() + m_filled, mono, sizeof(float) * size_t(take));
                m_filled += take;
                mono += take;
                count -= take;
                if (m_filled == kBlockFrames) {
                    m_filled = 0;
                    onBlock(m_block.data(), kBlockFrames);
                }
            }
        }
    }

private:
    // Turns the next bytes into mono frames in m_mono, moving `data` on; 0 when they only
    // completed part of a frame.
    int decode(const char *&data, qint64 &bytes);

    QAudioFormat m_format;
    int m_bytesPerFrame = 0;
    bool m_resampling = false;
    Resampler m_resampler;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
    std::array<char, 256> m_partial{}; // the start of a frame split between writes
    int m_partialBytes = 0;
    std::array<float, kBlockFrames> m_block{};
    int m_filled = 0;
};

// One remote stream's interleaved int16 frames, at any rate and channel count, as stereo float
// at kEngineRate. A mono stream is heard in both ears; more than two channels are averaged.
class StreamConverter
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kMaxInputChannels = 8;

    StreamConverter();
    void reset();

    // `sink(const float *stereo, int frames)` gets the converted audio in pieces. False, and
    // nothing converted, for a rate or channel count it cannot take.
    template <typename Fn>
    bool convert(const qint16 *data, int frames, int channels, int sampleRate, Fn &&sink)
    {
        if (!accept(channels, sampleRate))
            return false;
        while (frames > 0) {
            const int take = std::min(frames, kPiece);
            int count = 0;
            const float *out = convertPiece(data, take, channels, count);
            if (count > 0)
                sink(out, count);
            data += size_t(take) * channels;
            frames -= take;
        }
        return true;
    }

private:
    static constexpr int kPiece = 480;
    bool accept(int channels, int sampleRate);
    const float *convertPiece(const qint16 *data, int frames, int channels, int &count);

    int m_rate = kEngineRate;
    Resampler m_resampler;
    std::vector<float> m_stereo;
    std::vector<float> m_resampled;
};

// Engine blocks (stereo float at kEngineRate) in a playback device's own format: the rate
// changed when it differs, mono as the average of both sides, beyond two channels the sides
// in the first two and silence in the others.
class OutputConverter
{
public:
    bool configure(const QAudioFormat &format);
    const QAudioFormat &format() const { return m_format; }
    // The most bytes `convert` writes for `frames` engine frames.
    int maxBytes(int frames) const;
    // Returns the bytes written to `out`.
    int convert(const float *stereo, int frames, char *out);

private:
    int write(const float *stereo, int frames, char *out) const;

    QAudioFormat m_format;
    bool m_resampling = false;
    Resampler m_resampler;
    std::vector<float> m_resampled;
};

} // namespace voice
