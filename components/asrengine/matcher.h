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
// repeat around it): the least mean distance, per reference frame, of a warping
// path through the whole reference and any stretch of the utterance, the
// utterance's tempo within a factor of two of the reference's; a large value when
// the utterance is too short for any.
double SpotDistance(const std::vector<FeatureFrame> &utterance, const std::vector<FeatureFrame> &reference);

struct Match {
    int index = -1;        // into the references; -1 when rejected
    int best = -1;         // the reference chosen, even when rejected
    int confidence = 0;    // 0..100, from the score
    double distance = 0;   // to the chosen reference (SpotDistance)
    double otherRule = 0;  // to the nearest reference of another rule that competes
    size_t length = 0;     // frames of the chosen reference
    double score = 0;      // what the decision is taken on; lower is nearer
};

// The reference chosen is the longest of those within 1/kNearAsNearest of the
// nearest (a short phrase is heard inside a longer one, which says more); the
// references of other rules that compete with it are those at least
// kCompeteLength as long. Alternatives of one rule (one meaning in other words)
// do not compete with each other.
constexpr double kNearAsNearest = 0.92;
constexpr double kCompeteLength = 0.8;

// The score: the distance, plus its ratio to the competing rule's (speech that is
// none of the phrases lies at about the same distance from all of them), plus
// kShortPenalty for each frame a reference is shorter than kShortFrames (a short
// phrase finds a near stretch in more speech than a long one). An utterance
// matches nothing when its score is above kRejectAbove (its confidence below
// kRejectBelow).
constexpr double kShortPenalty = 0.005;
constexpr size_t kShortFrames = 300;
constexpr double kRejectAbove = 2.74;
constexpr int kRejectBelow = 50;

Match BestMatch(const std::vector<FeatureFrame> &utterance, const std::vector<Reference> &references);

} // namespace asrengine
