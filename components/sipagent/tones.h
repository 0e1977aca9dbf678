/*
 * tones.h - the local tones the agent hears on the headset.
 *
 * Busy: 450 Hz, 350 ms on, 350 ms off; fail (congestion): 450 Hz, 700 ms on,
 * 700 ms off; both repeat while switched on. Digits: each digit's DTMF pair
 * for 100 ms, then 100 ms of silence, once through. The tones are added to
 * what the speaker plays; they never reach the far end or a recording.
 * Not thread-safe: the owner (AudioTap) serialises access.
 */
#ifndef SIPAGENT_TONES_H
#define SIPAGENT_TONES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sipagent {

enum class ToneKind { Busy, Fail };

class LocalTones {
public:
    explicit LocalTones(int rate);

    void set(ToneKind kind, bool on);
    void playDigits(const std::string &digits); // replaces digits still playing
    void stopDigits();
    bool playing() const;

    // Adds the tones of the next count samples to out (saturating).
    void mixInto(int16_t *out, size_t count);

private:
    struct Cadence {
        bool on = false;
        size_t onSamples = 0;
        size_t period = 0;
        size_t pos = 0;
    };
    int16_t cadenceSample(Cadence &c, double hz);
    int16_t digitSample();

    const int rate_;
    Cadence busy_;
    Cadence fail_;
    std::string digits_;
    size_t digitPos_ = 0; // samples into digits_
    uint64_t clock_ = 0;  // samples since start, the phase of every tone
};

} // namespace sipagent

#endif
