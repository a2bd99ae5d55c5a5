// Free text cut into word-list words. Three tokenizers share one output
// scheme: tokens beyond max are either dropped or, with wrap, kept as the
// last max (written round-robin and rotated into text order at the end);
// the count is always every token found. The matcher is handed at most the
// longest surface form of the text at a time, so a token costs the same
// wherever it lies and characters far ahead cannot spoil its encoding.
#include "core/brevit/lexicon/lts_base_letter.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/lexicon/vocabulary_parts.h"

#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_unicode.h"
#include "core/brevit/runtime/dvk_unicode_str.h"

#include <cstring>

namespace {

// Walks the text from left to right, skips spaces, asks the word list which words begin at the
// current place and keeps the longest one allowed to end where it does. Where none fits, the run
// of like characters becomes one token without an id, or one token per digit. Voc_Tokenize sets a
// temporary-memory mark, fills a Context, resets the Output, runs the tokenizer chosen by kind,
// releases the memory and lets finish order the arrays. Look-ups reuse the Context's buffers, so a
// result must be used before the next one. Tokens are written through emit and growLast, which
// keep count, slots and last token in step.
constexpr int32_t kMaxCandidates = 30;
// Marks a token whose first character is of another script than the first character of the token
// before it.
constexpr uint8_t kScriptChangeBit = 8;

// What decides whether neighbouring characters belong to one run: sameClass wants all three fields
// equal.
struct CharInfo {
    uint32_t script;
    bool digit;
    bool grapheme;
};

// Class of a character taken alone; infoAt adds the regard for marks. A character with neither
// script, digit nor grapheme is asked about again as its base letter, and keeps the empty class
// when LTS_BaseLetter gives 0.
CharInfo infoOf(uint16_t c)
{
    CharInfo info{};
    DVKUnicode_GetCharInfo(c, 0, &info.script, nullptr, nullptr, &info.digit, &info.grapheme);
    // A marked letter outside the text tables stays in its word ("Nguyễn"
    // is one token, not "Nguy", "ễ", "n"): it goes as its letter.
    if (info.script == kDVKScriptNone && !info.digit && !info.grapheme) {
        if (const uint16_t base = LTS_BaseLetter(c); base != 0)
            DVKUnicode_GetCharInfo(base, 0, &info.script, nullptr, nullptr, &info.digit, &info.grapheme);
    }
    return info;
}

// A non-spacing mark after a letter belongs to it ("Nu" and U+0303 "nez"
// is one word written decomposed).
CharInfo infoAt(const uint16_t* text, int32_t k)
{
    // Steps back over several marks in a row. It stops at 0, so a mark with nothing before it is
    // judged by itself.
    int32_t base = k;
    while (base > 0 && LTS_IsMark(text[base]))
        --base;
    const CharInfo info = infoOf(text[base]);
    // A mark takes its class only from a grapheme; after a digit or a sign it is looked up for
    // itself. In "Nu", U+0303, "nez" the mark at 2 gets the class of "u", so one run covers all 6
    // units.
    return base == k || info.grapheme ? info : infoOf(text[k]);
}

// As many words beginning at one place as the tokenizer looks at: it cannot
// tell which is the longest, so the text gets no tokens; said once per text.
bool tooManyAt(int32_t matches, int32_t at)
{
    // A full list counts as too many as well, because a list cut off at 30 looks the same as one
    // that is complete with 30: 29 passes, 30 does not.
    if (matches < kMaxCandidates)
        return false;
    DVKErr_Warn(__FILE__, __LINE__, "tokenizer: %d words begin at character %d, the text is not tokenized",
                kMaxCandidates, at);
    return true;
}

bool sameClass(const CharInfo& a, const CharInfo& b)
{
    return a.script == b.script && a.digit == b.digit && a.grapheme == b.grapheme;
}

bool inWhiteSet(uint16_t c)
{
    // The table ends with 0, so a 0 character is not found in it.
    for (const uint16_t* w = kDVKUniWhiteSpace; *w != 0; ++w)
        if (*w == c)
            return true;
    return false;
}

// The caller's arrays and the tokens written so far.
struct Output {
    // Room in each array the caller gave; with 0 the tokens are only counted. Voc_Tokenize fills
    // this struct by position, so the order of the fields matters.
    int32_t max;
    int32_t wrap;
    // Any of the five arrays may be null and is then left out.
    uint32_t* ids;
    int32_t* starts;
    int32_t* lengths;
    uint8_t* flags;
    uint8_t* matches;
    // Tokens found, stored or not, and so also the index of the next one.
    int32_t count;
    // The last token, whatever was written (the script-aware merge).
    VocId lastId;
    int32_t lastStart;
    int32_t lastLength;
};

// Where the token with this index is stored, -1 when it is not. With max 4, index 5 is dropped
// without wrap and goes to slot 1 with it.
int32_t slotOf(const Output& out, int32_t index)
{
    if (out.max < 1)
        return -1;
    if (index < out.max)
        return index;
    return out.wrap != 0 ? index % out.max : -1;
}

// The token is counted and remembered as the last one even when it gets no slot, so the count
// stays right and growLast can extend a token that was not stored.
void emit(Output& out, VocId id, int32_t start, int32_t length, uint8_t match)
{
    const int32_t slot = slotOf(out, out.count);
    if (slot >= 0) {
        if (out.ids != nullptr)
            out.ids[slot] = id;
        if (out.starts != nullptr)
            out.starts[slot] = start;
        if (out.lengths != nullptr)
            out.lengths[slot] = length;
        if (out.matches != nullptr)
            out.matches[slot] = match;
    }
    ++out.count;
    out.lastId = id;
    out.lastStart = start;
    out.lastLength = length;
}

// Lengthens the newest token, whose index is count - 1; id and start stay. lastLength holds the
// running total, and the array gets a copy of it only if the token has a slot.
void growLast(Output& out, int32_t length)
{
    out.lastLength += length;
    const int32_t slot = slotOf(out, out.count - 1);
    if (slot >= 0 && out.lengths != nullptr)
        out.lengths[slot] = out.lastLength;
}

template <typename T>
void rotate(T* array, int32_t n, int32_t first)
{
    if (array == nullptr)
        return;
    // Three reversals: [first, n) then [0, first) in place.
    auto reverse = [array](int32_t a, int32_t b) {
        // The end b is exclusive. An empty range such as (0, 0) brings b to -1 and swaps nothing.
        for (--b; a < b; ++a, --b) {
            T t = array[a];
            array[a] = array[b];
            array[b] = t;
        }
    };
    // With max 4 and 6 tokens the slots hold 4 5 2 3 and first is 2: the steps give 5 4 2 3, then
    // 5 4 3 2, then 2 3 4 5.
    reverse(0, first);
    reverse(first, n);
    reverse(0, n);
}

// Has to run before each tokenizer pass. The flags are cleared over all max entries because finish
// only adds bits to them.
void begin(Output& out)
{
    out.count = 0;
    out.lastId = kVocNoId;
    out.lastStart = out.lastLength = 0;
    if (out.max > 0 && out.flags != nullptr)
        std::memset(out.flags, 0, static_cast<size_t>(out.max));
}

// Wrapped tokens into text order, then the script-change bits.
void finish(Output& out, const uint16_t* text)
{
    // Also keeps the remainder below from dividing by 0.
    if (out.max < 1)
        return;
    if (out.wrap != 0 && out.count > out.max) {
        // The slot that would be written next holds the oldest kept token. When count is a
        // multiple of max this is 0, and the rotation leaves the arrays as they are.
        const int32_t first = out.count % out.max;
        rotate(out.ids, out.max, first);
        rotate(out.starts, out.max, first);
        rotate(out.lengths, out.max, first);
        rotate(out.matches, out.max, first);
    }
    if (out.flags == nullptr || out.starts == nullptr)
        return;
    // Neighbours can only be compared once the starts are in text order, so this follows the
    // rotation; the flags need none, being still zero until here. The first kept token gets no
    // bit, even when earlier tokens were pushed out.
    const int32_t kept = out.count < out.max ? out.count : out.max;
    for (int32_t k = 1; k < kept; ++k)
        if (infoAt(text, out.starts[k]).script != infoAt(text, out.starts[k - 1]).script)
            out.flags[k] |= kScriptChangeBit;
}

// What the tokenizers share: the text, its length, a bounded window for the
// matcher and room for one candidate's forms.
struct Context {
    const Voc* voc;
    const uint16_t* text;
    int32_t length;
    int32_t window;      // longest surface form
    uint16_t* piece;     // window + 1 units
    uint16_t* surface;   // longest surface form + 2
    uint16_t* spoken;    // longest spoken form + 2
    // Filled anew at each place of the text; entries past the number returned by the look-up are
    // left over from before.
    VocId candidates[kMaxCandidates];
};

// The three buffers come from temporary memory and are not released here: the caller sets the mark
// before this call and releases to it afterwards. The sizes are in 16-bit units, hence the factor
// 2.
bool makeContext(Context& c, const Voc* voc, const uint16_t* text)
{
    c.voc = voc;
    c.text = text;
    c.length = DVKUnicode_Length(text);
    c.window = Voc_GetMaxSurfaceFormLength(voc);
    // Single characters are looked up too, so there must be room for one even when the list
    // reports no longest form.
    if (c.window < 1)
        c.window = 1;
    const int32_t spoken = Voc_GetMaxSpokenFormLength(voc);
    c.piece = static_cast<uint16_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(c.window + 1) * 2));
    c.surface = static_cast<uint16_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(c.window + 2) * 2));
    c.spoken = static_cast<uint16_t*>(DVKTempMem_Malloc(static_cast<uint32_t>((spoken > 0 ? spoken : 0) + 2) * 2));
    return true;
}

// The window of the text from start, terminated.
const uint16_t* pieceAt(Context& c, int32_t start)
{
    // start must not lie past the end of the text, or n would be negative; the tokenizers call
    // this with at < length. The returned pointer is c.piece itself and holds good until the next
    // look-up.
    int32_t n = c.length - start;
    if (n > c.window)
        n = c.window;
    std::memcpy(c.piece, c.text + start, static_cast<size_t>(n) * 2);
    c.piece[n] = 0;
    return c.piece;
}

int32_t matchesAt(Context& c, int32_t start, int32_t matchMode)
{
    return Voc_GetMatchesAtStart(c.voc, pieceAt(c, start), matchMode, 1, 0, kMaxCandidates, c.candidates);
}

// The candidate's surface length (its forms left in c.surface, c.spoken).
int32_t formsOf(Context& c, VocId id)
{
    // Both buffers are overwritten on each call, so c.surface and c.spoken have to be compared
    // before the next candidate is asked for.
    Voc_GetOrthography(c.voc, id, c.surface, c.spoken);
    return DVKUnicode_Length(c.surface);
}

VocId firstExactMatch(Context& c, int32_t start, int32_t length, int32_t caseFlag)
{
    if (length > c.window)
        return kVocNoId;
    std::memcpy(c.piece, c.text + start, static_cast<size_t>(length) * 2);
    c.piece[length] = 0;
    VocId id = kVocNoId;
    // Voc_GetMatches returns the full number found but writes a single id here, so the test is
    // only for more than 0.
    return Voc_GetMatches(c.voc, c.piece, caseFlag, 1, 0, 1, &id) > 0 ? id : kVocNoId;
}

// One token per character, at its own place: "42" at 7 gives tokens at 7 and 8. A digit that has
// no word is still emitted, with kVocNoId, so no part of the run is lost.
void emitDigits(Context& c, Output& out, int32_t start, int32_t length)
{
    for (int32_t k = 0; k < length; ++k)
        emit(out, firstExactMatch(c, start + k, 1, 0), start + k, 1, 0);
}

int32_t skipSpace(const Context& c, int32_t at)
{
    while (at < c.length && DVKUnicode_IsSpace(c.text[at]))
        ++at;
    return at;
}

// ---- general tokenizer ----

// False when the matcher gave too many candidates (tokenizing stops).
bool generalTokenize(Context& c, Output& out, int32_t matchMode)
{
    int32_t at = skipSpace(c, 0);
    while (at < c.length) {
        const CharInfo first = infoAt(c.text, at);
        // Only digits and graphemes form longer runs; any other character is a run of 1.
        int32_t run = 1;
        if (first.digit || first.grapheme)
            while (at + run < c.length && sameClass(infoAt(c.text, at + run), first))
                ++run;
        const int32_t n = matchesAt(c, at, matchMode);
        if (tooManyAt(n, at))
            return false;
        VocId best = kVocNoId;
        // Starting from the length of the run passes over words that would cover only part of it:
        // in a run of 5, a word of 4 is not taken.
        int32_t bestLength = run;
        bool bestExact = false;
        for (int32_t k = n - 1; k >= 0; --k) {
            const int32_t length = formsOf(c, c.candidates[k]);
            if (length < bestLength || length < 1 || at + length > c.length ||
                DVKUnicode_IsSpace(c.surface[length - 1]))
                continue;
            const CharInfo last = infoAt(c.text, at + length - 1);
            // A candidate longer than the run, such as one of several words, must itself stop at
            // the edge of a run: in "New York" it may end after "New" or "York", but not after
            // "New Yo".
            const bool endsRun = at + length == c.length || !sameClass(infoAt(c.text, at + length), last) ||
                                 !(last.digit || last.grapheme);
            if (!endsRun)
                continue;
            const bool exact = DVKUnicode_NCompare(c.surface, c.text + at, length) == 0;
            // Length decides first, so a longer inexact word beats a shorter exact one; at equal
            // length an exact spelling replaces an inexact one. On a full tie the candidate seen
            // first stays, which is the one with the higher index.
            if (best == kVocNoId || length > bestLength || (!bestExact && exact)) {
                best = c.candidates[k];
                bestLength = length;
                bestExact = exact;
            }
        }
        if (best != kVocNoId) {
            emit(out, best, at, bestLength, bestExact ? 1 : 0);
            // bestLength is never below run, and run is at least 1, so every turn of the loop
            // moves forward.
            at += bestLength;
        } else {
            // A number without a word of its own can still be given by its single digits; other
            // unknown text stays one token.
            if (first.digit)
                emitDigits(c, out, at, run);
            else
                emit(out, kVocNoId, at, run, 0);
            at += run;
        }
        at = skipSpace(c, at);
    }
    return true;
}

// ---- number- and punctuation-aware tokenizer ----

struct Punctuation {
    const char* language;
    char16_t decimalChar;
    const char16_t* words[5];   // decimal, comma, sentence end, internet dot, point
};

const Punctuation kPunctuation[] = {
    {"dede", u',', {u"Dezimalkomma", u"Komma", u"Punkt", u"Internetpunkt", u"Punkt"}},
    {"engb", u'.', {u"point", u"point", u"full-stop", u"dot", u"dot"}},
    {"enus", u'.', {u"point", u"point", u"period", u"dot", u"dot"}},
    {"eses", u',', {u"coma-decimal", u"coma", u"punto", u"punto-internet", u"punto"}},
    {"frfr", u',', {u"virgule-d\u00E9cimale", u"virgule", u"point", u"point-internet", u"point"}},
    {"itit", u',', {u"virgola-decimale", u"virgola", u"punto", u"punto-internet", u"punto"}},
};

struct PunctuationWords {
    uint16_t decimalChar;
    VocId decimal;
    VocId dot;
    VocId sentenceEnd;
};

bool sameNoCase(const uint16_t* a, const char16_t* b)
{
    const auto* b16 = reinterpret_cast<const uint16_t*>(b);
    return DVKUnicode_Length(a) == DVKUnicode_Length(b16) && DVKUnicode_CompareNoCase(a, b16) == 0;
}

// The word spelled ch whose spoken form is word, -1 when none.
VocId punctuationWord(Context& c, uint16_t ch, const char16_t* word)
{
    const uint16_t spelled[2] = {ch, 0};
    VocId ids[kMaxCandidates];
    const int32_t n = Voc_GetMatches(c.voc, spelled, 0, 1, 0, kMaxCandidates, ids);
    // n is the full number found and may be above 30, while ids holds 30 at most, hence both
    // bounds.
    for (int32_t k = 0; k < n && k < kMaxCandidates; ++k) {
        // Called for its side effect: it leaves the candidate's spoken form in c.spoken.
        formsOf(c, ids[k]);
        if (sameNoCase(c.spoken, word))
            return ids[k];
    }
    return kVocNoId;
}

bool findPunctuation(Context& c, PunctuationWords& p)
{
    const char* language = Voc_GetLanguage(c.voc);
    if (language == nullptr)
        return false;
    for (const Punctuation& row : kPunctuation) {
        // Only the first four characters of the language count. The first row that fits decides,
        // and no later row is tried.
        if (std::strncmp(language, row.language, 4) != 0)
            continue;
        p.decimalChar = row.decimalChar;
        // If no word has the decimal reading, the second word of the row serves: for "dede",
        // "Komma" stands in for a missing "Dezimalkomma". The dot has a fallback of the same kind,
        // the sentence end has none.
        p.decimal = punctuationWord(c, p.decimalChar, row.words[0]);
        if (p.decimal == kVocNoId)
            p.decimal = punctuationWord(c, p.decimalChar, row.words[1]);
        p.sentenceEnd = punctuationWord(c, u'.', row.words[2]);
        p.dot = punctuationWord(c, u'.', row.words[3]);
        if (p.dot == kVocNoId)
            p.dot = punctuationWord(c, u'.', row.words[4]);
        // All three words are needed; if one is missing, numberTokenize does not cut the text at
        // all.
        return p.decimal != kVocNoId && p.dot != kVocNoId && p.sentenceEnd != kVocNoId;
    }
    return false;
}

// Judged by infoOf, so without regard to neighbours, and the script is not compared: digits and
// letters run together, and "3rd" is one run.
bool isWordChar(uint16_t ch)
{
    const CharInfo i = infoOf(ch);
    return i.digit || i.grapheme;
}

int32_t digitsFrom(const Context& c, int32_t at)
{
    int32_t n = 0;
    while (at + n < c.length && DVKUnicode_IsDigit(c.text[at + n]))
        ++n;
    return n;
}

// Decimal characters joining the digit runs from at (a digit run); its end
// in *end.
int32_t joinedDecimals(const Context& c, int32_t at, uint16_t decimalChar, int32_t* end)
{
    int32_t count = 0;
    at += digitsFrom(c, at);
    // A decimal character counts only with a digit after it. With '.', "3." gives 0, "3.14" gives
    // 1, and "1.2.3" gives 2 with the end at 5.
    while (at + 1 < c.length && c.text[at] == decimalChar && DVKUnicode_IsDigit(c.text[at + 1])) {
        ++count;
        at += 1 + digitsFrom(c, at + 1);
    }
    *end = at;
    return count;
}

// A number: the integer part as one word or digit by digit, the decimal
// word, the fraction digit by digit. Returns where it ends.
int32_t emitNumber(Context& c, Output& out, const PunctuationWords& p, int32_t at, int32_t digits)
{
    // "12.5" at 0 gives "12" as one token if that is a word, else "1" and "2"; then the decimal
    // word at 2 and "5" at 3, and 4 is returned.
    const VocId whole = firstExactMatch(c, at, digits, 0);
    if (whole != kVocNoId)
        emit(out, whole, at, digits, 0);
    else
        emitDigits(c, out, at, digits);
    // The character here is not checked again: the caller must have found by joinedDecimals that a
    // decimal character and a digit follow the run.
    emit(out, p.decimal, at + digits, 1, 0);
    const int32_t fraction = digitsFrom(c, at + digits + 1);
    emitDigits(c, out, at + digits + 1, fraction);
    return at + digits + 1 + fraction;
}

bool numberTokenize(Context& c, Output& out)
{
    PunctuationWords p{};
    if (!findPunctuation(c, p)) {
        // Without the punctuation words the whole text, spaces included, becomes one token without
        // an id.
        emit(out, kVocNoId, 0, c.length, 0);
        return true;
    }
    int32_t plainUntil = 0;   // digit runs before this are no numbers
    int32_t at = skipSpace(c, 0);
    while (at < c.length) {
        int32_t run = 1;
        bool allDigits = DVKUnicode_IsDigit(c.text[at]);
        if (isWordChar(c.text[at]))
            while (at + run < c.length && isWordChar(c.text[at + run])) {
                allDigits = allDigits && DVKUnicode_IsDigit(c.text[at + run]);
                ++run;
            }
        // In "1.2.3" with '.' as decimal character, two decimals are found at 0 and plainUntil
        // becomes 5. Without that the "2" at 2 would be tested afresh and "2.3" taken for a
        // number.
        if (allDigits && at >= plainUntil) {
            int32_t end = 0;
            const int32_t decimals = joinedDecimals(c, at, p.decimalChar, &end);
            if (decimals == 1) {
                at = skipSpace(c, emitNumber(c, out, p, at, run));
                continue;
            }
            if (decimals > 1)
                plainUntil = end;
        }
        const int32_t n = matchesAt(c, at, 0);
        if (tooManyAt(n, at))
            return false;
        VocId best = kVocNoId;
        int32_t bestLength = run;
        bool bestExact = false;
        for (int32_t k = n - 1; k >= 0; --k) {
            const int32_t length = formsOf(c, c.candidates[k]);
            if (length < bestLength || length < 1 || at + length > c.length ||
                DVKUnicode_IsSpace(c.surface[length - 1]))
                continue;
            // A candidate may contain spaces and signs but must not stop between two word
            // characters.
            if (at + length < c.length && isWordChar(c.text[at + length - 1]) && isWordChar(c.text[at + length]))
                continue;
            const bool exact = DVKUnicode_NCompare(c.surface, c.text + at, length) == 0;
            // length is not below bestLength here, so an equally long candidate takes over unless
            // it would trade an exact spelling for an inexact one. Ties therefore go to the lower
            // index, the reverse of generalTokenize.
            if (best == kVocNoId || length > bestLength || !bestExact || exact) {
                best = c.candidates[k];
                bestLength = length;
                bestExact = exact;
            }
        }
        if (best != kVocNoId) {
            // A lone full stop ends a sentence at the end of the text or before white space, as in
            // "end. So", and is a dot elsewhere, as in "a.b". Only the id is replaced; length and
            // match byte stay those of the matched candidate.
            if (bestLength == 1 && c.text[at] == u'.')
                best = at + 1 == c.length || inWhiteSet(c.text[at + 1]) ? p.sentenceEnd : p.dot;
            emit(out, best, at, bestLength, bestExact ? 1 : 0);
            at += bestLength;
        } else {
            if (allDigits)
                emitDigits(c, out, at, run);
            else
                emit(out, kVocNoId, at, run, 0);
            at += run;
        }
        at = skipSpace(c, at);
    }
    return true;
}

// ---- script-aware tokenizer ----

void scriptTokenize(Context& c, Output& out, int32_t mode, int32_t matchMode)
{
    // Worked out once for the whole text, since the merge below looks back at earlier characters.
    // The extra entry keeps the request above 0 for an empty text. Voc_Tokenize releases the
    // memory with its mark.
    auto* infos = static_cast<CharInfo*>(DVKTempMem_Malloc(static_cast<uint32_t>(c.length + 1) * sizeof(CharInfo)));
    for (int32_t k = 0; k < c.length; ++k)
        infos[k] = infoAt(c.text, k);
    bool previousGrapheme = false;
    int32_t at = skipSpace(c, 0);
    while (at < c.length) {
        const CharInfo first = infos[at];
        // In mode 1 only the first token may be any word beginning at its place; after it, whole
        // runs are looked up.
        const bool wholeWords = mode == 1 && out.count > 0;
        int32_t run = 1;
        // In a script without case, such as Chinese, the run stays 1, so that a word may begin and
        // end at any character. With wholeWords a run is built there too.
        if ((DVKUnicode_ScriptHasCase(first.script) != 0 || wholeWords) && (first.digit || first.grapheme))
            while (at + run < c.length && sameClass(infos[at + run], first))
                ++run;
        int32_t n = 0;
        if (wholeWords && run <= c.window) {
            std::memcpy(c.piece, c.text + at, static_cast<size_t>(run) * 2);
            c.piece[run] = 0;
            n = Voc_GetMatches(c.voc, c.piece, matchMode, 1, 0, kMaxCandidates, c.candidates);
        } else {
            n = matchesAt(c, at, matchMode);
        }
        // Voc_GetMatches can report more than it wrote. Here the surplus is ignored and the pass
        // goes on, where the other tokenizers give the text up through tooManyAt.
        if (n > kMaxCandidates)
            n = kMaxCandidates;
        VocId best = kVocNoId;
        int32_t bestLength = run;
        bool bestExact = false;
        bool bestSpoken = false;
        for (int32_t k = n - 1; k >= 0; --k) {
            const int32_t length = formsOf(c, c.candidates[k]);
            if (length < bestLength || length < 1 || at + length > c.length ||
                DVKUnicode_IsSpace(c.surface[length - 1]))
                continue;
            if (at + length < c.length) {
                const CharInfo& last = infos[at + length - 1];
                const CharInfo& next = infos[at + length];
                // Only scripts with case are kept from being cut inside a word or number; in
                // others a candidate may stop between any two characters.
                if (DVKUnicode_ScriptHasCase(last.script) != 0 && last.script == next.script &&
                    ((last.digit && next.digit) || (last.grapheme && next.grapheme)))
                    continue;
            }
            const bool exact = DVKUnicode_NCompare(c.surface, c.text + at, length) == 0;
            const bool spoken = c.spoken[0] != 0;
            // Longer wins, then the exact spelling, then a word without a spoken form of its own.
            // On a full tie the higher index stays.
            if (best == kVocNoId || length > bestLength || (exact && !bestExact) ||
                (exact == bestExact && !spoken && bestSpoken)) {
                best = c.candidates[k];
                bestLength = length;
                bestExact = exact;
                bestSpoken = spoken;
            }
        }
        if (best != kVocNoId) {
            emit(out, best, at, bestLength, bestExact ? 1 : 0);
            previousGrapheme = infos[at].grapheme;
            at += bestLength;
        } else if (first.digit) {
            emitDigits(c, out, at, run);
            // A digit without a word also leaves kVocNoId as the last id and may touch the next
            // character; false here keeps the merge below from growing it.
            previousGrapheme = false;
            at += run;
        } else {
            // Unknown graphemes of one script that touch become one token: three of them from 0,
            // each a run of 1, give start 0 with length 1, then 2, then 3, and count stays 1. A
            // skipped space prevents this, as the last token then ends before at. The last token
            // is read from the Output because the arrays may be null or full.
            if (out.count > 0 && out.lastId == kVocNoId && out.lastStart + out.lastLength == at &&
                infos[out.lastStart].script == first.script && previousGrapheme && first.grapheme)
                growLast(out, run);
            else
                emit(out, kVocNoId, at, run, 0);
            previousGrapheme = first.grapheme;
            at += run;
        }
        at = skipSpace(c, at);
    }
}

}  // namespace

// Returns the number of tokens found, which can exceed max, so a caller may read no more than max
// entries. 0 is also the answer for a null voc or text, a kind out of range, and a text given up
// for too many candidates; the arrays may already hold tokens in that last case.
int32_t Voc_Tokenize(const Voc* voc, int32_t kind, const uint16_t* text, int32_t wrapFlag, int32_t matchMode,
                     int32_t max, uint32_t* ids, int32_t* starts, int32_t* lengths, uint8_t* flagBytes,
                     uint8_t* matchBytes)
{
    if (voc == nullptr || text == nullptr)
        return 0;
    // Kind 1 leaves the choice to the word list, whose answer is then held to the same range. 2 is
    // the general tokenizer, 3 the one for numbers; 4 to 9 end in the script-aware one, 9 with
    // whole words.
    if (kind == 1)
        kind = MWL_GetTokenizeType(voc->wordList);
    if (kind < 2 || kind > 9)
        return 0;
    if (max < 0)
        max = 0;
    Output out{max, max > 0 ? wrapFlag : 0, ids, starts, lengths, flagBytes, matchBytes, 0, kVocNoId, 0, 0};
    const uint32_t mark = DVKTempMem_GetMark();
    Context c{};
    makeContext(c, voc, text);
    begin(out);
    bool kept = true;
    if (kind == 2) {
        kept = generalTokenize(c, out, matchMode);
    } else if (kind == 3) {
        kept = numberTokenize(c, out);
    } else {
        if (kind <= 7) {
            generalTokenize(c, out, matchMode);
            finish(out, text);
            begin(out);
        }
        scriptTokenize(c, out, kind == 9 ? 1 : 0, matchMode);
    }
    // finish reads only the text and the caller's arrays, so the Context's buffers can be given
    // back first.
    DVKTempMem_ReleaseToMark(mark);
    if (!kept)
        return 0;
    finish(out, text);
    return out.count;
}

int32_t Voc_CreateTokenVariants(const Voc*, int32_t, const uint16_t*, int32_t, const uint32_t*, const int32_t*,
                                int32_t, uint32_t*)
{
    return 0;
}
