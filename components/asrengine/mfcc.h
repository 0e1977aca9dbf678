// mfcc.h - what the grammar recogniser compares: per 10 ms frame, the
// frame's energy and its mel cepstrum over the telephone band (so audio of any
// sample rate, a 22 kHz reference or an 8 kHz call oversampled to 16 kHz, gives
// comparable frames), normalised per utterance and extended by its deltas.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace asrengine {

constexpr int kCepstra = 12;
using FeatureFrame = std::array<float, 2 * kCepstra>; // cepstra c1..c12, then their deltas

struct Analysis {
    std::vector<float> energyDb;                       // per frame, dB of full scale
    std::vector<std::array<float, kCepstra>> cepstra; // per frame, not normalised
};

// 25 ms windows every 10 ms.
Analysis Analyse(const int16_t *samples, size_t count, int rate);

// The frames [first, last) of the speech, as the recogniser compares them: cepstral
// mean and variance normalised over the span, with deltas.
std::vector<FeatureFrame> FeaturesOf(const Analysis &analysis, size_t first, size_t last);

struct Span {
    size_t first = 0, last = 0; // frames [first, last); empty when first == last
};

// Where the speech of a recording lies: from the first to the last frame that
// stands clear of the recording's noise floor and within reach of its loudest
// frame; empty when nothing rises well above the floor.
Span SpeechSpan(const std::vector<float> &energyDb);

} // namespace asrengine
