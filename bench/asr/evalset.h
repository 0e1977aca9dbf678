// evalset.h - the evaluation set of the announcement recogniser: announcements
// and other sounds rendered with espeak-ng (Mandarin voices and their variants,
// at several speeds and pitches) and put through the channels and surroundings
// of a real call (telephone band, A-law, GSM, pink noise, babble, ring-back,
// beeps, words around the phrase, a repeat). Two parts with voices and
// sentences of their own: "tuning", which the recogniser's thresholds may be
// chosen on, and "heldout", which nothing is tuned on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace evalset {

struct Recording {
    std::string condition; // the row of the table
    std::string expected;  // the category, empty for a recording with no announcement
    std::string label;     // what was said, in which voice, for the list of misses
    std::vector<int16_t> samples; // 8 kHz 16-bit mono
    // Speech that is no announcement but holds a phrase word for word ("我正在通话中
    // 你等一下"): the category the classification names for it by its rule (any
    // result holding a phrase names that phrase's category); empty otherwise.
    std::string byRule = {};
};

// The conditions an announcement is heard in, in table order.
const std::vector<std::string> &AnnouncementConditions();

// Every recording of a part ("tuning" or "heldout"): each phrase of each
// category in each of the part's voices under every condition, and the part's
// recordings without an announcement (sentences, tones, music, noise, silence;
// a sentence that holds a phrase word for word under the condition "speech
// holding a phrase", with the category of its rule).
// Speech is rendered once and kept in cacheFolder. threads renderers at once.
std::vector<Recording> Build(const std::string &part, const std::string &cacheFolder, int threads);

} // namespace evalset
