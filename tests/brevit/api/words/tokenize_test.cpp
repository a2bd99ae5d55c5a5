/*
 * Checks how the engine turns text into word ids and back: tokenizing for recognition and for
 * synthesis, reading the written and spoken forms of a word, building text from ids and looking up
 * words by prefix. Results go into buffers of the caller, so many checks concern capacities,
 * terminators and required pointers. The prefix tests also read the engine's cache and count calls
 * of the vocabulary matcher, which shows when a cached list of matches is used again.
 */
#include "tests/brevit/api/words/word_engine_fixture.h"

#include "tests/brevit/api/words/matcher_calls.h"

#include <utility>
#include <vector>

namespace {

using word_engine::text;
using word_engine::units;

class TokenizeTest : public WordEngineTest {};

TEST_F(TokenizeTest, TokenizingForRecognition)
{
    engine();
    VocId ids[2];
    int32_t starts[2];
    int32_t lengths[2];
    int32_t count = -1;
    // Three words do not fit into room for two, but the count still gives the number needed, so a
    // caller can try again with larger arrays.
    EXPECT_EQ(Brevit_TokenizeU(m_engine, units(u"call cab calf"), 0, 0, 2, ids, starts, lengths, &count),
              EBrevit_BufferTooSmall);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(Brevit_TokenizeU(m_engine, units(u"call cab"), 1, 0, 2, ids, starts, lengths, &count), EBrevit_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], id(u"call"));
    EXPECT_EQ(ids[1], id(u"cab"));
    // Positions are offsets into the text: "call" takes 0 to 3 and the space 4, so "cab" starts at
    // 5.
    EXPECT_EQ(starts[1], 5);
    EXPECT_EQ(lengths[1], 3);
    struct Row {
        const char16_t* text;
        int32_t capacity;
        bool ids, first, second;
    };
    // Each row has a single fault: no text, a capacity of 0 or below, or one of the three output
    // arrays missing.
    const Row rows[] = {
        {nullptr, 2, true, true, true}, {u"call", 0, true, true, true},  {u"call", -1, true, true, true},
        {u"call", 2, false, true, true}, {u"call", 2, true, false, true}, {u"call", 2, true, true, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Brevit_TokenizeU(m_engine, row.text != nullptr ? units(row.text) : nullptr, 0, 0, row.capacity,
                                   row.ids ? ids : nullptr, row.first ? starts : nullptr,
                                   row.second ? lengths : nullptr, &count),
                  EBrevit_BadArgument);
}

TEST_F(TokenizeTest, TokenizingForSynthesis)
{
    engine();
    VocId ids[2] = {7, 7};
    int32_t a[2];
    int32_t b[2];
    int32_t count = -1;
    const int32_t before = vocMatcherCalls();
    // White space alone, the ideographic space included, succeeds with no words. The untouched ids
    // and the unchanged matcher count show that the vocabulary was not searched.
    EXPECT_EQ(Brevit_TokenizeForTTSU(m_engine, units(u" \t\u3000 "), 2, ids, a, b, &count), EBrevit_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids[0], 7u);
    EXPECT_EQ(vocMatcherCalls(), before);
    EXPECT_EQ(Brevit_TokenizeForTTSU(m_engine, units(u"call cab calf"), 2, ids, a, b, &count),
              EBrevit_BufferTooSmall);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Brevit_TokenizeForTTSU(m_engine, units(u"call"), 0, ids, a, b, &count), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_TokenizeForTTSU(m_engine, nullptr, 2, ids, a, b, &count), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_TokenizeForTTSU(m_engine, units(u"call"), 2, nullptr, a, b, &count), EBrevit_BadArgument);
}

// A name with a character beyond 16 bits (an emoji, a surrogate pair) keeps
// its words for recognition and for reading back, as one with a symbol of
// the basic plane does.
TEST_F(TokenizeTest, ACharacterBeyondSixteenBitsLeavesTheWordsAround)
{
    engine();
    // Offsets count 16-bit units, so a surrogate pair takes two. In the first row the symbol is at
    // 5 and a space at 6, which puts "cab" at 7; in the second the emoji takes 5 and 6 and the
    // space 7, which puts it at 8.
    const struct {
        const char16_t* name;
        int32_t cabStart;
    } rows[] = {
        {u"call \u263A cab", 7},
        {u"call \U0001F600 cab", 8},
        {u"call\U0001F600 cab", 7},
        {u"call \U00020000cab", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cabStart);
        for (const bool forSynthesis : {false, true}) {
            VocId ids[8] = {};
            int32_t starts[8];
            int32_t lengths[8];
            int32_t count = -1;
            const EBrevit result =
                forSynthesis ? Brevit_TokenizeForTTSU(m_engine, units(row.name), 8, ids, starts, lengths, &count)
                             : Brevit_TokenizeU(m_engine, units(row.name), 0, 0, 8, ids, starts, lengths, &count);
            ASSERT_EQ(result, EBrevit_OK);
            // Pieces without a word id are left out, so the test does not fix how the symbol
            // itself is reported, only that both words are found in the right place.
            std::vector<std::pair<VocId, int32_t>> words;
            for (int32_t i = 0; i < count; ++i)
                if (ids[i] != kVocNoId)
                    words.emplace_back(ids[i], starts[i]);
            EXPECT_EQ(words, (std::vector<std::pair<VocId, int32_t>>{{id(u"call"), 0}, {id(u"cab"), row.cabStart}}))
                << (forSynthesis ? "synthesis" : "recognition");
        }
    }
}

TEST_F(TokenizeTest, WordForms)
{
    engine();
    uint16_t buffer[16];
    const VocId york = id(u"New York", u"new york");
    ASSERT_EQ(Brevit_GetSurfaceFormU(m_engine, york, 16, buffer), EBrevit_OK);
    EXPECT_EQ(text(buffer), u"New York");
    ASSERT_EQ(Brevit_GetSpokenFormU(m_engine, york, 16, buffer), EBrevit_OK);
    EXPECT_EQ(text(buffer), u"new york");
    // The capacity includes the terminator: 4 units hold "New" and its end, and 1 unit holds just
    // the end. The cut text is terminated even though the result is an error.
    EXPECT_EQ(Brevit_GetSurfaceFormU(m_engine, york, 4, buffer), EBrevit_BufferTooSmall);
    EXPECT_EQ(text(buffer), u"New");
    EXPECT_EQ(Brevit_GetSpokenFormU(m_engine, york, 1, buffer), EBrevit_BufferTooSmall);
    EXPECT_EQ(text(buffer), u"");
    EXPECT_EQ(Brevit_GetSurfaceFormU(m_engine, 0xC0FFFFF0u, 16, buffer), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetSurfaceFormU(m_engine, york, 0, buffer), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetSpokenFormU(m_engine, york, 16, nullptr), EBrevit_BadArgument);
    int32_t surface = -1;
    int32_t spoken = -1;
    ASSERT_EQ(Brevit_GetMaxLengthsU(m_engine, &surface, &spoken), EBrevit_OK);
    EXPECT_EQ(surface, 17);  // "<START_DOCUMENT>" and its terminator
    // "new york" has 8 units, and the terminator makes 9.
    EXPECT_EQ(spoken, 9);
    // The spoken length is optional, while the surface length is required.
    EXPECT_EQ(Brevit_GetMaxLengthsU(m_engine, &surface, nullptr), EBrevit_OK);
    EXPECT_EQ(Brevit_GetMaxLengthsU(m_engine, nullptr, &spoken), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_RecomputeMaxima(m_engine), EBrevit_OK);
}

TEST_F(TokenizeTest, TextFromIds)
{
    engine();
    // The call appends to the text already in the buffer, so the buffer has to hold a terminated
    // string beforehand.
    uint16_t buffer[32] = {u'>', 0};
    const VocId ids[3] = {id(u"call"), 0xC0FFFFF0u, id(u"cab")};
    EXPECT_EQ(Brevit_FormatTextFromIdsU(m_engine, 0, ids, 32, kVocNoId, buffer), EBrevit_OK);
    EXPECT_EQ(text(buffer), u">");
    // A space before each word of a spaced language; the unknown id adds nothing.
    ASSERT_EQ(Brevit_FormatTextFromIdsU(m_engine, 3, ids, 32, kVocNoId, buffer), EBrevit_OK);
    EXPECT_EQ(text(buffer), u"> call cab");
    // Cut at the capacity without another result.
    buffer[0] = 0;
    // Six units hold the space, "call" and the terminator, so nothing of " cab" is added.
    ASSERT_EQ(Brevit_FormatTextFromIdsU(m_engine, 3, ids, 6, kVocNoId, buffer), EBrevit_OK);
    EXPECT_EQ(text(buffer), u" call");
    EXPECT_EQ(Brevit_FormatTextFromIdsU(m_engine, -1, ids, 32, kVocNoId, buffer), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_FormatTextFromIdsU(m_engine, 1, nullptr, 32, kVocNoId, buffer), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_FormatTextFromIdsU(m_engine, 1, ids, 0, kVocNoId, buffer), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_FormatTextFromIdsU(m_engine, 1, ids, 32, kVocNoId, nullptr), EBrevit_BadArgument);
    // Counts whose list of ids (after the context word) passes the 32-bit
    // range are refused before any id is read, the buffer untouched.
    for (const int32_t count : {0x3FFFFFFF, 0x40000000, INT32_MAX}) {
        SCOPED_TRACE(count);
        buffer[0] = u'>';
        buffer[1] = 0;
        EXPECT_EQ(Brevit_FormatTextFromIdsU(m_engine, count, ids, 32, kVocNoId, buffer), EBrevit_BadArgument);
        EXPECT_EQ(text(buffer), u">");
        EXPECT_EQ(m_engine->broken, 0);
    }
}

TEST_F(TokenizeTest, PrefixMatches)
{
    engine();
    std::vector<VocId> matches;
    // Asking past the last match succeeds and gives kVocNoId, so the loop can run over the full
    // range of 20 and keep the real words.
    for (int32_t n = 0; n < 20; ++n) {
        VocId word = 0;
        ASSERT_EQ(Brevit_GetNthPrefixMatchU(m_engine, n, 0, 0, units(u"ca"), &word), EBrevit_OK);
        if (word != kVocNoId)
            matches.push_back(word);
    }
    EXPECT_EQ(matches, (std::vector<VocId>{id(u"cab"), id(u"calf"), id(u"call")}));
    int32_t count = -1;
    ASSERT_EQ(Brevit_GetNumberPrefixMatchesU(m_engine, 0, 0, units(u"ca"), &count), EBrevit_OK);
    EXPECT_EQ(count, 3);
    struct Row {
        int32_t n;
        EBrevit result;
        VocId word;
    };
    // There are three matches, so 2 is the last one and 3 to 19 are valid questions with no word.
    // From 20 on, and below 0, the number itself is refused.
    const Row rows[] = {
        {19, EBrevit_OK, kVocNoId}, {3, EBrevit_OK, kVocNoId},         {2, EBrevit_OK, id(u"call")},
        {20, EBrevit_BadArgument, 0}, {-1, EBrevit_BadArgument, 0},  // would read before the ids
    };
    for (const Row& row : rows) {
        VocId word = 0;
        EXPECT_EQ(Brevit_GetNthPrefixMatchU(m_engine, row.n, 0, 0, units(u"ca"), &word), row.result) << row.n;
        EXPECT_EQ(word, row.word) << row.n;
    }
    VocId word = 0;
    EXPECT_EQ(Brevit_GetNthPrefixMatchU(m_engine, 0, 0, 0, nullptr, &word), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetNthPrefixMatchU(m_engine, 0, 0, 0, units(u"ca"), nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetNumberPrefixMatchesU(m_engine, 0, 0, nullptr, &count), EBrevit_BadArgument);
}

// One walk over the matches of a prefix reads the vocabulary once; a word
// becoming active or other flags read it again.
TEST_F(TokenizeTest, ThePrefixCacheReadsTheVocabularyOnce)
{
    engine();
    // Asks for all 20 positions and returns how often the matcher was called meanwhile: 1 if the
    // list had to be read, 0 if the cache already held it.
    auto walk = [&](const char16_t* prefix, int32_t flagA) {
        const int32_t before = vocMatcherCalls();
        for (int32_t n = 0; n < 20; ++n) {
            VocId word = 0;
            EXPECT_EQ(Brevit_GetNthPrefixMatchU(m_engine, n, flagA, 0, units(prefix), &word), EBrevit_OK);
        }
        return vocMatcherCalls() - before;
    };
    EXPECT_EQ(walk(u"ca", 0), 1);
    EXPECT_EQ(walk(u"ca", 0), 0);
    EXPECT_EQ(walk(u"ca", 1), 1);
    EXPECT_EQ(walk(u"c", 1), 1);
    VocId river = 0;
    // Making a word active makes the cached list stale even though "river" does not begin with
    // "c", so the next walk reads again and the one after it does not.
    ASSERT_EQ(Brevit_MakeSpokenWordActiveU(m_engine, units(u"river"), nullptr, &river), EBrevit_OK);
    EXPECT_EQ(walk(u"c", 1), 1);
    EXPECT_EQ(walk(u"c", 1), 0);
}

TEST_F(TokenizeTest, ALongerPrefixGrowsTheCache)
{
    engine();
    VocId word = 0;
    ASSERT_EQ(Brevit_GetNthPrefixMatchU(m_engine, 0, 0, 0, units(u"c"), &word), EBrevit_OK);
    EXPECT_EQ(m_engine->prefixMatches.capacity, 17);  // the longest surface form + 1
    // 40 units and a terminator need 41, more than the 17 first allocated. The text is kept in the
    // cache even though nothing matches it.
    const std::u16string longer(40, u'c');
    ASSERT_EQ(Brevit_GetNthPrefixMatchU(m_engine, 0, 0, 0, units(longer), &word), EBrevit_OK);
    EXPECT_EQ(word, kVocNoId);
    EXPECT_EQ(m_engine->prefixMatches.capacity, 41);
    EXPECT_EQ(text(m_engine->prefixMatches.text), longer);
}

} // namespace
