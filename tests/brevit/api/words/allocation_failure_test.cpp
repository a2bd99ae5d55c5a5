/*
 * Runs word, class and constraint entry points of the engine with a failure placed at each
 * allocation they make. A table gives for each entry an optional preparation, the call and the
 * results a failure may have. failEachAllocation takes one entry, arms the allocator for the first
 * allocation of the call, then the second and so on, and stops when the call gets through
 * untouched. After a failure it checks the result and, unless the engine broke, the vocabulary's
 * words where promised and that the destroyed engine leaves no block.
 */
#include "tests/brevit/api/words/word_engine_fixture.h"

#include <functional>
#include <set>

namespace {

using word_engine::units;

struct Entry {
    const char* name;
    // May be empty. It runs before the allocator is armed, so its own allocations are not the ones
    // made to fail.
    std::function<void(BrevitEngine*)> prepare;
    std::function<EBrevit(BrevitEngine*)> call;
    std::set<EBrevit> failures;  // what a failed allocation may answer beside 2
    bool keepsWords;             // a failure leaves the vocabulary's words as they were
};

class AllocationFailureTest : public WordEngineTest {
protected:
    // Each allocation of the call failing in turn, on a fresh engine each
    // time: the entry answers 2 (or one of its own failures), keeps the words
    // as they were when it says so, and the destroyed engine leaves nothing.
    void failEachAllocation(const Entry& entry)
    {
        for (uint64_t n = 1;; ++n) {
            BrevitEngine* e = engine();
            ASSERT_NE(e, nullptr);
            if (entry.prepare)
                entry.prepare(e);
            const Words before = words();
            // failAt is given a running count, so the calls already made are added: after 500
            // calls, n = 3 picks number 503.
            allocator().failAt(allocator().calls() + n);
            const EBrevit result = entry.call(e);
            const bool failed = allocator().failed();
            // Disarmed before words() and Brevit_Destroy, which have to run without a planned
            // failure.
            allocator().failAt(0);
            // With k allocations in the call, turns 1 to k fail and turn k + 1 ends here. n > 1
            // shows that at least one failure was tried.
            if (!failed) {
                EXPECT_EQ(result, EBrevit_OK) << entry.name;
                EXPECT_GT(n, 1u) << entry.name << " allocated nothing";
                return;
            }
            // The table lists no EBrevit_OK among the failures, so a call that lost an allocation
            // may not report success.
            EXPECT_TRUE(result == EBrevit_MemoryError || result == EBrevit_EngineError ||
                        entry.failures.count(result) != 0)
                << entry.name << " allocation " << n << " answered " << result;
            // This branch skips the checks of the words and of the live blocks, and resets the
            // allocator so that lost blocks do not count in the next turn.
            if (e->broken != 0) {
                // An allocation that raises breaks the engine, and what the
                // unwound call held is lost with it: freed apart from the check.
                e->broken = 0;
                leaveEngineContext();
                EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
                m_engine = nullptr;
                m_allocator.reset();
                continue;
            }
            if (entry.keepsWords) {
                EXPECT_EQ(words(), before) << entry.name << " allocation " << n;
            }
            leaveEngineContext();
            EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
            // The fixture must not keep the destroyed engine, as the next turn asks it for one
            // again.
            m_engine = nullptr;
            EXPECT_EQ(allocator().liveBlocks(), 0u) << entry.name << " allocation " << n << "\n"
                                                    << allocator().describeLeaks();
        }
    }
};

TEST_F(AllocationFailureTest, EveryAllocationOfTheEntriesFailingInTurn)
{
    const VocId call = 0xC0000002u;  // "call" in key order
    const std::vector<Entry> entries = {
        {"MakePhraseActiveU", nullptr,
         [](BrevitEngine* e) {
             // The outputs are locals that are dropped, since only the result and the vocabulary
             // are judged.
             VocId ids[8];
             int32_t count = 0;
             return Brevit_MakePhraseActiveU(e, units(u"call base cab dab"), 8, ids, &count);
         },
         {EBrevit_AdditionRefused, EBrevit_WordNotAdded}, true},
        {"MakeNameActiveU", nullptr,
         [](BrevitEngine* e) {
             VocId ids[8];
             int32_t count = 0;
             return Brevit_MakeNameActiveU(e, units(u"Anna Bell"), 8, ids, &count);
         },
         {EBrevit_AdditionRefused, EBrevit_WordNotAdded}, true},
        {"MakeSpokenPhraseActiveU", nullptr,
         [](BrevitEngine* e) {
             VocId ids[8];
             int32_t count = 0;
             return Brevit_MakeSpokenPhraseActiveU(e, units(u"New York base"), units(u"new york bays"), 8, ids,
                                                   &count);
         },
         {EBrevit_AdditionRefused, EBrevit_WordNotAdded}, true},
        {"TokenizeCreateVariants", nullptr,
         [](BrevitEngine* e) {
             VocId ids[8];
             int32_t variants = 0;
             return Brevit_TokenizeCreateVariants(e, units(u"call base"), 1, 8, ids, &variants);
         },
         {EBrevit_AdditionRefused, EBrevit_WordNotAdded}, false},
        {"AddClass", nullptr,
         [](BrevitEngine* e) {
             int32_t id = 0;
             return Brevit_AddClass(e, "A", 10, 10, 1, 0, 0, &id);
         },
         {}, true},
        {"AddClassMemberFromIds",
         [](BrevitEngine* e) {
             // The class has to exist before the member is added; made here, its allocations are
             // not among those tried.
             int32_t id = 0;
             Brevit_AddClass(e, "A", 10, 10, 1, 0, 0, &id);
         },
         [call](BrevitEngine* e) {
             const VocId ids[2] = {call, 0xC0000005u};  // and the inactive "river"
             int32_t member = 0;
             const EBrevit r = Brevit_AddClassMemberFromIds(e, "A", 2, ids, 0, 0, &member);
             // Success with member 0 is turned into a memory error. That is accepted in a turn
             // with a failed allocation, but the last turn demands EBrevit_OK and so a member
             // other than 0.
             return r == EBrevit_OK && member == 0 ? EBrevit_MemoryError : r;
         },
         {EBrevit_AdditionRefused}, false},
        {"CreateEmptyClassPairConstraint", nullptr,
         [](BrevitEngine* e) {
             int32_t index = 0;
             return Brevit_CreateEmptyClassPairConstraint(e, "p", 8, 8, 0, &index);
         },
         {}, true},
        {"CreatePhraseConstraint", nullptr,
         [call](BrevitEngine* e) {
             int32_t index = 0;
             return Brevit_CreatePhraseConstraint(e, 1, &call, &index);
         },
         {}, true},
        {"CreateWholeVocConstraint", nullptr,
         [](BrevitEngine* e) {
             int32_t index = 0;
             return Brevit_CreateWholeVocConstraint(e, nullptr, &index);
         },
         {}, true},
        {"FindBestParseAndBoundaries",
         [](BrevitEngine* e) {
             int32_t index = 0;
             Brevit_CreateWholeVocConstraint(e, nullptr, &index);
         },
         [call](BrevitEngine* e) {
             // Names the constraint made by the preparation, and so relies on the first one
             // created having index 0.
             const int32_t index = 0;
             int32_t best = 0, starts[1], lengths[1], phrases = 0;
             uint32_t classes[1];
             return Brevit_FindBestParseAndBoundaries(e, 1, &index, 1, &call, &best, classes, starts, lengths,
                                                      &phrases, nullptr);
         },
         {}, true},
        {"GetNthPrefixMatchU", nullptr,
         [](BrevitEngine* e) {
             VocId word = 0;
             return Brevit_GetNthPrefixMatchU(e, 0, 0, 0, units(u"ca"), &word);
         },
         {}, true},
    };
    for (const Entry& entry : entries)
        failEachAllocation(entry);
}

} // namespace
