/*
 * levels.h - the host's volume numbers turned into gains and back.
 *
 * Microphone and speaker levels: the gain is level / 128 truncated toward
 * zero, + 1, never below 0: -128 mutes, -127 .. 127 leave the sound
 * unchanged, 128 doubles it, 256 triples it.
 * Play and record levels are percentages, 100 = unchanged.
 * Signal levels are 0..255, linear in amplitude (255 = full scale).
 */
#ifndef SIPAGENT_LEVELS_H
#define SIPAGENT_LEVELS_H

#include <cstddef>
#include <cstdint>

namespace sipagent {

double gainFromLevel(int level);
double gainFromPercent(int percent);
int signalLevel(int peakAmplitude);  // peak of |sample|, 0..32768

// Multiplies a sample by gain with saturation.
int16_t withGain(int16_t sample, double gain);
// Multiplies samples by gain with saturation; gain 1 leaves them as they are.
void applyGain(int16_t *samples, size_t count, double gain);
int peakOf(const int16_t *samples, size_t count);

} // namespace sipagent

#endif
