// Word starts of the linear-chain decoder: find-or-add against a reference
// map, rescoring words, new-word lists, frame seeds, the tree table and page
// growth.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "tests/support/linear_chain_fixture.h"

#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, uint32_t>>;

// The temporary memory stack is deleted before the base fixture's own teardown, so it is already
// gone when that teardown runs.
class LinChWordsTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

// What a merged record must hold: the lowest cost offered and the ref of the
// first offer that reached it.
struct Expected {
    int16_t cost;
    int32_t ref;
};

// The key find-or-add merges on (slot or pron, then the state key).
using Key = std::pair<uint32_t, uint64_t>;

// Puts the high word above the low one, so keys order by high, then low. The top bit of high is
// masked off: records that differ only in it share a key. For example, high 0x80000002 with low 3
// gives 0x0000000200000003.
uint64_t stateKey(uint32_t high, uint32_t low) { return (uint64_t{high & 0x7FFFFFFFu} << 32) | low; }

// The ranges are narrow on purpose of collision: at most 3 * ids state keys, 200 costs and 5 refs,
// so repeated keys, equal costs and equal refs all turn up. Costs stay far below 16384, the value
// that marks an empty record.
LinChNewWord offer(std::mt19937& random, uint16_t pron, uint32_t ids)
{
    LinChNewWord r{};
    r.pron = pron;
    r.activeIdLow = static_cast<uint32_t>(random() % ids);
    r.activeIdHigh = static_cast<uint32_t>(random() % 3) | (random() % 2 ? 0x80000000u : 0u);
    r.cost = static_cast<int16_t>(random() % 200);
    r.ref = static_cast<int32_t>(random() % 5);
    return r;
}

// The plain list: sorted, one record per key, what the reference holds.
void checkPlain(LinChDecoder* d, const std::map<Key, Expected>& reference, bool withStates)
{
    // The walk below steps the map iterator once per record, so the sizes must agree first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(d->newWordCount, static_cast<int32_t>(reference.size()));
    auto it = reference.begin();
    for (int32_t i = 0; i < d->newWordCount; ++i, ++it) {
        const LinChNewWord* r = LinChDecoder_NewWordAt(d, i);
        const Key key{r->pron, withStates ? stateKey(r->activeIdHigh, r->activeIdLow) : 0};
        // The map iterates in ascending key order, so comparing position by position checks the
        // sort order and the absence of duplicates together.
        ASSERT_EQ(key, it->first) << i;
        EXPECT_EQ(r->cost, it->second.cost) << i;
        EXPECT_EQ(r->ref, it->second.ref) << i;
    }
}

void applyOffer(std::map<Key, Expected>& reference, const Key& key, const LinChNewWord& r)
{
    // try_emplace leaves an existing entry alone, and the strict comparison lets a tie keep the
    // earlier ref. Offers (50, ref 3), (50, ref 4), (40, ref 1) leave 50/3, again 50/3, then 40/1.
    auto [at, added] = reference.try_emplace(key, Expected{r.cost, r.ref});
    if (!added && r.cost < at->second.cost)
        at->second = {r.cost, r.ref};
}

TEST_F(LinChWordsTest, PlainFindOrAddKeepsTheLowestCostPerKey)
{
    // Offers arrive in any order; after the frame's sort the list is the
    // reference's. Rounds: a list that outgrows its planned page, an emptied
    // list (a new frame), and offers merging into a list already sorted.
    struct Round {
        int offers;
        int prons;
        bool emptyFirst;
    };
    // The first pass merges by pron alone, the second by pron and state.
    for (int withStates = 0; withStates < 2; ++withStates) {
        // One page planned: 255 records before the list must grow.
        LinearChainFixture f(2, {{kBrevitParamNewWordPages, 256}});
        LinChDecoder* d = f.decoder();
        ASSERT_EQ(f.uttInit(d, {}, 2), 1);
        d->withStates = withStates;
        // A fixed seed per pass keeps the offers repeatable.
        std::mt19937 random(17 + withStates);
        std::map<Key, Expected> reference;
        // With states, 150 prons times 12 state keys allow 1800 keys; without, 400 prons allow
        // 400. Either is well over one page. The last round keeps the list of prons below 40 and
        // draws from 90, so it both merges into sorted records and adds new ones.
        for (const Round& round : {Round{3000, withStates ? 150 : 400, false}, Round{60, 40, true},
                                   Round{200, 90, false}}) {
            // Resetting the count is all it takes to empty the list; its pages stay. The reference
            // must be cleared with it, or the two would disagree from here on.
            if (round.emptyFirst) {
                d->newWordCount = 0;
                reference.clear();
            }
            for (int i = 0; i < round.offers; ++i) {
                const LinChNewWord r = offer(random, static_cast<uint16_t>(random() % round.prons), 4);
                const Key key{r.pron, withStates ? stateKey(r.activeIdHigh, r.activeIdLow) : 0};
                EXPECT_EQ(LinChDecoder_FindOrAdd(d, &r), 1);
                applyOffer(reference, key, r);
            }
            if (round.offers == 3000) {
                EXPECT_GT(reference.size(), 255u) << "the list outgrew its page";
                EXPECT_GT(d->newWordPageCount, 1);
            }
            // checkPlain compares in key order, which the list has only after this sort.
            LinChDecoder_SortOfferedWords(d);
            checkPlain(d, reference, withStates != 0);
        }
    }
}

// Walks the expanded list: per slot the chain (or the tree slot's one record).
std::map<Key, Expected> collectExpanded(LinChDecoder* d, bool withStates)
{
    std::map<Key, Expected> found;
    // The last slot is left out; the usable keys are 0 to newWordSlots - 2.
    for (int32_t slot = 0; slot < d->newWordSlots - 1; ++slot) {
        // Cost 16384 in a slot's head record means nothing was offered there.
        if (LinChDecoder_NewWordAt(d, slot)->cost == 16384)
            continue;
        uint64_t last = 0;
        bool first = true;
        // In the expanded list the slot index already gives the pron, so the pron field holds the
        // index of the next record in the chain, with 65535 as its end.
        for (int32_t at = slot; at != 65535; at = LinChDecoder_NewWordAt(d, at)->pron) {
            const LinChNewWord* r = LinChDecoder_NewWordAt(d, at);
            const uint64_t key = withStates && slot <= d->numVocEntries ? stateKey(r->activeIdHigh, r->activeIdLow) : 0;
            // Keys must rise strictly, which also rules out a state held twice in one chain. The
            // first flag is needed because 0 is a valid key.
            EXPECT_TRUE(first || key > last) << "chain order at slot " << slot;
            first = false;
            last = key;
            EXPECT_TRUE(found.emplace(Key{static_cast<uint32_t>(slot), key}, Expected{r->cost, r->ref}).second);
            // Tree slots, and all slots without states, hold a single record, so their pron field
            // is not followed as a link.
            if (slot > d->numVocEntries || !withStates)
                break;
        }
    }
    return found;
}

TEST_F(LinChWordsTest, ExpandedFindOrAddKeepsTheLowestCostPerKey)
{
    for (int withStates = 0; withStates < 2; ++withStates) {
        LinearChainFixture f(2, {{kBrevitParamExpandedNewWords, 1}, {kBrevitParamMaxTrees, 1},
                                 {kBrevitParamTreeCapacity, 2}});
        LinChDecoder* d = f.decoder();
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 3), 1);
        d->withStates = withStates;
        // The function must match withStates: it decides whether offers to a slot form a chain of
        // states or merge into one record.
        d->findOrAdd = withStates ? LinChDecoder_FindOrAddExpandedStates : LinChDecoder_FindOrAddExpandedNoStates;
        const int32_t slots = d->newWordSlots - 1;  // keys 0 .. slots - 1
        // A page holds 256 records, and this test expects the pool to stay at that size.
        const int32_t records = 256 * d->newWordPageCount;
        std::mt19937 random(91 + withStates);
        std::map<Key, Expected> reference;
        // The slot heads take up the first newWordSlots records, empty or not, so chained records
        // are counted from there.
        int32_t used = d->newWordSlots;
        for (int i = 0; i < 3000; ++i) {
            // 60 low ids times 3 high values give up to 180 states per slot, enough to use up the
            // free records.
            const LinChNewWord r = offer(random, static_cast<uint16_t>(random() % slots), 60);
            const bool tree = r.pron > d->numVocEntries;
            const Key key{r.pron, withStates && !tree ? stateKey(r.activeIdHigh, r.activeIdLow) : 0};
            const bool known = reference.count(key) != 0;
            bool headEmpty = true;
            for (const auto& [k, v] : reference)
                headEmpty = headEmpty && k.first != r.pron;
            // The first state offered to a slot goes into its head record. Only a further, unknown
            // state of a vocabulary slot takes a record from the pool; known keys and tree slots
            // merge in place.
            const bool needsRecord = withStates && !tree && !known && !headEmpty;
            // One record is held back. With 512 records, 510 used leaves 2 free and the offer is
            // taken; 511 used leaves 1 and it is dropped.
            const bool dropped = needsRecord && records - used < 2;
            EXPECT_EQ(d->findOrAdd(d, &r), dropped ? 0 : 1) << i;
            // A dropped offer must leave the reference untouched. Later offers still run, as known
            // keys and empty heads are served even when the pool is used up.
            if (dropped)
                continue;
            if (needsRecord)
                ++used;
            applyOffer(reference, key, r);
        }
        EXPECT_EQ(d->newWordCount, used);
        // Makes sure the run really reached the dropping case, so the return value 0 was tested.
        if (withStates) {
            EXPECT_LT(records - used, 2) << "the free records ran out";
        }
        const auto found = collectExpanded(d, withStates != 0);
        // Equal sizes plus a match for each reference key prove that the list holds no extra
        // records.
        ASSERT_EQ(found.size(), reference.size());
        for (const auto& [key, expected] : reference) {
            auto at = found.find(key);
            ASSERT_NE(at, found.end());
            EXPECT_EQ(at->second.cost, expected.cost);
            EXPECT_EQ(at->second.ref, expected.ref);
        }
    }
}

TEST_F(LinChWordsTest, WordsStartFromSilenceThroughTheConstraints)
{
    LinearChainFixture f(2, {{kBrevitParamWordInsertionCost, 9}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 3), 1);
    d->newWordSilence(d, 100, 65535, 0xFFFFFFFFu, 0x7FFFFFFFu, 0);
    LinChDecoder_SortOfferedWords(d);
    // Every active pron starts once, at the base cost plus the insertion cost.
    ASSERT_EQ(d->newWordCount, 5);
    for (int32_t i = 0; i < 5; ++i) {
        const LinChNewWord* r = LinChDecoder_NewWordAt(d, i);
        EXPECT_EQ(r->pron, i);
        EXPECT_EQ(r->cost, 109);
        EXPECT_EQ(r->ref, -1);
        EXPECT_EQ(ActiveId_GetConstraintIndex(ActiveId_FromWords(r->activeIdHigh, r->activeIdLow)), 0);
    }
    // Mode 2: the rescoring words due now, scored from silence.
    LinChDecoder* c = f.decoder();
    ASSERT_EQ(f.uttInit(c, {}, 2), 1);
    // Added in descending order, so the ascending prons checked below come from the decoder's
    // sorting.
    Decoder_AddPair(&c->base, 3, 0);
    Decoder_AddPair(&c->base, 1, 0);
    // The list has to be built first: it lays down one record per due word at cost 16384, and the
    // start from silence then lowers each to 50 + 9 = 59.
    LinChDecoder_BuildNewWordList(c);
    c->newWordSilence(c, 50, 65535, 0xFFFFFFFFu, 0x7FFFFFFFu, 0);
    ASSERT_EQ(c->newWordCount, 2);
    EXPECT_EQ(LinChDecoder_NewWordAt(c, 0)->pron, 1);
    EXPECT_EQ(LinChDecoder_NewWordAt(c, 0)->cost, 59);
    EXPECT_EQ(LinChDecoder_NewWordAt(c, 1)->cost, 59);
}

TEST_F(LinChWordsTest, CloseCallsOnlyWhenHistoriesDiffer)
{
    LinearChainFixture f(2, {{kBrevitParamCloseCalls, 1}, {kBrevitParamCloseCallRecords, 10},
                             {kBrevitParamCloseCallMaxKey, 1000}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    ASSERT_NE(d->closeCalls, nullptr);
    LinChNewWord a{};
    a.pron = 7;
    a.cost = 50;
    a.ref = 3;
    LinChNewWord same = a;
    // A cheaper offer with the same ref updates the record without counting as a close call.
    same.cost = 40;
    EXPECT_EQ(d->findOrAdd(d, &a), 1);
    EXPECT_EQ(d->findOrAdd(d, &same), 1);
    EXPECT_EQ(LinChDecoder_CountCloseCalls(d), 0) << "equal refs";
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->cost, 40);
    LinChNewWord other = a;
    other.ref = 9;
    other.cost = 40;   // not lower: the old record stays
    EXPECT_EQ(d->findOrAdd(d, &other), 1);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->ref, 3);
    // The offer lost on an equal cost, yet it is counted, because its ref 9 differs from the
    // stored 3.
    EXPECT_EQ(LinChDecoder_CountCloseCalls(d), 1);
    // The switch stops only the counting. Merging goes on: cost 10 beats 40 and brings ref 11 with
    // it.
    d->closeCallOn = 0;
    other.ref = 11;
    other.cost = 10;
    EXPECT_EQ(d->findOrAdd(d, &other), 1);
    EXPECT_EQ(LinChDecoder_CountCloseCalls(d), 1) << "close calls off";
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->ref, 11);
}

TEST_F(LinChWordsTest, RescoringPairsSortDropAndBuildTheNewWordList)
{
    LinearChainFixture f(2, {{kBrevitParamRescoreCapacity, 4}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    for (auto [pron, frame] : std::vector<std::pair<int16_t, int16_t>>{{5, 3}, {2, 3}, {5, 3}, {1, 9}})
        EXPECT_EQ(Decoder_AddPair(&d->base, pron, frame), 1);
    EXPECT_EQ(Decoder_AddPair(&d->base, 8, 8), 0) << "a full list drops the pair";
    // Sorts by frame, then pron, and removes the repeated (5, 3), which leaves three of the four
    // pairs.
    LinChDecoder_SortRescoreList(d);
    ASSERT_EQ(d->rescoreCount, 3);
    const std::vector<std::pair<int, int>> sorted = {{2, 3}, {5, 3}, {1, 9}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d->rescoreWords[i].pron, sorted[i].first);
        EXPECT_EQ(d->rescoreWords[i].frame, sorted[i].second);
    }
    // Due words start at frame - seedLeadFrames.
    d->seedLeadFrames = 0;
    // With a lead of 0, the two words of frame 3 are due now; pron 1 waits for frame 9.
    d->frameIndex = 3;
    d->newWordCount = 0;
    LinChDecoder_BuildNewWordList(d);
    EXPECT_EQ(d->newWordCount, 2);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->pron, 2);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 1)->pron, 5);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 1)->cost, 16384);
    // The end record sits just past the counted ones, at index newWordCount, and is not part of
    // the count.
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 2)->pron, 65535);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 2)->cost, 0);
    d->seedKeepFrames = 2;
    // Frame 3 plus 2 kept frames is 5, which is past at frame 6, so both its words go. Frame 9
    // stays until 11 and is gone at 12.
    d->frameIndex = 6;
    LinChDecoder_DropOldRescoreWords(d);
    ASSERT_EQ(d->rescoreCount, 1);
    EXPECT_EQ(d->rescoreWords[0].pron, 1);
    d->frameIndex = 12;
    LinChDecoder_DropOldRescoreWords(d);
    EXPECT_EQ(d->rescoreCount, 0);
    d->newWordCount = 0;
    LinChDecoder_BuildNewWordList(d);
    EXPECT_EQ(d->newWordCount, 0) << "none: the end record alone";
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->pron, 65535);
}

TEST_F(LinChWordsTest, AFullNewWordListGivesItsLastRecordToTheEnd)
{
    LinearChainFixture f(2, {{kBrevitParamRescoreCapacity, 400}, {kBrevitParamNewWordPages, 256}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    // 300 due words exceed the single page of 256 records. They are added from high to low, so the
    // rising order checked at the end has to come from the build.
    for (int16_t p = 300; p > 0; --p)
        Decoder_AddPair(&d->base, p, 0);
    d->newWordCount = 0;
    LinChDecoder_BuildNewWordList(d);
    // Building does not add pages: the list is cut to 254 words at indexes 0 to 253, and the end
    // record takes index 254.
    EXPECT_EQ(d->newWordCount, 254);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 254)->pron, 65535);
    for (int32_t i = 1; i < 254; ++i)
        ASSERT_LT(LinChDecoder_NewWordAt(d, i - 1)->pron, LinChDecoder_NewWordAt(d, i)->pron);
}

TEST_F(LinChWordsTest, FrameSeedsAreSortedUniqueAndTheLastDroppedWhenFull)
{
    LinearChainFixture f(2, {{kBrevitParamRescoreCapacity, 40}, {kBrevitParamSeedWords, 4}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    for (int16_t p : {9, 3, 9, 3}) Decoder_AddPair(&d->base, p, 0);
    LinChDecoder_BuildFrameSeedList(d);
    ASSERT_EQ(d->frameSeedCount, 2);
    EXPECT_EQ(d->frameSeedWords[0], 3);
    EXPECT_EQ(d->frameSeedWords[1], 9);
    // These pairs join the four already in the rescoring list, and the seed list is rebuilt from
    // all seven.
    for (int16_t p : {7, 1, 5}) Decoder_AddPair(&d->base, p, 0);
    LinChDecoder_BuildFrameSeedList(d);
    // 9 3 9 3 fill the list and shrink to 3 9; 7 1 fill it again with four
    // distinct words, so the walk stops before 5 and the last is dropped.
    ASSERT_EQ(d->frameSeedCount, 3);
    // Of the distinct words 1, 3, 7 and 9, the highest is the one lost, so a capacity of 4 yields
    // 3 seeds here.
    EXPECT_EQ(d->frameSeedWords[0], 1);
    EXPECT_EQ(d->frameSeedWords[1], 3);
    EXPECT_EQ(d->frameSeedWords[2], 7);
}

TEST_F(LinChWordsTest, TreeTableAppendsUpToItsCapacity)
{
    LinearChainFixture f(2, {{kBrevitParamMaxTrees, 1}, {kBrevitParamTreeCapacity, 2}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    // No LexTree lives at this address, so the test relies on the call not reading through the
    // pointer.
    auto* tree = reinterpret_cast<LexTree*>(0x10);
    // The id sits above the three low bits: 5 << 3 is 40, and treeIds gives back 5.
    const uint32_t state5 = 5u << 3, state6 = 6u << 3;
    EXPECT_EQ(LinChDecoder_FindOrAddExpandedState(d, 0, 0, state5, tree), 0);
    // The same state under another word is a separate entry, so the word is part of the key.
    EXPECT_EQ(LinChDecoder_FindOrAddExpandedState(d, 1, 0, state5, tree), 1);
    // Neither the third argument nor the top bit of the state takes part in the match, so entry 0
    // is found again.
    EXPECT_EQ(LinChDecoder_FindOrAddExpandedState(d, 0, 7, state5 | 0x80000000u, tree), 0) << "known";
    EXPECT_EQ(d->state, 1);
    EXPECT_EQ(LinChDecoder_FindOrAddExpandedState(d, 0, 0, state6, tree), 0);
    // A full table also returns 0, which is a valid index too; only the decoder state tells the
    // two apart.
    EXPECT_EQ(d->state, 3) << "full";
    EXPECT_EQ(d->numTrees, 2);
    EXPECT_EQ(d->treeIds[1], 5);
    EXPECT_EQ(d->treeWords[1], 1);
}

TEST_F(LinChWordsTest, PageGrowthKeepsOldPagesAndAFailedOneTheOldTable)
{
    LinearChainFixture f(2, {{kBrevitParamNewWordPages, 256}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    ASSERT_EQ(d->newWordPageCount, 1);
    LinChNewWord* page0 = d->newWordPages[0];
    page0[3].cost = 1234;
    // Raising the parameter after init gives the growth its target: 768 records, or three pages.
    f.set(kBrevitParamNewWordPages, 256 * 3);
    // Each pass makes the next allocation inside the growth fail: first the 1st, then the 2nd, and
    // so on. The loop ends with the first pass that needs fewer than n allocations and so
    // succeeds.
    for (uint64_t n = 1;; ++n) {
        LinChNewWord** table = d->newWordPages;
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + n);
        const int32_t grown = LinChDecoder_GrowNewWordPages(d);
        // Disarmed at once, so that later allocations are not hit when the growth made too few to
        // trigger the failure.
        m_allocator.failAt(0);
        if (m_allocator.failures() == failures) {
            EXPECT_EQ(grown, 1);
            break;
        }
        EXPECT_EQ(grown, 0);
        // A failed growth must leave the old table and count in place, which also lets the next
        // pass start from the same state.
        EXPECT_EQ(d->newWordPages, table);
        EXPECT_EQ(d->newWordPageCount, 1);
    }
    EXPECT_EQ(d->newWordPageCount, 3);
    // Growth may replace the table but not the pages: records keep their address and content.
    EXPECT_EQ(d->newWordPages[0], page0);
    EXPECT_EQ(d->newWordPages[0][3].cost, 1234);
}

TEST_F(LinChWordsTest, FrameBestAndWordEndLimit)
{
    LinearChainFixture f(2, {{kBrevitParamNewWordBeam, 50}, {kBrevitParamWordEndBeam, 30}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    for (int16_t cost : {90, 40, 70}) {
        LinChNewWord r{};
        // The cost doubles as pron, so the three offers have different keys and stay separate
        // records.
        r.pron = static_cast<uint16_t>(cost);
        r.cost = cost;
        d->findOrAdd(d, &r);
    }
    d->bestCost = 60;
    LinChDecoder_UpdateFrameBest(d);
    EXPECT_EQ(d->bestCost, 40);
    d->bestCost = 100;
    d->bestWordEndCost = 110;
    d->pruneThreshold = 500;
    EXPECT_EQ(LinChDecoder_GetWordEndLimit(d), 40) << "word-end beam: 110 + 30 - 100";
    // The limit is relative to bestCost and the tighter bound wins: 120 - 100 = 20 is below the
    // beam's 40.
    d->pruneThreshold = 120;
    EXPECT_EQ(LinChDecoder_GetWordEndLimit(d), 20);
    // 16384 means no word has ended, so the new-word beam of 50 applies; the prune bound of 500 -
    // 100 = 400 is looser.
    d->bestWordEndCost = 16384;
    d->pruneThreshold = 500;
    EXPECT_EQ(LinChDecoder_GetWordEndLimit(d), 50) << "new-word beam";
    // Settled: silence dead, then the garbage word or model 0 is best.
    EXPECT_EQ(LinChDecoder_IsSettled(d), 0);
    d->silenceHyp.cost[0] = 16384;
    d->bestModel = 3;
    d->bestPron = 1;
    // Model 3 is not enough by itself, so the answer depends on whether the fixture's garbage word
    // is pron 1.
    EXPECT_EQ(LinChDecoder_IsSettled(d), d->garbagePron == 1 ? 1 : 0);
    d->bestModel = 0;
    EXPECT_EQ(LinChDecoder_IsSettled(d), 1);
}

TEST_F(LinChWordsTest, StoredFrameAndFrameInfo)
{
    LinearChainFixture f(2, {{kBrevitParamFrameQueueCapacity, 4}});
    LinChDecoder* d = f.decoder();
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    const std::vector<uint8_t> frame = f.frames({3});
    const int32_t tag = 0x5A5A1234;
    LinChDecoder_StoreFrame(d, frame.data(), &tag);
    int32_t back = 0;
    const uint8_t* stored = LinChDecoder_GetStoredFrame(d, &back);
    EXPECT_EQ(back, tag);
    // The bytes are compared as well as the tag, so both must survive the round trip through the
    // queue.
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + frame.size()), frame);
    d->hypCount = 17;
    d->frameIndex = 0;
    LinChDecoder_RecordFrameInfo(d);
    ASSERT_EQ(d->base.statsLength, 4);
    EXPECT_EQ(d->base.statsA[0], 17);
    EXPECT_EQ(d->base.statsB[0], AM_GetNumScoredStates(f.model()));
    // The arrays have 4 entries, indexes 0 to 3, so 4 is the first index out of range.
    d->frameIndex = 4;
    LinChDecoder_RecordFrameInfo(d);   // past the arrays: nothing written
    EXPECT_EQ(LinChDecoder_GetNumHypotheses(d), 17);
}

} // namespace
