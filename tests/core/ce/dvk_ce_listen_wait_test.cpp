// A session of command recognition starts while the grammar build still
// runs: its first listening waits for the build's end instead of failing.
#include "tests/core/ce/ce_fixture.h"

#include "core/constraints/dvk_constraints.h"
#include "core/vre/dvk_vre_record.h"
#include "sdk/common/dvk_ui.h"

#include <algorithm>

namespace {

int s_context = 7;

class CeListenWait : public CeTest {
protected:
    void TearDown() override
    {
        CeTest::TearDown();
        scriptedUseSpec("newRoot", nullptr);
    }
    static bool called(const std::string& prefix)
    {
        bool found = false;
        runOnVr([&] {
            for (const std::string& c : scriptedCalls())
                found = found || c.rfind(prefix, 0) == 0;
        });
        return found;
    }
    ScriptedModule root_;
};

// Create, a start of command recognition and a skip of the root's prompts
// are received in one step, so the root asks to listen while the build's
// next step is still queued. The listening follows the build's end; the
// application hears no out-of-memory failure.
TEST_F(CeListenWait, AListeningAskedForDuringTheBuildStartsOnceTheBuildIsDone)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    root_.hasConstraints = true;
    root_.constraints = {&yesno_constraint};
    scriptedUseSpec("newRoot", &root_);
    dvk_app_Notifications table{};
    table.notifyExit = onExit;
    std::vector<dvk_msg_Message*> requests = {
        dvk_ce_newCreateMsg(onCreate, nullptr),
        dvk_ce_newStartMsg(&table, &s_context, DVK_CE_MODE_CMD_RECOG),
        dvk_ce_newHandleEventMsg(DVK_UI_EVENT_SKIP, 0),
    };
    for (dvk_msg_Message* message : requests) {
        ASSERT_NE(message, nullptr);
        message->sender = dvk_msg_getMyAddr();
    }
    dvk_ce_setOutOfMemoryTarget(onExit, &s_context);
    runOnVr([&] {
        for (dvk_msg_Message* message : requests)
            dvk_msg_receive(message);
        EXPECT_EQ(dvk_ce_getState()->vre->rebuildInProgress, 1) << "the build ended before the listening was asked";
    });
    // The build's answer is sent before the listening starts, but reaches
    // this thread through its own loop.
    ASSERT_TRUE(waitFor([] {
        const std::vector<std::string> heard = answers();
        return std::find(heard.begin(), heard.end(), "exit 4 ctx") != heard.end() ||
               (called("vcm_root.handleResult(") &&
                std::find(heard.begin(), heard.end(), "create 0") != heard.end());
    })) << ::testing::PrintToString(answers());
    EXPECT_TRUE(called("vcm_root.handleResult(")) << "nothing was heard";
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "create 0"}));
}

// An abort during the build stops it. A start of command recognition that
// follows, once the abort is answered or while the build is still stopping,
// needs the grammars again: the build runs again and the listening waits
// for it, instead of failing as out of memory.
TEST_F(CeListenWait, AStartAfterAnAbortDuringTheBuildListensOnceTheBuildIsDone)
{
    struct Case {
        const char* name;
        bool startWhileStopping;  // else once the abort is answered
    };
    const Case cases[] = {{"after the abort's answer", false}, {"while the build stops", true}};
    captureFrom(std::vector<int16_t>(8000, 100));
    root_.hasConstraints = true;
    root_.constraints = {&yesno_constraint};
    scriptedUseSpec("newRoot", &root_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyEngine();
        ceAnswers().lines.clear();
        runOnVr([] { scriptedCalls().clear(); });
        // The first case stored its grammar: the next create builds anew.
        fakeOemPbook().fullUpdate = 1;
        dvk_app_Notifications table{};
        table.notifyExit = onExit;
        std::vector<dvk_msg_Message*> requests = {dvk_ce_newCreateMsg(onCreate, nullptr),
                                                  dvk_ce_newAbortMsg(onAbort, nullptr)};
        std::vector<dvk_msg_Message*> later = {dvk_ce_newStartMsg(&table, &s_context, DVK_CE_MODE_CMD_RECOG),
                                               dvk_ce_newHandleEventMsg(DVK_UI_EVENT_SKIP, 0)};
        if (c.startWhileStopping) {
            requests.insert(requests.end(), later.begin(), later.end());
            later.clear();
        }
        for (dvk_msg_Message* message : requests) {
            ASSERT_NE(message, nullptr);
            message->sender = dvk_msg_getMyAddr();
        }
        for (dvk_msg_Message* message : later) {
            ASSERT_NE(message, nullptr);
            message->sender = dvk_msg_getMyAddr();
        }
        dvk_ce_setOutOfMemoryTarget(onExit, &s_context);
        runOnVr([&] {
            for (dvk_msg_Message* message : requests)
                dvk_msg_receive(message);
            EXPECT_EQ(dvk_ce_getState()->vre->rebuildInProgress, 1) << "the build stopped before the abort";
        });
        if (!c.startWhileStopping) {
            ASSERT_TRUE(waitFor([] {
                const std::vector<std::string> heard = answers();
                return std::find(heard.begin(), heard.end(), "abort 0") != heard.end();
            }));
            runOnVr([&] {
                for (dvk_msg_Message* message : later)
                    dvk_msg_receive(message);
            });
        }
        ASSERT_TRUE(waitFor([] {
            const std::vector<std::string> heard = answers();
            return std::find(heard.begin(), heard.end(), "exit 4 ctx") != heard.end() ||
                   (called("vcm_root.handleResult(") &&
                    std::find(heard.begin(), heard.end(), "create 0") != heard.end());
        })) << ::testing::PrintToString(answers());
        EXPECT_TRUE(called("vcm_root.handleResult(")) << "nothing was heard";
        EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "abort 0", "create 0"}));
    }
}

}  // namespace
