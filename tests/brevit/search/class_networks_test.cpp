// Class networks: the successor pool, start lists, lexical trees, the word
// index, recognition preparation and the pronunciation-cache fill.
#include "core/brevit/search/class_networks.h"

#include "core/brevit/lexicon/ir.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/class_manager_tables.h"
#include "core/brevit/search/search_lexicon_calls.h"
#include "tests/brevit/search/class_manager_test.h"
#include "tests/support/param_block_builder.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using U16 = std::vector<uint16_t>;

// Checks the search data derived from classes: the pool of successor prons, start lists, lexical
// trees, the word index and the requests that fill the pron cache. Most tests set parameters
// through remake(), fill a small class whose members share a first word, finish the edit, run one
// build step and compare the result with literal values. Limits are read from the parameter block,
// so a manager has to be remade for new values to count. The fake lexicon is shared state that
// records tree builds and pron requests, and it is cleared wherever those records are to start
// afresh.
class ClassNetworks : public ClassManagerTest {
protected:
    // Remakes the manager under the parameters (tables and pool follow them).
    void remake(const ParamBlockBuilder& builder)
    {
        // emplace ends the previous parameter block before it installs the new one, so two scopes
        // do not overlap. TearDown and SetUp then run by hand, inside the pair that the test
        // framework runs itself.
        m_params.emplace(builder);
        TearDown();
        fakeLexicon() = FakeLexicon{};
        SetUp();
    }

    // x = 5 (prons 2, 3), y = 6, z = 7: members x, x y, x z.
    void addXClass(const char* name = "x")
    {
        ASSERT_EQ(addClass(name), 1);
        for (const Words& w : {Words{5}, Words{5, 6}, Words{5, 7}})
            ASSERT_EQ(add(name, w), 1);
        // Finishing the edit moves the members out of the buffer, where the tests can read them
        // from the record. A failed ASSERT in this helper leaves the helper but not the test that
        // called it.
        ASSERT_EQ(ClassManager_FinishEdit(m_classes), 1);
    }

    const SuccPronPool* pool() { return static_cast<const SuccPronPool*>(m_classes->succPronPool); }
    U16 poolProns(SuccPronRange r) { return U16(pool()->pronIds + r.start, pool()->pronIds + r.start + r.count); }
    U16 poolMembers(SuccPronRange r)
    {
        return U16(pool()->memberIndexes + r.start, pool()->memberIndexes + r.start + r.count);
    }

    // One start entry joined with its word, which the class keeps in a parallel array. member
    // holds the member index shifted left by 10 bits, so member 2 appears as 2048, and single is 1
    // for a member of one word.
    struct Entry {
        uint16_t pron, single;
        uint32_t member;
        uint16_t word;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> startList(const char* name)
    {
        const ConstraintClass* c = record(name);
        std::vector<Entry> out;
        // A count of -1 means that no list exists; the loop then does not run and the result is
        // empty.
        for (int32_t i = 0; i < c->startListCount; ++i) {
            const ClassStartEntry& e = static_cast<const ClassStartEntry*>(c->startList)[i];
            out.push_back({e.pronId, e.singleWord, e.memberShifted, c->startListWords[i]});
        }
        return out;
    }

    std::optional<ScopedParamBlock> m_params;
};

TEST_F(ClassNetworks, PoolTakesEachMembersFirstWordPronsOrEachFirstWordOnce)
{
    for (uint32_t once : {0u, 1u}) {
        remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 16).word(kBrevitParamSingleWordMemberScore, once));
        addXClass();
        ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
        ASSERT_NE(pool(), nullptr);
        // There is one range for each id, with id 0 included, hence maxId + 1.
        EXPECT_EQ(pool()->numRanges, m_classes->maxId + 1);
        EXPECT_EQ(ClassManager_SuccPronIdsFit(m_classes, id("x")), 1);
        ASSERT_EQ(ClassManager_FillSuccPronIds(m_classes, Voc_GetActiveWordList(m_vocabulary.voc()), id("x")), 1);
        const SuccPronRange r = ClassManager_GetSuccPronRange(m_classes, id("x"));
        EXPECT_EQ(r.start, 1);
        // By default each member adds both prons of word 5, giving 3 x 2 = 6 slots. Member 0 is a
        // single word and is stored as 0x8000; the others are stored as 1 and 2. With the
        // parameter set, the two longer members share one set of prons under the first of them,
        // index 1, while the single word keeps its own, giving 4 slots.
        if (once == 0) {
            EXPECT_EQ(poolProns(r), (U16{2, 3, 2, 3, 2, 3}));
            EXPECT_EQ(poolMembers(r), (U16{0x8000, 0x8000, 1, 1, 2, 2}));
        } else {
            EXPECT_EQ(poolProns(r), (U16{2, 3, 2, 3}));
            EXPECT_EQ(poolMembers(r), (U16{0x8000, 0x8000, 1, 1}));
        }
        // The used count includes the empty slot 0, so it is 7 in the first round and 5 in the
        // second.
        EXPECT_EQ(ClassManager_GetNumSuccPronIdsUsed(m_classes), 1 + r.count);
    }
}

TEST_F(ClassNetworks, PoolFitsBelowItsCapacityAndResetsOnlyOnce)
{
    for (uint32_t capacity : {6u, 7u}) {
        remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, capacity));
        addXClass();
        ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
        // Slot 0 is never used: six prons need seven slots.
        EXPECT_EQ(ClassManager_SuccPronIdsFit(m_classes, id("x")), capacity == 7 ? 1 : 0) << capacity;
        EXPECT_EQ(ClassManager_FillSuccPronIds(m_classes, Voc_GetActiveWordList(m_vocabulary.voc()), id("x")),
                  capacity == 7 ? 1 : 0);
    }
    // With nine slots, class a takes 1 to 6 and leaves 7 and 8, too few for the six prons of b.
    remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 9));
    addXClass("a");
    addXClass("b");
    ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    const AWL* list = Voc_GetActiveWordList(m_vocabulary.voc());
    ASSERT_EQ(ClassManager_FillSuccPronIds(m_classes, list, id("a")), 1);
    // No room left for b: the pool starts again and b takes it from slot 1.
    ASSERT_EQ(ClassManager_FillSuccPronIds(m_classes, list, id("b")), 1);
    // The restart drops the range of a, and a start of 0 is how an absent range reads, as slot 0
    // holds no prons. Its prons must be filled in again before they can be used.
    EXPECT_EQ(ClassManager_GetSuccPronRange(m_classes, id("a")).start, 0);
    EXPECT_EQ(ClassManager_GetSuccPronRange(m_classes, id("b")).start, 1);
    EXPECT_EQ(ClassManager_GetNumSuccPronIdsUsed(m_classes), 7);
}

TEST_F(ClassNetworks, PoolRefusesMemberIndexesBeyondFifteenBits)
{
    remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 65535));
    // The top bit of a stored member index marks a single word, which leaves 15 bits and a highest
    // index of 0x7FFF. With 0x8002 members the indexes run to 0x8001 and would collide with that
    // bit, so the class is refused.
    ASSERT_EQ(addClass("many", 0x8002, 0x8002), 1);
    for (uint32_t w = 0; w < 0x8002; ++w)
        ASSERT_EQ(add("many", {static_cast<uint16_t>(w)}), 1);
    ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    EXPECT_EQ(ClassManager_SuccPronIdsFit(m_classes, id("many")), 0);
    EXPECT_EQ(ClassManager_FillSuccPronIds(m_classes, Voc_GetActiveWordList(m_vocabulary.voc()), id("many")), 0);
}

TEST_F(ClassNetworks, PoolCapacityFollowsTheParameterUpTo65535)
{
    remake(ParamBlockBuilder());
    // Without the parameter there is no pool, yet the call reports success: callers must test the
    // pool pointer and not the result alone.
    EXPECT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    EXPECT_EQ(pool(), nullptr);
    remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 100000));
    EXPECT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    ASSERT_NE(pool(), nullptr);
    EXPECT_EQ(pool()->capacity, 65535);
}

TEST_F(ClassNetworks, PoolCreationFailingAtEachAllocationLeavesNoPool)
{
    remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 16));
    addXClass();
    for (uint64_t n = 1;; ++n) {
        const size_t live = m_allocator.liveBlocks();
        const uint64_t failures = m_allocator.failures();
        // Fails the n-th allocation from here, with n rising until a creation runs through. Each
        // failed round must leave no pool and no extra blocks, so the next one starts from the
        // same state; the last round leaves the pool that the checksums below need.
        m_allocator.failAt(m_allocator.calls() + n);
        const int32_t result = ClassManager_CreateSuccPronIds(m_classes);
        m_allocator.failAt(0);
        if (m_allocator.failures() == failures) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, 0) << n;
        EXPECT_EQ(pool(), nullptr) << n;
        EXPECT_EQ(m_allocator.liveBlocks(), live) << n;
    }
    // The pool is part of the checksum only when asked.
    const uint32_t without = ClassManager_ComputeCRC(m_classes, 0);
    const uint32_t empty = ClassManager_ComputeCRC(m_classes, 1);
    // Filling the pool may change only the checksum that was asked to include it.
    ASSERT_EQ(ClassManager_FillSuccPronIds(m_classes, Voc_GetActiveWordList(m_vocabulary.voc()), id("x")), 1);
    EXPECT_EQ(ClassManager_ComputeCRC(m_classes, 0), without);
    EXPECT_NE(ClassManager_ComputeCRC(m_classes, 1), empty);
    EXPECT_NE(empty, without);
}

TEST_F(ClassNetworks, SmallClassListsEveryMemberWithItsFirstWordsProns)
{
    // Three members are far below 100, so the class counts as small. It is listed in full although
    // no prons are passed and no start list was requested.
    remake(ParamBlockBuilder().word(kBrevitParamCandidateScanMinMembers, 100));
    addXClass();
    ASSERT_EQ(ConstraintClass_BuildStartList(record("x"), 0, nullptr, 9, m_vocabulary.voc()), 1);
    // Member x y is listed beside x: a walk can reach it.
    EXPECT_EQ(startList("x"), (std::vector<Entry>{{2, 1, 0, 5},
                                                  {3, 1, 0, 5},
                                                  {2, 0, 1 << 10, 5},
                                                  {3, 0, 1 << 10, 5},
                                                  {2, 0, 2 << 10, 5},
                                                  {3, 0, 2 << 10, 5}}));
    EXPECT_EQ(record("x")->startListKey, 9);
}

TEST_F(ClassNetworks, LargeClassListsTheGivenPronsWhenWantedAndKeepsItsKey)
{
    // A limit of 1 turns the same three members into a large class, whose list is built on request
    // and from the given prons.
    remake(ParamBlockBuilder().word(kBrevitParamCandidateScanMinMembers, 1));
    addXClass();
    ConstraintClass* c = record("x");
    ASSERT_EQ(ConstraintClass_BuildStartList(c, 0, nullptr, 3, m_vocabulary.voc()), 1);
    // The call still returns 1: skipping a list that nobody requested is not an error.
    EXPECT_EQ(c->startListCount, -1);   // not wanted
    ClassManager_RequestStartList(m_classes, id("x"));
    // One pron, three members starting with its word: the list grows past
    // the one entry asked for.
    const U16 prons{3, 4};
    ASSERT_EQ(ConstraintClass_BuildStartList(c, 2, prons.data(), 3, m_vocabulary.voc()), 1);
    const std::vector<Entry> listed{{3, 1, 0, 5}, {3, 0, 1 << 10, 5}, {3, 0, 2 << 10, 5}};
    EXPECT_EQ(startList("x"), listed);
    const U16 other{2};
    // The key alone decides whether a list is current. With key 3 again the new pron 2 is ignored
    // and the old list stays; key 4 forces the rebuild. A caller whose prons change must therefore
    // change the key.
    ASSERT_EQ(ConstraintClass_BuildStartList(c, 1, other.data(), 3, m_vocabulary.voc()), 1);
    EXPECT_EQ(startList("x"), listed);   // same key: unchanged
    ASSERT_EQ(ConstraintClass_BuildStartList(c, 1, other.data(), 4, m_vocabulary.voc()), 1);
    EXPECT_EQ(startList("x"), (std::vector<Entry>{{2, 1, 0, 5}, {2, 0, 1 << 10, 5}, {2, 0, 2 << 10, 5}}));
}

TEST_F(ClassNetworks, StartListFailingAtEachAllocationGivesNoList)
{
    for (uint32_t large : {100u, 1u}) {
        remake(ParamBlockBuilder().word(kBrevitParamCandidateScanMinMembers, large));
        addXClass();
        ClassManager_RequestStartList(m_classes, id("x"));
        const U16 prons{3};
        for (uint64_t n = 1;; ++n) {
            ConstraintClass* c = record("x");
            const uint64_t failures = m_allocator.failures();
            m_allocator.failAt(m_allocator.calls() + n);
            // The round number serves as the key, so no round is skipped as already built.
            const int32_t result = ConstraintClass_BuildStartList(c, 1, prons.data(), static_cast<int32_t>(n), m_vocabulary.voc());
            m_allocator.failAt(0);
            if (m_allocator.failures() == failures) {
                // Makes sure that at least one allocation really failed before the successful
                // round; otherwise the loop would have tested nothing.
                EXPECT_GT(n, 1u);
                EXPECT_EQ(result, 1);
                // One pron times three members for the large class; two prons times three members
                // for the small one, which ignores the prons passed in.
                EXPECT_EQ(c->startListCount, large == 1 ? 3 : 6);
                break;
            }
            EXPECT_EQ(result, 0) << n;
            EXPECT_EQ(c->startListCount, -1) << n;
            // Start afresh so the next failure meets the same allocations.
            ASSERT_EQ(ClassManager_RemoveClassMembers(m_classes, "x"), 1);
            for (const Words& w : {Words{5}, Words{5, 6}, Words{5, 7}})
                ASSERT_EQ(add("x", w), 1);
            ASSERT_EQ(ClassManager_FinishEdit(m_classes), 1);
        }
    }
}

TEST_F(ClassNetworks, TreesFormForSingleTreeClassesUpToTheLimit)
{
    // Two trees are allowed, and the pron threshold is low enough for classes this small to
    // qualify.
    remake(ParamBlockBuilder().word(kBrevitParamMaxTrees, 2).word(kBrevitParamTreePronThreshold, 1));
    addXClass("a");
    ASSERT_EQ(addClass("split"), 1);
    ASSERT_EQ(add("split", {5}), 1);
    ASSERT_EQ(add("split", {300}), 1);   // pron 1000: a second tree
    addXClass("b");
    addXClass("c");
    ClassManager_PrecomputeClasses(m_classes);
    // The tree holds the prons of the first words, each once, although three members begin with
    // word 5.
    EXPECT_EQ(*fakeLexTreeProns(ClassManager_GetClassTree(m_classes, id("a"))), (U16{2, 3}));
    EXPECT_EQ(ClassManager_GetClassTree(m_classes, id("split")), nullptr);
    EXPECT_NE(ClassManager_GetClassTree(m_classes, id("b")), nullptr);
    EXPECT_EQ(ClassManager_GetClassTree(m_classes, id("c")), nullptr);   // word 276: two trees
    // The trees of a and b use up the limit. c gets none, but its rebuild mark is cleared all the
    // same, so it does not stay marked as waiting for a tree.
    EXPECT_EQ(m_classes->numTrees, 2);
    EXPECT_EQ(record("c")->rebuildTree, 0);
    EXPECT_EQ(fakeLexicon().buildFlags, (std::vector<int32_t>{0, 0, 0}));
    // An alias shares its target's tree.
    ASSERT_GT(ClassManager_AddAlias(m_classes, "alias", id("a")), 0);
    EXPECT_EQ(ClassManager_GetClassTree(m_classes, id("alias")), ClassManager_GetClassTree(m_classes, id("a")));

    remake(ParamBlockBuilder().word(kBrevitParamMaxTrees, 2).word(kBrevitParamTreePronThreshold, 1));
    // Has to follow remake(), which resets the fake lexicon and would clear the switch.
    fakeLexicon().failBuild = true;
    addXClass("a");
    ClassManager_BuildClassTrees(m_classes, 1);
    EXPECT_EQ(ClassManager_GetClassTree(m_classes, id("a")), nullptr);
    EXPECT_EQ(m_classes->numTrees, 0);
    // Whatever the caller's flag, a class tree is built without a pron cache.
    EXPECT_EQ(fakeLexicon().buildFlags, (std::vector<int32_t>{0}));
}

TEST_F(ClassNetworks, TreeBuildingFailingAtEachAllocationLeavesNoHalfTree)
{
    remake(ParamBlockBuilder().word(kBrevitParamMaxTrees, 2).word(kBrevitParamTreePronThreshold, 1));
    addXClass("a");
    for (uint64_t n = 1;; ++n) {
        // Sets the mark again and drops the tree left by an earlier round, so that each round has
        // a build to do.
        record("a")->rebuildTree = 1;
        ClassManager_DeleteTree(m_classes, id("a"));
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + n);
        ClassManager_BuildClassTrees(m_classes, 0);
        m_allocator.failAt(0);
        const LexTree* tree = ClassManager_GetClassTree(m_classes, id("a"));
        // The tree count and the class's tree must agree after each attempt; a count left too high
        // would use up part of the limit.
        EXPECT_EQ(m_classes->numTrees, tree != nullptr ? 1 : 0) << n;
        if (m_allocator.failures() == failures) {
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(*fakeLexTreeProns(tree), (U16{2, 3}));
            break;
        }
        EXPECT_EQ(tree, nullptr) << n;
    }
}

TEST_F(ClassNetworks, PreparingResetsKeysPreparesPhraseScoresAndGrowsTheRanges)
{
    for (uint32_t reset : {0u, 1u}) {
        remake(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 32).word(kBrevitParamResetPronPool, reset));
        addXClass("a");
        // The pool is created while "a" is the only class, so it has ranges for ids 0 and 1. The
        // two classes added below raise maxId to 3, and preparation must extend the ranges to
        // four.
        ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
        IR* index = IR_Create(m_vocabulary.voc());
        ASSERT_NE(index, nullptr);
        const int32_t slot = IR_CreateClass(index, "titles", 1);
        const uint16_t phrase[] = {5, 6};
        ASSERT_EQ(IR_AddPhrase(index, "titles", nullptr, 2, phrase, 1), 1);
        // The manager's class refers to the phrase class by index object and slot; preparation
        // follows that link to reach its scores.
        ASSERT_EQ(ClassManager_AddIRClass(m_classes, "ir", 4, index, slot), 1);
        addXClass("b");
        ASSERT_EQ(ClassManager_FillSuccPronIds(m_classes, Voc_GetActiveWordList(m_vocabulary.voc()), id("a")), 1);
        // Preparation replaces this key with -1, so that a list from an earlier recognition is not
        // taken for current when its key comes round again.
        record("a")->startListKey = 5;
        ASSERT_EQ(ClassManager_PrepareForRecognition(m_classes, 0), 1);
        EXPECT_EQ(record("a")->startListKey, -1);
        EXPECT_EQ(pool()->numRanges, m_classes->maxId + 1);
        // With the reset parameter set, the range of a is dropped and reads 0. Without it, the
        // prons filled in above stay at slot 1.
        EXPECT_EQ(ClassManager_GetSuccPronRange(m_classes, id("a")).start, reset != 0 ? 0 : 1);
        EXPECT_NE(IR_GetClass(index, slot)->startScores, nullptr);
        // A phrase class gone from the index cannot be prepared.
        ASSERT_EQ(IR_RemoveClass(index, "titles"), 1);
        EXPECT_EQ(ClassManager_PrepareForRecognition(m_classes, 0), 0);
        // The test created the index and deletes it itself; the class manager only refers to it.
        IR_Delete(index);
    }
}

TEST_F(ClassNetworks, WordIndexGivesEachWordsMember)
{
    // The address of a plain int serves as the IR object, as the word index is built here from the
    // class's own members.
    int index = 0;
    ASSERT_EQ(ClassManager_AddIRClass(m_classes, "ir", 4, &index, 1), 1);
    for (uint16_t w : {301, 7, 2, 40000})
        ASSERT_EQ(add("ir", {w}), 1);
    addXClass();
    EXPECT_EQ(ClassManager_BuildWordIndex(m_classes, id("x")), 0);   // not a phrase class
    ASSERT_EQ(ClassManager_BuildWordIndex(m_classes, id("ir")), 1);
    const ConstraintClass* c = record("ir");
    // Pages cover 256 words each, from word 0 to the largest one: 40001 words need 40257 >> 8 =
    // 157 pages.
    EXPECT_EQ(c->wordIndexPages, (40001u + 256) >> 8);
    // The members were added as 301, 7, 2, 40000 but are numbered in word order. 0xFFFF means no
    // member: 5 and 0 are not in the class, and 40001 falls in the last page, just past the
    // largest word.
    const std::vector<std::pair<uint16_t, uint16_t>> expected{{2, 0}, {7, 1}, {301, 2}, {40000, 3},
                                                              {5, 0xFFFF}, {0, 0xFFFF}, {40001, 0xFFFF}};
    for (const auto& [word, member] : expected)
        EXPECT_EQ(ConstraintClass_WordIndexAt(c, word), member) << word;
    ClassManager_InvalidateWordIndex(m_classes, id("ir"));
    EXPECT_EQ(ConstraintClass_WordIndexAt(c, 2), 0xFFFF);
}

TEST_F(ClassNetworks, PronCacheIsAskedForEveryWordOfDirtyClasses)
{
    ASSERT_EQ(addClass("a"), 1);
    ASSERT_EQ(add("a", {5, 6}), 1);
    ASSERT_EQ(add("a", {7}), 1);
    ASSERT_EQ(addClass("b"), 1);
    ASSERT_EQ(add("b", {2}), 1);
    // Discards what was recorded while the classes were being built, so that the list below holds
    // the requests of the fill alone.
    fakeLexicon() = FakeLexicon{};
    ClassManager_FillPronCacheAllClasses(m_classes, nullptr, 1);
    // Word 5 gives prons 2 and 3, word 6 gives 4, word 7 gives 5 to 7, and word 2 of class b gives
    // 1. Word 6 stands second in its member, so later words are asked for as well as first ones.
    EXPECT_EQ(fakeLexicon().pronInfoRequests, (U16{2, 3, 4, 5, 6, 7, 1}));
    EXPECT_EQ(record("a")->pronCacheDirty, 0);
    // A member inserted into a sorted class marks it.
    ASSERT_EQ(add("b", {6}), 1);
    EXPECT_EQ(record("b")->pronCacheDirty, 1);
    fakeLexicon() = FakeLexicon{};
    ClassManager_FillPronCacheAllClasses(m_classes, nullptr, 0);
    // Class a is no longer dirty and is skipped. Class b is asked for as a whole: pron 1 of its
    // old word 2 along with pron 4 of the new word 6.
    EXPECT_EQ(fakeLexicon().pronInfoRequests, (U16{1, 4}));
    EXPECT_EQ(record("b")->pronCacheDirty, 0);
}

TEST_F(ClassNetworks, NextBaseNameSkipsTheNamesInUseAsAScanWould)
{
    // Names are given, taken away and their ids given again while the
    // odometer runs, several of them on bases it has yet to reach; past a
    // few hundred names they are hashed.
    const char* odometer = ClassManager_NextVarBaseName(m_classes);
    // The plain answer to compare with: scans the ids and matches the first kClassBaseNameLength
    // characters. IsNamed leaves out ids whose entry has been deleted.
    const auto taken = [&](const char* base) {
        for (uint32_t i = 1; i <= static_cast<uint32_t>(m_classes->maxId); ++i) {
            const char* name = ClassManager_GetClassName(m_classes, i);
            if (ClassManager_IsNamed(m_classes, i) && std::strncmp(name, base, kClassBaseNameLength) == 0)
                return true;
        }
        return false;
    };
    // Steps a copy, so the odometer itself does not move. It reads the position anew on each call,
    // which relies on the returned pointer following the manager's current base name.
    const auto ahead = [&](int32_t steps) {
        std::string base(odometer);
        for (int32_t s = 0; s < steps; ++s)
            ClassManager_StepBaseName(base.data());
        return base;
    };
    ASSERT_EQ(addClass(" short"), 1);
    ASSERT_EQ(addClass("plain name"), 1);
    std::vector<std::string> added;
    for (int32_t round = 0; round < 900; ++round) {
        // round * 5 % 7 runs from 0 to 6, so names land 1 to 7 steps ahead; round 3 gives 15 % 7 =
        // 1, hence 2 steps. The round number at the end keeps names distinct when a base occurs
        // twice.
        const std::string name = ahead(1 + round * 5 % 7) + (round % 2 == 0 ? "__CLCopyName" : "") +
                                 std::to_string(round);
        ASSERT_EQ(addClass(name.c_str()), 1);
        added.push_back(name);
        if (round % 3 == 0) {
            // An earlier one goes; its id comes back with the next name.
            const std::string& gone = added[static_cast<size_t>(round * 7 % added.size())];
            // The pick can hit a name that has already gone: rounds 0 and 6 both choose entry 0.
            // FindClass then gives -1, and DeleteClass is handed id 0xFFFFFFFF, which it has to
            // withstand.
            ClassManager_DeleteClass(m_classes, static_cast<uint32_t>(ClassManager_FindClass(m_classes, gone.c_str())));
        }
        // The odometer moves in odd rounds alone, so names gather ahead of it in between.
        if (round % 2 == 1) {
            std::string expected(odometer);
            // Steps at least once, since the current base is not handed out again, and goes on
            // while the base is in use. The manager must give the same name however it keeps track
            // of the names in use.
            do
                ClassManager_StepBaseName(expected.data());
            while (taken(expected.c_str()));
            EXPECT_EQ(std::string(ClassManager_NextVarBaseName(m_classes)), expected) << round;
        }
    }
}

} // namespace
