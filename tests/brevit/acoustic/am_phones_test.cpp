/*
 * Checks how an acoustic model maps a phoneme with its left and right neighbours to a model id and
 * to tied states, and how it answers the reverse questions. Expected values come from one small
 * hand-worked tree with three phonemes, six models and two states per model. The same answers are
 * then asked of models built differently: with the tree's results written out as full tables, or
 * with a context record built at load. Param words are read for the model loaded next, so the
 * order of loading and switching words on decides which path a test exercises.
 */
#include "core/brevit/acoustic/am_phones.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_err.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/param_block_builder.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Models = std::vector<uint16_t>;

// Tree A over rows (0,0) (1,3) (2,3) (4,7) (5,7) (6,7); the model of every
// (left, centre, right) with phonemes 0..2.
const uint16_t kModels[3][3][3] = {
    // centre 0, 1, 2 for l = 0..2, r = 0..2
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{1, 1, 2}, {2, 2, 2}, {1, 1, 2}},
    {{4, 4, 5}, {5, 5, 5}, {3, 3, 3}},
};

class PhonesTest : public AcousticTest {
protected:
    static AcousticModelSpec namedSpec()
    {
        // The vector position is the phoneme id, so "sil" is 0, "a" is 1 and "b" is 2; the
        // expected ids below rely on that order.
        AcousticModelSpec spec;
        spec.phonemeNames = {"sil", "a", "b"};
        return spec;
    }

    // The context record's words on for the model loaded next.
    void withContextWords()
    {
        // Held in a member rather than a local so that the block outlives this call and is still
        // in place when the test loads its model.
        m_params = std::make_unique<ScopedParamBlock>(
            ParamBlockBuilder()
                .word(kBrevitParamFirstModelTable, 1)
                .word(kBrevitParamCentreModelTable, 1)
                .word(kBrevitParamModelRightContexts, 1)
                .word(kBrevitParamModelLeftContexts, 1));
    }

    // The tree model's tables written out in full.
    AcousticModelSpec fullTableSpec(AM* tree)
    {
        // Entries are appended with left outermost, then centre, right and state, so a triple sits
        // at (l * 3 + c) * 3 + r in the index and at twice that plus s in the state table: 27 and
        // 54 entries. Changing the loop order would silently move each expected offset used by the
        // tests.
        AcousticModelSpec spec = namedSpec();
        spec.tiedTable = true;
        spec.triphoneIndex = true;
        for (uint16_t l = 0; l < 3; ++l)
            for (uint16_t c = 0; c < 3; ++c)
                for (uint16_t r = 0; r < 3; ++r) {
                    for (int32_t s = 0; s < 2; ++s)
                        spec.tiedTableEntries.push_back(AM_GetTiedStateId(tree, l, c, r, s));
                    // The loops stop at phoneme 2, so even for a tree that has added phones the
                    // tables cover just the real phonemes.
                    spec.triphoneIndexEntries.push_back(AM_GetTriphoneId(tree, l, c, r));
                }
        return spec;
    }

    std::unique_ptr<ScopedParamBlock> m_params;
};

TEST_F(PhonesTest, TreeModelMapsEveryTripleToItsModel)
{
    AM* am = load(namedSpec());
    ASSERT_NE(am, nullptr);
    for (uint16_t c = 0; c < 3; ++c)
        for (uint16_t l = 0; l < 3; ++l)
            for (uint16_t r = 0; r < 3; ++r) {
                // Indexed centre first, unlike the call's left, centre, right order, because
                // kModels groups its rows by centre.
                EXPECT_EQ(AM_GetTriphoneId(am, l, c, r), kModels[c][l][r])
                    << l << " " << c << " " << r;
                EXPECT_EQ(AM_ModelMatchesContext(am, l, c, r, kModels[c][l][r]), 1);
            }
    // Triple (0, 1, 0) belongs to model 1 with row (1,3), while model 2 has row (2,3), so the
    // first state already differs. Model 6 is one past the last model and must be answered with 0
    // as well.
    EXPECT_EQ(AM_ModelMatchesContext(am, 0, 1, 0, 2), 0);
    EXPECT_EQ(AM_ModelMatchesContext(am, 0, 1, 0, 6), 0);
    // No added phones: a centre past the phonemes has no model.
    EXPECT_EQ(AM_GetTriphoneId(am, 0, 3, 0), kAMNoModel);
}

TEST_F(PhonesTest, FullTablesAnswerAsTheTreeAndGuardTheirIndex)
{
    AM* tree = load(namedSpec());
    ASSERT_NE(tree, nullptr);
    AM* full = load(fullTableSpec(tree));
    ASSERT_NE(full, nullptr);
    // 3 is the first id past the phonemes and 65535 the largest 16-bit value, so both the edge and
    // an extreme are tried on each side of the triple.
    const uint16_t ids[] = {0, 1, 2, 65535};
    for (uint16_t l : ids)
        for (uint16_t c : ids)
            for (uint16_t r : ids) {
                EXPECT_EQ(AM_GetTriphoneId(full, l, c, r), AM_GetTriphoneId(tree, l, c, r))
                    << l << " " << c << " " << r;
                // States are compared for real centres only; the tables' answer for centre 3 is
                // checked by itself below.
                for (int32_t s = 0; s < 2 && c < 3; ++s) {
                    EXPECT_EQ(AM_GetTiedStateId(full, l, c, r, s),
                              AM_GetTiedStateId(tree, l, c, r, s));
                }
            }
    // Indices past the table answer none instead of reading beyond it.
    EXPECT_EQ(AM_GetTiedStateId(full, 0, 3, 0, 0), kAMNoState);
    // With the last triple, state 2 gives offset 26 * 2 + 2 = 54, exactly one past the table.
    EXPECT_EQ(AM_GetTiedStateId(full, 2, 2, 2, 2), kAMNoState);
    // State -1 would give offset 51, which lies inside the table but belongs to triple (2, 2, 1),
    // so a check of the final offset alone would not catch it.
    EXPECT_EQ(AM_GetTiedStateId(full, 2, 2, 2, -1), kAMNoState);
    EXPECT_EQ(AM_GetTriphoneId(full, 2, 3, 2), kAMNoModel);
    // Out-of-range neighbours read as phoneme 0, so this is the model of (0, 1, 0), which is 1.
    EXPECT_EQ(AM_GetTriphoneId(full, 65535, 1, 65535), 1);
}

// Each centre's models must form one range below the next centre's: the
// context bit sets are sized by those ranges.
TEST_F(PhonesTest, AModelOutsideItsCentresRangeRefusesTheFirstModelTable)
{
    AM* tree = load(namedSpec());
    ASSERT_NE(tree, nullptr);
    const AcousticModelSpec base = fullTableSpec(tree);
    struct Case {
        uint16_t left, centre, right, model;
        int32_t built;
    };
    // With the ranges 0, 1 to 2 and 3 to 5 for centres 0, 1 and 2, the first case swaps 1 for 2
    // inside centre 1's range and still builds. The others put a model in a foreign range and must
    // be refused.
    const Case cases[] = {
        {0, 1, 0, 2, 1},  // another model of its own centre
        {0, 1, 0, 4, 0},  // centre 2's model under centre 1
        {2, 2, 1, 1, 0},  // centre 1's model under centre 2
        {0, 0, 2, 5, 0},  // the last centre's model under the first
    };
    for (const Case& c : cases) {
        AcousticModelSpec spec = base;
        // Same layout as fullTableSpec: case (2, 2, 1) changes entry (2 * 3 + 2) * 3 + 1 = 25.
        spec.triphoneIndexEntries[(c.left * 3u + c.centre) * 3u + c.right] = c.model;
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        EXPECT_EQ(AM_BuildFirstModelTable(am), c.built)
            << c.left << " " << c.centre << " " << c.right << " -> " << c.model;
        if (c.built)
            continue;
        // The refusal is kept: with the entry put right behind its back the
        // model still answers from it instead of walking every context again.
        const size_t at = (c.left * 3u + c.centre) * 3u + c.right;
        static_cast<uint16_t*>(am->triphoneIndex.data)[at] = base.triphoneIndexEntries[at];
        EXPECT_EQ(AM_BuildFirstModelTable(am), 0);
        // A built table would name centre 1 for model 1, so getting no phoneme shows that the
        // refusal also governs later lookups.
        EXPECT_EQ(AM_GetTriphoneCentrePhoneme(am, 1), kAMNoPhoneme);
    }
}

// With added phones 3 and 4 on both, the full-table model answers every
// context triple of phonemes, added phones and none as the tree model: an
// added centre has its own row, and the tree asks nothing of phone 0, which
// is what a context past the phonemes reads as in the full tables.
TEST_F(PhonesTest, FullTablesAnswerAddedPhonesAndTheirContextsAsTheTree)
{
    AcousticModelSpec treeSpec = namedSpec();
    treeSpec.addedModels = true;
    AM* tree = load(treeSpec);
    ASSERT_NE(tree, nullptr);
    // The tree here has added phones, yet the tables copied from it still hold 27 triples, so
    // centres 3 and 4 must be answered from outside them.
    AcousticModelSpec fullSpec = fullTableSpec(tree);
    fullSpec.addedModels = true;
    AM* full = load(fullSpec);
    ASSERT_NE(full, nullptr);
    const uint16_t ids[] = {0, 1, 2, 3, 4, 65535};
    for (uint16_t l : ids)
        for (uint16_t c : ids)
            for (uint16_t r : ids) {
                EXPECT_EQ(AM_GetTriphoneId(full, l, c, r), AM_GetTriphoneId(tree, l, c, r))
                    << l << " " << c << " " << r;
                for (int32_t s = 0; s < 2; ++s)
                    EXPECT_EQ(AM_GetTiedStateId(full, l, c, r, s), AM_GetTiedStateId(tree, l, c, r, s))
                        << l << " " << c << " " << r << " " << s;
            }
    EXPECT_EQ(AM_GetTriphoneId(full, 3, 3, 4), 6);
    // The tree's own states are 0 to 7, and two follow for each added phone: 8 + (4 - 3) * 2 + 1 =
    // 11 for state 1 of phone 4. The missing right neighbour makes no difference.
    EXPECT_EQ(AM_GetTiedStateId(full, 4, 4, 65535, 1), 11);
    // Added phones used as neighbours of a real centre count as phoneme 0, so both sides give
    // model 4.
    EXPECT_EQ(AM_GetTriphoneId(full, 4, 2, 3), AM_GetTriphoneId(full, 0, 2, 0));
}

TEST_F(PhonesTest, FullTablesThatDoNotFitTheModelAreRefused)
{
    AM* tree = load(namedSpec());
    ASSERT_NE(tree, nullptr);
    const AcousticModelSpec good = fullTableSpec(tree);
    struct Case {
        const char* name;
        std::function<void(AcousticModelSpec&)> change;
    };
    // Each change breaks one rule on a fresh copy: the table length must match exactly, in both
    // directions for the states, and each entry must name something that exists. States end at 7
    // and models at 5, so 8 and 6 are the smallest bad values.
    const Case cases[] = {
        {"tied table short", [](AcousticModelSpec& s) { s.tiedTableEntries.pop_back(); }},
        {"tied table long", [](AcousticModelSpec& s) { s.tiedTableEntries.push_back(0); }},
        {"state past the states", [](AcousticModelSpec& s) { s.tiedTableEntries[5] = 8; }},
        {"index short", [](AcousticModelSpec& s) { s.triphoneIndexEntries.pop_back(); }},
        {"model past the models", [](AcousticModelSpec& s) { s.triphoneIndexEntries[3] = 6; }},
    };
    for (const Case& c : cases) {
        AcousticModelSpec spec = good;
        c.change(spec);
        EXPECT_EQ(load(spec), nullptr) << c.name;
    }
    AcousticModelSpec none = good;
    none.triphoneIndexEntries[3] = kAMNoModel;  // no model is a valid entry
    EXPECT_NE(load(none), nullptr);
}

TEST_F(PhonesTest, SilenceComparesOnlyItsOwnStateCount)
{
    AcousticModelSpec spec = namedSpec();
    // Only the silence row differs from the usual tree, (0,1) instead of (0,0). The lookup must
    // still find model 0, so a disagreement in the second state may not rule silence out.
    spec.modelRows = {{0, 1}, {1, 3}, {2, 3}, {4, 7}, {5, 7}, {6, 7}};
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(AM_GetTriphoneId(am, 1, 0, 2), 0);
    EXPECT_EQ(AM_ModelMatchesContext(am, 1, 0, 2, 0), 1);
}

TEST_F(PhonesTest, ConvertsPhonemesToModelsStatesAndBack)
{
    AM* am = load(namedSpec());
    ASSERT_NE(am, nullptr);
    const uint16_t phonemes[] = {1, 2, 2};
    uint16_t models[3] = {};
    EXPECT_EQ(AM_ConvertPhonemesToTriphoneIds(am, phonemes, 3, models, 0, 0), 2);
    // Missing neighbours at both ends count as phoneme 0, so the triples are (0, 1, 2), (1, 2, 2)
    // and (2, 2, 0), giving models 2, 5 and 3.
    EXPECT_EQ(Models(models, models + 3), (Models{2, 5, 3}));
    uint16_t states[6] = {};
    EXPECT_EQ(AM_ConvertPhonemesToStateIDs(am, phonemes, 3, states, 0, 0), 6);
    // The rows of those models laid end to end: (2,3), (6,7) and (4,7), two states for each
    // phoneme, hence the return value 6.
    EXPECT_EQ(Models(states, states + 6), (Models{2, 3, 6, 7, 4, 7}));
    uint16_t untouched = 99;
    EXPECT_EQ(AM_ConvertPhonemesToTriphoneIds(am, phonemes, 0, &untouched, 0, 0), kAMNoModel);
    EXPECT_EQ(AM_ConvertPhonemesToStateIDs(am, phonemes, 0, &untouched, 0, 0), 0);
    // Empty input must leave the output alone, since a caller may pass no room for it.
    EXPECT_EQ(untouched, 99);

    const uint16_t all[] = {0, 1, 2, 3, 4, 5, 6};
    uint16_t centres[7] = {};
    AM_ConvertTriphonesToPhonemes(am, all, 7, centres);
    // Id 6 is one past the last model and converts to 65535 rather than to a neighbouring centre.
    EXPECT_EQ(Models(centres, centres + 7), (Models{0, 1, 1, 2, 2, 2, 65535}));
    ASSERT_NE(am->context, nullptr);
    // Centre c owns the models from firstModel[c] up to but not including firstModel[c + 1], so
    // centre 1 has 1 and 2. The extra last element is the model count and closes the range of
    // centre 2.
    EXPECT_EQ(Models(am->context->firstModel, am->context->firstModel + 4), (Models{0, 1, 3, 6}));
}

TEST_F(PhonesTest, ExpansionsAndPairedModelsAgreeWithAndWithoutTheContextRecord)
{
    // Must be loaded before the words go on; otherwise both models would carry the record and the
    // comparison would prove nothing.
    AM* computed = load(namedSpec());
    withContextWords();
    AM* recorded = load(namedSpec());
    ASSERT_NE(computed, nullptr);
    ASSERT_NE(recorded, nullptr);
    ASSERT_NE(recorded->context->leftEntries, nullptr);
    EXPECT_EQ(computed->context, nullptr);

    struct Case {
        uint16_t fixed, centre;
        Models expected;  // the models, then the default
    };
    // The distinct models come in ascending order, followed by the one whose free neighbour is
    // phoneme 0. Left 0 with centre 2 has models 4, 4, 5 over the right neighbours, so the list is
    // 4, 5 and the default 4. Left 3 is past the phonemes and answers like left 0.
    const Case right[] = {{0, 2, {4, 5, 4}}, {1, 2, {5, 5}}, {2, 2, {3, 3}},
                          {0, 1, {1, 2, 1}}, {3, 1, {1, 2, 1}}};
    // Here the fixed side is the right neighbour. For right 0 and centre 2 the left neighbours
    // give 4, 5, 3 in turn, listed as 3, 4, 5, and then the default 4 from left 0.
    const Case left[] = {{0, 2, {3, 4, 5, 4}}, {2, 2, {3, 5, 5}}, {2, 1, {2, 2}}};
    for (const Case& c : right) {
        uint16_t out[8] = {};
        const int32_t n = AM_ListRightExpansions(computed, out, c.fixed, c.centre);
        // The return value counts the models without the default, which is written just after
        // them, so n + 1 elements are compared and the buffer needs room for one more than the
        // count.
        EXPECT_EQ(Models(out, out + n + 1), c.expected) << c.fixed << " " << c.centre;
        for (AM* am : {computed, recorded}) {
            uint16_t paired[8] = {};
            const int32_t k = AM_GetPairedPhonemes(am, paired, c.fixed, c.centre);
            EXPECT_EQ(Models(paired, paired + k + 1), c.expected) << c.fixed << " " << c.centre;
        }
    }
    for (const Case& c : left) {
        uint16_t out[8] = {};
        // Centre and fixed neighbour swap places compared with the right-hand calls, following the
        // left, centre, right order of a triple.
        const int32_t n = AM_ListLeftExpansions(computed, out, c.centre, c.fixed);
        EXPECT_EQ(Models(out, out + n + 1), c.expected) << c.centre << " " << c.fixed;
        for (AM* am : {computed, recorded}) {
            uint16_t paired[8] = {};
            const int32_t k = AM_GetLeftPairedModels(am, paired, c.centre, c.fixed);
            EXPECT_EQ(Models(paired, paired + k + 1), c.expected) << c.centre << " " << c.fixed;
        }
    }
}

TEST_F(PhonesTest, ContextRecordHoldsEntriesAndPerModelSets)
{
    withContextWords();
    AM* am = load(namedSpec());
    ASSERT_NE(am, nullptr);
    const AMContextRecord* r = am->context;
    ASSERT_NE(r, nullptr);
    // Word 221, centre 2: default model, then the bits relative to model 3.
    const std::pair<uint16_t, uint8_t> centre2[] = {{4, 0x06}, {5, 0x04}, {3, 0x01}};
    for (uint16_t l = 0; l < 3; ++l) {
        // Entries of one centre lie together and share a size, so the left neighbour steps through
        // them from that centre's start. Left 0 sees models 4 and 5, which are bits 1 and 2
        // counted from model 3: 0x06.
        const uint8_t* e = r->leftEntries + r->entryStart[2] + l * r->entryBytes[2];
        uint16_t def = 0;
        // Copied bytewise because the entry is reached through a byte offset and need not be
        // aligned for a 16-bit read.
        std::memcpy(&def, e, 2);
        EXPECT_EQ(def, centre2[l].first) << l;
        EXPECT_EQ(e[2], centre2[l].second) << l;
    }
    // Bit p is set when phoneme p can stand on that side of the model. Model 1 occurs with lefts 0
    // and 2 and rights 0 and 1, which gives 5 and 3.
    const uint8_t rights[] = {7, 3, 7, 7, 3, 7};
    const uint8_t lefts[] = {7, 5, 7, 4, 1, 3};
    for (int32_t m = 0; m < 6; ++m) {
        // Sets are eight bytes apart per model; three phonemes fill only the lowest bits of the
        // first byte.
        EXPECT_EQ(r->rightSets[m * 8], rights[m]) << m;
        EXPECT_EQ(r->leftSets[m * 8], lefts[m]) << m;
    }
}

TEST_F(PhonesTest, ContextTestsAnswerAlikeFromSetsAndByComputing)
{
    AM* computed = load(namedSpec());
    withContextWords();
    AM* recorded = load(namedSpec());
    ASSERT_NE(computed, nullptr);
    ASSERT_NE(recorded, nullptr);
    for (AM* am : {computed, recorded}) {
        // The first model precedes the second, and both must accept the other's centre. Model 4
        // takes rights 0 and 1 and model 1 takes lefts 0 and 2, so centres 2 and 1 fit together.
        // Model 4 followed by 5 fails because 4 does not accept right 2.
        EXPECT_EQ(AM_TestPhonemePair(am, 4, 1), 1);
        EXPECT_EQ(AM_TestPhonemePair(am, 4, 5), 0);
        EXPECT_EQ(AM_TestPhonemePair(am, 5, 3), 1);
        // The refusal comes from the other side here: model 5 accepts right 2, but model 4 occurs
        // only with left 0.
        EXPECT_EQ(AM_TestPhonemePair(am, 5, 4), 0);
        EXPECT_EQ(AM_TestPhonemePair(am, 6, 1), 0);  // no such model
    }
    for (uint16_t l = 0; l < 3; ++l)
        for (uint16_t c = 0; c < 3; ++c)
            for (uint16_t x = 0; x < 3; ++x)
                for (uint16_t m = 0; m < 6; ++m) {
                    // A set answers "some context on the other side", the
                    // computing path this exact triple: equal when they match.
                    if (kModels[c][l][x] != m)
                        continue;
                    EXPECT_EQ(AM_IsLeftContextOf(recorded, l, c, x, m), 1);
                    EXPECT_EQ(AM_IsRightContextOf(recorded, l, c, x, m), 1);
                    EXPECT_EQ(AM_IsLeftContextOf(computed, l, c, x, m), 1);
                    EXPECT_EQ(AM_IsRightContextOf(computed, l, c, x, m), 1);
                }
    EXPECT_EQ(AM_IsLeftContextOf(recorded, 0, 2, 0, 3), 0);   // model 3 never has left 0
    EXPECT_EQ(AM_IsRightContextOf(recorded, 0, 1, 2, 1), 0);  // model 1 never has right 2
    // No centre: the silence model.
    EXPECT_EQ(AM_IsLeftContextOf(computed, 0, 65535, 0, 0), 1);
    EXPECT_EQ(AM_IsLeftContextOf(computed, 0, 65535, 0, 1), 0);
    EXPECT_EQ(AM_IsRightContextOf(computed, 0, 65535, 0, 0), 1);
}

TEST_F(PhonesTest, PhonemeNamesAndIds)
{
    AM* am = load(namedSpec());
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(AM_GetPhonemeId(am, "b"), 2);
    EXPECT_EQ(AM_GetPhonemeId(am, "sil"), 0);
    EXPECT_EQ(AM_GetPhonemeId(am, "-"), kAMSilencePhoneme);
    EXPECT_EQ(AM_GetPhonemeId(am, "c"), kAMNoPhoneme);
    EXPECT_STREQ(AM_GetPhonemeName(am, 1), "a");
    // An id without a name is returned as its decimal digits, so callers still get a printable
    // string.
    EXPECT_STREQ(AM_GetPhonemeName(am, 3), "3");
    EXPECT_STREQ(AM_GetPhonemeName(am, 65535), "65535");
    uint32_t w[7];
    // A nonzero fill shows that the call really writes the zeros instead of leaving the words
    // untouched.
    for (uint32_t& x : w)
        x = 5;
    int32_t models = 0;
    AM_GetTriphoneIdPairData(am, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &models);
    for (uint32_t x : w)
        EXPECT_EQ(x, 0u);
    EXPECT_EQ(models, 6);
}

TEST_F(PhonesTest, EveryAllocationOfTheContextRecordFailingLeaksNothing)
{
    withContextWords();
    ArchiveFixture& archive = archiveWith(acousticModelRecords(namedSpec()));
    DVKTar* tar = archive.openMapped();
    // Taken after the archive is open, so its own blocks are part of the baseline and only what
    // the load leaves behind can change the count.
    const size_t live = m_allocator.liveBlocks();
    bool loaded = false;
    // Fails the first allocation of the load, then the second, and so on, until a run finishes
    // without reaching the failing one. The limit of 500 keeps the loop finite, and the check
    // after it catches the case where no run ever succeeded.
    for (uint64_t n = 1; !loaded && n < 500; ++n) {
        SCOPED_TRACE(n);
        m_allocator.failAt(m_allocator.calls() + n);
        const uint64_t failuresBefore = m_allocator.failures();
        AM* am = nullptr;
        // A failure raised inside the load ends the protected call before the assignment, so am
        // keeps the null set above.
        DVKErr_Protect([&] { am = AM_LoadFromBinFile(tar, nullptr, 0); });
        // Compares the failure count rather than testing am, so a load that returns null with no
        // injected failure is reported by the assertion below instead of passing as expected.
        const bool failed = m_allocator.failures() > failuresBefore;
        m_allocator.failAt(0);
        if (!failed) {
            ASSERT_NE(am, nullptr);
            EXPECT_NE(am->context->rightSets, nullptr);
            AM_Destroy(am);
            loaded = true;
        } else {
            EXPECT_EQ(am, nullptr);
        }
        // Holds on both paths: after a failed load everything must already be released, and after
        // a good one AM_Destroy must have released the record too.
        EXPECT_EQ(m_allocator.liveBlocks(), live) << m_allocator.describeLeaks();
    }
    EXPECT_TRUE(loaded);
}

} // namespace
