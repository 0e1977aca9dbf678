// grammar.h - the local grammars: a BNF grammar's phrases, their reference audio
// rendered by the system's Mandarin text-to-speech voice (espeak-ng) into the
// build folder when the grammar is built, and the reference features the grammar
// sessions compare utterances with.
//
// Build folder: NAME.bnf (the grammar as given), NAME-P.txt (phrase P in UTF-8)
// and NAME-P-V.wav (phrase P spoken with voice V of kReferenceVoices).
#pragma once
#include "matcher.h"

#include <memory>
#include <string>
#include <vector>

namespace asrengine {

// The voices the references are spoken with: the Mandarin voice at a male and two
// female vocal-tract sizes, and three variants with other formant and source
// settings (another synthesis, lower upper formants, another spectral balance),
// so that callers' announcement voices find a near one.
extern const std::vector<std::string> kReferenceVoices;
// Each reference recording is analysed at these warps (Analyse), so that voices
// with formants higher or lower than a reference voice's find it near.
extern const std::vector<double> kReferenceWarps;

// "!grammar NAME;" of a grammar; empty when missing.
std::string GrammarName(const std::string &bnf);

struct GrammarPhrase {
    std::string rule; // the rule it is an alternative of, without its brackets
    std::string text; // the grammar's code page
};

// Every alternative of every rule that names no other rule, in the order given.
std::vector<GrammarPhrase> GrammarPhrases(const std::string &bnf);

struct Grammar {
    std::string name;
    // Each phrase once per reference voice and warp, with its rule; features
    // empty until AsHeardWith fills them.
    std::vector<Reference> references;
    struct Clean {
        Analysis analysis;
        double speechPower = 0;
        size_t speechFrames = 0; // of its speech span
    };
    std::vector<Clean> clean; // of each reference

    // The references as they would sound in an utterance with this noise and
    // speech power (see WithNoise); features left empty for those whose speech
    // span the noise shortens to less than half.
    std::vector<Reference> AsHeardWith(const MelFrame &noise, double speechPower) const;
};

// Writes the grammar and renders its references into folder. 0 on success, else
// MSP_ERROR_GRAMMAR for a text without a name or phrases, or
// MSP_ERROR_GRAMMAR_BUILD when the references cannot be made.
int BuildGrammar(const std::string &folder, const std::string &bnf);

// The grammar NAME built into folder, read once and kept; null when it is not
// there. A new build of it replaces what is kept.
std::shared_ptr<const Grammar> LoadGrammar(const std::string &folder, const std::string &name);

} // namespace asrengine
