// matcher.h - closed-vocabulary matching: an utterance's features against the
// reference features of each phrase by dynamic time warping; the best phrase
// with a confidence, or none when nothing is near enough.
#pragma once
#include "mfcc.h"

#include <string>
#include <vector>

namespace asrengine {

struct Reference {
    std::string phrase; // as the grammar gives it
    std::string rule;   // the rule it is an alternative of
    std::vector<FeatureFrame> features;
};

// Where a reference is heard best inside a longer utterance (words, a beep or a
// repeat around it).
struct Spot {
    // The least mean distance, per reference frame, of a warping path through the
    // whole reference and any stretch of the utterance, the utterance's tempo
    // within a factor of two of the reference's; a large value when the utterance
    // is too short for any.
    double distance = 0;
    // The mean, per reference frame, of its distance to the nearest utterance
    // frame in any order: how near the utterance's sounds are to the reference's
    // at all, whatever is said (a voice far from the reference's is far from it in
    // any order; other words in a near voice are near frame by frame, not in the
    // phrase's order).
    double anywhere = 0;
};
Spot SpotPhrase(const std::vector<FeatureFrame> &utterance, const std::vector<FeatureFrame> &reference);

// What references are compared by: the path's distance relative to the distance
// in any order, distance / anywhere^kAnywhereWeight, so that the phrase in a
// voice far from every reference is about as near as in a near voice, and other
// speech stays far.
constexpr double kAnywhereWeight = 0.75;
double Normalised(const Spot &spot);

struct Match {
    int index = -1;        // into the references; -1 when rejected
    int best = -1;         // the reference chosen, even when rejected
    int confidence = 0;    // 0..100, from the score
    Spot spot;             // of the chosen reference
    size_t length = 0;     // frames of the chosen reference
    double score = 0;      // what the decision is taken on; lower is nearer
};

// The reference chosen is the longest of those whose normalised distance is within
// 1/kNearAsNearest of the nearest (a short phrase is heard inside a longer one,
// which says more).
constexpr double kNearAsNearest = 0.96;

// The score: the normalised distance plus kShortPenalty for each frame a
// reference is shorter than kShortFrames (a short phrase finds a near stretch in
// more speech than a long one). An utterance matches nothing when its score is
// above kRejectAbove (its confidence below kRejectBelow).
constexpr double kShortPenalty = 0.001;
constexpr size_t kShortFrames = 300;
constexpr double kRejectAbove = 1.60;
constexpr int kRejectBelow = 50;

// Every reference is first compared at half the frame rate (means of two
// frames: a quarter of the work); only the kFullComparisons nearest of that are
// compared in full and decided on.
constexpr size_t kFullComparisons = 40;

Match BestMatch(const std::vector<FeatureFrame> &utterance, const std::vector<Reference> &references);

} // namespace asrengine
