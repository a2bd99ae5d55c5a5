// The speech API's requests on the real recognition engine: the reduced
// English model set and suite data the voice session tests use (built once
// per run by the service.voice_data_ci fixture), espeak-ng speech in a voice
// the set is trained on through the desktop capture, entry points from the
// test's thread and notifications back on it.
#include "core/ce/dvk_ce.h"
#include "core/dkapi/dvk_dkapi_engine.h"
#include "core/dkapi/dvk_dkapi_requests.h"
#include "core/vre/dvk_vre.h"
#include "oem/dvk_oem_dirs.h"
#include "sdk/common/dvk_pbook.h"
#include "src/MediaRecorderService.h"
#include "tests/sdk/common/fake_oem.h"
#include "tests/sdk/common/fake_oem_pbook.h"
#include "tests/src/session/voice/spoken_audio.h"
#include "tests/support/audio_session.h"
#include "tests/support/suite_memory.h"
#include "tests/support/table_file_writers.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

const dvk_lang_Language kEnglish = 5;

std::mutex s_lock;
std::vector<std::string> s_notes;

void onNotify(int32_t status, void*)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_notes.push_back("notify " + std::to_string(status));
}

std::vector<std::string> notes()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_notes;
}

// Waits until `count` notifications have come; all of them.
std::vector<std::string> notesAfter(size_t count)
{
    EXPECT_TRUE(waitFor([count] { return notes().size() >= count; })) << ::testing::PrintToString(notes());
    return notes();
}

const dvk_ucs2_Char* u(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

struct Result {
    explicit Result(int32_t capacity) : texts(static_cast<size_t>(capacity))
    {
        record.count = capacity;
        record.texts = texts.data();
    }
    std::vector<std::u16string> got() const
    {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < record.count; ++i)
            out.emplace_back(reinterpret_cast<const char16_t*>(record.texts[i]));
        return out;
    }
    std::vector<dvk_ucs2_Char[256]> texts;
    DKAPI_Result record{-1, 0, nullptr};
};

class DkapiRealEngine : public SuiteMemoryTest {
protected:
    void SetUp() override
    {
        prepareAudioRoot();
        resetFakeOemSettings();
        resetFakeOemPbook();
        dvkPbookUnitTestInit();
        for (const char* name : {"lvr_enus.bin", "str_enus.bin", "img_enus.bin", "prm_enus.bin", "dvk_config_gen.bin"})
            install(name);
        SuiteMemoryTest::SetUp();
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_notes.clear();
        }
        dvk_dkapi_setBusy(0);
        dvk_ce_install();
    }
    void TearDown() override
    {
        if (engine_ != nullptr) {
            const size_t before = notes().size();
            dvk_dkapi_setBusy(0);
            EXPECT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
            notesAfter(before + 1);
            drainVr();
            EXPECT_EQ(engine_, nullptr);
        }
        // The desktop microphone goes on until the recorder stops it: its
        // end is waited for, so no capture outlives the test.
        EXPECT_TRUE(waitFor([] {
            MediaRecorderService* client = MediaRecorderManager::serviceForTesting();
            return client == nullptr || client->getState() == MediaRecorderService::STATE_READY_TO_CAPTURE;
        }));
        dvk_dkapi_setBusy(0);
        dvk_ce_uninstall();
        ::unsetenv("MERROWIND_CAPTURE_WAV");
        SuiteMemoryTest::TearDown();
    }

    // A file of the built English data where the suite finds its files.
    static void install(const char* name)
    {
        const std::string from = std::string(VOICE_DATA_CI_DIR) + "/" + name;
        ASSERT_TRUE(std::filesystem::exists(from)) << from << " is missing: scripts/build-voice-data --commit makes it";
        std::filesystem::create_directories(dvkOemWritableDir());
        std::filesystem::copy_file(from, dvkOemJoin(dvkOemWritableDir(), name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void createEngine()
    {
        ASSERT_EQ(DKAPI_Create(&engine_, kEnglish, 0, onNotify, nullptr), 0);
        ASSERT_EQ(notesAfter(1), (std::vector<std::string>{"notify 0"}));
        ASSERT_NE(engine_, nullptr);
    }

    void say(const std::string& text)
    {
        said_ = text;
        captureFrom(spokenWords(text, wexRootPath("/speech")));
    }

    DKAPI_Handle engine_ = nullptr;
    std::string said_;
};

// A list of three commands; the one said is picked, by its whole text.
TEST_F(DkapiRealEngine, APickFromAListHearsTheItemSaid)
{
    say("redial");
    createEngine();
    const dvk_ucs2_Char* items[] = {u(u"cancel"), u(u"redial|redial"), u(u"help"), nullptr};
    DKAPI_List list = nullptr;
    ASSERT_EQ(DKAPI_CreateList(engine_, items, &list, onNotify, nullptr), 0);
    ASSERT_EQ(notesAfter(2).back(), "notify 0");
    ASSERT_NE(list, nullptr);
    for (int32_t i : {0, 1, 2}) {
        int32_t valid = -1;
        EXPECT_EQ(DKAPI_IsListItemValid(engine_, list, i, &valid), 0);
        EXPECT_EQ(valid, 1) << "item " << i << " cannot be recognised";
    }
    Result result(2);
    ASSERT_EQ(DKAPI_PickFromList(engine_, nullptr, list, &result.record, onNotify, nullptr, 10000), 0);
    EXPECT_EQ(notesAfter(3).back(), "notify 0");
    ASSERT_GE(result.record.count, 1);
    EXPECT_EQ(result.got().front(), u"redial|redial") << "said: " << said_;
    EXPECT_GT(result.record.confidence, 0);
}

// Digits said are heard within the counts asked for; the result is the
// utterance's text, a word a digit. A zero said "oh", as in a phone
// number, is the digit 0.
struct SaidDigits {
    const char* said;
    const char16_t* heard;
};

void PrintTo(const SaidDigits& s, std::ostream* os) { *os << '"' << s.said << '"'; }

class DkapiRealEngineDigits : public DkapiRealEngine, public ::testing::WithParamInterface<SaidDigits> {};

TEST_P(DkapiRealEngineDigits, ADigitsRequestHearsTheDigitsSaid)
{
    say(GetParam().said);
    createEngine();
    Result result(3);
    ASSERT_EQ(DKAPI_Digits(engine_, nullptr, &result.record, 3, 7, onNotify, nullptr, 10000), 0);
    EXPECT_EQ(notesAfter(2).back(), "notify 0");
    ASSERT_GE(result.record.count, 1);
    EXPECT_EQ(result.got().front(), GetParam().heard) << "said: " << said_;
}

INSTANTIATE_TEST_SUITE_P(Said, DkapiRealEngineDigits,
                         ::testing::Values(SaidDigits{"four five six", u"4 5 6"},
                                           SaidDigits{"five five five oh one two", u"5 5 5 0 1 2"},
                                           SaidDigits{"oh four oh", u"0 4 0"}),
                         [](const ::testing::TestParamInfo<SaidDigits>& info) {
                             std::string name;
                             for (const char* c = info.param.said; *c != 0; ++c)
                                 if (*c != ' ')
                                     name += name.empty() || c[-1] == ' ' ? static_cast<char>(std::toupper(*c)) : *c;
                             return name;
                         });

// While a digits request listens, the grammar has its counts; an abort ends
// it (1), answers (0), and the next request is taken.
TEST_F(DkapiRealEngine, ADigitsRequestGivesTheGrammarItsCountsAndAnAbortEndsIt)
{
    captureFrom(std::vector<int16_t>(80000, 0));
    createEngine();
    Result result(1);
    ASSERT_EQ(DKAPI_Digits(engine_, nullptr, &result.record, 2, 5, onNotify, nullptr, 60000), 0);
    runOnVr([] {
        int32_t minimum = 0, maximum = 0;
        dvk_dkapi_getDigitRecogLen(&minimum, &maximum);
        EXPECT_EQ(minimum, 2);
        EXPECT_EQ(maximum, 5);
    });
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    EXPECT_EQ(notesAfter(3), (std::vector<std::string>{"notify 0", "notify 1", "notify 0"}));
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
    const dvk_ucs2_Char* items[] = {u(u"cancel"), nullptr};
    DKAPI_List list = nullptr;
    EXPECT_EQ(DKAPI_CreateList(engine_, items, &list, onNotify, nullptr), 0);
    EXPECT_EQ(notesAfter(4).back(), "notify 0");
}

// A music request against a library of two songs and a playlist. The
// English set has no partial models, so the music grammars of songs,
// artists and albums are not built and every kind of request listens for
// the playlists by name: a playlist said is heard whatever kind was asked
// for, and a song's title said is heard as nothing (no song, no playlist)
// rather than as some other item.
struct SaidMusic {
    const char* said;
    int32_t kind;  // 0 song, 3 playlist, 4 any music item
    std::vector<std::u16string> songs, playlists;
};

void PrintTo(const SaidMusic& s, std::ostream* os) { *os << '"' << s.said << "\" kind " << s.kind; }

class DkapiRealEngineMusic : public DkapiRealEngine, public ::testing::WithParamInterface<SaidMusic> {
protected:
    void TearDown() override
    {
        DkapiRealEngine::TearDown();
        fakeSongs().clear();
        fakePlaylists().clear();
    }
};

TEST_P(DkapiRealEngineMusic, AMusicRequestHearsOnlyThePlaylistsByName)
{
    int32_t code = 0, info = 0;
    ASSERT_EQ(dvk_vre_isLanguageSupported(kEnglish, 2, &code, &info), 0)
        << "the English set now has partial models: its music grammars are built and the cases change";
    fakeSongs() = {{u"Yellow Submarine", u"The Beatles", u"Revolver", u"", u"", u"", 1, 2, 3, false},
                   {u"Hotel California", u"Eagles", u"Hotel California", u"", u"", u"", 4, 5, 6, false}};
    fakePlaylists() = {{u"Road Trip", u"", u"", u"", 7, 1}};
    say(GetParam().said);
    createEngine();
    Result song(2), artist(2), album(2), playlist(2);
    ASSERT_EQ(DKAPI_PickFromMusicLibrary(engine_, nullptr, GetParam().kind, &song.record, &artist.record,
                                         &album.record, &playlist.record, onNotify, nullptr, 10000),
              0);
    EXPECT_EQ(notesAfter(2).back(), "notify 0");
    EXPECT_EQ(song.got(), GetParam().songs) << "said: " << said_;
    EXPECT_EQ(playlist.got(), GetParam().playlists) << "said: " << said_;
    EXPECT_EQ(artist.record.count, 0);
    EXPECT_EQ(album.record.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Said, DkapiRealEngineMusic,
                         ::testing::Values(SaidMusic{"road trip", 3, {}, {u"Road Trip"}},
                                           SaidMusic{"road trip", 0, {}, {u"Road Trip"}},
                                           SaidMusic{"road trip", 4, {}, {u"Road Trip"}},
                                           SaidMusic{"yellow submarine", 0, {}, {}},
                                           SaidMusic{"yellow submarine", 4, {}, {}}),
                         [](const ::testing::TestParamInfo<SaidMusic>& info) {
                             std::string name;
                             for (const char* c = info.param.said; *c != 0; ++c)
                                 if (*c != ' ')
                                     name += name.empty() || c[-1] == ' ' ? static_cast<char>(std::toupper(*c)) : *c;
                             return name + "Kind" + std::to_string(info.param.kind);
                         });

}  // namespace
