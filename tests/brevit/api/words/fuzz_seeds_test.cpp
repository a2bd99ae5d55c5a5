// Seeds of the word entry points' fuzz target: texts of the generator's
// words, a name, a spoken pair, white space and word ids.
#include "tests/support/fuzz_seed_check.h"

#include <string>

namespace {

std::string seed(uint8_t capacity, uint8_t flags, const std::u16string& units)
{
    std::string out{static_cast<char>(capacity), static_cast<char>(flags)};
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

TEST(WordApiFuzzSeeds, AreCurrent)
{
    checkFuzzSeed("brevit_word_api", "phrase", seed(8, 0, u"call river"));
    checkFuzzSeed("brevit_word_api", "name", seed(3, 4, u"New York zed"));
    checkFuzzSeed("brevit_word_api", "spoken", seed(4, 1, std::u16string(u"New York\0new york", 17)));
    checkFuzzSeed("brevit_word_api", "spaces", seed(1, 6, u" \t\u3000\u2003 "));
    checkFuzzSeed("brevit_word_api", "ids", seed(2, 3, std::u16string(u"\u0002\uC000\u0001\u8000\uFFFF\uFFFF", 6)));
    checkFuzzSeed("brevit_word_api", "prefix", seed(31, 2, u"c"));
}

} // namespace
