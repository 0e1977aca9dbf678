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

// Distances as confidences: kSame and nearer 100, kUnrelated and farther 0. With
// the references heard through the utterance's noise, the same phrase in another
// voice lies about 1.3 to 2.4 from its nearest reference, with or without noise
// 15 dB below it; other speech lies 2.75 and farther from every reference.
constexpr double kSame = 1.0, kUnrelated = 3.5;

int Confidence(double distance)
{
    return int(std::lround(std::clamp(100 * (kUnrelated - distance) / (kUnrelated - kSame), 0.0, 100.0)));
}

} // namespace

double WarpDistance(const std::vector<FeatureFrame> &a, const std::vector<FeatureFrame> &b)
{
    const size_t n = a.size(), m = b.size();
    if (n == 0 || m == 0 || n > 2 * m || m > 2 * n)
        return kNoPath;
    // Symmetric steps (a diagonal step counts twice), so the sum over the path
    // divided by n + m is a mean frame distance whatever the warp. The band keeps
    // the path within a factor of two of either tempo.
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> previous(m + 1, inf), current(m + 1, inf);
    previous[0] = 0;
    for (size_t i = 1; i <= n; ++i) {
        std::fill(current.begin(), current.end(), inf);
        const size_t left = n - i; // rows still to come
        const size_t from = std::max({size_t(1), i / 2, m > 2 * left ? m - 2 * left : 1});
        const size_t to = std::min({m, 2 * i + 1, m - left / 2});
        for (size_t j = from; j <= to; ++j) {
            const double d = FrameDistance(a[i - 1], b[j - 1]);
            current[j] = std::min({previous[j - 1] + 2 * d, previous[j] + d, current[j - 1] + d});
        }
        std::swap(previous, current);
    }
    const double total = previous[m];
    return std::isfinite(total) ? total / double(n + m) : kNoPath;
}

Match BestMatch(const std::vector<FeatureFrame> &utterance, const std::vector<Reference> &references)
{
    Match match;
    std::vector<double> distances;
    for (const Reference &reference : references)
        distances.push_back(WarpDistance(utterance, reference.features));
    match.distance = match.otherRule = kNoPath;
    for (size_t i = 0; i < distances.size(); ++i) {
        if (distances[i] < match.distance) {
            match.distance = distances[i];
            match.best = int(i);
        }
    }
    if (match.best < 0 || match.distance >= kNoPath)
        return match;
    for (size_t i = 0; i < distances.size(); ++i) {
        if (references[i].rule != references[size_t(match.best)].rule)
            match.otherRule = std::min(match.otherRule, distances[i]);
    }
    match.confidence = Confidence(match.distance);
    if (match.confidence >= kRejectBelow && match.distance <= kMaxRatio * match.otherRule)
        match.index = match.best;
    return match;
}

} // namespace asrengine
