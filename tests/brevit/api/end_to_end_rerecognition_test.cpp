// Re-recognition end to end, nothing stood in: each toy word spoken as
// samples is recognised through the entry points, then decoded again twice,
// restricted to the choices of the list: it stays on top both times, also
// when the list ranks the other words above it, every choice keeps the
// constraint it was heard under, and neither call leaves its temporary class
// or constraint behind or keeps memory it took.
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint_manager.h"
#include "tests/brevit/api/recognition/toy_recogniser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace toy_recogniser;

class Rerecognition : public ToyRecogniserTest {
protected:
    // The words of every choice of the current list, as the service reads
    // them, and the index of the constraint each was heard under.
    static std::vector<std::vector<VocId>> choices(BrevitEngine* e, int32_t count,
                                                   std::vector<int32_t>* constraints = nullptr)
    {
        std::vector<std::vector<VocId>> out;
        for (int32_t c = 0; c < count; ++c) {
            std::vector<VocId> ids(40, 0);
            std::vector<const char*> names(40);
            std::vector<int32_t> firsts(40), lengths(40), zero1(40), zero2(40), extra1(10), extra2(10);
            int32_t words = 0, score = 0, nonAcoustic = 0, parts = 0, constraint = 0;
            EXPECT_EQ(Brevit_GetChoiceAndScoreExtended(e, c, 40, 10, 0, ids.data(), &words, &score, &nonAcoustic,
                                                       names.data(), firsts.data(), lengths.data(), &parts,
                                                       &constraint, zero1.data(), zero2.data(), extra1.data(),
                                                       extra2.data()),
                      EBrevit_OK);
            out.emplace_back(ids.begin(), ids.begin() + std::clamp(words, 0, 39));
            if (constraints != nullptr)
                constraints->push_back(constraint);
        }
        return out;
    }
    static int32_t currentCount(BrevitEngine* e)
    {
        InEngine in(e);
        return BrevitPriv_CurrentChoiceList(e)->count;
    }
    // The other words put above the first choice of the current list, each
    // under the constraint of that index.
    static void outrank(BrevitEngine* e, const std::vector<VocId>& others, int32_t constraint)
    {
        InEngine in(e);
        BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
        Constraint* under = ConstraintManager_GetConstraint(e->constraintManager, constraint);
        const int32_t best = list->scores[0];
        for (size_t k = 0; k < others.size(); ++k) {
            const uint8_t zero8[1] = {0};
            const uint32_t zero32[1] = {0};
            const uint16_t zero16[1] = {0};
            BrevitChoiceList_Insert(e, list, 0, best - 100 * static_cast<int32_t>(k + 1), 0, under, 1,
                                    &others[k], zero8, zero32, zero32, zero8, zero16, 0);
        }
    }
    static bool temporaryClassLeft(BrevitEngine* e)
    {
        InEngine in(e);
        return ClassManager_FindClass(e->classManager, "\x01SCL") >= 0;
    }
    static bool temporaryConstraintLeft(BrevitEngine* e)
    {
        int32_t index = -1;
        return Brevit_FindConstraint(e, "\x01SCO", &index) == EBrevit_OK && index >= 0;
    }
};

TEST_F(Rerecognition, ASpokenWordStaysOnTopDecodedAgainTwice)
{
    const std::string probe = write(toySet({}), "probe.dvk");
    const std::vector<uint8_t> means = stateMeans(probe);
    CountingAllocator allocator;
    BrevitEngine* e = nullptr;
    ASSERT_EQ(create(write(toySet(means), "toy.dvk"), &e, &allocator), EBrevit_OK);
    ASSERT_NE(e, nullptr);
    int32_t constraint = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(e, nullptr, &constraint), EBrevit_OK);
    // The outranking words come from a second grammar.
    int32_t second = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(e, nullptr, &second), EBrevit_OK);
    ASSERT_NE(second, constraint);
    int32_t rate = 0;
    ASSERT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
    std::vector<VocId> wordOf;
    {
        InEngine in(e);
        for (uint16_t pron = 0; pron < 3; ++pron)
            wordOf.push_back(Voc_PronIdToVocId(e->vocabulary, pron));
    }
    std::mt19937 random(7);
    for (bool outranked : {false, true}) {
        for (uint16_t pron = 0; pron < 3; ++pron) {
            SCOPED_TRACE("pron " + std::to_string(pron) + (outranked ? ", the others ranked above it" : ""));
            hear(e, constraint, spokenStates(stateSequence(e, pron), rate, random), allocator);
            const std::vector<VocId> first = firstChoice(e);
            ASSERT_EQ(first.size(), 1u);
            ASSERT_EQ(first[0], wordOf[pron]);
            if (outranked) {
                std::vector<VocId> others;
                for (uint16_t other = 0; other < 3; ++other)
                    if (other != pron)
                        others.push_back(wordOf[other]);
                outrank(e, others, second);
                ASSERT_NE(choices(e, 1)[0], first);
            }
            const int32_t listed = currentCount(e);
            std::vector<int32_t> heardUnder;
            const std::vector<std::vector<VocId>> before = choices(e, listed, &heardUnder);
            size_t live = 0;
            for (int call = 0; call < 2; ++call) {
                SCOPED_TRACE("call " + std::to_string(call));
                ASSERT_EQ(Brevit_RerecognizeChoiceList(e, 10), EBrevit_OK);
                EXPECT_EQ(e->currentDecoder, e->decoder1);
                const int32_t count = currentCount(e);
                ASSERT_GE(count, 1);
                EXPECT_LE(count, listed);
                std::vector<int32_t> under;
                const std::vector<std::vector<VocId>> now = choices(e, count, &under);
                EXPECT_EQ(now[0], first);
                for (int32_t c = 0; c < count; ++c) {
                    const auto was = std::find(before.begin(), before.end(), now[static_cast<size_t>(c)]);
                    ASSERT_NE(was, before.end()) << "choice " << c << " was not in the list";
                    EXPECT_EQ(under[static_cast<size_t>(c)], heardUnder[static_cast<size_t>(was - before.begin())])
                        << "choice " << c;
                }
                EXPECT_FALSE(temporaryClassLeft(e));
                EXPECT_FALSE(temporaryConstraintLeft(e));
                // The second call keeps no more memory than the first.
                if (call == 0)
                    live = allocator.liveBlocks();
                else
                    EXPECT_EQ(allocator.liveBlocks(), live);
            }
            EXPECT_EQ(e->broken, 0);
        }
    }
    EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

} // namespace
