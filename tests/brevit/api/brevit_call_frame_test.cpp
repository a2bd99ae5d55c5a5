/*
 * Tests the frame that wraps the engine's entry points: it checks the handle, makes the engine's
 * context current, runs the body, turns a raised error into an answer and puts the caller's
 * context back. The fakes record what a component sees during a call and can raise an error inside
 * a named function. An error marks the engine broken, after which the entry points refuse it and
 * only the destroy still works. The same short list of entry points is run against null, altered,
 * destroyed and broken handles, and m_caller.inPlace() checks the restoring.
 */
#include "core/brevit/api/brevit_call_frame.h"

#include "core/brevit/runtime/dvk_record.h"
#include "tests/brevit/api/engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One entry point of the engine object, called with harmless arguments.
struct EntryCase {
    const char* name;
    std::function<EBrevit(BrevitEngine*)> call;
};

// Targets for the entry points that write a result. They are globals because the lambdas capture
// nothing.
char gLanguage[8];
uint32_t gProperty1;
uint32_t gProperty2;

// Counts its calls through the pointer it was registered with. The 0 lets the running call go on.
int32_t engineWatchDog(void* calls)
{
    ++*static_cast<int*>(calls);
    return 0;
}

// The arguments are all valid, so when one of these calls is refused, the reason lies in the
// handle and not in what was passed.
std::vector<EntryCase> entryCases()
{
    return {
        {"ReleaseUnusedMemory", [](BrevitEngine* e) { return Brevit_ReleaseUnusedMemory(e, 1); }},
        {"DiscardUtterance", [](BrevitEngine* e) { return Brevit_DiscardUtterance(e, 5); }},
        {"GetLanguageName",
         [](BrevitEngine* e) { return Brevit_GetLanguageName(e, sizeof(gLanguage), gLanguage); }},
        {"GetModelSetProperties",
         [](BrevitEngine* e) { return Brevit_GetModelSetProperties(e, &gProperty1, &gProperty2); }},
        {"SetWatchDogCallback",
         [](BrevitEngine* e) { return Brevit_SetWatchDogCallback(e, nullptr, nullptr); }},
    };
}

class CallFrameTest : public ::testing::Test {
protected:
    void SetUp() override { componentFakes().reset(); }
    void TearDown() override
    {
        if (m_engine != nullptr) {
            m_engine->broken = 0;
            EXPECT_EQ(Brevit_Destroy(m_engine, nullptr), EBrevit_OK);
        }
        // Runs after each test, so a call that was cut short by an error must not leave memory
        // behind either.
        EXPECT_EQ(m_engineAllocator.liveBlocks(), 0u) << m_engineAllocator.describeLeaks();
    }

    // Builds the engine at first use. A test that has destroyed it sets m_engine to null, which
    // makes the next call build a new one and keeps TearDown from destroying it twice.
    BrevitEngine* engine()
    {
        if (m_engine == nullptr)
            m_engine = makeEngine(m_engineAllocator, ParamBlockBuilder().word(799, 3));
        return m_engine;
    }

    CallerContext m_caller;
    CountingAllocator m_engineAllocator;
    BrevitEngine* m_engine = nullptr;
};

TEST_F(CallFrameTest, NullHandleAnswersOneAndLeavesTheCallerInPlace)
{
    for (const EntryCase& entry : entryCases()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.call(nullptr), EBrevit_EngineError);
        EXPECT_TRUE(m_caller.inPlace());
        EXPECT_EQ(gpBrevitGlobalParameters, nullptr);
    }
    // The destroy differs from the other entry points here: a null handle is a bad argument to it,
    // 4, and not an engine error, 1.
    EXPECT_EQ(Brevit_Destroy(nullptr, nullptr), EBrevit_BadArgument);
    EXPECT_TRUE(m_caller.inPlace());
    EXPECT_TRUE(componentFakes().calls.empty());
}

TEST_F(CallFrameTest, HandleWithoutTheMagicTextAnswersFour)
{
    // One letter short, one too many, empty and null: the text must match as a whole, and a
    // missing one must not be followed.
    for (const char* magic : {"Brevit Magi", "Brevit Magic!", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(magic != nullptr ? magic : "null");
        engine()->magic = magic;
        for (const EntryCase& entry : entryCases()) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(entry.call(engine()), EBrevit_BadArgument);
            EXPECT_TRUE(m_caller.inPlace());
        }
        uint32_t liveBefore = static_cast<uint32_t>(m_engineAllocator.liveBlocks());
        EXPECT_EQ(Brevit_Destroy(engine(), nullptr), EBrevit_BadArgument);
        EXPECT_EQ(m_engineAllocator.liveBlocks(), liveBefore);
        // A refused handle is left as it was. Marking it broken would mean writing to something
        // that may not be an engine.
        EXPECT_EQ(engine()->broken, 0);
    }
    EXPECT_TRUE(componentFakes().calls.empty());
    // Put back so that the destroy in TearDown accepts the engine.
    engine()->magic = kBrevitMagic;
}

// A caller that keeps its handle past the destroy: every entry point, and a
// second destroy, refuse it without reading the freed object.
TEST_F(CallFrameTest, AHandleUsedAfterItsDestroyIsRefused)
{
    // The old handle is tried before another engine exists, since a new one could be given the
    // same address.
    BrevitEngine* stale = engine();
    ASSERT_EQ(Brevit_Destroy(stale, nullptr), EBrevit_OK);
    m_engine = nullptr;
    std::vector<EntryCase> entries = entryCases();
    entries.push_back({"Destroy", [](BrevitEngine* e) { return Brevit_Destroy(e, nullptr); }});
    for (const EntryCase& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.call(stale), EBrevit_BadArgument);
        EXPECT_TRUE(m_caller.inPlace());
    }
    // A live engine made afterwards is still served.
    EXPECT_EQ(Brevit_ReleaseUnusedMemory(engine(), 1), EBrevit_OK);
}

TEST_F(CallFrameTest, EngineContextIsCurrentDuringTheCallAndCallerContextAfterIt)
{
    int engineWatchDogCalls = 0;
    ASSERT_EQ(Brevit_SetWatchDogCallback(engine(), &engineWatchDog, &engineWatchDogCalls),
              EBrevit_OK);
    EXPECT_TRUE(m_caller.inPlace());

    ASSERT_EQ(Brevit_ReleaseUnusedMemory(engine(), 0), EBrevit_OK);
    // Releasing memory reaches the decoder fakes, and these note the context that is current at
    // that moment. It has to be the engine's in every part.
    const SeenContext& seen = componentFakes().seen;
    ASSERT_TRUE(seen.valid);
    EXPECT_EQ(seen.allocator, m_engineAllocator.record());
    EXPECT_EQ(seen.scratchStack, engine()->scratchStack);
    EXPECT_EQ(seen.errorStack, &engine()->errors);
    EXPECT_EQ(seen.parameters, engine()->parameters);
    EXPECT_EQ(seen.functionTable, engine()->functionTable);
    EXPECT_EQ(engineWatchDogCalls, 3);  // one per decoder asked

    EXPECT_TRUE(m_caller.inPlace());
    // The parameter pointer is the exception: it is not put back and still names the engine's
    // block after the call.
    EXPECT_EQ(gpBrevitGlobalParameters, engine()->parameters);
    EXPECT_EQ(engine()->errors.depth, 0);
    // The counter is local to this test, so the callback is removed before the destroy in TearDown
    // could call it.
    Brevit_SetWatchDogCallback(engine(), nullptr, nullptr);
}

TEST_F(CallFrameTest, EngineErrorBreaksTheEngineForEveryLaterCall)
{
    componentFakes().raiseIn = "Voc_GetLanguageName";
    char buffer[8];
    EXPECT_EQ(Brevit_GetLanguageName(engine(), sizeof(buffer), buffer), EBrevit_EngineError);
    EXPECT_EQ(engine()->broken, 1);
    EXPECT_EQ(engine()->errors.depth, 0);
    EXPECT_TRUE(m_caller.inPlace());
    EXPECT_EQ(gpBrevitGlobalParameters, engine()->parameters);

    // Cleared so that the empty list below proves the later calls were turned away before they
    // reached a component.
    componentFakes().calls.clear();
    for (const EntryCase& entry : entryCases()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.call(engine()), EBrevit_EngineError);
        EXPECT_TRUE(m_caller.inPlace());
    }
    EXPECT_TRUE(componentFakes().calls.empty());
    // Destroy still frees the broken engine whole: nothing is left behind.
    EXPECT_EQ(Brevit_Destroy(engine(), nullptr), EBrevit_OK);
    m_engine = nullptr;
    EXPECT_EQ(m_engineAllocator.liveBlocks(), 0u) << m_engineAllocator.describeLeaks();
    EXPECT_TRUE(m_caller.inPlace());
}

// The recorder's return-value records, as "<kind>:<text>".
std::vector<std::string> gRecorded;

void recordName(const char*, int32_t) {}
void recordReturn(int32_t kind, const char* text)
{
    gRecorded.push_back(std::to_string(kind) + ":" + text);
}

// An answer is recorded even when the arguments or the handle are bad, and so is the one of the
// call that breaks the engine. Calls made on an engine already broken leave no record.
TEST_F(CallFrameTest, ResultIsRecordedUnlessTheEngineIsBroken)
{
    DVKRecordFunctions table = {};
    table.functionName = &recordName;
    table.returnValue = &recordReturn;
    DVKRecord_SetFunctions(&table);
    gRecorded.clear();

    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_EQ(Brevit_GetModelSetProperties(engine(), &first, &second), EBrevit_OK);
    EXPECT_EQ(Brevit_GetModelSetProperties(engine(), nullptr, &second), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetModelSetProperties(nullptr, &first, &second), EBrevit_EngineError);
    int32_t count = -1;
    EXPECT_EQ(Brevit_GetNumberStoredModelSets(m_caller.allocator().record(), &count), EBrevit_OK);
    componentFakes().raiseIn = "Decoder_FreeMemory";
    EXPECT_EQ(Brevit_ReleaseUnusedMemory(engine(), 0), EBrevit_EngineError);
    // In order: a good call, a null argument, a null handle, a call that needs no engine, and the
    // raised error. 23 is the kind handed to the recorder, and the answer follows as text.
    EXPECT_EQ((std::vector<std::string>{"23:0 ", "23:4 ", "23:1 ", "23:0 ", "23:1 "}),
              gRecorded);

    gRecorded.clear();
    EXPECT_EQ(Brevit_GetModelSetProperties(engine(), &first, &second), EBrevit_EngineError);
    EXPECT_TRUE(gRecorded.empty());
    DVKRecord_SetFunctions(nullptr);
}

// While an engine is being built there is none to take a context from. The frame uses the given
// allocator, an error stack of its own and no scratch stack, and takes the address of the object
// pointer so that it can mark whatever has been built by the time of an error.
TEST_F(CallFrameTest, EnginelessFrameMarksTheObjectBeingBuiltBroken)
{
    BrevitEngine* building = engine();
    DVKErrStack* seenErrors = nullptr;
    EBrevit result = BrevitPriv_CallEngineless(
        m_engineAllocator.record(), &building, [&]() -> EBrevit {
            seenErrors = DVKErr_GetErrorStack();
            EXPECT_EQ(DVKMem_GetMemoryAllocator(), m_engineAllocator.record());
            EXPECT_EQ(DVKTempMem_GetMemStack(), nullptr);
            EXPECT_EQ(DVKWatchDog_Call(), 0);
            DVKErr_Raise(__FILE__, __LINE__, "loading failed");
        });
    EXPECT_EQ(result, EBrevit_EngineError);
    EXPECT_EQ(building->broken, 1);
    EXPECT_NE(seenErrors, nullptr);
    EXPECT_NE(seenErrors, &m_caller.errors());
    EXPECT_TRUE(m_caller.inPlace());

    // An error may come before there is an object. The frame must then skip the marking and still
    // answer 1.
    BrevitEngine* none = nullptr;
    EXPECT_EQ(BrevitPriv_CallEngineless(m_engineAllocator.record(), &none, []() -> EBrevit {
                  DVKErr_Raise(__FILE__, __LINE__, "no object yet");
              }),
              EBrevit_EngineError);
    EXPECT_TRUE(m_caller.inPlace());
}

// The inner call saves and restores what it finds, which is the outer call's context. The depth of
// 1 is the outer frame's own entry, still there for an error raised later in its body.
TEST_F(CallFrameTest, EntryPointInsideAnotherOnTheSameEngineRestoresTheOuterFrame)
{
    EBrevit inner = EBrevit_OK;
    EBrevit outer = BrevitPriv_Call(engine(), [&](BrevitEngine* e) {
        inner = Brevit_ReleaseUnusedMemory(e, 0);
        EXPECT_EQ(DVKErr_GetErrorStack(), &e->errors);
        EXPECT_EQ(e->errors.depth, 1);
        EXPECT_EQ(DVKMem_GetMemoryAllocator(), m_engineAllocator.record());
        return EBrevit_OK;
    });
    EXPECT_EQ(inner, EBrevit_OK);
    EXPECT_EQ(outer, EBrevit_OK);
    EXPECT_TRUE(m_caller.inPlace());
}

// The frame looks at the broken flag again after the body has returned. An outer body that ignores
// the inner failure and answers OK therefore cannot hide it from the caller.
TEST_F(CallFrameTest, EntryPointWhoseInnerEntryPointBrokeTheEngineAnswersOne)
{
    EBrevit inner = EBrevit_OK;
    EBrevit outer = BrevitPriv_Call(engine(), [&](BrevitEngine* e) {
        componentFakes().raiseIn = "Decoder_FreeMemory";
        inner = Brevit_ReleaseUnusedMemory(e, 0);
        // The outer body does not look at what the inner call answered.
        return EBrevit_OK;
    });
    EXPECT_EQ(inner, EBrevit_EngineError);
    EXPECT_EQ(outer, EBrevit_EngineError);
    EXPECT_EQ(engine()->broken, 1);
    EXPECT_EQ(engine()->errors.depth, 0);
    EXPECT_TRUE(m_caller.inPlace());
    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_EQ(Brevit_GetModelSetProperties(engine(), &first, &second), EBrevit_EngineError);
}

} // namespace
