/*
 * Checks the UCS-2 string functions: case mapping, building, comparing, searching and conversion
 * to and from UTF-8 and Latin-1. Expected texts are UTF-16 literals that ucs2() turns into a
 * terminated vector, and ucs2Of() reads a returned string back up to and including its terminator,
 * so comparing two vectors checks units and length at once. Strings made by the functions go back
 * through dvk_ucs2_destroy, byte strings through dvk_mem_dealloc. The last two tests cover the
 * refusals: null when memory is short, an assertion when an argument is missing or out of range.
 */
#include "core/utils/dvk_ucs2.h"

#include "sdk/common/dvk_mem.h"
#include "tests/support/suite_memory.h"
#include "tests/core/utils/ucs2_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Ucs2Test = SuiteMemoryTest;

// Units after an in-place conversion of text.
template <typename Convert>
Ucs2 converted(std::u16string_view text, Convert convert)
{
    // The conversion writes in place, so it gets its own copy and not the literal. The vector
    // keeps the terminator, so a conversion that overwrote it would fail the comparison.
    Ucs2 units = ucs2(text);
    convert(units.data());
    return units;
}

// Each row is converted both ways. Partners lie 0x20 apart (0xE0 and 0xC0), except 0xFF, whose
// capital 0x178 is outside Latin-1. 0xDF, 0xF7 and 0xD7 sit among the letters but must stay as
// they are, and so must 0x100 and 0x3B1, which are beyond the mapped range.
TEST_F(Ucs2Test, CaseMappingCoversTheLatin1RangeAndItsPartner)
{
    struct Case {
        dvk_ucs2_Char in, upper, lower;
    };
    const Case cases[] = {
        {u'a', u'A', u'a'},     {u'Z', u'Z', u'z'},     {0xE0, 0xC0, 0xE0},
        {0xFE, 0xDE, 0xFE},     {0xC0, 0xC0, 0xE0},     {0xDE, 0xDE, 0xFE},
        {0xFF, 0x178, 0xFF},    {0x178, 0x178, 0xFF},   {0xDF, 0xDF, 0xDF},
        {0xF7, 0xF7, 0xF7},     {0xD7, 0xD7, 0xD7},     {u'1', u'1', u'1'},
        {0x100, 0x100, 0x100},  {0x3B1, 0x3B1, 0x3B1},  {u'@', u'@', u'@'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The field has no terminator behind it, so the view is limited to one unit and ucs2()
        // adds the zero.
        std::u16string_view one(reinterpret_cast<const char16_t*>(&c.in), 1);
        EXPECT_EQ(converted(one, dvk_ucs2_cvtToUppercase)[0], c.upper);
        EXPECT_EQ(converted(one, dvk_ucs2_cvtToLowercase)[0], c.lower);
    }
}

// Units after the first are lowered, even at the start of a word: "wORLD" becomes "world". The
// first unit uses the full upper-case mapping, so 0xFF gives 0x178, and an empty string keeps just
// its terminator.
TEST_F(Ucs2Test, TitleCaseRaisesOnlyTheVeryFirstUnit)
{
    EXPECT_EQ(converted(u"hELLO wORLD", dvk_ucs2_cvtToTitlecase), ucs2(u"Hello world"));
    EXPECT_EQ(converted(u"\u00FFX", dvk_ucs2_cvtToTitlecase), ucs2(u"\u0178x"));
    EXPECT_EQ(converted(u"", dvk_ucs2_cvtToTitlecase), ucs2(u""));
}

TEST_F(Ucs2Test, CopiesConcatenatesAndMeasures)
{
    Ucs2 a = ucs2(u"ab"), b = ucs2(u"cde"), c = ucs2(u"f");
    // The argument list has no count; the null pointer ends it and must not be left out.
    dvk_ucs2_Char* joined = dvk_ucs2_createConcat(a.data(), b.data(), c.data(), nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(ucs2Of(joined), ucs2(u"abcdef"));
    EXPECT_EQ(dvk_ucs2_strlen(joined), 6);
    dvk_ucs2_destroy(&joined);
    EXPECT_EQ(joined, nullptr);

    // The list ends at the first null, so c after it is not joined.
    joined = dvk_ucs2_createConcat(a.data(), b.data(), nullptr, c.data());
    EXPECT_EQ(ucs2Of(joined), ucs2(u"abcde"));
    dvk_ucs2_destroy(&joined);

    dvk_ucs2_Char* copy = dvk_ucs2_createCopy(b.data());
    EXPECT_EQ(ucs2Of(copy), b);
    // A copy has to be storage of its own, since it is destroyed separately from its source.
    EXPECT_NE(copy, b.data());
    dvk_ucs2_destroy(&copy);

    dvk_ucs2_Char* empty = dvk_ucs2_create(3);
    EXPECT_EQ(dvk_ucs2_strlen(empty), 0);
    dvk_ucs2_strcpy(empty, b.data());  // room for three units and the terminator
    EXPECT_EQ(ucs2Of(empty), b);
    dvk_ucs2_destroy(&empty);

    // The filler is not zero, so a terminator found in dst later must have been written by the
    // call under test.
    Ucs2 dst(8, 0x7777);
    // The count leaves out the terminator, which is written in addition, unlike C's strncpy: 2
    // gives "cd" and a zero, and 0 gives just the zero.
    dvk_ucs2_strncpy(dst.data(), b.data(), 2);
    EXPECT_EQ(ucs2Of(dst.data()), ucs2(u"cd"));
    dvk_ucs2_strncpy(dst.data(), b.data(), 0);
    EXPECT_EQ(dst[0], 0);
    // The source ends after two units, before the limit of 7, and the concatenation continues from
    // there. Eight units would hold even a full copy of seven and its terminator.
    dvk_ucs2_strncpy(dst.data(), a.data(), 7);
    dvk_ucs2_strcat(dst.data(), c.data());
    EXPECT_EQ(ucs2Of(dst.data()), ucs2(u"abf"));
}

TEST_F(Ucs2Test, ComparesSearches)
{
    struct Compare {
        std::u16string_view a, b;
        int sign;
    };
    const Compare compares[] = {
        {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"ab", u"abc", -1},
        {u"\u00E9", u"e", 1}, {u"", u"", 0},        {u"b", u"", 1},
    };
    for (const Compare& c : compares) {
        Ucs2 a = ucs2(c.a), b = ucs2(c.b);
        int result = dvk_ucs2_strcmp(a.data(), b.data());
        // Reduced to -1, 0 or 1, because these rows fix the sign alone.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    Ucs2 e = ucs2(u"\u00E9t\u00E9"), x = ucs2(u"\u00E9tx");
    EXPECT_EQ(dvk_ucs2_strcmpLatin1("\xE9t\xE9", e.data()), 0);
    // Here the exact difference counts: 0xE9 - 'x' is 233 - 120 = 113. The Latin-1 bytes must be
    // read as unsigned, or 0xE9 would be taken as -23 where char is signed.
    EXPECT_EQ(dvk_ucs2_strcmpLatin1("\xE9t\xE9", x.data()), 0xE9 - 'x');
    EXPECT_EQ(dvk_ucs2_strcmp(e.data(), x.data()), 0xE9 - 'x');

    Ucs2 s = ucs2(u"banana"), empty = ucs2(u""), nan = ucs2(u"nan"), no = ucs2(u"nab");
    EXPECT_EQ(dvk_ucs2_strchr(s.data(), u'n'), s.data() + 2);
    EXPECT_EQ(dvk_ucs2_strchr(s.data(), u'z'), nullptr);
    // Unlike C's strchr, a search for 0 does not find the end of a non-empty string; in an empty
    // one it matches at the first unit.
    EXPECT_EQ(dvk_ucs2_strchr(s.data(), 0), nullptr);
    EXPECT_EQ(dvk_ucs2_strchr(empty.data(), 0), empty.data());
    EXPECT_EQ(dvk_ucs2_strstr(s.data(), nan.data()), s.data() + 2);
    // "nab" fails at index 2 on its third unit and at index 4 on the terminator, so a partial
    // match at the end must not read on.
    EXPECT_EQ(dvk_ucs2_strstr(s.data(), no.data()), nullptr);
    EXPECT_EQ(dvk_ucs2_strstr(s.data(), empty.data()), s.data());
    EXPECT_EQ(dvk_ucs2_strstr(empty.data(), nan.data()), nullptr);
}

TEST_F(Ucs2Test, EncodesUtf8InOneToThreeBytes)
{
    // 0x7FF is the last unit of two bytes (DF BF) and 0x800 the first of three (E0 A0 80). The '?'
    // holds place 5, because a literal cannot name a surrogate.
    Ucs2 text = ucs2(u"A\u00E9\u07FF\u0800\u20AC?\uFFFF");
    text[5] = 0xD800;  // a lone surrogate is written as a unit like any other
    char* bytes = dvk_ucs2_cvtToUtf8(text.data());
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "A\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xED\xA0\x80\xEF\xBF\xBF");
    // ... but is no character, so reading the bytes back drops it.
    dvk_ucs2_Char* back = dvk_ucs2_cvtFromUtf8(bytes);
    text.erase(text.begin() + 5);
    EXPECT_EQ(ucs2Of(back), text);
    dvk_mem_dealloc(&bytes);
    dvk_ucs2_destroy(&back);
}

// Characters beyond the basic plane (surrogate pairs in UCS-2) convert as
// GLib converts them, both ways.
TEST_F(Ucs2Test, CharactersBeyondTheBasicPlaneAreFourBytesLikeGlibs)
{
    for (std::u16string_view text : {u"\U0001F600", u"Ann \U0001F600 Lee", u"\U00020000\u00E9\U0010FFFF", u"a\U00010000"}) {
        Ucs2 units = ucs2(text);
        char* bytes = dvk_ucs2_cvtToUtf8(units.data());
        ASSERT_NE(bytes, nullptr);
        // GLib serves as the reference for the encoding. Decoding then starts from its bytes, so
        // an error made alike in both directions cannot cancel itself out.
        gchar* glib = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()), -1, nullptr, nullptr, nullptr);
        ASSERT_NE(glib, nullptr);
        EXPECT_STREQ(bytes, glib);
        EXPECT_TRUE(g_utf8_validate(bytes, -1, nullptr));
        dvk_ucs2_Char* back = dvk_ucs2_cvtFromUtf8(glib);
        EXPECT_EQ(ucs2Of(back), units);
        g_free(glib);
        dvk_mem_dealloc(&bytes);
        dvk_ucs2_destroy(&back);
    }
}

// A sequence that is incomplete, overlong, a surrogate or past U+10FFFF yields nothing, and
// decoding goes on behind it. A broken lead does not swallow the next byte: C3 C3 A9 loses the
// first C3 and still gives U+00E9. E0 9F BF is overlong because it works out to 0x7FF, which fits
// two bytes; F4 90 80 80 works out to 0x110000.
TEST_F(Ucs2Test, DecodesUtf8SkippingWhatIsNoSequence)
{
    struct Case {
        const char* name;
        std::string bytes;  // without the terminator
        std::u16string_view text;
    };
    // Some literals are split before a letter such as 'b', since a hex escape would otherwise take
    // it as a further digit.
    const Case cases[] = {
        {"plain", "abc", u"abc"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"four-byte sequence", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"past the last code point", "a\xF4\x90\x80\x80z", u"az"},
        {"overlong four bytes", "a\xF0\x8F\xBF\xBFz", u"az"},
        {"truncated four at the end", "x\xF0\x9F\x98", u"x"},
        {"stray continuation", "\x80\xBF" "b", u"b"},
        {"truncated two at the end", "x\xC3", u"x"},
        {"truncated three at the end", "x\xE2\x82", u"x"},
        {"lead then a plain byte", "\xE2" "ab", u"ab"},
        {"lead then a second lead", "\xC3\xC3\xA9", u"\u00E9"},
        {"overlong two-byte NUL", "a\xC0\x80z", u"az"},
        {"overlong two-byte letter", "\xC1\x81" "b", u"b"},
        {"least two-byte character", "\xC2\x80", u"\u0080"},
        {"overlong three-byte NUL", "a\xE0\x80\x80z", u"az"},
        {"overlong three-byte slash", "..\xE0\x80\xAF..", u"...."},
        {"overlong three-byte U+07FF", "\xE0\x9F\xBF", u""},
        {"least three-byte character", "\xE0\xA0\x80", u"\u0800"},
        {"overlong four-byte NUL", "a\xF0\x80\x80\x80z", u"az"},
        {"high surrogate", "a\xED\xA0\x80z", u"az"},
        {"low surrogate", "a\xED\xBF\xBFz", u"az"},
        {"surrogate pair as two threes", "\xED\xA0\xBD\xED\xB8\x80", u""},
        {"last unit below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first unit past the surrogates", "\xEE\x80\x80", u"\uE000"},
        {"past the last code point by its lead", "a\xF5\x80\x80\x80z", u"az"},
        {"empty", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the string and its terminator: a read past it is caught.
        std::unique_ptr<char[]> bytes(new char[c.bytes.size() + 1]);
        std::memcpy(bytes.get(), c.bytes.c_str(), c.bytes.size() + 1);
        dvk_ucs2_Char* text = dvk_ucs2_cvtFromUtf8(bytes.get());
        // Input that is dropped entirely still gives an empty string; null is kept for failure.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(ucs2Of(text), ucs2(c.text));
        dvk_ucs2_destroy(&text);
    }
}

TEST_F(Ucs2Test, Latin1WidensAndNarrowsOnlyItsRange)
{
    dvk_ucs2_Char* wide = dvk_ucs2_cvtFromLatin1("\xE9t\xFF");
    EXPECT_EQ(ucs2Of(wide), ucs2(u"\u00E9t\u00FF"));
    char* narrow = dvk_ucs2_cvtToLatin1(wide);
    EXPECT_STREQ(narrow, "\xE9t\xFF");
    dvk_mem_dealloc(&narrow);
    dvk_ucs2_cvtToUppercase(wide);  // 0xFF becomes 0x178
    // One unit that does not fit a byte fails the whole conversion; nothing is replaced or cut.
    // The other two, now 0xC9 and 'T', would still fit.
    EXPECT_EQ(dvk_ucs2_cvtToLatin1(wide), nullptr);
    dvk_ucs2_destroy(&wide);
}

TEST_F(Ucs2Test, CreationAnswersNullWhenMemoryIsShort)
{
    Ucs2 a = ucs2(u"ab");
    // Set after the input is built and not renewed, so each call below meets the shortage. The
    // texts are all convertible, so null can have no other cause here.
    dvk_mem_failAfter(0);
    EXPECT_EQ(dvk_ucs2_create(4), nullptr);
    EXPECT_EQ(dvk_ucs2_createCopy(a.data()), nullptr);
    EXPECT_EQ(dvk_ucs2_createConcat(a.data(), a.data(), nullptr), nullptr);
    EXPECT_EQ(dvk_ucs2_cvtToUtf8(a.data()), nullptr);
    EXPECT_EQ(dvk_ucs2_cvtFromUtf8("ab"), nullptr);
    EXPECT_EQ(dvk_ucs2_cvtToLatin1(a.data()), nullptr);
    EXPECT_EQ(dvk_ucs2_cvtFromLatin1("ab"), nullptr);
}

TEST_F(Ucs2Test, MissingArgumentsAreProgrammingErrors)
{
    Ucs2 a = ucs2(u"ab");
    // At least two strings are required before the list may end. The expected text is a regular
    // expression matched against the assertion's output, hence the escaped parentheses and star.
    EXPECT_DEATH(dvk_ucs2_createConcat(a.data(), nullptr, nullptr),
                 "s2 != \\(\\(void \\*\\)0\\)");
    EXPECT_DEATH(dvk_ucs2_strlen(nullptr), "s != \\(\\(void \\*\\)0\\)");
    // A new string needs room for at least one unit, while strncpy accepts a count of 0 and
    // refuses just negative ones.
    EXPECT_DEATH(dvk_ucs2_create(0), "n >= 1");
    EXPECT_DEATH(dvk_ucs2_strncpy(a.data(), a.data(), -1), "n >= 0");
}

} // namespace
