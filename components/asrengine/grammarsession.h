// grammarsession.h - a local grammar session: the end-pointer (endpointer.h)
// finds where the utterance's speech ends, and after the last block the grammar's
// references are spotted inside the utterance's speech (tones left out). The one
// result is "confidence=N grammar=NAME input=PHRASE", or nothing when no phrase
// is near.
#pragma once
#include "endpointer.h"
#include "engine.h"
#include "grammar.h"

namespace asrengine {

class GrammarSession : public Session {
public:
    GrammarSession(std::shared_ptr<const Grammar> grammar, int rate, int eosMs);

    void Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec) override;
    // The result has the phrase as the grammar gave it.
    std::string Fetch(int &status) override;

    // How the utterance compared with the references, once recognised (for
    // measurements): the nearest, even when rejected.
    const Match &Compared() const { return match_; }

private:
    void Recognise();

    std::shared_ptr<const Grammar> grammar_;
    int rate_;
    EndPointer endPointer_;
    std::vector<int16_t> audio_;
    bool last_ = false, fetched_ = false;
    std::string result_;
    Match match_;
};

} // namespace asrengine
