/*
 * Checks the UTF-8 coder: validation, decoding, encoding, comparison, case change and access to
 * the last character. Text is UTF-16 in memory, so a four-byte character counts as two units, and
 * a surrogate encoded by itself in three bytes is accepted too. Whole-text decoding refuses
 * malformed input, while the calls for a single sequence, for comparison and for case change are
 * more lenient and carry on with what they find. Buffer sizes include the terminator. Results read
 * differently by direction: decoding into a buffer returns true on success, encoding returns 0.
 */
#include "core/brevit/runtime/dvk_utf8.h"

#include "tests/brevit/runtime/utf16_text.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using utf16_text::S;
using utf16_text::U;

// A text, whether it is valid, and its length in UTF-16 units. The count is compared for valid
// rows only, so its value in the other rows has no effect.
struct ValidityRow {
    const char* text;
    bool valid;
    int32_t count;
};

TEST(Utf8, ValidityAndLength)
{
    const ValidityRow rows[] = {
        {"", true, 0},
        {"abc", true, 3},
        {"a\xC3\xA9\xE2\x82\xAC", true, 3},
        {"\xED\xA0\x80", true, 1},           // an encoded surrogate is let through
        {"\xC0\x80", false, 0},              // overlong NUL
        {"\xC1\xBF", false, 0},
        {"\xE0\x80\x80", false, 0},
        {"\xE0\x9F\xBF", false, 0},
        {"\xE0\xA0\x80", true, 1},
        {"\xF0\x9F\x98\x80", true, 2},       // beyond 16 bits: a surrogate pair
        {"Ann \xF0\x9F\x98\x80 Lee", true, 10},
        {"\xF4\x8F\xBF\xBF", true, 2},       // U+10FFFF, the last there is
        {"\xF4\x90\x80\x80", false, 0},      // above U+10FFFF
        {"\xF7\xBF\xBF\xBF", false, 0},
        {"\xF0\x80\x80\x80", false, 0},      // overlong
        {"\xF0\x8F\xBF\xBF", false, 0},
        {"\xF0\x9F\x98", false, 0},          // cut short by the terminator
        {"a\xF0\x9F\x98" "A", false, 1},
        {"\xF8\x88\x80\x80\x80", false, 0}, // 5 bytes
        {"\xE2\x82", false, 0},              // cut short by the terminator
        {"\xE2\x82" "A", false, 0},
        {"\x80", false, 0},
        {"a\xFF", false, 1},
        {"\xED\xA0\x80\xED\xB8\x80", true, 2}, // a pair unit by unit, as the engine writes it
        {"\xFE\x80\x80\x80\x80\x80\x80", false, 0},
    };
    for (const ValidityRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        // No row expects -7, so a count that was never written can't pass.
        int32_t count = -7;
        EXPECT_EQ(DVKUTF8_IsValid(row.text, &count), row.valid);
        if (row.valid) {
            EXPECT_EQ(count, row.count);
            EXPECT_EQ(DVKUTF8_Length(row.text), row.count);
        } else {
            // The length call validates as well: -1 marks bad text and keeps it apart from empty
            // text, which gives 0.
            EXPECT_EQ(DVKUTF8_Length(row.text), -1);
        }
    }
    // Null text is valid and has length 0, and the count pointer may be null.
    EXPECT_TRUE(DVKUTF8_IsValid(nullptr, nullptr));
    EXPECT_EQ(DVKUTF8_Length(nullptr), 0);
}

// The bytes used by the first sequence and the unit it decodes to. Length 0 means the end of the
// text and -1 a sequence that can't be decoded.
struct SequenceRow {
    const char* text;
    int32_t length;
    uint16_t value;
};

TEST(Utf8, OneSequenceAtATime)
{
    // Decoding alone also takes forms that validation refuses, up to seven bytes. Only the low 16
    // bits survive: U+1F600 becomes 0xF600, and in the seven-byte row the last two bytes carry 1
    // and 2, giving 1 * 64 + 2 = 0x42.
    const SequenceRow rows[] = {
        {"", 0, 0},
        {"A", 1, 'A'},
        {"\xC3\xA9z", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xC0\x80", 2, 0},                       // decodes; only validation refuses it
        {"\xF0\x9F\x98\x80", 4, 0xF600},          // bits above 16 are lost
        {"\xFE\x80\x80\x80\x80\x81\x82", 7, 0x0042},
        {"\x80", -1, 0},
        {"\xFF", -1, 0},
        {"\xE2\x82", -1, 0},                      // never reads past the terminator
        {"\xE2" "A\x82", -1, 0},
    };
    for (const SequenceRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        // The filler shows that the value is set to 0 at the end of the text and on failure, not
        // left as it was.
        uint16_t value = 0xAAAA;
        EXPECT_EQ(DVKUTF8_ToUnicodeChar(row.text, &value), row.length);
        EXPECT_EQ(value, row.value);
        // Room for the longest sequence of seven bytes and its terminator.
        char out[8];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(DVKUTF8_GetChar(row.text, out), row.length);
        if (row.length > 0) {
            EXPECT_EQ(std::string(out), std::string(row.text, static_cast<size_t>(row.length)));
        } else {
            // With nothing to copy, the output must still be a proper empty string.
            EXPECT_EQ(out[0], '\0');
        }
    }
}

TEST(Utf8, EveryCodeUnitRoundTrips)
{
    // Surrogates are part of the range and have to round-trip singly as three bytes each, since
    // pairs are written unit by unit.
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        // Zeroed so that a terminator follows even a three-byte form, which the decoding calls
        // below need.
        char bytes[4] = {};
        const int32_t length = DVKUTF8_FromUnicodeChar(static_cast<uint16_t>(c), bytes);
        ASSERT_EQ(length, c < 0x80 ? 1 : (c < 0x800 ? 2 : 3));
        uint16_t back = 0;
        ASSERT_EQ(DVKUTF8_ToUnicodeChar(bytes, &back), length);
        ASSERT_EQ(back, c);
        int32_t count = 0;
        ASSERT_TRUE(DVKUTF8_IsValid(bytes, &count));
        ASSERT_EQ(count, 1);
    }
    char none[2] = {'x', 'x'};
    // A zero unit encodes to no bytes and leaves the buffer alone, so the caller can't rely on
    // this call to end a string.
    EXPECT_EQ(DVKUTF8_FromUnicodeChar(0, none), 0);
    EXPECT_EQ(none[0], 'x');
}

TEST(Utf8, EncodedLength)
{
    // One, two and three bytes, so the whole text takes 6. The second argument is a limit in
    // units, and counting stops after the terminator: a limit of 100 gives the same 7 as a limit
    // of 4.
    std::vector<uint16_t> text = U(u"a\u00E9\u20AC");
    EXPECT_EQ(DVKUTF8_GetEncodedLength(text.data(), 0), 0);
    EXPECT_EQ(DVKUTF8_GetEncodedLength(text.data(), 1), 1);
    EXPECT_EQ(DVKUTF8_GetEncodedLength(text.data(), 3), 6);
    EXPECT_EQ(DVKUTF8_GetEncodedLength(text.data(), 4), 7);   // the terminator counts
    EXPECT_EQ(DVKUTF8_GetEncodedLength(text.data(), 100), 7);
    std::vector<uint16_t> empty = U(u"");
    EXPECT_EQ(DVKUTF8_GetEncodedLength(empty.data(), 5), 1);
}

TEST(Utf8, DecodeIntoABoundedBuffer)
{
    // Exactly the three units of the first text and a terminator.
    uint16_t dst[4];
    EXPECT_TRUE(DVKUTF8_ToUnicode("a\xC3\xA9\xE2\x82\xAC", 4, dst));
    EXPECT_EQ(S(dst), u"a\u00E9\u20AC");
    // One unit short: the first size - 1 units, terminated, and false.
    EXPECT_FALSE(DVKUTF8_ToUnicode("abcd", 4, dst));
    EXPECT_EQ(S(dst), u"abc");
    EXPECT_FALSE(DVKUTF8_ToUnicode("a\xC0\x80", 4, dst));
    // Null text decodes to an empty string and succeeds, whereas a null output or a size of 0
    // fails because not even the terminator can be stored.
    EXPECT_TRUE(DVKUTF8_ToUnicode(nullptr, 4, dst));
    EXPECT_EQ(dst[0], 0);
    EXPECT_TRUE(DVKUTF8_ToUnicode("", 1, dst));
    EXPECT_FALSE(DVKUTF8_ToUnicode("a", 0, dst));
    EXPECT_FALSE(DVKUTF8_ToUnicode("a", 4, nullptr));
}

// Text with characters beyond 16 bits (an emoji in a contact's name) decodes
// to surrogate pairs; bad text is refused whole, never read past its end.
TEST(Utf8, DecodesFourByteCharactersAsPairs)
{
    // The size is in units with the terminator: "Ann ", a pair and " Lee" make 4 + 2 + 4 = 10, so
    // 11 is the smallest size that takes it whole.
    const struct {
        const char* text;
        int32_t size;
        bool whole;
        std::u16string units;
    } rows[] = {
        {"Ann \xF0\x9F\x98\x80 Lee", 11, true, u"Ann \U0001F600 Lee"},
        {"\xF0\xA0\x80\x80\xF0\x9F\x98\x80", 5, true, u"\U00020000\U0001F600"},
        {"\xF4\x8F\xBF\xBF", 3, true, u"\U0010FFFF"},
        {"a\xF0\x9F\x98\x80", 3, false, u"a"},  // a pair is never split
        {"a\xF0\x9F\x98\x80", 2, false, u"a"},
        {"\xF0\x9F\x98\x80" "b", 3, false, u"\U0001F600"},
        {"Ann \xF0\x9F\x98 Lee", 32, false, u""},  // cut short
        {"Ann \xF0\x9F\x98", 32, false, u""},
        {"\xF0\x80\x80\x80", 32, false, u""},     // overlong
        {"\xF4\x90\x80\x80", 32, false, u""},     // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", 32, false, u""},
        {"\xED\xA0\xBD\xED\xB8\x80", 3, true, u"\U0001F600"},  // the engine's own form of a pair
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        // Exactly the text and its terminator, so a read past it is caught.
        const std::vector<char> text(row.text, row.text + std::strlen(row.text) + 1);
        // Sized to the limit passed, with no spare room, so a memory checker can catch a write
        // past it.
        std::vector<uint16_t> dst(static_cast<size_t>(row.size), 0xAAAA);
        EXPECT_EQ(DVKUTF8_ToUnicode(text.data(), row.size, dst.data()), row.whole);
        // A false result has two meanings. If the buffer was too small, the characters that fit
        // are kept; if the text was bad, the output must be empty even when good characters such
        // as "Ann " came before the fault.
        if (row.whole || !row.units.empty())
            EXPECT_EQ(S(dst.data()), row.units) << utf16_text::Hex(S(dst.data()));
        else
            EXPECT_EQ(dst[0], 0);
    }
}

// Every character beyond 16 bits against GLib's own coders.
TEST(Utf8, EveryFourByteCharacterMatchesGlib)
{
    for (gunichar c = 0x10000; c <= 0x10FFFF; ++c) {
        char bytes[8] = {};
        ASSERT_EQ(g_unichar_to_utf8(c, bytes), 4);
        int32_t count = 0;
        ASSERT_TRUE(DVKUTF8_IsValid(bytes, &count));
        ASSERT_EQ(count, 2);
        uint16_t pair[3] = {};
        ASSERT_TRUE(DVKUTF8_ToUnicode(bytes, 3, pair));
        // GLib allocates this array, so it has to be freed here.
        gunichar2* expected = g_ucs4_to_utf16(&c, 1, nullptr, nullptr, nullptr);
        ASSERT_NE(expected, nullptr);
        // The comparison is stored first because a failed ASSERT returns from the test at once and
        // would leak the array.
        const bool same = pair[0] == expected[0] && pair[1] == expected[1] && pair[2] == 0;
        g_free(expected);
        ASSERT_TRUE(same) << std::hex << c;
        // Written back unit by unit, it reads back the same.
        char back[8];
        // Each half of the pair takes three bytes, so 3 + 3 + 1 = 7 fit into the eight. This is
        // not the four-byte form that the loop began with.
        ASSERT_EQ(DVKUTF8_FromUnicode(pair, sizeof back, back), 0);
        uint16_t again[3] = {};
        ASSERT_TRUE(DVKUTF8_ToUnicode(back, 3, again));
        ASSERT_TRUE(again[0] == pair[0] && again[1] == pair[1]) << std::hex << c;
    }
}

TEST(Utf8, EncodeIntoABoundedBuffer)
{
    std::vector<uint16_t> euro = U(u"\u20AC");
    char dst[8];
    // The size is in bytes. A result of 1 means that the text didn't fit, and the output is then
    // still terminated.
    EXPECT_EQ(DVKUTF8_FromUnicode(euro.data(), 3, dst), 1);   // 3 bytes and the terminator
    EXPECT_EQ(dst[0], '\0');
    EXPECT_EQ(DVKUTF8_FromUnicode(euro.data(), 4, dst), 0);
    EXPECT_STREQ(dst, "\xE2\x82\xAC");

    std::vector<uint16_t> mixed = U(u"a\u20ACb");
    // The filler makes any stray byte of a character that didn't fit visible.
    std::memset(dst, 'x', sizeof dst);
    // 'a' and the terminator take two bytes, leaving two of the four, too few for the three bytes
    // of the euro sign.
    EXPECT_EQ(DVKUTF8_FromUnicode(mixed.data(), 4, dst), 1);
    EXPECT_STREQ(dst, "a");                                   // whole characters only
    EXPECT_EQ(dst[2], 'x');
    // The second argument limits the units read and the third the bytes written: two units need 1
    // + 3 + 1 = 5, so 4 is one too few.
    EXPECT_EQ(DVKUTF8_NFromUnicode(mixed.data(), 2, 5, dst), 0);
    EXPECT_STREQ(dst, "a\xE2\x82\xAC");
    EXPECT_EQ(DVKUTF8_NFromUnicode(mixed.data(), 2, 4, dst), 1);
    EXPECT_EQ(DVKUTF8_NFromUnicode(mixed.data(), 0, 1, dst), 0);
    EXPECT_STREQ(dst, "");
    // Null text encodes to an empty string and succeeds, but a size of 0 can't hold even that and
    // reports 1.
    EXPECT_EQ(DVKUTF8_FromUnicode(nullptr, 1, dst), 0);
    EXPECT_EQ(DVKUTF8_FromUnicode(mixed.data(), 0, dst), 1);
}

// Two texts and the exact results expected, -1, 0 or 1, with case respected and ignored.
struct Utf8CompareRow {
    const char* a;
    const char* b;
    int32_t compare;
    int32_t noCase;
};

TEST(Utf8, ComparisonsByDecodedCharacter)
{
    // The order follows decoded values. A stray 0x80 stands for 0x80 and so sorts before the
    // two-byte form of 0x81, although the row looks like a lone byte against a lead byte.
    const Utf8CompareRow rows[] = {
        {"abc", "abc", 0, 0},
        {"ab", "abc", -1, -1},
        {"\xC3\xA9", "z", 1, 1},                   // U+00E9 after 'z'
        {"\xC3\x89", "\xC3\xA9", -1, 0},           // E acute, both cases
        {"\xCE\x91\xCE\x92", "\xCE\xB1\xCE\xB2", -1, 0},
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", -1, 0},  // full-width A and a
        {"\x80" "a", "\x80" "a", 0, 0},            // stray bytes compare as themselves
        {"\x80", "\xC2\x81", -1, -1},
        {"\xE2\x82", "\xE2\x82", 0, 0},
    };
    for (const Utf8CompareRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.a) + " / " + row.b));
        EXPECT_EQ(DVKUTF8_Compare(row.a, row.b), row.compare);
        // Swapping the texts must negate the result, or sorting by it would be inconsistent.
        EXPECT_EQ(DVKUTF8_Compare(row.b, row.a), -row.compare);
        EXPECT_EQ(DVKUTF8_CompareNoCase(row.a, row.b), row.noCase);
        // 50 lies beyond the end of these texts, so the bounded calls have to stop at the
        // terminator and agree with the unbounded ones.
        EXPECT_EQ(DVKUTF8_NCompare(row.a, row.b, 50), row.compare);
        EXPECT_EQ(DVKUTF8_NCompareNoCase(row.a, row.b, 50), row.noCase);
    }
    EXPECT_EQ(DVKUTF8_NCompare("\xC3\xA9x", "\xC3\xA9y", 1), 0);  // n counts characters
    EXPECT_EQ(DVKUTF8_NCompare("\xC3\xA9x", "\xC3\xA9y", 2), -1);
    // With a limit of 0 nothing is compared and the texts count as equal.
    EXPECT_EQ(DVKUTF8_NCompare("a", "b", 0), 0);
    EXPECT_EQ(DVKUTF8_Compare(nullptr, nullptr), 0);
    // Null sorts before an empty string and equals only null.
    EXPECT_EQ(DVKUTF8_Compare(nullptr, ""), -1);
    EXPECT_EQ(DVKUTF8_Compare("", nullptr), 1);
}

// A text with its lower and upper case form. Neither is longer than the text, which is what makes
// changing it in place possible.
struct CaseChangeRow {
    std::string in;
    std::string lower;
    std::string upper;
};

TEST(Utf8, CaseChangeInPlaceNeverGrows)
{
    // Bytes that don't decode are copied as they are. An overlong form is rewritten only when its
    // character changes: C1 81 decodes to 'A', so it lowers to a one-byte 'a' but stays two bytes
    // in upper case, being 'A' already.
    const CaseChangeRow rows[] = {
        {"aB", "ab", "AB"},
        {"\xC3\xBF", "\xC3\xBF", "\xC5\xB8"},                     // U+00FF up to U+0178
        {"\xC4\xB0x", "ix", "\xC4\xB0X"},                           // U+0130 lowers to 'i'
        {"\xC4\xB1", "\xC4\xB1", "I"},                              // dotless i
        {"\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3"},
        {"\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x80" "A"},
        {"\xC0\x80" "A", "\xC0\x80" "a", "\xC0\x80" "A"},           // overlong kept as it is
        {"\xC1\x81", "a", "\xC1\x81"},                               // overlong 'A' lowers
        {"\x80\xFFz\xE2\x82", "\x80\xFFz\xE2\x82", "\x80\xFFZ\xE2\x82"},
    };
    for (const CaseChangeRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.in));
        // Each call overwrites its buffer, so both directions start from a fresh copy.
        std::string lower = row.in;
        // Read through the returned pointer up to the terminator because the text may have shrunk:
        // U+0130 and 'x' are three bytes and lower to the two of "ix", while the string object
        // still reports three.
        EXPECT_EQ(std::string(DVKUTF8_Lower(lower.data())), row.lower);
        std::string upper = row.in;
        EXPECT_EQ(std::string(DVKUTF8_Upper(upper.data())), row.upper);
    }
    // Null is handed back, so the result may be as null as the argument.
    EXPECT_EQ(DVKUTF8_Lower(nullptr), nullptr);
}

// The size of the last character as copied, and the length and value as decoded. The two lengths
// differ when the text ends in a lead byte: it is copied as one byte but decodes to -1.
struct LastCharRow {
    const char* text;
    int32_t length;
    int32_t decoded;
    uint16_t value;
};

TEST(Utf8, LastCharacter)
{
    // The start is found by going back over continuation bytes, and their number must suit the
    // lead: two after C3, which takes one, are refused. A long run without a lead fails too.
    const LastCharRow rows[] = {
        {"", 0, 0, 0},
        {"ab", 1, 1, 'b'},
        {"a\xC3\xA9", 2, 2, 0xE9},
        {"\xE2\x82\xAC", 3, 3, 0x20AC},
        {"a\xC3", 1, -1, 0},                       // a lead byte at the end
        {"a\xFF", 1, -1, 0},
        {"\x82\xAC", -1, -1, 0},                   // continuation bytes without a lead
        {"a\xE2\x82", -1, -1, 0},                  // lead of 3 with one continuation
        {"a\xC3\x82\xAC", -1, -1, 0},
        {"\xF0\x9F\x98\x80", 4, 4, 0xF600},
        {"a\x80\x80\x80\x80\x80\x80\x80\x80", -1, -1, 0},
    };
    for (const LastCharRow& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        char out[8];
        EXPECT_EQ(DVKUTF8_GetLastChar(row.text, out), row.length);
        if (row.length > 0) {
            const std::string text = row.text;
            // The copy must equal the tail of the text, so it has to be terminated right after the
            // character.
            EXPECT_EQ(std::string(out), text.substr(text.size() - static_cast<size_t>(row.length)));
        }
        // The filler shows that failure and empty text both store 0, so only the returned length
        // tells them apart.
        uint16_t value = 0xAAAA;
        EXPECT_EQ(DVKUTF8_LastUTF8ToUnicode(row.text, &value), row.decoded);
        EXPECT_EQ(value, row.value);
    }
}

} // namespace
