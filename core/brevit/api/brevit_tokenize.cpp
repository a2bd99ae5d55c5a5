// Tokenising, spoken and surface forms, text from word ids, and prefix
// matches: the vocabulary's text services behind the entry-point frame.
#include "core/brevit/api/brevit_tokenize.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_prefix_matches.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_unicode.h"
#include "core/brevit/runtime/dvk_unicode_str.h"

#include <algorithm>

namespace {

// Ids before a word that its formatting looks at.
constexpr int32_t kFormattingHistory = 10;

// Scratch room for both forms of any word.
struct FormRoom {
    // Zeroed room for the longest surface form and its terminator; it lasts until the caller
    // releases its mark.
    uint16_t* surface;
    // The same for the longest spoken form, which has its own maximum length.
    uint16_t* spoken;
};

// Both buffers come from temporary memory and no mark is set here, so the caller takes a mark
// first and releases to it once it has finished with the forms.
FormRoom takeFormRoom(const Voc* vocabulary)
{
    const auto surface = static_cast<uint32_t>(Voc_GetMaxSurfaceFormLength(vocabulary) + 1);
    const auto spoken = static_cast<uint32_t>(Voc_GetMaxSpokenFormLength(vocabulary) + 1);
    FormRoom room{};
    // Two bytes for each 16-bit unit: a longest form of 30 characters gives 31 units with the
    // terminator, so 62 bytes.
    room.surface = static_cast<uint16_t*>(DVKTempMem_Calloc(surface * 2));
    room.spoken = static_cast<uint16_t*>(DVKTempMem_Calloc(spoken * 2));
    return room;
}

// A hit needs the same two flags and exactly the same text, since either flag can change what the
// vocabulary returns. The null test comes first because a cache that was never filled has no text
// to compare.
bool prefixCacheHolds(const BrevitPrefixMatches& cache, int32_t flagA, int32_t flagB, const uint16_t* prefix)
{
    return cache.text != nullptr && cache.flagA == flagA && cache.flagB == flagB &&
           DVKUnicode_Compare(prefix, cache.text) == 0;
}

// Fills the cache for prefix: 0, or 2 when a larger text buffer cannot be had.
EBrevit BrevitPriv_RefreshPrefixMatches(BrevitEngine* engine, int32_t flagA, int32_t flagB, const uint16_t* prefix)
{
    BrevitPrefixMatches& cache = engine->prefixMatches;
    const int32_t length = DVKUnicode_Length(prefix);
    // Equality also grows the buffer, because the terminator needs a unit of its own: a prefix of
    // 31 characters does not fit a capacity of 31.
    if (length >= cache.capacity) {
        // Sized for at least the longest surface form, so that ordinary prefixes need only one
        // allocation. With a longest form of 30, a prefix of 5 gets 31 units and a prefix of 40
        // gets 41.
        const int32_t capacity = std::max(length, Voc_GetMaxSurfaceFormLength(engine->vocabulary)) + 1;
        auto* text = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(capacity) * 2));
        if (text == nullptr)
            return EBrevit_MemoryError;
        // The old text is freed only once the new buffer is in hand, so a failed allocation leaves
        // the previous cache entry whole and still usable.
        DVKMem_Free(cache.text);
        cache.text = text;
        cache.capacity = capacity;
    }
    DVKUnicode_NCopy(cache.text, prefix, cache.capacity);
    cache.flagA = flagA;
    cache.flagB = flagB;
    // Only the first kBrevitPrefixMatchMax matches are kept. The count says how many entries of
    // ids belong to this prefix; those beyond it may be left from an earlier one.
    cache.count = Voc_GetMatches(engine->vocabulary, prefix, flagA, flagB, 0, kBrevitPrefixMatchMax, cache.ids);
    return EBrevit_OK;
}

} // namespace

// Modes and kinds are separate numberings: mode 4 gives kind 7, although kBrevitTokenizeSynthesis
// has the value 4.
int32_t BrevitPriv_MapTokenizeKind(int32_t mode)
{
    switch (mode) {
    case 1:
    case 2:
    case 3:
        return kBrevitTokenizeRecognition;
    case 4:
        return 7;
    case 5:
        return 8;
    case 6:
        return 9;
    default:
        return 0;
    }
}

EBrevit BrevitPriv_CopyWordForm(BrevitEngine* engine, VocId wordId, bool surface, int32_t capacity,
                                uint16_t* buffer)
{
    if (Voc_IsWordIdInUse(engine->vocabulary, wordId) == 0)
        return EBrevit_BadArgument;
    // The mark is taken after the id check, so the early return has nothing to release.
    const uint32_t mark = DVKTempMem_GetMark();
    const FormRoom room = takeFormRoom(engine->vocabulary);
    // Both forms are fetched in one call whichever is wanted, which is why room is taken for both.
    Voc_GetOrthography(engine->vocabulary, wordId, room.surface, room.spoken);
    // The copy must come before the release, as the forms lie in the temporary memory that is
    // about to be given back.
    const bool fitted = DVKUnicode_NCopy(buffer, surface ? room.surface : room.spoken, capacity);
    DVKTempMem_ReleaseToMark(mark);
    return fitted ? EBrevit_OK : EBrevit_BufferTooSmall;
}

// Both results are zeroed before the id is checked, so a caller that gets false still reads no
// spaces and no capital.
bool BrevitPriv_GetWordFormatting(BrevitEngine* engine, const VocId* list, int32_t k, int32_t* spaces,
                                  int32_t* capitalise)
{
    *spaces = 0;
    *capitalise = 0;
    if (Voc_IsWordIdInUse(engine->vocabulary, list[k]) == 0)
        return false;
    // The window ends just before k and never reaches back past list[0]. For k = 3 it is the three
    // ids from list[0]; for k = 14 it is the ten ids from list[4] to list[13].
    const int32_t before = std::min(k, kFormattingHistory);
    Voc_FormatTextFromIds(engine->vocabulary, list[k], before, list + k - before, spaces, capitalise);
    return true;
}

// The vocabulary gets flagA inverted: 0 is passed on as 1, and any other value as 0.
EBrevit Brevit_TokenizeU(BrevitEngine* engine, const uint16_t* text, int32_t flagA, int32_t valueB,
                         int32_t capacity, VocId* wordIds, int32_t* boundaries1, int32_t* boundaries2,
                         int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (capacity < 1 || text == nullptr || wordIds == nullptr || boundaries1 == nullptr ||
            boundaries2 == nullptr)
            return EBrevit_BadArgument;
        const int32_t found = Voc_Tokenize(e->vocabulary, kBrevitTokenizeRecognition, text, flagA == 0 ? 1 : 0,
                                           valueB, capacity, wordIds, boundaries1, boundaries2, nullptr, nullptr);
        // The count is stored even when the arrays are too small, so the caller can size a second
        // attempt: 12 tokens found with a capacity of 8 gives count 12 and EBrevit_BufferTooSmall.
        if (count != nullptr)
            *count = found;
        return found > capacity ? EBrevit_BufferTooSmall : EBrevit_OK;
    });
}

// Works as Brevit_TokenizeU does, but with the synthesis kind and fixed zeros in place of the
// caller's flag and value.
EBrevit Brevit_TokenizeForTTSU(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                               int32_t* array1, int32_t* array2, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (text == nullptr || capacity < 1 || wordIds == nullptr || array1 == nullptr || array2 == nullptr)
            return EBrevit_BadArgument;
        int32_t found = 0;
        // Text that is empty or all white space never reaches the tokeniser; it succeeds with a
        // count of 0 and leaves the arrays untouched.
        if (DVKUnicode_CountTokens(text, kDVKUniWhiteSpace) >= 1)
            found = Voc_Tokenize(e->vocabulary, kBrevitTokenizeSynthesis, text, 0, 0, capacity, wordIds, array1,
                                 array2, nullptr, nullptr);
        if (count != nullptr)
            *count = found;
        return found > capacity ? EBrevit_BufferTooSmall : EBrevit_OK;
    });
}

// The results are buffer capacities with the terminator included, ready to pass to the two form
// getters below. The surface length is required and the spoken one optional; without the first,
// neither is written.
EBrevit Brevit_GetMaxLengthsU(BrevitEngine* engine, int32_t* surfaceLength, int32_t* spokenLength)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (surfaceLength == nullptr)
            return EBrevit_BadArgument;
        *surfaceLength = Voc_GetMaxSurfaceFormLength(e->vocabulary) + 1;
        if (spokenLength != nullptr)
            *spokenLength = Voc_GetMaxSpokenFormLength(e->vocabulary) + 1;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetSpokenFormU(BrevitEngine* engine, VocId wordId, int32_t capacity, uint16_t* buffer)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        // A capacity of 1 is accepted, though it leaves room for the terminator alone.
        if (buffer == nullptr || capacity < 1)
            return EBrevit_BadArgument;
        return BrevitPriv_CopyWordForm(e, wordId, false, capacity, buffer);
    });
}

EBrevit Brevit_GetSurfaceFormU(BrevitEngine* engine, VocId wordId, int32_t capacity, uint16_t* buffer)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (buffer == nullptr || capacity < 1)
            return EBrevit_BadArgument;
        return BrevitPriv_CopyWordForm(e, wordId, true, capacity, buffer);
    });
}

// Builds running text by appending each word to buffer, with the spacing and capital its
// predecessors call for. Because it appends, buffer must already hold a terminated string. Text
// that runs out of room is not reported: the result is still EBrevit_OK.
EBrevit Brevit_FormatTextFromIdsU(BrevitEngine* engine, int32_t count, const VocId* wordIds, int32_t capacity,
                                  VocId contextId, uint16_t* buffer)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (wordIds == nullptr || buffer == nullptr || capacity < 1 || count < 0)
            return EBrevit_BadArgument;
        // With no words the buffer is left exactly as it came.
        if (count == 0)
            return EBrevit_OK;
        // Sized in 64 bits: a count whose list (the context word first)
        // passes the 32-bit range wrapped to a small list the copy then ran
        // past. No caller's array holds that many ids.
        const uint64_t bytes = (uint64_t{static_cast<uint32_t>(count)} + 1) * sizeof(VocId);
        if (bytes > UINT32_MAX)
            return EBrevit_BadArgument;
        const uint32_t mark = DVKTempMem_GetMark();
        auto* list = static_cast<VocId*>(DVKTempMem_Malloc(static_cast<uint32_t>(bytes)));
        // The context word sits at index 0, so wordIds[k] becomes list[k + 1]. It influences the
        // formatting of the words after it, but its own text is not written because the output
        // loop starts at 1.
        list[0] = contextId;
        for (int32_t k = 0; k < count; ++k)
            list[k + 1] = wordIds[k];
        // Room for the longest surface form means the word copy below cannot be cut short, so its
        // result needs no check.
        const int32_t room = Voc_GetMaxSurfaceFormLength(e->vocabulary) + 1;
        // Taken once, outside the loop. BrevitPriv_CopyWordForm sets its own later mark and
        // releases only to that, so list and surface survive each call.
        auto* surface = static_cast<uint16_t*>(DVKTempMem_Calloc(static_cast<uint32_t>(room) * 2));
        for (int32_t k = 1; k <= count; ++k) {
            int32_t spaces = 0;
            int32_t capitalise = 0;
            // A skipped id stays in list and so still counts among the ids before the words that
            // follow.
            if (!BrevitPriv_GetWordFormatting(e, list, k, &spaces, &capitalise))
                continue;  // an id not in use adds nothing
            BrevitPriv_CopyWordForm(e, list[k], true, room, surface);
            for (int32_t s = 0; s < spaces; ++s)
                DVKUnicode_ConcatChar(buffer, 0x20, capacity);
            // The capital is set in the scratch copy; the vocabulary's own form is not changed.
            if (capitalise != 0)
                surface[0] = DVKUnicode_ToUpper(surface[0]);
            DVKUnicode_NConcat(buffer, surface, capacity);
        }
        DVKTempMem_ReleaseToMark(mark);
        return EBrevit_OK;
    });
}

// n counts from 0. Asking for successive n with the same prefix and flags searches the vocabulary
// once and then answers from the cache. An n past the last match succeeds with kVocNoId, which
// tells the caller to stop.
EBrevit Brevit_GetNthPrefixMatchU(BrevitEngine* engine, int32_t n, int32_t flagA, int32_t flagB,
                                  const uint16_t* prefix, VocId* wordId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        // A negative n would read before the cached ids.
        if (n < 0 || n >= kBrevitPrefixMatchMax || wordId == nullptr || prefix == nullptr)
            return EBrevit_BadArgument;
        if (!prefixCacheHolds(e->prefixMatches, flagA, flagB, prefix)) {
            // When the refresh fails, *wordId is left unwritten.
            const EBrevit refreshed = BrevitPriv_RefreshPrefixMatches(e, flagA, flagB, prefix);
            if (refreshed != EBrevit_OK)
                return refreshed;
        }
        *wordId = n < e->prefixMatches.count ? e->prefixMatches.ids[n] : kVocNoId;
        return EBrevit_OK;
    });
}

// Asks the vocabulary directly and leaves the prefix cache alone, so the limit of
// kBrevitPrefixMatchMax is not applied to this count.
EBrevit Brevit_GetNumberPrefixMatchesU(BrevitEngine* engine, int32_t flagA, int32_t flagB, const uint16_t* prefix,
                                       int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (prefix == nullptr || count == nullptr)
            return EBrevit_BadArgument;
        *count = Voc_GetNumMatches(e->vocabulary, prefix, flagA, flagB);
        return EBrevit_OK;
    });
}

EBrevit Brevit_SupportsExternalPhonemes(BrevitEngine* engine, int32_t* supported)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (supported == nullptr)
            return EBrevit_BadArgument;
        *supported = Voc_SupportsExternalPhonemes(e->vocabulary) != 0 ? 1 : 0;
        return EBrevit_OK;
    });
}

// Does nothing inside the call frame: the functions above ask the vocabulary for its maximum
// lengths each time they need them.
EBrevit Brevit_RecomputeMaxima(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [](BrevitEngine*) { return EBrevit_OK; });
}
