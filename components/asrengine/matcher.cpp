#include "matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace asrengine {

namespace {

constexpr double kNoPath = 1e9;

double FrameDistance(const FeatureFrame &a, const FeatureFrame &b)
{
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k)
        sum += double(a[k] - b[k]) * double(a[k] - b[k]);
    return std::sqrt(sum);
}

// Scores as confidences: kSame and nearer 100, kUnrelated and farther 0 (the
// rejection score halfway). With the references heard through the utterance's
// noise, the same phrase in another voice scores about 1.1 to 1.6 against its
// nearest reference, with or without noise 15 dB below it, inside a longer
// utterance or not; other speech scores 1.6 and more.
constexpr double kSame = 1.1, kUnrelated = 2.1;

// Means of two frames each: the frames at half the rate.
std::vector<FeatureFrame> Halved(const std::vector<FeatureFrame> &frames)
{
    std::vector<FeatureFrame> half(frames.size() / 2);
    for (size_t t = 0; t < half.size(); ++t)
        for (size_t k = 0; k < half[t].size(); ++k)
            half[t][k] = (frames[2 * t][k] + frames[2 * t + 1][k]) / 2;
    return half;
}

int Confidence(double score)
{
    return int(std::lround(std::clamp(100 * (kUnrelated - score) / (kUnrelated - kSame), 0.0, 100.0)));
}

} // namespace

Spot SpotPhrase(const std::vector<FeatureFrame> &utterance, const std::vector<FeatureFrame> &reference)
{
    const size_t n = utterance.size(), m = reference.size();
    if (m == 0 || 2 * n < m)
        return {kNoPath, 1};
    // cost[j][i]: the least sum of distances of a path through reference frames
    // 0..j ending on utterance frame i, one distance per reference frame. Steps:
    // on to the next frame of both; past an utterance frame (a slower utterance,
    // the frame passed over counted half with the one reached); or two reference
    // frames on one utterance frame (a faster one). The path may begin anywhere.
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> d(m, std::vector<double>(n));
    for (size_t j = 0; j < m; ++j)
        for (size_t i = 0; i < n; ++i)
            d[j][i] = FrameDistance(utterance[i], reference[j]);
    double anywhere = 0;
    for (size_t j = 0; j < m; ++j)
        anywhere += *std::min_element(d[j].begin(), d[j].end()) / double(m);
    std::vector<double> before2(n, inf), before(d[0]), current(n, inf);
    for (size_t j = 1; j < m; ++j) {
        for (size_t i = 0; i < n; ++i) {
            double best = inf;
            if (i >= 1)
                best = std::min(best, before[i - 1] + d[j][i]);
            if (i >= 2)
                best = std::min(best, before[i - 2] + (d[j][i - 1] + d[j][i]) / 2);
            if (i >= 1 && j >= 2)
                best = std::min(best, before2[i - 1] + d[j - 1][i] + d[j][i]);
            current[i] = best;
        }
        std::swap(before2, before);
        std::swap(before, current);
    }
    const double total = *std::min_element(before.begin(), before.end());
    return {std::isfinite(total) ? total / double(m) : kNoPath, anywhere};
}

double Normalised(const Spot &spot)
{
    return spot.distance >= kNoPath ? kNoPath : spot.distance / std::pow(std::max(spot.anywhere, 1e-3), kAnywhereWeight);
}

Match BestMatch(const std::vector<FeatureFrame> &utterance, const std::vector<Reference> &references)
{
    Match match;
    const std::vector<FeatureFrame> halved = Halved(utterance);
    std::vector<std::pair<double, size_t>> first; // the first comparison's distance, reference
    for (size_t i = 0; i < references.size(); ++i)
        first.emplace_back(Normalised(SpotPhrase(halved, Halved(references[i].features))), i);
    const size_t kept = std::min(kFullComparisons, first.size());
    std::partial_sort(first.begin(), first.begin() + long(kept), first.end());
    std::vector<Spot> spots(references.size(), Spot{kNoPath, 1});
    std::vector<double> distances(references.size(), kNoPath);
    for (size_t k = 0; k < kept; ++k) {
        const size_t i = first[k].second;
        spots[i] = SpotPhrase(utterance, references[i].features);
        distances[i] = Normalised(spots[i]);
    }
    double nearest = kNoPath;
    for (double d : distances)
        nearest = std::min(nearest, d);
    if (nearest >= kNoPath)
        return match;
    // Of the references about as near as the nearest, the longest: a short phrase
    // is heard inside a longer one ("无需加0" in "...手机号码前加0"), which says more.
    for (size_t i = 0; i < distances.size(); ++i) {
        if (distances[i] * kNearAsNearest > nearest)
            continue;
        const size_t length = references[i].features.size();
        if (match.best < 0 || length > references[size_t(match.best)].features.size())
            match.best = int(i);
    }
    match.spot = spots[size_t(match.best)];
    match.length = references[size_t(match.best)].features.size();
    match.score = distances[size_t(match.best)] + kShortPenalty * double(kShortFrames - std::min(kShortFrames, match.length));
    match.confidence = Confidence(match.score);
    if (match.score <= kRejectAbove)
        match.index = match.best;
    return match;
}

} // namespace asrengine
