#pragma once

#include <vector>

namespace voice {

// Changes the sample rate of interleaved float audio as a stream: blocks of any size go in one
// after the other and come out as one continuous signal, a fraction of a millisecond late. Each
// output sample is a windowed-sinc interpolation of the input, band-limited to 90 % of the
// lower rate's Nyquist frequency, so going down does not fold high tones back into the voice.
// Everything is allocated at construction for the widest case; `configure`, `reset` and
// `process` allocate nothing.
class Resampler
{
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kMinRate = 8000;
    static constexpr int kMaxRate = 192000;

    Resampler();

    // False (and nothing changes) for rates outside kMinRate..kMaxRate or a channel count
    // outside 1..kMaxChannels. Forgets the signal so far.
    bool configure(int inputRate, int outputRate, int channels);
    void reset();

    int inputRate() const { return m_inputRate; }
    int outputRate() const { return m_outputRate; }
    int channels() const { return m_channels; }

    // The most frames `process` gives for `inputFrames` frames in.
    int maxOutput(int inputFrames) const;
    // Takes `frames` frames; writes the frames now complete to `out` and returns their count.
    int process(const float *in, int frames, float *out);

private:
    void interpolate(double at, float *out) const;

    int m_inputRate = 48000;
    int m_outputRate = 48000;
    int m_channels = 1;
    double m_step = 1;            // input frames per output frame
    double m_cutoff = 1;          // of the input's Nyquist frequency
    double m_reach = 0;           // input frames each side of an output sample the filter reads
    int m_margin = 0;             // whole frames kept each side
    std::vector<float> m_history; // interleaved input frames still needed
    int m_frames = 0;             // frames in m_history
    double m_time = 0;            // where the next output falls, in m_history frames
};

} // namespace voice
