/*
 * Groups an acoustic model's speech states into classes and stores them in the model's MLLR
 * fields. regressionClasses reduces each state to one mean vector, scales the dimensions, then
 * keeps halving the group with the largest spread until the wanted number is reached or no split
 * succeeds. The scaling has to come first, since spread and split both compare plain squared
 * distances. setUpRegressionClasses takes the class count from the result, not from the request.
 */
#include "tools/brevit_train/regression_classes.h"

#include <algorithm>
#include <cmath>

namespace {

using Vec = std::vector<double>;

// Squared, with no root: enough for comparing, and summed by spread it gives a group's total
// scatter.
double distance(const Vec& a, const Vec& b)
{
    double s = 0;
    for (size_t d = 0; d < a.size(); ++d)
        s += (a[d] - b[d]) * (a[d] - b[d]);
    return s;
}

Vec centroid(const std::vector<Vec>& points, const std::vector<int32_t>& members)
{
    Vec c(points.empty() ? 0 : points[0].size(), 0.0);
    for (int32_t i : members)
        for (size_t d = 0; d < c.size(); ++d)
            c[d] += points[static_cast<size_t>(i)][d] / static_cast<double>(members.size());
    return c;
}

// A sum, not a mean, so of two equally scattered groups the larger counts as wider and is split
// first.
double spread(const std::vector<Vec>& points, const std::vector<int32_t>& members)
{
    const Vec c = centroid(points, members);
    double s = 0;
    for (int32_t i : members)
        s += distance(points[static_cast<size_t>(i)], c);
    return s;
}

// Two halves of members: seeds at the member farthest from the centroid and
// the member farthest from that one, then k-means with two centres.
std::pair<std::vector<int32_t>, std::vector<int32_t>> split(const std::vector<Vec>& points,
                                                            const std::vector<int32_t>& members)
{
    const auto farthestFrom = [&](const Vec& from) {
        int32_t best = members.front();
        double bestD = -1;
        for (int32_t i : members)
            if (const double d = distance(points[static_cast<size_t>(i)], from); d > bestD) {
                bestD = d;
                best = i;
            }
        return best;
    };
    Vec a = points[static_cast<size_t>(farthestFrom(centroid(points, members)))];
    Vec b = points[static_cast<size_t>(farthestFrom(a))];
    std::vector<int32_t> left, right;
    for (int iteration = 0; iteration < 20; ++iteration) {
        std::vector<int32_t> l, r;
        for (int32_t i : members)
            (distance(points[static_cast<size_t>(i)], a) <= distance(points[static_cast<size_t>(i)], b) ? l : r)
                .push_back(i);
        // Members that all coincide go to l by the tie rule, so r is empty in the first round and
        // both returned halves are empty; in a later round the last good halves are kept.
        if (l.empty() || r.empty())
            break;
        const bool settled = l == left;
        left = std::move(l);
        right = std::move(r);
        if (settled)
            break;
        a = centroid(points, left);
        b = centroid(points, right);
    }
    return {left, right};
}

} // namespace

std::vector<int8_t> regressionClasses(const AcousticModelSpec& model, int32_t count)
{
    const int32_t S = model.states;
    const auto D = static_cast<size_t>(model.dim);
    std::vector<int8_t> classes(static_cast<size_t>(S), -2);
    if (S <= 0 || D == 0 || model.offsets.size() != static_cast<size_t>(S) + 1)
        return classes;
    // Each state by its components' average mean.
    std::vector<Vec> points(static_cast<size_t>(S), Vec(D, 0.0));
    for (int32_t s = 0; s < S; ++s) {
        const uint32_t first = model.offsets[static_cast<size_t>(s)];
        const uint32_t last = model.offsets[static_cast<size_t>(s) + 1];
        // A state without components skips this loop and keeps a zero vector, so there is no
        // division by zero.
        for (uint32_t k = first; k < last; ++k)
            for (size_t d = 0; d < D; ++d)
                points[static_cast<size_t>(s)][d] += model.means[k * D + d] / static_cast<double>(last - first);
    }
    std::vector<int32_t> speech;
    for (int32_t s = 0; s < S; ++s)
        if (s != model.silenceState && !(model.hasFiller && s == model.fillerState))
            speech.push_back(s);
    if (static_cast<int32_t>(model.silenceState) < S)
        classes[static_cast<size_t>(model.silenceState)] = -3;
    if (speech.empty() || count <= 0)
        return classes;
    // Every dimension weighs by its spread over the speech states, so the
    // widest-ranging cepstra do not decide alone.
    for (size_t d = 0; d < D; ++d) {
        double mean = 0, square = 0;
        for (int32_t s : speech) {
            mean += points[static_cast<size_t>(s)][d];
            square += points[static_cast<size_t>(s)][d] * points[static_cast<size_t>(s)][d];
        }
        mean /= static_cast<double>(speech.size());
        // Values 2 and 6 give mean 4, mean square 20 and sd 2, so they become 1 and 3. The floor
        // keeps sd at 0.001 or more when a dimension is constant or rounding makes the variance
        // negative.
        const double sd = std::sqrt(std::max(square / static_cast<double>(speech.size()) - mean * mean, 1e-6));
        for (Vec& p : points)
            p[d] /= sd;
    }
    std::vector<std::vector<int32_t>> groups{speech};
    // The cap of 127 keeps class numbers within 0 to 126, which int8_t can hold.
    while (static_cast<int32_t>(groups.size()) < std::min<int32_t>(count, 127)) {
        size_t widest = 0;
        double most = -1;
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g].size() > 1)
                if (const double w = spread(points, groups[g]); w > most) {
                    most = w;
                    widest = g;
                }
        // With 3 distinct speech states and a count of 8, three one-state groups remain and the
        // loop ends here.
        if (most < 0)
            break;
        auto [left, right] = split(points, groups[widest]);
        if (left.empty() || right.empty())
            break;
        // The left half keeps the class number and the right takes the next free one, so the
        // numbers have no gaps.
        groups[widest] = std::move(left);
        groups.push_back(std::move(right));
    }
    for (size_t g = 0; g < groups.size(); ++g)
        for (int32_t s : groups[g])
            classes[static_cast<size_t>(s)] = static_cast<int8_t>(g);
    return classes;
}

void setUpRegressionClasses(AcousticModelSpec& model, int32_t count, int32_t priorFrames)
{
    if (count <= 0)
        return;
    model.mllrClasses = regressionClasses(model, count);
    int32_t made = 0;
    // The marks for silence and filler are negative and cannot raise made: -3, 0, 1, -2 gives 2.
    for (int8_t c : model.mllrClasses)
        made = std::max<int32_t>(made, c + 1);
    model.mllr = true;
    model.mllrClassCount = made;
    model.mllrInverse = 0;
    model.mllrApplied = false;
    // The prior is the scatter of the class's means, worth priorFrames
    // frames: with no data the transform is the identity.
    model.mllrPrior = priorFrames > 0;
    model.mllrIdentityPrior = false;
    model.mllrNumerator = priorFrames;
    model.mllrDenominator = 1;
}
