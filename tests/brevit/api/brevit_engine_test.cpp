/*
 * Checks how an engine is allocated and destroyed, with recording fakes in place of its
 * components. makeEngine builds an engine on a counting allocator; Brevit_Destroy must then delete
 * the components in a fixed order, return the memory and put the caller's own context back. The
 * fakes keep a shared log of calls, so SetUp clears it before each destroy test. Further tests
 * make a component raise an error during the destroy, or break the engine beforehand, and check
 * what is still freed. Live block counts decide whether anything leaked.
 */
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/runtime/dvk_err.h"

#include "tests/brevit/api/engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class EngineDestroyTest : public ::testing::Test {
protected:
    void SetUp() override { componentFakes().reset(); }

    // Stands for the state a caller has in place before entering the engine. inPlace() is checked
    // after the calls, including those that end in an error.
    CallerContext m_caller;
    CountingAllocator m_engineAllocator;
};

TEST_F(EngineDestroyTest, DeletesEveryComponentInOrderAndFreesTheObject)
{
    // The 7 stored in word 799 comes back at the end of each expected Decoder_Delete entry below,
    // which ties those deletions to this engine's parameter block.
    BrevitEngine* engine = makeEngine(m_engineAllocator, ParamBlockBuilder().word(799, 7));
    // The block the allocator record holds goes back when the caller asks
    // for the record.
    m_engineAllocator.record()->heldBlock =
        m_engineAllocator.record()->alloc(m_engineAllocator.record(), 64);
    // The count is compared with its value just before the destroy, so the test does not depend on
    // how many engines exist elsewhere.
    int32_t engines = sBrevitesRefCount;

    BrevitAllocator* record = nullptr;
    ASSERT_EQ(Brevit_Destroy(engine, &record), EBrevit_OK);

    EXPECT_EQ(record, m_engineAllocator.record());
    EXPECT_EQ(m_engineAllocator.liveBlocks(), 0u) << m_engineAllocator.describeLeaks();
    EXPECT_EQ(record->heldBlock, nullptr);
    EXPECT_EQ(sBrevitesRefCount, engines - 1);
    EXPECT_EQ(gpBrevitGlobalParameters, nullptr);
    EXPECT_TRUE(m_caller.inPlace());
    // Comparing the whole log checks the order and also that nothing else was called. Unreferenced
    // classes are removed while the constraints still exist, and the class manager goes only after
    // the constraint manager.
    EXPECT_EQ(componentFakes().calls,
              (std::vector<std::string>{
                  "Decoder_Delete decoder0 7", "Decoder_Delete decoder1 7",
                  "Decoder_Delete decoder2 7", "Decoder_Delete decoder3 7",
                  "Decoder_Delete decoder4 7", "Grammar_Delete grammar",
                  "ClassManager_RemoveUnreferencedClasses classes",
                  "ConstraintManager_Delete constraints", "ClassManager_Delete classes",
                  "IR_Delete index", "TTS_Delete synthesis", "Voc_Delete vocabulary",
                  "AM_Destroy model0", "AM_Destroy model1", "AM_Destroy model2",
                  "AM_Destroy model3"}));
}

TEST_F(EngineDestroyTest, FreesTheFrontEnd)
{
    // The same engine with its front end taken out before destroying it
    // leaves exactly the front end's blocks behind.
    BrevitEngine* engine = makeEngine(m_engineAllocator, ParamBlockBuilder());
    FE* frontEnd = engine->frontEnd;
    ASSERT_NE(frontEnd, nullptr);
    engine->frontEnd = nullptr;
    ASSERT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_GT(m_engineAllocator.liveBlocks(), 0u);

    // Brevit_Destroy has already put the caller's context back, so the engine's allocator must be
    // made current again before the front end's blocks can be returned to it.
    ScopedEngineContext engineContext(m_engineAllocator);
    FE_Destroy(frontEnd);
    EXPECT_EQ(m_engineAllocator.liveBlocks(), 0u) << m_engineAllocator.describeLeaks();
}

TEST_F(EngineDestroyTest, WithoutTheRecordPointerTheHeldBlockStays)
{
    BrevitEngine* engine = makeEngine(m_engineAllocator, ParamBlockBuilder(), {.components = false});
    void* held = m_engineAllocator.record()->alloc(m_engineAllocator.record(), 64);
    m_engineAllocator.record()->heldBlock = held;

    ASSERT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);

    EXPECT_TRUE(componentFakes().calls.empty());
    EXPECT_EQ(m_engineAllocator.record()->heldBlock, held);
    // The one block left is the held one. With a null record pointer the caller has not asked for
    // the record, so the block stays attached to it.
    EXPECT_EQ(m_engineAllocator.liveBlocks(), 1u) << m_engineAllocator.describeLeaks();
    EXPECT_TRUE(m_caller.inPlace());
    // The test returns the held block itself, because the engine that could have done so is gone.
    DVKMem_FreeAllocatorBlock(m_engineAllocator.record());
}

TEST_F(EngineDestroyTest, ComponentErrorLeavesABrokenEngine)
{
    BrevitEngine* engine = makeEngine(m_engineAllocator, ParamBlockBuilder());
    componentFakes().raiseIn = "Decoder_Delete";

    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_EngineError);
    EXPECT_EQ(engine->broken, 1);
    EXPECT_TRUE(m_caller.inPlace());
    // Counted after the failed destroy, which may already have freed something, so that the
    // comparison below measures the second call alone.
    const size_t live = m_engineAllocator.liveBlocks();
    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_EngineError);
    // The broken engine frees nothing: neither the object nor its front end.
    EXPECT_EQ(m_engineAllocator.liveBlocks(), live);
    EXPECT_EQ(FE_GetSampleRate(engine->frontEnd), 8000);

    // Clearing the mark by hand lets the destroy run again, and this time it must reach the end
    // and leave no block.
    engine->broken = 0;
    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_EQ(m_engineAllocator.liveBlocks(), 0u) << m_engineAllocator.describeLeaks();
}

TEST_F(EngineDestroyTest, AnEngineBrokenByAFailedCallIsDestroyedWhole)
{
    BrevitEngine* engine = makeEngine(m_engineAllocator, ParamBlockBuilder());
    // A call unwound by an engine error (scratch refused, say) breaks the engine.
    EXPECT_EQ(BrevitPriv_Call(engine, [](BrevitEngine*) -> EBrevit {
                  // The raise leaves the lambda at once and BrevitPriv_Call turns it into
                  // EBrevit_EngineError. The return after it only gives the lambda its result.
                  DVKErr_Raise(__FILE__, __LINE__, "out of memory for scratch");
                  return EBrevit_OK;
              }),
              EBrevit_EngineError);
    ASSERT_EQ(engine->broken, 1);

    // The mark alone does not prevent a destroy: an ordinary call broke this engine, whereas in
    // the test above the destroy itself had failed.
    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_EQ(m_engineAllocator.liveBlocks(), 0u) << m_engineAllocator.describeLeaks();
    EXPECT_TRUE(m_caller.inPlace());
}

TEST_F(EngineDestroyTest, PhraseIndexIsMadeOverTheVocabularyAndDeletedWithTheEngine)
{
    BrevitEngine* engine = makeEngine(m_engineAllocator, ParamBlockBuilder());
    // makeEngine has already supplied an index, so it is removed first to let the create be seen
    // making a new one.
    BrevitPriv_DeletePhraseIndex(engine);
    EXPECT_EQ(engine->phraseIndex, nullptr);
    ASSERT_EQ(BrevitPriv_CreatePhraseIndex(engine), 0);
    ASSERT_NE(engine->phraseIndex, nullptr);
    // Emptying the log here leaves out the deletion above, so the count of 1 below belongs to the
    // destroy alone.
    componentFakes().calls.clear();

    ASSERT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_EQ(std::count(componentFakes().calls.begin(), componentFakes().calls.end(),
                         "IR_Delete index"),
              1);
}

TEST(EngineAllocateTest, NewObjectCarriesItsMagicAndNoUtterances)
{
    CallerContext caller;
    BrevitEngine* engine = BrevitPriv_AllocateEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->magic, "Brevit Magic");
    EXPECT_EQ(engine->listeningUtteranceId, 0xFFFFFFFFu);
    EXPECT_EQ(engine->recognizingUtteranceId, 0xFFFFFFFFu);
    EXPECT_EQ(engine->errors.capacity, 5);
    EXPECT_EQ(engine->errors.messageSize, 500);
    EXPECT_EQ(engine->broken, 0);
    EXPECT_EQ(engine->decoder0, nullptr);
    // This is a bare object without components, so it is freed directly instead of through
    // Brevit_Destroy.
    DVKMem_Free(engine);

    // A refused allocation must come back as null and not as a raised error.
    caller.allocator().failNext();
    EXPECT_EQ(BrevitPriv_AllocateEngine(), nullptr);
}

} // namespace
