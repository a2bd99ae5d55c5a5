// Text from model files, word lists and callers: the input is taken once as
// 8-bit text (UTF-8, Latin-1, Latin-9, the compact form, language names) and
// once as UTF-16 units. Every decoder must stay inside its input and every
// conversion that succeeds must give the text back.
#include "core/brevit/runtime/dvk_char_encoding.h"
#include "core/brevit/runtime/dvk_language.h"
#include "core/brevit/runtime/dvk_latin1.h"
#include "core/brevit/runtime/dvk_num_utf16.h"
#include "core/brevit/runtime/dvk_scsu.h"
#include "core/brevit/runtime/dvk_unicode.h"
#include "core/brevit/runtime/dvk_unicode_str.h"
#include "core/brevit/runtime/dvk_unicode_width.h"
#include "core/brevit/runtime/dvk_utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Aborts as soon as one conversion, comparison or search breaks a property it should keep. The
// input loses its first byte as a selector, and the same remaining bytes then go through the 8-bit
// checks as a string and through the 16-bit checks as units up to the first zero. The selector
// alone picks window states, encodings, counts and buffer sizes, so one input always replays the
// same way. Buffers are local to each call and nothing is kept between inputs. Calls whose results
// are dropped are only run, not judged.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

DVKSCSU coderState(uint8_t window)
{
    DVKSCSU state{};
    // The remainder runs from 0 to 8: a selector of 17 gives 8, and 18 starts again at 0.
    state.defaultWindow = window % 9;  // 8: a damaged state
    std::memcpy(state.windowOffsets, kSCSUDefaultOffsets, sizeof state.windowOffsets);
    DVKSCSU_SCSUReset(&state);
    return state;
}

void bytesAsText(const std::string& text, uint8_t selector)
{
    // The string may hold zero bytes inside. All checks below work up to the first one, so length
    // can be smaller than text.size().
    const char* s = text.c_str();
    const int32_t length = static_cast<int32_t>(std::strlen(s));

    // Starting at -1 makes the range check fail if the text is called valid but no count is
    // written.
    int32_t count = -1;
    if (DVKUTF8_IsValid(s, &count)) {
        check(count >= 0 && count <= length);
        std::vector<uint16_t> wide(static_cast<size_t>(count) + 1);
        check(DVKUTF8_ToUnicode(s, count + 1, wide.data()));
        // Room for count units leaves none for the terminator, so the call must fail. An empty
        // text is left out, as its room would be 0.
        check(count == 0 || !DVKUTF8_ToUnicode(s, count, wide.data()));
        // Filled again because wide is compared below, and the failed call is not relied on to
        // leave it whole.
        check(DVKUTF8_ToUnicode(s, count + 1, wide.data()));
        // The engine writes a pair unit by unit: the same units come back,
        // and the same bytes when the text has no 4-byte character.
        std::string back(static_cast<size_t>(count) * 3 + 1, 'x');
        check(DVKUTF8_FromUnicode(wide.data(), static_cast<int32_t>(back.size()), back.data()) == 0);
        const int32_t backLength = static_cast<int32_t>(std::strlen(back.c_str()));
        // The terminator is among the count + 1 units, so its byte is counted too.
        check(DVKUTF8_GetEncodedLength(wide.data(), count + 1) == backLength + 1);
        std::vector<uint16_t> again(static_cast<size_t>(count) + 1);
        check(DVKUTF8_ToUnicode(back.c_str(), count + 1, again.data()) && again == wide);
        // Matches the lead bytes 0xF0 to 0xF7. The mask also drops the sign bits of a negative
        // char: 0xF0 widens to -16, and -16 & 0xF8 is 0xF0 again.
        const bool fourBytes = std::any_of(s, s + length, [](char c) { return (c & 0xF8) == 0xF0; });
        // A 4-byte character becomes two units of 3 bytes each, 6 in place of 4, so the result
        // must be strictly longer.
        check(fourBytes ? backLength > length : std::strcmp(back.c_str(), s) == 0);
        std::string lower = text;
        DVKUTF8_Lower(lower.data());
        check(DVKUTF8_IsValid(lower.c_str(), nullptr));
        check(DVKUTF8_CompareNoCase(lower.c_str(), s) == 0);
    } else {
        check(DVKUTF8_Length(s) == -1);
    }
    // Done for invalid text as well. The change is made in place, so the result may shrink but
    // must not outgrow the text.
    std::string upper = text;
    DVKUTF8_Upper(upper.data());
    check(std::strlen(upper.c_str()) <= static_cast<size_t>(length));
    check(DVKUTF8_Compare(s, s) == 0 && DVKUTF8_CompareNoCase(s, s) == 0);
    // Swapping the arguments must give the exact negative, not just the other sign.
    check(DVKUTF8_NCompare(s, upper.c_str(), selector) == -DVKUTF8_NCompare(upper.c_str(), s, selector));

    char sequence[8];
    // Steps by one byte, not by one character, so decoding also starts in the middle of sequences.
    // That is why -1 is an allowed answer.
    for (const char* p = s; *p != '\0'; ++p) {
        const int32_t n = DVKUTF8_GetChar(p, sequence);
        check(n >= -1 && n <= 7 && (n <= 0 || std::strncmp(sequence, p, static_cast<size_t>(n)) == 0));
        uint16_t u = 0;
        // Both functions must agree on the bytes used, including 0 and -1.
        check(DVKUTF8_ToUnicodeChar(p, &u) == n);
    }
    const int32_t last = DVKUTF8_GetLastChar(s, sequence);
    check(last >= -1 && last <= 7 && last <= length);
    uint16_t lastValue = 0;
    DVKUTF8_LastUTF8ToUnicode(s, &lastValue);

    // Latin-1 and Latin-9 give every byte back.
    std::vector<uint16_t> wide(static_cast<size_t>(length) + 1);
    // One byte becomes one unit and back, so length + 1 places hold text and terminator in both
    // directions.
    std::string back(static_cast<size_t>(length) + 1, 'x');
    check(DVKUnicode_FromLatin1(s, length + 1, wide.data()));
    check(DVKUnicode_ToLatin1(wide.data(), length + 1, back.data()) == kDVKConvertDone);
    check(std::strcmp(back.c_str(), s) == 0);
    check(DVKUnicode_FromLatin9(s, length + 1, wide.data()));
    check(DVKUnicode_ToLatin9(wide.data(), length + 1, back.data()) == kDVKConvertDone);
    check(std::strcmp(back.c_str(), s) == 0);
    const int32_t size = 1 + selector % 8;
    // wide still holds units made from Latin-9, so each has a byte to return to. Selector 24 asks
    // for 4 units with a size of 1, so other results are accepted.
    check(DVKUnicode_NToLatin9(wide.data(), selector % 5, size, back.data()) != kDVKConvertUnrepresentable);
    uint16_t small[8];
    CharEncoding_DecodeToUnicode(selector % 6, s, 1 + selector % 8, small);

    // The compact form: decoding walks forward and stops at the terminator.
    const DVKSCSU state = coderState(selector);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s);
    DVKSCSU_IsLegalSCSU(bytes);
    uint16_t u = 0;
    for (const uint8_t* p = bytes; *p != 0;) {
        // The state is const, so no character can change how the next one is read.
        const int32_t used = DVKSCSU_DecodeChar(p, &state, &u);
        check(used >= 1 && used <= 8);
        // A terminator beyond the first byte would let p jump over the end of the text. The loop
        // aborts at that zero before reading further.
        for (int32_t i = 0; i < used; ++i)
            check(p[i] != 0 || i == 0);
        p += used;
    }

    const char* shortName = Language_NameToShortName(s);
    // The argument itself may come back, whatever its length. Any other name must have exactly
    // four characters.
    check(shortName == nullptr || shortName == s || std::strlen(shortName) == 4);
    Language_IsNonCJK(s);
    DVKLatin1_CompareNoCase(s, upper.c_str());
}

void unitsAsText(const std::vector<uint16_t>& units, uint8_t selector)
{
    const uint16_t* s = units.data();
    // The caller stops at the first zero unit, so units.size() is length + 1. The whole-vector
    // comparison below relies on this.
    const int32_t length = DVKUnicode_Length(s);

    DVKNum_UnicodeIsIntegral(s);
    DVKNum_UnicodeToShort(s);
    DVKNum_UnicodeToUnsignedChar(s);
    DVKNum_UnicodeToUnsignedLong(s);
    DVKNum_UnicodeHexToUnsignedInt(s);
    DVKNum_UnicodeHexToUnsignedShort(s);
    // Only text accepted as a real number is converted here, while the integer conversions above
    // get any text.
    if (DVKNum_UnicodeIsReal(s))
        (void)DVKNum_UnicodeToReal(s);
    DVKNum_UnicodeToBoolean(s);

    // UTF-8 and the compact form give every unit back.
    std::string utf8(static_cast<size_t>(length) * 3 + 1, 'x');
    check(DVKUTF8_FromUnicode(s, static_cast<int32_t>(utf8.size()), utf8.data()) == 0);
    // The nonzero filling keeps a terminator that was never written from passing as one.
    std::vector<uint16_t> back(static_cast<size_t>(length) + 1, 0xAAAA);
    check(DVKUTF8_ToUnicode(utf8.c_str(), length + 1, back.data()));
    check(DVKUnicode_Compare(back.data(), s) == 0);
    std::string cut(1 + selector % 16, 'x');
    DVKUTF8_NFromUnicode(s, selector % 7, static_cast<int32_t>(cut.size()), cut.data());
    // A character must not be cut in two. Selector 18 gives 4 units and a size of 3: if the first
    // unit needs 3 bytes, nothing fits beside the terminator and cut must be empty.
    check(std::strlen(cut.c_str()) < cut.size() && DVKUTF8_IsValid(cut.c_str(), nullptr));

    const DVKSCSU state = coderState(selector);
    std::vector<uint8_t> compact(static_cast<size_t>(length) * 4 + 1);
    check(DVKSCSU_UnicodeStringToSCSU(s, static_cast<int32_t>(compact.size()), compact.data(),
                                      &state) == 0);
    check(DVKSCSU_IsLegalSCSU(compact.data()));
    std::vector<uint16_t> decoded;
    uint16_t u = 0;
    // Starts from the same state the encoder had and ends when the decoder reports 0 bytes used.
    for (const uint8_t* p = compact.data(); int32_t used = DVKSCSU_DecodeChar(p, &state, &u);
         p += used)
        decoded.push_back(u);
    decoded.push_back(0);
    check(decoded == units);

    // Searching for the second half finds it no later than where it is.
    const uint16_t* needle = s + length / 2;
    const uint16_t* found = DVKUnicode_Str(s, needle);
    // Only an empty text has an empty needle, which must not be found. In "abab" the needle is the
    // second "ab", and a match at the start is right too.
    check(*needle == 0 ? found == nullptr : (found != nullptr && found <= needle &&
                                              DVKUnicode_NCompare(found, needle, length - length / 2) == 0));

    std::vector<uint16_t> copy = units;
    // Selector 0 puts the terminator first, which makes the list empty. Both ways of counting must
    // still agree.
    uint16_t delimiters[3] = {static_cast<uint16_t>(selector), ' ', 0};
    uint16_t* next = nullptr;
    int32_t tokens = 0;
    for (uint16_t* t = DVKUnicode_NextToken(copy.data(), delimiters, &next); t != nullptr;
         t = DVKUnicode_NextToken(nullptr, delimiters, &next))
        ++tokens;
    check(tokens == DVKUnicode_CountTokens(s, delimiters));
    DVKUnicode_CountTokens(s, kDVKUniWhiteSpace);

    std::vector<uint16_t> kana(static_cast<size_t>(length) + 1);
    check(DVKUnicode_NormalizeKana(s, length + 1, kana.data()) <= length);
    // Room is judged by the source length: one place less must be refused even if the normalized
    // text is shorter.
    check(length == 0 || DVKUnicode_NormalizeKana(s, length, kana.data()) == -1);
    uint32_t script = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Each character is looked up with the script reported for the one before it.
        DVKUnicode_GetCharInfo(s[i], script, &script, nullptr, nullptr, nullptr, nullptr);
        DVKUnicode_NormalizeWidth(s[i]);
    }
    copy = units;
    DVKUnicode_Upper(copy.data());
    DVKUnicode_RTrim(copy.data());
    uint16_t first = 0;
    check(DVKUnicode_SkipSpace(s, &first) <= length);

    char latin[16];
    // The size stays within 1 to 16, the length of latin, while the count can reach 19 and exceed
    // it.
    DVKUnicode_NToLatin1(s, selector % 20, 1 + selector % 16, latin);
    check(std::strlen(latin) < 16);
    CharEncoding_EncodeNFromUnicode(selector % 6, s, selector % 20, 1 + selector % 16, latin);
    CharEncoding_GetEncodedByteLength(selector % 6, s, selector % 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    bytesAsText(std::string(reinterpret_cast<const char*>(data), size), selector);

    std::vector<uint16_t> units;
    // Low byte first, so 0x41 0x00 is unit 0x0041. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    units.push_back(0);
    unitsAsText(units, selector);
    return 0;
}
