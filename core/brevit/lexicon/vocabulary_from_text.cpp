// Pronunciations of a new word built from its surface text: the text is
// tokenized, each token brings its word's prons or generated ones, and the
// best combinations of them, joined in token order, become the word's prons.
#include "core/brevit/lexicon/lts_base_letter.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/lexicon/vocabulary_parts.h"

#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_unicode.h"
#include "core/brevit/runtime/dvk_unicode_str.h"

#include <algorithm>
#include <cstring>

namespace {

// This is only the first guess at the room. VocPart_TokenizeAll grows its arrays when a text has
// more tokens, so longer texts are not cut off.
constexpr int32_t kMaxTextTokens = 20;
constexpr int32_t kMaxJoined = 256;
constexpr uint8_t kScriptChangeBit = 8;

// At least one element is allocated even when n is 0 or negative, so callers need not treat empty
// sizes apart. The memory lasts until whoever took the temp-stack mark releases it.
template <typename T>
T* scratch(int32_t n)
{
    return static_cast<T*>(DVKTempMem_Malloc(static_cast<uint32_t>(std::max(n, 1)) * sizeof(T)));
}

int32_t param(int word)
{
    return static_cast<int32_t>(BrevitParam_Word(word));
}

bool latin(uint16_t c)
{
    return DVKUnicode_GetScript(c, kDVKScriptNone) == kDVKScriptLatin;
}

// The list's word spelled as text with the marks taken off its Latin
// letters, by the folding the letter-to-sound rules read them with
// ("José" as "Jose", "Nu" U+0303 "nez" as "Nunez"); -1 when the text has
// no marked Latin letter or the list lacks the bare spelling. A word the
// list spells in the text's case wins over one in another case.
VocId plainSpellingWord(const Voc* voc, const uint16_t* text, int32_t length)
{
    // Each input unit yields at most one output unit, so the folded text plus its closing zero
    // fits.
    auto* plain = scratch<uint16_t>(length + 1);
    int32_t n = 0;
    bool marked = false;
    for (int32_t k = 0; k < length; ++k) {
        const uint16_t c = text[k];
        // A mark is dropped only when it follows a Latin letter already written. One at the start
        // of the text, or after a letter of another script, goes on to the folding test like any
        // other character.
        if (n > 0 && LTS_IsMark(c) && latin(plain[n - 1])) {
            marked = true;
            continue;
        }
        const uint16_t base = LTS_BaseLetter(c);
        // Only a nonzero Latin base replaces the character; anything else is copied as it stands
        // and does not count as marked.
        const bool folded = base != 0 && latin(base);
        marked = marked || folded;
        plain[n++] = folded ? base : c;
    }
    plain[n] = 0;
    if (!marked)
        return kVocNoId;
    constexpr int32_t kMost = 30;
    VocId ids[kMost];
    // The cap keeps the loop below inside ids, even if the reported number of matches is larger
    // than the array.
    const int32_t found = std::min(Voc_GetMatches(voc, plain, 0, 1, 0, kMost, ids), kMost);
    if (found < 1)
        return kVocNoId;
    auto* surface = scratch<uint16_t>(std::max(Voc_GetMaxSurfaceFormLength(voc), n) + 2);
    auto* spoken = scratch<uint16_t>(std::max(Voc_GetMaxSpokenFormLength(voc), 0) + 2);
    for (int32_t k = 0; k < found; ++k) {
        Voc_GetOrthography(voc, ids[k], surface, spoken);
        // Lengths are compared first, so a longer surface that merely begins with the plain text
        // is not taken for an exact match. When no match is exact, the first one is used.
        if (DVKUnicode_Length(surface) == n && DVKUnicode_NCompare(surface, plain, n) == 0)
            return ids[k];
    }
    return ids[0];
}

}  // namespace

// Tokenizes again with bigger arrays until every token fits. A text of 26 tokens with first = 20
// takes two passes, the second with room 26. The arrays of the failed pass stay on the temp stack,
// so the caller must hold a mark and release it once done with out.
void VocPart_TokenizeAll(const Voc* voc, const uint16_t* text, int32_t first, int32_t matchMode, VocTokens* out)
{
    int32_t room = std::max(first, 1);
    for (;;) {
        out->ids = scratch<uint32_t>(room);
        out->starts = scratch<int32_t>(room);
        out->lengths = scratch<int32_t>(room);
        out->flags = scratch<uint8_t>(room);
        out->matches = scratch<uint8_t>(room);
        out->count = Voc_Tokenize(voc, 1, text, 0, matchMode, room, out->ids, out->starts, out->lengths, out->flags,
                                  out->matches);
        if (out->count <= room)
            return;
        room = out->count;
    }
}

// Fills out with one token's prons, taken from the word list if possible and otherwise from the
// generator. It returns false only when the token has no listed word and there is no generator;
// true can still come with a count of 0. The arrays in out are scratch memory under the caller's
// mark.
bool VocPart_TokenAlternatives(const Voc* voc, const uint16_t* text, int32_t length, VocId id, int32_t wordClass,
                               int32_t limit, int32_t generated, VocTokenProns* out)
{
    out->count = 0;
    out->generated = false;
    const int32_t longest = std::max(MWL_GetMaxMasterPronunciationLength(voc->wordList), 1) + 1;
    // Marked letters are read as the bare ones: a marked spelling the list
    // lacks says the bare spelling's listed prons, not the rules' guess.
    if (id == kVocNoId)
        id = plainSpellingWord(voc, text, length);
    if (id != kVocNoId) {
        const int32_t most = std::min(VocPart_CountProns(voc, Voc_GetMasterId(voc, id)), limit);
        out->prons = scratch<uint16_t*>(most);
        out->costs = scratch<int32_t>(most);
        out->categories = scratch<uint8_t>(most);
        for (int32_t k = 0; k < most; ++k) {
            out->prons[k] = scratch<uint16_t>(longest + 1);
            // Each buffer starts out as an empty pron, so one that is not filled in still has an
            // end.
            out->prons[k][0] = kPGPronEnd;
        }
        auto* values = scratch<int32_t>(most);
        out->count = most > 0 ? std::min(Voc_GetMasterPronunciations(voc, id, most, out->prons, values), most) : 0;
        // Listed prons all cost 0, so cost does not rank them against each other when tokens are
        // combined. The values fetched with them are not used.
        for (int32_t k = 0; k < out->count; ++k)
            out->costs[k] = 0;
    } else {
        if (voc->generator == nullptr)
            return false;
        out->generated = true;
        // The token is a slice of a longer text with no zero after it, so the generator gets a
        // terminated copy.
        auto* word = scratch<uint16_t>(length + 1);
        std::memcpy(word, text, static_cast<size_t>(length) * 2);
        word[length] = 0;
        const int32_t most = std::min(generated, limit);
        // The output holds all prons in one block, so the room is multiplied by their number:
        // longest 31 with most 3 gives 93 units.
        int32_t room = longest * std::max(most, 1);
        auto* output = scratch<uint16_t>(room);
        out->costs = scratch<int32_t>(most);
        int32_t needed = 0;
        int32_t count = most > 0 ? PG_TextToMasterPron(voc->generator, word, wordClass, output, room, out->costs,
                                                       most, &needed)
                                 : 0;
        if (count < 1 && needed > room) {
            room = needed;
            output = scratch<uint16_t>(room);
            count = PG_TextToMasterPron(voc->generator, word, wordClass, output, room, out->costs, most, nullptr);
        }
        out->count = std::min(count, most);
        out->prons = scratch<uint16_t*>(out->count);
        out->categories = scratch<uint8_t>(out->count);
        // The generated prons lie back to back, each closed by kPGPronEnd, and the pointers lead
        // into that block without copying. If the first pron has 2 units, the second starts at
        // offset 3.
        uint16_t* at = output;
        for (int32_t k = 0; k < out->count; ++k) {
            out->prons[k] = at;
            while (*at != kPGPronEnd)
                ++at;
            ++at;
        }
    }
    // For both sources the category is the word list's verdict on the pron's legality, which
    // VocPart_CombinePronunciations later receives beside the costs.
    for (int32_t k = 0; k < out->count; ++k)
        out->categories[k] =
            static_cast<uint8_t>(MWL_IsMasterPronunciationLegal(voc->wordList, out->prons[k]));
    return true;
}

// Joins one chosen pron per token and returns the length without the end mark, or -1 when out is
// too small. A choice of 255, or a token without prons, adds nothing.
int32_t VocPart_JoinProns(int32_t tokens, const VocTokenProns* alternatives, const uint8_t* choice,
                          const uint8_t* flags, int32_t boundary, uint16_t* out, int32_t room)
{
    int32_t length = 0;
    bool first = true;
    for (int32_t t = 0; t < tokens; ++t) {
        if (choice[t] == 255 || alternatives[t].count < 1)
            continue;
        // The boundary goes in front of a token whose own flag is set, and never before the first
        // token that contributes a pron. Null flags or a boundary of 65535 turn it off.
        if (!first && flags != nullptr && (flags[t] & kScriptChangeBit) != 0 && boundary != 65535) {
            if (length + 1 >= room)
                return -1;
            out[length++] = static_cast<uint16_t>(boundary);
        }
        first = false;
        for (const uint16_t* p = alternatives[t].prons[choice[t]]; *p != kPGPronEnd; ++p) {
            // One unit is always held back for the end mark, so room 4 takes at most 3 units.
            if (length + 1 >= room)
                return -1;
            out[length++] = *p;
        }
    }
    out[length] = kPGPronEnd;
    return length;
}

int32_t Voc_AddWordFromText(Voc* voc, const uint16_t* surface, VocId* id, int32_t* added)
{
    *id = kVocNoId;
    *added = 0;
    const uint32_t mark = DVKTempMem_GetMark();
    VocTokens tokens{};
    VocPart_TokenizeAll(voc, surface, kMaxTextTokens, 0, &tokens);
    const int32_t n = tokens.count;
    const int32_t combinations = param(kBrevitParamAlternativesLimit1);
    const int32_t generated = param(kBrevitParamGeneratedPronunciations);
    // Choices are stored as bytes in which 255 means no pron, so a token may offer at most 255
    // alternatives, numbered 0 to 254.
    const int32_t limit = std::min(std::max(combinations, generated), 255);
    auto* alternatives = scratch<VocTokenProns>(n);
    auto* counts = scratch<int32_t>(n);
    auto* costs = scratch<const int32_t*>(n);
    auto* categories = scratch<const uint8_t*>(n);
    bool usable = n > 0;
    // The loop stops at the first token that cannot be pronounced. The later entries are then
    // unset, which is why the arrays are read only when usable is true.
    for (int32_t t = 0; t < n && usable; ++t) {
        usable = VocPart_TokenAlternatives(voc, surface + tokens.starts[t], tokens.lengths[t], tokens.ids[t], 0,
                                           limit, generated, &alternatives[t]);
        counts[t] = alternatives[t].count;
        costs[t] = alternatives[t].costs;
        categories[t] = alternatives[t].categories;
    }
    int32_t kept = 0;
    uint16_t** prons = nullptr;
    if (usable && combinations > 0) {
        auto* choices = scratch<uint8_t>(n * combinations);
        const int32_t found =
            VocPart_CombinePronunciations(n, counts, costs, categories, combinations, combinations, choices, nullptr);
        prons = scratch<uint16_t*>(found);
        const int32_t boundary = MWL_GetCharSetBoundaryMasterPhonemeId(voc->wordList);
        for (int32_t k = 0; k < found; ++k) {
            // Row k of choices holds one byte per token and starts at k * n, so with 3 tokens row
            // 2 starts at offset 6. A join that overflows, reaches kMaxJoined units or is illegal
            // is dropped, and the other combinations still count.
            uint16_t* joined = scratch<uint16_t>(kMaxJoined + 1);
            const int32_t length = VocPart_JoinProns(n, alternatives, choices + static_cast<size_t>(k) * n,
                                                     tokens.flags, boundary, joined, kMaxJoined + 1);
            if (length >= 0 && length < kMaxJoined && MWL_IsPronunciationLegal(voc->wordList, joined) != 0)
                prons[kept++] = joined;
        }
    }
    int32_t result = kVocAddUnusable;
    if (kept > 0) {
        const int32_t length = DVKUnicode_Length(surface);
        // Only the generator's pron may be left to be made again from the text.
        const bool single = n == 1 && alternatives[0].generated && kept == 1 && !DVKUnicode_IsSpace(surface[0]) &&
                            !DVKUnicode_IsSpace(surface[length - 1]);
        uint32_t newId = kMWLNoWord;
        result = MWL_AddWordWithPronunciations(voc->wordList, surface, nullptr, kept, prons, 0, single ? 1 : 0,
                                               &newId);
        // The id decides whether a word is reported, while the word list's own result code is
        // returned unchanged.
        if (newId != kMWLNoWord) {
            *id = Voc_MasterIdToVocId(voc, newId);
            *added = 1;
        }
    }
    // The prons handed to the word list point into scratch memory, so the release has to come
    // after the add.
    DVKTempMem_ReleaseToMark(mark);
    return result;
}
