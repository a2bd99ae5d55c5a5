// The central engine's life: create and its grammar rebuild, the sets it
// hands to the recogniser, a second create, a language without models,
// starts while the build runs, abort and destroy.
#include "tests/core/ce/ce_fixture.h"

#include "core/constraints/dvk_constraints.h"
#include "core/vre/dvk_vre_record.h"

CeAnswers& ceAnswers()
{
    // The list is built on the first call and lives until the program ends, so answers pile up
    // across engines and tests must clear it before comparing a later create.
    static CeAnswers answers;
    return answers;
}

namespace {

using CeLife = CeTest;

TEST_F(CeLife, AFirstCreateBuildsInFullAndASecondEngineLoadsWhatItStored)
{
    create();
    // A create that has to build answers twice: 6 as the build starts, then 0 when it has ended.
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "create 0"}));
    runOnVr([] {
        dvk_ce_State* state = dvk_ce_getState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->contactsUpdated, 1);
        EXPECT_EQ(state->musicUpdated, 1);
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 1);
    });
    destroyEngine();
    // Without this the comparison below would also see "create 6", "create 0" and "destroy 0" from
    // the first engine.
    ceAnswers().lines.clear();
    create();
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 0"})) << "stored data: no full update";
}

TEST_F(CeLife, APhonebookNeedingAFullUpdateAnswersSixFirstAndIsResetAfterTheBuild)
{
    create();
    // The first engine leaves its grammars stored, and the test above shows that such a start
    // answers 0 alone. The 6 expected below therefore comes from the phonebook's flag.
    destroyEngine();
    ceAnswers().lines.clear();
    fakeOemPbook().fullUpdate = 1;
    create();
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "create 0"}));
    const std::vector<std::string>& calls = fakeOemPbook().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "resetFullUpdateRequired"), calls.end());
}

TEST_F(CeLife, ARequiredBuildThatFailsClearsBothFlagsAndDeletesBothStoredGrammars)
{
    // Every constraint the engine is asked to make is refused.
    fakeBrevit().results["CreateEmptyClassPairConstraint"] = std::deque<EBrevit>(10, EBrevit_EngineError);
    create();
    // The failure is answered as one, not as a finished build.
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "create 9"}));
    runOnVr([] {
        dvk_ce_State* state = dvk_ce_getState();
        EXPECT_EQ(state->contactsUpdated, 0);
        EXPECT_EQ(state->musicUpdated, 0);
        // The build counts as complete even though it failed. Success has to be read from the two
        // flags, not from this call.
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 1);
        // Both sets end with a null pointer, which is what stops the inner loop.
        for (dvk_constraints_Constraint** set : {state->requiredSet, state->optionalSet})
            for (size_t i = 0; set[i] != nullptr; ++i)
                EXPECT_FALSE(fakeBrevitHasConstraint(state->vre->engine, set[i]->name)) << set[i]->name;
    });
}

TEST_F(CeLife, AnOptionalBuildThatFailsClearsOnlyTheMusicFlag)
{
    // The engine refuses every constraint from the first music one on: the
    // required set is built by then.
    fakeBrevit().onCall = [](const std::string& line) {
        // rfind with position 0 is a prefix test. The refusals are queued from inside the hook, so
        // the calls before playMusic still succeed. Queued up front, they would hit the required
        // set instead.
        if (line.rfind("CreateEmptyClassPairConstraint(\"playMusic\"", 0) == 0)
            fakeBrevit().results["CreateEmptyClassPairConstraint"] = std::deque<EBrevit>(10, EBrevit_EngineError);
    };
    create();
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "create 0"}));
    runOnVr([] {
        dvk_ce_State* state = dvk_ce_getState();
        EXPECT_EQ(state->contactsUpdated, 1);
        EXPECT_EQ(state->musicUpdated, 0);
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 1);
        // One constraint of the required set stands for the rest: the failed music build must not
        // take the stored contacts grammar with it.
        EXPECT_TRUE(fakeBrevitHasConstraint(state->vre->engine, state->requiredSet[0]->name));
        for (size_t i = 0; state->optionalSet[i] != nullptr; ++i)
            EXPECT_FALSE(fakeBrevitHasConstraint(state->vre->engine, state->optionalSet[i]->name))
                << state->optionalSet[i]->name;
        // With the hook gone, later calls can no longer queue refusals.
        fakeBrevit().onCall = nullptr;
    });
}

TEST_F(CeLife, PhrasesOfTheSecondStringRangeAreBuiltWhenItsFileIsThere)
{
    // A gate in use whose phrase names its text in the second range (id 4096).
    ConfigFileWriter config = threeGates();
    // Id 4096 is the first id of the second range, so it names strings[0] of the file written
    // below, "Weather".
    config.gates[2].phrases = {4096};
    writeTableFile("dvk_config_gen.bin", config.bytes());
    StringFileWriter second;
    second.locale = "xx";
    second.encoding = 0;
    second.strings = {u"Weather"};
    // Without the file the phrase has no text and the required build fails,
    // which the creation's answer says.
    for (bool file : {false, true}) {
        SCOPED_TRACE(file);
        if (file)
            writeTableFile("vstr_enus.bin", second.bytes());
        ceAnswers().lines.clear();
        fakeOemPbook().fullUpdate = 1;  // everything is built again
        // The recogniser's calls pile up over both passes, so the search for "Weather" starts at
        // the calls this create adds.
        const size_t before = fakeBrevit().calls.size();
        create();
        EXPECT_EQ(answers().back(), file ? "create 0" : "create 9");
        bool built = false;
        for (const std::string& call : fakeBrevitCalls(before))
            built = built || call.find("Weather") != std::string::npos;
        EXPECT_EQ(built, file);
        runOnVr([&] { EXPECT_EQ(dvk_ce_getState()->contactsUpdated, file ? 1 : 0); });
        // The engine must be gone before the next pass, or its create would answer 7 and build
        // nothing.
        destroyEngine();
    }
}

TEST_F(CeLife, ASecondCreateAnswersSevenAndChangesNothing)
{
    create();
    dvk_ce_State* first = nullptr;
    runOnVr([&] { first = dvk_ce_getState(); });
    // The returned 0 does not mean that an engine was made. The refusal comes later, as the answer
    // 7.
    ASSERT_EQ(dvk_app_create(onCreate, nullptr), 0);
    // The first create already gave two answers, 6 and 0, so the second one's is the third.
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(answers().back(), "create 7");
    runOnVr([&] { EXPECT_EQ(dvk_ce_getState(), first); });
}

TEST_F(CeLife, ALanguageWithoutAModelSetAnswersThree)
{
    fakeBrevit().modelSets.clear();
    create();
    // The creation ends with this one answer: no 6 comes first, because no build is started, and
    // no state is left behind.
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 3"}));
    runOnVr([] { EXPECT_EQ(dvk_ce_getState(), nullptr); });
}

TEST_F(CeLife, TheRequiredSetHoldsEveryNonMusicConstraintAndTheOptionalSetTheMusic)
{
    create();
    runOnVr([] {
        dvk_ce_State* state = dvk_ce_getState();
        dvk_constraints_Constraint** statics = dvk_constraints_getConstraintList();
        // The required set is the 59 static constraints that are not music, followed by the
        // dynamic ones. The seven music names listed below make up the optional set.
        ASSERT_EQ(count(state->requiredSet), 59 + count(state->dynamicList));
        std::vector<std::string> music;
        for (size_t i = 0; i < count(state->optionalSet); ++i)
            music.push_back(state->optionalSet[i]->name);
        EXPECT_EQ(music, (std::vector<std::string>{"playMusic", "music", "dkapiSong", "dkapiArtist", "dkapiAlbum",
                                                    "dkapiPlaylist", "dkapiMusic"}));
        // Statics first in list order, then the dynamic ones.
        size_t s = 0;
        for (size_t i = 0; i < 59; ++i) {
            // Steps s over the statics that belong to the optional set. If statics[3] were the
            // first music one, requiredSet[3] would have to be statics[4], and from there s stays
            // ahead of i.
            while (std::find(state->optionalSet, state->optionalSet + 7, statics[s]) != state->optionalSet + 7)
                ++s;
            EXPECT_EQ(state->requiredSet[i], statics[s++]);
        }
        for (size_t i = 0; i < count(state->dynamicList); ++i)
            EXPECT_EQ(state->requiredSet[59 + i], state->dynamicList[i]);
    });
}

TEST_F(CeLife, WithoutPartialModelsTheOptionalSetIsEmpty)
{
    fakeBrevit().modelSets["lvr_enus.bin"].capabilities = 1;
    create();
    runOnVr([] { EXPECT_EQ(count(dvk_ce_getState()->optionalSet), 0u); });
}

TEST_F(CeLife, EveryAllocationFailingInTurnAnswersFourOnceAndLeaksNothing)
{
    // A first engine stores its grammar, so every later one loads it.
    create();
    destroyEngine();
    // Counted after the first engine is gone, so each failing round below is measured against the
    // same state: grammar stored, no engine.
    const long before = dvk_mem_liveBlocks();
    // The loop has no bound of its own. It ends at the first n for which the create gives a lone
    // 0, and the limit at the bottom stops it if that never happens.
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        ceAnswers().lines.clear();
        // The message is made before failures are switched on, so n counts only allocations made
        // while it is being received.
        dvk_msg_Message* message = dvk_ce_newCreateMsg(onCreate, nullptr);
        ASSERT_NE(message, nullptr);
        message->sender = dvk_msg_getMyAddr();
        dvk_ce_setOutOfMemoryTarget(onCreate, nullptr);
        runOnVr([&] {
            // Failures are on just for the receive call, and -1 switches them off again, so the
            // waiting and destroying below run with memory available.
            dvk_mem_failAfter(n);
            dvk_msg_receive(message);
            dvk_mem_failAfter(-1);
        });
        ASSERT_TRUE(answered(1));
        bool engine = false;
        runOnVr([&] { engine = dvk_ce_getState() != nullptr; });
        if (engine) {
            // The engine stands (only an answer may have failed): its build
            // still ends with 0.
            ASSERT_TRUE(waitFor([] { return answers().back() == "create 0"; }));
            if (answers() == std::vector<std::string>{"create 0"}) {
                // Guards against a failure switch that does nothing: the very first round would
                // then end with a lone 0 and the test would have tried no failure.
                EXPECT_GT(n, 10);
                break;
            }
            EXPECT_EQ(answers(), (std::vector<std::string>{"create 4", "create 0"}));
            destroyEngine();
        } else {
            settle();
            // The whole list is compared, so a second answer 4 for the same failure would be
            // caught.
            EXPECT_EQ(answers(), (std::vector<std::string>{"create 4"}));
        }
        runOnVr([] { EXPECT_EQ(dvk_ce_getState(), nullptr); });
        EXPECT_EQ(dvk_mem_liveBlocks(), before);
        ASSERT_LT(n, 100000);
    }
}

TEST_F(CeLife, DestroyGivesEveryBlockBack)
{
    // Counted before the first create, so a block that the engine allocates once and keeps would
    // show up as a leak.
    const long before = dvk_mem_liveBlocks();
    create();
    destroyEngine();
    EXPECT_EQ(answers().back(), "destroy 0");
    EXPECT_EQ(dvk_mem_liveBlocks(), before);
    EXPECT_EQ(fakeBrevit().live, 0);
}

TEST_F(CeLife, DestroyDuringTheBuildStopsItFirst)
{
    const long before = dvk_mem_liveBlocks();
    ASSERT_EQ(dvk_app_create(onCreate, nullptr), 0);
    // Waits for the first answer only. With nothing stored that is the 6, so destroy is asked for
    // while the final answer of the build is still to come.
    ASSERT_TRUE(answered(1));
    ASSERT_EQ(dvk_app_destroy(onDestroy, nullptr), 0);
    // Whatever the build still answers must come before "destroy 0". The answers in between are
    // not checked, since they depend on how far the build got.
    ASSERT_TRUE(waitFor([] { return answers().back() == "destroy 0"; }));
    settle();
    EXPECT_EQ(dvk_mem_liveBlocks(), before);
}

}  // namespace
