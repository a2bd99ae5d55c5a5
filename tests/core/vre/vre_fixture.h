// Fixture of the recogniser wrapper's tests: the scripted engine with the
// recognition model file of US English (language 5) present, the suite
// string table holding "String n" for id n, empty fake providers, and a
// check that no engine and no suite block outlives a test.
#pragma once

#include "core/constraints/dvk_constraints.h"
#include "core/string/dvk_string.h"
#include "core/vre/dvk_vre.h"
#include "core/vre/dvk_vre_record.h"
#include "oem/dvk_oem_dirs.h"
#include "sdk/common/dvk_pbook.h"
#include "tests/core/vre/fake_audio_types.h"
#include "tests/core/vre/list_grammar.h"
#include "tests/core/vre/fake_brevit/fake_brevit.h"
#include "tests/sdk/common/fake_oem.h"
#include "tests/sdk/common/fake_oem_pbook.h"
#include "tests/support/suite_memory.h"
#include "tests/support/table_file_writers.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr dvk_lang_Language kEnglish = 5;
inline constexpr dvk_lang_Language kJapanese = 12;

inline const dvk_ucs2_Char* u(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

inline std::u16string text16(const dvk_ucs2_Char* text)
{
    return text == nullptr ? u"(null)" : std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Makes a model file the fake describes.
inline void installModelSet(const std::string& name, const FakeModelSet& set = {})
{
    fakeBrevit().modelSets[name] = set;
    writeTableFile(name, "model set");
}

class VreTest : public SuiteMemoryTest {
protected:
    void SetUp() override
    {
        // The directory lives as long as the process: a grammar or user data
        // an earlier test stored would be loaded instead of built.
        std::filesystem::remove_all(dvkOemWritableDir());
        SuiteMemoryTest::SetUp();
        ensureWorkQueues();
        resetFakeBrevit();
        fakeRecordingPcmType() = DVK_OEM_AUDIO_PCMTYPE_8K;
        fakePlaybackPcmType() = DVK_OEM_AUDIO_PCMTYPE_8K;
        resetFakeOemSettings();
        resetFakeOemPbook();
        dvkPbookUnitTestInit();
        fakeGotoItems().clear();
        fakeHelpItems().clear();
        fakeSongs().clear();
        fakePlaylists().clear();
        fakeRecentCalls().clear();
        StringFileWriter strings;
        strings.strings = numberedStrings(u"String ", 679);
        strings.textLength = 16812;
        writeTableFile("str_enus.bin", strings.bytes());
        strings_ = dvk_string_createStringTable(kEnglish);
        ASSERT_NE(dvk_string_loadStringTableRange(strings_, 0), nullptr);
        installModelSet("lvr_enus.bin");
    }
    void TearDown() override
    {
        dvk_vre_destroy(&vre_);
        dvk_string_destroyStringTable(&strings_);
        EXPECT_EQ(fakeBrevit().live, 0) << "engines left";
        SuiteMemoryTest::TearDown();
    }

    void create(dvk_lang_Language language = kEnglish, int32_t mode = 0)
    {
        ASSERT_EQ(dvk_vre_create(&vre_, language, mode, strings_), 0);
        ASSERT_NE(vre_, nullptr);
    }

    dvk_string_Table* strings_ = nullptr;
    dvk_vre_Recognizer* vre_ = nullptr;
};
