/*
 * Strips marks from a precomposed letter through ICU's canonical decomposition and tests single
 * units for being marks.
 */
#include "core/brevit/lexicon/lts_base_letter.h"

#include "core/brevit/runtime/dvk_unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

uint16_t LTS_BaseLetter(uint16_t c)
{
    // Nothing below U+00C0 decomposes: blanks and punctuation, which the
    // tokenizer asks about all the time, never reach the normaliser.
    if (c < 0xC0)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString parts;
    // A one-unit decomposition merely swaps one character for another, as the ohm sign for omega,
    // so it has no mark to strip.
    if (U_FAILURE(status) || !nfd->getDecomposition(static_cast<UChar32>(c), parts) || parts.length() < 2)
        return 0;
    const uint16_t base = parts.charAt(0);
    if (!DVKUnicode_IsGrapheme(base) || DVKUnicode_GetScript(base, kDVKScriptNone) == kDVKScriptNone)
        return 0;
    // One unit that is not a mark refuses the whole character, as with Hangul syllables, which
    // decompose into jamo.
    for (int32_t k = 1; k < parts.length(); ++k)
        if (!LTS_IsMark(parts.charAt(k)))
            return 0;
    return base;
}

bool LTS_IsMark(uint16_t c)
{
    return c >= 0x300 && u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}
