// Kernels with per-dimension weights: threshold, byte-weight, 36-dimension
// pruning, 4-bit and expanded (Turtle/Hare) forms.
#include "core/brevit/acoustic/am_kernel_util.h"
#include "core/brevit/acoustic/am_kernels.h"
#include "core/brevit/acoustic/am_simd.h"

using namespace am_kernel;

namespace {

// Weighted squared differences of dimensions [from, to).
uint32_t weighted(const uint8_t* w, const uint8_t* m, const uint8_t* x, int32_t from, int32_t to)
{
    // An empty range yields 0 without a kernel call, as happens for the tail when featureDim is 8
    // or less. All three pointers advance together to keep the dimensions aligned.
    return to > from ? AM_WeightedSquares8(w + from, m + from, x + from, to - from) : 0u;
}

// Overloading on the weight type lets thresholded serve 16-bit and byte rows with the same code.
uint32_t weighted(const uint16_t* w, const uint8_t* m, const uint8_t* x, int32_t from, int32_t to)
{
    return to > from ? AM_WeightedSquares16(w + from, m + from, x + from, to - from) : 0u;
}

// varStride counts elements, not bytes: 16-bit weights here, single bytes in row8. The row is
// widened before multiplying, so the offset is not limited to 32 bits.
const uint16_t* row16(const AM* am, int32_t row)
{
    return static_cast<const uint16_t*>(am->invVar16.data) +
           static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
}

const uint8_t* row8(const AM* am, int32_t row)
{
    return static_cast<const uint8_t*>(am->invVarByte.data) +
           static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
}

// Head of dimensions 0-7 against T; past it the penalty stands for the rest.
template <typename W>
uint32_t thresholded(const AM* am, const W* w, const uint8_t* m, uint32_t constant)
{
    const int32_t head = std::min<int32_t>(8, am->featureDim);
    const uint32_t h = weighted(w, m, am->featureCopy, 0, head);
    // The constant is not part of the test. With T = 1000, penalty 400 and constant 50, a head of
    // 1001 returns 1451, while a head of exactly 1000 is completed.
    if (static_cast<int32_t>(h) > am->partialThreshold)
        return constant + h + static_cast<uint32_t>(am->backoffPenalty);
    return constant + h + weighted(w, m, am->featureCopy, head, am->featureDim);
}

uint32_t csvByteDistance(const AM* am, int32_t state, int32_t c)
{
    const int32_t row = AM_WeightRowIndex(am, state, c);
    return weightConstant(am, state, row) +
           weighted(row8(am, row), meanRow(am, state, c), am->featureCopy, 0, am->featureDim);
}

uint32_t csv4BDistance(const AM* am, int32_t state, int32_t c)
{
    const int32_t row = AM_WeightRowIndex(am, state, c);
    const uint8_t* w = row8(am, row);
    const uint8_t* m = meanRow(am, state, c);
    const uint8_t* x = am->featureCopy;
    uint32_t sum = weightConstant(am, state, row);
    for (int32_t d = 0; d < am->featureDim; ++d) {
        const int32_t shift = 4 * (d % 2);
        // A negative difference wraps, but its square modulo 2^32 is still right. Weight and mean
        // nibbles share one shift because both rows pack the even dimension low.
        const auto diff = static_cast<uint32_t>(((m[d / 2] >> shift) & 0x0F) - x[d]);
        sum += static_cast<uint32_t>((w[d / 2] >> shift) & 0x0F) * (diff * diff);
    }
    return sum;
}

// Stages 0-7, 8-15 (+ constant), 16-23, 24-35 of a byte-weight component.
void stages(const AM* am, int32_t state, int32_t c, uint32_t sums[4])
{
    const int32_t row = AM_WeightRowIndex(am, state, c);
    const uint8_t* w = row8(am, row);
    const uint8_t* m = meanRow(am, state, c);
    const uint8_t* x = am->featureCopy;
    // The sums are cumulative, and the first lacks the row constant, which enters at the second.
    // All four are computed over a fixed 36 dimensions whatever featureDim says, so rows and frame
    // must be that long.
    sums[0] = weighted(w, m, x, 0, 8);
    sums[1] = sums[0] + weightConstant(am, state, row) + weighted(w, m, x, 8, 16);
    sums[2] = sums[1] + weighted(w, m, x, 16, 24);
    sums[3] = sums[2] + weighted(w, m, x, 24, 36);
}

// The products p of a Hare/Turtle component in dimension order.
uint32_t product(const uint32_t* p, int32_t d)
{
    // Each group of four dimensions takes two words, the first for dimensions 0 and 2 and the
    // second for 1 and 3, lower one in the low half. Dimension 6 is the high half of word 2.
    const uint32_t word = p[2 * (d / 4) + (d % 2)];
    return (d % 4) >= 2 ? word >> 16 : word & 0xFFFF;
}

const uint32_t* htRow(const AM* am, int32_t c)
{
    return htVectors(am) + static_cast<size_t>(c) * static_cast<uint32_t>(am->htLength);
}

// An added state keeps a byte mean, not the expanded form: it is scored as
// a byte-weight component over the first weight row, without a constant.
uint32_t htAddedDistance(const AM* am, int32_t c)
{
    const auto* w = static_cast<const uint8_t*>(am->htWeights.data);
    return weighted(w, am->addedMeans + static_cast<size_t>(c) * static_cast<uint32_t>(am->meanStride),
                    am->featureCopy, 0, am->featureDim);
}

const uint8_t* htWeights(const AM* am, int32_t state, int32_t c)
{
    return static_cast<const uint8_t*>(am->htWeights.data) +
           static_cast<size_t>(AM_WeightRowIndex(am, state, c)) * static_cast<uint32_t>(am->meanStride);
}

uint32_t turtleDistance(const AM* am, int32_t state, int32_t c)
{
    // Must come before htRow: for an added state, c indexes addedMeans and not the expanded rows.
    if (extra(am, state))
        return htAddedDistance(am, c);
    const uint32_t* p = htRow(am, c);
    const uint8_t* v = htWeights(am, state, c);
    // Evaluates v(x - m)^2 as vx^2 - 2x(vm) + vm^2, the stored value supplying the part without x.
    // For v = 2, x = 5, m = 3 that is 50 - 60 + 18 = 8. Partial sums may wrap without harming the
    // total.
    uint32_t sum = htValues(am)[c];
    for (int32_t d = 0; d < am->featureDim; ++d)
        sum += static_cast<uint32_t>(am->htSquares[d]) * v[d] - 2u * am->featureCopy[d] * product(p, d);
    return sum;
}

uint32_t hareDistance(const AM* am, int32_t state, int32_t c)
{
    if (extra(am, state))
        return htAddedDistance(am, c);
    const uint32_t* m = htRow(am, c);
    // The same weight buffer as in turtleDistance, read as words with ipStride as the row step.
    const auto* v = static_cast<const uint32_t*>(am->htWeights.data) +
                    static_cast<size_t>(AM_WeightRowIndex(am, state, c)) * static_cast<uint32_t>(am->ipStride);
    const uint32_t* s = am->htPackedSquares;
    const uint32_t* f = am->ipWork;
    uint32_t sum = htValues(am)[c];
    // Nine passes of four dimensions cover 36, independent of featureDim.
    for (int32_t k = 0; k < 9; ++k) {
        // Each multiplication handles two dimensions: the cross terms of the 16-bit lanes meet in
        // the upper half, and the shift by 16 extracts their sum. This requires the squares to be
        // packed with lanes swapped against the weights.
        sum += (((v[k] & 0x00FF00FFu) * s[2 * k]) >> 16) + ((((v[k] >> 8) & 0x00FF00FFu) * s[2 * k + 1]) >> 16);
        // Shifting by 15 instead of 16 doubles the extracted sum, which supplies the factor 2 of
        // the -2x(vm) term; a middle sum of 30 contributes 60.
        sum -= ((m[2 * k] * (f[k] & 0x00FF00FFu)) >> 15) + ((m[2 * k + 1] * ((f[k] >> 8) & 0x00FF00FFu)) >> 15);
    }
    return sum;
}

int32_t scaleW(const AM* am, uint32_t d)
{
    return AM_ScaleWeightedDistance(am, d);
}

// Weighted-distance scaling without the clip to the score ceiling.
int32_t scaleWUnclipped(const AM* am, uint32_t distance)
{
    // Part of the shift comes before the multiplication to leave it headroom. With scoreShift 4,
    // multiplier 3 and roundingWord 64, distance 400 becomes 100, then 332, then 332 >> 6 = 5.
    const uint32_t scaled =
        static_cast<uint32_t>(am->roundingWord / 2) +
        static_cast<uint32_t>(am->scoreMultiplier) * AM_ShiftRight(distance, int64_t{am->scoreShift} - 2);
    return static_cast<int16_t>(AM_ShiftRight(scaled, int64_t{am->scoreShift} + 2));
}

} // namespace

int32_t AM_CalculateScoreCSVThreshold(AM* am, int32_t state)
{
    return scaleW(am, minimumDistance(am, state, [&](int32_t c) {
        const int32_t row = AM_WeightRowIndex(am, state, c);
        return thresholded(am, row16(am, row), meanRow(am, state, c), weightConstant(am, state, row));
    }));
}

int32_t AM_CalculateScoreCSVByte(AM* am, int32_t state)
{
    return scaleW(am, minimumDistance(am, state, [&](int32_t c) { return csvByteDistance(am, state, c); }));
}

int32_t AM_CalculateScoreCSVByteThreshold(AM* am, int32_t state)
{
    return scaleW(am, minimumDistance(am, state, [&](int32_t c) {
        const int32_t row = AM_WeightRowIndex(am, state, c);
        return thresholded(am, row8(am, row), meanRow(am, state, c), weightConstant(am, state, row));
    }));
}

int32_t AM_CalculateScoreCSVByte36(AM* am, int32_t state)
{
    int32_t first = 0;
    const int32_t n = componentRange(am, state, &first);
    // An empty state costs what an empty state costs in the family.
    if (n < 1)
        return scaleW(am, kNoDistance);
    // Starting from distanceCeiling means a state whose components are all pruned costs the scaled
    // ceiling.
    auto bound = static_cast<int32_t>(am->distanceCeiling);
    uint32_t sums[4];
    for (int32_t k = 0; k < n; ++k) {
        stages(am, state, first + k, sums);
        // The first stage may equal the bound, the later ones must stay below it. Pruning relies
        // on the stages not decreasing, so a component that has reached the bound cannot improve
        // it.
        if (!(bound >= static_cast<int32_t>(sums[0])) || !(bound > static_cast<int32_t>(sums[1])) ||
            !(bound > static_cast<int32_t>(sums[2])))
            continue;
        bound = std::min(bound, static_cast<int32_t>(sums[3]));
    }
    return scaleWUnclipped(am, static_cast<uint32_t>(bound));
}

int32_t AM_CalculateScoreCSVByteThreshold36(AM* am, int32_t state)
{
    int32_t first = 0;
    const int32_t n = componentRange(am, state, &first);
    if (n < 1)
        return scaleW(am, kNoDistance);
    // Two limits: prune applies to the first stage only, best to the later ones. A component whose
    // head exceeds partialThreshold cannot win, even when no other component does.
    int32_t prune = am->partialThreshold;
    auto best = static_cast<int32_t>(am->distanceCeiling);
    uint32_t sums[4];
    for (int32_t k = 0; k < n; ++k) {
        stages(am, state, first + k, sums);
        if (!(prune >= static_cast<int32_t>(sums[0])) || !(best > static_cast<int32_t>(sums[1])) ||
            !(best > static_cast<int32_t>(sums[2])))
            continue;
        const auto sum = static_cast<int32_t>(sums[3]);
        if (sum < best) {
            best = sum;
            // prune only falls. From prune 300 and best 1000, a sum of 700 lowers best alone; a
            // later sum of 250 lowers both.
            prune = std::min(prune, sum);
        }
    }
    return scaleWUnclipped(am, static_cast<uint32_t>(best));
}

int32_t AM_CalculateComponentScoreCSVByte(AM* am, int32_t state, int32_t component)
{
    const int32_t c = componentOf(am, state, component);
    return scaleW(am, c < 0 ? kNoDistance : csvByteDistance(am, state, c));
}

int32_t AM_CalculateScoreCSV4B(AM* am, int32_t state)
{
    return scaleW(am, minimumDistance(am, state, [&](int32_t c) { return csv4BDistance(am, state, c); }));
}

// An absent component is scaled from the sentinel, so it costs the same as in the other weighted
// component kernels.
int32_t AM_CalculateComponentScoreCSV4B(AM* am, int32_t state, int32_t component)
{
    const int32_t c = componentOf(am, state, component);
    return scaleW(am, c < 0 ? kNoDistance : csv4BDistance(am, state, c));
}

int32_t AM_CalculateScoreCSVInnerProductTurtle(AM* am, int32_t state)
{
    return scaleW(am, minimumDistance(am, state, [&](int32_t c) { return turtleDistance(am, state, c); }));
}

int32_t AM_CalculateComponentScoreCSVInnerProductTurtle(AM* am, int32_t state, int32_t component)
{
    const int32_t c = componentOf(am, state, component);
    return scaleW(am, c < 0 ? kNoDistance : turtleDistance(am, state, c));
}

// Added states need no branch here, since hareDistance sends them to the byte-weight form for each
// component.
int32_t AM_CalculateScoreCSVInnerProductHare(AM* am, int32_t state)
{
    return scaleW(am, minimumDistance(am, state, [&](int32_t c) { return hareDistance(am, state, c); }));
}

int32_t AM_CalculateComponentScoreCSVInnerProductHare(AM* am, int32_t state, int32_t component)
{
    const int32_t c = componentOf(am, state, component);
    return scaleW(am, c < 0 ? kNoDistance : hareDistance(am, state, c));
}
