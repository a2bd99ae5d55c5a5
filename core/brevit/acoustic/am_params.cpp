/*
 * Turns a state and component pair into a row of the model's tables, reads and writes that row in
 * any of its storage forms, and converts feature values to the model's bytes. A state below
 * numStates uses the trained tables, switching to the second pointers from firstAdaptableState on,
 * while a state past them can use the added arrays. AM_GetComponentMean and AM_StoreComponentMean
 * are a pair: they test the storage forms in the same order and use the same bit layouts, so a
 * layout change must be made in both. Unpacked means share the model's one unpack buffer, so the
 * next unpacking call overwrites an earlier result.
 */
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_cache_scan.h"
#include "core/brevit/acoustic/am_grouped.h"

#include "core/brevit/acoustic/am_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The bound is inclusive: the state equal to firstAdaptableState already reads the second set.
bool secondSet(const AM* am, int32_t state)
{
    return state >= am->firstAdaptableState;
}

// Row length in 32-bit words, not bytes. Three words hold 24 nibbles, so a 4-bit row has room for
// at most 24 dimensions.
int32_t ipRowWords(const AM* am)
{
    return am->fourBitMeans ? 3 : am->ipStride;
}

// Dimension d of a Hare/Turtle product row: word pairs split w0 low, w1 low,
// w0 high, w1 high.
uint32_t productIndex(int32_t d, int32_t* high)
{
    *high = (d % 4) >= 2;
    // Dimensions 4 to 7 land in word 2 low, word 3 low, word 2 high and word 3 high: d = 6 gives 2
    // * 1 + 0 = 2 with high set.
    return static_cast<uint32_t>(2 * (d / 4) + (d % 2));
}

// Weights hold one byte per dimension and are spaced by the mean stride, but their row number
// comes from AM_WeightRowIndex, not straight from the component index.
const uint8_t* htWeightRow(const AM* am, int32_t state, int32_t component)
{
    const int32_t row = AM_WeightRowIndex(am, state, AM_GetComponentIndex(am, state, component));
    return static_cast<const uint8_t*>(am->htWeights.data) +
           static_cast<size_t>(row) * static_cast<uint32_t>(am->meanStride);
}

// The products scored: the adapted copy once it exists, for every state.
uint32_t* htProducts(const AM* am, int32_t state, int32_t component)
{
    // The pointer is writable although the model is const, because AM_StoreComponentMean changes
    // products through it.
    uint32_t* table = am->adaptedHtVectors != nullptr ? am->adaptedHtVectors
                                                      : static_cast<uint32_t*>(am->htVectors.data);
    // htLength counts 32-bit words here, since the table is a word pointer.
    return table + static_cast<size_t>(AM_GetComponentIndex(am, state, component)) *
                       static_cast<uint32_t>(am->htLength);
}

// Shared lookup for the tables indexed by weight row. The stride counts elements of T, so the same
// varStride serves byte, 16-bit and 32-bit tables. An absent table or a state past the trained
// ones gives null.
template <typename T>
const T* rowOf(const AMArray& a, const AM* am, int32_t state, int32_t component, uint32_t stride)
{
    if (a.data == nullptr || state >= am->numStates)
        return nullptr;
    const int32_t row = AM_WeightRowIndex(am, state, AM_GetComponentIndex(am, state, component));
    return static_cast<const T*>(a.data) + static_cast<size_t>(row) * stride;
}

// The value is clamped while still wide and narrowed afterwards; narrowing first would turn 300
// into 44 instead of the high bound. low must not exceed high, as std::clamp requires.
uint8_t clampTo(int64_t v, uint8_t low, uint8_t high)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(v, low, high));
}

// Rounds half away from zero and clamps; NaN gives the lowest value.
uint8_t convertReal(double v, uint8_t low, uint8_t high)
{
    // NaN has to leave here: std::clamp would pass it through, and converting it to an integer is
    // undefined.
    if (std::isnan(v))
        return low;
    // Negative values are rounded by magnitude: -2.5 becomes -floor(3.0) = -3, where floor(v +
    // 0.5) would give -2.
    const double rounded = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    return static_cast<uint8_t>(std::clamp(rounded, static_cast<double>(low),
                                           static_cast<double>(high)));
}

// Row of an added state's single component in the added arrays, or -1.
int32_t addedRow(const AM* am, int32_t state, int32_t component)
{
    // With 100 trained and 5 added states, state 102 with component 0 gives row 2, while state 105
    // or component 1 gives -1.
    const int32_t row = state - am->numStates;
    return row >= 0 && row < am->addedStateCount && component == 0 ? row : -1;
}

} // namespace

int32_t AM_GetComponentIndex(const AM* am, int32_t state, int32_t component)
{
    // With one component per state the state number is already the index, and the component
    // argument is ignored.
    if (am->singleComponent)
        return state;
    return AM_GetFirstComponent(am, state) + component;
}

const uint8_t* AM_GetMeanVector(const AM* am, int32_t state, int32_t component)
{
    // An added state without an added byte table falls through to the numStates test below and
    // gets null.
    if (const int32_t row = addedRow(am, state, component); row >= 0 && am->addedMeans != nullptr)
        return am->addedMeans + static_cast<size_t>(row) * static_cast<uint32_t>(am->meanStride);
    // The loaded table decides for both sets: without it, even a state that would read means2 gets
    // null.
    if (am->means.data == nullptr || state >= am->numStates)
        return nullptr;
    const uint8_t* table =
        secondSet(am, state) ? am->means2 : static_cast<const uint8_t*>(am->means.data);
    return table + static_cast<size_t>(AM_GetComponentIndex(am, state, component)) *
                       static_cast<uint32_t>(am->meanStride);
}

// Reads the loaded table for adaptable states too, so means stored in a separate adapted copy
// don't show here.
const uint8_t* AM_GetOriginalMeanVector(const AM* am, int32_t state, int32_t component)
{
    if (am->means.data == nullptr || state >= am->numStates)
        return nullptr;
    return static_cast<const uint8_t*>(am->means.data) +
           static_cast<size_t>(AM_GetComponentIndex(am, state, component)) *
               static_cast<uint32_t>(am->meanStride);
}

// The result is either the unpack buffer or, for plain byte means, the table row itself. Callers
// should copy it if they need it past the next unpacking call or a store to the same component.
const uint8_t* AM_GetComponentMean(AM* am, int32_t state, int32_t component)
{
    uint8_t* out = am->unpackBuffer;
    const int32_t dim = am->featureDim;
    // An added state counts only when one of the added arrays exists; otherwise it is answered
    // like an unknown state, with every dimension at the lowest feature value.
    const bool added = addedRow(am, state, component) >= 0 &&
                       (am->addedMeans != nullptr || am->addedIpMeans != nullptr);
    if (state >= am->numStates && !added) {
        std::memset(out, am->lowFeature, static_cast<size_t>(dim));
        return out;
    }
    if (am->innerProduct) {
        const uint32_t* row = AM_GetWeightVector(am, state, component);
        // Dimensions fill each word from its low bits up: d = 10 in 4-bit form is word 1, bits 8
        // to 11, and d = 6 in byte form is word 1, bits 16 to 23.
        for (int32_t d = 0; d < dim; ++d)
            out[d] = am->fourBitMeans ? (row[d / 8] >> (4 * (d % 8))) & 0x0F
                                      : (row[d / 4] >> (8 * (d % 4))) & 0xFF;
        return out;
    }
    // Added states have no product row, so they go on to the byte rows below.
    if (am->hareTurtle && !added) {
        // This form stores weight times mean, so the mean comes back by a division rounded to
        // nearest: weight 3 and mean 50 are stored as 150, and (300 + 3) / 6 gives 50 again.
        const uint32_t* p = htProducts(am, state, component);
        const uint8_t* w = htWeightRow(am, state, component);
        for (int32_t d = 0; d < dim; ++d) {
            int32_t high = 0;
            const uint32_t word = p[productIndex(d, &high)];
            const uint32_t product = high ? word >> 16 : word & 0xFFFF;
            // A zero weight keeps no mean: the lowest byte stands for it.
            out[d] = w[d] == 0 ? am->lowFeature
                               : static_cast<uint8_t>((2 * product + w[d]) / (2u * w[d]));
        }
        return out;
    }
    const uint8_t* row = AM_GetMeanVector(am, state, component);
    return am->fourBitMeans ? AM_Unpack4BitMean(am, row) : row;
}

void AM_StoreComponentMean(AM* am, int32_t state, int32_t component, const uint8_t* mean)
{
    // Marking comes before the early returns, so even a call that ends up storing nothing marks
    // the grouped data stale.
    AM_MarkGroupedStale(am);
    const int32_t added = addedRow(am, state, component);
    // A state that is neither trained nor added has no storage, and the call is dropped silently.
    // The next two tests do the same for an added state whose array for this storage form is
    // absent.
    if (state >= am->numStates && added < 0)
        return;
    if (added >= 0 && !am->innerProduct && am->addedMeans == nullptr)
        return;
    if (added >= 0 && am->innerProduct && am->addedIpMeans == nullptr)
        return;
    const int32_t dim = am->featureDim;
    // Added arrays are numbered from their own row 0; the other tables use the model-wide
    // component index.
    const int32_t index = added >= 0 ? added : AM_GetComponentIndex(am, state, component);
    // Once the model has its own copies, they take the means of the states
    // scored from them; the states before keep their loaded means.
    const bool toCopy = added < 0 && secondSet(am, state);
    if (am->innerProduct) {
        // The order of choice is the added array, then the adapted copy for a state of the second
        // set, then the loaded table. The byte means below follow the same order.
        uint32_t* table = added >= 0                                  ? am->addedIpMeans
                          : toCopy && am->adaptedIpMeans != nullptr ? am->adaptedIpMeans
                                                                    : static_cast<uint32_t*>(am->ipMeans.data);
        uint32_t* row = table + static_cast<size_t>(index) * static_cast<uint32_t>(ipRowWords(am));
        for (int32_t d = 0; d < dim; ++d) {
            const int32_t bits = am->fourBitMeans ? 4 : 8;
            const int32_t perWord = 32 / bits;
            const uint32_t mask = (1u << bits) - 1;
            uint32_t& word = row[d / perWord];
            const int32_t at = bits * (d % perWord);
            // Only this dimension's field is replaced, leaving its neighbours in the word. For d =
            // 9 in 4-bit form that is word 1, shift 4. A mean wider than the field loses its upper
            // bits, so 17 is stored as 1.
            word = (word & ~(mask << at)) | (static_cast<uint32_t>(mean[d]) & mask) << at;
        }
        return;
    }
    if (am->hareTurtle && added < 0) {
        // Unlike the other forms, the adapted products are written for every trained state once
        // they exist, matching what AM_GetComponentMean reads.
        uint32_t* p = htProducts(am, state, component);
        const uint8_t* w = htWeightRow(am, state, component);
        for (int32_t d = 0; d < dim; ++d) {
            int32_t high = 0;
            uint32_t& word = p[productIndex(d, &high)];
            // The largest product, 255 * 255 = 65025, fits in 16 bits, so the mask drops nothing.
            // A zero weight stores 0 whatever the mean, so that dimension can't be recovered
            // later.
            const uint32_t product = (static_cast<uint32_t>(w[d]) * mean[d]) & 0xFFFF;
            // The other half of the word belongs to a different dimension and must be kept.
            word = high ? (word & 0xFFFF) | product << 16 : (word & 0xFFFF0000u) | product;
        }
        return;
    }
    uint8_t* table = added >= 0                                ? am->addedMeans
                     : toCopy && am->adaptedMeans != nullptr ? am->adaptedMeans
                                                             : static_cast<uint8_t*>(am->means.data);
    uint8_t* row = table + static_cast<size_t>(index) * static_cast<uint32_t>(am->meanStride);
    if (!am->fourBitMeans) {
        // Copies the feature dimensions only; any bytes between them and the stride keep their
        // values.
        std::memcpy(row, mean, static_cast<size_t>(dim));
        return;
    }
    for (int32_t d = 0; d < dim; ++d) {
        const uint8_t nibble = mean[d] & 0x0F;
        // Even dimensions take the low nibble and odd ones the high: d = 5 changes the upper half
        // of byte 2.
        row[d / 2] = d % 2 == 0 ? static_cast<uint8_t>((row[d / 2] & 0xF0) | nibble)
                                : static_cast<uint8_t>((row[d / 2] & 0x0F) | nibble << 4);
    }
}

void AM_PutComponentMean(AM* am, int32_t state, int32_t component, const uint8_t* mean)
{
    AM_StoreComponentMean(am, state, component, mean);
}

// Same order of lookup as AM_GetMeanVector, on the packed word rows: the added array, then null
// without a loaded table or past the trained states, then the second or the loaded set.
const uint32_t* AM_GetWeightVector(const AM* am, int32_t state, int32_t component)
{
    if (const int32_t row = addedRow(am, state, component); row >= 0 && am->addedIpMeans != nullptr)
        return am->addedIpMeans + static_cast<size_t>(row) * static_cast<uint32_t>(ipRowWords(am));
    if (am->ipMeans.data == nullptr || state >= am->numStates)
        return nullptr;
    const uint32_t* table =
        secondSet(am, state) ? am->ipMeans2 : static_cast<const uint32_t*>(am->ipMeans.data);
    return table + static_cast<size_t>(AM_GetComponentIndex(am, state, component)) *
                       static_cast<uint32_t>(ipRowWords(am));
}

const uint32_t* AM_GetOriginalWeightVector(const AM* am, int32_t state, int32_t component)
{
    if (am->ipMeans.data == nullptr || state >= am->numStates)
        return nullptr;
    return static_cast<const uint32_t*>(am->ipMeans.data) +
           static_cast<size_t>(AM_GetComponentIndex(am, state, component)) *
               static_cast<uint32_t>(ipRowWords(am));
}

// Both tables hold one value per component. Each output is set to null on its own when its table
// is absent or the state is past the trained ones, and the second is also null unless the model
// has a threshold.
void AM_GetCompanionValues(const AM* am, int32_t state, int32_t component, const int32_t** first,
                           const int32_t** second)
{
    const int32_t index = AM_GetComponentIndex(am, state, component);
    const bool useSecond = secondSet(am, state);
    const auto* c1 = static_cast<const int32_t*>(useSecond ? am->companions1Second : am->companions1.data);
    const auto* c2 = static_cast<const int32_t*>(useSecond ? am->companions2Second : am->companions2.data);
    *first = c1 != nullptr && state < am->numStates ? c1 + index : nullptr;
    *second = c2 != nullptr && am->threshold && state < am->numStates ? c2 + index : nullptr;
}

// Reads the same table pointers as the 32-bit form, but as 16-bit elements. The caller must pick
// the form that matches the model, as the width isn't checked here.
void AM_GetCompanionValues16(const AM* am, int32_t state, int32_t component,
                             const int16_t** first, const int16_t** second)
{
    const int32_t index = AM_GetComponentIndex(am, state, component);
    const bool useSecond = secondSet(am, state);
    const auto* c1 = static_cast<const int16_t*>(useSecond ? am->companions1Second : am->companions1.data);
    const auto* c2 = static_cast<const int16_t*>(useSecond ? am->companions2Second : am->companions2.data);
    *first = c1 != nullptr && state < am->numStates ? c1 + index : nullptr;
    *second = c2 != nullptr && am->threshold && state < am->numStates ? c2 + index : nullptr;
}

const uint16_t* AM_GetInvVarianceRow16(const AM* am, int32_t state, int32_t component)
{
    return rowOf<uint16_t>(am->invVar16, am, state, component, static_cast<uint32_t>(am->varStride));
}

const uint8_t* AM_GetInvVarianceRowByte(const AM* am, int32_t state, int32_t component)
{
    return rowOf<uint8_t>(am->invVarByte, am, state, component, static_cast<uint32_t>(am->varStride));
}

const uint32_t* AM_GetVarianceRow32(const AM* am, int32_t state, int32_t component)
{
    return rowOf<uint32_t>(am->var32, am, state, component, static_cast<uint32_t>(am->varStride));
}

int32_t AM_GetRowConstant(const AM* am, int32_t state, int32_t component)
{
    // A stride of 1 means one constant per weight row. A missing row reads as 0, which callers
    // can't tell from a stored 0.
    const int32_t* c = rowOf<int32_t>(am->rowConstants, am, state, component, 1);
    return c != nullptr ? *c : 0;
}

int32_t AM_GetStateAuxValue(const AM* am, int32_t state, int32_t component)
{
    // One table serves all trained states here; there is no second set for these bytes.
    if (am->componentBytes.data == nullptr || state >= am->numStates)
        return 0;
    return static_cast<const uint8_t*>(am->componentBytes.data)[AM_GetComponentIndex(am, state, component)];
}

void AM_UnpackWords(const uint32_t* words, uint8_t* bytes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

void AM_PackWords(const uint8_t* bytes, uint32_t* words, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Each word is cleared when its first byte arrives, so the output needs no preparation and
        // a partial last word has zeros above its bytes: a count of 5 writes two words, the second
        // using only bits 0 to 7.
        if (i % 4 == 0)
            words[i / 4] = 0;
        words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
    }
}

const uint8_t* AM_Unpack4BitMean(AM* am, const uint8_t* row)
{
    if (!am->fourBitMeans)
        return row;
    // Runs over the whole stride, not the feature dimension, so the buffer must hold twice
    // meanStride bytes and may end with padding nibbles.
    for (int32_t i = 0; i < am->meanStride; ++i) {
        am->unpackBuffer[2 * i] = row[i] & 0x0F;
        am->unpackBuffer[2 * i + 1] = row[i] >> 4;
    }
    return am->unpackBuffer;
}

void AM_ClampMeanBytes(const AM* am, const uint8_t* mean, uint8_t* out)
{
    const int32_t dim = am->featureDim;
    if (!am->fourBitMeans) {
        for (int32_t d = 0; d < dim; ++d)
            out[d] = clampTo(mean[d], am->lowFeature, am->highFeature);
        return;
    }
    for (int32_t d = 0; d < dim; d += 2) {
        const uint8_t first = clampTo(mean[d], am->lowFeature, am->highFeature);
        // An odd dimension count leaves the last high nibble at 0 instead of reading past the
        // mean.
        const uint8_t second = d + 1 < dim ? clampTo(mean[d + 1], am->lowFeature, am->highFeature) : 0;
        // Values 3 and 10 pack to 0xA3. The first value must fit in 4 bits, so this form relies on
        // highFeature being at most 15; a larger one would spill into its neighbour.
        out[d / 2] = static_cast<uint8_t>(first | second << 4);
    }
}

void AM_UnpackWeightRow(const AM* am, const void* row, uint16_t* out)
{
    const auto* bytes = static_cast<const uint8_t*>(row);
    if (am->fourBitWeights && am->laplacian) {
        // Byte j of a group meets byte 3 - j of the frame's word.
        for (int32_t g = 0; g < am->featureDim / 8; ++g)
            for (int32_t j = 0; j < 4; ++j) {
                // Bytes are taken backwards within each group of four: the first group's outputs 0
                // and 1 come from byte 3, and outputs 6 and 7 from byte 0. Only whole groups of
                // eight dimensions are written.
                const uint8_t b = bytes[4 * g + 3 - j];
                out[8 * g + 2 * j] = b & 0x0F;
                out[8 * g + 2 * j + 1] = b >> 4;
            }
    } else if (am->fourBitWeights) {
        // Writes two values per stride byte, so out needs room for twice meanStride entries, which
        // can exceed the feature dimension.
        for (int32_t i = 0; i < am->meanStride; ++i) {
            out[2 * i] = bytes[i] & 0x0F;
            out[2 * i + 1] = bytes[i] >> 4;
        }
    } else {
        std::memcpy(out, row, sizeof(uint16_t) * static_cast<size_t>(am->featureDim));
    }
}

void AM_WidenBytes(const uint8_t* bytes, uint16_t* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = bytes[i];
}

int32_t AM_GetUnscaling(const AM* am, int32_t* offset, int32_t* value1, int32_t* value2,
                        int32_t* base, int32_t* scale)
{
    *offset = am->unscalingOffset;
    *value1 = am->unscalingValue;
    *value2 = am->value19;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(am->featureDim);
    // The vectors are optional on both sides: if the model has none or the caller passes null,
    // nothing is copied and the caller's buffer keeps its contents. The three scalar outputs must
    // be valid pointers.
    if (am->unscaleBase.data != nullptr && base != nullptr)
        std::memcpy(base, am->unscaleBase.data, bytes);
    if (am->unscaleScale.data != nullptr && scale != nullptr)
        std::memcpy(scale, am->unscaleScale.data, bytes);
    return am->unscalingShift;
}

void AM_UnscaleFeature(const AM* am, const uint8_t* frame, int32_t* out)
{
    const auto* base = static_cast<const int32_t*>(am->unscaleBase.data);
    const auto* scale = static_cast<const int32_t*>(am->unscaleScale.data);
    // Computes base + scale * (frame - offset) in unsigned arithmetic, so an overflow wraps
    // instead of being undefined. A negative difference still works: base 100, scale 3, byte 10
    // and offset 12 give 100 - 6 = 94. Without a base vector every output is 0. The shift from
    // AM_GetUnscaling is not applied here.
    for (int32_t d = 0; d < am->featureDim; ++d)
        out[d] = base == nullptr ? 0
                                 : static_cast<int32_t>(static_cast<uint32_t>(base[d]) +
                                                        static_cast<uint32_t>(scale[d]) *
                                                            static_cast<uint32_t>(frame[d] - am->unscalingOffset));
}

void AM_ConvertFloatFeature(const AM* am, const float* in, uint8_t* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = convertReal(in[i], am->minConverted, am->maxConverted);
}

void AM_ConvertIntFeature(const AM* am, const int32_t* in, uint8_t* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = clampTo(in[i], am->minConverted, am->maxConverted);
}

void AM_ConvertIntFeatureCopy(const AM* am, const int32_t* in, uint8_t* out, int32_t count)
{
    AM_ConvertIntFeature(am, in, out, count);
}

void AM_ClampFeature(const AM* am, uint8_t* frame)
{
    // Works in place. The test keeps a negative dimension from becoming a huge size_t.
    if (am->featureDim > 0)
        AM_ClampBytes(frame, static_cast<size_t>(am->featureDim), am->minConverted, am->maxConverted);
}

void AM_ConvertDoubleFeature(const AM* am, const double* in, uint8_t* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Adds a half and then truncates toward zero: 2.5 gives 3, and -2.6 gives -2 before the
        // clamp raises it to the low bound. The NaN test on the sum is needed because the clamp
        // would let NaN through to the integer conversion.
        const double v = in[i] + 0.5;
        out[i] = std::isnan(v) ? am->lowFeature
                               : static_cast<uint8_t>(std::clamp(std::trunc(v), static_cast<double>(am->lowFeature),
                                                                 static_cast<double>(am->highFeature)));
    }
}

void AM_ConvertDoubleFeatureDim(const AM* am, const double* in, uint8_t* out)
{
    AM_ConvertDoubleFeature(am, in, out, am->featureDim);
}
