// Creation, the language checks and the stored halves.
#include "tests/core/vre/vre_fixture.h"

#include "sdk/common/dvk_file.h"

namespace {

using VreCreateTest = VreTest;

// One table row: the two property words the fake engine reports for a model file, then what
// dvk_vre_isLanguageSupported should answer. recognition is the result for kind 1, partial the
// result for kind 2, and code the value written through the first out pointer.
struct SupportCase {
    uint32_t capabilities;
    uint32_t kindWord;
    int32_t recognition, partial, code;
};

TEST_F(VreCreateTest, SupportFollowsTheModelFileAndItsPropertyWords)
{
    // 92 is 28 | 64, so partial is 1 in exactly the two rows that carry bit 64. The code follows
    // the second word alone: 4 gives 1, 28 gives 2, 30 gives 3 and 7 gives 0, while recognition
    // stays 1 throughout.
    const SupportCase cases[] = {
        {92, 4, 1, 1, 1}, {28, 28, 1, 0, 2}, {28 | 64, 30, 1, 1, 3}, {4, 7, 1, 0, 0},
    };
    for (const SupportCase& c : cases) {
        SCOPED_TRACE(c.capabilities);
        FakeModelSet set;
        set.capabilities = c.capabilities;
        set.kindWord = c.kindWord;
        installModelSet("lvr_enus.bin", set);
        // Starting both at -1 shows that the call writes them: an untouched variable would fail
        // the comparisons with the expected code and with 0.
        int32_t code = -1, info = -1;
        EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 1, &code, &info), c.recognition);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(info, 0);
        EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 2, &code, &info), c.partial);
    }
    // Left unset on purpose of these checks: from here on the return value alone is compared.
    int32_t code, info;
    // No file, or a file whose information does not read.
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 3, &code, &info), 0);
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 4, &code, &info), 0);
    // The fake engine answers EBrevit_BadArgument for an entry marked unreadable, which has to
    // read as "not supported" rather than as a failure of the call.
    fakeBrevit().modelSets["lvr_enus.bin"].readable = false;
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 1, &code, &info), 0);
    // Described but not on disk.
    fakeBrevit().modelSets["lvd_enus.bin"] = {};
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 3, &code, &info), 0);
}

TEST_F(VreCreateTest, AStoredModelSetOfTheLanguageNeedsNoFile)
{
    fakeBrevit().modelSets.clear();
    // The first row carries the words that give recognition for a file in the test above, but for
    // another language. The two English rows differ in their first word, 1 and 0, and that is what
    // parts kind 3 from kind 4 below.
    fakeBrevit().storedSets = {{"dede", 92, 4}, {"enus", 1, 28}, {"enus", 0, 30}};
    int32_t code, info;
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 3, &code, &info), 1);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 4, &code, &info), 1);
    EXPECT_EQ(code, 3);
    // No English row fits kind 1. The "dede" row must not be taken for it, so a 0 here shows that
    // the language name is compared as well as the property words.
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 1, &code, &info), 0);
    // With the count failing, the stored sets cannot be listed and no file is described either, so
    // the set found a moment ago is no longer reported. The scripted answer serves a single call.
    fakeBrevit().results["GetNumberStoredModelSets"] = {EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 3, &code, &info), 0);
}

TEST_F(VreCreateTest, CreationMakesTheEngineFromTheRecognitionFile)
{
    create();
    EXPECT_EQ(vre_->mode, 0);
    EXPECT_EQ(vre_->language, kEnglish);
    EXPECT_EQ(vre_->partialModelsSupported, 1);
    EXPECT_EQ(vre_->stringTable, strings_);
    EXPECT_NE(vre_->engine, nullptr);
    // There is no second engine here, because no synthesis-only model set was installed; the next
    // test adds one.
    EXPECT_EQ(vre_->ttsEngine, nullptr);
    EXPECT_EQ(vre_->dictationPcmType, DVK_OEM_AUDIO_PCMTYPE_NONE);
    EXPECT_EQ(fakeBrevitCalls(0, {"CreateFromBinFile"}),
              std::vector<std::string>{"CreateFromBinFile(\"lvr_enus.bin\")"});
    // Destruction takes the address of the pointer and clears it, and the fake's live count back
    // at 0 shows that the engine went too.
    dvk_vre_destroy(&vre_);
    EXPECT_EQ(vre_, nullptr);
    EXPECT_EQ(fakeBrevit().live, 0);
}

// Engines are numbered in the order they are made, and the fake writes that number first in its
// synthesis log lines. Text goes to engine 2, the synthesis-only one, while word ids stay with
// engine 1: an id is an index into the word table of the engine that gave it out.
TEST_F(VreCreateTest, ASynthesisOnlyFileMakesASecondEngineForTexts)
{
    installModelSet("lvt_enus.bin", FakeModelSet{true, "enus", 0, 4, 8000});
    create();
    ASSERT_NE(vre_->ttsEngine, nullptr);
    EXPECT_EQ(fakeBrevit().live, 2);
    dvk_oem_audio_PCMType pcm;
    dvk_oem_audio_VocoderType vocoder;
    const int32_t ids[] = {1, 2};
    ASSERT_EQ(dvk_vre_startTTSFromText(vre_, u(u"hello"), 100, 0, &pcm, &vocoder), 0);
    ASSERT_EQ(dvk_vre_startTTSFromIds(vre_, ids, 2, 100, 0, &pcm, &vocoder), 0);
    EXPECT_EQ(fakeBrevitCalls(0, {"StartTTS"}),
              (std::vector<std::string>{"StartTTSFromTextU(2, \"hello\", 4, 8000, 100, 0)",
                                        "StartTTSFromIds(1, 2, 4, 8000, 100, 0)"}));
}

TEST_F(VreCreateTest, DictationTakesTheDictationFileAndItsRate)
{
    fakeBrevit().modelSets.clear();
    installModelSet("lvd_enus.bin", FakeModelSet{true, "enus", 1, 4, 16000});
    // Mode 0 does not accept the dictation file and answers 2. It stops before any engine is made,
    // which is why the log below holds one CreateFromBinFile line and not two.
    EXPECT_EQ(dvk_vre_create(&vre_, kEnglish, 0, strings_), 2);
    EXPECT_EQ(vre_, nullptr);
    create(kEnglish, 1);
    // The type comes from the model set's sample rate: 16000 in the installed set becomes the 16K
    // type. A recogniser of mode 0 keeps NONE, as the creation test above checks.
    EXPECT_EQ(vre_->dictationPcmType, DVK_OEM_AUDIO_PCMTYPE_16K);
    EXPECT_EQ(fakeBrevitCalls(0, {"CreateFromBinFile"}),
              std::vector<std::string>{"CreateFromBinFile(\"lvd_enus.bin\")"});
}

// Creation needs a usable recording type before it makes an engine: the answer is 1, created stays
// 0, and the block count returns to where it was. Setting a real type then lets the same call
// succeed, so nothing of the failed attempt stands in the way.
TEST_F(VreCreateTest, ARecordingTypeWithoutARateFailsCreation)
{
    fakeRecordingPcmType() = DVK_OEM_AUDIO_PCMTYPE_NONE;
    const long live = dvk_mem_liveBlocks();
    EXPECT_EQ(dvk_vre_create(&vre_, kEnglish, 0, strings_), 1);
    EXPECT_EQ(vre_, nullptr);
    EXPECT_EQ(dvk_mem_liveBlocks(), live);
    EXPECT_EQ(fakeBrevit().created, 0);
    fakeRecordingPcmType() = DVK_OEM_AUDIO_PCMTYPE_16K;
    create();
}

TEST_F(VreCreateTest, AnUnsupportedLanguageAllocatesNothing)
{
    // Result 2 means that the language has no models, as opposed to 1 for a creation that was
    // tried and failed. Callers can tell the two apart, so the codes must not be merged.
    EXPECT_EQ(dvk_vre_create(&vre_, 7, 0, strings_), 2);
    EXPECT_EQ(vre_, nullptr);
    EXPECT_EQ(fakeBrevit().created, 0);
}

TEST_F(VreCreateTest, AFailedCreationLeavesNoRecogniserAndNoBlock)
{
    installModelSet("lvt_enus.bin", FakeModelSet{true, "enus", 0, 4, 8000});
    for (EBrevit failure : {EBrevit_EngineError, EBrevit_MemoryError, EBrevit_StoredDataError}) {
        // The count is taken anew on each round and before the script is set, so a leak is
        // reported for the failure that caused it and not carried into later rounds.
        const long live = dvk_mem_liveBlocks();
        fakeBrevit().results["CreateFromBinFile"] = {failure};
        EXPECT_EQ(dvk_vre_create(&vre_, kEnglish, 0, strings_), 1);
        EXPECT_EQ(vre_, nullptr);
        EXPECT_EQ(dvk_mem_liveBlocks(), live);
        // The second engine fails: the first goes as well.
        fakeBrevit().results["CreateFromBinFile"] = {kFakeNormal, failure};
        EXPECT_EQ(dvk_vre_create(&vre_, kEnglish, 0, strings_), 1);
        EXPECT_EQ(vre_, nullptr);
        EXPECT_EQ(dvk_mem_liveBlocks(), live);
        EXPECT_EQ(fakeBrevit().live, 0);
    }
}

// The engine short of memory in any of creation's checks (the language,
// the partial models, the synthesis-only set) fails creation as out of
// memory, never as an unsupported language or a lesser recogniser.
TEST_F(VreCreateTest, AnEngineShortOfMemoryInACheckFailsCreation)
{
    installModelSet("lvt_enus.bin", FakeModelSet{true, "enus", 0, 4, 8000});
    // Each script is consumed from the front, one answer per call, and kFakeNormal lets a call
    // through to the fake's ordinary behaviour. The last row therefore lets three readings of
    // model information succeed and fails the fourth.
    const struct {
        const char* call;
        std::deque<EBrevit> script;
    } rows[] = {
        {"GetNumberStoredModelSets", {EBrevit_MemoryError}},
        {"GetBinFileModelSetInfo", {EBrevit_MemoryError}},
        {"GetBinFileModelSetInfo", {kFakeNormal, EBrevit_MemoryError}},
        {"GetBinFileModelSetInfo", {kFakeNormal, kFakeNormal, kFakeNormal, EBrevit_MemoryError}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.call) + " " + std::to_string(r.script.size()));
        const long live = dvk_mem_liveBlocks();
        fakeBrevit().results[r.call] = r.script;
        EXPECT_EQ(dvk_vre_create(&vre_, kEnglish, 0, strings_), 1);
        // Answers that creation did not reach would otherwise still be waiting when the next row
        // runs, and would fail the wrong call there.
        fakeBrevit().results.clear();
        EXPECT_EQ(vre_, nullptr);
        EXPECT_EQ(dvk_mem_liveBlocks(), live);
        EXPECT_EQ(fakeBrevit().live, 0);
    }
}

// Walks the point of failure forward one allocation at a time until creation gets through. The
// fake engine takes a block from the caller's allocator as well, so the making of both engines is
// among the points that fail.
TEST_F(VreCreateTest, EveryAllocationFailingInTurnFailsCreationCleanly)
{
    installModelSet("lvt_enus.bin", FakeModelSet{true, "enus", 0, 4, 8000});
    for (long n = 0;; ++n) {
        // Bounds the loop: if creation kept failing, for instance because it no longer works at
        // all, the test would otherwise never end.
        ASSERT_LT(n, 200);
        const long live = dvk_mem_liveBlocks();
        dvk_mem_failAfter(n);
        const int32_t result = dvk_vre_create(&vre_, kEnglish, 0, strings_);
        // Switched off before the result is looked at, so that the checks and the clean-up that
        // follow can allocate again.
        dvk_mem_failAfter(-1);
        if (result == 0) {
            // Made whole: a check short of memory never reads as "no
            // synthesis-only set" or "no partial models".
            EXPECT_NE(vre_->ttsEngine, nullptr) << "allocation " << n;
            EXPECT_EQ(vre_->partialModelsSupported, 1) << "allocation " << n;
            break;
        }
        // Short of memory, never "language not supported".
        EXPECT_EQ(result, 1) << "allocation " << n;
        EXPECT_EQ(vre_, nullptr);
        EXPECT_EQ(dvk_mem_liveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(fakeBrevit().live, 0);
    }
}

// ---- Stored halves ------------------------------------------------------------------------------

class VreStorageTest : public VreTest {
protected:
    void SetUp() override
    {
        VreTest::SetUp();
        create();
        // Taken after creation, so that storageCalls looks at what the test itself causes and not
        // at calls made while the recogniser was set up.
        start_ = fakeBrevit().calls.size();
    }
    std::vector<std::string> storageCalls()
    {
        return fakeBrevitCalls(start_, {"LoadFromStoragePair", "SaveToStoragePair"});
    }
    size_t start_ = 0;
};

// The second argument picks the halves: 0 the vocabulary, 1 the models, 2 both. A half whose file
// is missing is passed to the engine as null, logged as none, and with neither there the engine is
// not called at all.
TEST_F(VreStorageTest, LoadingAsksOnlyForTheHalvesThatAreThere)
{
    int32_t loaded = -1;
    EXPECT_EQ(dvk_vre_load(vre_, 2, &loaded), 0);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(vre_->needsSave, 1);
    EXPECT_TRUE(storageCalls().empty());

    writeTableFile("dvk_mdl_enus.dat", "fake models\n");
    EXPECT_EQ(dvk_vre_load(vre_, 2, &loaded), 0);
    // Asking for both while the models half alone exists still counts as loaded and clears
    // needsSave; the missing vocabulary half is not an error.
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(vre_->needsSave, 0);
    writeTableFile("dvk_voc_enus.dat", "fake vocabulary\n");
    EXPECT_EQ(dvk_vre_load(vre_, 0, &loaded), 0);
    EXPECT_EQ(dvk_vre_load(vre_, 1, &loaded), 0);
    EXPECT_EQ(dvk_vre_load(vre_, 2, &loaded), 0);
    EXPECT_EQ(storageCalls(), (std::vector<std::string>{
                                  "LoadFromStoragePair(\"dvk_mdl_enus.dat\", none)",
                                  "LoadFromStoragePair(none, \"dvk_voc_enus.dat\")",
                                  "LoadFromStoragePair(\"dvk_mdl_enus.dat\", none)",
                                  "LoadFromStoragePair(\"dvk_mdl_enus.dat\", \"dvk_voc_enus.dat\")",
                              }));
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 0), 1);
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 2), 1);
    EXPECT_EQ(dvk_vre_exists(kEnglish, 1, 1), 0);
    // Halves are numbered 0 to 2, and 3 answers "not there" although both files exist.
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 3), 0);
}

// Stored data the engine refuses is removed and the engine made afresh. A
// refused pair takes only the vocabulary half with it when the models half
// loads alone: that half holds the user's adaptation, which no update builds
// again, and the vocabulary half only what the next update does.
TEST_F(VreStorageTest, UnreadableDataIsRemovedAndTheEngineMadeAfresh)
{
    // The engine number counts the refusals: the recogniser starts with engine 1 and each refused
    // load costs a fresh one. One refusal leaves engine 2. In the second row the pair is refused,
    // then the models half alone, which leaves engine 3 with nothing loaded.
    struct Case {
        const char* what;
        int32_t asked;                 // dvk_vre_load's what
        std::deque<EBrevit> answers;   // of the engine's loads, in turn
        bool modelsKept, vocabularyKept;
        int32_t engine;                // serial of the engine left
        bool loadedModels;             // it holds the stored models half
    };
    const Case cases[] = {
        {"the pair refused, its models half loads alone", 2, {EBrevit_StoredDataError}, true, false, 2, true},
        {"the pair refused, its models half too", 2, {EBrevit_StoredDataError, EBrevit_StoredDataError}, false, false,
         3, false},
        {"the vocabulary half alone", 0, {EBrevit_StoredDataError}, true, false, 2, false},
        {"the models half alone", 1, {EBrevit_StoredDataError}, false, true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Destroyed before the reset, because destruction lowers the fake's live count; done the
        // other way round the count would go to -1 and the check for one live engine would fail.
        // The reset also starts the serials at 1 again for each row.
        dvk_vre_destroy(&vre_);
        resetFakeBrevit();
        installModelSet("lvr_enus.bin");
        create();
        writeTableFile("dvk_mdl_enus.dat", "fake models\nadapted\n");
        writeTableFile("dvk_voc_enus.dat", "fake vocabulary\n");
        fakeBrevit().results["LoadFromStoragePair"] = c.answers;
        int32_t loaded = -1;
        EXPECT_EQ(dvk_vre_load(vre_, c.asked, &loaded), 0);
        // Zero even in the first row, where the models half did go in: loaded speaks for all that
        // was asked, and the vocabulary has to be built again. needsSave below is set for the same
        // reason whenever the vocabulary was among the halves asked for.
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(dvk_file_fexist("dvk_mdl_enus.dat") != 0, c.modelsKept);
        EXPECT_EQ(dvk_file_fexist("dvk_voc_enus.dat") != 0, c.vocabularyKept);
        // What an engine read before it stopped is gone with it.
        EXPECT_EQ(fakeBrevitSerial(vre_->engine), c.engine);
        EXPECT_EQ(fakeBrevitLoadedAnything(vre_->engine), c.loadedModels);
        EXPECT_EQ(fakeBrevit().live, 1);
        EXPECT_EQ(vre_->needsSave, c.asked != 1 ? 1 : 0);
    }

    // No fresh engine to be had: the call fails and the old one stays.
    writeTableFile("dvk_voc_enus.dat", "fake vocabulary\n");
    // Continues with engine 2 from the last row. The data is refused, its file is removed, and
    // then the replacement cannot be made, so the serial must still be 2: the old engine may be
    // given up once a new one is in hand, not before.
    fakeBrevit().results["LoadFromStoragePair"] = {EBrevit_StoredDataError};
    fakeBrevit().results["CreateFromBinFile"] = {EBrevit_MemoryError};
    int32_t loaded = -1;
    EXPECT_EQ(dvk_vre_load(vre_, 0, &loaded), 1);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(fakeBrevitSerial(vre_->engine), 2);
    EXPECT_FALSE(dvk_file_fexist("dvk_voc_enus.dat"));
}

TEST_F(VreStorageTest, SavedHalvesLoadIntoANewRecogniser)
{
    ListClass names("names", 0, 20, {u"Ann Lee", u"Bob"});
    int32_t classId = 0;
    ASSERT_EQ(Brevit_AddClass(vre_->engine, "names", 0, 0, 0, 0, 0, &classId), 0);
    ListConstraint constraint(-2, "names", {&names.wordClass});
    ASSERT_EQ(dvk_vre_rebuildMembers(vre_, &constraint.constraint), 0);
    ASSERT_EQ(dvk_vre_save(vre_, 2), 0);
    // The new engine starts with an empty word table, so the names found at the end can have come
    // from the files alone.
    dvk_vre_destroy(&vre_);
    create();
    int32_t loaded = -1;
    ASSERT_EQ(dvk_vre_load(vre_, 2, &loaded), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), (std::vector<std::u16string>{u"Ann Lee", u"Bob"}));
}

// A save writes each half under a temporary name first: one cut short (a
// power loss, a killed process) leaves that file, which nothing reads. The
// next load removes those of both halves of its language, empty or not, and
// leaves the stored halves and other languages' files alone.
TEST_F(VreStorageTest, LeftoversOfSavesCutShortAreRemovedByTheNextLoad)
{
    const std::string suffix = kBrevitStorageTemporarySuffix;
    writeTableFile("dvk_voc_enus.dat", "fake vocabulary\n");
    writeTableFile("dvk_voc_enus.dat" + suffix, "");
    writeTableFile("dvk_mdl_enus.dat" + suffix, "fake mod");
    writeTableFile("dvk_voc_dede.dat" + suffix, "fake vocab");
    // Looks at the writable directory itself instead of asking dvk_file, so an empty leftover
    // counts as present.
    const auto present = [](const std::string& name) {
        return std::filesystem::exists(dvkOemJoin(dvkOemWritableDir(), name.c_str()));
    };
    int32_t loaded = -1;
    EXPECT_EQ(dvk_vre_load(vre_, 0, &loaded), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(present("dvk_voc_enus.dat" + suffix));
    EXPECT_FALSE(present("dvk_mdl_enus.dat" + suffix));
    EXPECT_TRUE(present("dvk_voc_enus.dat"));
    EXPECT_TRUE(present("dvk_voc_dede.dat" + suffix));
    EXPECT_EQ(storageCalls(), (std::vector<std::string>{"LoadFromStoragePair(none, \"dvk_voc_enus.dat\")"}));
}

// Removal is kept for data the engine reports as unreadable. A wrong state says nothing about the
// file, so the call fails with 1 and the stored half must survive.
TEST_F(VreStorageTest, OtherLoadFailuresAnswerOne)
{
    writeTableFile("dvk_voc_enus.dat", "fake vocabulary\n");
    fakeBrevit().results["LoadFromStoragePair"] = {EBrevit_WrongState};
    int32_t loaded = -1;
    EXPECT_EQ(dvk_vre_load(vre_, 0, &loaded), 1);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(dvk_file_fexist("dvk_voc_enus.dat"));
}

TEST_F(VreStorageTest, SavingWritesTheAskedHalvesAndReportsAWriteFailureAsThree)
{
    EXPECT_EQ(dvk_vre_save(vre_, 0), 0);
    EXPECT_EQ(dvk_vre_save(vre_, 1), 0);
    EXPECT_EQ(dvk_vre_save(vre_, 2), 0);
    // Two answers for the next two saves: a storage write error comes back as 3 and an engine
    // error as 1. The fake logs a call before it fails, hence five lines for five saves.
    fakeBrevit().results["SaveToStoragePair"] = {EBrevit_StorageWriteError, EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_save(vre_, 2), 3);
    EXPECT_EQ(dvk_vre_save(vre_, 2), 1);
    EXPECT_EQ(storageCalls(), (std::vector<std::string>{
                                  "SaveToStoragePair(none, \"dvk_voc_enus.dat\")",
                                  "SaveToStoragePair(\"dvk_mdl_enus.dat\", none)",
                                  "SaveToStoragePair(\"dvk_mdl_enus.dat\", \"dvk_voc_enus.dat\")",
                                  "SaveToStoragePair(\"dvk_mdl_enus.dat\", \"dvk_voc_enus.dat\")",
                                  "SaveToStoragePair(\"dvk_mdl_enus.dat\", \"dvk_voc_enus.dat\")",
                              }));
}

TEST_F(VreStorageTest, RemovalTakesTheAskedHalvesOfEveryLanguage)
{
    for (const char* name : {"dvk_voc_enus.dat", "dvk_mdl_enus.dat", "dvk_voc_dede.dat", "dvk_dict_voc_enus.dat"})
        writeTableFile(name, "x");
    EXPECT_EQ(dvk_vre_remove(vre_, 1), 0);
    EXPECT_FALSE(dvk_file_fexist("dvk_mdl_enus.dat"));
    EXPECT_TRUE(dvk_file_fexist("dvk_voc_enus.dat"));
    // The first argument picks the halves and the second the mode: (0, 0) takes the vocabulary of
    // both languages in mode 0 and leaves the dictation file. (2, 1) then takes both halves of
    // mode 1, which includes that file.
    EXPECT_EQ(dvk_vre_removeAll(0, 0), 0);
    EXPECT_FALSE(dvk_file_fexist("dvk_voc_enus.dat"));
    EXPECT_FALSE(dvk_file_fexist("dvk_voc_dede.dat"));
    EXPECT_TRUE(dvk_file_fexist("dvk_dict_voc_enus.dat"));
    EXPECT_EQ(dvk_vre_removeAll(2, 1), 0);
    EXPECT_FALSE(dvk_file_fexist("dvk_dict_voc_enus.dat"));
}

TEST_F(VreStorageTest, AdaptationStatusComesFromTheEngine)
{
    int32_t adapted = -1;
    EXPECT_EQ(dvk_vre_isSystemAdapted(vre_, &adapted), 0);
    EXPECT_EQ(adapted, 0);
    // A status that cannot be read is passed on as a failure of the call, not as "not adapted".
    fakeBrevit().results["GetEnrollmentStatus"] = {EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_isSystemAdapted(vre_, &adapted), 1);
    EXPECT_EQ(dvk_vre_partialModelsSupported(vre_), 1);
}

}  // namespace
