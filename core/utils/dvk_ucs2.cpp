/*
 * Handles zero-terminated strings of 16-bit units: building, comparing, searching, changing case
 * and converting to and from UTF-8 and Latin-1. Functions that return a new string measure first,
 * allocate once and then fill, so the two passes must count alike; they answer null when memory is
 * short, and the caller owns the result. Copying functions trust the destination to be large
 * enough. Lengths and comparisons work on units, so a surrogate pair counts as two; only the UTF-8
 * conversions join or split pairs.
 */
#include "core/utils/dvk_ucs2.h"

#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace {

dvk_ucs2_Char* allocUnits(size_t units)
{
    return static_cast<dvk_ucs2_Char*>(dvk_mem_alloc(units * sizeof(dvk_ucs2_Char)));
}

dvk_ucs2_Char upper(dvk_ucs2_Char c)
{
    // Small and capital letters lie 0x20 apart in ASCII and in Latin-1's upper part. 0xF7 is the
    // division sign, not a letter, and 0xDF, the sharp s, is outside the range and stays.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<dvk_ucs2_Char>(c - 0x20);
    // The capital of y with diaeresis lies outside Latin-1, so it can't follow the 0x20 rule.
    if (c == 0xFF)
        return 0x178;
    return c;
}

dvk_ucs2_Char lower(dvk_ucs2_Char c)
{
    // Mirrors upper; 0xD7 is the multiplication sign. Letters beyond these ranges come back
    // unchanged.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<dvk_ucs2_Char>(c + 0x20);
    if (c == 0x178)
        return 0xFF;
    return c;
}

bool continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool isSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Bytes of the sequence starting at p, or 0 when the lead byte starts none
// or the sequence is cut short (the terminator is never a continuation byte).
int sequenceLength(const unsigned char* p)
{
    int length;
    // The high four bits of the lead byte give the length. Values 8 to 11 are continuation bytes,
    // which can't start a character and fall to the default.
    switch (p[0] >> 4) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        return 1;
    case 12: case 13:
        length = 2;
        break;
    case 14:
        length = 3;
        break;
    case 15:
        // A character beyond the basic plane: two units, a surrogate pair.
        if (p[0] > 0xF4)
            return 0;
        length = 4;
        break;
    default:
        return 0;
    }
    // Stops at the first byte that doesn't fit, so it never reads past the terminator.
    for (int i = 1; i < length; ++i)
        if (!continuation(p[i]))
            return 0;
    return length;
}

// The code point of a sequence of length bytes; 0 when it is none: an
// overlong form (C0 80 would smuggle a NUL in, E0 80 AF a '/'), a surrogate
// (it is no character of its own) or past U+10FFFF.
uint32_t codePoint(const unsigned char* p, int length)
{
    // The least code point that needs each length, indexed by length; anything smaller is an
    // overlong form.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    uint32_t c = length == 1 ? p[0] : p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    if (c < kLeast[length] || isSurrogate(c) || c > 0x10FFFF)
        return 0;
    return c;
}

// Bytes of the character starting at p and its code point in *c; 0 when
// the bytes there are no character (they are then skipped one at a time).
int nextCharacter(const unsigned char* p, uint32_t* c)
{
    const int length = sequenceLength(p);
    *c = length > 0 ? codePoint(p, length) : 0;
    // Zero can stand for "none" because both callers stop at the terminator before asking.
    return *c != 0 ? length : 0;
}

bool isHighSurrogate(unsigned c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(unsigned c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

dvk_ucs2_Char* dvk_ucs2_create(long n)
{
    DVK_ASSERT(n >= 1);
    // n leaves out the terminator, which gets a unit of its own. Only the first unit is set; the
    // rest is for the caller to fill.
    dvk_ucs2_Char* s = allocUnits(static_cast<size_t>(n) + 1);
    if (s != nullptr)
        s[0] = 0;
    return s;
}

dvk_ucs2_Char* dvk_ucs2_createCopy(const dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    dvk_ucs2_Char* copy = allocUnits(static_cast<size_t>(dvk_ucs2_strlen(s)) + 1);
    if (copy != nullptr)
        dvk_ucs2_strcpy(copy, s);
    return copy;
}

dvk_ucs2_Char* dvk_ucs2_createConcat(const dvk_ucs2_Char* s1, const dvk_ucs2_Char* s2, ...)
{
    DVK_ASSERT(s1 != DVK_NULL);
    DVK_ASSERT(s2 != DVK_NULL);
    size_t units = static_cast<size_t>(dvk_ucs2_strlen(s1) + dvk_ucs2_strlen(s2));
    va_list args;
    va_start(args, s2);
    // The arguments must end with a null pointer, as nothing else marks their end. They are walked
    // twice, once to measure and once to append, so the list is started anew for the second walk.
    for (const void* more = va_arg(args, const void*); more != nullptr;
         more = va_arg(args, const void*))
        units += static_cast<size_t>(dvk_ucs2_strlen(static_cast<const dvk_ucs2_Char*>(more)));
    va_end(args);

    dvk_ucs2_Char* joined = allocUnits(units + 1);
    if (joined == nullptr)
        return nullptr;
    dvk_ucs2_strcpy(joined, s1);
    dvk_ucs2_strcat(joined, s2);
    va_start(args, s2);
    for (const void* more = va_arg(args, const void*); more != nullptr;
         more = va_arg(args, const void*))
        dvk_ucs2_strcat(joined, static_cast<const dvk_ucs2_Char*>(more));
    va_end(args);
    return joined;
}

void dvk_ucs2_destroy(dvk_ucs2_Char** s)
{
    DVK_ASSERT(s != DVK_NULL);
    dvk_mem_dealloc(s);
}

long dvk_ucs2_strlen(const dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    long n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

dvk_ucs2_Char* dvk_ucs2_strcpy(dvk_ucs2_Char* dst, const dvk_ucs2_Char* src)
{
    DVK_ASSERT(dst != DVK_NULL);
    DVK_ASSERT(src != DVK_NULL);
    long i = 0;
    // The terminator is copied as well, so dst needs room for strlen(src) + 1 units.
    while ((dst[i] = src[i]) != 0)
        ++i;
    return dst;
}

dvk_ucs2_Char* dvk_ucs2_strncpy(dvk_ucs2_Char* dst, const dvk_ucs2_Char* src, long n)
{
    DVK_ASSERT(dst != DVK_NULL);
    DVK_ASSERT(src != DVK_NULL);
    DVK_ASSERT(n >= 0);
    long i = 0;
    // Unlike the standard strncpy, this always terminates and never pads, so dst needs up to n + 1
    // units.
    for (; i < n && src[i] != 0; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

dvk_ucs2_Char* dvk_ucs2_strcat(dvk_ucs2_Char* dst, const dvk_ucs2_Char* src)
{
    DVK_ASSERT(dst != DVK_NULL);
    dvk_ucs2_strcpy(dst + dvk_ucs2_strlen(dst), src);
    return dst;
}

int dvk_ucs2_strcmp(const dvk_ucs2_Char* a, const dvk_ucs2_Char* b)
{
    DVK_ASSERT(a != DVK_NULL);
    DVK_ASSERT(b != DVK_NULL);
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // The difference of the first units that differ; the terminator counts as 0, so "ab" sorts
    // before "abc".
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int dvk_ucs2_strcmpLatin1(const char* latin1, const dvk_ucs2_Char* ucs2)
{
    DVK_ASSERT(latin1 != DVK_NULL);
    DVK_ASSERT(ucs2 != DVK_NULL);
    // Read as unsigned so that bytes from 0x80 up match their units: 0xE9 must be 233, not a
    // negative number.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(latin1);
    while (*a != 0 && *a == *ucs2) {
        ++a;
        ++ucs2;
    }
    return static_cast<int>(*a) - static_cast<int>(*ucs2);
}

dvk_ucs2_Char* dvk_ucs2_strchr(const dvk_ucs2_Char* s, dvk_ucs2_Char c)
{
    DVK_ASSERT(s != DVK_NULL);
    if (c == 0)
        return *s == 0 ? const_cast<dvk_ucs2_Char*>(s) : nullptr;
    for (; *s != 0; ++s)
        if (*s == c)
            return const_cast<dvk_ucs2_Char*>(s);
    return nullptr;
}

dvk_ucs2_Char* dvk_ucs2_strstr(const dvk_ucs2_Char* s, const dvk_ucs2_Char* sub)
{
    DVK_ASSERT(s != DVK_NULL);
    DVK_ASSERT(sub != DVK_NULL);
    for (; *s != 0; ++s) {
        long i = 0;
        // The end of s can't match a non-zero unit of sub, so the scan stays inside s.
        while (sub[i] != 0 && s[i] == sub[i])
            ++i;
        if (sub[i] == 0)
            return const_cast<dvk_ucs2_Char*>(s);
    }
    return nullptr;
}

void dvk_ucs2_cvtToUppercase(dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    for (; *s != 0; ++s)
        *s = upper(*s);
}

void dvk_ucs2_cvtToLowercase(dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    for (; *s != 0; ++s)
        *s = lower(*s);
}

void dvk_ucs2_cvtToTitlecase(dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    if (*s == 0)
        return;
    *s = upper(*s);
    // Only the first unit is raised, not each word's: "hELLO wORLD" becomes "Hello world". s + 1
    // is at worst the terminator, since the empty string has returned already.
    dvk_ucs2_cvtToLowercase(s + 1);
}

char* dvk_ucs2_cvtToUtf8(const dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    // A surrogate pair is one character of four bytes (six, as two units,
    // would be no UTF-8 at all); a lone surrogate stays a unit of three.
    size_t bytes = 0;
    for (const dvk_ucs2_Char* p = s; *p != 0; ++p) {
        // Looking one unit ahead is fine because p[0] isn't the terminator; at the end p[1] is 0,
        // which is no low surrogate.
        if (isHighSurrogate(p[0]) && isLowSurrogate(p[1])) {
            bytes += 4;
            ++p;
            continue;
        }
        bytes += *p < 0x80 ? 1 : *p < 0x800 ? 2 : 3;
    }
    unsigned char* out = static_cast<unsigned char*>(dvk_mem_alloc(bytes + 1));
    if (out == nullptr)
        return nullptr;
    unsigned char* o = out;
    for (; *s != 0; ++s) {
        unsigned c = *s;
        // Must choose the same branches as the measuring loop, or the buffer would be overrun. For
        // D83D DE00 the code is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
        if (isHighSurrogate(c) && isLowSurrogate(s[1])) {
            const uint32_t code = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00u);
            *o++ = static_cast<unsigned char>(0xF0 | (code >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
            ++s;
        } else if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *o = 0;
    return reinterpret_cast<char*>(out);
}

dvk_ucs2_Char* dvk_ucs2_cvtFromUtf8(const char* bytes)
{
    DVK_ASSERT(bytes != DVK_NULL);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t units = 0;
    for (const unsigned char* p = in; *p != 0;) {
        uint32_t c = 0;
        const int length = nextCharacter(p, &c);
        // Four-byte characters lie beyond 0xFFFF and take two units; bytes that form no character
        // take none and vanish from the result.
        units += length == 4 ? 2 : length > 0 ? 1 : 0;
        p += length > 0 ? length : 1;
    }
    dvk_ucs2_Char* out = allocUnits(units + 1);
    if (out == nullptr)
        return nullptr;
    dvk_ucs2_Char* o = out;
    for (const unsigned char* p = in; *p != 0;) {
        uint32_t c = 0;
        const int length = nextCharacter(p, &c);
        // The inverse of the pairing in dvk_ucs2_cvtToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
        // high part 0x3D and low ten bits 0x200 give D83D DE00.
        if (length == 4) {
            *o++ = static_cast<dvk_ucs2_Char>(0xD800 + ((c - 0x10000) >> 10));
            *o++ = static_cast<dvk_ucs2_Char>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else if (length > 0) {
            *o++ = static_cast<dvk_ucs2_Char>(c);
        }
        p += length > 0 ? length : 1;
    }
    *o = 0;
    return out;
}

char* dvk_ucs2_cvtToLatin1(const dvk_ucs2_Char* s)
{
    DVK_ASSERT(s != DVK_NULL);
    long n = 0;
    // One unit above 0xFF refuses the whole string before anything is allocated. The null is the
    // same as for short memory, so callers can't tell the two apart.
    for (; s[n] != 0; ++n)
        if (s[n] > 0xFF)
            return nullptr;
    char* out = static_cast<char*>(dvk_mem_alloc(static_cast<size_t>(n) + 1));
    if (out == nullptr)
        return nullptr;
    // Runs through n itself, which copies the terminator.
    for (long i = 0; i <= n; ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(s[i]));
    return out;
}

dvk_ucs2_Char* dvk_ucs2_cvtFromLatin1(const char* bytes)
{
    DVK_ASSERT(bytes != DVK_NULL);
    // Latin-1 codes equal the first 256 code points, so widening is the whole conversion. It must
    // start from unsigned bytes, or 0xE9 could become 0xFFE9.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t n = 0;
    while (in[n] != 0)
        ++n;
    dvk_ucs2_Char* out = allocUnits(n + 1);
    if (out == nullptr)
        return nullptr;
    for (size_t i = 0; i <= n; ++i)
        out[i] = in[i];
    return out;
}
