#include "grammarsession.h"

#include <cmath>
#include <limits>

namespace asrengine {

namespace {
constexpr int kFrameMs = 20;
constexpr size_t kSmoothFrames = 3;    // energies are judged over 60 ms
constexpr float kQuietDb = -45;        // never speech below this
constexpr float kAboveFloorDb = 12;    // speech stands this far above the quietest stretch
constexpr float kStaysAboveFloorDb = 9; // and, once it has begun, goes on while this far above it
constexpr int kSpeechOnsetFrames = 5;  // 100 ms of speech begin an utterance
constexpr int kLongestUtteranceMs = 12000;
} // namespace

GrammarSession::GrammarSession(std::shared_ptr<const Grammar> grammar, int rate, int eosMs)
    : grammar_(std::move(grammar)), rate_(rate > 0 ? rate : 16000), eosFrames_(std::max(1, eosMs / kFrameMs)),
      floorDb_(std::numeric_limits<float>::infinity())
{
}

void GrammarSession::TrackSpeech()
{
    const size_t frame = size_t(rate_ * kFrameMs / 1000);
    for (; tracked_ + frame <= audio_.size(); tracked_ += frame) {
        double power = 0;
        for (size_t i = tracked_; i < tracked_ + frame; ++i)
            power += double(audio_[i]) * audio_[i];
        // Zeros (pre-roll, gated or digitally silent audio) are quiet but tell
        // nothing of the noise floor.
        bool speech = false;
        if (power > 0) {
            recent_.push_back(power / double(frame));
            if (recent_.size() > kSmoothFrames)
                recent_.pop_front();
            double mean = 0;
            for (double p : recent_)
                mean += p / double(recent_.size());
            const auto db = float(10 * std::log10(mean / (32768.0 * 32768.0)));
            if (recent_.size() == kSmoothFrames)
                floorDb_ = std::min(floorDb_, db);
            speech = db > kQuietDb && db > floorDb_ + (speech_ && !afterSpeech_ ? kStaysAboveFloorDb : kAboveFloorDb);
        }
        speechRun_ = speech ? speechRun_ + 1 : 0;
        quietRun_ = speech ? 0 : quietRun_ + 1;
        if (speechRun_ >= kSpeechOnsetFrames)
            speech_ = true;
        if (speech_ && ++speechFrames_ * kFrameMs > kLongestUtteranceMs)
            afterSpeech_ = true;
        if (speech_ && quietRun_ >= eosFrames_)
            afterSpeech_ = true;
    }
}

void GrammarSession::Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec)
{
    if (samples && count && !last_) {
        audio_.insert(audio_.end(), samples, samples + count);
        TrackSpeech();
    }
    if (audioStatus == 4 && !last_) {
        last_ = true;
        Recognise();
    }
    ep = afterSpeech_ ? 3 : speech_ ? 1 : 0;
    rec = !last_ ? 2 : fetched_ || result_.empty() ? 5 : 0;
}

void GrammarSession::Recognise()
{
    const Analysis analysis = Analyse(audio_.data(), audio_.size(), rate_);
    const Span span = SpeechSpan(analysis.energyDb);
    const std::vector<FeatureFrame> utterance = FeaturesOf(analysis, span.first, span.last);
    if (utterance.empty())
        return;
    // The clean references are heard through this utterance's noise at its level.
    const MelFrame noise = NoiseOf(analysis, span);
    const Match match = BestMatch(utterance, grammar_->AsHeardWith(noise, SpeechPower(analysis, span, noise)));
    if (match.index >= 0)
        result_ = "confidence=" + std::to_string(match.confidence) + " grammar=" + grammar_->name +
                  " input=" + grammar_->references[size_t(match.index)].phrase;
}

std::string GrammarSession::Fetch(int &status)
{
    if (!last_) {
        status = 2;
        return {};
    }
    status = 5;
    if (fetched_)
        return {};
    fetched_ = true;
    return result_;
}

} // namespace asrengine
