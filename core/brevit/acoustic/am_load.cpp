// Reading an acoustic model sub-file. Every scalar is one typed record, every
// array a counted record whose count must be the one the configuration
// implies; sizes are checked before anything can index past an array.
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/am_added.h"
#include "core/brevit/acoustic/am_phones.h"

#include "core/brevit/acoustic/am_da.h"
#include "core/brevit/acoustic/am_grouped.h"
#include "core/brevit/acoustic/am_kernels.h"
#include "core/brevit/acoustic/am_matcher.h"
#include "core/brevit/acoustic/am_vq.h"
#include "core/brevit/acoustic/am_vq_adapt.h"
#include "core/brevit/acoustic/decision_tree.h"
#include "core/brevit/acoustic/shortlist.h"
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_tar.h"

#include <algorithm>
#include <cstring>

namespace {

[[maybe_unused]] constexpr int32_t kCovGlobal = 2; // one row serves every state: nothing to check
// One weight row per state: soundConfiguration wants varRows to be at least numStates.
constexpr int32_t kCovState = 3;
// One weight row per component, so varRows must reach numComponents.
constexpr int32_t kCovComponent = 4;
// No weight rows at all: readCovariances then accepts only empty arrays, and rowConstants must
// have a count of 0.
constexpr int32_t kCovScalar = 5;

// Reads fields in file order behind one sticky flag. Once ok is false the later reads are skipped
// and the reader does not advance, so a long run of reads needs a single check at its end. Before
// a value is used as an index or a pointer is followed, ok has to be tested.
struct Loader {
    BinFileReader* reader;
    AM* am;
    bool ok = true;

    void b(int32_t& v) { ok = ok && BinFileReader_ReadBoolean(reader, &v); }
    void i(int32_t& v) { ok = ok && BinFileReader_ReadInt(reader, &v); }
    void u(uint32_t& v) { ok = ok && BinFileReader_ReadUnsignedInt(reader, &v); }
    void s(int16_t& v) { ok = ok && BinFileReader_ReadShort(reader, &v); }
    void us(uint16_t& v) { ok = ok && BinFileReader_ReadUnsignedShort(reader, &v); }
    void uc(uint8_t& v) { ok = ok && BinFileReader_ReadUnsignedChar(reader, &v); }
    // Plain char is signed on some platforms and unsigned on others; going through signed char
    // makes the byte 0xFF read as -1 on both. Unlike the other readers, this one writes v even
    // after a failure, as 0.
    void c(int32_t& v)
    {
        char ch = 0;
        ok = ok && BinFileReader_ReadChar(reader, &ch);
        v = static_cast<signed char>(ch);
    }
    // The argument is evaluated before the call, even when ok is already false. A condition that
    // follows a loaded pointer must therefore start with its own test of ok, as the soundOffsets
    // check in readSteps does.
    void require(bool condition) { ok = ok && condition; }

    // An array whose element count must be exactly count.
    void array(AMArray& a, uint32_t size, int64_t count)
    {
        if (!ok)
            return;
        // The stored count has 32 bits. Without this limit the cast in the last comparison would
        // cut a larger count down, and 4294967301 would match a stored 5.
        if (count < 0 || count > 0xFFFFFFFFll) {
            ok = false;
            return;
        }
        void* data = nullptr;
        uint32_t stored = 0;
        ok = BinFileReader_AllocateAndReadArray(reader, size, &data, &stored) != 0;
        if (!ok)
            return;
        // The block is handed to the model before its count is judged, so that a mismatch still
        // leaves it where AM_Destroy will free it.
        a.data = data;
        a.count = stored;
        a.size = size;
        ok = stored == static_cast<uint32_t>(count);
    }
};

// Reads an array that may be empty or hold exactly count elements.
bool readEmptyOr(Loader& l, AMArray& a, uint32_t size, int64_t count)
{
    // Differs from Loader::array only in letting an empty record pass. The caller has to look at
    // the resulting count when it needs the data to be there.
    if (!l.ok)
        return false;
    if (count < 0 || count > 0xFFFFFFFFll)
        return l.ok = false;
    void* data = nullptr;
    uint32_t stored = 0;
    if (!BinFileReader_AllocateAndReadArray(l.reader, size, &data, &stored))
        return l.ok = false;
    a.data = data;
    a.count = stored;
    a.size = size;
    // With a count of 0 both tests ask for the same thing, so an array that the configuration
    // rules out must be empty.
    return l.ok = stored == 0 || stored == static_cast<uint32_t>(count);
}

// Takes a product already computed in 64 bits and tells whether it can still be held as a
// non-negative int32_t, up to 2147483647.
bool fits32(int64_t v)
{
    return v >= 0 && v <= 0x7FFFFFFF;
}

// The order of these calls is the order of the records in the file, so a field can't be moved,
// added or dropped here alone. Nothing is range-checked yet: the values are only tested once step
// 21 has supplied the last fields that soundConfiguration needs.
void readHeader(Loader& l, AM* am)
{
    // step 3, 4
    l.b(am->hasMLLR);
    l.b(am->adaptable);
    l.b(am->fastDecoderOption);
    l.b(am->hasVQ);
    l.b(am->daMode);
    l.b(am->hasShortlist);
    l.b(am->phonemeRecognition);
    l.b(am->hasAddedModels);
    l.b(am->modelOptionFlag);
    l.b(am->innerProduct);
    l.b(am->hareTurtle);
    l.c(am->fastDecoderValue);
    l.c(am->nonEst);
    l.b(am->threshold);
    l.b(am->backoff);
    // step 5, 6
    l.i(am->scoreMultiplier);
    l.i(am->partialThreshold);
    l.i(am->backoffPenalty);
    l.i(am->numStates);
    l.i(am->numScoredStates);
    l.i(am->firstAdaptableState);
    l.i(am->modelValue1);
    l.i(am->modelValue2);
    l.i(am->modelValue3);
    l.i(am->statesPerModel);
    l.i(am->featureDim);
    l.i(am->scoringDim);
    // step 7 to 11
    l.b(am->fourBitMeans);
    l.b(am->fourBitWeights);
    l.b(am->byteWeights);
    l.i(am->meanStride);
    l.i(am->varStride);
    l.i(am->ipStride);
    l.i(am->htLength);
    l.s(am->scoreCeiling);
    l.i(am->distanceCeiling);
    l.i(am->numComponents);
    l.i(am->varRows);
    l.i(am->roundingWord);
    l.i(am->scoreShift);
    l.i(am->invVarScale);
    l.i(am->covType);
    // step 12, 13, 14
    l.b(am->tiedStateOption);
    l.b(am->fullTiedTablePresent);
    l.i(am->fullTiedTableLength);
    l.b(am->triphoneIndexPresent);
    l.i(am->triphoneIndexLength);
    l.i(am->numPhoneModels);
    l.us(am->silenceStateId);
    l.us(am->silenceModelId);
    l.i(am->specialPhoneme);
    l.us(am->specialStateCount);
    l.u(am->modelConstant1);
    l.i(am->adaptationValue);
    l.i(am->phoneListCount);
    // step 15, 16, 17
    l.b(am->initialFrameFlag);
    l.s(am->initialBestScore);
    l.us(am->initialBestState);
    l.b(am->laplacian);
    l.b(am->crcOnlyFlag);
    l.us(am->globalVarianceValue);
    l.uc(am->lowFeature);
    l.uc(am->highFeature);
    l.uc(am->minConverted);
    l.uc(am->maxConverted);
    l.b(am->conversionOption);
    l.uc(am->conversionSpare);
    l.i(am->conversionShift);
    l.i(am->conversionOffset);
    // step 18, 19
    l.b(am->hasFiller);
    l.b(am->companionsFlag);
    l.b(am->hasStateBytes);
    l.b(am->hasUnscaling);
    l.b(am->hasFeatureMask);
    l.b(am->sixthFlag);
    l.i(am->value19);
    l.i(am->numPhonemes);
    l.i(am->auxLength);
    l.i(am->unscalingShift);
    l.i(am->unscalingOffset);
    l.i(am->unscalingValue);
}

// Sizes that every later read and every kernel index with.
bool soundConfiguration(const AM* am)
{
    // Negative sizes are refused first, because the code further on casts these values to
    // unsigned, where -1 would become a huge count.
    const int32_t sizes[] = {am->numStates,      am->numScoredStates, am->firstAdaptableState,
                             am->statesPerModel, am->featureDim,      am->scoringDim,
                             am->meanStride,     am->varStride,       am->ipStride,
                             am->htLength,       am->numComponents,   am->varRows,
                             am->fullTiedTableLength, am->triphoneIndexLength,
                             am->numPhoneModels, am->phoneListCount,  am->numPhonemes,
                             am->auxLength};
    for (int32_t v : sizes)
        if (v < 0)
            return false;
    const int32_t d = am->featureDim;
    // Four-bit values go two to a byte, with an odd last one taking a byte of its own: 39
    // dimensions need a stride of at least 20 bytes packed, and 39 unpacked.
    const int32_t meanMin = am->fourBitMeans ? (d + 1) / 2 : d;
    const int32_t varMin = am->fourBitWeights ? (d + 1) / 2 : d;
    // varStride has a minimum only where 16-bit or byte weights are read. Scalar covariance has no
    // rows, Hare/Turtle models skip readCovariances, and inner-product Laplacian models use the
    // 32-bit array instead.
    const bool weightRows = am->covType != kCovScalar && !am->hareTurtle &&
                            !(am->innerProduct && am->laplacian);
    // State ids are 16-bit, 65535 meaning none. The means are stored one way:
    // inner-product rows or Hare/Turtle products, never both.
    return !(am->innerProduct && am->hareTurtle) && am->numPhonemes <= kAMMostPhonemes &&
           am->firstAdaptableState <= am->numStates && am->numScoredStates >= am->numStates &&
           am->numScoredStates < 65535 &&
           am->scoringDim <= d && am->meanStride >= meanMin &&
           (!weightRows || am->varStride >= varMin) &&
           (am->covType != kCovComponent || am->varRows >= am->numComponents) &&
           (am->covType != kCovState || am->varRows >= am->numStates) &&
           am->conversionShift >= 0 && am->conversionShift <= 31 &&
           am->lowFeature <= am->highFeature && am->minConverted <= am->maxConverted &&
           am->silenceStateId < am->numScoredStates &&
           // A walk of the silence model reads its count of entries from its
           // row of the model-to-state table.
           am->silenceModelId < am->numPhoneModels &&
           am->specialStateCount <= am->statesPerModel &&
           (am->fillerStateId == kAMNoState || am->fillerStateId < am->numScoredStates) &&
           (!am->singleComponent || am->numComponents >= am->numStates) &&
           fits32(static_cast<int64_t>(am->numComponents) * am->meanStride) &&
           fits32(static_cast<int64_t>(am->numComponents) * am->htLength) &&
           fits32(static_cast<int64_t>(am->varRows) * am->varStride) &&
           fits32(static_cast<int64_t>(am->numPhoneModels) * am->statesPerModel);
}

// Entry i of the offset table, which is stored in 16 or 32 bits as offsets32 says. The table has
// numStates + 1 entries, so i may equal numStates. It is not loaded for a singleComponent model,
// which callers must rule out first.
uint32_t offsetAt(const AM* am, int32_t i)
{
    return am->offsets32 ? static_cast<const uint32_t*>(am->offsets.data)[i]
                         : static_cast<const uint16_t*>(am->offsets.data)[i];
}

// Entries must start at 0, never fall, and stay within numComponents. With 7 components, 0, 3, 3,
// 7 passes, the repeated 3 being a state with an empty range; 0, 4, 3, 7 fails because it steps
// back.
bool soundOffsets(const AM* am)
{
    if (am->singleComponent)
        return true;
    if (offsetAt(am, 0) != 0)
        return false;
    for (int32_t s = 0; s < am->numStates; ++s)
        if (offsetAt(am, s + 1) < offsetAt(am, s) ||
            offsetAt(am, s + 1) > static_cast<uint32_t>(am->numComponents))
            return false;
    return true;
}

// All three arrays have a record in the file, in this fixed order, whichever one the model uses.
// The flags give the full size to one of them and 0 to the other two.
void readCovariances(Loader& l, AM* am)
{
    const int64_t n = am->covType == kCovScalar
                          ? 0
                          : static_cast<int64_t>(am->varRows) * am->varStride;
    int64_t n16 = 0, n8 = 0, n32 = 0;
    if (am->innerProduct && am->laplacian)
        n32 = n;
    else if (!am->byteWeights)
        n16 = n;
    else
        n8 = n;
    readEmptyOr(l, am->invVar16, 2, n16);
    readEmptyOr(l, am->invVarByte, 1, n8);
    readEmptyOr(l, am->var32, 4, n32);
    if (!l.ok)
        return;
    // readEmptyOr also lets the expected array be empty, so the filled ones are counted here. A
    // model that is not scalar must have exactly one, which also refuses zero varRows or a zero
    // varStride.
    const int32_t present = (am->invVar16.count > 0) + (am->invVarByte.count > 0) +
                            (am->var32.count > 0);
    l.require(am->covType == kCovScalar ? present == 0 : present == 1);
    // Byte weights must really be in the byte array. This refuses byteWeights together with an
    // inner-product Laplacian model, whose rows were sized for var32 above.
    l.require(!am->byteWeights || am->covType == kCovScalar || am->invVarByte.count > 0);
}

void readPhonemeNames(Loader& l, AM* am)
{
    AMPhonemeNames& names = am->phonemeNames;
    uint16_t shortValue = 0;
    l.i(names.count);
    l.i(names.value1);
    l.i(names.value2);
    l.us(shortValue);
    l.u(names.wordValue);
    names.shortValue = shortValue;
    // A count of 0 is a valid model without names. A negative count fails, and an earlier read
    // failure stays a failure.
    if (!l.ok || names.count <= 0) {
        l.require(names.count == 0);
        return;
    }
    // Each name takes at least its count word: a count beyond the data left
    // fails before the table is made.
    l.require(int64_t{names.count} * 4 <=
              int64_t{DVKTar_SubFileGetSize(l.reader->sub)} - int64_t{DVKTar_SubFileTell(l.reader->sub)});
    if (!l.ok)
        return;
    // The table is zeroed because the loop below may stop early: AM_Destroy walks all count
    // entries, and those not reached must be null.
    names.names = static_cast<char**>(
        DVKMem_Calloc(static_cast<uint32_t>(names.count) * sizeof(char*)));
    l.require(names.names != nullptr);
    for (int32_t k = 0; l.ok && k < names.count; ++k)
        l.ok = BinFileReader_ReadAndAllocateString(l.reader, &names.names[k]) != 0;
}

// Loads the component parameters in one of three forms: Hare/Turtle products, inner-product rows,
// or plain byte means. soundConfiguration has already refused a model that claims the first two
// together, so the order of the tests hides no conflict.
void readParameters(Loader& l, AM* am)
{
    const int64_t k = am->numComponents;
    // meanStride is in bytes while these arrays are counted in 32-bit words: 10 components with a
    // stride of 40 take 400 bytes, or 100 words.
    const int64_t words = k * am->meanStride / 4;
    if (am->hareTurtle) {
        l.array(am->htValues, 4, k);
        l.array(am->htVectors, 4, k * am->htLength);
        l.array(am->htWeights, 4, words);
        // Each product row holds two dimensions per word.
        l.require(am->htLength >= 2 * ((am->featureDim + 3) / 4));
        return;
    }
    if (am->innerProduct) {
        l.array(am->ipMeans, 4, words);
        // Rows are read whole: three words of nibbles, or the stride in bytes.
        const int64_t rowWords = am->fourBitMeans ? 3 : am->ipStride;
        // The row must cover all dimensions, and all rows must lie inside ipMeans. Three words of
        // nibbles cover 3 * 8 = 24 dimensions at most; with bytes, an ipStride of 10 covers 40,
        // enough for 39. For 10 components that makes 100 words, which a meanStride of 40 just
        // provides.
        l.require(rowWords * (am->fourBitMeans ? 8 : 4) >= am->featureDim &&
                  rowWords * k <= static_cast<int64_t>(am->ipMeans.count));
        const uint32_t size = am->fourBitMeans ? 2 : 4;
        // A companion array may be filled only if its flag is set and the model is not Laplacian.
        // Since the last check below wants first companions in each model that is not Laplacian,
        // such a model fails to load without companionsFlag.
        const int64_t first = am->companionsFlag && !am->laplacian ? k : 0;
        const int64_t second = am->threshold && !am->laplacian ? k : 0;
        readEmptyOr(l, am->companions1, size, first);
        readEmptyOr(l, am->companions2, size, second);
        l.require(am->companions2.count == 0 || am->companions1.count > 0);
        // Every inner-product kernel reads a first companion per component.
        l.require(am->laplacian || am->companions1.count > 0);
        return;
    }
    l.array(am->means, 1, k * am->meanStride);
}

// The number of components that carry labels in each codebook. With an offset table it is the last
// offset, which may be below numComponents: a table ending at 90 in a model of 100 components
// gives 90. Without a table it is numComponents.
uint32_t labelComponents(const AM* am)
{
    if (am->singleComponent || am->offsets.count == 0)
        return static_cast<uint32_t>(am->numComponents);
    return offsetAt(am, am->numStates);
}

// Reads the scalars first, since they size the arrays that follow. Only the array lengths are
// settled here; readSteps calls AM_VQTablesFit afterwards to check the tables against the model.
void readVQ(Loader& l, AM* am)
{
    AMVQ& vq = am->vq;
    l.i(vq.codebookSize);
    l.i(vq.second);
    l.i(vq.elementCount);
    for (int32_t& f : vq.flags1)
        l.b(f);
    l.i(vq.value);
    for (int32_t& f : vq.flags2)
        l.b(f);
    l.i(vq.offset);
    l.i(vq.multiplier);
    l.i(vq.shift);
    // Checked before the first array, as these three become element counts below, one of them
    // after adding 1.
    l.require(vq.codebookSize >= 0 && vq.second >= 0 && vq.elementCount >= 0);
    if (!l.ok)
        return;
    // Packed codewords are counted in 32-bit words, four elements to a word, and bring an array of
    // 16-bit norms. Otherwise there is one byte per element and no norms record to read.
    if (vq.flags2[2]) {
        l.array(vq.codewords, 4, vq.elementCount / 4);
        l.array(vq.norms, 2, vq.second);
    } else {
        l.array(vq.codewords, 1, vq.elementCount);
    }
    // One entry more than there are codebooks, so that the last one closes the final range: 13
    // codebooks need 14 entries. buildVQTables takes the number of codewords from that last entry
    // of codewordBounds.
    const int64_t bounds = static_cast<int64_t>(vq.codebookSize) + 1;
    l.array(vq.dimensionBounds, 4, bounds);
    l.array(vq.codewordBounds, 4, bounds);
    l.array(vq.codebookOffsets, 4, bounds);
    // One byte for each component in each codebook: 13 codebooks over 1000 labelled components
    // make 13000 bytes.
    l.array(vq.labels, 1, static_cast<int64_t>(vq.codebookSize) * labelComponents(am));
}

void readMLLR(Loader& l, AM* am)
{
    AMMllr& m = am->mllr;
    for (int32_t& v : m.values)
        l.i(v);
    for (int32_t& f : m.flags)
        l.b(f);
    l.i(m.value4);
    l.c(m.applied);
    l.b(m.featureFlag1);
    l.b(m.flagB);
    l.b(m.flagC);
    l.b(m.featureFlag2);
    // One class byte per state, unless flags[1] is set, when the record holds just 2 bytes.
    l.array(m.classes, 1, m.flags[1] ? 2 : am->numStates);
    // No flag in the file announces these records: a run-time parameter word and hasVQ decide
    // whether they are read. The word must agree with the file's contents, or the next typed read
    // meets the wrong record.
    if (BrevitParam_Word(kBrevitParamSaveModelStates) != 0 && !am->hasVQ) {
        l.i(m.extraCount);
        // The upper limit keeps extraCount + 1, the length of the array, within a signed 32-bit
        // integer.
        l.require(m.extraCount >= 0 && m.extraCount < 0x7FFFFFFF);
        l.array(m.extra, 4, static_cast<int64_t>(m.extraCount) + 1);
    }
}

// Loads three vectors with one entry per dimension, two of bytes and one of 16-bit values.
// AM_DynSilCreate is called later, from finishModel, once the whole file has been read.
void readDynSil(Loader& l, AM* am)
{
    AMDynSil& d = am->dynSil;
    l.i(d.ringWriteIndex);
    l.i(d.ringSize);
    l.i(d.shift);
    l.array(d.currentMean, 1, am->featureDim);
    l.array(d.initialMean, 1, am->featureDim);
    l.array(d.values16, 2, am->featureDim);
}

void readSteps(Loader& l, AM* am)
{
    l.b(am->noParameters);
    // A model without parameters ends after this one flag and is a success: ok stays true, and
    // AM_LoadFromBinFile skips finishModel for it.
    if (!l.ok || am->noParameters)
        return;
    readHeader(l, am);
    if (!l.ok)
        return;
    // step 20
    if (am->hasUnscaling) {
        // These two arrays come before soundConfiguration has run, so the one size they depend on
        // is checked here.
        l.require(am->featureDim >= 0);
        l.array(am->unscaleBase, 4, am->featureDim);
        l.array(am->unscaleScale, 4, am->featureDim);
    }
    // step 21
    int16_t bias = 0;
    l.us(am->fillerStateId);
    l.b(am->hasDynSil);
    l.b(am->silenceUsesFiller);
    l.s(bias);
    am->garbageOffset = bias;
    l.b(am->flag21);
    l.b(am->warpIndexSet);
    l.i(am->warpIndex);
    l.b(am->secondConstantFlag);
    l.b(am->singleComponent);
    l.u(am->modelConstant2);
    l.b(am->hasComponentBytes);
    l.b(am->offsets32);
    // This is the earliest place for the check, because it also tests fillerStateId and
    // singleComponent, read just above. It must come before the array reads below, which multiply
    // and index with the sizes it vouches for.
    l.require(soundConfiguration(am));
    if (!l.ok)
        return;
    // step 22 to 28
    if (!am->singleComponent) {
        l.array(am->offsets, am->offsets32 ? 4 : 2, static_cast<int64_t>(am->numStates) + 1);
        // The test of ok is repeated inside the argument because require evaluates it first: after
        // a failed read soundOffsets would follow a null pointer or run past a short table.
        l.require(l.ok && soundOffsets(am));
    }
    // A Hare/Turtle file has no covariance records at all, whereas a scalar model still has three
    // empty ones that must be read past.
    if (!am->hareTurtle)
        readCovariances(l, am);
    // One 32-bit constant per weight row. The record is read for scalar models too, where it must
    // be empty.
    l.array(am->rowConstants, 4, am->covType == kCovScalar ? 0 : am->varRows);
    if (am->tiedStateOption)
        l.array(am->fullTiedTable, 2, am->fullTiedTableLength);
    if (am->triphoneIndexPresent)
        l.array(am->triphoneIndex, 2, am->triphoneIndexLength);
    l.array(am->modelToState, 2,
            static_cast<int64_t>(am->numPhoneModels) * am->statesPerModel);
    // Added phones' rows name added states; they are checked with step 34.
    if (l.ok && !am->hasAddedModels) {
        const auto* rows = static_cast<const uint16_t*>(am->modelToState.data);
        for (uint32_t e = 0; e < am->modelToState.count; ++e)
            l.require(rows[e] < am->numStates);
    }
    readPhonemeNames(l, am);
    l.array(am->phoneList, 2, am->phoneListCount);
    if (am->hasComponentBytes)
        l.array(am->componentBytes, 1, am->numComponents);
    if (am->hasStateBytes)
        l.array(am->stateBytes, 1, am->numStates);
    l.array(am->aux32, 4, am->auxLength);
    // step 29 to 35
    readParameters(l, am);
    // The tree loader is not a Loader method and doesn't look at the sticky flag, so ok is tested
    // by hand to avoid reading on after a failure.
    if (l.ok)
        l.ok = DecisionTree_LoadFromBinFile(l.reader, am->numStates, &am->tree) != 0;
    if (am->hasVQ) {
        readVQ(l, am);
        l.require(l.ok && AM_VQTablesFit(am));
    }
    if (am->hasMLLR)
        readMLLR(l, am);
    if (am->hasDynSil)
        readDynSil(l, am);
    if (am->hasAddedModels) {
        l.i(am->addedValue1);
        l.i(am->addedValue2);
        l.require(l.ok && AM_AddedModelsFit(am));
    }
    if (am->hasShortlist && l.ok) {
        // The result is stored before it is judged. If it is null, the first test below fails and
        // keeps the other two from following it. An entry row must reach half the number of
        // states, rounded up: 2001 states need 1001.
        am->shortlist = ShortListCompressed_LoadFromBinFile(l.reader);
        am->shortlistCrc = Shortlist_ComputeCRC;
        // Entries of every state and centroids of every dimension.
        l.require(am->shortlist != nullptr &&
                  am->shortlist->entryRowLength >= (am->numStates + 1) / 2 &&
                  am->shortlist->centroidLength >= am->featureDim);
    }
}

// A zeroed block of at least bytes, or null (recorded as a failure).
template <typename T>
bool scratch(T*& p, uint32_t count)
{
    // At least one element is requested even for a count of 0, so that a null result can only mean
    // a failed allocation. The pointer goes straight into the model's field, and a later failure
    // leaves the block to AM_Destroy.
    p = static_cast<T*>(DVKMem_Calloc(std::max<uint32_t>(count, 1) * sizeof(T)));
    return p != nullptr;
}

bool buildFrameState(AM* am)
{
    // Frame packing reads whole groups of four and at least 24 bytes.
    const uint32_t d = static_cast<uint32_t>(am->featureDim);
    // Rounds up to a multiple of four, with 24 as the floor: 39 dimensions give 40, while 13 give
    // 16 and so 24.
    const uint32_t vector = std::max<uint32_t>(24, (d + 3) / 4 * 4);
    // The unpack buffer also has room for twice the mean stride, the space a row of four-bit
    // values takes once each has a byte of its own.
    if (!scratch(am->featureCopy, vector) ||
        !scratch(am->unpackBuffer, std::max<uint32_t>(vector, 2u * am->meanStride)) ||
        !scratch(am->clampedCopy, vector))
        return false;
    if ((am->innerProduct || am->hareTurtle) && !scratch(am->ipWork, vector / 4))
        return false;
    if (am->hareTurtle &&
        (!scratch(am->htSquares, vector) || !scratch(am->htPackedSquares, vector / 2)))
        return false;
    const uint32_t scored = static_cast<uint32_t>(am->numScoredStates);
    // Rounded up to whole groups of four, so 2001 scored states get 2004 entries. The loop below
    // marks the padding entries as not computed too.
    am->cacheEntries = (scored + 3) / 4 * 4;
    if (!scratch(am->cache, am->cacheEntries))
        return false;
    for (uint32_t e = 0; e < am->cacheEntries; ++e)
        am->cache[e] = kAMNotComputed;
    // The parameter asks for a capacity, but more entries than scored states are not kept: 5000
    // asked for with 2001 states gives 2001. A parameter of 0 leaves the model without a list.
    am->filledCapacity = static_cast<int32_t>(
        std::min<uint32_t>(BrevitParam_Word(kBrevitParamFilledListCapacity), scored));
    if (am->filledCapacity > 0 &&
        !scratch(am->filledList, static_cast<uint32_t>(am->filledCapacity)))
        return false;
    // The multiply-add kernel's constants, two a weight row (the scoring
    // set-up has checked the distances' range already).
    if (am->invVar16.data != nullptr && am->varRows > 0) {
        if (!scratch(am->biasedConstants, 2u * static_cast<uint32_t>(am->varRows)))
            return false;
        am->biasedRows = am->varRows;
        AM_FillBiasedConstants(am);
    }
    // No frame has been scored yet. The best score and state start from the values in the file's
    // header, and the filler setting is copied to a field of its own, leaving hasFiller as loaded.
    am->frameIndex = -1;
    am->secondFrameWord = static_cast<uint16_t>(am->initialFrameFlag);
    am->bestScore = am->initialBestScore;
    am->bestState = am->initialBestState;
    am->garbageScore = kAMNotComputed;
    am->fillerScoring = am->hasFiller;
    return true;
}

// Codeword scores for every codeword (six blocks of 256 for the packed
// form) and, for packed codewords, their norms: stored, or computed.
bool buildVQTables(AM* am)
{
    if (!am->hasVQ)
        return true;
    const auto* words = static_cast<const uint32_t*>(am->vq.codewordBounds.data);
    // The last bound is the total number of codewords. The allocation below takes at least 6 * 256
    // = 1536 entries, so a small or missing table still leaves room for the packed form.
    const uint32_t codewords = words != nullptr ? words[am->vq.codebookSize] : 0;
    if (!scratch(am->vqScores, std::max<uint32_t>(codewords, 1536)))
        return false;
    // Norms are needed by this one precompute function only, so vqPrecompute must have been chosen
    // before this point; finishModel calls this function after the scoring set-up and
    // AM_InitTables for that reason.
    if (am->vqPrecompute != AM_VQPrecomputeScoresForClustersInnerProduct)
        return true;
    if (!scratch(am->vqNorms, 1536))
        return false;
    // A stored table is used when it covers all 1536 entries, and entries beyond those are
    // ignored. A shorter one is not used in part: the whole table is computed instead.
    if (am->vq.norms.count >= 1536)
        std::memcpy(am->vqNorms, am->vq.norms.data, 1536 * sizeof(uint16_t));
    else
        AM_Precompute4ParNorms(am);
    return true;
}

// Turns the loaded arrays into a model ready for scoring. The steps depend on each other: kernels
// are chosen from the checked distance range, then tested against the data, and only then are
// tables and buffers built. A false result leaves a partly built model, which the caller passes to
// AM_Destroy.
bool finishModel(AM* am)
{
    // Once: the two kernel choices below read the same rows.
    AM_CheckDistanceRange(am);
    // The fast kernels are tried first and the general ones only if those are refused; loading
    // fails when neither set accepts the model.
    if (!AM_InitScoringFast(am) && !AM_InitScoring(am))
        return false;
    if (!AM_KernelsFit(am))
        return false;
    // These start as second pointers to the loaded arrays, not as copies. AM_Destroy frees the
    // blocks through the AMArray records, so they must not be freed through these fields as well.
    am->means2 = static_cast<const uint8_t*>(am->means.data);
    am->ipMeans2 = static_cast<const uint32_t*>(am->ipMeans.data);
    am->companions1Second = am->companions1.data;
    am->companions2Second = am->companions2.data;
    if (!AM_InitTables(am) || !buildFrameState(am) || !buildVQTables(am))
        return false;
    // Built now, so that no frame allocates it.
    if (!AM_BuildGroupedRows(am))
        return false;
    if (am->shortlist != nullptr) {
        AM_SetRawScoreFunction(am);
        // Clusters are chosen by raw distance: without one (covariance types
        // 3 and 4) or without clusters the shortlist is not used.
        if (am->rawScore != nullptr && am->shortlist->numClusters > 0) {
            am->shortlistScorer = AM_GetScoreByShlstCompressed;
            am->shortlistSetup = Shortlist_SetFeatures;
        }
    }
    if (am->hasDynSil && !AM_DynSilCreate(am))
        return false;
    if (BrevitParam_Word(kBrevitParamCrcTracing) != 0)
        AM_ComputeCRC(am, 0);
    // In this mode adaptation starts at state 0, whatever the header said. Otherwise the header's
    // first adaptable state is turned into the index of its first component, so both fields mark
    // the same boundary.
    if (am->daMode) {
        am->firstAdaptableState = 0;
        am->firstAdaptableComponent = 0;
    } else {
        am->firstAdaptableComponent = AM_GetFirstComponent(am, am->firstAdaptableState);
    }
    return !am->hasAddedModels || AM_AllocAddedModels(am);
}

// Resets the whole record as well, so that no stale pointer or count is left behind.
void freeArray(AMArray& a)
{
    DVKMem_Free(a.data);
    a = AMArray{};
}

} // namespace

const char* AM_KindTag(int32_t kind)
{
    // The tags are indexed by kind and do not run in numeric order: kind 2 gives ba5 and kind 4
    // gives ba2. Reordering the kinds means reordering this table.
    static const char* const kTags[kAMKindCount] = {"ba0", "ba1", "ba5", "ba6",
                                                    "ba2", "ba3", "ba4"};
    return kind >= 0 && kind < kAMKindCount ? kTags[kind] : "";
}

// Returns a model that the caller owns and releases with AM_Destroy, or null if reading or set-up
// fails. The reader is deleted on each path, before finishModel runs, since that step works from
// the loaded arrays alone.
AM* AM_LoadFromBinFile(DVKTar* tar, const char* prefix, int32_t kind)
{
    BinFileReader* reader = BinFileReader_Create(tar, AM_KindTag(kind), prefix);
    if (reader == nullptr)
        return nullptr;
    auto* am = static_cast<AM*>(DVKMem_Calloc(sizeof(AM)));
    if (am == nullptr) {
        BinFileReader_Delete(reader);
        return nullptr;
    }
    am->kind = kind;
    // A zeroed field would name state 0 as the filler. A model without parameters returns before
    // the file's value is read, so the "none" mark has to be set here.
    am->fillerStateId = kAMNoState;
    Loader loader{reader, am};
    readSteps(loader, am);
    BinFileReader_Delete(reader);
    if (!loader.ok || (!am->noParameters && !finishModel(am))) {
        AM_Destroy(am);
        return nullptr;
    }
    return am;
}

// Also used on models that failed halfway through loading. That works because the AM starts
// zeroed, so whatever was not reached is still null or has a count of 0.
void AM_Destroy(AM* am)
{
    if (am == nullptr)
        return;
    AM_FreeAddedModels(am);
    AM_FreeAdaptedCopies(am);
    AM_FreeContextTables(am);
    AM_DynSilFree(am);
    AM_VQFreeAccumulators(am);
    DVKMem_Free(am->vq.adapted);
    AM_FreeAdaptationBuffers(am);
    AM_AMFFreeAccumulators(am);
    AM_GlobalVarianceFree(am);
    DVKMem_Free(am->savedInvVar);
    // The list of all arrays owned through AMArray records. A new array field must be added here,
    // or its block leaks with each model destroyed.
    for (AMArray* a :
         {&am->unscaleBase, &am->unscaleScale, &am->offsets, &am->invVar16, &am->invVarByte,
          &am->var32, &am->rowConstants, &am->fullTiedTable, &am->triphoneIndex,
          &am->modelToState, &am->phoneList, &am->componentBytes, &am->stateBytes, &am->aux32,
          &am->htValues, &am->htVectors, &am->htWeights, &am->ipMeans, &am->companions1,
          &am->companions2, &am->means, &am->vq.codewords, &am->vq.norms,
          &am->vq.dimensionBounds, &am->vq.codewordBounds, &am->vq.codebookOffsets,
          &am->vq.labels, &am->mllr.classes, &am->mllr.extra, &am->dynSil.currentMean,
          &am->dynSil.initialMean, &am->dynSil.values16})
        freeArray(*a);
    if (am->phonemeNames.names != nullptr)
        for (int32_t k = 0; k < am->phonemeNames.count; ++k)
            DVKMem_Free(am->phonemeNames.names[k]);
    DVKMem_Free(am->phonemeNames.names);
    DecisionTree_Delete(am->tree);
    ShortListCompressed_Delete(am->shortlist);
    EmShLsTree_Delete(am->emTree);
    AM_DeleteWordMatcher(am->matcher);
    AM_DeleteDARecord(am->daRecord);
    DVKMem_Free(am->featureCopy);
    DVKMem_Free(am->unpackBuffer);
    DVKMem_Free(am->clampedCopy);
    DVKMem_Free(am->ipWork);
    DVKMem_Free(am->htSquares);
    DVKMem_Free(am->htPackedSquares);
    DVKMem_Free(am->cache);
    DVKMem_Free(am->vqScores);
    DVKMem_Free(am->vqNorms);
    DVKMem_Free(am->filledList);
    DVKMem_Free(am->biasedConstants);
    AM_FreeGroupedRows(am);
    DVKMem_Free(am);
}
