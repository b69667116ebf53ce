#pragma once

#include <QByteArray>
#include <QObject>

// The short tone of a new message, synthesised and played on the default audio output. Every
// tone is a sound of its own; tones that overlap are mixed by the system. A tone's resources go
// once it has played.
class MessageTone : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleRate = 48000;
    static constexpr double kDuration = 0.17; // seconds

    using QObject::QObject;

    // The tone at `volume` (0..100) as mono 32-bit float samples at kSampleRate: a sine gliding
    // exponentially from 620 Hz to 820 Hz over 80 ms, its gain rising linearly to
    // volume/100 × 0.08 in 15 ms, then falling exponentially to 0.0001 at 160 ms; the sound stops
    // at 170 ms.
    static QByteArray render(int volume);
    // The gain envelope and the frequency at time `t` seconds, as render() uses them.
    static double gainAt(double t, int volume);
    static double frequencyAt(double t);

    // Plays one tone; nothing (and no error) where there is no audio output.
    virtual void play(int volume);
};
