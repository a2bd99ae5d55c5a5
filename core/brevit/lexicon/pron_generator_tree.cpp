/*
 * Turns a word's text into phoneme strings with a context decision tree, and loads, checks and
 * checksums the tables that takes. The text is cut into chunks of letter codes; a chunk of
 * non-letters goes through a direct rewrite table, while a letter chunk may be split into compound
 * parts, gets a separator code at its stress position, and then asks the tree letter by letter.
 * Both routes extend one shared list of hypotheses, kept sorted by cost, which lasts for the whole
 * text, so the alternatives of different chunks combine. At the end the list is stripped,
 * deduplicated and written as far as the room allows, and only then are stress and syllable marks
 * applied. Index and offset checks are made once at load, and the generation code relies on them
 * without testing again. Working memory comes from the temporary stack and is released in one step
 * when the text is done.
 */
#include "core/brevit/lexicon/pron_generator_tree.h"

#include "core/brevit/lexicon/lts_base_letter.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_unicode.h"
#include "core/brevit/runtime/dvk_unicode_str.h"
#include "core/brevit/search/table_read.h"

#include <algorithm>
#include <cstring>

namespace {

// Used in two places: as a letter's nucleusIndex entry it says the letter starts no nucleus, and
// as a code in a direct chunk it says there is nothing to rewrite.
constexpr uint16_t kNone = 0xFFFF;
// An exclusive bound: PG_SplitCompound leaves a chunk of 50 codes or more whole, so 49 is the
// longest it tries.
constexpr int32_t kCompoundMaxLetters = 50;
constexpr uint16_t kStressMark = '^';
// The first and last code points of the precomposed Hangul syllables, which characterCodes takes
// apart by arithmetic.
constexpr int32_t kHangulFirst = 0xAC00;
constexpr int32_t kHangulLast = 0xD7A3;

// ---- loading ---------------------------------------------------------------

void freeTree(PG* generator)
{
    // The cast needs base to sit at the start of PGTree. This also runs after a load that stopped
    // half way, when the fields not yet read are still zero from the calloc. It frees what the
    // object owns but not the object itself, which PGTree_Load releases separately on failure.
    auto* t = reinterpret_cast<PGTree*>(generator);
    DVKMem_Free(t->stressStrings);
    DVKMem_Free(t->stressRules);
    DVKMem_Free(t->defaultStress);
    LMDTree_Delete(t->tree);
    DVKMem_Free(t->secondList);
    DVKMem_Free(t->firstList);
    for (LMSymbolTableU* table : t->compoundTables)
        LMSymbolTableU_Delete(table);
    DVKMem_Free(t->nucleusPatterns);
    DVKMem_Free(t->nucleusIndex);
    LMRewrite_Delete(t->graphemeRewrite);
    LMSymbolTableU_Delete(t->graphemes);
    LMRewrite_Delete(t->directRewrite);
    LMSymbolTableU_Delete(t->letters);
    PG_FreeCommon(&t->base.common);
}

bool readLow16(BinFileReader* reader, uint16_t* value)
{
    return BinFileReader_ReadUnsignedShort(reader, value) == 1;
}

template <typename T>
bool readArray(BinFileReader* reader, int64_t count, bool required, T** array)
{
    // The pointer is handed over before the result is looked at, so whatever was allocated is
    // owned by the generator and freed with it. With required false the result can be true and
    // *array still null; readStress tests for that.
    void* data = nullptr;
    const bool ok = TableRead_Array(reader, sizeof(T), count, required, &data) == 1;
    *array = static_cast<T*>(data);
    return ok;
}

// Longest first alternative of any id.
int32_t longestRewrite(const LMRewrite* table)
{
    // Passing no list pointer asks for the length alone. A table without ids gives 0.
    int32_t longest = 0;
    for (int32_t id = 0; id < table->idCount; ++id) {
        int32_t length = 0;
        LMRewrite_GetRewritesForId(table, id, nullptr, &length);
        longest = std::max(longest, length);
    }
    return longest;
}

// Every letter's nucleus entry is none or a list of non-empty 0-ended
// patterns closed by an extra 0, inside the pattern array.
bool nucleiValid(const PGTree* t)
{
    // The loop includes c == letters because the index array has one entry more than the table has
    // symbols. PG_FindNuclei accepts the same range of codes.
    const int32_t letters = LMSymbolTableU_GetCount(t->letters);
    for (int32_t c = 0; c <= letters; ++c) {
        const uint16_t entry = t->nucleusIndex[c];
        if (entry == kNone)
            continue;
        // Walks the list as PG_FindNuclei will. With patterns {5,0,7,8,0,0} and entry 0, i goes
        // over 5 and its 0, then over 7, 8 and their 0, and stops on the closing 0 at index 5,
        // inside the count of 6. Without that last 0 the walk would end at the count and the table
        // is refused.
        int32_t i = entry;
        while (i < t->nucleusPatternCount && t->nucleusPatterns[i] != 0) {
            while (i < t->nucleusPatternCount && t->nucleusPatterns[i] != 0)
                ++i;
            ++i;
        }
        if (i >= t->nucleusPatternCount)
            return false;
    }
    return true;
}

bool stressValid(const PGTree* t)
{
    // Without rules the sets are not consulted, so there is nothing to check. Rule positions are
    // not checked here because PG_ApplyStressRules clamps them to the number of nuclei.
    if (t->stressRules == nullptr)
        return true;
    const int64_t lastZero = TableRead_LastTerminator(t->stressStrings, t->stressStringCount, 0);
    for (int32_t r = 0; r < t->stressRuleCount; ++r) {
        const PGStressRule& rule = t->stressRules[r];
        // An offset up to the last 0 has a terminator at or after it, which is what lets
        // codeLength run without a bound. The kinds are -1, 0 and 1: start of the word, anywhere,
        // end of the word.
        if (int64_t{rule.stringOffset} > lastZero || rule.kind < -1 || rule.kind > 1)
            return false;
    }
    for (int32_t n = 0; n < kPGTreeStressSets; ++n) {
        // A first of -1 means that words with this many nuclei have no rules, and then the size
        // must be 0. The sum is taken in 64 bits so that two large values cannot wrap past the
        // comparison.
        const int32_t first = t->stressSets[n];
        const int32_t size = t->stressSetSizes[n];
        if (first < -1 || first >= t->stressRuleCount || size < 0 || (first < 0 && size > 0) ||
            (first >= 0 && int64_t{first} + size > t->stressRuleCount))
            return false;
    }
    return true;
}

bool readStress(BinFileReader* reader, PGTree* t)
{
    // The table holds one entry more than its count, entry 0 being the fallback for words with
    // more nuclei than it covers. A count of -1 therefore asks for no elements, and the generator
    // then places no stress by rule.
    if (!readArray(reader, int64_t{t->defaultStressCount} + 1, false, &t->defaultStress))
        return false;
    // Without default stress or without rules nothing further is read, so the file must not carry
    // the sets and strings in that case.
    if (t->defaultStress == nullptr || t->stressRuleCount == 0)
        return true;
    // Three 4-byte records a rule.
    if (int64_t{t->stressRuleCount} * 12 > TableRead_Remaining(reader))
        return false;
    // The count was held against the bytes left in the file first, so a wrong count fails there
    // instead of causing a huge allocation.
    t->stressRules = static_cast<PGStressRule*>(
        DVKMem_Calloc(static_cast<uint32_t>(t->stressRuleCount) * sizeof(PGStressRule)));
    if (t->stressRules == nullptr)
        return false;
    for (int32_t r = 0; r < t->stressRuleCount; ++r) {
        char kind = 0;
        char position = 0;
        if (!readLow16(reader, &t->stressRules[r].stringOffset) ||
            !BinFileReader_ReadChar(reader, &kind) || !BinFileReader_ReadChar(reader, &position))
            return false;
        t->stressRules[r].kind = static_cast<int8_t>(kind);
        t->stressRules[r].position = static_cast<int8_t>(position);
    }
    for (int32_t& first : t->stressSets)
        if (!BinFileReader_ReadInt(reader, &first))
            return false;
    return BinFileReader_ReadArray(reader, t->stressSetSizes, 4, kPGTreeStressSets) &&
           BinFileReader_ReadInt(reader, &t->stressStringCount) && t->stressStringCount >= 0 &&
           readArray(reader, t->stressStringCount, true, &t->stressStrings);
}

bool readTree(BinFileReader* reader, PGTree* t)
{
    int32_t triple = 0;
    // The fields are read in file order and the chain stops at the first failure. The counts have
    // to come first because they size the arrays read below.
    bool ok = readLow16(reader, &t->separator) && BinFileReader_ReadInt(reader, &t->codesPerChar) &&
              BinFileReader_ReadBoolean(reader, &triple) && readLow16(reader, &t->leadBase) &&
              readLow16(reader, &t->vowelBase) && readLow16(reader, &t->tailBase) &&
              BinFileReader_ReadInt(reader, &t->contextWidth) &&
              BinFileReader_ReadInt(reader, &t->phonemesPerLetter) &&
              BinFileReader_ReadInt(reader, &t->nucleusPatternCount) &&
              BinFileReader_ReadInt(reader, &t->defaultStressCount) &&
              BinFileReader_ReadInt(reader, &t->stressRuleCount) &&
              BinFileReader_ReadInt(reader, &t->firstListCount) &&
              BinFileReader_ReadInt(reader, &t->secondListCount);
    t->tripleCodes = triple;
    // Negative counts are refused before they size anything, except for two: a defaultStressCount
    // of -1 means no default table, and a firstListCount of 0 or less means no compound data, as
    // PG_SplitCompound also takes it.
    ok = ok && t->codesPerChar >= 0 && t->contextWidth >= 1 && t->phonemesPerLetter >= 0 &&
         t->nucleusPatternCount >= 0 && t->defaultStressCount >= -1 && t->stressRuleCount >= 0 &&
         t->secondListCount >= 0;
    // Each step runs only if the ones before it succeeded, so after a failure the remaining
    // pointers stay null and freeTree has just the loaded tables to release.
    ok = ok && (t->letters = LMSymbolTableU_Read(reader)) != nullptr;
    ok = ok && (t->directRewrite = LMRewrite_Read(reader)) != nullptr;
    ok = ok && (t->graphemes = LMSymbolTableU_Read(reader)) != nullptr;
    ok = ok && (t->graphemeRewrite = LMRewrite_Read(reader)) != nullptr;
    // One entry more than the symbol count, so that a code equal to the count can still be used as
    // an index.
    ok = ok && readArray(reader, int64_t{LMSymbolTableU_GetCount(t->letters)} + 1, true, &t->nucleusIndex) &&
         readArray(reader, t->nucleusPatternCount, true, &t->nucleusPatterns);
    // The compound tables and both cut lists are in the file only when the first list has entries.
    if (ok && t->firstListCount > 0) {
        for (LMSymbolTableU*& table : t->compoundTables)
            ok = ok && (table = LMSymbolTableU_Read(reader)) != nullptr;
        ok = ok && readArray(reader, t->firstListCount, true, &t->firstList) &&
             readArray(reader, t->secondListCount, true, &t->secondList);
    }
    ok = ok && (t->tree = LMDTree_LoadFromBinFile(reader)) != nullptr;
    ok = ok && readStress(reader, t);
    if (!ok)
        return false;
    // Each check guards a read the generation makes.
    const PGCommon& common = t->base.common;
    const int64_t perChar = int64_t{t->codesPerChar} * (t->tripleCodes ? 3 : 1);
    const int32_t longestGrapheme = longestRewrite(t->graphemeRewrite);
    // A Hangul syllable without a grapheme of its own appends three graphemes, so the worst case
    // for one character is three times the longest rewrite: 6 codes when that is 2.
    // PG_TextToMasterPron_TRE sizes its code buffers by this value.
    t->longestCharacter = longestGrapheme * (t->tripleCodes ? 3 : 1);
    // Positions count from 0, so the highest one the tree asks about plus 1 is how many
    // generateLetters must fill. It may not exceed the width of the window.
    t->contextReach = LMDTree_GetMaxContextPosition(t->tree) + 1;
    return t->contextReach <= t->contextWidth && longestGrapheme <= perChar &&
           longestRewrite(common.mainRewrite) <= t->phonemesPerLetter &&
           longestRewrite(t->directRewrite) <= t->phonemesPerLetter && nucleiValid(t) &&
           stressValid(t);
}

// An absent array leaves the checksum as it was, without even a marker for its absence; the counts
// added earlier are what record it.
uint32_t addArray(uint32_t crc, const void* array, int32_t size, int64_t count)
{
    return array != nullptr ? DVKCrc_AddArray(array, size, static_cast<int32_t>(count), crc) : crc;
}

uint32_t PG_ComputeCRC_TRE(const PG* generator)
{
    // A CRC depends on the order of its input, so the order and byte widths below are part of the
    // result and must not be rearranged. longestCharacter and contextReach are left out because
    // they are derived from tables that are already included.
    const auto* t = reinterpret_cast<const PGTree*>(generator);
    uint32_t crc = PG_ComputeCommonCRC(&t->base.common);
    crc = DVKCrc_AddValue(t->separator, 2, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(t->codesPerChar), 4, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(t->tripleCodes), 4, crc);
    crc = DVKCrc_AddValue(t->leadBase, 2, crc);
    crc = DVKCrc_AddValue(t->vowelBase, 2, crc);
    crc = DVKCrc_AddValue(t->tailBase, 2, crc);
    for (int32_t v : {t->contextWidth, t->phonemesPerLetter, t->nucleusPatternCount,
                      t->defaultStressCount, t->stressRuleCount, t->firstListCount,
                      t->secondListCount})
        crc = DVKCrc_AddValue(static_cast<uint32_t>(v), 4, crc);
    crc = DVKCrc_AddValue(LMSymbolTableU_ComputeCRC(t->letters), 4, crc);
    crc = DVKCrc_AddValue(LMRewrite_ComputeCRC(t->directRewrite), 4, crc);
    crc = DVKCrc_AddValue(LMSymbolTableU_ComputeCRC(t->graphemes), 4, crc);
    crc = DVKCrc_AddValue(LMRewrite_ComputeCRC(t->graphemeRewrite), 4, crc);
    crc = addArray(crc, t->nucleusIndex, 2, int64_t{LMSymbolTableU_GetCount(t->letters)} + 1);
    crc = addArray(crc, t->nucleusPatterns, 2, t->nucleusPatternCount);
    if (t->firstListCount > 0) {
        for (const LMSymbolTableU* table : t->compoundTables)
            crc = DVKCrc_AddValue(LMSymbolTableU_ComputeCRC(table), 4, crc);
        crc = addArray(crc, t->firstList, 2, t->firstListCount);
        crc = addArray(crc, t->secondList, 2, t->secondListCount);
    }
    crc = DVKCrc_AddValue(LMDTree_ComputeCRC(t->tree, 0xFFFFFFFFu), 4, crc);
    crc = addArray(crc, t->defaultStress, 4, int64_t{t->defaultStressCount} + 1);
    // The rule count has gone in above even when the rules themselves were not loaded.
    if (t->stressRules == nullptr)
        return crc;
    for (int32_t r = 0; r < t->stressRuleCount; ++r) {
        crc = DVKCrc_AddValue(t->stressRules[r].stringOffset, 2, crc);
        // Goes through uint8_t so that -1 adds the byte 0xFF and is not sign-extended to a wider
        // value.
        crc = DVKCrc_AddValue(static_cast<uint8_t>(t->stressRules[r].kind), 1, crc);
        crc = DVKCrc_AddValue(static_cast<uint8_t>(t->stressRules[r].position), 1, crc);
    }
    for (int32_t first : t->stressSets)
        crc = DVKCrc_AddValue(static_cast<uint32_t>(first), 4, crc);
    crc = DVKCrc_AddArray(t->stressSetSizes, 4, kPGTreeStressSets, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(t->stressStringCount), 4, crc);
    return addArray(crc, t->stressStrings, 2, t->stressStringCount);
}

// ---- letters ---------------------------------------------------------------

// Letter codes of one grapheme id appended at codes + n; the count added.
int32_t appendGrapheme(const PGTree* t, uint16_t id, uint16_t* codes)
{
    // The caller must leave room for the longest rewrite of the table. The copy is skipped for an
    // empty rewrite, where list may still be null.
    const uint16_t* list = nullptr;
    int32_t length = 0;
    LMRewrite_GetRewritesForId(t->graphemeRewrite, id, &list, &length);
    if (length > 0)
        std::memcpy(codes, list, static_cast<size_t>(length) * 2);
    return length;
}

// Letter codes of the grapheme c appended at codes; -1 when the table lacks it.
int32_t graphemeCodes(const PGTree* t, uint16_t c, uint16_t* codes)
{
    // The table is searched by 0-ended strings, so the single character is wrapped as one. A
    // grapheme that exists but has an empty rewrite gives 0, which is different from the -1 for a
    // missing one.
    const uint16_t name[] = {c, 0};
    const uint16_t id = LMSymbolTableU_FindId(t->graphemes, name);
    return id != kLMSymbolNone ? appendGrapheme(t, id, codes) : -1;
}

// Tries the character itself, then its base letter, then the parts of a Hangul syllable. A result
// of 0 means the character has no codes, which usually ends the chunk in PG_TextToLetterCodes_TRE.
int32_t characterCodes(const PGTree* t, uint16_t c, uint16_t* codes)
{
    int32_t n = graphemeCodes(t, c, codes);
    if (n >= 0)
        return n;
    // A marked letter the table lacks reads as the letter under its marks,
    // rather than ending the chunk ("Nguyễn" as "Nguyen", not "Nguy", "n").
    if (const uint16_t base = LTS_BaseLetter(c); base != 0 && (n = graphemeCodes(t, base, codes)) >= 0)
        return n;
    if (!t->tripleCodes || c < kHangulFirst || c > kHangulLast ||
        DVKUnicode_GetScript(c, kDVKScriptNone) != kDVKScriptHangul)
        return 0;
    // Syllables are ordered by lead, then vowel, then tail, with 28 tails to a vowel and 21 * 28 =
    // 588 syllables to a lead. U+D55C gives s = 10588: lead 18, vowel (10588 % 588) / 28 = 0 and
    // tail 10588 % 28 = 4. Each number is added to its base to get a grapheme id.
    const int32_t s = c - kHangulFirst;
    n = appendGrapheme(t, static_cast<uint16_t>(t->leadBase + s / 588), codes);
    n += appendGrapheme(t, static_cast<uint16_t>(t->vowelBase + (s % 588) / 28), codes + n);
    n += appendGrapheme(t, static_cast<uint16_t>(t->tailBase + s % 28), codes + n);
    return n;
}

// One chunk of the text: a run of non-letters below U+0100 goes whole to
// the direct rewrite, anything else to the tree.
struct Chunk {
    // Codes and marks are buffers of PG_TextToMasterPron_TRE, used again for each chunk, so a
    // chunk has to be processed before the next one is read.
    uint16_t* codes;
    int32_t length;
    // Positions rise and may repeat. If each letter gives one code, "ba^na" gives the mark 2, so
    // the separator goes in front of codes[2]. A mark equal to length stands after the last code.
    int32_t* marks;      // stress positions ('^', class 6), as letter indexes
    int32_t markCount;
    // Set by the first character that yields codes, so it means something only when length is
    // above 0.
    bool direct;
};

bool isDirectCharacter(uint16_t c)
{
    // Characters from U+0100 up go to the tree even when they are not letters.
    return c < 0x100 && !DVKUnicode_IsAlpha(c);
}

// Reads the chunk starting at *at; false at the end of the text.
bool PG_TextToLetterCodes_TRE(const PGTree* t, const uint16_t* text, int32_t* at,
                              int32_t wordClass, bool upperEnds, Chunk* chunk)
{
    chunk->length = 0;
    chunk->markCount = 0;
    if (text[*at] == 0)
        return false;
    // A break that leaves its character unread needs a chunk already started, so each call
    // consumes at least one character and the caller's loop comes to an end. The chunk can still
    // be empty, for instance when its first character has no codes; the result is true all the
    // same and the caller skips it.
    bool started = false;
    while (text[*at] != 0) {
        const uint16_t c = text[*at];
        // Taken before the chunk break is tested, so a stress mark between two chunks belongs to
        // the one before it.
        if (wordClass == 6 && c == kStressMark) {
            chunk->marks[chunk->markCount++] = chunk->length;
            ++*at;
            continue;
        }
        const bool direct = isDirectCharacter(c);
        // The character is left for the next call, which starts a new chunk with it. With
        // upperEnds, "iPhone" is read as "i" and "Phone".
        if (started && (direct != chunk->direct || (upperEnds && DVKUnicode_IsUpper(c))))
            break;
        ++*at;
        const int32_t n = characterCodes(t, c, chunk->codes + chunk->length);
        if (n == 0 && started && LTS_IsMark(c))
            continue;   // a mark on the letter before, written apart from it
        if (n == 0)
            break;   // consumed, and the chunk ends
        if (!started)
            chunk->direct = direct;
        started = true;
        chunk->length += n;
    }
    return true;
}

// Starts of the nuclei of codes; their number.
int32_t PG_FindNuclei(const PGTree* t, const uint16_t* codes, int32_t n, int32_t* starts)
{
    // At each position the longest matching pattern wins and the scan resumes behind it, so nuclei
    // do not overlap. With the patterns {5} and {5,6}, codes 3 5 6 4 have one nucleus, at index 1,
    // and the scan goes on at index 3. Starts needs room for n entries.
    const int32_t letters = LMSymbolTableU_GetCount(t->letters);
    int32_t count = 0;
    for (int32_t i = 0; i < n;) {
        const uint16_t c = codes[i];
        int32_t longest = 0;
        if (c <= letters && t->nucleusIndex[c] != kNone) {
            for (const uint16_t* p = t->nucleusPatterns + t->nucleusIndex[c]; *p != 0;) {
                int32_t k = 0;
                bool matches = true;
                // Runs to the end of the pattern even after a mismatch, because k is also the step
                // to the next pattern.
                for (; p[k] != 0; ++k)
                    matches = matches && i + k < n && codes[i + k] == p[k];
                if (matches)
                    longest = std::max(longest, k);
                p += k + 1;
            }
        }
        if (longest > 0) {
            starts[count++] = i;
            i += longest;
        } else {
            ++i;
        }
    }
    return count;
}

int32_t codeLength(const uint16_t* s)
{
    // Has no bound of its own; stressValid has made sure that a 0 follows each rule's offset.
    int32_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

// First index where s occurs in codes, or -1.
int32_t findString(const uint16_t* codes, int32_t n, const uint16_t* s, int32_t m)
{
    // An empty s matches at 0, and an s longer than codes gives -1 because the loop does not run.
    for (int32_t i = 0; i + m <= n; ++i)
        if (std::memcmp(codes + i, s, static_cast<size_t>(m) * 2) == 0)
            return i;
    return -1;
}

// Where the separator goes in codes (its index before insertion), or -1.
int32_t PG_ApplyStressRules(const PGTree* t, const uint16_t* codes, int32_t n, int32_t* starts)
{
    // Picks a position p counted in nuclei and turns it into a code index. Positive p counts from
    // the first nucleus, negative p from the last, and 0 means the very front. With nuclei at 1, 3
    // and 6, p = 2 gives 3, p = -1 gives 6, and p = -5 is clamped to -3 and gives 1.
    const int32_t nuclei = PG_FindNuclei(t, codes, n, starts);
    if (nuclei == 0)
        return -1;
    // The default stands unless a rule matches. Entry 0 serves words with more nuclei than the
    // table covers.
    int32_t p = t->defaultStress[nuclei <= t->defaultStressCount ? nuclei : 0];
    if (nuclei < kPGTreeStressSets && t->stressRules != nullptr && t->stressSets[nuclei] >= 0) {
        const int32_t first = t->stressSets[nuclei];
        // The first matching rule wins, so the order of the rules within a set is their priority.
        for (int32_t r = first; r < first + t->stressSetSizes[nuclei]; ++r) {
            const PGStressRule& rule = t->stressRules[r];
            const uint16_t* s = t->stressStrings + rule.stringOffset;
            const int32_t m = codeLength(s);
            // A longer string cannot match, and for kind 1 it would make codes + n - m point
            // before the array.
            if (m > n)
                continue;
            bool matched = false;
            int32_t position = rule.position;
            if (rule.kind == -1) {
                matched = std::memcmp(codes, s, static_cast<size_t>(m) * 2) == 0;
            } else if (rule.kind == 1) {
                matched = std::memcmp(codes + n - m, s, static_cast<size_t>(m) * 2) == 0;
            } else {
                const int32_t at = findString(codes, n, s, m);
                matched = at >= 0;
                // For a string found anywhere, position 0 means the nucleus that starts where the
                // string was found. If none starts there, the rule does not apply. Only the first
                // occurrence is looked at.
                if (matched && position == 0) {
                    matched = false;
                    for (int32_t k = 0; k < nuclei && !matched; ++k)
                        if (starts[k] == at) {
                            position = k + 1;
                            matched = true;
                        }
                }
            }
            if (matched) {
                p = position;
                break;
            }
        }
    }
    if (p == 0)
        return 0;
    if (p > nuclei)
        p = nuclei;
    if (p < -nuclei)
        p = -nuclei;
    return p > 0 ? starts[p - 1] : starts[nuclei + p];
}

bool inSortedList(const uint16_t* list, int32_t n, uint16_t c)
{
    // The binary search needs the list in rising order.
    return list != nullptr && std::binary_search(list, list + n, c);
}

// Whether codes[from, to) spell a word of one of the compound tables.
bool isCompoundPart(const PGTree* t, const uint16_t* codes, int32_t from, int32_t to,
                    uint16_t* name, int32_t room)
{
    // Spells the codes out as letter names joined in name and looks the result up. A code without
    // a name, or a spelling too long for the room, is not a word.
    int32_t length = 0;
    for (int32_t i = from; i < to; ++i) {
        const uint16_t* letter = LMSymbolTableU_GetName(t->letters, codes[i]);
        if (letter == nullptr)
            return false;
        const int32_t m = DVKUnicode_Length(letter);
        if (length + m >= room)
            return false;
        std::memcpy(name + length, letter, static_cast<size_t>(m) * 2);
        length += m;
    }
    name[length] = 0;
    for (const LMSymbolTableU* table : t->compoundTables) {
        const uint16_t id = LMSymbolTableU_FindId(table, name);
        // Id 0 does not count as a word, nor does a failed lookup.
        if (id != kLMSymbolNone && id != 0)
            return true;
    }
    return false;
}

// Splits codes into the fewest compound parts (then the longest first
// part); ends receives each part's end. The number of parts (1: no split).
int32_t PG_SplitCompound(const PGTree* t, const uint16_t* codes, int32_t n, int32_t* ends)
{
    // Set ahead of the checks so that each early exit already describes one part covering all the
    // codes.
    ends[0] = n;
    const auto maxLength = static_cast<int32_t>(BrevitParam_Word(kBrevitParamCompoundMaxLength));
    const auto minPart = static_cast<int32_t>(BrevitParam_Word(kBrevitParamCompoundMinPart));
    const auto maxPart = static_cast<int32_t>(BrevitParam_Word(kBrevitParamCompoundLimit3));
    // Any of the three parameters at 0 or below turns splitting off. A minimum part of at least 1
    // also keeps j above 0 below, where codes[j - 1] is read.
    if (t->firstListCount <= 0 || n >= kCompoundMaxLetters || maxLength <= 0 || minPart <= 0 ||
        maxPart <= 0 || n > maxLength)
        return 1;
    const uint32_t mark = DVKTempMem_GetMark();
    // Room for the names of all the codes together plus the ending 0, which is enough for any part
    // of them.
    int32_t nameRoom = 1;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t* letter = LMSymbolTableU_GetName(t->letters, codes[i]);
        nameRoom += letter != nullptr ? DVKUnicode_Length(letter) : 0;
    }
    auto* name = static_cast<uint16_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(nameRoom) * 2));
    // fewest[i]: fewest parts from i to the end (n + 1: none).
    auto* fewest = static_cast<int32_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(n + 1) * 4));
    auto* next = static_cast<int32_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(n + 1) * 4));
    fewest[n] = 0;
    // Works from the end, so the best split of the rest after j is known when a part from i to j
    // is tried. Cut points run from the longest part down and only a strictly smaller count
    // replaces a choice, which settles ties: if 10 codes split into two words at 6 and also at 4,
    // the cut at 6 is kept.
    for (int32_t i = n - 1; i >= 0; --i) {
        fewest[i] = n + 1;
        for (int32_t j = std::min(n, i + maxPart); j >= i + minPart; --j) {
            // Inside the word a cut needs the code before it in the first list and the code after
            // it in the second. The end of the word needs neither.
            const bool cut = j == n || (inSortedList(t->firstList, t->firstListCount, codes[j - 1]) &&
                                        inSortedList(t->secondList, t->secondListCount, codes[j]));
            // The table lookup comes last because it is the costly test. An end with no split of
            // its own holds n + 1 and so cannot improve fewest[i].
            if (!cut || fewest[j] + 1 >= fewest[i] || !isCompoundPart(t, codes, i, j, name, nameRoom))
                continue;
            fewest[i] = fewest[j] + 1;
            next[i] = j;
        }
    }
    int32_t parts = 1;
    // A value of n + 1 means that no full split exists, and the single part set at the top stands.
    // next is followed only from positions that have a split, where it has been written.
    if (fewest[0] <= n) {
        parts = 0;
        for (int32_t i = 0; i < n; i = next[i])
            ends[parts++] = next[i];
    }
    DVKTempMem_ReleaseToMark(mark);
    return parts;
}

// ---- hypotheses --------------------------------------------------------------

// A hypothesis is a chain of appended phoneme runs, newest first.
struct Node {
    // Hypotheses that branched at the same letter share their earlier nodes, so extending one
    // costs one node and no copying. The phonemes are pointed to, not copied, and must outlive the
    // chain.
    const Node* parent;
    const uint16_t* phonemes;
    int32_t length;
};

struct Hyp {
    const Node* node;
    int32_t cost;
    int32_t length;   // phonemes in the chain
};

// The best hypotheses so far, in rising order of cost. One more than asked for is held, so that it
// can take the place of one that is dropped as empty or repeated at output.
class Hypotheses {
public:
    // Starts with one empty hypothesis of cost 0, so that the first letter has something to
    // extend. most must not exceed kPGTreeMaxProns, which fixes the size of the arrays.
    explicit Hypotheses(int32_t most) : m_most(most) { m_list[0] = {nullptr, 0, 0}; }

    int32_t count() const { return m_count; }
    const Hyp& at(int32_t i) const { return m_list[i]; }

    // Appends a run to every hypothesis.
    void appendToAll(const uint16_t* phonemes, int32_t length)
    {
        if (length <= 0)
            return;
        for (int32_t i = 0; i < m_count; ++i)
            m_list[i] = extend(m_list[i], phonemes, length, 0);
    }

    // One letter's alternatives (best first): every hypothesis takes the
    // first; the others extend the hypotheses from before the letter into the
    // list sorted by cost, holding at most most + 1.
    void alternatives(const LMRewrite* rewrite, const uint16_t* values, const uint8_t* costs,
                      int32_t k)
    {
        // The list is copied first because the other alternatives must extend the hypotheses as
        // they were before this letter, not those that already took its first alternative.
        Hyp before[kPGTreeMaxProns + 1];
        const int32_t n = m_count;
        std::copy(m_list, m_list + n, before);
        for (int32_t i = 0; i < n; ++i)
            m_list[i] = extend(before[i], rewrite, values[0], costs[0]);
        for (int32_t a = 1; a < k; ++a)
            for (int32_t i = 0; i < n; ++i) {
                // With most = 2, one hypothesis of cost 0 and alternatives costing 0, 3, 5 and 7,
                // the list grows to costs 0, 3, 5. It is then full at most + 1 entries, and 7
                // would go behind the last, so the letter is finished.
                const int32_t cost = before[i].cost + costs[a];
                int32_t at = m_count;
                // Stops at an equal cost, so of two equal hypotheses the one entered first stays
                // ahead.
                while (at > 0 && m_list[at - 1].cost > cost)
                    --at;
                if (m_count == m_most + 1 && at == m_count)
                    return;
                // Opens a gap at the insertion point. When the list is full the range ends one
                // entry early, and the last and most expensive entry is overwritten.
                std::copy_backward(m_list + at, m_list + std::min(m_count, m_most), m_list + std::min(m_count, m_most) + 1);
                m_list[at] = extend(before[i], rewrite, values[a], costs[a]);
                m_count = std::min(m_count + 1, m_most + 1);
            }
    }

private:
    Hyp extend(const Hyp& from, const uint16_t* phonemes, int32_t length, int32_t cost)
    {
        Node* node = newNode();
        *node = {from.node, phonemes, length};
        return {node, from.cost + cost, from.length + length};
    }
    Hyp extend(const Hyp& from, const LMRewrite* rewrite, uint16_t leaf, int32_t cost)
    {
        const uint16_t* list = nullptr;
        int32_t length = 0;
        LMRewrite_GetRewritesForId(rewrite, leaf, &list, &length);
        return extend(from, list, length, cost);
    }
    Node* newNode()
    {
        // Nodes are handed out from blocks of 256: m_free = 256 gives index 0 and m_free = 1 gives
        // index 255, after which a new block is taken. Nodes are not freed one by one; they go
        // when PG_TextToMasterPron_TRE releases its temporary memory.
        if (m_free == 0) {
            m_block = static_cast<Node*>(DVKTempMem_Malloc(kBlock * sizeof(Node)));
            m_free = kBlock;
        }
        return &m_block[kBlock - m_free--];
    }

    static constexpr int32_t kBlock = 256;
    int32_t m_most;
    Hyp m_list[kPGTreeMaxProns + 2];
    int32_t m_count = 1;
    Node* m_block = nullptr;
    int32_t m_free = 0;
};

// A tree chunk (or compound part) with its separator: each letter asks the
// tree with the codes around it (the letter at position width / 2), 0 past
// either end. Only the positions the tree reads are filled.
void generateLetters(const PGTree* t, const uint16_t* codes, int32_t n, Hypotheses* hyps)
{
    // With a width of 7, half is 3 and the letter itself sits at position 3. For the first letter
    // positions 0 to 2 are 0, and position 4 holds the letter after it.
    const int64_t half = t->contextWidth / 2;
    const uint16_t* stress = &t->base.common.stressId;
    uint16_t context[128] = {};
    for (int32_t i = 0; i < n; ++i) {
        // The separator becomes the stress phoneme without asking the tree. It stays in codes, so
        // the letters around it see it as part of their context.
        if (codes[i] == t->separator) {
            hyps->appendToAll(stress, 1);
            continue;
        }
        for (int32_t p = 0; p < t->contextReach; ++p) {
            const int64_t j = i - half + p;
            context[p] = j >= 0 && j < n ? codes[j] : 0;
        }
        uint16_t values[kPGTreeMaxAlternatives];
        uint8_t costs[kPGTreeMaxAlternatives];
        const int32_t k = LMDTree_GetLeaf(t->tree, context, values, costs, kPGTreeMaxAlternatives);
        // A letter for which the tree gives no leaf adds nothing to the pron.
        if (k > 0)
            hyps->alternatives(t->base.common.mainRewrite, values, costs, k);
    }
}

void generateDirect(const PGTree* t, const Chunk& chunk, int32_t wordClass, Hypotheses* hyps)
{
    for (int32_t i = 0; i < chunk.length; ++i) {
        const uint16_t c = chunk.codes[i];
        // In class 6 the separator stands for stress, which a direct chunk does not carry, so it
        // is passed over.
        if (c == kNone || (wordClass == 6 && c == t->separator))
            continue;
        const uint16_t* list = nullptr;
        int32_t length = 0;
        LMRewrite_GetRewritesForId(t->directRewrite, c, &list, &length);
        hyps->appendToAll(list, length);
    }
}

// A tree chunk: compound parts, each with its stress position, through the tree.
void generateChunk(const PGTree* t, const Chunk& chunk, int32_t wordClass, uint16_t* work,
                   int32_t* scratch, Hypotheses* hyps)
{
    // Scratch is split in two: up to chunk.length part ends, then the nucleus starts of the part
    // at hand. It must hold 2 * (chunk.length + 1) entries.
    int32_t* ends = scratch;
    int32_t* starts = scratch + chunk.length + 1;
    const int32_t parts = PG_SplitCompound(t, chunk.codes, chunk.length, ends);
    // Not reset for each part, since the marks index the whole chunk. A mark on the border between
    // two parts is placed at the front of the second.
    int32_t mark = 0;
    for (int32_t part = 0, from = 0; part < parts; from = ends[part++]) {
        const int32_t to = ends[part];
        int32_t n = 0;
        // In class 6 the text gives its own stress, so the rules are not applied.
        if (wordClass == 6) {
            for (int32_t i = from; i < to; ++i) {
                for (; mark < chunk.markCount && chunk.marks[mark] == i; ++mark)
                    work[n++] = t->separator;
                work[n++] = chunk.codes[i];
            }
            // Marks after the last letter match no index in the loop above and are added at the
            // end of the last part.
            for (; part == parts - 1 && mark < chunk.markCount; ++mark)
                work[n++] = t->separator;
        } else {
            // A result of -1, from a part without nuclei or a generator without default stress,
            // equals no index below, so no separator is put in. Each compound part gets a stress
            // position of its own.
            const int32_t at = t->defaultStress != nullptr
                                   ? PG_ApplyStressRules(t, chunk.codes + from, to - from, starts)
                                   : -1;
            for (int32_t i = from; i < to; ++i) {
                if (i - from == at)
                    work[n++] = t->separator;
                work[n++] = chunk.codes[i];
            }
        }
        // Called for each part, so the context of a letter does not reach across a compound
        // border.
        generateLetters(t, work, n, hyps);
    }
}

// ---- output ------------------------------------------------------------------

// The phonemes of a hypothesis without ids 0 into out; their number.
int32_t collect(const Hyp& hyp, uint16_t* out)
{
    // The chain runs from newest to oldest, so out is filled from the back and then closed up in
    // place. It therefore needs room for hyp.length entries even if fewer remain.
    int32_t at = hyp.length;
    for (const Node* node = hyp.node; node != nullptr; node = node->parent)
        for (int32_t k = node->length - 1; k >= 0; --k)
            out[--at] = node->phonemes[k];
    int32_t n = 0;
    for (int32_t i = 0; i < hyp.length; ++i)
        if (out[i] != 0)
            out[n++] = out[i];
    return n;
}

int32_t PG_TextToMasterPron_TRE(const PG* generator, const uint16_t* text, int32_t wordClass,
                                uint16_t* output, int32_t room, int32_t* scores, int32_t most,
                                int32_t* needed)
{
    const auto* t = reinterpret_cast<const PGTree*>(generator);
    const PGCommon& common = t->base.common;
    // Classes outside 3 to 6 are handled as 3, which has no special treatment below.
    if (wordClass < 3 || wordClass > 6)
        wordClass = 3;
    most = std::min(most, kPGTreeMaxProns);
    // Written first, so that every early exit leaves an empty pron. The output must have room for
    // at least this one entry.
    output[0] = kPGPronEnd;
    if (text[0] == 0 || most < 1)
        return 0;
    int32_t length = 0;
    bool lower = false;
    bool upper = false;
    for (; text[length] != 0; ++length) {
        lower = lower || DVKUnicode_IsLower(text[length]);
        upper = upper || DVKUnicode_IsUpper(text[length]);
    }
    // Class 4 starts a new chunk at each capital. Class 5 does so only in mixed case, so a word
    // all in capitals stays together.
    const bool upperEnds = wordClass == 4 || (wordClass == 5 && lower && upper);

    const uint32_t mark = DVKTempMem_GetMark();
    // Room for all codes plus one separator for each character. For 4 characters of up to 3 codes
    // this is 4 * 3 + 4 + 2 = 18 codes; work holds twice as many, and scratch holds 2 * 18 + 2 =
    // 38 integers for its two halves.
    const auto codeRoom =
        static_cast<uint32_t>(int64_t{length} * std::max(t->longestCharacter, 1) + length + 2);
    Chunk chunk{};
    chunk.codes = static_cast<uint16_t*>(DVKTempMem_Malloc(codeRoom * 2));
    chunk.marks = static_cast<int32_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(length + 1) * 4));
    auto* work = static_cast<uint16_t*>(DVKTempMem_Malloc(codeRoom * 4));
    auto* scratch = static_cast<int32_t*>(DVKTempMem_Malloc(codeRoom * 8 + 8));
    Hypotheses hyps(most);
    for (int32_t at = 0; PG_TextToLetterCodes_TRE(t, text, &at, wordClass, upperEnds, &chunk);) {
        if (chunk.length == 0)
            continue;
        if (chunk.direct)
            generateDirect(t, chunk, wordClass, &hyps);
        else
            generateChunk(t, chunk, wordClass, work, scratch, &hyps);
    }

    // Collect: ids 0 removed; empty, stress-only and repeated prons dropped.
    int32_t longest = 0;
    for (int32_t h = 0; h < hyps.count(); ++h)
        longest = std::max(longest, hyps.at(h).length);
    // Sized by the longest chain before ids 0 are removed, because collect fills that length
    // first.
    const uint32_t stride = static_cast<uint32_t>(longest) + 1;
    auto* prons = static_cast<uint16_t*>(DVKTempMem_Malloc(stride * (kPGTreeMaxProns + 2) * 2));
    int32_t lengths[kPGTreeMaxProns + 2];
    int32_t costs[kPGTreeMaxProns + 2];
    int32_t kept = 0;
    // Runs in order of cost, so of two equal prons the cheaper is kept. A dropped pron does not
    // advance kept, and its slot is used by the next one.
    for (int32_t h = 0; h < hyps.count() && kept < most; ++h) {
        uint16_t* p = prons + stride * kept;
        const int32_t n = collect(hyps.at(h), p);
        bool onlyStress = true;
        for (int32_t i = 0; i < n && onlyStress; ++i)
            onlyStress = p[i] == common.stressId;
        bool repeated = false;
        for (int32_t k = 0; k < kept && !repeated; ++k)
            repeated = lengths[k] == n && std::memcmp(prons + stride * k, p, static_cast<size_t>(n) * 2) == 0;
        if (n == 0 || onlyStress || repeated)
            continue;
        lengths[kept] = n;
        costs[kept++] = hyps.at(h).cost;
    }

    // Write what fits; each pron reserves a syllable mark per vowel (at least one).
    int32_t used = 0;       // entries written
    int32_t reserved = 0;   // entries written and their syllable marks
    int32_t written = 0;
    int64_t total = 0;
    bool short_ = false;
    for (int32_t k = 0; k < kept; ++k) {
        const uint16_t* p = prons + stride * k;
        // With syllable rules, a pron of 5 phonemes with 2 vowels needs 5 + 1 + 2 = 8 entries.
        int32_t need = lengths[k] + 1;
        if (common.ruleCount > 0) {
            int32_t vowels = 0;
            for (int32_t i = 0; i < lengths[k]; ++i)
                vowels += PG_IsVowel(&common, p[i]) ? 1 : 0;
            need += std::max(1, vowels);
        }
        // Counts every kept pron, including those that fit, so needed tells the room for the full
        // result and not just the missing part.
        total += need;
        // Goes on after a pron that does not fit, since a shorter one further on still may.
        if (reserved + need > room) {
            short_ = true;
            continue;
        }
        reserved += need;
        // The prons are packed without gaps, so the room reserved for syllable marks lies free
        // behind the last one.
        std::memcpy(output + used, p, static_cast<size_t>(lengths[k]) * 2);
        output[used + lengths[k]] = kPGPronEnd;
        used += lengths[k] + 1;
        if (scores != nullptr)
            scores[written] = costs[k];
        ++written;
    }
    if (needed != nullptr)
        *needed = short_ ? static_cast<int32_t>(total) : 0;
    // Both steps work on the written prons in place and return a new count. Stress is placed
    // before the syllables are marked.
    if (written > 0 && common.classRewrite != nullptr)
        written = PG_PlaceStress(&common, output, written, scores);
    if (written > 0 && common.ruleCount > 0)
        written = PG_MarkSyllables(&common, output, written);
    // The steps above may leave nothing, and output must then read as the empty pron again.
    if (written == 0)
        output[0] = kPGPronEnd;
    DVKTempMem_ReleaseToMark(mark);
    return written;
}

} // namespace

PG* PGTree_Load(BinFileReader* reader)
{
    auto* t = static_cast<PGTree*>(DVKMem_Calloc(sizeof(PGTree)));
    if (t == nullptr)
        return nullptr;
    // The operations are set before anything is read. On failure freeTree releases the tables read
    // so far, and the object, which freeTree leaves alone, is freed after it.
    t->base.free = freeTree;
    t->base.textToMasterPron = PG_TextToMasterPron_TRE;
    t->base.computeCRC = PG_ComputeCRC_TRE;
    if (!PG_ReadCommon(reader, &t->base.common) || !readTree(reader, t)) {
        freeTree(&t->base);
        DVKMem_Free(t);
        return nullptr;
    }
    return &t->base;
}
