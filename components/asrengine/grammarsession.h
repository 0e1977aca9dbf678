// grammarsession.h - a local grammar session: the engine's own end-pointer finds
// where the utterance's speech ends (a quiet stretch of vad_eos after speech
// that stood clear of the noise floor), and after the last block the utterance
// is matched against the grammar's references. The one result is
// "confidence=N grammar=NAME input=PHRASE", or nothing when no phrase is near.
#pragma once
#include "engine.h"
#include "grammar.h"

#include <deque>

namespace asrengine {

class GrammarSession : public Session {
public:
    GrammarSession(std::shared_ptr<const Grammar> grammar, int rate, int eosMs);

    void Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec) override;
    // The result has the phrase as the grammar gave it.
    std::string Fetch(int &status) override;

private:
    void TrackSpeech();
    void Recognise();

    std::shared_ptr<const Grammar> grammar_;
    int rate_, eosFrames_;
    std::vector<int16_t> audio_;
    size_t tracked_ = 0;        // samples the end-pointer has looked at
    std::deque<double> recent_; // mean powers of the last frames
    float floorDb_;
    int speechRun_ = 0, quietRun_ = 0, speechFrames_ = 0;
    bool speech_ = false, afterSpeech_ = false, last_ = false, fetched_ = false;
    std::string result_;
};

} // namespace asrengine
