#include "tests/brevit/api/words/matcher_calls.h"

#include "core/brevit/lexicon/vocabulary.h"

int32_t& vocMatcherCalls()
{
    static int32_t calls = 0;
    return calls;
}

// The linker's --wrap of Voc_GetMatches(const Voc*, const uint16_t*, int,
// int, int, int, VocId*) and the real function behind it.
extern "C" int32_t __real__Z14Voc_GetMatchesPK3VocPKtiiiiPj(const Voc* voc, const uint16_t* text, int32_t a,
                                                           int32_t b, int32_t c, int32_t max, VocId* ids);

extern "C" int32_t __wrap__Z14Voc_GetMatchesPK3VocPKtiiiiPj(const Voc* voc, const uint16_t* text, int32_t a,
                                                           int32_t b, int32_t c, int32_t max, VocId* ids)
{
    ++vocMatcherCalls();
    return __real__Z14Voc_GetMatchesPK3VocPKtiiiiPj(voc, text, a, b, c, max, ids);
}
