/*
 * Synthesises two repeating cadences and a one-shot digit string, sample by sample, and adds them
 * to a speaker block. set() and playDigits() only change state; mixInto() advances it, with clock_
 * giving all tones a common phase.
 */
#include "tones.h"

#include <algorithm>
#include <cmath>

namespace sipagent {

namespace {

constexpr double kCallProgressHz = 450;
constexpr int kToneAmplitude = 6000; // about -15 dBFS per tone
constexpr double kDigitSeconds = 0.1;
constexpr double kDigitGapSeconds = 0.1;

// The DTMF pair of a digit (row, column in Hz); {0, 0} for none.
std::pair<double, double> dtmfPair(char digit)
{
    // The fifth char of each row is the string terminator; the search stops before it.
    static const char keys[4][5] = {"123A", "456B", "789C", "*0#D"};
    static const double rows[4] = {697, 770, 852, 941};
    static const double cols[4] = {1209, 1336, 1477, 1633};
    const char d = char(std::toupper(static_cast<unsigned char>(digit)));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (keys[r][c] == d)
                return {rows[r], cols[c]};
    return {0, 0};
}

} // namespace

LocalTones::LocalTones(int rate) : rate_(rate)
{
    busy_.onSamples = size_t(rate * 0.35);
    busy_.period = 2 * busy_.onSamples;
    fail_.onSamples = size_t(rate * 0.7);
    fail_.period = 2 * fail_.onSamples;
}

void LocalTones::set(ToneKind kind, bool on)
{
    Cadence &c = kind == ToneKind::Busy ? busy_ : fail_;
    // Switching on a tone that already sounds must not restart its cadence.
    if (on && !c.on)
        c.pos = 0;
    c.on = on;
}

void LocalTones::playDigits(const std::string &digits)
{
    digits_ = digits;
    digitPos_ = 0;
}

void LocalTones::stopDigits()
{
    digits_.clear();
    digitPos_ = 0;
}

bool LocalTones::playing() const { return busy_.on || fail_.on || !digits_.empty(); }

int16_t LocalTones::cadenceSample(Cadence &c, double hz)
{
    if (!c.on)
        return 0;
    const bool sounding = c.pos < c.onSamples;
    // The position also moves through the silent half, otherwise the tone would never return.
    c.pos = (c.pos + 1) % c.period;
    return sounding ? int16_t(kToneAmplitude * std::sin(2 * M_PI * hz * double(clock_) / rate_)) : 0;
}

int16_t LocalTones::digitSample()
{
    if (digits_.empty())
        return 0;
    const size_t toneLen = size_t(rate_ * kDigitSeconds);
    const size_t step = toneLen + size_t(rate_ * kDigitGapSeconds);
    // At 8000 Hz a step is 1600 samples, 800 of them tone: position 2000 is digit 1, 400 samples
    // in, so it sounds.
    const size_t index = digitPos_ / step;
    const bool sounding = digitPos_ % step < toneLen;
    // An unknown character gives 0 Hz, hence silence, but still takes its full step.
    const auto [low, high] = dtmfPair(digits_[index]);
    // Clears digits_ after the last gap, so playing() stays true through that silence; this sample
    // uses values already read.
    if (++digitPos_ >= step * digits_.size())
        stopDigits();
    if (!sounding)
        return 0;
    const double t = double(clock_) / rate_;
    // Halving keeps the pair's sum within kToneAmplitude.
    return int16_t(kToneAmplitude * (std::sin(2 * M_PI * low * t) + std::sin(2 * M_PI * high * t)) / 2);
}

void LocalTones::mixInto(int16_t *out, size_t count)
{
    if (!playing())
        return;
    for (size_t i = 0; i < count; ++i, ++clock_) {
        // Summed as int because tones can overlap: 32767 plus three times 6000 would overflow
        // int16_t before the clamp.
        const int v = out[i] + cadenceSample(busy_, kCallProgressHz) + cadenceSample(fail_, kCallProgressHz) + digitSample();
        out[i] = int16_t(std::clamp(v, -32768, 32767));
    }
}

} // namespace sipagent
