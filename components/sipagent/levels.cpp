/*
 * Converts the host's level and percentage numbers into linear gains, applies them to 16-bit
 * samples, and measures a buffer's peak, which signalLevel scales to 0..255.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sipagent {

double gainFromLevel(int level) { return std::max(0, level / 128 + 1); }

double gainFromPercent(int percent) { return std::max(0, percent) / 100.0; }

int signalLevel(int peakAmplitude)
{
    const int peak = std::clamp(peakAmplitude, 0, 32768);
    // Adding half the divisor rounds to nearest: a peak of 64 gives 0, 65 gives 1.
    return std::min(255, (peak * 255 + 16384) / 32768);
}

int16_t withGain(int16_t sample, double gain)
{
    if (gain == 1.0)
        return sample;
    return int16_t(std::clamp(std::lround(sample * gain), -32768L, 32767L));
}

void applyGain(int16_t *samples, size_t count, double gain)
{
    if (gain == 1.0)
        return;
    for (size_t i = 0; i < count; ++i)
        samples[i] = withGain(samples[i], gain);
}

int peakOf(const int16_t *samples, size_t count)
{
    int peak = 0;
    // Widened to int because -32768 has magnitude 32768, beyond int16_t.
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

} // namespace sipagent
