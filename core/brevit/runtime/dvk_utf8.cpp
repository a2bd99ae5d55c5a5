/*
 * Walks UTF-8 text one sequence at a time and converts it to and from 16-bit units. One lead-byte
 * table carries two levels of checking: sequenceAt accepts a structurally complete sequence of up
 * to 7 bytes and serves comparison, case change and the single-character calls, while characterAt
 * adds the overlong and range checks for validation and whole-text decoding. The terminator has
 * length 0 and is no continuation byte, so the forward loops stop there without knowing the text's
 * length.
 */
#include "core/brevit/runtime/dvk_utf8.h"

#include "core/brevit/runtime/dvk_unicode.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr uint8_t kWhole = 0;
constexpr uint8_t kContinuation = 1;
// One above the longest sequence length, 7, so it cannot be taken for a length.
constexpr uint8_t kInvalid = 8;

constexpr std::array<uint8_t, 256> buildLengthTable()
{
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        uint8_t length = kWhole;
        if (b >= 0x80 && b <= 0xBF)
            length = kContinuation;
        else if (b >= 0xC0 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            length = 3;
        else if (b >= 0xF0 && b <= 0xF7)
            length = 4;
        else if (b >= 0xF8 && b <= 0xFB)
            length = 5;
        else if (b >= 0xFC && b <= 0xFD)
            length = 6;
        else if (b == 0xFE)
            length = 7;
        else if (b == 0xFF)
            length = kInvalid;
        table[static_cast<size_t>(b)] = length;
    }
    return table;
}

// Per lead byte: 0 a whole character, 1 a continuation byte, 2-7 the length
// of the sequence it starts, 8 invalid.
constexpr std::array<uint8_t, 256> sUTF8Length = buildLengthTable();

uint8_t byteAt(const char* s, size_t i)
{
    return static_cast<uint8_t>(s[i]);
}

bool isContinuation(uint8_t b)
{
    return sUTF8Length[b] == kContinuation;
}

// Length of the sequence at s: 0 at the end, -1 for a continuation or 0xFF
// lead or a missing continuation byte (the terminator included).
int32_t sequenceAt(const char* s)
{
    const uint8_t lead = byteAt(s, 0);
    if (lead == 0)
        return 0;
    const uint8_t length = sUTF8Length[lead];
    if (length == kWhole)
        return 1;
    if (length == kContinuation || length == kInvalid)
        return -1;
    // A terminator inside the sequence fails this test, so no byte after the end of the text is
    // read.
    for (size_t i = 1; i < length; ++i)
        if (!isContinuation(byteAt(s, i)))
            return -1;
    return length;
}

// The value of a checked sequence of length bytes, kept in 16 bits.
uint16_t decode(const char* s, int32_t length)
{
    // Indexed by sequence length: the lead byte's bits that belong to the value, none for a 7-byte
    // sequence. C3 A9 gives (03 << 6) | 29 = E9; the 4-byte F0 9F 98 80, U+1F600, comes back as
    // F600.
    static constexpr uint8_t kPayload[8] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
    uint32_t value = byteAt(s, 0) & kPayload[length];
    for (int32_t i = 1; i < length; ++i)
        value = (value << 6) | (byteAt(s, static_cast<size_t>(i)) & 0x3Fu);
    return static_cast<uint16_t>(value);
}

// A whole character for validation and decoding: its length, 0 at the end,
// -1 for a bad or overlong sequence, an encoded value above U+10FFFF or one
// of 5 bytes or more; value receives the full code point.
int32_t characterAt(const char* s, uint32_t* value)
{
    // The least value that needs each length. C1 BF decodes to 7F, below the 80 required of two
    // bytes, and is refused as overlong.
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    const int32_t length = sequenceAt(s);
    if (length <= 0)
        return length;
    // sequenceAt can return up to 7, and both tables here end at index 4, so this test has to come
    // before they are used.
    if (length > 4)
        return -1;
    static constexpr uint8_t kPayload[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t v = byteAt(s, 0) & kPayload[length];
    for (int32_t i = 1; i < length; ++i)
        v = (v << 6) | (byteAt(s, static_cast<size_t>(i)) & 0x3Fu);
    if (v < kSmallest[length] || v > 0x10FFFF)
        return -1;
    *value = v;
    return length;
}

// UTF-16 units of a code point: a character beyond U+FFFF is a surrogate pair.
int32_t unitsOf(uint32_t value)
{
    return value > 0xFFFF ? 2 : 1;
}

// Agrees with DVKUTF8_FromUnicodeChar except for 0, which counts as 1 byte here but writes none
// there; callers handle 0 themselves.
int32_t encodedLength(uint16_t u)
{
    return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
}

// One character for comparison: its value and the bytes it takes; a byte
// that starts no valid sequence stands for itself. 0 bytes at the end.
int32_t nextValue(const char* s, uint16_t* value)
{
    const int32_t length = sequenceAt(s);
    if (length < 0) {
        *value = byteAt(s, 0);
        // Taking one byte keeps the comparison moving through malformed text; a length of -1 would
        // step backwards.
        return 1;
    }
    *value = length > 0 ? decode(s, length) : 0;
    return length;
}

uint16_t same(uint16_t c)
{
    return c;
}

int32_t compareText(const char* a, const char* b, int64_t n, uint16_t (*map)(uint16_t))
{
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr ? 0 : (a == nullptr ? -1 : 1);
    for (int64_t i = 0; i < n; ++i) {
        uint16_t ca = 0;
        uint16_t cb = 0;
        const int32_t la = nextValue(a, &ca);
        const int32_t lb = nextValue(b, &cb);
        // Both texts ending together are equal; otherwise the one that ended is a prefix and sorts
        // first. Malformed bytes have length 1 by now, so 0 can only mean the end.
        if (la == 0 || lb == 0)
            return la == lb ? 0 : (la == 0 ? -1 : 1);
        ca = map(ca);
        cb = map(cb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        a += la;
        b += lb;
    }
    return 0;
}

// Only characters whose mapping changes are re-encoded: 4-byte and malformed
// sequences (such as an overlong C1 BF) stay as they stand.
char* changeCase(char* s, uint16_t (*map)(uint16_t))
{
    if (s == nullptr)
        return s;
    // w writes and r reads in the same buffer. w never passes r, because each step writes at most
    // as many bytes as it reads; a 3-byte character mapped to 2 bytes leaves w one byte further
    // behind.
    char* w = s;
    const char* r = s;
    while (*r != '\0') {
        const int32_t length = sequenceAt(r);
        const int32_t taken = length < 0 ? 1 : length;
        if (length >= 1 && length <= 3) {
            const uint16_t value = decode(r, length);
            const uint16_t mapped = map(value);
            // A mapping to 0 would write nothing and drop the character, and a longer encoding
            // could overwrite bytes not yet read, so in both cases the original bytes are kept.
            if (mapped != value && mapped != 0 && encodedLength(mapped) <= length) {
                w += DVKUTF8_FromUnicodeChar(mapped, w);
                r += length;
                continue;
            }
        }
        // Source and destination can overlap once an earlier character has shrunk, hence memmove.
        std::memmove(w, r, static_cast<size_t>(taken));
        w += taken;
        r += taken;
    }
    *w = '\0';
    return s;
}

// Stops at n units or at a zero unit, whichever comes first; null text or a negative n gives an
// empty string and 0. Each surrogate is encoded by itself in 3 bytes.
int32_t encodeText(const uint16_t* u16s, int64_t n, int32_t size, char* dst)
{
    if (dst == nullptr || size < 1)
        return 1;
    int32_t used = 0;
    for (int64_t i = 0; u16s != nullptr && i < n && u16s[i] != 0; ++i) {
        char bytes[3];
        const int32_t length = DVKUTF8_FromUnicodeChar(u16s[i], bytes);
        // One byte stays reserved for the terminator. With size 4 and two 2-byte characters, the
        // second finds 4 - 1 - 2 = 1 byte left, so the text is cut after the first.
        if (length > size - 1 - used) {
            dst[used] = '\0';
            return 1;
        }
        std::memcpy(dst + used, bytes, static_cast<size_t>(length));
        used += length;
    }
    dst[used] = '\0';
    return 0;
}

} // namespace

int32_t DVKUTF8_GetChar(const char* s, char* out)
{
    // Null text is treated as empty. out itself is written on every path and must not be null.
    const int32_t length = s != nullptr ? sequenceAt(s) : 0;
    if (length <= 0) {
        out[0] = '\0';
        return length;
    }
    std::memcpy(out, s, static_cast<size_t>(length));
    out[length] = '\0';
    return length;
}

int32_t DVKUTF8_ToUnicodeChar(const char* s, uint16_t* u)
{
    const int32_t length = s != nullptr ? sequenceAt(s) : 0;
    if (u != nullptr)
        *u = length > 0 ? decode(s, length) : 0;
    return length;
}

int32_t DVKUTF8_FromUnicodeChar(uint16_t u, char* out)
{
    if (u == 0)
        return 0;
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    // Splits the unit into 4, 6 and 6 bits: 20AC becomes E2 82 AC.
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// On invalid text the count still receives the units of the characters before the first bad
// sequence.
bool DVKUTF8_IsValid(const char* s, int32_t* count)
{
    int64_t units = 0;
    bool valid = true;
    for (const char* p = s; p != nullptr;) {
        uint32_t value = 0;
        const int32_t length = characterAt(p, &value);
        if (length == 0)
            break;
        if (length < 0) {
            valid = false;
            break;
        }
        units += unitsOf(value);
        p += length;
    }
    if (count != nullptr)
        *count = units > INT32_MAX ? INT32_MAX : static_cast<int32_t>(units);
    return valid;
}

int32_t DVKUTF8_Length(const char* s)
{
    int32_t count = 0;
    return DVKUTF8_IsValid(s, &count) ? count : -1;
}

int32_t DVKUTF8_GetEncodedLength(const uint16_t* u16s, int32_t n)
{
    if (n < 1)
        return 0;
    int64_t bytes = 0;
    int32_t i = 0;
    for (; u16s != nullptr && i < n && u16s[i] != 0; ++i)
        bytes += encodedLength(u16s[i]);
    // i stops short of n only at a zero unit or for null text. The units of "ab" and their
    // terminator need 3 bytes with n = 5, but 2 with n = 2, where the terminator lies outside.
    if (i < n)
        ++bytes;  // the terminator
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

bool DVKUTF8_ToUnicode(const char* s, int32_t size, uint16_t* dst)
{
    if (dst == nullptr || size < 1)
        return false;
    dst[0] = 0;
    if (s == nullptr || *s == '\0')
        return true;
    // Checking the whole text first leaves dst empty for invalid input instead of partly filled,
    // and lets the loop below treat a length of 0 as the only way to end.
    if (!DVKUTF8_IsValid(s, nullptr))
        return false;
    int32_t i = 0;
    uint32_t value = 0;
    for (int32_t length = characterAt(s, &value); length > 0; s += length, length = characterAt(s, &value)) {
        // A pair goes in whole or not at all.
        if (unitsOf(value) > size - 1 - i) {
            dst[i] = 0;
            return false;
        }
        if (value > 0xFFFF) {
            // The value less 10000 has 20 bits, the upper ten for the first unit and the lower ten
            // for the second: 1F600 leaves F600, giving D83D and DE00.
            dst[i++] = static_cast<uint16_t>(0xD800 + ((value - 0x10000) >> 10));
            dst[i++] = static_cast<uint16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            dst[i++] = static_cast<uint16_t>(value);
        }
    }
    dst[i] = 0;
    return true;
}

int32_t DVKUTF8_FromUnicode(const uint16_t* u16s, int32_t size, char* dst)
{
    return encodeText(u16s, INT64_MAX, size, dst);
}

int32_t DVKUTF8_NFromUnicode(const uint16_t* u16s, int32_t n, int32_t size, char* dst)
{
    return encodeText(u16s, n, size, dst);
}

int32_t DVKUTF8_Compare(const char* a, const char* b)
{
    return compareText(a, b, INT64_MAX, same);
}

int32_t DVKUTF8_NCompare(const char* a, const char* b, int32_t n)
{
    // Tested before the texts are looked at, so n below 1 gives 0 even when just one of them is
    // null.
    return n < 1 ? 0 : compareText(a, b, n, same);
}

int32_t DVKUTF8_CompareNoCase(const char* a, const char* b)
{
    return compareText(a, b, INT64_MAX, DVKUnicode_ToLower);
}

int32_t DVKUTF8_NCompareNoCase(const char* a, const char* b, int32_t n)
{
    return n < 1 ? 0 : compareText(a, b, n, DVKUnicode_ToLower);
}

char* DVKUTF8_Lower(char* s)
{
    return changeCase(s, DVKUnicode_ToLower);
}

char* DVKUTF8_Upper(char* s)
{
    return changeCase(s, DVKUnicode_ToUpper);
}

int32_t DVKUTF8_GetLastChar(const char* s, char* out)
{
    out[0] = '\0';
    const size_t n = s != nullptr ? std::strlen(s) : 0;
    if (n == 0)
        return 0;
    // The run of continuation bytes at the end, no longer than a lead allows.
    size_t run = 0;
    // Counting goes on to 7, one more than a sequence can hold, so that an overlong run is seen
    // and refused below.
    while (run < n && run < 7 && isContinuation(byteAt(s, n - 1 - run)))
        ++run;
    size_t length = 1;
    if (run > 0) {
        // The byte before the run must be a lead announcing exactly this length. For E2 82 AC the
        // run is 2 and the table gives 3 for E2, which matches; an ASCII byte there gives 0 and
        // fails.
        if (run == n || run > 6 || sUTF8Length[byteAt(s, n - 1 - run)] != run + 1)
            return -1;
        length = run + 1;
    }
    std::memcpy(out, s + n - length, length);
    out[length] = '\0';
    return static_cast<int32_t>(length);
}

int32_t DVKUTF8_LastUTF8ToUnicode(const char* s, uint16_t* u)
{
    char last[8];
    int32_t length = DVKUTF8_GetLastChar(s, last);
    // DVKUTF8_GetLastChar returns a final byte such as a lone C3 as a character of length 1;
    // sequenceAt gives -1 for it, so it is reported as invalid here.
    if (length > 0 && sequenceAt(last) != length)
        length = -1;  // a lead byte without its continuation bytes
    if (u != nullptr)
        *u = length > 0 ? decode(last, length) : 0;
    return length;
}
