// The linear-chain decoder's creation, utterance set-up and reset over the
// fixture vocabulary and model.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/search_framework_calls.h"
#include "core/brevit/search/transcription_constraint.h"
#include "tests/support/linear_chain_fixture.h"

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, uint32_t>>;

// The tests go from creation through set-up to reset. Most give LinearChainFixture the parameter
// words they need and read the decoder's fields afterwards, since set-up records its choices there
// as numbers and function pointers.
class LinChDecoderTest : public DecoderTest {
protected:
    // The constraints' set-up leaves the engine's scratch stack behind.
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

// The slots are function pointers filled at creation. The ones that stay null are checked as well
// as the filled ones, so a slot added or lost shows up here.
TEST_F(LinChDecoderTest, ANewDecoderIsStateZeroWithItsSlots)
{
    LinearChainFixture f;
    LinChDecoder* d = f.decoder(10);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Decoder_GetState(&d->base), 0);
    EXPECT_EQ(d->base.kind, kDecoderKindLinearChain);
    EXPECT_EQ(d->base.rejectionScore, kDecoderNoScore);
    EXPECT_EQ(d->base.rejectionThreshold, kDecoderRejectionOff);
    // 65535 marks an empty context id. contextWord holds the same bits as a signed 16-bit number,
    // hence -1.
    EXPECT_EQ(d->base.rightIds[0], 65535);
    EXPECT_EQ(d->base.leftIds[0], 65535);
    EXPECT_EQ(d->contextWord, -1);
    // The update function is chosen from the model's states: the default fixture gets the
    // two-state one, and the next test gets the one-state one.
    EXPECT_EQ(d->updateHyp, LinChDecoderNoTimes_UpdateHyp2);
    EXPECT_EQ(d->makeNewWordList, LinChDecoderNoTimes_MakeNewWordList);
    EXPECT_NE(d->base.processFrame, nullptr);
    EXPECT_NE(d->base.getChoicesAndScores, nullptr);
    EXPECT_NE(d->base.uttFinish, nullptr);
    EXPECT_NE(d->base.runDetailedMatch, nullptr);
    EXPECT_NE(d->base.computeCRC, nullptr);
    EXPECT_EQ(d->base.setFrameBuffer, nullptr);
    EXPECT_EQ(Decoder_GetBestConstraintScores(&d->base, 0, nullptr), 0);
    EXPECT_EQ(d->base.deleteSlot, LinChDecoder_Delete);
    EXPECT_EQ(d->base.slot40, nullptr);
    EXPECT_EQ(d->base.writeLatticeFile, nullptr);
}

TEST_F(LinChDecoderTest, OneStatePerModelUsesTheOneStateUpdate)
{
    LinearChainFixture f(1);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->statesPerModel, 1);
    EXPECT_EQ(d->updateHyp, LinChDecoderNoTimes_UpdateHyp1);
}

// Creation refuses by returning null, both through the decoder's own functions and through the
// general Decoder_Create. The cases are a model of three states, the last argument set to 1, and a
// period of 0 or below.
TEST_F(LinChDecoderTest, ThreeStatesPerModelAndPeriodZeroAreRefused)
{
    LinearChainFixture f;
    AM* three = model(3);
    EXPECT_EQ(LinChDecoder_CreateForKind(f.voc(), three, 10, 0, 0), nullptr);
    EXPECT_EQ(Decoder_Create(f.voc(), three, nullptr, nullptr, 10, 3), nullptr);
    EXPECT_EQ(LinChDecoder_CreateForKind(f.voc(), f.model(), 10, 0, 1), nullptr) << "refused flag";
    // Mend: the period divides parameter words and feeds the end-pointers.
    EXPECT_EQ(LinChDecoder_Create(f.voc(), f.model(), 0, 0), nullptr);
    EXPECT_EQ(LinChDecoder_Create(f.voc(), f.model(), -5, 0), nullptr);
    EXPECT_EQ(f.decoder(0), nullptr);
}

// The parameter words switch on the optional arrays, so that their allocations are among those
// made to fail. The successful run checks that the arrays are really there, as otherwise the test
// would pass without covering them.
TEST_F(LinChDecoderTest, CreationWithEachAllocationFailingLeavesNothing)
{
    LinearChainFixture f(2, {{kBrevitParamMaxTrees, 1},
                             {kBrevitParamTreeCapacity, 4},
                             {kBrevitParamPairedPhonemeCapacity, 8},
                             {kBrevitParamSeedWords, 8}});
    eachAllocationFailing(
        [&] {
            LinChDecoder* d = nullptr;
            // d stays null unless creation returns, so a null pointer afterwards stands for
            // failure, whichever way it came about.
            DVKErr_Protect([&] { d = LinChDecoder_Create(f.voc(), f.model(), 10, 0); });
            return d;
        },
        [&](bool failed, LinChDecoder* d) {
            // Holds in both directions: a failed allocation must not yield a half-made decoder,
            // and creation must not fail when no allocation did.
            EXPECT_EQ(d == nullptr, failed);
            if (d != nullptr) {
                EXPECT_NE(d->trees, nullptr);
                EXPECT_NE(d->pairTable, nullptr);
                EXPECT_NE(d->frameSeedWords, nullptr);
                EXPECT_NE(d->rescoreWords, nullptr);
                Decoder_Delete(&d->base, 0);
            }
        });
}

// At four bytes an entry, for example, 0x7FFFFFF0 entries need 0x1FFFFFFC0 bytes, which does not
// fit in 32 bits. A wrapped size would give a block too small for the count stored beside it.
TEST_F(LinChDecoderTest, HugeParameterSizesFailCreation)
{
    // Mend: sizes formed in 64 bits; one past 32 bits fails instead of wrapping.
    for (int index : {kBrevitParamSeedWords, kBrevitParamRescoreCapacity, kBrevitParamTreeCapacity}) {
        LinearChainFixture f(2, {{kBrevitParamMaxTrees, 1}, {index, 0x7FFFFFF0u}});
        EXPECT_EQ(f.decoder(), nullptr) << index;
    }
}

// ---- utterance set-up ----

struct RefusalRow {
    std::string name;
    Words atCreation;
    // The defaults describe a plain request: mode 3, one constraint, pause starts allowed. A row
    // therefore gives only what differs from that.
    int32_t mode = 3;
    int32_t constraints = 1;
    int32_t allowPause = 1, onlyPause = 0;
    bool rightContext = false;
    // By default a row expects refusal and state 3. An accepted row has to say true and state 1,
    // and a few refusals end in state 4 instead.
    bool expected = false;
    int32_t state = 3;
};

// Each row makes a new decoder and one set-up call, then checks the handle and the state. Limits
// appear in pairs on either side of the edge: 1024 and 1025 constraints, cost 3000 and 3001,
// penalty 16384 and 16385, cap 65533 and 65534.
TEST_F(LinChDecoderTest, UttInitRefusals)
{
    // The smallest set of words with which trees are accepted. The refused tree rows each break
    // one condition of it, by a word or by an argument.
    const Words tree = {{kBrevitParamTreePronThreshold, 5}, {kBrevitParamAllowPauseRequests, 1},
                        {kBrevitParamMaxTrees, 1}, {kBrevitParamTreeCapacity, 2}};
    // Appends instead of replacing, so a word can be listed twice. The rows rely on the later
    // value taking effect, as when word 848 is 1 in tree and 0 after it.
    auto with = [](Words a, const Words& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<RefusalRow> rows = {
        {"1024 constraints", {}, 3, 1024, 1, 0, false, true, 1},
        {"1025 constraints", {}, 3, 1025},
        {"mode 4", {}, 4},
        {"mode 6", {}, 6},
        {"expanded mode 2", {{kBrevitParamExpandedNewWords, 1}}, 2, 0},
        {"expanded mode 5", {{kBrevitParamExpandedNewWords, 1}}, 5},
        {"expanded mode 3", {{kBrevitParamExpandedNewWords, 1}}, 3, 1, 1, 0, false, true, 1},
        {"words 798 and 813", {{kBrevitParamStartLists, 1}, {kBrevitParamRecordTreeState, 1}}},
        {"mode 11 without 879", {}, 11},
        {"mode 11 with 879", {{kBrevitParamMode11, 5}}, 11, 1, 1, 0, false, true, 1},
        {"trees", tree, 3, 1, 1, 0, false, true, 1},
        {"trees without 848", with(tree, {{kBrevitParamAllowPauseRequests, 0}})},
        {"trees without pause start", tree, 3, 1, 0},
        {"trees with only pause start", tree, 3, 1, 1, 1},
        {"trees with a right-context word", tree, 3, 1, 1, 0, true},
        {"trees without 276", with(tree, {{kBrevitParamMaxTrees, 0}})},
        {"trees without capacity", with(tree, {{kBrevitParamTreeCapacity, 0}})},
        {"insertion cost above the beam", {{kBrevitParamWordInsertionCost, 3001}}},
        {"insertion cost at the beam", {{kBrevitParamWordInsertionCost, 3000}}, 3, 1, 1, 0, false, true, 1},
        {"penalty 16385", {{kBrevitParamGraphWordPenalty, 16385}}},
        {"penalty 16384", {{kBrevitParamGraphWordPenalty, 16384}}, 3, 1, 1, 0, false, true, 1},
        // Mend: tested before it is narrowed to 16 bits (70000 would be 4464).
        {"penalty 70000", {{kBrevitParamGraphWordPenalty, 70000}}},
        {"mode 2 base cap 0", {{kBrevitParamDecoderOut2, 0}}, 2, 0, 1, 0, false, false, 4},
        {"mode 2 base cap 65534", {{kBrevitParamDecoderOut2, 65534}}, 2, 0, 1, 0, false, false, 4},
        {"mode 2 base cap 65533", {{kBrevitParamDecoderOut2, 65533}}, 2, 0, 1, 0, false, true, 1},
        {"no hypothesis space", {{kBrevitParamHypothesisSpace, 0}}, 2, 0, 1, 0, false, false, 4},
        {"close calls without records", {{kBrevitParamCloseCalls, 1}}, 2, 0},
        {"close calls", {{kBrevitParamCloseCalls, 1}, {kBrevitParamCloseCallRecords, 10}}, 2, 0, 1, 0, false,
         true, 1},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(2, row.atCreation);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        Constraint* whole = f.wholeVocabulary();
        // The list repeats one constraint as often as the row asks. The row of 1024 is accepted,
        // so the limit is on the number of entries, and duplicates are no ground for refusal.
        std::vector<Constraint*> list(static_cast<size_t>(row.constraints), whole);
        std::vector<uint16_t> left = {1};
        // 65533 is a marker in the place of a word id; read as a signed 16-bit number it is -3.
        if (row.rightContext)
            left.push_back(65533);
        const DecoderHandle h =
            Decoder_UttInit(&d->base, static_cast<int32_t>(left.size()), left.data(), row.constraints, list.data(),
                            row.mode, 0, row.allowPause, row.onlyPause, 0);
        // Success is a handle other than 0. The state is checked apart from it, because it also
        // tells the kinds of refusal from each other.
        EXPECT_EQ(h != 0, row.expected);
        EXPECT_EQ(d->state, row.state);
        if (row.expected) {
            EXPECT_EQ(d->numConstraints, row.constraints);
            EXPECT_EQ(d->contextWord, row.rightContext ? int16_t(-3) : int16_t(1));
        }
    }
}

// Makes one allocation of the set-up fail at a time, on a new decoder each time, until a run gets
// through with none failing. After each failure the same decoder must take a normal set-up, and
// once it is deleted the block count must be back where it was.
TEST_F(LinChDecoderTest, UttInitWithEachAllocationFailingLeavesNothingAndAGoodOneFollows)
{
    // These words turn on optional parts of the set-up, so that the allocations they need are
    // tried too.
    LinearChainFixture f(2, {{kBrevitParamCloseCalls, 1}, {kBrevitParamCloseCallRecords, 10},
                             {kBrevitParamLmNextWords, 4}, {kBrevitParamWholeVocabularyConstraint, 1}});
    {
        // The scratch stack the constraints' set-up keeps is made once.
        LinChDecoder* warm = f.decoder();
        ASSERT_EQ(f.uttInit(warm, {}, 2), 1);
    }
    // Counted while the warm decoder is still alive in the fixture, so its blocks are part of the
    // baseline.
    const size_t before = m_allocator.liveBlocks();
    bool failedOnce = true;
    for (uint64_t n = 1; failedOnce && n <= 60; ++n) {
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        const uint64_t failures = m_allocator.failures();
        // The count is taken just before the set-up, so n = 1 is its first allocation and creation
        // is left out of the test.
        m_allocator.failAt(m_allocator.calls() + n);
        DecoderHandle h = 0;
        DVKErr_Protect([&] { h = f.uttInit(d, {}, 2); });
        m_allocator.failAt(0);
        failedOnce = m_allocator.failures() != failures;
        if (failedOnce) {
            EXPECT_EQ(h, 0) << n;
            // The state depends on how far the set-up came: still 0 if it stopped early, otherwise
            // one of the two refusal states. It must not be 1, which would claim an utterance is
            // ready.
            EXPECT_TRUE(d->state == 0 || d->state == 3 || d->state == 4) << n << " state " << d->state;
            EXPECT_EQ(d->replacedConstraints, nullptr);
        }
        EXPECT_EQ(f.uttInit(d, {}, 2), 1) << n;
        EXPECT_EQ(d->state, 1);
        // The fixture gives the decoder up before it is deleted by hand, so that it does not go on
        // holding it.
        f.release(d);
        Decoder_Delete(&d->base, 0);
        EXPECT_EQ(m_allocator.liveBlocks(), before) << n;
    }
    EXPECT_FALSE(failedOnce);
}

// At level 0 the beam is a base plus computation times a scale, while levels 1 and 2 take it from
// a word of their own. The cap is 2000 plus computation times its scale.
TEST_F(LinChDecoderTest, BeamAndCap)
{
    struct Row {
        const char* name;
        Words words;
        int32_t level, computation;
        int32_t beam, cap;
    };
    // For computation 2 the beam is 3000 + 2 * 100 = 3200 and the cap 2000 + 2 * 7 = 2014. A cap
    // scale of -5000 gives 2000 - 5000 = -3000, which is raised to 1. A base beam of 0 at level 0
    // is raised to 1 too, but level 3 leaves the beam at 0.
    const std::vector<Row> rows = {
        {"level 0, nothing", {{kBrevitParamBaseBeamLevel, 0}}, 0, 0, 1, 2000},
        {"computation 2", {{kBrevitParamBeamScale, 100}, {kBrevitParamHypothesisCapScale, 7}}, 0, 2, 3200, 2014},
        {"negative cap", {{kBrevitParamHypothesisCapScale, static_cast<uint32_t>(-5000)}}, 0, 1, 3000, 1},
        {"level 1", {{kBrevitParamBeamLevel1, 1234}}, 1, 5, 1234, 2000},
        {"level 2", {{kBrevitParamPruneOffset, 4321}}, 2, 5, 4321, 2000},
        {"level 3", {}, 3, 0, 0, 2000},
        // Mend: beams wider than a threshold can be are kept at 16383.
        {"huge beam scale", {{kBrevitParamBeamScale, 0x40000000}}, 0, 3, 16383, 2000},
        {"level 1 wide", {{kBrevitParamBeamLevel1, 40000}}, 1, 0, 16383, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(2, row.words);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        // Must come before the set-up, since that is where beam and cap are worked out from it.
        Decoder_SetComputation(&d->base, row.computation);
        ASSERT_EQ(f.uttInit(d, {}, 2, row.level), 1);
        EXPECT_EQ(d->beam, row.beam);
        // The best cost starts at 0, so the first threshold is the beam itself.
        EXPECT_EQ(d->pruneThreshold, row.beam);
        EXPECT_EQ(d->hypCap, row.cap);
        EXPECT_EQ(d->wordEndCap, 500);
    }
}

// The two sizes lie on either side of the largest cap, 65533. A list made up only of transcription
// constraints also sets transcriptionOnly and choiceOption.
TEST_F(LinChDecoderTest, TranscriptionOnlyCapsAtThePageSpace)
{
    for (uint32_t space : {1000u, 70000u}) {
        LinearChainFixture f(2, {{kBrevitParamHypothesisSpace, space}});
        LinChDecoder* d = f.decoder();
        const uint16_t prons[] = {0, 1};
        // own hands the constraint to the fixture, so the test does not delete it.
        Constraint* t = f.own(Constraint_CreatePronTranscriptionConstraint(prons, 2, f.voc(), 0));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(f.uttInit(d, {t}, 3), 1);
        EXPECT_EQ(d->transcriptionOnly, 1);
        EXPECT_EQ(d->choiceOption, 1);
        // The pass starts in a few pages and grows as it needs; its cap is
        // still the space the word gives.
        const auto spacePages = static_cast<int32_t>((space + 255) / 256);
        // 1000 records round up to 1255 / 256 = 4 pages, and 70000 to 70255 / 256 = 274. Both
        // start with 4 pages.
        EXPECT_EQ(d->hypPageCount, std::min(spacePages, 4));
        // 4 pages give a cap of 1024. 274 pages would give 70144, so the cap is held at 65533.
        EXPECT_EQ(d->hypCap, std::min(256 * spacePages, 65533));
    }
}

// Compares the live blocks added by a set-up with 4 pages and by one with 40. A block for each
// page would make the second count larger by 36.
TEST_F(LinChDecoderTest, RecordPagesReservedForAPassAreOneBlock)
{
    // A page allocated on its own is touched by its header: a short phrase
    // would then fault in every page reserved for the largest grammar.
    std::vector<size_t> blocks;
    for (uint32_t pages : {4u, 40u}) {
        LinearChainFixture f(2, {{kBrevitParamHypothesisSpace, 256 * pages}});
        LinChDecoder* d = f.decoder();
        // Taken after the decoder is created, so only the blocks of the set-up are counted.
        const size_t before = m_allocator.liveBlocks();
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
        ASSERT_EQ(d->hypPageCount, static_cast<int32_t>(pages));
        blocks.push_back(m_allocator.liveBlocks() - before);
        // Record 256 * k is the first of page k. Finding it 256 * k records after record 0 shows
        // that the pages lie end to end, so one block holds them.
        for (uint32_t k = 1; k < pages; ++k)
            EXPECT_EQ(LinChDecoder_HypAt(d, static_cast<int32_t>(256 * k)), LinChDecoder_HypAt(d, 0) + 256 * k);
    }
    // Ten times the pages, no allocation more.
    EXPECT_LE(blocks[1], blocks[0]);
}

// After a reset the silence hypothesis is the only path with a cost of 0, and the lists hold end
// markers that later steps can run up against without a separate count.
TEST_F(LinChDecoderTest, ResetSearchStartsInSilence)
{
    LinearChainFixture f;
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    EXPECT_EQ(d->hypCount, 1);
    // The last record of the last page is an end marker. Its pronunciation is 65535, and its two
    // id halves together make 0x7FFFFFFFFFFFFFFF, the largest signed 64-bit number, so no real id
    // sorts after it.
    const LinChHyp* end = LinChDecoder_HypAt(d, 256 * d->hypPageCount - 1);
    EXPECT_EQ(end->pron, 65535);
    EXPECT_EQ(end->activeIdLow, 0xFFFFFFFFu);
    EXPECT_EQ(end->activeIdHigh, 0x7FFFFFFFu);
    EXPECT_EQ(d->silenceHyp.pron, 65535);
    EXPECT_EQ(d->silenceHyp.phone, 255);
    EXPECT_EQ(d->silenceHyp.model, AM_GetSilenceModelId(f.model()));
    // Only the first state of silence is alive. The second has cost 16384, which means not
    // reached, and so its reference is -1.
    EXPECT_EQ(d->silenceHyp.cost[0], 0);
    EXPECT_EQ(d->silenceHyp.cost[1], 16384);
    EXPECT_EQ(d->silenceHyp.ref[0], 0);
    EXPECT_EQ(d->silenceHyp.ref[1], -1);
    EXPECT_EQ(d->silenceThresholdTime, -1);
    EXPECT_EQ(d->bestPron, 65535);
    EXPECT_EQ(d->frameDiffers, 1);
    EXPECT_EQ(d->newWordCount, 0);
    // The list is empty, yet its first entry is filled in: it carries the same end marker as the
    // records, with cost 0.
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->pron, 65535);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->cost, 0);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->activeIdLow, 0xFFFFFFFFu);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->activeIdHigh, 0x7FFFFFFFu);
    EXPECT_EQ(Decoder_GetState(&d->base), 1);
    // A restart starts again; without pages it does nothing.
    d->bestCost = 77;
    // bestCost was set to 77 by hand, so its return to 0 shows that the reset ran again.
    Decoder_UttRestart(&d->base);
    EXPECT_EQ(d->bestCost, 0);
    LinChDecoder* fresh = f.decoder();
    // This decoder has had no set-up and so has no pages to reset. It must stay in state 0 and not
    // move to 1.
    Decoder_UttRestart(&fresh->base);
    EXPECT_EQ(fresh->state, 0);
}

// In expanded mode a new word has a fixed slot instead of a place in a growing list, so a free
// slot is told by its cost and not by the count.
TEST_F(LinChDecoderTest, ExpandedResetMarksEverySlotUnused)
{
    LinearChainFixture f(2, {{kBrevitParamExpandedNewWords, 1}, {kBrevitParamMaxTrees, 1},
                             {kBrevitParamTreeCapacity, 3}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    EXPECT_EQ(d->updateHypotheses, LinChDecoderNoTimes_UpdateHypothesesExpanded);
    // 3 slots for the tree capacity, 2 more, and one for each vocabulary entry.
    EXPECT_EQ(d->newWordSlots, 3 + 2 + d->numVocEntries);
    // The count equals the number of slots from the start, so loops over the new words visit the
    // unused ones and have to skip those with cost 16384.
    EXPECT_EQ(d->newWordCount, d->newWordSlots);
    for (int32_t i = 0; i < d->newWordSlots; ++i)
        EXPECT_EQ(LinChDecoder_NewWordAt(d, i)->cost, 16384) << i;
    EXPECT_EQ(LinChDecoder_NewWordAt(d, d->newWordSlots - 1)->pron, 65535);
}

// The set-up picks the functions that enter new words from the mode and the parameter words.
// Choosing a wrong one would still run, so the pointers themselves are compared.
TEST_F(LinChDecoderTest, OperationsByMode)
{
    struct Row {
        int32_t mode;
        Words words;
        LinChNewWordFunc silence, word;
    };
    // Mode 2 is split by the LmNextWords word, modes 3 and 11 share a pair of functions, and mode
    // 5 has its own.
    const std::vector<Row> rows = {
        {2, {}, LinChDecoder_ScoreNewWords, LinChDecoderNoTimes_NewWordContinuousSlots},
        {2, {{kBrevitParamLmNextWords, 5}}, LinChDecoder_NewWordSilenceContinuous,
         LinChDecoderNoTimes_NewWordContinuous},
        {3, {}, LinChDecoder_NewWordSilenceConstraint, LinChDecoderNoTimes_NewWordConstraintNoLM},
        {11, {{kBrevitParamMode11, 1}}, LinChDecoder_NewWordSilenceConstraint,
         LinChDecoderNoTimes_NewWordConstraintNoLM},
        {5, {}, LinChDecoder_NewWordSilenceFMConstraint, LinChDecoderNoTimes_NewWordFMConstraint},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        LinearChainFixture f(2, row.words);
        LinChDecoder* d = f.decoder();
        std::vector<Constraint*> list;
        // Mode 2 is set up without a constraint; the other modes in the table are given one that
        // covers the whole vocabulary.
        if (row.mode != 2)
            list.push_back(f.wholeVocabulary());
        ASSERT_EQ(f.uttInit(d, list, row.mode), 1);
        EXPECT_EQ(d->newWordSilence, row.silence);
        EXPECT_EQ(d->newWord, row.word);
        EXPECT_EQ(d->findOrAdd, LinChDecoder_FindOrAdd);
    }
    // The simple word-end step needs word 848, pause starts and no right context.
    LinearChainFixture f(2, {{kBrevitParamAllowPauseRequests, 1}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 3), 1);
    EXPECT_EQ(d->makeNewWordList, LinChDecoderNoTimes_MakeNewWordListSimple);
    // The same decoder is set up again with word 848 still set and only the arguments after the
    // mode changed. The general step must come back, so the choice is made anew at each set-up and
    // not kept from the last.
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 3, 0, 1, 1), 1);
    EXPECT_EQ(d->makeNewWordList, LinChDecoderNoTimes_MakeNewWordList);
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    EXPECT_EQ(d->makeNewWordList, LinChDecoderNoTimes_MakeNewWordList);
}

} // namespace

// Creation accepts a missing vocabulary, so the refusal has to come from the set-up: it returns 0
// and leaves the failed state.
TEST_F(LinChDecoderTest, SettingUpWithoutAVocabularyIsRefused)
{
    LinearChainFixture f;
    // The constraint is built over the fixture's real vocabulary, so the only thing missing is the
    // decoder's own.
    Constraint* whole = f.wholeVocabulary();
    ASSERT_NE(whole, nullptr);
    Decoder* d = LinChDecoder_CreateForKind(nullptr, f.model(), 10, 0, 0);
    ASSERT_NE(d, nullptr);
    // Mend: the pron cache asked the missing vocabulary for its size.
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 1, &whole, 3, 0, 1, 0, 0), 0);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed);
    // The decoder was not made by the fixture, so it is deleted here. This also shows that one
    // whose set-up failed can still be deleted.
    Decoder_Delete(d, 0);
}
