/*
 * Rewrites a string of 16-bit symbols by running it through rule sets in file order, each set's
 * output being the next set's input. A set walks the string in one direction and applies the first
 * rule whose focus and both contexts fit. Contexts are checked by a small backtracking matcher
 * that knows symbol classes and repeatable elements. Loading checks every length and pool position
 * up front, and the matching code relies on that instead of checking again.
 */
#include "core/brevit/synthesis/cep_tts_rules.h"

#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/lm_index_table.h"
#include "core/brevit/search/lm_rewrite.h"
#include "core/brevit/search/table_read.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of one set record and of one rule record in the file.
constexpr int64_t kSetRecordBytes = 3 * 4;
// The file holds only the six lengths and minimums; readRules works out the four pool offsets.
constexpr int64_t kRuleRecordBytes = 6 * 4;
// One choice point per repeatable element of a context, and one spare.
constexpr int32_t kChoiceDepth = kCepTTSRulesMaxContext + 1;

// A zeroed block of count elements of T (none for count 0); false on failure.
template <typename T>
bool allocate(int64_t count, T** block)
{
    *block = nullptr;
    // Count 0 succeeds with a null block, so callers that need a pointer must ask for at least 1.
    if (count == 0)
        return true;
    // The size is tested in 64 bits before it is narrowed for the allocator.
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    if (bytes > kDVKMemMaxRequest)
        return false;
    *block = static_cast<T*>(DVKMem_Calloc(static_cast<uint32_t>(bytes)));
    return *block != nullptr;
}

// Reads the sets and gives each its slice of the rule array. Rule counts 2, 3 and 1 give firstRule
// 0, 2 and 5, and the sum 6 must equal ruleCount.
bool readSets(BinFileReader* reader, CepTTSRules* r)
{
    // Comparing with the bytes left in the file first keeps a false count from causing a large
    // allocation.
    if (r->ruleSetCount * kSetRecordBytes > TableRead_Remaining(reader) ||
        !allocate(r->ruleSetCount, &r->sets))
        return false;
    int64_t first = 0;
    for (int32_t k = 0; k < r->ruleSetCount; ++k) {
        CepTTSRuleSet& set = r->sets[k];
        if (!BinFileReader_ReadBoolean(reader, &set.leftToRight) ||
            !BinFileReader_ReadInt(reader, &set.expansion) ||
            !BinFileReader_ReadInt(reader, &set.ruleCount) || set.expansion < 1 ||
            set.expansion > kCepTTSRulesMostExpansion ||
            set.ruleCount < 0)
            return false;
        // The clamp keeps the cast in range when the counts add up to too much; such a file is
        // refused by the final test.
        set.firstRule = static_cast<int32_t>(std::min<int64_t>(first, r->ruleCount));
        first += set.ruleCount;
    }
    return first == r->ruleCount;
}

// Reads the rules and lays their symbols end to end in the pool: focus, replacement, left, right.
// Lengths 2, 1, 3 and 0 from offset 0 give offsets 0, 2, 3 and 6, and the next rule starts at 6.
// The rules must use up the pool exactly.
bool readRules(BinFileReader* reader, CepTTSRules* r)
{
    if (r->ruleCount * kRuleRecordBytes > TableRead_Remaining(reader) ||
        !allocate(r->ruleCount, &r->rules))
        return false;
    int64_t offset = 0;
    for (int32_t k = 0; k < r->ruleCount; ++k) {
        CepTTSRule& rule = r->rules[k];
        int32_t* const fields[] = {&rule.focusLength, &rule.replacementLength, &rule.leftLength,
                                   &rule.leftMinimum, &rule.rightLength, &rule.rightMinimum};
        for (int32_t* field : fields)
            if (!BinFileReader_ReadInt(reader, field) || *field < 0)
                return false;
        // The context limit is what lets the reversed pattern and the matcher's choice stack have
        // fixed sizes.
        if (rule.leftMinimum > rule.leftLength || rule.rightMinimum > rule.rightLength ||
            rule.leftLength > kCepTTSRulesMaxContext || rule.rightLength > kCepTTSRulesMaxContext)
            return false;
        const int32_t lengths[] = {rule.focusLength, rule.replacementLength, rule.leftLength,
                                   rule.rightLength};
        int32_t* const offsets[] = {&rule.focus, &rule.replacement, &rule.left, &rule.right};
        for (int32_t n = 0; n < 4; ++n) {
            if (offset + lengths[n] > r->symbolPoolSize)
                return false;
            *offsets[n] = static_cast<int32_t>(offset);
            offset += lengths[n];
        }
    }
    return offset == r->symbolPoolSize;
}

// The backtracking matcher over pattern element p(i) and string symbol s(j).
template <typename Pattern, typename String>
int32_t match(const CepTTSRules* r, Pattern p, int32_t m, String s, int32_t n)
{
    // A repeatable element's position i and the string position j where one more occurrence may be
    // tried.
    struct Choice {
        int32_t i;
        int32_t j;
    };
    Choice stack[kChoiceDepth];
    int32_t depth = 0;
    int32_t i = 0;
    int32_t j = 0;
    while (i < m) {
        // An element followed by the marker may occur any number of times, including none.
        if (i + 1 < m && p(i + 1) == r->repeatMarker) {
            // Zero occurrences first; one more is tried on backtracking.
            if (depth == kChoiceDepth)
                return 0;
            stack[depth++] = {i, j};
            i += 2;
            continue;
        }
        if (j < n && CepTTSRules_SymbolMatch(r, p(i), s(j))) {
            ++i;
            ++j;
            continue;
        }
        // Go back to the latest choice, use up one more symbol there and resume at the same
        // element, which pushes a new choice. For a, marker, b against a a b, the element a is
        // tried with zero, one and then two occurrences before b fits. Each retry moves j on, so
        // the search ends.
        for (;;) {
            if (depth == 0)
                return 0;
            const Choice c = stack[--depth];
            if (c.j < n && CepTTSRules_SymbolMatch(r, p(c.i), s(c.j))) {
                i = c.i;
                j = c.j + 1;
                break;
            }
        }
    }
    // The pattern is used up; string symbols beyond it do not matter, and an empty pattern fits
    // everywhere.
    return 1;
}

const uint16_t* pool(const CepTTSRules* r, int32_t offset)
{
    return r->symbolPool + offset;
}

// The focus is compared symbol for symbol, without the classes that contexts allow. It reads
// focusLength symbols from in, so callers first check that many are there.
bool focusAt(const CepTTSRules* r, const CepTTSRule& rule, const uint16_t* in)
{
    return rule.focusLength == 0 ||
           std::memcmp(pool(r, rule.focus), in, sizeof(uint16_t) * rule.focusLength) == 0;
}

// Output of one set: room for capacity symbols, written from the front (left
// to right) or from the back (right to left).
struct Output {
    uint16_t* data;
    int64_t capacity;
    int64_t written;

    bool append(const uint16_t* s, int32_t n)
    {
        if (written + n > capacity)
            return false;
        std::copy(s, s + n, data + written);
        written += n;
        return true;
    }
    bool prepend(const uint16_t* s, int32_t n)
    {
        if (written + n > capacity)
            return false;
        // Raised first, so that capacity - written is the new front. With capacity 10, written 3
        // and n 2, the symbols land at 5 and 6, just before those at 7 to 9.
        written += n;
        std::copy(s, s + n, data + (capacity - written));
        return true;
    }
    // Start of the text when filled from the back; it has no use for output built with append.
    const uint16_t* front() const { return data + (capacity - written); }
};

// Limits the context shown to the matcher to the nearest kCepTTSRulesMaxContext symbols, which
// also bounds how far a repeatable element can reach.
int32_t context(int64_t available)
{
    return static_cast<int32_t>(std::min<int64_t>(available, kCepTTSRulesMaxContext));
}

// First rule in file order that fits with its focus starting at j. The left context is looked up
// in the output already written, so earlier rewrites of this set count; the right context is still
// untouched input.
const CepTTSRule* forwardRule(const CepTTSRules* r, const CepTTSRuleSet& set, const uint16_t* in,
                              int32_t n, int32_t j, const Output& out)
{
    for (int32_t k = 0; k < set.ruleCount; ++k) {
        const CepTTSRule& rule = r->rules[set.firstRule + k];
        const int32_t after = j + rule.focusLength;
        // The length tests come before focusAt so that it reads only inside the input.
        if (rule.focusLength > n - j || rule.rightMinimum > n - after ||
            rule.leftMinimum > out.written || !focusAt(r, rule, in + j))
            continue;
        const int32_t left = context(out.written);
        const int32_t right = context(n - after);
        if (CepTTSRules_LeftContextMatch(r, pool(r, rule.left), rule.leftLength,
                                         out.data + out.written - left, left) &&
            CepTTSRules_ContextMatch(r, pool(r, rule.right), rule.rightLength, in + after, right))
            return &rule;
    }
    return nullptr;
}

// Mirror of forwardRule: j is the end of the focus, exclusive, the left context is untouched input
// and the right context is the output already written.
const CepTTSRule* backwardRule(const CepTTSRules* r, const CepTTSRuleSet& set, const uint16_t* in,
                               int32_t j, const Output& out)
{
    for (int32_t k = 0; k < set.ruleCount; ++k) {
        const CepTTSRule& rule = r->rules[set.firstRule + k];
        const int32_t start = j - rule.focusLength;
        if (start < 0 || rule.leftMinimum > start || rule.rightMinimum > out.written ||
            !focusAt(r, rule, in + start))
            continue;
        const int32_t left = context(start);
        if (CepTTSRules_LeftContextMatch(r, pool(r, rule.left), rule.leftLength, in + start - left,
                                         left) &&
            CepTTSRules_ContextMatch(r, pool(r, rule.right), rule.rightLength, out.front(),
                                     context(out.written)))
            return &rule;
    }
    return nullptr;
}

// Each turn moves on by the focus length, or by 1 when no rule fits or the focus is empty. A rule
// that only inserts therefore fires at most once per position and cannot loop.
bool runForward(const CepTTSRules* r, const CepTTSRuleSet& set, const uint16_t* in, int32_t n,
                Output& out)
{
    for (int32_t j = 0; j < n;) {
        const CepTTSRule* rule = forwardRule(r, set, in, n, j, out);
        if (rule != nullptr && !out.append(pool(r, rule->replacement), rule->replacementLength))
            return false;
        // An empty focus inserts: the symbol itself is kept.
        const int32_t step = rule != nullptr ? rule->focusLength : 0;
        if (step == 0 && !out.append(in + j, 1))
            return false;
        j += std::max(step, 1);
    }
    return true;
}

bool runBackward(const CepTTSRules* r, const CepTTSRuleSet& set, const uint16_t* in, int32_t n,
                 Output& out)
{
    for (int32_t j = n; j > 0;) {
        const CepTTSRule* rule = backwardRule(r, set, in, j, out);
        const int32_t step = rule != nullptr ? rule->focusLength : 0;
        // An inserted replacement stands before the kept symbol in text order.
        if (step == 0 && !out.prepend(in + j - 1, 1))
            return false;
        if (rule != nullptr && !out.prepend(pool(r, rule->replacement), rule->replacementLength))
            return false;
        j -= std::max(step, 1);
    }
    // Moves the text to the start of the block, which is the pointer runSet returns and its caller
    // frees. The ranges may overlap, hence memmove.
    std::memmove(out.data, out.front(), sizeof(uint16_t) * out.written);
    return true;
}

// The set's output, or null (the input stays the caller's).
uint16_t* runSet(const CepTTSRules* r, const CepTTSRuleSet& set, const uint16_t* in, int32_t n,
                 int32_t* outLength)
{
    // The output may hold expansion symbols per input symbol: expansion 2 and 5 symbols give room
    // for 10, and an 11th makes the whole set fail.
    Output out{nullptr, int64_t{set.expansion} * n, 0};
    // At least one element is allocated, so an empty result is still non-null and null always
    // means failure.
    if (out.capacity > 0x7FFFFFFF || !allocate(std::max<int64_t>(out.capacity, 1), &out.data))
        return nullptr;
    const bool ok = set.leftToRight ? runForward(r, set, in, n, out) : runBackward(r, set, in, n, out);
    if (!ok) {
        DVKMem_Free(out.data);
        return nullptr;
    }
    *outLength = static_cast<int32_t>(out.written);
    return out.data;
}

} // namespace

CepTTSRules* CepTTSRules_Load(BinFileReader* reader)
{
    CepTTSRules* r = nullptr;
    if (!allocate(1, &r))
        return nullptr;
    // File order: marker, three counts, class table, class members, symbol pool, sets, rules. The
    // pool has to be in place before the rules only because of this order; readRules itself uses
    // just its size.
    bool ok = BinFileReader_ReadUnsignedShort(reader, &r->repeatMarker) &&
              BinFileReader_ReadInt(reader, &r->ruleSetCount) &&
              BinFileReader_ReadInt(reader, &r->ruleCount) &&
              BinFileReader_ReadInt(reader, &r->symbolPoolSize) && r->ruleSetCount >= 0 &&
              r->ruleCount >= 0 && r->symbolPoolSize >= 0;
    ok = ok && (r->symbolClasses = LMIndexTable_Read(reader)) != nullptr;
    ok = ok && (r->classMembers = LMRewrite_Read(reader)) != nullptr;
    void* symbols = nullptr;
    ok = ok && TableRead_Array(reader, 2, r->symbolPoolSize, true, &symbols);
    // Stored even after a failure, so that CepTTSRules_Delete can release it.
    r->symbolPool = static_cast<uint16_t*>(symbols);
    ok = ok && readSets(reader, r) && readRules(reader, r);
    if (!ok) {
        CepTTSRules_Delete(r);
        return nullptr;
    }
    return r;
}

uint32_t CepTTSRules_ComputeCRC(const CepTTSRules* r)
{
    uint32_t crc = 0xFFFFFFFFu;
    crc = DVKCrc_AddInt(r->repeatMarker, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(r->ruleSetCount), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(r->ruleCount), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(r->symbolPoolSize), crc);
    crc = DVKCrc_AddInt(LMIndexTable_ComputeCRC(r->symbolClasses), crc);
    crc = DVKCrc_AddInt(LMRewrite_ComputeCRC(r->classMembers), crc);
    uint32_t part = 0xFFFFFFFFu;
    // An empty pool contributes the bare start value.
    if (r->symbolPool != nullptr)
        part = DVKCrc_AddArray(r->symbolPool, 2, r->symbolPoolSize, part);
    crc = DVKCrc_AddInt(part, crc);
    part = 0xFFFFFFFFu;
    for (int32_t k = 0; k < r->ruleSetCount; ++k) {
        const CepTTSRuleSet& set = r->sets[k];
        // The derived firstRule is included, as are the pool offsets of each rule below. Changing
        // how they are worked out changes the checksum.
        for (int32_t v : {set.leftToRight, set.expansion, set.ruleCount, set.firstRule})
            part = DVKCrc_AddInt(static_cast<uint32_t>(v), part);
    }
    crc = DVKCrc_AddInt(part, crc);
    part = 0xFFFFFFFFu;
    for (int32_t k = 0; k < r->ruleCount; ++k) {
        const CepTTSRule& rule = r->rules[k];
        for (int32_t v : {rule.focusLength, rule.replacementLength, rule.leftLength,
                          rule.leftMinimum, rule.rightLength, rule.rightMinimum, rule.focus,
                          rule.replacement, rule.left, rule.right})
            part = DVKCrc_AddInt(static_cast<uint32_t>(v), part);
    }
    return DVKCrc_AddInt(part, crc);
}

void CepTTSRules_Delete(CepTTSRules* r)
{
    if (r == nullptr)
        return;
    LMIndexTable_Delete(r->symbolClasses);
    LMRewrite_Delete(r->classMembers);
    DVKMem_Free(r->symbolPool);
    DVKMem_Free(r->sets);
    DVKMem_Free(r->rules);
    DVKMem_Free(r);
}

// Here a is the pattern's symbol and b the string's, and the order matters: if a is a class with
// members 5 and 9, it matches 5 or 9, but not itself unless it is listed.
int32_t CepTTSRules_SymbolMatch(const CepTTSRules* r, uint16_t a, uint16_t b)
{
    const uint16_t cls = LMIndexTable_Get(r->symbolClasses, a);
    // A symbol the class table does not know is no class either.
    if (cls == 0 || cls == 0xFFFF)
        return a == b ? 1 : 0;
    const uint16_t* members = nullptr;
    int32_t count = 0;
    LMRewrite_GetRewritesForId(r->classMembers, cls, &members, &count);
    return std::find(members, members + count, b) != members + count ? 1 : 0;
}

// The pattern is anchored at the start of the string, the symbol next to the focus.
int32_t CepTTSRules_ContextMatch(const CepTTSRules* r, const uint16_t* pattern,
                                 int32_t patternLength, const uint16_t* string,
                                 int32_t stringLength)
{
    if (patternLength > kCepTTSRulesMaxContext)
        return 0;
    return match(
        r, [&](int32_t i) { return pattern[i]; }, patternLength,
        [&](int32_t j) { return string[j]; }, stringLength);
}

// Matches against the end of the string by reversing both sides, so that the same matcher starts
// next to the focus and works outwards.
int32_t CepTTSRules_LeftContextMatch(const CepTTSRules* r, const uint16_t* pattern,
                                     int32_t patternLength, const uint16_t* string,
                                     int32_t stringLength)
{
    if (patternLength > kCepTTSRulesMaxContext)
        return 0;
    // Elements in reverse order, each repeatable one still followed by its marker.
    uint16_t reversed[kCepTTSRulesMaxContext];
    int32_t n = 0;
    for (int32_t k = patternLength - 1; k >= 0; --k) {
        // For a, b, marker, c the result is c, b, marker, a. The marker is met first, so its
        // element is written ahead of it and skipped. A marker at position 0 has no element and is
        // copied like any other symbol.
        if (k > 0 && pattern[k] == r->repeatMarker) {
            reversed[n++] = pattern[k - 1];
            reversed[n++] = pattern[k];
            --k;
        } else {
            reversed[n++] = pattern[k];
        }
    }
    return match(
        r, [&](int32_t i) { return reversed[i]; }, patternLength,
        [&](int32_t j) { return string[stringLength - 1 - j]; }, stringLength);
}

// Returns a new block that the caller must free, even when there are no sets or the string is
// empty. On failure it returns null and leaves outLength at 0.
uint16_t* CepTTSRules_Apply(const CepTTSRules* r, const uint16_t* string, int32_t length,
                            int32_t* outLength)
{
    *outLength = 0;
    if (length < 0)
        return nullptr;
    uint16_t* current = nullptr;
    if (!allocate(std::max(length, 1), &current))
        return nullptr;
    // Working on a copy lets the loop free each set's input in the same way without touching the
    // caller's string.
    std::copy(string, string + length, current);
    int32_t n = length;
    for (int32_t k = 0; k < r->ruleSetCount; ++k) {
        int32_t next = 0;
        uint16_t* rewritten = runSet(r, r->sets[k], current, n, &next);
        // Freed before the test, so a failing set leaves nothing allocated.
        DVKMem_Free(current);
        if (rewritten == nullptr)
            return nullptr;
        current = rewritten;
        n = next;
    }
    *outLength = n;
    return current;
}
