#include "core/brevit/search/linch_word_rejection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A word over the loop: only its phone count and its margin (cost - loop)
// count here.
LinChWordWeight word(int16_t phones, int32_t margin)
{
    LinChWordWeight w{};
    w.phones = phones;
    w.cost = margin;
    w.loop = 0;
    return w;
}

} // namespace

// The worst margin of a word, a short word weighed with the words after it
// up to and with one long enough, short words at the end with the group
// before; the place is the group's first word.
TEST(LinChWordRejectionTest, AShortWordIsWeighedWithItsNeighbours)
{
    const struct {
        const char* what;
        std::vector<LinChWordWeight> words;
        int32_t minPhones;
        int64_t margin;
        int32_t place;
    } cases[] = {
        // "send a text" as en-us+m8 said it: "a" drew the edge's cost.
        {"a short word with the word after it", {word(4, -1835), word(1, 2332), word(5, -3337)}, 2, -1005, 1},
        {"every word alone when off", {word(4, -1835), word(1, 2332), word(5, -3337)}, 0, 2332, 1},
        {"two short words with the word after them", {word(1, 900), word(1, 900), word(3, -1000), word(4, -10)}, 2,
         800, 0},
        {"a short word at the end with the group before", {word(4, -50), word(3, -700), word(1, 900)}, 2, 200, 1},
        {"short words only, one group", {word(1, 300), word(2, -100)}, 3, 200, 0},
        {"one long word", {word(6, -42)}, 2, -42, 0},
        {"a long word still judged alone", {word(4, 600), word(1, -900), word(5, -100)}, 2, 600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t margin = 0;
        int32_t place = 0;
        ASSERT_EQ(LinChWordRejection_WorstOf(c.words.data(), static_cast<int32_t>(c.words.size()), c.minPhones,
                                             &margin, &place),
                  1);
        EXPECT_EQ(margin, c.margin);
        EXPECT_EQ(place, c.place);
    }
    int64_t margin = 0;
    int32_t place = 0;
    EXPECT_EQ(LinChWordRejection_WorstOf(nullptr, 0, 2, &margin, &place), 0);
    EXPECT_EQ(place, -1);
}
