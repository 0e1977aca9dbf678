#include "endpointer.h"

#include "mfcc.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace asrengine {

namespace {
constexpr int kFrameMs = 20;
constexpr size_t kSmoothFrames = 3;     // energies are judged over 60 ms
constexpr size_t kFloorFrames = 250;    // the floor is the quietest of the last 5 s
constexpr float kQuietDb = -45;         // never speech below this
constexpr float kAboveFloorDb = 12;     // speech stands this far above the floor
constexpr float kStaysAboveFloorDb = 9; // and, once it has begun, goes on while this far above it
constexpr float kBelowPeakDb = 15;      // and no farther below its loudest stretch
constexpr int kSpeechOnsetFrames = 5;   // 100 ms of speech begin an utterance
constexpr int kLongestUtteranceMs = 12000;
constexpr size_t kToneFft = 512;
constexpr int kLongToneFrames = 10;     // 200 ms
constexpr double kToneShare = 0.9;      // of the band's energy within one peak, or two
constexpr double kSecondToneShare = 0.1; // the weaker of two tones holds at least this
constexpr double kHarmonicTolerance = 0.025;
constexpr int kPeakBins = 3;            // either side of a peak
constexpr double kBandLowHz = 250, kBandHighHz = 3500;

bool Near(int a, int b) { return a >= 0 && b >= 0 && std::abs(a - b) <= 1; }

} // namespace

bool ToneLike(const int16_t *samples, size_t count, int rate, int &bin1, int &bin2)
{
    std::vector<std::complex<double>> spectrum(kToneFft);
    const size_t n = std::min(count, kToneFft);
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = double(samples[i]) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1)));
    Fft(spectrum);
    const auto low = size_t(kBandLowHz * kToneFft / rate), high = std::min(kToneFft / 2 - 1, size_t(kBandHighHz * kToneFft / rate));
    std::vector<double> power(high + 2);
    double total = 0;
    for (size_t k = low; k <= high + 1; ++k) {
        power[k] = std::norm(spectrum[k]);
        total += k <= high ? power[k] : 0;
    }
    if (total <= 0)
        return false;
    const std::vector<double> spectrumPower = power;
    double share[2] = {0, 0}, where[2] = {0, 0};
    int bins[2] = {-1, -1};
    for (int p = 0; p < 2; ++p) {
        const auto top = std::max_element(power.begin() + long(low), power.begin() + long(high) + 1);
        const int bin = bins[p] = int(top - power.begin());
        // The peak's frequency between bins (a parabola through the log powers).
        const double a = std::log(spectrumPower[size_t(bin - 1)] + 1e-9), b = std::log(spectrumPower[size_t(bin)] + 1e-9),
                     c = std::log(spectrumPower[size_t(bin + 1)] + 1e-9);
        where[p] = bin + (a - 2 * b + c != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0);
        for (int k = std::max(int(low), bin - kPeakBins); k <= std::min(int(high), bin + kPeakBins); ++k) {
            share[p] += power[size_t(k)] / total;
            power[size_t(k)] = 0;
        }
    }
    bin1 = bins[0];
    bin2 = bins[1];
    if (share[0] >= kToneShare)
        return true; // one tone
    if (share[0] + share[1] < kToneShare || share[1] < kSecondToneShare)
        return false;
    // Two tones (DTMF) are not two harmonics of one voice: their frequencies
    // stand in no ratio of small numbers.
    const double ratio = std::min(where[0], where[1]) / std::max(where[0], where[1]);
    for (const double harmonic : {1.0 / 2, 1.0 / 3, 2.0 / 3, 1.0 / 4, 3.0 / 4, 2.0 / 5, 3.0 / 5, 4.0 / 5}) {
        if (std::abs(ratio - harmonic) < kHarmonicTolerance * harmonic)
            return false;
    }
    return true;
}

EndPointer::EndPointer(int rate, int eosMs)
    : rate_(rate > 0 ? rate : 16000), eosFrames_(std::max(1, eosMs / kFrameMs)), frame_(size_t(rate_ * kFrameMs / 1000))
{
}

bool EndPointer::SteadyTone(const int16_t *samples)
{
    int bin1 = -1, bin2 = -1;
    const bool like = ToneLike(samples, frame_, rate_, bin1, bin2);
    // The same peaks as the frame before (either order): a tone holds its pitch,
    // speech moves.
    const bool steady = like && ((Near(bin1, toneBin_) && (Near(bin2, toneBin2_) || Near(bin1, bin2))) ||
                                 (Near(bin1, toneBin2_) && Near(bin2, toneBin_)));
    toneBin_ = like ? bin1 : -1;
    toneBin2_ = like ? bin2 : -1;
    return steady;
}

std::vector<bool> EndPointer::ToneFrames() const
{
    std::vector<bool> tones(tone_.size());
    for (size_t t = 0; t < tone_.size();) {
        size_t end = t;
        while (end < tone_.size() && tone_[end])
            ++end;
        if (end - t >= size_t(kLongToneFrames))
            std::fill(tones.begin() + long(t), tones.begin() + long(end), true);
        t = std::max(end, t + 1);
    }
    return tones;
}

void EndPointer::Track(const std::vector<int16_t> &audio)
{
    for (; tracked_ + frame_ <= audio.size(); tracked_ += frame_) {
        const int16_t *x = audio.data() + tracked_;
        double power = 0;
        for (size_t i = 0; i < frame_; ++i)
            power += double(x[i]) * x[i];
        const bool tone = power > 0 && SteadyTone(x);
        tone_.push_back(tone);
        recent_.push_back(power / double(frame_));
        if (recent_.size() > kSmoothFrames)
            recent_.pop_front();
        double mean = 0;
        for (double p : recent_)
            mean += p / double(recent_.size());
        const float db = std::max(kQuietestDb, float(10 * std::log10(std::max(mean, 1e-30) / (32768.0 * 32768.0))));
        // Digital silence and dither (gated audio, pre-roll) tell nothing of the
        // noise floor, and tones are not the line's noise.
        if (!tone && db > kQuietestDb) {
            history_.push_back(db);
            if (history_.size() > kFloorFrames)
                history_.pop_front();
        }
        const float floorDb = history_.size() < kSmoothFrames ? 0 : *std::min_element(history_.begin(), history_.end());
        const bool going = speech_ && !afterSpeech_;
        // Once begun, speech goes on while it stays above the floor and within
        // reach of its loudest stretch: talk in the background, quieter by far,
        // does not hold an utterance open.
        const bool speech = !tone && db > kQuietDb && db > floorDb + (going ? kStaysAboveFloorDb : kAboveFloorDb) &&
                            (!going || db > peakDb_ - kBelowPeakDb);
        if (speech && going)
            peakDb_ = std::max(peakDb_, db);
        speechRun_ = speech ? speechRun_ + 1 : 0;
        quietRun_ = speech ? 0 : quietRun_ + 1;
        if (speechRun_ >= kSpeechOnsetFrames && !speech_) {
            speech_ = true;
            start_ = tracked_ + frame_ - size_t(kSpeechOnsetFrames) * frame_;
            peakDb_ = db;
        }
        if (speech_ && ++speechFrames_ * kFrameMs > kLongestUtteranceMs)
            afterSpeech_ = true;
        if (speech_ && quietRun_ >= eosFrames_)
            afterSpeech_ = true;
    }
}

} // namespace asrengine
