// The recogniser wrapper over the real engine, nothing stood in: the toy
// recogniser's set installed as the US English recognition model file, a
// grammar over a class of its words built by the wrapper's rebuild on "VR",
// and every word spoken through the wrapper's calls of one recognition as
// the central engine makes them. The adapted data it stores is what a new
// recogniser loads.
#include "core/nbest/dvk_nbest.h"
#include "core/vre/dvk_vre.h"
#include "core/vre/dvk_vre_record.h"
#include "oem/dvk_oem_dirs.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_pbook.h"
#include "tests/brevit/api/recognition/toy_recogniser.h"
#include "tests/core/vre/fake_audio_types.h"
#include "tests/core/vre/list_grammar.h"
#include "tests/sdk/common/fake_oem_pbook.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace toy_recogniser;

constexpr dvk_lang_Language kEnglish = 5;
// The value slot of command words.
constexpr int32_t kCommandSlot = 9;

std::atomic<int> s_done, s_error;
void onDone() { ++s_done; }
void onError() { ++s_error; }

std::u16string text16(const dvk_ucs2_Char* text)
{
    return text == nullptr ? u"(null)" : std::u16string(reinterpret_cast<const char16_t*>(text));
}

// What one recognition through the wrapper gave.
struct Heard {
    bool finished = false;
    int32_t memoryErrors = 0;
    int32_t stop = -1;
    int32_t result = -1;
    std::string constraint;
    int32_t entries = 0;
    std::u16string first;       // entry 0's command word
    std::string firstClass;     // and its class
};

class VreEngineTest : public ToyRecogniserTest {
protected:
    void SetUp() override
    {
        ToyRecogniserTest::SetUp();
        liveBefore_ = dvk_mem_liveBlocks();
        ensureWorkQueues();
        fakeRecordingPcmType() = DVK_OEM_AUDIO_PCMTYPE_8K;
        fakePlaybackPcmType() = DVK_OEM_AUDIO_PCMTYPE_8K;
        resetFakeOemPbook();
        dvkPbookUnitTestInit();
        list_ = {&grammar_.constraint, nullptr};
        grammar_.through("goTo");
    }
    void TearDown() override
    {
        runOnVr([&] { dvk_vre_destroy(&vre_); });
        drainVr();
        dvk_mem_failAfter(-1);
        EXPECT_EQ(dvk_mem_liveBlocks(), liveBefore_) << "suite blocks leaked";
        ToyRecogniserTest::TearDown();
    }

    // The toy set as the language's recognition model file, with partial
    // models among its capabilities; the states' means from its own front end.
    void installToySet()
    {
        const std::vector<uint8_t> means = stateMeans(write(toySet({}), "probe.dvk"));
        ASSERT_EQ(means.size(), 8u * 39u);
        model_set::ModelSetSpec spec = toySet(means);
        spec.version.properties[0] = 92;
        // A recognition set holds the grammar the results are parsed with.
        spec.grammar = grammar_file::Spec{};
        write(spec, "lvr_enus.bin");
    }

    void createRecognizer()
    {
        int32_t created = -1;
        runOnVr([&] { created = dvk_vre_create(&vre_, kEnglish, 0, nullptr); });
        ASSERT_EQ(created, 0);
        ASSERT_NE(vre_, nullptr);
    }

    // The grammar rebuilt to its event; the events seen.
    std::pair<int, int> rebuild()
    {
        s_done = s_error = 0;
        int32_t started = -1;
        runOnVr([&] { started = dvk_vre_addConstraintSet(vre_, list_.data(), onDone, onError); });
        EXPECT_EQ(started, 0);
        if (started == 0) {
            EXPECT_TRUE(waitFor([] { return s_done + s_error > 0; }));
        }
        drainVr();
        return {s_done.load(), s_error.load()};
    }

    // The sound of a pron of the set.
    std::vector<int16_t> utterance(uint16_t pron, std::mt19937& random)
    {
        int32_t rate = 0;
        EXPECT_EQ(Brevit_GetSampleRate(vre_->engine, &rate), EBrevit_OK);
        return spokenStates(stateSequence(vre_->engine, pron), rate, random);
    }

    // One recognition in the wrapper's calling order: start; each captured
    // buffer handed over, then frame steps while frames are ready; once the
    // audio is over, steps until recognition finishes; stop; the result.
    Heard hear(const std::vector<int16_t>& samples)
    {
        Heard h;
        runOnVr([&] {
            if (dvk_vre_startRecog(vre_, nullptr, nullptr, list_.data()) != 0)
                return;
            auto steps = [&](int32_t most) {
                for (int32_t n = 0; n < most && !h.finished; ++n) {
                    int32_t processed = 0, memoryError = 0;
                    h.finished = dvk_vre_processFeature(vre_, &processed, &memoryError) == 1;
                    h.memoryErrors += memoryError;
                    if (processed == 0)
                        break;
                }
            };
            bool audioStopped = false;
            for (size_t at = 0; at + kBuffer <= samples.size() && !audioStopped && !h.finished; at += kBuffer) {
                audioStopped = dvk_vre_processPCM(vre_, &samples[at], kBuffer) == 1;
                steps(1000);
            }
            steps(100000);
            h.stop = dvk_vre_stopRecog(vre_, 0);
            dvk_nbest_List* nbest = nullptr;
            h.result = dvk_vre_getResult(vre_, &nbest);
            if (nbest == nullptr)
                return;
            const char* name = nullptr;
            dvk_nbest_getConstraint(nbest, &name);
            h.constraint = name != nullptr ? name : "";
            h.entries = dvk_nbest_getCount(nbest);
            h.first = text16(dvk_nbest_getStr(nbest, 0, kCommandSlot));
            const char* wordClass = dvk_nbest_getWordClass(nbest, 0, kCommandSlot);
            h.firstClass = wordClass != nullptr ? wordClass : "";
            dvk_nbest_destroy(&nbest);
        });
        return h;
    }

    // Each word of the set spoken in turn is entry 0's command word.
    void hearEachWord(std::mt19937& random)
    {
        for (uint16_t pron = 0; pron < 3; ++pron) {
            SCOPED_TRACE("pron " + std::to_string(pron));
            const Heard h = hear(utterance(pron, random));
            EXPECT_TRUE(h.finished) << "recognition did not finish";
            EXPECT_EQ(h.memoryErrors, 0);
            EXPECT_EQ(h.stop, 0);
            EXPECT_EQ(h.result, 0);
            EXPECT_EQ(h.constraint, "toyWords");
            EXPECT_GE(h.entries, 1);
            EXPECT_EQ(h.first, words_.entries[pron]);
            EXPECT_EQ(h.firstClass, "goTo");
        }
    }

    long liveBefore_ = 0;
    dvk_vre_Recognizer* vre_ = nullptr;
    ListClass words_{"goTo", 1, kCommandSlot, {u"call", u"river", u"zed"}};
    ListConstraint grammar_{-2, "toyWords", {&words_.wordClass}};
    std::vector<dvk_constraints_Constraint*> list_;
};

TEST_F(VreEngineTest, EachSpokenWordFillsTheClassSlotAndTheStoredDataLoads)
{
    installToySet();
    int32_t code = -1, info = -1;
    EXPECT_EQ(dvk_vre_isLanguageSupported(kEnglish, 2, &code, &info), 1);
    createRecognizer();
    EXPECT_EQ(dvk_vre_partialModelsSupported(vre_), 1);
    int32_t loaded = -1;
    runOnVr([&] { EXPECT_EQ(dvk_vre_load(vre_, 2, &loaded), 0); });
    EXPECT_EQ(loaded, 0) << "nothing was stored yet";
    EXPECT_EQ(rebuild(), std::make_pair(1, 0));
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 0), 1) << "the rebuild stores the vocabulary half";
    std::mt19937 random(5);
    hearEachWord(random);

    int32_t saved = -1;
    runOnVr([&] { saved = dvk_vre_save(vre_, 2); });
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 2), 1);
    runOnVr([&] { dvk_vre_destroy(&vre_); });
    createRecognizer();
    loaded = -1;
    runOnVr([&] { EXPECT_EQ(dvk_vre_load(vre_, 2, &loaded), 0); });
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(vre_->needsSave, 0);
    // The loaded grammar hears the words without a rebuild.
    hearEachWord(random);
    // And a rebuild over it, as every session starts, keeps it whole.
    EXPECT_EQ(rebuild(), std::make_pair(1, 0));
    hearEachWord(random);
}

// A vocabulary half cut short (its tail lost) beside a sound models half:
// the engine refuses the pair, and the recogniser keeps the models half,
// which holds what the user's adaptation made and nothing builds again,
// loaded, while the vocabulary half goes and the next rebuild makes and
// stores it anew.
TEST_F(VreEngineTest, ADamagedVocabularyHalfTakesNotTheModelsHalfWithIt)
{
    installToySet();
    createRecognizer();
    int32_t loaded = -1;
    runOnVr([&] { EXPECT_EQ(dvk_vre_load(vre_, 2, &loaded), 0); });
    EXPECT_EQ(rebuild(), std::make_pair(1, 0));
    const std::string mark = "the speaker's";
    int32_t saved = -1;
    runOnVr([&] {
        EXPECT_EQ(Brevit_SetClientDataItem(vre_->engine, "mark", static_cast<int32_t>(mark.size()), mark.data()),
                  EBrevit_OK);
        saved = dvk_vre_save(vre_, 1);
    });
    ASSERT_EQ(saved, 0);
    runOnVr([&] { dvk_vre_destroy(&vre_); });
    const std::string vocabulary = dvkOemJoin(dvkOemWritableDir(), "dvk_voc_enus.dat");
    std::filesystem::resize_file(vocabulary, std::filesystem::file_size(vocabulary) / 2);

    createRecognizer();
    loaded = -1;
    int32_t result = -1;
    std::string held;
    runOnVr([&] {
        result = dvk_vre_load(vre_, 2, &loaded);
        int32_t length = -1;
        if (Brevit_GetClientDataInfo(vre_->engine, "mark", &length) == EBrevit_OK && length >= 0) {
            held.resize(static_cast<size_t>(length));
            Brevit_GetClientDataItem(vre_->engine, "mark", held.data());
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(loaded, 0) << "the grammar is to be built again";
    EXPECT_EQ(held, mark);
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 1), 1);
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 0), 0);
    EXPECT_EQ(rebuild(), std::make_pair(1, 0));
    EXPECT_EQ(dvk_vre_exists(kEnglish, 0, 2), 1);
    std::mt19937 random(7);
    hearEachWord(random);
}

// A text is spoken by the language's synthesis-only set when one is
// installed (the English voice beside the toy recognition set): 16-bit PCM
// at the 8 kHz playback rate, a name's worth of it. Without that set the
// toy set has no voice: the start is refused and no PCM type is reported.
TEST_F(VreEngineTest, TextIsSpokenByTheSynthesisOnlySetWhenOneIsInstalled)
{
    installToySet();
    for (const bool withVoice : {false, true}) {
        SCOPED_TRACE(withVoice);
        if (withVoice)
            std::filesystem::copy_file(MERROWIND_TTS_VOICE, pathOf("lvt_enus.bin"));
        createRecognizer();
        EXPECT_EQ(vre_->ttsEngine != nullptr, withVoice);
        const std::u16string text = u"call aaron carter";
        int32_t started = -1, samples = 0, done = 0, rounds = 0;
        dvk_oem_audio_PCMType pcmType = DVK_OEM_AUDIO_PCMTYPE_NONE;
        dvk_oem_audio_VocoderType vocoderType = DVK_OEM_AUDIO_VOCTYPE_NONE;
        runOnVr([&] {
            started = dvk_vre_startTTSFromText(vre_, reinterpret_cast<const dvk_ucs2_Char*>(text.c_str()), 100, 0,
                                               &pcmType, &vocoderType);
            uint8_t buffer[1600];
            while (started == 0 && !done && ++rounds < 1000) {
                int32_t bytes = 0, frames = 0;
                done = dvk_vre_getTTS(vre_, buffer, sizeof buffer, &bytes, &frames);
                samples += bytes / 2;
            }
            dvk_vre_stopTTS(vre_);
        });
        EXPECT_EQ(started, withVoice ? 0 : 1);
        EXPECT_EQ(pcmType, withVoice ? DVK_OEM_AUDIO_PCMTYPE_8K : DVK_OEM_AUDIO_PCMTYPE_NONE);
        if (withVoice) {
            EXPECT_EQ(done, 1);
            EXPECT_GT(samples, 8000 * 8 / 10);
            EXPECT_LT(samples, 8000 * 3);
        }
        runOnVr([&] { dvk_vre_destroy(&vre_); });
    }
}

} // namespace
