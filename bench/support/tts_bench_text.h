// Texts the synthesis benchmarks speak: the front-end fixture's known words
// with marks, and the 100 KB inputs (one phrase of known words, one
// 100,000-letter token, digits, punctuation only, random printable
// characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// Known words with a comma every 7 and a full stop every 15.
inline std::u16string wordsText(int32_t words, bool marks)
{
    const char16_t* known[] = {u"b", u"c", u"d", u"e", u"f", u"g", u"a", u"h"};
    std::u16string text;
    for (int32_t k = 0; k < words; ++k) {
        text += known[k % 8];
        if (marks && k % 15 == 14)
            text += u".";
        else if (marks && k % 7 == 6)
            text += u",";
        text += u" ";
    }
    return text;
}

inline constexpr size_t kBig = 100000;

inline std::u16string bigInput(int32_t kind)
{
    std::u16string text;
    std::mt19937 random(7);
    switch (kind) {
    case 0:   // one phrase of words
        while (text.size() < kBig)
            text += wordsText(8, false);
        break;
    case 1:   // one token
        text.assign(kBig, u'z');
        break;
    case 2:
        while (text.size() < kBig)
            text.push_back(static_cast<char16_t>(u'0' + random() % 10));
        break;
    case 3:
        while (text.size() < kBig)
            text += u", . ! ";
        break;
    default:
        while (text.size() < kBig)
            text.push_back(static_cast<char16_t>(0x20 + random() % 95));
        break;
    }
    text.resize(kBig);
    return text;
}
