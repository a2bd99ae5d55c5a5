/*
 * Loads small static parts and checks what the list answers, first untouched and then while
 * run-time words and prons come and go. The static part holds word-list ids as a bit set, an id
 * table or a contiguous range, and active ids count up from 0 in that order. Run-time words and
 * prons take the ids after the static ones, reuse the lowest freed slot and keep their ids when
 * others are removed. Parameters must be set before a list is loaded, because its capacities are
 * fixed from them then. Other tests feed in damaged records and failing allocations, which must
 * end in a refusal that leaves nothing half done.
 */
#include "tests/brevit/lexicon/active_word_list_fixture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using active_words::Fields;
using active_words::Form;
using active_words::Options;

// Answer for an unknown word or pron and for a refused add.
constexpr int32_t kNone = 65535;
// The largest 24-bit value means no word-list id, so it can be neither looked up nor added.
constexpr uint32_t kNoMaster = 0xFFFFFF;

// The bit-set example: first 10, last 29, six words, one pron each.
const std::vector<uint32_t> kSparseIds = {10, 12, 13, 20, 21, 28};

// The last id is set to 29, one past the highest active word, so the range ends in an id that is
// inside it but not active.
Fields sparse(Form form, int32_t shift = 3)
{
    Options o;
    o.form = form;
    o.shift = shift;
    o.last = 29;
    return active_words::build(kSparseIds, std::vector<int>(6, 1), o);
}

// Contiguous, first 10: words 0, 1, 2 with prons 0 0 1 2.
Fields small(bool countTables = true, std::vector<uint8_t> categories = {})
{
    // Three words and four prons, so the first run-time word gets id 3 and the first run-time pron
    // id 4. Without count tables the static prons of a word have to be found through the
    // pron-to-word table.
    Options o;
    o.form = Form::Contiguous;
    o.countTables = countTables;
    o.categories = std::move(categories);
    return active_words::build({10, 11, 12}, {2, 1, 1}, o);
}

using ActiveWordList = ActiveWordListTest;

// Every master id in [0, 40) maps to the expected active id and back.
void expectMaps(const AWL* list, const std::vector<uint32_t>& ids, const std::string& what)
{
    // The place of a word-list id in the vector is its expected active id.
    std::map<uint32_t, int32_t> active;
    for (size_t i = 0; i < ids.size(); ++i)
        active[ids[i]] = static_cast<int32_t>(i);
    // Going from 0 to 39 covers ids below the first word, gaps between words and ids past the last
    // one.
    for (uint32_t m = 0; m < 40; ++m) {
        auto it = active.find(m);
        EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, m), it == active.end() ? kNone : it->second)
            << what << " master " << m;
    }
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(AWL_GetMasterId(list, static_cast<int32_t>(i)), ids[i]) << what << " id " << i;
    EXPECT_EQ(AWL_GetMasterId(list, 65534), kNoMaster) << what;
    EXPECT_EQ(AWL_GetMasterId(list, 65535), kNoMaster) << what;
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, kNoMaster), kNone) << what;
}

TEST_F(ActiveWordList, MapsWordListIdsInEveryStaticForm)
{
    struct Case {
        std::string what;
        Fields fields;
    };
    // An unused zero byte and a block entry for it are accepted, provided the entry equals the
    // number of all active ids, here 6.
    Fields padded = sparse(Form::BitSet);
    padded.bitSet.push_back(0);
    padded.bitSetBytes += 1;
    padded.blockTable.push_back(6);
    padded.blockCount += 1;
    Fields idTable = sparse(Form::IdTable);
    // The bit set claims eight ids where the table has six. The list must load and answer from the
    // table alone.
    idTable.bitSet = {0xFF};   // unused, and inconsistent
    idTable.bitSetBytes = 1;
    std::vector<Case> cases = {{"span 8", sparse(Form::BitSet)},
                               {"span 1", sparse(Form::BitSet, 0)},
                               {"span 2", sparse(Form::BitSet, 1)},
                               {"span 4, empty blocks", sparse(Form::BitSet, 2)},
                               {"span 32", sparse(Form::BitSet, 5)},
                               {"padded", padded},
                               {"id table", sparse(Form::IdTable)},
                               {"id table beside a bit set", idTable}};
    // Bit n stands for id 10 + n, lowest bit first. Ids 10, 12, 13 set bits 0, 2, 3 (0x0D), ids 20
    // and 21 set bits 10 and 11 (0x0C in byte 1), and 28 sets bit 18 (0x04 in byte 2).
    EXPECT_EQ(cases[0].fields.bitSet, (std::vector<uint8_t>{0x0D, 0x0C, 0x04}));
    // An entry counts the active ids before its block. An active id is that count plus the set
    // bits below it inside the block: 21 is bit 3 of block 1, so 3 + 1 = 4.
    EXPECT_EQ(cases[0].fields.blockTable, (std::vector<uint16_t>{0, 3, 5}));
    // With a span of 4, blocks 1 and 3 are empty, so the entry after each of them repeats the
    // count.
    EXPECT_EQ(cases[3].fields.blockTable, (std::vector<uint16_t>{0, 3, 3, 5, 5}));
    for (const Case& c : cases) {
        AWL* list = load(c.fields);
        ASSERT_NE(list, nullptr) << c.what;
        expectMaps(list, kSparseIds, c.what);
        // 29 lies inside the stored range with its bit clear, while 30 is past the range; the two
        // take different ways to the same answer.
        EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 29), kNone);
        EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 30), kNone);
        AWL_Delete(list);
    }
    AWL* contiguous = load(active_words::build({10, 11, 12, 13, 14, 15}, {}, active_words::formOptions(Form::Contiguous)));
    ASSERT_NE(contiguous, nullptr);
    expectMaps(contiguous, {10, 11, 12, 13, 14, 15}, "contiguous");
    // Six words have ids 0 to 5, so 6 is the first id without a word.
    EXPECT_EQ(AWL_GetMasterId(contiguous, 6), kNoMaster);
    AWL_Delete(contiguous);
}

// A larger bit set against a plain map, at every shift.
TEST_F(ActiveWordList, BitSetLookupsAgreeWithBruteForce)
{
    std::vector<uint32_t> ids;
    // A fixed start value gives the same pseudo-random ids in every run, about one in three of the
    // range.
    uint32_t state = 12345;
    for (uint32_t m = 3; m < 3000; ++m) {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 3 == 0)
            ids.push_back(m);
    }
    // Spans run from one id per block to 4096, which is more than the whole range and leaves a
    // single block.
    for (int32_t shift : {0, 3, 6, 9, 12}) {
        Options o;
        o.shift = shift;
        AWL* list = load(active_words::build(ids, {}, o));
        ASSERT_NE(list, nullptr) << shift;
        // Counts the active ids passed so far, which is also the active id expected for the next
        // one. This needs the ids in ascending order.
        size_t next = 0;
        for (uint32_t m = 0; m < 3100; ++m) {
            const bool active = next < ids.size() && ids[next] == m;
            ASSERT_EQ(AWL_GetActiveIdFromMasterId(list, m), active ? static_cast<int32_t>(next) : kNone)
                << "shift " << shift << " master " << m;
            next += active ? 1 : 0;
        }
        for (size_t i = 0; i < ids.size(); ++i)
            ASSERT_EQ(AWL_GetMasterId(list, static_cast<int32_t>(i)), ids[i]) << shift;
        AWL_Delete(list);
    }
}

// The limits are the highest ids in use, not counts: three words and four prons give 2 and 3. They
// can therefore stay up while the counts go down, when a hole opens below the highest id.
struct Counts {
    int32_t activeIds, pronIds, dynamicProns, activeLimit, pronLimit, room;
};

Counts countsOf(const AWL* list)
{
    return {AWL_GetNumActiveIds(list),  AWL_GetNumPronIds(list),  AWL_GetNumDynamicProns(list),
            AWL_GetActiveIdLimit(list), AWL_GetPronIdLimit(list), AWL_HasDynamicPronRoom(list)};
}

void expectCounts(const AWL* list, const Counts& c, const std::string& what)
{
    const Counts got = countsOf(list);
    EXPECT_EQ(got.activeIds, c.activeIds) << what;
    EXPECT_EQ(got.pronIds, c.pronIds) << what;
    EXPECT_EQ(got.dynamicProns, c.dynamicProns) << what;
    EXPECT_EQ(got.activeLimit, c.activeLimit) << what;
    EXPECT_EQ(got.pronLimit, c.pronLimit) << what;
    EXPECT_EQ(got.room, c.room) << what;
}

std::vector<uint16_t> pronsOf(const AWL* list, int32_t activeId)
{
    // Holds 16 prons at most; a longer run would come back cut, so this is for the small lists
    // here.
    uint16_t buffer[16];
    const int32_t n = AWL_GetPronIds(list, activeId, buffer, 16);
    return std::vector<uint16_t>(buffer, buffer + n);
}

TEST_F(ActiveWordList, AddsAndRemovesRunTimeProns)
{
    // Static prons are found either through the per-word tables or by search, and run-time ones
    // with or without the cache. All four combinations must give the same answers.
    for (bool countTables : {true, false})
        for (bool cache : {false, true}) {
            setParams(4, 1.5, cache);
            const std::string what = std::string(countTables ? "tables" : "search") +
                                     (cache ? " cache" : "");
            AWL* list = load(small(countTables));
            ASSERT_NE(list, nullptr) << what;
            expectCounts(list, {3, 4, 0, 2, 3, 1}, what + " loaded");
            EXPECT_EQ(AWL_AddPron(list, 0), 4) << what;
            EXPECT_EQ(AWL_AddPron(list, 1), 5) << what;
            EXPECT_EQ(AWL_AddPron(list, 0), 6) << what;
            expectCounts(list, {3, 7, 3, 2, 6, 1}, what + " three added");
            // Word 0 has the static prons 0 and 1, then its run-time prons 4 and 6. Pron 5 in
            // between belongs to word 1.
            const int32_t nth[] = {0, 1, 4, 6, kNone};
            for (int32_t n = 0; n < 5; ++n)
                EXPECT_EQ(AWL_GetNthPronId(list, 0, n), nth[n]) << what << " n " << n;
            EXPECT_EQ(AWL_GetNumProns(list, 0), 4) << what;
            int32_t index = -1;
            EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 6, &index), 0) << what;
            // The place counts across both parts: two static prons and pron 4 come before pron 6.
            EXPECT_EQ(index, 3) << what;
            EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 1, &index), 0) << what;
            EXPECT_EQ(index, 1) << what;
            EXPECT_EQ(AWL_RemovePron(list, 4), 1) << what;
            expectCounts(list, {3, 6, 2, 2, 6, 1}, what + " 4 removed");
            EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 6, &index), 0) << what;
            // Pron 6 keeps its id but moves up from place 3 to 2, because the places in a word
            // have no gaps.
            EXPECT_EQ(index, 2) << what;
            EXPECT_EQ(pronsOf(list, 0), (std::vector<uint16_t>{0, 1, 6})) << what;
            EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 4, nullptr), kNone) << what;
            // The freed id 4 is given out before a new one past 6, and now to another word.
            EXPECT_EQ(AWL_AddPron(list, 2), 4) << what;
            EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 4, &index), 2) << what;
            EXPECT_EQ(index, 1) << what;
            EXPECT_EQ(pronsOf(list, 1), (std::vector<uint16_t>{2, 5})) << what;
            EXPECT_EQ(pronsOf(list, 2), (std::vector<uint16_t>{3, 4})) << what;
            // A static word's only run-time pron may go; static prons may not.
            EXPECT_EQ(AWL_RemovePron(list, 5), 1) << what;
            // Pron 2 is the static pron of word 1 and stays.
            EXPECT_EQ(AWL_RemovePron(list, 2), 0) << what;
            // Pron 5 was removed just above; removing a free id reports 0.
            EXPECT_EQ(AWL_RemovePron(list, 5), 0) << what;
            expectCounts(list, {3, 6, 2, 2, 6, 1}, what + " 5 removed");
            AWL_Delete(list);
        }
}

TEST_F(ActiveWordList, AddsAndRemovesRunTimeWords)
{
    for (bool cache : {false, true}) {
        setParams(4, 1.5, cache);
        AWL* list = load(small());
        ASSERT_NE(list, nullptr);
        struct Step {
            const char* what;
            std::function<int32_t(AWL*)> action;
            int32_t result;
            Counts counts;
        };
        // The steps run on one list, so each depends on those before it, and the counts are those
        // after the step. "only pron of 3" is refused because a run-time word must keep its last
        // pron, unlike a static one. "remove 5" lowers the pron limit from 6 to 4, as pron 5 had
        // already gone with word 4. "remove 3" leaves the word limit at 4, where word-list id 60
        // still sits. Removing the free id 3 again counts as success and changes nothing.
        const std::vector<Step> steps = {
            {"add 500", [](AWL* l) { return AWL_AddActiveId(l, 500); }, 3, {4, 4, 0, 3, 3, 1}},
            {"pron of 3", [](AWL* l) { return AWL_AddPron(l, 3); }, 4, {4, 5, 1, 3, 4, 1}},
            {"add 50", [](AWL* l) { return AWL_AddActiveId(l, 50); }, 4, {5, 5, 1, 4, 4, 1}},
            {"pron of 4", [](AWL* l) { return AWL_AddPron(l, 4); }, 5, {5, 6, 2, 4, 5, 1}},
            {"add 70", [](AWL* l) { return AWL_AddActiveId(l, 70); }, 5, {6, 6, 2, 5, 5, 1}},
            {"pron of 5", [](AWL* l) { return AWL_AddPron(l, 5); }, 6, {6, 7, 3, 5, 6, 1}},
            {"second pron of 4", [](AWL* l) { return AWL_AddPron(l, 4); }, 7, {6, 8, 4, 5, 7, 1}},
            {"only pron of 3", [](AWL* l) { return AWL_RemovePron(l, 4); }, 0, {6, 8, 4, 5, 7, 1}},
            {"one of two of 4", [](AWL* l) { return AWL_RemovePron(l, 7); }, 1, {6, 7, 3, 5, 6, 1}},
            {"remove 4", [](AWL* l) { return AWL_RemoveActiveId(l, 4, 1); }, 1, {5, 6, 2, 5, 6, 1}},
            {"add 60", [](AWL* l) { return AWL_AddActiveId(l, 60); }, 4, {6, 6, 2, 5, 6, 1}},
            {"remove 5", [](AWL* l) { return AWL_RemoveActiveId(l, 5, 1); }, 1, {5, 5, 1, 4, 4, 1}},
            {"remove 3", [](AWL* l) { return AWL_RemoveActiveId(l, 3, 1); }, 1, {4, 4, 0, 4, 3, 1}},
            {"remove free 3", [](AWL* l) { return AWL_RemoveActiveId(l, 3, 1); }, 1, {4, 4, 0, 4, 3, 1}},
            {"remove static 2", [](AWL* l) { return AWL_RemoveActiveId(l, 2, 1); }, 0, {4, 4, 0, 4, 3, 1}},
            {"remove 65534", [](AWL* l) { return AWL_RemoveActiveId(l, 65534, 1); }, 0, {4, 4, 0, 4, 3, 1}},
            {"remove 65535", [](AWL* l) { return AWL_RemoveActiveId(l, 65535, 1); }, 0, {4, 4, 0, 4, 3, 1}},
            {"add 40 in the hole", [](AWL* l) { return AWL_AddActiveId(l, 40); }, 3, {5, 4, 0, 4, 3, 1}},
            {"word-list id 0xFFFFFF refused", [](AWL* l) { return AWL_AddActiveId(l, kNoMaster); }, kNone, {5, 4, 0, 4, 3, 1}},
            {"pron of a free id", [](AWL* l) { return AWL_AddPron(l, 5); }, kNone, {5, 4, 0, 4, 3, 1}},
            {"remove 4", [](AWL* l) { return AWL_RemoveActiveId(l, 4, 1); }, 1, {4, 4, 0, 3, 3, 1}},
        };
        for (const Step& s : steps) {
            EXPECT_EQ(s.action(list), s.result) << s.what << (cache ? " cache" : "");
            expectCounts(list, s.counts, std::string(s.what) + (cache ? " cache" : ""));
        }
        // 40 took the hole at 3, and 60 went with the last step, so neither the freed id nor the
        // removed word may still be found.
        EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 40), 3);
        EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 60), kNone);
        EXPECT_EQ(AWL_GetMasterId(list, 3), 40u);
        EXPECT_EQ(AWL_GetMasterId(list, 4), kNoMaster);
        AWL_Delete(list);
    }
}

TEST_F(ActiveWordList, FindsRunTimeWordsByWordListId)
{
    AWL* list = load(small());
    ASSERT_NE(list, nullptr);
    // Added out of order on purpose: ids follow the order of arrival, while the lookup by
    // word-list id needs a sorted index.
    EXPECT_EQ(AWL_AddActiveId(list, 500), 3);
    EXPECT_EQ(AWL_AddActiveId(list, 50), 4);
    EXPECT_EQ(AWL_AddActiveId(list, 70), 5);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 70), 5);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 50), 4);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 500), 3);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 11), 1);
    EXPECT_EQ(AWL_RemoveActiveId(list, 4, 1), 1);
    EXPECT_EQ(AWL_AddActiveId(list, 60), 4);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 60), 4);
    // Slot 4 now belongs to 60, so an index entry left over from 50 would show up here as a wrong
    // hit.
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 50), kNone);
    EXPECT_TRUE(AWL_IsActiveIdMapped(list, 4));
    EXPECT_TRUE(AWL_IsActiveIdMapped(list, 2));
    // 65534 is a special word: it counts as mapped without being static or run-time.
    EXPECT_TRUE(AWL_IsActiveIdMapped(list, 65534));
    EXPECT_FALSE(AWL_IsActiveIdMapped(list, 6));
    EXPECT_TRUE(AWL_IsDynamicActiveId(list, 3));
    EXPECT_FALSE(AWL_IsDynamicActiveId(list, 2));
    EXPECT_FALSE(AWL_IsDynamicActiveId(list, 65534));
    uint32_t masters[8];
    // The ids come in slot order, 500, 60, 70, not sorted by value.
    EXPECT_EQ(AWL_GetDynamicMWLIds(list, masters, 8), 3);
    EXPECT_EQ(masters[0], 500u);
    EXPECT_EQ(masters[1], 60u);
    EXPECT_EQ(masters[2], 70u);
    // The result is the number written, cut to the room given, and not the number of words.
    EXPECT_EQ(AWL_GetDynamicMWLIds(list, masters, 2), 2);
    // Word 5 gets prons 4 and 6 with pron 5 of word 3 between them, so its prons are not
    // neighbours by id.
    EXPECT_EQ(AWL_AddPron(list, 5), 4);
    EXPECT_EQ(AWL_AddPron(list, 3), 5);
    EXPECT_EQ(AWL_AddPron(list, 5), 6);
    // Removing the middle word frees its slot; the highest slot stays.
    EXPECT_EQ(AWL_RemoveActiveId(list, 3, 0), 1);
    // The 0 in the removal above leaves the cache alone, so the caller rebuilds it once the batch
    // is done.
    AWL_RebuildFirstPronCache(list);
    uint16_t prons[8];
    EXPECT_EQ(AWL_GetDynamicPronIds(list, prons, 8), 2);
    EXPECT_EQ(prons[0], 4);
    EXPECT_EQ(prons[1], 6);
    EXPECT_EQ(AWL_GetPronIdLimit(list), 6);
    EXPECT_TRUE(AWL_IsDynamicPronInUse(list, 6));
    EXPECT_FALSE(AWL_IsDynamicPronInUse(list, 5));
    // Pron 3 is in use but static, so the run-time test says no and the general test below says
    // yes.
    EXPECT_FALSE(AWL_IsDynamicPronInUse(list, 3));
    EXPECT_TRUE(AWL_IsPronIdInUse(list, 3));
    EXPECT_FALSE(AWL_IsPronIdInUse(list, 5));
    EXPECT_EQ(AWL_GetActiveIdLimit(list), 5);
    // The special word has exactly one pron, which carries the same number.
    EXPECT_EQ(pronsOf(list, 65534), (std::vector<uint16_t>{65534}));
    EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 65534, nullptr), 65534);
    EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 65535, nullptr), kNone);
    EXPECT_EQ(AWL_GetNumProns(list, 65535), 0);
    // A missing buffer and a buffer without room both give 0.
    EXPECT_EQ(AWL_GetPronIds(list, 0, nullptr, 4), 0);
    EXPECT_EQ(AWL_GetPronIds(list, 0, prons, 0), 0);
    EXPECT_EQ(AWL_GetPronIds(list, 5, prons, 1), 1);
    AWLPronIdIterator it;
    AWL_PronIdIteratorInit(list, &it, 5);
    EXPECT_EQ(AWL_PronIdIteratorNext(list, &it), 4);
    EXPECT_EQ(AWL_PronIdIteratorNext(list, &it), 6);
    EXPECT_EQ(AWL_PronIdIteratorNext(list, &it), kNone);
    AWL_Delete(list);
}

// Removals without a cache rebuild (a batch ended by one rebuild) never lose
// prons: lookups and later changes find runs through the index.
TEST_F(ActiveWordList, BatchRemovalsKeepLookupsRight)
{
    setParams(16, 2.0, true);
    AWL* list = load(small());
    ASSERT_NE(list, nullptr);
    // The eight words become ids 3 to 10 and their prons 4 to 19.
    for (uint32_t m = 100; m < 108; ++m) {
        const int32_t id = AWL_AddActiveId(list, m);
        ASSERT_NE(id, kNone);
        ASSERT_NE(AWL_AddPron(list, id), kNone);
        ASSERT_NE(AWL_AddPron(list, id), kNone);
    }
    // Removals from the front, middle and back move the pron runs of the words behind them, while
    // the cache still describes the old places.
    for (int32_t id : {4, 6, 9})
        EXPECT_EQ(AWL_RemoveActiveId(list, id, 0), 1);
    for (int32_t id : {3, 5, 7, 8, 10}) {
        // Every word left must still have both prons and be found again from each of them, before
        // any rebuild.
        EXPECT_EQ(AWL_GetNumProns(list, id), 2) << id;
        for (int32_t n = 0; n < 2; ++n)
            EXPECT_EQ(AWL_GetActiveIdFromPronId(list, AWL_GetNthPronId(list, id, n), nullptr), id) << id;
    }
    // Three words with two prons each are gone from sixteen.
    EXPECT_EQ(AWL_GetNumDynamicProns(list), 10);
    AWL_RebuildFirstPronCache(list);
    const uint32_t crc = AWL_ComputeCRC(list);
    // Rebuilding a cache that is already right must change nothing.
    AWL_RebuildFirstPronCache(list);
    EXPECT_EQ(AWL_ComputeCRC(list), crc);
    AWL_Delete(list);
}

TEST_F(ActiveWordList, CapacitiesComeFromTheParameterBlock)
{
    // Capacities are counted in pages of 256 entries, rounded up. 300 words need 2 pages, and 300
    // x 2.5 = 750 prons need 3. No words means no pron pages either, whatever the factor.
    struct Case {
        uint32_t words;
        double prons;
        uint32_t wordPages, pronPages;
    };
    for (const Case& c : {Case{4, 1.5, 1, 1}, Case{300, 2.5, 2, 3}, Case{0, 3.0, 0, 0}}) {
        setParams(c.words, c.prons, false);
        AWL* list = load(small());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->wordCapacity, c.wordPages) << c.words;
        EXPECT_EQ(list->wordIndexCapacity, c.wordPages) << c.words;
        EXPECT_EQ(list->pronCapacity, c.pronPages) << c.words;
        EXPECT_EQ(list->positionCapacity, c.pronPages) << c.words;
        AWL_Delete(list);
    }
    // Without room for words none can be added; a pron table grown from
    // nothing gets twice the pages it needs.
    setParams(0, 1.0, false);
    AWL* list = load(small());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_AddActiveId(list, 99), kNone);
    // No room means only that the next pron needs a larger table. The add below still succeeds, as
    // the pron table can grow where the word table cannot.
    EXPECT_EQ(AWL_HasDynamicPronRoom(list), 0);
    EXPECT_EQ(AWL_AddPron(list, 1), 4);
    // One pron needs one page, and growth doubles that.
    EXPECT_EQ(list->pronCapacity, 2u);
    EXPECT_EQ(AWL_HasDynamicPronRoom(list), 1);
    AWL_Delete(list);
    // No parameter block at all: the same as zeros.
    m_params.reset();
    list = load(small());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_AddActiveId(list, 99), kNone);
    AWL_Delete(list);
}

TEST_F(ActiveWordList, RunTimeIdsStopBelowTheSpecialIds)
{
    // 65,530 static words use ids 0 to 65529, which leaves 65530 as the last id a run-time word
    // can get. The next would be 65531, and that is refused.
    std::vector<uint32_t> many(65530);
    for (uint32_t i = 0; i < many.size(); ++i)
        many[i] = 1000 + i;
    AWL* list = load(active_words::build(many, {}, active_words::formOptions(Form::Contiguous)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_AddActiveId(list, 1), 65530);
    EXPECT_EQ(AWL_AddActiveId(list, 2), kNone);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(list, 1), 65530);
    AWL_Delete(list);
    // 65,532 static prons, two per word.
    setParams(4, 64.0, false);
    list = load(active_words::build(std::vector<uint32_t>(many.begin(), many.begin() + 32766),
                                    std::vector<int>(32766, 2), active_words::formOptions(Form::Contiguous)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_AddPron(list, 7), 65532);
    EXPECT_EQ(AWL_AddPron(list, 7), kNone);
    // Word 7 has the static prons 14 and 15, so the new one is at place 2.
    EXPECT_EQ(AWL_GetNthPronId(list, 7, 2), 65532);
    AWL_Delete(list);
}

// A pron's place in its word is kept in a byte: a 257th pron is refused.
TEST_F(ActiveWordList, RefusesAPronPastPlace255)
{
    setParams(4, 1.0, false);
    // Word 0 has prons 0 to 253 and word 1 has pron 254, so the next two prons get ids 255 and
    // 256. In word 0 they take places 254 and 255, the last a byte can hold.
    AWL* list = load(active_words::build({10, 11}, {254, 1}, active_words::formOptions(Form::Contiguous)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_AddPron(list, 0), 255);
    int32_t index = 0;
    EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 255, &index), 0);
    EXPECT_EQ(index, 254);
    EXPECT_EQ(AWL_AddPron(list, 0), 256);
    EXPECT_EQ(AWL_GetActiveIdFromPronId(list, 256, &index), 0);
    EXPECT_EQ(index, 255);
    EXPECT_EQ(AWL_AddPron(list, 0), kNone);
    EXPECT_EQ(AWL_GetNumProns(list, 0), 256);
    // The bound is for each word: word 1 still takes a pron, and its id 257 shows that the refused
    // add used none up.
    EXPECT_EQ(AWL_AddPron(list, 1), 257);
    AWL_Delete(list);
}

TEST_F(ActiveWordList, CanFollowByCategory)
{
    // The categories belong to static prons 0 to 3. Pron 4, added next at run time, has none.
    AWL* list = load(active_words::build({10, 11}, {2, 2}, active_words::formOptions(Form::Contiguous, {0, 1, 2, 0})));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(AWL_AddPron(list, 0), 4);
    struct Case {
        int32_t a, b, follows;
    };
    // Only the categories 0 and 1 cannot stand next to each other, in either order. Category 2
    // goes with both, equal categories go together, and a run-time pron may stand on either side
    // of any static one.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{2, 1, 1}, Case{0, 2, 1}, Case{0, 3, 1},
                          Case{0, 4, 1}, Case{4, 1, 1}, Case{1, 2, 1}, Case{1, 1, 1}, Case{3, 1, 0}})
        EXPECT_EQ(AWL_CanFollow(list, c.a, c.b), c.follows) << c.a << " " << c.b;
    AWL_Delete(list);
    list = load(active_words::build({10, 11}, {2, 2}, active_words::formOptions(Form::Contiguous)));
    ASSERT_NE(list, nullptr);
    // The same pair was refused above; without stored categories nothing limits it.
    EXPECT_EQ(AWL_CanFollow(list, 0, 1), 1);
    AWL_Delete(list);
}

TEST_F(ActiveWordList, RefusesInconsistentStaticParts)
{
    const Fields bits = sparse(Form::BitSet);
    const Fields words = small();
    // Most rows touch one field, so the rest stays consistent and the refusal comes from that
    // field. The shift rows set the span along with the shift: INT32_MIN is the bit pattern of 1
    // << 31, so the shift has to be refused for its range.
    const std::vector<Damage<Fields>> rows = {
        // Stored counts.
        {"bit set count", [](Fields& f) { f.bitSetBytes = 4; }},
        {"block count", [](Fields& f) { f.blockCount = 2; }},
        {"id table count", [](Fields& f) { f.masterIds = {1, 2}; }},
        {"pron-to-word count", [](Fields& f) { f.prons = 5; }},
        {"category count", [](Fields& f) { f.categories = {0, 1}; }},
        {"negative S", [](Fields& f) { f.words = -1; }},
        {"negative P", [](Fields& f) { f.prons = -1; }},
        {"contiguous not a boolean", [](Fields& f) { f.contiguous = 2; }},
        // The bit set.
        {"bit set short", [](Fields& f) { active_words::cutBitSet(f); }},
        {"bit past the last id", [](Fields& f) { active_words::setBitPastLast(f); }},
        {"last id past the bit set", [](Fields& f) { f.last = 40; }},
        {"span not 1 << shift", [](Fields& f) { f.blockSpan = 4; }},
        {"shift 31", [](Fields& f) { f.blockShift = 31; f.blockSpan = INT32_MIN; }},
        {"negative shift", [](Fields& f) { f.blockShift = -1; f.blockSpan = 0; }},
        {"block table short", [](Fields& f) { f.blockTable.pop_back(); f.blockCount = 2; }},
        {"block entry off", [](Fields& f) { f.blockTable[1] = 2; }},
        {"padded block entry off", [](Fields& f) { f.blockTable.push_back(5); f.blockCount = 4; }},
        {"set bits other than S", [](Fields& f) { f.words = 5; f.pronCounts.pop_back();
                                                   // Word and pron tables shrink together to five,
                                                   // which leaves the six set bits as the only thing
                                                   // that disagrees with S.
                                                   f.firstProns.pop_back(); f.prons = 5; f.pronToWord.pop_back(); }},
        {"bit set absent", [](Fields& f) { f.bitSet.clear(); }},
        {"block table absent", [](Fields& f) { f.blockTable.clear(); }},
    };
    expectRefusedRows(bits, rows);
    // small() has prons 0 0 1 2, so word 3 is already one past the end. The category row has the
    // right number of entries, and only the value 3 is wrong.
    const std::vector<Damage<Fields>> pronRows = {
        {"pron-to-word descending", [](Fields& f) { active_words::unsortPronToWord(f); }},
        {"pron of word S", [](Fields& f) { f.pronToWord[3] = 3; }},
        {"pron of word 65535", [](Fields& f) { f.pronToWord[3] = 65535; }},
        {"pron-to-word absent", [](Fields& f) { f.pronToWord.clear(); }},
        {"pron count off", [](Fields& f) { f.pronCounts[0] = 1; }},
        {"first pron off", [](Fields& f) { f.firstProns[1] = 1; }},
        {"only pron counts", [](Fields& f) { f.firstProns.clear(); }},
        {"only first prons", [](Fields& f) { f.pronCounts.clear(); }},
        {"category 3", [](Fields& f) { f.categories = {0, 1, 2, 3}; }},
    };
    expectRefusedRows(words, pronRows);
    // S up to 65,531 and P up to 65,534.
    Fields limit = small(false);
    // small(false) has no per-word tables and is contiguous, so S can be raised without making any
    // stored table too short.
    limit.words = 65532;
    EXPECT_EQ(load(limit), nullptr);
    limit.words = 65531;
    AWL* list = load(limit);
    EXPECT_NE(list, nullptr);
    AWL_Delete(list);
    // A word without prons may have any first pron.
    Fields noProns = active_words::build({10, 11, 12}, {2, 0, 2}, active_words::formOptions(Form::Contiguous));
    // First prons are checked only for words that have prons. Word 1 has none, so 999 is accepted
    // and the prons of word 2 are still found.
    noProns.firstProns[1] = 999;
    list = load(noProns);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_GetNumProns(list, 1), 0);
    EXPECT_EQ(AWL_GetNthPronId(list, 2, 1), 3);
    AWL_Delete(list);
    // P above 65534.
    Fields tooMany = active_words::build({10}, {}, active_words::formOptions(Form::Contiguous));
    tooMany.pronToWord.assign(65535, 0);
    tooMany.prons = 65535;
    EXPECT_EQ(load(tooMany), nullptr);
    tooMany.pronToWord.pop_back();
    // The largest P gives ids 0 to 65533 and so stays clear of the special pron 65534.
    tooMany.prons = 65534;
    list = load(tooMany);
    EXPECT_NE(list, nullptr);
    AWL_Delete(list);
    // Cut after every record.
    for (size_t n = 1; n < active_words::kRecords; ++n) {
        WrittenTable table([&](BinFileWriter* w) { return active_words::write(w, bits, n); },
                           kAWLSubFileTag);
        EXPECT_EQ(AWL_LoadFromBinFile(table.tar(), nullptr), nullptr) << n << " records";
    }
    WrittenTable table([&](BinFileWriter* w) { return active_words::write(w, bits); }, kAWLSubFileTag);
    // The records are complete here; only the name asked for does not match.
    EXPECT_EQ(AWL_LoadFromBinFile(table.tar(), "other"), nullptr);
    // Two word pages, three pron pages and the cache give the load more allocations to fail.
    setParams(300, 2.5, true);
    table.expectAllocationFailuresRefused(m_allocator, AWL_Read, AWL_Delete);
}

TEST_F(ActiveWordList, StaticChecksumCoversTheStoredTables)
{
    const Fields base = sparse(Form::BitSet);
    AWL* list = load(base);
    ASSERT_NE(list, nullptr);
    const uint32_t crc = AWL_StaticCRC(list);
    const uint32_t full = AWL_ComputeCRC(list);
    AWL_Delete(list);
    // Every change gives another valid static part, as the load below must succeed. Even padding
    // that alters no lookup changes the checksum, so a saved state fits only the exact tables it
    // was made for.
    const std::vector<std::function<void(Fields&)>> changes = {
        [](Fields& f) { f.first = 9; f.last = 28; },
        [](Fields& f) { f.last = 30; },
        [](Fields& f) { f.bitSet.push_back(0); f.bitSetBytes = 4; },
        [](Fields& f) { f.blockTable.push_back(6); f.blockCount = 4; },
        [](Fields& f) { f.pronToWord = {0, 0, 1, 2, 3, 4}; f.pronCounts = {2, 1, 1, 1, 1, 0}; f.firstProns = {0, 2, 3, 4, 5, 0}; },
        [](Fields& f) { f.contiguous = 1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        Fields f = base;
        changes[i](f);
        list = load(f);
        ASSERT_NE(list, nullptr) << i;
        EXPECT_NE(AWL_StaticCRC(list), crc) << i;
        AWL_Delete(list);
    }
    // The second flag, capacities and categories are not part of it.
    Fields f = base;
    // These fields may differ between two static parts that still accept each other's saved
    // states, and the full checksum leaves them out too.
    f.secondFlag = 1;
    f.capacities[2] = 77;
    f.categories = {0, 1, 2, 0, 1, 2};
    list = load(f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(AWL_StaticCRC(list), crc);
    EXPECT_EQ(AWL_ComputeCRC(list), full);
    AWL_Delete(list);
    AWL* empty = AWL_CreateEmpty();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(AWL_GetNumActiveIds(empty), 0);
    // With a last id of -1 the range is empty, so even id 0 falls outside it.
    EXPECT_EQ(empty->lastMasterId, -1);
    EXPECT_EQ(AWL_GetActiveIdLimit(empty), 1);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(empty, 0), kNone);
    // Without static entries the run-time ids start at 0, for words and prons alike.
    EXPECT_EQ(AWL_AddActiveId(empty, 5), 0);
    EXPECT_EQ(AWL_AddPron(empty, 0), 0);
    EXPECT_EQ(AWL_GetActiveIdFromMasterId(empty, 5), 0);
    AWL_Delete(empty);
}

// Every allocation of an add failing in turn: 65535 and the lookups as
// before; the add then succeeds.
TEST_F(ActiveWordList, FailedAddsLeaveTheListAsItWas)
{
    // 600 words and 600 prons need three pages each, so the adds below run into failing
    // allocations and not into the capacity.
    setParams(600, 1.0, true);
    AWL* list = load(small());
    ASSERT_NE(list, nullptr);
    // A run-time word, a pron for the run-time word 3 and a pron for the static word 1, in that
    // order on the same list.
    const std::vector<std::function<int32_t(AWL*)>> adds = {
        [](AWL* l) { return AWL_AddActiveId(l, 77); },
        [](AWL* l) { return AWL_AddPron(l, 3); },
        [](AWL* l) { return AWL_AddPron(l, 1); },
    };
    // Fill a page so the next adds need new ones.
    for (uint32_t m = 1000; m < 1256; ++m)
        ASSERT_NE(AWL_AddPron(list, AWL_AddActiveId(list, m)), kNone);
    for (const auto& add : adds) {
        for (uint64_t n = 1;; ++n) {
            // Taken before the allocator is armed, so the failure hits the add and not the
            // snapshot.
            const ListSnapshot before = snapshotOf(list);
            m_allocator.failAt(m_allocator.calls() + n);
            const uint64_t failures = m_allocator.failures();
            const int32_t id = add(list);
            m_allocator.failAt(0);
            // Nothing failed, so the add needed fewer than n allocations and must have worked; go
            // on to the next kind of add.
            if (m_allocator.failures() == failures) {
                EXPECT_NE(id, kNone);
                break;
            }
            EXPECT_EQ(id, kNone) << n;
            // The next round repeats the add on this same list, so anything left by the failed one
            // would carry over.
            EXPECT_TRUE(snapshotOf(list) == before) << n;
        }
    }
    AWL_Delete(list);
}

} // namespace
