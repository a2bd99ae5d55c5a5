/*
 * Checks the string table against files the tests write themselves, once with the files mapped and
 * once with them read into memory. Range 0 is a language's main file, with ids from 0, and has to
 * match that language's descriptor; range 1 has ids from 4096 and is checked only against its own
 * contents. A test writes the file first, then loads the range, asks for strings and destroys the
 * table. Spoiled files and short memory take the same path and must end in a refusal or a missing
 * string.
 */
#include "core/string/dvk_string.h"

#include "core/lang/dvk_dvkrc.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mmap.h"
#include "tests/support/log_capture.h"
#include "tests/support/suite_memory.h"
#include "tests/support/table_file_writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies up to the terminator. A missing string becomes "(null)", so a failed comparison prints
// that text and does not read through a null pointer.
std::u16string text(const dvk_ucs2_Char* s)
{
    return s == nullptr ? u"(null)" : std::u16string(reinterpret_cast<const char16_t*>(s));
}

const dvk_ucs2_Char* ucs2(const std::u16string& s)
{
    // The result points into s. A temporary passed here lives until the end of the full
    // expression, so the pointer may be used as a call argument but not kept for a later
    // statement.
    return reinterpret_cast<const dvk_ucs2_Char*>(s.c_str());
}

// The main file of a described language: its encoding, "String n" (or the
// bare numbers) and the descriptor's text length.
StringFileWriter mainFile(dvk_lang_Language language, const std::u16string& prefix = u"String ")
{
    const dvk_dvkrc_StringTable* d = dvk_dvkrc_getStringTable(language);
    StringFileWriter w;
    w.locale = d->locale;
    w.encoding = d->encoding;
    w.strings = numberedStrings(prefix, 679);
    w.textLength = d->textLength;
    return w;
}

// A table of the language with the range loaded (NULL when refused).
dvk_string_Table* loaded(dvk_lang_Language language, int range)
{
    dvk_string_Table* table = dvk_string_createStringTable(language);
    if (table != nullptr && dvk_string_loadStringTableRange(table, range) == nullptr)
        dvk_string_destroyStringTable(&table);
    // Destroying the table also sets the pointer to null, so this one return covers a failed
    // creation, a refused load and success.
    return table;
}

// Both load paths: mapped, then read into memory.
class StringTableTest : public SuiteMemoryTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SuiteMemoryTest::SetUp();
        // True refuses mapping and so forces the load that reads into memory. The switch is not
        // tied to a table, which is why TearDown has to turn it off again for the tests that
        // follow.
        dvk_mmap_refuseMapping(GetParam());
    }
    void TearDown() override
    {
        dvk_mmap_refuseMapping(false);
        SuiteMemoryTest::TearDown();
    }
};

TEST_P(StringTableTest, MainFilesOfBothEncodingsLoad)
{
    const std::string enus = mainFile(5).bytes(), dede = mainFile(1).bytes();
    EXPECT_EQ(enus.size(), 19580u);
    EXPECT_EQ(dede.size(), 43002u);
    writeTableFile("str_enus.bin", enus);
    writeTableFile("str_dede.bin", dede);
    for (dvk_lang_Language language : {5, 1}) {
        dvk_string_Table* table = loaded(language, 0);
        ASSERT_NE(table, nullptr) << language;
        // A range read into memory owns its buffers and has to free them; a mapped one must not,
        // as its strings lie in the mapping.
        EXPECT_EQ(table->ranges[0]->ownsBuffers, GetParam() ? 1 : 0);
        for (int32_t id : {0, 9, 10, 100, 678}) {
            // The string is handed over to the caller, who has to destroy it; compareString gives
            // nothing to free.
            dvk_ucs2_Char* s = dvk_string_getString(table, id);
            std::string digits = std::to_string(id);
            std::u16string expected = u"String " + std::u16string(digits.begin(), digits.end());
            EXPECT_EQ(text(s), expected);
            EXPECT_EQ(dvk_string_compareString(table, id, ucs2(expected)), 0);
            dvk_ucs2_destroy(&s);
        }
        // The sign is that of the table's string against the given one: "String 5" sorts before
        // "String 6" and, being longer, after its own prefix "String".
        EXPECT_LT(dvk_string_compareString(table, 5, ucs2(u"String 6")), 0);
        EXPECT_GT(dvk_string_compareString(table, 5, ucs2(u"String")), 0);
        EXPECT_EQ(dvk_string_loadStringTableRange(table, 0), table);  // kept
        dvk_string_destroyStringTable(&table);
        EXPECT_EQ(table, nullptr);
    }
}

TEST_P(StringTableTest, EveryDescriptorAcceptsAFileOfItsEncodingAndLength)
{
    for (dvk_lang_Language language = 0; language < 30; ++language) {
        // Language numbers without a descriptor have no main file to check and are passed over.
        const dvk_dvkrc_StringTable* d = dvk_dvkrc_getStringTable(language);
        if (d == nullptr)
            continue;
        SCOPED_TRACE(d->locale);
        // The Chinese descriptors hold too few characters for "String n".
        const bool shortTexts = d->textLength < 7359;
        // The 679 numbers have 10 + 180 + 1737 = 1927 digits. With "String " before each (7 x 679
        // = 4753) and 679 terminators that makes 7359 characters, the least the long form needs;
        // the bare numbers get by with 2606.
        StringFileWriter w = mainFile(language, shortTexts ? u"" : u"String ");
        writeTableFile(std::string("str_") + d->locale + ".bin", w.bytes());
        dvk_string_Table* table = loaded(language, 0);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(dvk_string_compareString(table, 678, ucs2(shortTexts ? u"678" : u"String 678")), 0);
        dvk_string_destroyStringTable(&table);
    }
}

TEST_P(StringTableTest, RangeOneIsTakenAsItIs)
{
    // The locale and magic would not pass for a main file, yet range 1 takes them. Its file name
    // starts with "vstr_", that of range 0 with "str_".
    StringFileWriter vs;
    vs.locale = "xx";
    vs.magic = 7;
    vs.encoding = 0;
    vs.strings = {u"\u65E5\u672C", u"Two"};
    writeTableFile("vstr_jajp.bin", vs.bytes());
    writeTableFile("str_jajp.bin", mainFile(5).bytes());

    dvk_string_Table* table = dvk_string_createStringTable(12);
    EXPECT_EQ(dvk_string_loadStringTableRange(table, 0), nullptr);  // no descriptor
    EXPECT_EQ(table->ranges[0], nullptr);
    // Before range 1 loads: nothing, and no assertion.
    EXPECT_EQ(dvk_string_getString(table, 4096), nullptr);
    // The answer for a string that is not there is -1, the same as for one that sorts lower, so
    // only 0 tells a caller anything certain.
    EXPECT_EQ(dvk_string_compareString(table, 4096, ucs2(u"Two")), -1);
    ASSERT_EQ(dvk_string_loadStringTableRange(table, 1), table);
    dvk_ucs2_Char* first = dvk_string_getString(table, 4096);
    EXPECT_EQ(text(first), u"\u65E5\u672C");
    dvk_ucs2_destroy(&first);
    EXPECT_EQ(dvk_string_compareString(table, 4097, ucs2(u"Two")), 0);
    // At the file's count.
    EXPECT_EQ(dvk_string_getString(table, 4098), nullptr);
    EXPECT_EQ(dvk_string_compareString(table, 4098, ucs2(u"Two")), -1);
    // An id far past the end behaves like the first one past it: 8190 is index 4094 in a file of
    // two strings.
    EXPECT_EQ(dvk_string_compareString(table, 8190, ucs2(u"Two")), -1);

    // Entries of 8 bytes, a string id followed by a number. The search compares the string behind
    // each id: 4096 is the Japanese one, 4097 is "Two", so the second entry, at pairs[2], is the
    // answer.
    const int32_t pairs[] = {4096, 11, 4097, 22, 4096, 33};
    const void* found = dvk_string_findEntry(table, pairs, 8, sizeof pairs, ucs2(u"Two"));
    EXPECT_EQ(found, &pairs[2]);
    EXPECT_EQ(dvk_string_findEntry(table, pairs, 8, sizeof pairs, ucs2(u"Three")), nullptr);
    EXPECT_EQ(dvk_string_findEntry(table, pairs, 8, 0, ucs2(u"Two")), nullptr);
    // Twelve bytes are one and a half entries. The assertion fires in a child process, so the
    // table here is untouched and can still be unloaded below.
    EXPECT_DEATH(dvk_string_findEntry(table, pairs, 8, 12, ucs2(u"Two")), "totalSize % entrySize == 0");
    dvk_string_unloadStringTableRange(table, 1);
    EXPECT_EQ(dvk_string_compareString(table, 4097, ucs2(u"Two")), -1);
    dvk_string_destroyStringTable(&table);
}

TEST_P(StringTableTest, MainFilesOfAnotherBuildAreRefused)
{
    struct Case {
        const char* name;
        void (*change)(StringFileWriter&);
    };
    // A case spoils one thing in an otherwise good file, so nothing else can explain the refusal.
    // The last cut, 19579, is one below the full size of 19580 bytes.
    const Case cases[] = {
        {"version", [](StringFileWriter& w) { w.version = "20110107.1.17"; }},
        {"locale", [](StringFileWriter& w) { w.locale = "enuk"; }},
        {"magic", [](StringFileWriter& w) { w.magic = 0x12345679; }},
        {"encoding", [](StringFileWriter& w) { w.encoding = 2; }},
        {"count", [](StringFileWriter& w) { w.count = 678; }},
        {"text length", [](StringFileWriter& w) { w.textLength = 16811; }},
        {"header only", [](StringFileWriter& w) { w.cutTo = 48; }},
        {"one byte short", [](StringFileWriter& w) { w.cutTo = 19579; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringFileWriter w = mainFile(5);
        c.change(w);
        writeTableFile("str_enus.bin", w.bytes());
        LogCapture log;
        EXPECT_EQ(loaded(5, 0), nullptr);
        // Which file, and why: the phone's log is all a damaged pack leaves.
        EXPECT_TRUE(log.contains("string table ") && log.contains("str_enus.bin refused: "));
    }
    // The good file has to replace the last spoiled one before the assertions on ids can be tried
    // on a loaded table.
    writeTableFile("str_enus.bin", mainFile(5).bytes());
    dvk_string_Table* table = loaded(5, 0);
    ASSERT_NE(table, nullptr);
    // The main file's ids are fixed at 0 to 678, so one outside them is a caller's mistake and
    // asserts, where range 1 answers null or -1.
    EXPECT_DEATH(dvk_string_getString(table, 679), "id < DVK_STR_MAX");
    EXPECT_DEATH(dvk_string_compareString(table, -1, ucs2(u"x")), "id >= DVK_STR_FIRST");
    dvk_string_destroyStringTable(&table);
    table = dvk_string_createStringTable(5);
    // Nothing has been loaded into this new table. Range 0 asserts in that state, while range 1
    // quietly gives nothing.
    EXPECT_DEATH(dvk_string_getString(table, 0), "range != ");
    EXPECT_DEATH(dvk_string_loadStringTableRange(table, 2), "\\(range == 0\\) \\|\\| \\(range == 1\\)");
    dvk_string_destroyStringTable(&table);
}

// Range-1 files are not checked against a descriptor: what they hold is
// checked against the file itself.
TEST_P(StringTableTest, DamagedRangeOneFilesReadNothingOutsideTheFile)
{
    struct Case {
        const char* name;
        void (*change)(StringFileWriter&);
        bool loads;
    };
    // In the good file "One" takes positions 0 to 3 and "Two" 4 to 7. Offset 8 is thus the first
    // outside the text, and a length of 7 cuts off the last terminator. Such files still load and
    // lose just the second string; a file too short for its own header, offsets or text is refused
    // whole.
    const Case cases[] = {
        {"offset past the text area", [](StringFileWriter& w) { w.offsets[1] = 1000; }, true},
        {"offset at the text length", [](StringFileWriter& w) { w.offsets[1] = 8; }, true},
        {"last string unterminated", [](StringFileWriter& w) { w.textLength = 7; }, true},
        {"count beyond the file", [](StringFileWriter& w) { w.count = 0x40000000; }, false},
        {"text length beyond the file", [](StringFileWriter& w) { w.textLength = 0x7fffffff; }, false},
        {"file cut in the offsets", [](StringFileWriter& w) { w.cutTo = 52; }, false},
        {"file cut in the header", [](StringFileWriter& w) { w.cutTo = 47; }, false},
        {"empty file", [](StringFileWriter& w) { w.cutTo = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringFileWriter w;
        w.strings = {u"One", u"Two"};  // text length 8
        c.change(w);
        writeTableFile("vstr_enus.bin", w.bytes());
        dvk_string_Table* table = loaded(5, 1);
        ASSERT_EQ(table != nullptr, c.loads);
        if (table == nullptr)
            continue;
        // The undamaged string must stay readable, so one bad offset does not cost the whole
        // range.
        dvk_ucs2_Char* one = dvk_string_getString(table, 4096);
        EXPECT_EQ(text(one), u"One");
        dvk_ucs2_destroy(&one);
        EXPECT_EQ(dvk_string_getString(table, 4097), nullptr);
        EXPECT_EQ(dvk_string_compareString(table, 4097, ucs2(u"Two")), -1);
        dvk_string_destroyStringTable(&table);
    }
}

TEST_P(StringTableTest, ShortMemoryLeaksNothing)
{
    writeTableFile("str_enus.bin", mainFile(5).bytes());
    // Lets 0, 1, 2 and so on up to 11 allocations succeed before the next one fails, so the
    // failure moves step by step through creating, loading and copying.
    for (long allowed = 0; allowed < 12; ++allowed) {
        dvk_mem_failAfter(allowed);
        dvk_string_Table* table = loaded(5, 0);
        dvk_ucs2_Char* s = table != nullptr ? dvk_string_getString(table, 3) : nullptr;
        // The limit is lifted before the cleanup. Both pointers may be null by now, and both
        // destroy calls have to accept that.
        dvk_mem_failAfter(-1);
        dvk_ucs2_destroy(&s);
        dvk_string_destroyStringTable(&table);
    }
}

INSTANTIATE_TEST_SUITE_P(LoadPaths, StringTableTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Buffered" : "Mapped"; });

} // namespace
