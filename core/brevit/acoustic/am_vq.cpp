/*
 * Scores states whose component means are stored as codeword labels, one byte per stream of
 * feature dimensions. For each frame a precompute function first fills vqScores with the distance
 * of the current featureCopy to every codeword; the score functions then only add the entries a
 * component's labels pick, keep the least sum and pass it through AM_VQScale. Scores are therefore
 * valid only for the frame last precomputed. AM_VQTablesFit checks the bounds that the other
 * functions index with unchecked. The inner-product precompute also needs vqNorms, which
 * AM_Precompute4ParNorms derives from the codebook in use and which must be derived again when
 * that codebook changes.
 */
#include "core/brevit/acoustic/am_vq.h"

#include "core/brevit/acoustic/am_kernel_util.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kOptimizedStreams = 6;
// A full 256 codewords means that any label byte names an existing codeword.
constexpr int32_t kOptimizedCodewords = 256;

// Entry s is where stream s starts and entry s + 1 where it ends, so the dimension and codeword
// bounds need one entry more than there are streams.
const uint32_t* bounds(const AMArray& a)
{
    return static_cast<const uint32_t*>(a.data);
}

int32_t streams(const AM* am)
{
    // Despite its name, codebookSize is used throughout as the number of streams.
    return am->vq.codebookSize;
}

const uint8_t* labelsOf(const AM* am, int32_t c)
{
    // Labels are stored component after component, one byte per stream: with 6 streams, component
    // 2 starts at byte 12.
    return static_cast<const uint8_t*>(am->vq.labels.data) + static_cast<size_t>(c) * static_cast<uint32_t>(streams(am));
}

// The constant every component adds: the first per-component constant, none
// under scalar covariance.
int64_t vqConstant(const AM* am)
{
    // The constant is read as a signed 32-bit number before it is widened, so it may lower the
    // sum.
    return am->covType == 5 ? 0 : static_cast<int32_t>(am_kernel::rowConstant(am, 0));
}

int64_t componentSum(const AM* am, int32_t c)
{
    const uint8_t* labels = labelsOf(am, c);
    const uint32_t* first = bounds(am->vq.codewordBounds);
    int64_t sum = vqConstant(am);
    for (int32_t s = 0; s < streams(am); ++s)
        sum += am->vqScores[first[s] + labels[s]];
    return sum;
}

// Fills vqScores for every codeword with the weighted squared distance to the frame. The weight is
// a callable taking the feature dimension, not the position within the stream.
template <typename Weight>
void precompute(AM* am, Weight&& weight)
{
    const uint32_t* dims = bounds(am->vq.dimensionBounds);
    const uint32_t* words = bounds(am->vq.codewordBounds);
    const uint32_t* offsets = bounds(am->vq.codebookOffsets);
    const uint8_t* codebook = AM_VQCodebook(am);
    const uint8_t* x = am->featureCopy;
    for (int32_t s = 0; s < streams(am); ++s) {
        // Codewords of a stream are stored back to back, width bytes each, from the stream's
        // offset; k counts codewords across all streams, hence k - words[s].
        const uint32_t width = dims[s + 1] - dims[s];
        for (uint32_t k = words[s]; k < words[s + 1]; ++k) {
            const uint8_t* q = codebook + offsets[s] + (k - words[s]) * width;
            // The terms are never negative, so saturating each before the
            // sum saturates the sum alike; a 16-bit weight times a byte
            // difference squared still fits 32 bits.
            uint32_t score = 0;
            // Stopping at 65535 loses nothing, as the result is capped there anyway, and it keeps
            // score below 2 * 65535. A feature of 100 against a codeword byte of 90 with weight 3
            // adds 300.
            for (uint32_t j = 0; j < width && score < 65535; ++j) {
                const int32_t diff = x[dims[s] + j] - q[j];
                score += std::min<uint32_t>(weight(dims[s] + j) * static_cast<uint32_t>(diff * diff), 65535);
            }
            am->vqScores[k] = static_cast<uint16_t>(std::min<uint32_t>(score, 65535));
        }
    }
}

} // namespace

const uint8_t* AM_VQCodebook(const AM* am)
{
    // An adapted codebook replaces the loaded one as a whole and is read with the same offsets, so
    // it must have the same layout.
    return am->vq.adapted != nullptr ? am->vq.adapted : static_cast<const uint8_t*>(am->vq.codewords.data);
}

uint32_t AM_VQCodebookBytes(const AM* am)
{
    // With this flag the count is in 32-bit words, so the size in bytes is four times as large.
    return am->vq.flags2[2] ? 4 * am->vq.codewords.count : am->vq.codewords.count;
}

int32_t AM_Has4ParStreams(const AM* am)
{
    // A model without streams to contradict it counts as fitting.
    if (!am->hasVQ || am->vq.dimensionBounds.data == nullptr)
        return 1;
    const uint32_t* dims = bounds(am->vq.dimensionBounds);
    for (int32_t s = 0; s < streams(am); ++s)
        if (dims[s + 1] - dims[s] != 4)
            return 0;
    return 1;
}

int32_t AM_HasOptimizedVQ(const AM* am)
{
    // The stream count is tested before the bounds are read, because the loop below relies on
    // exactly six streams. Stream widths are not looked at here; AM_Has4ParStreams does that.
    if (!am->hasVQ || streams(am) != kOptimizedStreams || am->covType != 5)
        return 0;
    const uint32_t* words = bounds(am->vq.codewordBounds);
    for (int32_t s = 0; s < kOptimizedStreams; ++s)
        if (words[s + 1] - words[s] != kOptimizedCodewords)
            return 0;
    return 1;
}

int32_t AM_VQTablesFit(const AM* am)
{
    if (!am->hasVQ)
        return 1;
    const int32_t n = streams(am);
    const uint32_t* dims = bounds(am->vq.dimensionBounds);
    const uint32_t* words = bounds(am->vq.codewordBounds);
    const uint32_t* offsets = bounds(am->vq.codebookOffsets);
    if (n < 0 || (n > 0 && (dims == nullptr || words == nullptr || offsets == nullptr)))
        return 0;
    // Sizes are compared in 64 bits so that a large width times a large codeword count cannot wrap
    // and pass.
    const uint64_t codebookBytes = AM_VQCodebookBytes(am);
    for (int32_t s = 0; s < n; ++s) {
        // Bounds may not fall, since the unsigned widths taken from them would wrap, and no stream
        // may reach past the feature vector.
        if (dims[s + 1] < dims[s] || dims[s + 1] > static_cast<uint32_t>(am->featureDim) ||
            words[s + 1] < words[s] || words[s + 1] > 0x100000u)
            return 0;
        const uint64_t width = dims[s + 1] - dims[s];
        if (offsets[s] + width * (words[s + 1] - words[s]) > codebookBytes)
            return 0;
    }
    // The packed forms find stream k at codewords 256k and, with packed
    // codewords, at word 256k of the codebook and at features 4k: a model
    // they may serve must be laid out that way.
    if (AM_HasOptimizedVQ(am) && AM_Has4ParStreams(am) && (am->vq.flags2[1] || am->vq.flags2[2])) {
        // Runs to n inclusive so that the end of the last stream is checked too. Stream 2 must
        // start at codeword 512 and, with packed codewords, at feature 8 and byte 2048.
        for (int32_t s = 0; s <= n; ++s) {
            const auto k = static_cast<uint32_t>(s);
            if (words[s] != kOptimizedCodewords * k ||
                (am->vq.flags2[2] && (dims[s] != 4 * k || offsets[s] != 4 * kOptimizedCodewords * k)))
                return 0;
        }
    }
    // Labels name codewords of their stream.
    const auto* labels = static_cast<const uint8_t*>(am->vq.labels.data);
    // Label i belongs to stream i % n, so with 6 streams label 14 is that of stream 2 in component
    // 2. Testing n > 0 first prevents a division by zero.
    for (uint32_t i = 0; n > 0 && i < am->vq.labels.count; ++i) {
        const int32_t s = static_cast<int32_t>(i % static_cast<uint32_t>(n));
        if (labels[i] >= words[s + 1] - words[s])
            return 0;
    }
    return 1;
}

int32_t AM_VQScale(const AM* am, int64_t sum)
{
    int64_t value = 0;
    const int32_t shift = am->vq.shift & 0xFF;
    if (am->covType == 5) {
        // Covariance type 5 works in integers: offset 8, multiplier 3, sum 100 and shift 4 give
        // 308 >> 4 = 19. The offset has no part in the other branch.
        value = shift >= 32 ? 0 : (am->vq.offset + static_cast<int64_t>(am->vq.multiplier) * sum) >> shift;
    } else {
        const double scaled = 0.5 + static_cast<double>(sum) * am->vq.multiplier * std::ldexp(1.0, -shift);
        // Clamped while still a double, because converting an out-of-range double to an integer is
        // undefined. The same sum, multiplier and shift give 0.5 + 18.75 = 19.25, cut to 19.
        value = static_cast<int64_t>(std::clamp(std::trunc(scaled), -2147483648.0, 2147483647.0));
    }
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, am->scoreCeiling));
}

int32_t AM_VQPrecomputeScoresForClusters(AM* am)
{
    const auto* w = static_cast<const uint16_t*>(am->invVar16.data);
    // One row of weights serves all codewords, indexed by feature dimension; without the row each
    // dimension weighs 1.
    precompute(am, [&](uint32_t d) { return w != nullptr ? static_cast<uint32_t>(w[d]) : 1u; });
    return streams(am);
}

int32_t AM_VQPrecomputeScoresForClustersScalarCov(AM* am)
{
    precompute(am, [](uint32_t) { return 1u; });
    return streams(am);
}

int32_t AM_VQPrecomputeScoresForClustersInnerProduct(AM* am)
{
    // The codebook is read as 32-bit words, one codeword of four bytes each, so this needs the
    // packed layout checked in AM_VQTablesFit.
    const auto* words = reinterpret_cast<const uint32_t*>(AM_VQCodebook(am));
    const uint8_t* x = am->featureCopy;
    for (int32_t k = 0; k < kOptimizedStreams; ++k) {
        const uint8_t* g = x + 4 * k;
        // The stream's features with their 16-bit halves exchanged.
        const uint32_t f = (static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 8) << 16 |
                           (static_cast<uint32_t>(g[2]) | static_cast<uint32_t>(g[3]) << 8);
        // The features' own sum of squares is the same for all 256 codewords of the stream, so it
        // is computed once outside the inner loop.
        uint32_t e = 0;
        for (int32_t j = 0; j < 4; ++j)
            e += static_cast<uint32_t>(g[j] * g[j]);
        for (int32_t j = 0; j < kOptimizedCodewords; ++j) {
            const int32_t i = k * kOptimizedCodewords + j;
            am->vqScores[i] = static_cast<uint16_t>(e + am->vqNorms[i] - am_kernel::P(f, words[i]));
        }
    }
    return kOptimizedStreams;
}

int32_t AM_Precompute4ParNorms(AM* am)
{
    const auto* words = reinterpret_cast<const uint32_t*>(AM_VQCodebook(am));
    uint16_t last = 0;
    for (int32_t i = 0; i < kOptimizedStreams * kOptimizedCodewords; ++i) {
        uint32_t sum = 0;
        for (int32_t b = 0; b < 4; ++b) {
            const uint32_t v = (words[i] >> (8 * b)) & 0xFF;
            // The sum does not depend on the order of the bytes in the word: bytes 1, 2, 3 and 4
            // give 30 in any order.
            sum += v * v;
        }
        last = am->vqNorms[i] = static_cast<uint16_t>(sum);
    }
    return last;
}

int32_t AM_VQGetScore(AM* am, int32_t state)
{
    if (state >= am->numStates)
        return am->scoreCeiling;
    // A state without components is scored from the large sum 0x40000000, the same value that caps
    // the sum of an ordinary state below.
    const int32_t n = AM_GetNumComponents(am, state);
    if (n <= 0)
        return AM_VQScale(am, 0x40000000);
    // The constant is common to every component: the least label sum wins.
    const int32_t L = streams(am);
    const uint32_t* first = bounds(am->vq.codewordBounds);
    const uint16_t* scores = am->vqScores;
    // A state's components are consecutive, so moving on by one label row reaches the next one.
    const uint8_t* labels = labelsOf(am, AM_GetFirstComponent(am, state));
    uint64_t least = ~uint64_t{0};
    for (int32_t k = 0; k < n; ++k, labels += L) {
        uint64_t sum = 0;
        for (int32_t s = 0; s < L; ++s)
            sum += scores[first[s] + labels[s]];
        least = std::min(least, sum);
    }
    // Sums of 900 and 700 with a constant of 50 give 750 to scale. Adding the constant after the
    // search gives the same minimum as adding it to each component.
    return AM_VQScale(am, std::min<int64_t>(0x40000000, vqConstant(am) + static_cast<int64_t>(least)));
}

int32_t AM_VQGetScoreOptimized(AM* am, int32_t state)
{
    if (state >= am->numStates)
        return am->scoreCeiling;
    const int32_t n = AM_GetNumComponents(am, state);
    if (n <= 0)
        return AM_VQScale(am, 0x40000000);
    // Six look-ups fit 32 bits; the constant is common to every component.
    const uint16_t* scores = am->vqScores;
    const uint8_t* labels = labelsOf(am, AM_GetFirstComponent(am, state));
    uint32_t best = 0xFFFFFFFFu;
    for (int32_t k = 0; k < n; ++k, labels += kOptimizedStreams) {
        uint32_t sum = 0;
        // Stream s starts at entry 256 * s, so no bounds are looked up; the model must have passed
        // AM_HasOptimizedVQ. The largest sum is 6 * 65535 = 393210.
        for (int32_t s = 0; s < kOptimizedStreams; ++s)
            sum += scores[s * kOptimizedCodewords + labels[s]];
        best = std::min(best, sum);
    }
    return AM_VQScale(am, vqConstant(am) + best);
}

int32_t AM_VQGetComponentScore(AM* am, int32_t state, int32_t component)
{
    if (state >= am->numStates)
        return am->scoreCeiling;
    // The component counts from the state's first one and is not checked against the state's
    // component count.
    return AM_VQScale(am, componentSum(am, AM_GetFirstComponent(am, state) + component));
}

int32_t AM_VQGetBestFrameScore(AM* am)
{
    // Every component carries the constant: without it the bound would lie
    // below every state by that much and stand for no state's score.
    const uint32_t* words = bounds(am->vq.codewordBounds);
    int64_t sum = vqConstant(am);
    for (int32_t s = 0; s < streams(am); ++s) {
        // Taking the least entry of each stream on its own gives a sum that no component can
        // undercut, though no component need have that combination of labels. A stream without
        // codewords adds this large start value.
        int64_t best = 0x40000000;
        for (uint32_t k = words[s]; k < words[s + 1]; ++k)
            best = std::min<int64_t>(best, am->vqScores[k]);
        sum += best;
    }
    return AM_VQScale(am, sum);
}
