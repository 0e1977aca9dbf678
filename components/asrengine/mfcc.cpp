/*
 * Turns 16-bit samples into mel filter energies every 10 ms, and a stretch of those into the
 * normalised cepstra and slopes that utterances and references are compared by. Analyse gives each
 * frame's energies and level; SpeechSpan finds the speech from the levels alone, and NoiseOf and
 * SpeechPower measure what lies outside and inside it. WithNoise and UnderLocalNoise change the
 * energies, so they have to run before FeaturesOf takes logarithms. Frames of zeros carry a level
 * below kDigitalSilenceDb, by which the noise measurements leave them out.
 */
#include "mfcc.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace asrengine {

namespace {

constexpr double kWindowSeconds = 0.025, kHopSeconds = 0.010;
constexpr double kLowHz = 300, kHighHz = 3400; // the telephone band
constexpr float kDigitalSilenceDb = -90;       // frames of zeros (pre-roll, gated audio)
constexpr float kLeastSpeechRangeDb = 15;      // speech rises this far above the floor
// Filter energies are never taken below this: 75 dB below a full-scale band
// power, well above the last bit of a sample, so dither and digital silence give
// the same features.
constexpr double kEnergyFloor = 32768.0 * 32768.0 * 3.16e-8 / kMelFilters;
// The line's noise near a frame: the least mean of three frames within half a
// second either side, per band; the band is held at six times that (about 8 dB
// above it, where talkers in the background leave their marks).
constexpr size_t kLocalNoiseReach = 50;
constexpr double kLocalNoiseFloor = 6;

double Mel(double hz) { return 2595 * std::log10(1 + hz / 700); }
double Hz(double mel) { return 700 * (std::pow(10, mel / 2595) - 1); }

// Triangular filters over the FFT bins: per filter, its weight for each bin.
std::vector<std::vector<double>> MelFilters(size_t fftSize, int rate, double warp)
{
    std::vector<double> edges(kMelFilters + 2);
    // The edges are evenly spaced in mel and only then scaled in Hz, so a warp of 1.1 moves the
    // whole band from 300-3400 Hz to 330-3740 Hz. Filter f rises from edge f to a peak of 1 at
    // edge f + 1 and falls to 0 at edge f + 2.
    for (int i = 0; i < kMelFilters + 2; ++i)
        edges[size_t(i)] = warp * Hz(Mel(kLowHz) + (Mel(kHighHz) - Mel(kLowHz)) * i / (kMelFilters + 1));
    std::vector<std::vector<double>> filters(kMelFilters, std::vector<double>(fftSize / 2 + 1));
    for (size_t bin = 0; bin <= fftSize / 2; ++bin) {
        const double hz = double(bin) * rate / double(fftSize);
        for (size_t f = 0; f < kMelFilters; ++f) {
            if (hz > edges[f] && hz < edges[f + 2])
                filters[f][bin] = hz <= edges[f + 1] ? (hz - edges[f]) / (edges[f + 1] - edges[f])
                                                      : (edges[f + 2] - hz) / (edges[f + 2] - edges[f + 1]);
        }
    }
    return filters;
}

// The band power of a frame in dB of a full-scale signal's (never below the
// digital silence mark, which only frames of zeros get).
float BandDb(const MelFrame &mel)
{
    double sum = 0;
    for (double e : mel)
        sum += e;
    // A sum of 32768 squared is 0 dB. The inner bound keeps the logarithm finite, and the outer
    // one keeps any result at -89 or more, apart from the level Analyse gives frames of zeros.
    return std::max(kDigitalSilenceDb + 1, float(10 * std::log10(std::max(sum, 1e-30) / (32768.0 * 32768.0))));
}

double BandPower(const MelFrame &mel)
{
    double sum = 0;
    for (double e : mel)
        sum += e;
    return sum;
}

// Cepstra c1..c8 of a frame's filter energies.
std::array<float, kCepstra> Cepstra(const MelFrame &mel)
{
    std::array<double, kMelFilters> logMel{};
    for (size_t f = 0; f < kMelFilters; ++f)
        logMel[f] = std::log(std::max(mel[f], kEnergyFloor));
    static const auto basis = [] { // the cosine of each cepstrum and filter
        std::array<std::array<double, kMelFilters>, kCepstra> b{};
        // k starts at 1 because each of these cosine rows sums to zero over the filters: a louder
        // frame adds the same amount to every logarithm, which cancels, so the cepstra keep the
        // spectrum's shape and not its level (above the energy floor).
        for (int k = 1; k <= kCepstra; ++k)
            for (int f = 0; f < kMelFilters; ++f)
                b[size_t(k - 1)][size_t(f)] = std::cos(std::numbers::pi * k * (f + 0.5) / kMelFilters);
        return b;
    }();
    std::array<float, kCepstra> c{};
    for (size_t k = 0; k < size_t(kCepstra); ++k) {
        double sum = 0;
        for (size_t f = 0; f < kMelFilters; ++f)
            sum += logMel[f] * basis[k][f];
        c[k] = float(sum);
    }
    return c;
}

} // namespace

// In place, for a size that is a power of two. The first loop puts the values in bit-reversed
// order, with j the reversal of i; the second joins transforms of len / 2 into transforms of len
// until one is left.
void Fft(std::vector<std::complex<double>> &a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i is the smaller moves each pair once. With 8 values, 1 and 4 change
        // places at i = 1 and are left alone at i = 4.
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / double(len);
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        // Products written out: the values are std::complex's, without its checks for
        // infinite parts (samples are finite), which cost more than the arithmetic.
        for (size_t i = 0; i < n; i += len) {
            double wRe = 1, wIm = 0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], x = a[i + k + len / 2];
                const std::complex<double> v(x.real() * wRe - x.imag() * wIm, x.real() * wIm + x.imag() * wRe);
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                // Held aside because the next line still needs the old wRe.
                const double re = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = re;
            }
        }
    }
}

std::vector<Analysis> Analyse(const int16_t *samples, size_t count, int rate, const std::vector<double> &warps)
{
    std::vector<Analysis> out(warps.size());
    const auto window = size_t(kWindowSeconds * rate), hop = size_t(kHopSeconds * rate);
    // Too short a recording still gives one empty Analysis per warp, which the single-warp
    // overload relies on when it takes the front.
    if (rate <= 0 || count < window)
        return out;
    size_t fftSize = 1;
    // The window is padded with zeros to the next power of two, as Fft needs: 400 samples at 16000
    // Hz go into 512.
    while (fftSize < window)
        fftSize <<= 1;
    // Of each warp's filters: the weights, and for each filter from the first bin
    // it weighs to past the last.
    std::vector<std::vector<std::vector<double>>> filters;
    std::vector<std::array<std::pair<size_t, size_t>, kMelFilters>> bins(warps.size());
    for (size_t w = 0; w < warps.size(); ++w) {
        filters.push_back(MelFilters(fftSize, rate, warps[w]));
        for (size_t f = 0; f < kMelFilters; ++f) {
            for (size_t bin = 0; bin < filters[w][f].size(); ++bin) {
                if (filters[w][f][bin] != 0) {
                    // A second of 0 means no bin has been found yet, since a found one stores at
                    // least 1. A filter that no bin falls into keeps the empty range and an energy
                    // of 0.
                    bins[w][f].first = bins[w][f].second ? bins[w][f].first : bin;
                    bins[w][f].second = bin + 1;
                }
            }
        }
    }
    std::vector<double> hamming(window);
    for (size_t i = 0; i < window; ++i)
        hamming[i] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(window - 1));

    std::vector<std::complex<double>> spectrum(fftSize);
    std::vector<double> power(fftSize / 2 + 1);
    // Only whole windows count, so the tail is dropped: 16000 samples at 16000 Hz give 98 frames.
    for (size_t start = 0; start + window <= count; start += hop) {
        const int16_t *x = samples + start;
        bool heard = false;
        for (size_t i = 0; i < window && !heard; ++i)
            heard = x[i] != 0;
        std::fill(spectrum.begin(), spectrum.end(), 0);
        // Pre-emphasis lifts the high frequencies. The window's first sample goes without its
        // predecessor, which for the first frame would lie before the buffer.
        for (size_t i = 0; i < window; ++i)
            spectrum[i] = (double(x[i]) - (i ? 0.97 * x[i - 1] : 0.0)) * hamming[i];
        Fft(spectrum);
        for (size_t bin = 0; bin < power.size(); ++bin)
            power[bin] = std::norm(spectrum[bin]);
        // The spectrum does not depend on the warp, so one transform per frame serves all of them.
        for (size_t w = 0; w < warps.size(); ++w) {
            MelFrame mel{};
            for (size_t f = 0; f < kMelFilters; ++f) {
                for (size_t bin = bins[w][f].first; bin < bins[w][f].second; ++bin)
                    mel[f] += filters[w][f][bin] * power[bin];
                // The transform's power grows with its size and with the samples in the window;
                // dividing by both leaves a power per sample, which BandDb can set against full
                // scale.
                mel[f] /= double(fftSize) * double(window);
            }
            out[w].mel.push_back(mel);
            // -100 dB, which BandDb cannot return, so a test against kDigitalSilenceDb tells zeros
            // from very quiet audio.
            out[w].energyDb.push_back(heard ? BandDb(mel) : kDigitalSilenceDb - 10);
        }
    }
    return out;
}

Analysis Analyse(const int16_t *samples, size_t count, int rate)
{
    return std::move(Analyse(samples, count, rate, std::vector<double>{1.0}).front());
}

// Mean and deviation are taken over just the frames from first to last, which removes a fixed
// colouring by line or voice. Moving either end therefore changes every feature, not only those at
// the edge.
std::vector<FeatureFrame> FeaturesOf(const Analysis &analysis, size_t first, size_t last)
{
    last = std::min(last, analysis.mel.size());
    if (first >= last)
        return {};
    const size_t n = last - first;
    std::vector<std::array<float, kCepstra>> cepstra(n);
    for (size_t t = 0; t < n; ++t)
        cepstra[t] = Cepstra(analysis.mel[first + t]);
    std::array<double, kCepstra> mean{}, deviation{};
    for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k < kCepstra; ++k)
            mean[k] += cepstra[t][k] / double(n);
    for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k < kCepstra; ++k)
            deviation[k] += std::pow(cepstra[t][k] - mean[k], 2) / double(n);
    // Keeps the division below defined for a single frame or a cepstrum that never varies; its
    // features then come out as 0.
    for (double &d : deviation)
        d = std::max(std::sqrt(d), 1e-3);

    std::vector<FeatureFrame> out(n);
    for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k < kCepstra; ++k)
            out[t][k] = float((cepstra[t][k] - mean[k]) / deviation[k]);
    const auto at = [&](size_t t, long offset) -> const FeatureFrame & {
        return out[size_t(std::clamp<long>(long(t) + offset, 0, long(n) - 1))];
    };
    // The slope fitted over five frames, with the end frames repeated past the edges; 10 is 2 * (1
    // + 4). A value rising 0.5 per frame gives (1 + 2 * 2) / 10 = 0.5. Writing into out is
    // possible because only the first half of each frame is read.
    for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k < kCepstra; ++k)
            out[t][kCepstra + k] =
                float((at(t, 1)[k] - at(t, -1)[k] + 2 * (at(t, 2)[k] - at(t, -2)[k])) / 10.0);
    return out;
}

Span SpeechSpan(const std::vector<float> &energyDb)
{
    std::vector<float> heard;
    // Raised to kQuietestDb so that runs of zeros cannot drag the floor down and make plain line
    // noise stand out as speech.
    for (float e : energyDb)
        heard.push_back(std::max(e, kQuietestDb));
    if (heard.empty())
        return {};
    std::sort(heard.begin(), heard.end());
    const float floor = heard[heard.size() / 10], peak = heard.back();
    if (peak - floor < kLeastSpeechRangeDb)
        return {}; // nothing stands out: noise or silence
    // With a floor of -60 and a peak of -20 this is -48, set by the floor; with a floor of -80 it
    // is -55, set by the peak. The range of at least 15 dB keeps it under the peak, so some frame
    // is always above it.
    const float threshold = std::max(floor + 12, peak - 35);
    Span span;
    for (size_t t = 0; t < energyDb.size(); ++t) {
        // The span runs from the first frame above the threshold to past the last, so pauses
        // between words stay inside it. Equal ends mean that nothing has been found yet.
        if (energyDb[t] > threshold) {
            if (span.first == span.last)
                span.first = t;
            span.last = t + 1;
        }
    }
    return span;
}

MelFrame NoiseOf(const Analysis &analysis, const Span &speech)
{
    MelFrame noise{};
    size_t count = 0;
    for (size_t t = 0; t < analysis.mel.size(); ++t) {
        if ((t >= speech.first && t < speech.last) || analysis.energyDb[t] <= kDigitalSilenceDb)
            continue;
        for (size_t f = 0; f < kMelFilters; ++f)
            noise[f] += analysis.mel[t][f];
        ++count;
    }
    // With no frame to measure, the divisor of 1 leaves the noise at zero in every band.
    for (double &e : noise)
        e /= double(std::max<size_t>(count, 1));
    return noise;
}

double SpeechPower(const Analysis &analysis, const Span &speech, const MelFrame &noise)
{
    double sum = 0;
    for (size_t t = speech.first; t < speech.last; ++t)
        sum += BandPower(analysis.mel[t]);
    const double mean = speech.last > speech.first ? sum / double(speech.last - speech.first) : 0;
    // Speech frames hold speech and noise together, so the noise is taken off again; noise louder
    // than the span's mean gives 0, not a negative power.
    return std::max(mean - BandPower(noise), 0.0);
}

Analysis WithNoise(const Analysis &clean, double cleanSpeechPower, double speechPower, const MelFrame &noise)
{
    Analysis out;
    // Brings the clean speech to the utterance's level before the noise is added, power to power.
    // A clean power of 0 leaves only the noise.
    const double gain = cleanSpeechPower > 0 ? speechPower / cleanSpeechPower : 0;
    for (const MelFrame &frame : clean.mel) {
        MelFrame mel;
        for (size_t f = 0; f < kMelFilters; ++f)
            mel[f] = frame[f] * gain + noise[f];
        out.mel.push_back(mel);
        out.energyDb.push_back(BandDb(mel));
    }
    return out;
}

Analysis UnderLocalNoise(const Analysis &analysis)
{
    const size_t n = analysis.mel.size();
    // Levels are copied unchanged and only the band energies are raised, so a later SpeechSpan
    // still judges the audio as it came in. Reading from analysis keeps raised frames out of their
    // neighbours' minimum.
    Analysis out = analysis;
    std::vector<double> smooth(n); // of a band: the mean of each frame and its neighbours, digital silence left out; -1 when all are
    for (size_t f = 0; f < kMelFilters; ++f) {
        for (size_t t = 0; t < n; ++t) {
            double sum = 0;
            int count = 0;
            for (size_t k = t ? t - 1 : 0; k <= std::min(t + 1, n - 1); ++k) {
                if (analysis.energyDb[k] > kDigitalSilenceDb) {
                    sum += analysis.mel[k][f];
                    ++count;
                }
            }
            smooth[t] = count ? sum / count : -1;
        }
        for (size_t t = 0; t < n; ++t) {
            if (analysis.energyDb[t] <= kDigitalSilenceDb)
                continue;
            double least = -1;
            for (size_t k = t > kLocalNoiseReach ? t - kLocalNoiseReach : 0; k <= std::min(t + kLocalNoiseReach, n - 1); ++k)
                if (smooth[k] >= 0 && (least < 0 || smooth[k] < least))
                    least = smooth[k];
            // Raises and never lowers: with a least mean of 10, a band at 40 becomes 60 and one at
            // 500 stays. A frame that gets here is heard, so its own mean counts and least is not
            // -1.
            out.mel[t][f] = std::max(analysis.mel[t][f], kLocalNoiseFloor * least);
        }
    }
    return out;
}

} // namespace asrengine
