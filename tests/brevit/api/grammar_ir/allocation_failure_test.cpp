// The grammar, phrase-class and client-data entry points that allocate, with each
// allocation of the call failing in turn, each time on a fresh engine: the
// call answers 1 or 2, the engine it leaves (unless the failure broke it)
// makes the same call again with all the memory it wants, and nothing is
// left once it is destroyed.
#include "tests/brevit/api/grammar_ir/grammar_ir_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct Entry {
    const char* name;
    std::function<void(BrevitEngine*)> prepare;
    std::function<EBrevit(BrevitEngine*)> call;
    // What the engine must hold after a refused call (and after the call).
    std::function<void(BrevitEngine*)> check;
};

class AllocationFailureTest : public GrammarIRTest {
protected:
    void failEachAllocation(const Entry& entry)
    {
        const std::string path = write(grammar_ir::spec(), "grammar_ir_failing.dvk");
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(entry.name) + ", allocation " + std::to_string(n));
            CountingAllocator allocator;
            BrevitEngine* e = nullptr;
            ASSERT_EQ(create(path, &e, &allocator), EBrevit_OK);
            if (entry.prepare)
                entry.prepare(e);
            allocator.failAt(allocator.calls() + n);
            const EBrevit result = entry.call(e);
            const bool failed = allocator.failed();
            allocator.failAt(0);
            if (!failed) {
                EXPECT_EQ(result, EBrevit_OK);
                EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
                EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
                EXPECT_GT(n, 1u) << "allocated nothing";
                return;
            }
            EXPECT_TRUE(result == EBrevit_EngineError || result == EBrevit_MemoryError) << "answered " << result;
            if (e->broken == 0) {
                if (entry.check)
                    entry.check(e);
                EXPECT_EQ(entry.call(e), EBrevit_OK) << "the same call again";
                if (entry.check)
                    entry.check(e);
            }
            EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
            EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
        }
    }
};

TEST_F(AllocationFailureTest, EveryAllocationOfTheEntriesFailingInTurn)
{
    const auto addSongs = [](BrevitEngine* e) {
        int32_t created = 0;
        ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
        int32_t added = 0;
        ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 11, &added), EBrevit_OK);
        ASSERT_EQ(Brevit_AddIRPhraseU(e, "songs", u(u"red river"), 12, &added), EBrevit_OK);
        ASSERT_EQ(added, 1);
    };
    const std::vector<Entry> entries = {
        {"CreateConstraintFromGrammar",
         [](BrevitEngine* e) { ASSERT_EQ(Brevit_GrammarAddNonTerminal(e, "pair", "D D"), EBrevit_OK); },
         [](BrevitEngine* e) {
             int32_t index = -1;
             return Brevit_CreateConstraintFromGrammar(e, "pair", "pairs", &index);
         },
         nullptr},
        {"CreateIRClass", nullptr,
         [](BrevitEngine* e) {
             int32_t created = 0;
             return Brevit_CreateIRClass(e, "songs", 1, &created);
         },
         nullptr},
        {"AddIRPhraseU",
         [](BrevitEngine* e) {
             int32_t created = 0;
             ASSERT_EQ(Brevit_CreateIRClass(e, "songs", 1, &created), EBrevit_OK);
         },
         // A phrase that did not go in answers 0 with the flag 0.
         [](BrevitEngine* e) {
             int32_t added = 0;
             const EBrevit r = Brevit_AddIRPhraseU(e, "songs", u(u"blue sky"), 11, &added);
             return r == EBrevit_OK && added == 0 ? EBrevit_MemoryError : r;
         },
         nullptr},
        // The phrase index's working arrays are the engine's too: a match
        // or a save that cannot have them answers an error, never fewer
        // matches or a save without the phrases.
        {"GetIRMatchesFromText", addSongs,
         [](BrevitEngine* e) {
             int32_t ids[2] = {};
             int32_t scores[2] = {};
             int32_t count = -1;
             const EBrevit r = Brevit_GetIRMatchesFromText(e, "songs", u(u"red river"), 2, ids, scores, &count);
             return r == EBrevit_OK && (count < 1 || ids[0] != 12) ? EBrevit_MemoryError : r;
         },
         nullptr},
        {"SaveToStorage of phrases", addSongs,
         [](BrevitEngine* e) {
             const EBrevit r = Brevit_SaveToStorage(e, "phrases_saved.dvk");
             return r == EBrevit_StorageWriteError ? EBrevit_MemoryError : r;
         },
         nullptr},
        // A replaced item is kept until its replacement is whole.
        {"SetClientDataItem over an item",
         [](BrevitEngine* e) { ASSERT_EQ(Brevit_SetClientDataItem(e, "user", 3, "old"), EBrevit_OK); },
         [](BrevitEngine* e) {
             const std::string data(2000, 'n');
             return Brevit_SetClientDataItem(e, "user", static_cast<int32_t>(data.size()), data.data());
         },
         [](BrevitEngine* e) {
             const std::string held = clientDataItem(e, "user");
             EXPECT_TRUE(held == "old" || held == std::string(2000, 'n')) << held.substr(0, 8);
         }},
    };
    for (const Entry& entry : entries)
        failEachAllocation(entry);
}

} // namespace
