// mfcc.h - what the grammar recogniser compares: per 10 ms frame, the
// frame's energy and its mel cepstrum over the telephone band (so audio of any
// sample rate, a 22 kHz reference or an 8 kHz call oversampled to 16 kHz, gives
// comparable frames), normalised per utterance and extended by its deltas.
#pragma once
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace asrengine {

constexpr int kCepstra = 8; // the spectral envelope without finer detail of the voice: other voices lie nearer
constexpr int kMelFilters = 24;
using FeatureFrame = std::array<float, 2 * kCepstra>; // cepstra c1..c8, then their deltas
using MelFrame = std::array<double, kMelFilters>;      // filter energies (power)

// The level (dB of a full-scale band power) digital silence and dither are both
// taken as, wherever a floor is judged: no decision hangs on the last bit.
constexpr float kQuietestDb = -80;

struct Analysis {
    std::vector<float> energyDb; // per frame, dB of the telephone band's power; far below -90 for zeros
    std::vector<MelFrame> mel;   // per frame
};

// In place; the size a power of two.
void Fft(std::vector<std::complex<double>> &a);

// 25 ms windows every 10 ms.
Analysis Analyse(const int16_t *samples, size_t count, int rate);
// The same with the filters' frequencies scaled by each warp, one analysis per
// warp: a recording analysed with warp w compares with another analysed as it
// is as if its voice's formants were 1/w as high (a vocal tract of another
// length).
std::vector<Analysis> Analyse(const int16_t *samples, size_t count, int rate, const std::vector<double> &warps);

// The frames [first, last) of the speech, as the recogniser compares them: cepstral
// mean and variance normalised over the span, with deltas.
std::vector<FeatureFrame> FeaturesOf(const Analysis &analysis, size_t first, size_t last);

struct Span {
    size_t first = 0, last = 0; // frames [first, last); empty when first == last
};

// Where the speech of a recording lies: from the first to the last frame that
// stands clear of the recording's noise floor (never below kQuietestDb) and
// within reach of its loudest frame; empty when nothing rises well above the floor.
Span SpeechSpan(const std::vector<float> &energyDb);

// The noise of a recording: the mean filter energies of the frames outside its
// speech (digital silence left out); zeros when there are none.
MelFrame NoiseOf(const Analysis &analysis, const Span &speech);

// The mean band power of the speech frames, the noise taken off.
double SpeechPower(const Analysis &analysis, const Span &speech, const MelFrame &noise);

// A clean recording as it would sound at speechPower with noise added: its filter
// energies scaled from its own speech power and the noise's added, so that a
// clean reference and a noisy utterance are compared alike.
Analysis WithNoise(const Analysis &clean, double cleanSpeechPower, double speechPower, const MelFrame &noise);

// The recording with each band held at a floor that follows its noise frame by
// frame (a few dB above the least energy the band falls to within half a second):
// the dips between the words of talkers in the background no longer stand out as
// detail of the spectrum, which the references heard through the mean noise lack.
// The frame energies
// (energyDb) are kept as they were, so the speech lies where it lay.
Analysis UnderLocalNoise(const Analysis &analysis);

} // namespace asrengine
