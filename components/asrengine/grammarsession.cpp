/*
 * Gathers an utterance's samples block by block and compares its speech with a grammar's
 * references once, when the block with status 4 arrives. Write hands the whole recording so far to
 * the end-pointer; Recognise then analyses it, drops the frames before the onset and those with
 * tones, and leaves at most one result string. Fetch gives that string out a single time.
 */
#include "grammarsession.h"

#include <algorithm>

namespace asrengine {

namespace {

constexpr int kLeadMs = 100; // audio before the speech's onset that may belong to it

// The frames of analysis from frame first on, less those that overlap a tone
// frame of the end-pointer (toneFrames frames of toneSamples samples each).
Analysis Kept(const Analysis &analysis, size_t first, const std::vector<bool> &toneFrames, size_t toneSamples, int rate)
{
    const auto hop = size_t(rate / 100), window = size_t(rate * 25 / 1000);
    Analysis kept;
    for (size_t t = first; t < analysis.mel.size(); ++t) {
        const size_t from = t * hop / toneSamples, to = std::min((t * hop + window - 1) / toneSamples, toneFrames.size());
        bool tone = false;
        for (size_t k = from; k < to && !tone; ++k)
            tone = toneFrames[k];
        if (tone)
            continue;
        kept.mel.push_back(analysis.mel[t]);
        kept.energyDb.push_back(analysis.energyDb[t]);
    }
    return kept;
}

} // namespace

// rate_ is declared before endPointer_ and so is set first: the end-pointer gets the 16000 that
// replaces a rate of zero or less.
GrammarSession::GrammarSession(std::shared_ptr<const Grammar> grammar, int rate, int eosMs)
    : grammar_(std::move(grammar)), rate_(rate > 0 ? rate : 16000), endPointer_(rate_, eosMs)
{
}

void GrammarSession::Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec)
{
    if (samples && count && !last_) {
        audio_.insert(audio_.end(), samples, samples + count);
        endPointer_.Track(audio_);
    }
    if (audioStatus == 4 && !last_) {
        last_ = true;
        Recognise();
    }
    ep = endPointer_.AfterSpeech() ? 3 : endPointer_.InSpeech() ? 1 : 0;
    // 2 until the last block, then 0 while a result waits for Fetch, and 5 once it is fetched or
    // when there is none.
    rec = !last_ ? 2 : fetched_ || result_.empty() ? 5 : 0;
}

void GrammarSession::Recognise()
{
    const size_t lead = size_t(rate_) * kLeadMs / 1000;
    // The lead is taken off only a later onset, as the unsigned difference would wrap. At 16000 Hz
    // an onset at sample 8000 gives 6400, frame 40 of the analysis.
    const size_t from = endPointer_.InSpeech() && endPointer_.SpeechStart() > lead ? endPointer_.SpeechStart() - lead : 0;
    const Analysis analysis = UnderLocalNoise(
        Kept(Analyse(audio_.data(), audio_.size(), rate_), from * 100 / size_t(rate_), endPointer_.ToneFrames(),
             endPointer_.FrameSamples(), rate_));
    const Span span = SpeechSpan(analysis.energyDb);
    const std::vector<FeatureFrame> utterance = FeaturesOf(analysis, span.first, span.last);
    if (utterance.empty())
        return;
    // The clean references are heard through this utterance's noise at its level.
    const MelFrame noise = NoiseOf(analysis, span);
    // The index found here is used on grammar_->references below, so AsHeardWith must keep their
    // order and number.
    match_ = BestMatch(utterance, grammar_->AsHeardWith(noise, SpeechPower(analysis, span, noise)));
    if (match_.index >= 0)
        result_ = "confidence=" + std::to_string(match_.confidence) + " grammar=" + grammar_->name +
                  " input=" + grammar_->references[size_t(match_.index)].phrase;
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
