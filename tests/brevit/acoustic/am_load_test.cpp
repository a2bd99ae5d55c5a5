/*
 * Checks that AM_LoadFromBinFile turns an archived acoustic model into a usable AM, or returns
 * null and holds on to no memory. Tests shape a small model with an AcousticModelSpec, turn it
 * into named records, optionally edit those records, pack them into an archive and load it. The
 * accepted models are checked through the AM_ getters, array counts and checksums. The refused,
 * cut and memory-starved ones are checked by comparing the allocator's live block count from
 * before and after the load, so the order in which an archive is opened, counted and closed
 * matters.
 */
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/decision_tree.h"
#include "core/brevit/acoustic/shortlist.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_err.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/param_block_builder.h"

#include <functional>
#include <vector>

namespace {

using LoadTest = AcousticTest;

// Loads one set of records by both routes, read and mapped, and first requires equal checksums.
// That lets the long list of getter checks run on the file copy alone and still speak for the
// mapped one.
TEST_F(LoadTest, DefaultModelLoadsFromFileAndMemoryWithItsConfiguration)
{
    const AcousticModelRecords records = acousticModelRecords(AcousticModelSpec{});
    ArchiveFixture& archive = archiveWith(records);
    AM* fromFile = keep(AM_LoadFromBinFile(archive.openForRead(), nullptr, 0));
    AM* fromMemory = keep(AM_LoadFromBinFile(archive.openMapped(), nullptr, 0));
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(AM_ComputeCRC(fromFile, 0), AM_ComputeCRC(fromMemory, 0));
    EXPECT_EQ(AM_ComputeCRC(fromFile, 1), AM_ComputeCRC(fromMemory, 1));
    EXPECT_EQ(AM_ComputeTopologyCRC(fromFile), AM_ComputeTopologyCRC(fromMemory));

    // The numbers below belong together: 8 states at 2 states per model, 3 phonemes, and 2
    // components in an ordinary state. States run from 0 to 7, so index 8 is the first one past
    // them.
    AM* am = fromFile;
    EXPECT_EQ(AM_GetFeatureDim(am), 36);
    EXPECT_EQ(AM_GetScoringDim(am), 36);
    EXPECT_EQ(AM_GetNumStates(am), 8);
    EXPECT_EQ(AM_GetNumStatesPerModel(am), 2);
    EXPECT_EQ(AM_GetNumComponents(am, 3), 2);
    EXPECT_EQ(AM_GetNumComponents(am, 8), 1);  // an added model
    EXPECT_EQ(AM_GetSilenceStateId(am), 0);
    EXPECT_EQ(AM_GetSilenceModelId(am), 0);
    EXPECT_EQ(AM_GetNumPhoneModels(am), 6);
    EXPECT_EQ(AM_GetNumPhonemes(am), 3);
    EXPECT_EQ(AM_HasFillerModel(am), 0);
    EXPECT_EQ(AM_HasMLLRTransform(am), 0);
    EXPECT_EQ(AM_GetAdaptationStatusFlag(am), 0);
    EXPECT_EQ(AM_GetModelOptionFlag(am), 0);
    EXPECT_EQ(AM_HasFeatureMask(am), 0);
    EXPECT_EQ(AM_SupportsPhonemeRecognition(am), 1);
    EXPECT_EQ(AM_GetQuantizationScale(am), 128.0);
    EXPECT_EQ(AM_GetRawScoreFunction(am), nullptr);
    EXPECT_EQ(AM_GetModelConstant(am, 0), 0x12345678u);
    EXPECT_EQ(AM_GetModelConstant(am, 1), 0x12345678u);  // no second-constant flag
    EXPECT_EQ(AM_IsWarpIndexSet(am), 0);
    // A negative index is stored as given, and whether one is set is asked separately. The check
    // before the call, the one after it and the one after the reset cover the whole cycle.
    AM_SetWarpIndex(am, -2);
    EXPECT_EQ(AM_IsWarpIndexSet(am), 1);
    EXPECT_EQ(AM_GetWarpIndex(am), -2);
    AM_ResetWarpIndex(am);
    EXPECT_EQ(AM_IsWarpIndexSet(am), 0);
    AM_SetLimits(am, 9000, 700);
    EXPECT_EQ(am->scoreCeiling, 9000);
    // Nothing has been scored yet, so the frame index is still -1 and the cache entry of state 7
    // is marked as not computed. Scoring before these lines would change what they see.
    EXPECT_EQ(am->frameIndex, -1);
    EXPECT_EQ(am->cache[7], kAMNotComputed);
    EXPECT_EQ(std::string(am->phonemeNames.names[1]), "ph1");
    // The loader picks the checksum and scoring functions and stores them as pointers in the
    // model. A model without parameters gets null for the checksum function and the state kernel,
    // as NoParametersModelLoadsBare shows.
    EXPECT_EQ(am->modelCrc, &AM_ComputeCRC);
    EXPECT_EQ(am->stateKernel, &AM_CalculateScoreCSV);
    EXPECT_EQ(am->componentKernel, &AM_CalculateComponentScoreCSV);

    // A mean byte is a parameter, not topology.
    AcousticModelRecords changed = records;
    // Flipping one bit keeps the array length the same, so the model still loads and only the
    // checksum over parameters can move.
    changed.at("29.means").bytes[5] ^= 1;
    AM* other = load(changed);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(AM_ComputeCRC(other, 0), AM_ComputeCRC(am, 0));
    EXPECT_EQ(AM_ComputeTopologyCRC(other), AM_ComputeTopologyCRC(am));
}

// Counterpart to the default test: without the flag, index 1 gives the same value as index 0, and
// with it index 1 gives its own.
TEST_F(LoadTest, SecondConstantAnswersOnlyWithItsFlag)
{
    AcousticModelSpec spec;
    spec.secondConstant = true;
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(AM_GetModelConstant(am, 0), 0x12345678u);
    EXPECT_EQ(AM_GetModelConstant(am, 1), 0x9ABCDEF0u);
}

// A model without parameters loads successfully, but with no kernel, no checksum function and no
// score cache. AM_ComputeCRC must cope with that and answers 0xFFFFFFFF for both selectors. The
// storage-form test relies on this value when it requires a different one from models that do have
// parameters.
TEST_F(LoadTest, NoParametersModelLoadsBare)
{
    AcousticModelSpec spec;
    spec.noParameters = true;
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->stateKernel, nullptr);
    EXPECT_EQ(am->modelCrc, nullptr);
    EXPECT_EQ(am->cache, nullptr);
    EXPECT_EQ(AM_ComputeCRC(am, 0), 0xFFFFFFFFu);
    EXPECT_EQ(AM_ComputeCRC(am, 1), 0xFFFFFFFFu);
}

// One accepted model: shape edits a default spec, and check inspects the loaded result. The name
// goes into the failure trace, since all cases share one loop.
struct FormCase {
    const char* name;
    std::function<void(AcousticModelSpec&)> shape;
    std::function<void(const AM*)> check;
};

// Walks a table of storage forms and compares the array counts with sizes worked out from the
// model's dimensions. A change to a default in AcousticModelSpec therefore shifts most of the
// numbers here.
TEST_F(LoadTest, EveryStorageFormAndBlockLoadsWithItsSizes)
{
    // The check lambdas capture this helper by reference, which works because the table and the
    // loop that runs it live in the same function. Moving the table out of the test would leave
    // the reference dangling.
    const auto counts = [](const AMArray& a) { return a.count; };
    const FormCase cases[] = {
        {"byte means, 16-bit weights, per component", [](AcousticModelSpec&) {},
         [&](const AM* am) {
             // 8 states of 2 components make 16 components, and 16 x 36 dimensions make 576
             // values. There are 9 offsets for 8 states because a state's components run from its
             // own offset up to the next one, so the last state needs a closing entry.
             EXPECT_EQ(counts(am->means), 576u);
             EXPECT_EQ(counts(am->invVar16), 576u);
             EXPECT_EQ(counts(am->rowConstants), 16u);
             EXPECT_EQ(counts(am->offsets), 9u);
         }},
        {"4-bit means and weights",
         [](AcousticModelSpec& s) { s.fourBitMeans = s.fourBitWeights = s.byteWeights = true; },
         [&](const AM* am) {
             // Two 4-bit values share a byte, so a row of 36 takes 18 bytes and 16 rows take 288.
             EXPECT_EQ(counts(am->means), 288u);
             EXPECT_EQ(counts(am->invVarByte), 288u);
         }},
        {"global weights",
         [](AcousticModelSpec& s) { s.covType = 2; },
         [&](const AM* am) {
             // One row of 36 weights serves all components, hence also a single row constant.
             EXPECT_EQ(counts(am->invVar16), 36u);
             EXPECT_EQ(counts(am->rowConstants), 1u);
         }},
        {"weights per state",
         [](AcousticModelSpec& s) { s.covType = 3; },
         [&](const AM* am) {
             // One row per state instead of per component: 8 x 36 = 288 weights and 8 row
             // constants.
             EXPECT_EQ(counts(am->invVar16), 288u);
             EXPECT_EQ(counts(am->rowConstants), 8u);
         }},
        {"inner product, scalar",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.covType = 5;
         },
         [&](const AM* am) {
             // The byte means are held in 4-byte words here: 36 dimensions fill 9 words, and 16 x
             // 9 = 144. Scalar covariance has no weight rows, so both the 16-bit weights and the
             // row constants are absent.
             EXPECT_EQ(counts(am->ipMeans), 144u);
             EXPECT_EQ(counts(am->companions1), 16u);
             EXPECT_EQ(am->companions1.size, 4u);
             EXPECT_EQ(counts(am->companions2), 0u);
             EXPECT_EQ(am->invVar16.data, nullptr);
             EXPECT_EQ(counts(am->rowConstants), 0u);
         }},
        {"inner product, 4-bit means, threshold",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.covType = 5;
             s.fourBitMeans = s.threshold = true;
             s.dim = 24;
         },
         [&](const AM* am) {
             // 24 dimensions at 4 bits are 12 bytes, or 3 words, and 16 x 3 = 48. Compared with
             // the scalar case above, the first companions shrink from 4 bytes to 2 each, and the
             // threshold option brings a second array with one entry per component.
             EXPECT_EQ(counts(am->ipMeans), 48u);
             EXPECT_EQ(counts(am->companions1), 16u);
             EXPECT_EQ(am->companions1.size, 2u);
             EXPECT_EQ(counts(am->companions2), 16u);
         }},
        {"inner product, Laplacian",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.laplacian = true;
         },
         [&](const AM* am) {
             // The weights move to 32-bit storage, still one per component and dimension (16 x
             // 36), and this form carries no companions.
             EXPECT_EQ(counts(am->var32), 576u);
             EXPECT_EQ(counts(am->companions1), 0u);
         }},
        {"Hare/Turtle",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::HareTurtle;
             s.byteWeights = true;
         },
         [&](const AM* am) {
             EXPECT_EQ(counts(am->htValues), 16u);
             EXPECT_EQ(counts(am->htVectors), 288u);
             EXPECT_EQ(counts(am->htWeights), 144u);
             // Byte weights are requested, yet the ordinary byte array stays empty because this
             // form keeps its weights in htWeights.
             EXPECT_EQ(am->invVarByte.data, nullptr);
             EXPECT_NE(am->htSquares, nullptr);
         }},
        {"single-component states",
         [](AcousticModelSpec& s) { s.singleComponent = true; },
         [&](const AM* am) {
             // With one component per state the component number equals the state number, so no
             // offset array is kept and the means shrink to 8 x 36 = 288.
             EXPECT_EQ(am->offsets.data, nullptr);
             EXPECT_EQ(counts(am->means), 288u);
             EXPECT_EQ(AM_GetNumComponents(am, 2), 1);
         }},
        {"32-bit offsets, uneven states",
         [](AcousticModelSpec& s) {
             s.offsets32 = true;
             // State 1 runs from 1 to 1 and is empty, while state 2 runs from 1 to 4 and has 3
             // components. The last offset gives 10 components in total, so the means count 10 x
             // 36 = 360. An empty state is thus accepted, unlike a decreasing offset.
             s.offsets = {0, 1, 1, 4, 5, 6, 7, 9, 10};
         },
         [&](const AM* am) {
             EXPECT_EQ(am->offsets.size, 4u);
             EXPECT_EQ(AM_GetNumComponents(am, 1), 0);
             EXPECT_EQ(AM_GetNumComponents(am, 2), 3);
             EXPECT_EQ(counts(am->means), 360u);
         }},
        {"every optional block",
         [](AcousticModelSpec& s) {
             s.unscaling = s.tiedTable = s.triphoneIndex = s.componentBytes = s.stateBytes = true;
             s.auxLength = 3;
             s.vq = s.mllr = s.dynamicSilence = s.addedModels = s.shortlist = true;
             s.hasFiller = true;
             s.fillerState = 7;
         },
         [&](const AM* am) {
             EXPECT_EQ(counts(am->unscaleBase), 36u);
             EXPECT_EQ(counts(am->unscaleScale), 36u);
             // Three phonemes give 3 x 3 x 3 = 27 triphones, and the tied table has 2 entries for
             // each, one per state of a model.
             EXPECT_EQ(counts(am->fullTiedTable), 54u);
             EXPECT_EQ(counts(am->triphoneIndex), 27u);
             EXPECT_EQ(counts(am->componentBytes), 16u);
             EXPECT_EQ(counts(am->stateBytes), 8u);
             EXPECT_EQ(counts(am->aux32), 3u);
             EXPECT_EQ(counts(am->vq.codewords), 8u);
             EXPECT_EQ(counts(am->vq.codebookOffsets), 3u);
             // Two labels for each of the 16 components. The single-component VQ case below halves
             // this to 16, because it has only 8 components.
             EXPECT_EQ(counts(am->vq.labels), 32u);
             EXPECT_EQ(counts(am->mllr.classes), 8u);
             EXPECT_EQ(AM_HasMLLRTransform(am), 1);
             EXPECT_EQ(counts(am->dynSil.initialMean), 36u);
             EXPECT_EQ(am->dynSil.shift, 2);
             EXPECT_EQ(am->addedValue1, 3);  // added phones 3 and 4 follow the phonemes
             EXPECT_EQ(am->addedValue2, 4);
             // The 6 models of the default spec plus the 2 added ones.
             EXPECT_EQ(AM_GetNumPhoneModels(am), 8);
             // A fatal assertion inside a lambda leaves only that lambda. It protects the
             // dereference on the next line, but the loop still goes on to its shared checks.
             ASSERT_NE(am->shortlist, nullptr);
             EXPECT_EQ(am->shortlist->numClusters, 2);
             EXPECT_EQ(am->shortlistCrc, &Shortlist_ComputeCRC);
             EXPECT_EQ(am->shortlistScorer, nullptr);
             EXPECT_EQ(AM_HasFillerModel(am), 1);
             EXPECT_EQ(am->fillerScoring, 1);
         }},
        {"VQ over 32-bit offsets",
         [](AcousticModelSpec& s) {
             s.vq = true;
             s.offsets32 = true;
         },
         [&](const AM* am) { EXPECT_EQ(counts(am->vq.labels), 32u); }},
        {"VQ over single-component states",
         [](AcousticModelSpec& s) {
             s.vq = true;
             s.singleComponent = true;
         },
         [&](const AM* am) { EXPECT_EQ(counts(am->vq.labels), 16u); }},
        {"inner-product VQ",
         [](AcousticModelSpec& s) {
             s.vq = true;
             s.vqSpec.innerProduct = true;
             s.vqSpec.elementCount = 24;
         },
         [&](const AM* am) {
             EXPECT_EQ(counts(am->vq.codewords), 6u);
             EXPECT_EQ(counts(am->vq.norms), 4u);
         }},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        AcousticModelSpec spec;
        c.shape(spec);
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        c.check(am);
        // These hold for whatever form was loaded: the second pointer to an array starts out equal
        // to the first, also where the form does not use that array.
        EXPECT_EQ(am->means2, am->means.data);
        EXPECT_EQ(am->ipMeans2, am->ipMeans.data);
        EXPECT_EQ(am->companions1Second, am->companions1.data);
        EXPECT_EQ(am->companions2Second, am->companions2.data);
        EXPECT_NE(AM_ComputeCRC(am, 0), 0xFFFFFFFFu);
    }
}

TEST_F(LoadTest, MllrExtraArrayIsReadUnderItsParameterWord)
{
    AcousticModelSpec spec;
    spec.mllr = true;
    spec.mllrExtra = 4;
    // The parameter block is scoped and has to be in place before the load, since the loader
    // consults the word while reading. The spec's 4 comes back as a count of 5.
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSaveModelStates, 1));
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->mllr.extra.count, 5u);
}

// The kind picks the tag that is appended to the prefix to name the sub-file. Tags do not follow
// the kinds in order (kind 2 is ba5, kind 4 is ba2), so the mapping cannot be computed and is
// spelled out.
TEST_F(LoadTest, KindsChooseTheirSubFiles)
{
    const AcousticModelRecords records = acousticModelRecords(AcousticModelSpec{});
    const struct {
        int32_t kind;
        const char* tag;
    } tags[] = {{0, "ba0"}, {1, "ba1"}, {2, "ba5"}, {3, "ba6"}, {4, "ba2"}, {5, "ba3"}, {6, "ba4"}};
    for (const auto& t : tags) {
        ArchiveFixture& archive = archiveWith(records, t.tag, "am/");
        DVKTar* tar = archive.openForRead();
        EXPECT_NE(keep(AM_LoadFromBinFile(tar, "am/", t.kind)), nullptr) << t.tag;
        // The archive holds just the one sub-file, so asking for the neighbouring kind must find
        // nothing. The remainder wraps the last kind round to the first.
        EXPECT_EQ(AM_LoadFromBinFile(tar, "am/", (t.kind + 1) % kAMKindCount), nullptr) << t.tag;
    }
    // Any other kind reads the sub-file named by the bare prefix.
    ArchiveFixture& bare = archiveWith(records, "", "am/bare");
    for (int32_t kind : {7, -1}) {
        EXPECT_NE(keep(AM_LoadFromBinFile(bare.openForRead(), "am/bare", kind)), nullptr) << kind;
        // With an unlisted kind no tag is added, so the prefix "am/" asks for a sub-file of
        // exactly that name, while the archive has "am/bare".
        EXPECT_EQ(AM_LoadFromBinFile(bare.openForRead(), "am/", kind), nullptr) << kind;
    }
}

// One rejected model. shape must yield a spec that loads by itself whenever damage is present;
// where damage is null, the shaped spec is itself the fault.
struct Refusal {
    const char* name;
    std::function<void(AcousticModelSpec&)> shape;
    std::function<void(AcousticModelRecords&)> damage;
};

void none(AcousticModelSpec&) {}

// Each case breaks one rule of the loader, usually by the smallest step past its limit, such as 35
// for a stride that must cover 36 dimensions or 8 for a state where the last is 7. When a rule is
// added to the loader, its case belongs in this table.
TEST_F(LoadTest, RefusedModelsGiveNullAndLeaveNothing)
{
    // The threshold option makes the model carry both companion arrays, so emptying the first one
    // leaves the second alone.
    const auto innerProduct = [](AcousticModelSpec& s) {
        s.storage = AcousticStorage::InnerProduct;
        s.covType = 5;
        s.threshold = true;
    };
    const auto treeB = [](AcousticModelSpec& s) { s.tree = AcousticTreeSpec::treeB(); };
    const Refusal cases[] = {
        {"a Boolean of 2", none, [](AcousticModelRecords& r) { r.set("3.vq", 2); }},
        {"means one short", none, [](AcousticModelRecords& r) { r.at("29.means").bytes.pop_back(); }},
        {"a lone second companion", innerProduct,
         [](AcousticModelRecords& r) { r.setArray("29.companions1", std::vector<int32_t>{}); }},
        {"inner product without first companions",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.covType = 5;
             s.companions = false;
         },
         nullptr},
        {"scalar covariance with a weight array", [](AcousticModelSpec& s) { s.covType = 5; },
         [](AcousticModelRecords& r) {
             r.setArray("23.invVar16", std::vector<uint16_t>(36, 1));
         }},
        {"no weight array", none,
         [](AcousticModelRecords& r) { r.setArray("23.invVar16", std::vector<uint16_t>{}); }},
        {"two weight arrays", none,
         [](AcousticModelRecords& r) { r.setArray("23.invVarByte", std::vector<uint8_t>(576, 1)); }},
        {"byte weights without the byte array", [](AcousticModelSpec& s) { s.byteWeights = true; },
         [](AcousticModelRecords& r) {
             // The weights are moved rather than removed. Exactly one weight array is still
             // present, so the refusal comes from its being the wrong kind for the byte-weight
             // flag and not from a missing array.
             r.setArray("23.invVarByte", std::vector<uint8_t>{});
             r.setArray("23.invVar16", std::vector<uint16_t>(576, 1));
         }},
        {"offsets one short", none,
         [](AcousticModelRecords& r) { r.setArray("22.offsets", std::vector<uint16_t>{0, 2, 4, 6, 8, 10, 12, 14}); }},
        {"offsets not from 0", none,
         [](AcousticModelRecords& r) { r.setArray("22.offsets", std::vector<uint16_t>{1, 2, 4, 6, 8, 10, 12, 14, 16}); }},
        {"offsets decreasing", none,
         [](AcousticModelRecords& r) { r.setArray("22.offsets", std::vector<uint16_t>{0, 2, 4, 3, 8, 10, 12, 14, 16}); }},
        {"offsets past the components", none,
         [](AcousticModelRecords& r) { r.setArray("22.offsets", std::vector<uint16_t>{0, 2, 4, 6, 8, 10, 12, 14, 17}); }},
        {"negative states", none, [](AcousticModelRecords& r) { r.set("5.numStates", -1); }},
        {"more phonemes than the most", none, [](AcousticModelRecords& r) { r.set("19.phonemes", kAMMostPhonemes + 1); }},
        {"2.1 G phonemes", none, [](AcousticModelRecords& r) { r.set("19.phonemes", 2130706473); }},
        {"component count overflowing", none,
         [](AcousticModelRecords& r) { r.set("9.components", 0x4000000); }},
        {"first adaptable state past the states", none,
         [](AcousticModelRecords& r) { r.set("5.firstAdaptableState", 9); }},
        {"more scored states than 16-bit ids", none, [](AcousticModelRecords& r) { r.set("5.scoredStates", 65535); }},
        {"fewer scored states than states", none, [](AcousticModelRecords& r) { r.set("5.scoredStates", 7); }},
        {"mean stride below the dimension", none, [](AcousticModelRecords& r) { r.set("8.meanStride", 35); }},
        {"4-bit mean stride below half", [](AcousticModelSpec& s) { s.fourBitMeans = true; },
         [](AcousticModelRecords& r) { r.set("8.meanStride", 17); }},
        {"variance stride below the dimension", none, [](AcousticModelRecords& r) { r.set("8.varStride", 35); }},
        {"scoring dimension past the features", none, [](AcousticModelRecords& r) { r.set("6.scoringDim", 37); }},
        {"too few variance rows per component", none, [](AcousticModelRecords& r) { r.set("10.varRows", 15); }},
        {"too few variance rows per state", [](AcousticModelSpec& s) { s.covType = 3; },
         [](AcousticModelRecords& r) { r.set("10.varRows", 7); }},
        {"conversion shift 32", none, [](AcousticModelRecords& r) { r.set("17.conversionShift", 32); }},
        {"conversion shift negative", none, [](AcousticModelRecords& r) { r.set("17.conversionShift", -1); }},
        {"low feature byte above high", none, [](AcousticModelRecords& r) { r.set("16.lowFeature", 200).set("16.highFeature", 100); }},
        {"minimum converted above maximum", none, [](AcousticModelRecords& r) { r.set("16.minConverted", 9).set("16.maxConverted", 8); }},
        {"silence past the scored states", none, [](AcousticModelRecords& r) { r.set("13.silenceState", 8); }},
        {"filler past the scored states", none, [](AcousticModelRecords& r) { r.set("21.fillerState", 8); }},
        {"silence model with more states than a model row", none,
         [](AcousticModelRecords& r) { r.set("13.specialStateCount", 3); }},
        {"silence model past the phone models", none, [](AcousticModelRecords& r) { r.set("13.silenceModel", 6); }},
        {"model-to-state entry past the states", none,
         [](AcousticModelRecords& r) { r.at("26.modelToState").bytes[0] = 8; }},
        {"single-component states without enough components",
         [](AcousticModelSpec& s) { s.singleComponent = true; },
         [](AcousticModelRecords& r) {
             // Every array sized by the component count is shortened to 7 rows along with it. The
             // lengths agree with each other, and the only thing wrong is that 8 states cannot
             // each have a component.
             r.set("9.components", 7).set("10.varRows", 7);
             r.at("29.means").bytes.resize(7 * 36);
             r.at("23.invVar16").bytes.resize(7 * 36 * 2);
             r.at("24.rowConstants").bytes.resize(7 * 4);
         }},
        {"tree nodes off by one", none, [](AcousticModelRecords& r) { r.set("30.nodes", 4); }},
        {"tree roots off by one", none, [](AcousticModelRecords& r) { r.set("30.rootCount", 7); }},
        {"more phones than 16-bit phone ids",
         [](AcousticModelSpec& s) {
             // This tree needs more states than the default 8. Without them the undamaged model
             // would be refused and the case would prove nothing.
             s.tree = AcousticTreeSpec::treeC();
             s.states = 24;
         },
         [](AcousticModelRecords& r) { r.set("30.phones", 65537); }},
        {"fewer roots than positions x phones", none,
         [](AcousticModelRecords& r) {
             // The default tree has 6 roots, 2 positions x 3 phones. The records of the last root
             // are dropped together with the lower count, so the following records are still read
             // at the right place and only the shortage of roots is left to refuse.
             r.set("30.rootCount", 5).drop("30.root5.first").drop("30.root5.count").drop("30.root5.base");
         }},
        {"fewer roots than the shared map needs", treeB,
         [](AcousticModelRecords& r) { r.setArray("30.sharedMap", std::vector<int16_t>{0, 1, 2}); }},
        {"negative shared map entry", treeB,
         [](AcousticModelRecords& r) { r.setArray("30.sharedMap", std::vector<int16_t>{0, -1, 1}); }},
        {"root with a negative first node", none, [](AcousticModelRecords& r) { r.set("30.root4.first", -1); }},
        {"root with a negative count", none, [](AcousticModelRecords& r) { r.set("30.root4.count", -2); }},
        {"root past the nodes", none, [](AcousticModelRecords& r) { r.set("30.root4.count", 3); }},
        {"child not after its node", none,
         [](AcousticModelRecords& r) { r.setArray("30.yes", std::vector<int8_t>{1, 0, -1}); }},
        {"child past its root", none,
         [](AcousticModelRecords& r) { r.setArray("30.no", std::vector<int8_t>{0, -2, 1}); }},
        {"leaf past the states", none, [](AcousticModelRecords& r) { r.set("30.root5.base", 8); }},
        {"leaf child past the states", none, [](AcousticModelRecords& r) { r.set("30.root4.base", 6); }},
        {"question row past the question bytes", none,
         [](AcousticModelRecords& r) { r.setArray("30.questionIndex", std::vector<uint8_t>{0, 2, 0}); }},
        {"inner-product rows shorter than the dimension",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.covType = 5;
         },
         [](AcousticModelRecords& r) { r.set("8.ipStride", 8); }},
        {"inner-product rows past the stored words",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.covType = 5;
         },
         [](AcousticModelRecords& r) { r.set("8.ipStride", 10); }},
        {"Hare/Turtle rows shorter than the dimension",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::HareTurtle;
             s.byteWeights = true;
             s.htLength = 17;
         },
         nullptr},
        {"inner-product and Hare/Turtle storage at once",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::HareTurtle;
             s.byteWeights = true;
         },
         [](AcousticModelRecords& r) { r.set("3.innerProduct", 1); }},
        {"truncated file", none, [](AcousticModelRecords& r) { r.drop("30.questionBits"); }},
        {"more phoneme names than the file holds", none,
         [](AcousticModelRecords& r) { r.set("27.nameCount", 0xFFFFFF); }},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        AcousticModelSpec spec;
        c.shape(spec);
        AcousticModelRecords records = acousticModelRecords(spec);
        // Loading the undamaged records first shows that the spec is acceptable, so a later null
        // can be put down to the edit. Cases without damage skip this, since their spec is already
        // bad.
        if (c.damage) {
            // Only the damage is refused.
            EXPECT_NE(load(records), nullptr);
            c.damage(records);
        }
        // Two counts are taken, one before the archive is opened and one after. The second shows
        // that the failed load released all it took, and the first that closing the archive
        // released the rest. The model loaded above is already counted in both.
        const uint64_t liveBefore = m_allocator.liveBlocks();
        ArchiveFixture& archive = archiveWith(records);
        DVKTar* tar = archive.openMapped();
        const size_t liveWithArchive = m_allocator.liveBlocks();
        EXPECT_EQ(AM_LoadFromBinFile(tar, nullptr, 0), nullptr);
        // A count the small file cannot hold is refused before a table of its size is made.
        EXPECT_LT(m_allocator.largestRequest(), 1u << 24);
        EXPECT_EQ(m_allocator.liveBlocks(), liveWithArchive) << m_allocator.describeLeaks();
        archive.close(tar);
        EXPECT_EQ(m_allocator.liveBlocks(), liveBefore);
    }
}

// Turns on the optional blocks together for the two tests below. More blocks mean more records to
// cut at and more allocations to fail, so a new optional block should be switched on here too.
AcousticModelSpec allBlocks()
{
    AcousticModelSpec s;
    s.unscaling = s.tiedTable = s.triphoneIndex = s.componentBytes = s.stateBytes = true;
    s.auxLength = 2;
    s.vq = s.mllr = s.dynamicSilence = s.addedModels = s.shortlist = true;
    s.hasFiller = true;
    s.fillerState = 7;
    return s;
}

// Cuts the model after every record but the last, so the loader runs out of data once inside or
// between each of its blocks. It must then release whatever the earlier blocks had allocated.
TEST_F(LoadTest, ModelCutAfterAnyRecordIsRefused)
{
    const AcousticModelRecords records = acousticModelRecords(allBlocks());
    // The bound leaves out the full record list, which would load. Inside this loop the name hides
    // the fixture's keep() used by other tests.
    for (size_t keep = 1; keep < records.records.size(); ++keep) {
        AcousticModelRecords cut = records;
        cut.cut(keep);
        ArchiveFixture& archive = archiveWith(cut);
        DVKTar* tar = archive.openMapped();
        // Counted after opening, so the archive's own blocks are part of the baseline and only the
        // loader's are measured.
        const size_t live = m_allocator.liveBlocks();
        EXPECT_EQ(AM_LoadFromBinFile(tar, nullptr, 0), nullptr) << "cut after " << records.records[keep - 1].name;
        EXPECT_EQ(m_allocator.liveBlocks(), live);
        archive.close(tar);
        // Drops this round's archive, so that they do not pile up over the many cuts. It comes
        // after the close because the archive does the closing.
        m_archives.clear();
    }
}

// Fails the first allocation of a load, then the second, and so on, until a load finishes without
// reaching the failing one. If a load made 3 allocations, rounds 1 to 3 would fail and round 4
// would succeed and end the loop.
TEST_F(LoadTest, EachFailingAllocationLeavesNothing)
{
    ArchiveFixture& archive = archiveWith(acousticModelRecords(allBlocks()));
    DVKTar* tar = archive.openMapped();
    const size_t live = m_allocator.liveBlocks();
    bool loaded = false;
    // The limit of 500 only stops a loop that never succeeds, which the final check then reports.
    // A model needing 499 allocations or more would reach it, and the limit would have to grow.
    for (uint64_t n = 1; !loaded && n < 500; ++n) {
        SCOPED_TRACE(n);
        // The allocator counts calls over its whole life, so the target is the current count plus
        // n.
        m_allocator.failAt(m_allocator.calls() + n);
        const uint64_t failuresBefore = m_allocator.failures();
        AM* am = nullptr;
        // A raised error skips the assignment, which is why am is set to null beforehand.
        const int raised = DVKErr_Protect([&] { am = AM_LoadFromBinFile(tar, nullptr, 0); });
        const bool failed = m_allocator.failures() > failuresBefore;
        // Disarms the allocator before anything else can allocate, since in the successful round
        // the chosen call has not come yet.
        m_allocator.failAt(0);
        if (!failed) {
            ASSERT_NE(am, nullptr);
            // Destroyed at once rather than left to the fixture, because the live count is
            // compared at the end of this same round.
            AM_Destroy(am);
            loaded = true;
        } else {
            // Only a failure of the very first allocation is raised as an error. Later ones are
            // handled inside the loader, which returns null without raising.
            EXPECT_EQ(raised, n == 1 ? 1 : 0);
            EXPECT_EQ(am, nullptr);
        }
        EXPECT_EQ(m_allocator.liveBlocks(), live) << m_allocator.describeLeaks();
    }
    EXPECT_TRUE(loaded);
}

} // namespace
