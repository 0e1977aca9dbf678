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

// The mean frame distance along the best warping path (the path may stretch either
// side up to twice over); a large value when no such path exists.
double WarpDistance(const std::vector<FeatureFrame> &a, const std::vector<FeatureFrame> &b);

struct Match {
    int index = -1;     // into the references; -1 when rejected
    int best = -1;      // the nearest reference, even when rejected
    int confidence = 0; // 0..100
    double distance = 0;    // to the nearest reference
    double otherRule = 0; // to the nearest reference of another rule
};

// An utterance matches nothing when its confidence is below kRejectBelow (a
// distance of 2.575), or when the nearest reference of another rule is less than
// 1/kMaxRatio farther than the best: speech that is none of the phrases lies at
// about the same distance from all of them. Alternatives of one rule (one meaning
// in other words) do not compete with each other.
constexpr int kRejectBelow = 37;
constexpr double kMaxRatio = 0.88;

Match BestMatch(const std::vector<FeatureFrame> &utterance, const std::vector<Reference> &references);

} // namespace asrengine
