// Phrases, names and spoken forms made active: text becomes word ids, words
// the vocabulary lacks are added, and a failure takes back every word the
// call added while words that existed before stay active.
#include "core/brevit/api/brevit_word_activity.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_prefix_matches.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_unicode_str.h"

#include <algorithm>

namespace {

// What Voc_GetActiveId gives for a word without an active id; takeBack then has no decoder to tell
// and goes straight to the word itself.
constexpr int32_t kNoActiveId = 65535;

// The vocabulary's word-list refusals as results.
EBrevit addResult(int32_t result)
{
    switch (result) {
    case 0:
        return EBrevit_OK;
    case kVocAddUnusable:
        return EBrevit_WordNotAdded;
    case kVocAddRefused:
        return EBrevit_AdditionRefused;
    default:
        return EBrevit_EngineError;
    }
}

// A word this call added, taken out of the decoders and the vocabulary:
// false when a decoder or the vocabulary refused.
bool takeBack(BrevitEngine* engine, VocId wordId)
{
    Voc* vocabulary = engine->vocabulary;
    // A refusal is remembered but does not stop the undo: the later steps still run, so as little
    // of the word as possible stays behind.
    bool clean = true;
    const int32_t activeId = Voc_GetActiveId(vocabulary, wordId);
    if (activeId != kNoActiveId) {
        // The decoders are told first, while the word still has its active id; only then does the
        // vocabulary give up the id, and last the word itself.
        if (!BrevitPriv_MakeWordInactive(engine, wordId))
            clean = false;
        if (Voc_RemoveActiveId(vocabulary, activeId) == 0)
            clean = false;
    }
    int32_t freed = 0;
    if (Voc_RemoveWord(vocabulary, wordId, &freed) == 0)
        clean = false;
    // The removal reports freed phonemes, whose trained models no word needs any longer.
    if (freed != 0)
        BrevitPriv_DeleteUnusedTrainedModels(engine);
    return clean;
}

// Zero-filled engine memory for n elements of T, null when short.
template <typename T>
T* allocate(int32_t n)
{
    // A count below 1 still asks for one element, so null means a shortage and not an empty text.
    return static_cast<T*>(DVKMem_Calloc(static_cast<uint32_t>(std::max(n, 1)) * sizeof(T)));
}

// The n characters of text from start, terminated, into out.
void copyPart(uint16_t* out, const uint16_t* text, int32_t start, int32_t n)
{
    // out needs room for n + 1 characters, the last one for the terminator.
    for (int32_t k = 0; k < n; ++k)
        out[k] = text[start + k];
    out[n] = 0;
}

} // namespace

EBrevit BrevitPriv_ActivatePhraseWords(BrevitEngine* engine, int32_t count, const VocId* wordIds,
                                       const int32_t* newFlags, int32_t* clean)
{
    *clean = 1;
    if (count < 1)
        return EBrevit_OK;
    EBrevit first = EBrevit_OK;
    // A failure does not end this loop: the remaining words are tried too and only the first
    // failure is kept, so results 0, 15, 4 give 15.
    for (int32_t k = 0; k < count && wordIds[k] != kVocNoId; ++k) {
        const EBrevit result = BrevitPriv_MakeWordActive(engine, wordIds[k], nullptr);
        if (first == EBrevit_OK)
            first = result;
    }
    if (first == EBrevit_OK)
        return EBrevit_OK;
    // Unlike the loop above, this one steps over -1 instead of stopping there. Words with flag 0
    // existed before the call and keep their active ids. The in-use check matters when a new word
    // occurs twice in the phrase: the first round removes it, and the second must not remove it
    // again.
    for (int32_t k = 0; k < count; ++k) {
        if (newFlags[k] == 0 || wordIds[k] == kVocNoId || Voc_IsWordIdInUse(engine->vocabulary, wordIds[k]) == 0)
            continue;
        if (!takeBack(engine, wordIds[k]))
            *clean = 0;
    }
    // Still the first activation failure, even when the undo was refused; the callers look at
    // clean and turn that case into EBrevit_EngineError.
    return first;
}

EBrevit BrevitPriv_MakeSpokenWord(BrevitEngine* engine, const uint16_t* writtenForm, const uint16_t* spokenForm,
                                  VocId* wordId, int32_t* added)
{
    if (added != nullptr)
        *added = 0;
    Voc* vocabulary = engine->vocabulary;
    // The word is looked up by the pair of forms, so a known written form with another spoken form
    // can still lead to a new word.
    VocId id = Voc_LookupMasterIdFromOrthography(vocabulary, writtenForm, spokenForm);
    if (id == kVocNoId) {
        int32_t wasAdded = 0;
        const EBrevit result = addResult(Voc_AddWord(vocabulary, writtenForm, spokenForm, nullptr, &id, &wasAdded));
        if (result != EBrevit_OK)
            return result;
        // Set before the activation is tried, so a caller learns of the new word even when
        // activation then fails. BrevitPriv_MakeSpokenPhraseActive depends on this to take the
        // word back.
        if (added != nullptr)
            *added = 1;
    }
    const EBrevit result = BrevitPriv_MakeWordActive(engine, id, nullptr);
    // The id is handed out on success only; after a failure the caller's value stays as it was.
    if (result == EBrevit_OK)
        *wordId = id;
    // Cleared after a failed activation as well, because the word list may have gained a word by
    // then.
    BrevitPriv_ClearCachedLookup(engine);
    return result;
}

EBrevit BrevitPriv_MakeSpokenWordActive(BrevitEngine* engine, const uint16_t* text, VocId* wordId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (text == nullptr || wordId == nullptr)
            return EBrevit_BadArgument;
        *wordId = kVocNoId;
        return BrevitPriv_MakeSpokenWord(e, text, nullptr, wordId, nullptr);
    });
}

EBrevit BrevitPriv_MakePhraseActive(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                                    int32_t* count, int32_t kind)
{
    // count is checked and zeroed before the other arguments are judged, so a caller with a bad
    // buffer still reads a count of 0.
    if (text == nullptr || count == nullptr)
        return EBrevit_BadArgument;
    *count = 0;
    if (wordIds == nullptr || capacity < 1)
        return EBrevit_BadArgument;
    // One flag for each possible id; the vocabulary marks the words it had to add, and the undo
    // removes only those.
    auto* flags = allocate<int32_t>(capacity);
    if (flags == nullptr)
        return EBrevit_MemoryError;
    int32_t n = 0;
    EBrevit result =
        addResult(Voc_MakePhraseActive(engine->vocabulary, text, kind, capacity, wordIds, &n, flags));
    if (result == EBrevit_OK) {
        // Keeps the activation inside wordIds and flags, which both hold capacity entries: a
        // reported 6 with capacity 4 becomes 4.
        n = std::clamp(n, 0, capacity);
        int32_t clean = 1;
        result = BrevitPriv_ActivatePhraseWords(engine, n, wordIds, flags, &clean);
        // With a refused undo, words of this call may remain, so the original failure gives way to
        // the engine error.
        if (result != EBrevit_OK && clean == 0)
            result = EBrevit_EngineError;
    }
    DVKMem_Free(flags);
    // The vocabulary wrote straight into wordIds, so ids may stand there after a failure; the
    // count of 0 tells the caller not to use them.
    if (result != EBrevit_OK)
        return result;
    BrevitPriv_ClearCachedLookup(engine);
    *count = n;
    return EBrevit_OK;
}

EBrevit BrevitPriv_MakeSpokenPhraseActive(BrevitEngine* engine, const uint16_t* writtenText,
                                          const uint16_t* spokenText, int32_t capacity, VocId* wordIds,
                                          int32_t* count)
{
    *count = 0;
    // No more tokens than the written text has characters.
    const int32_t most = DVKUnicode_Length(writtenText);
    // Needs a spoken text that is not null: Brevit_MakeSpokenPhraseActiveU sends a missing or
    // empty one down the plain phrase path.
    const int32_t spokenLength = DVKUnicode_Length(spokenText);
    auto* ids = allocate<VocId>(most);
    auto* flags = allocate<int32_t>(most);
    // One block holds four arrays of most entries: written starts, written lengths, spoken starts
    // and spoken lengths. For a written text of 5 characters they begin at 0, 5, 10 and 15.
    auto* positions = allocate<int32_t>(4 * most);
    auto* written = allocate<uint16_t>(most + 1);
    auto* spoken = allocate<uint16_t>(spokenLength + 1);
    EBrevit result = EBrevit_OK;
    // There is no early return here: with the error set, n stays 0, the steps below are skipped
    // and control still reaches the frees at the end.
    if (ids == nullptr || flags == nullptr || positions == nullptr || written == nullptr || spoken == nullptr)
        result = EBrevit_MemoryError;
    int32_t n = 0;
    if (result == EBrevit_OK)
        n = Voc_AlignSpokenPhrase(engine->vocabulary, writtenText, spokenText, 1, 1, most, ids, positions,
                                  positions + most, positions + 2 * most, positions + 3 * most);
    // Only the pieces whose ids fit become words: one past the room would be
    // added without the caller ever hearing of it.
    n = std::clamp(n, 0, std::min(most, capacity));
    const int32_t* writtenStarts = positions;
    const int32_t* writtenLengths = positions + most;
    const int32_t* spokenStarts = positions + 2 * most;
    const int32_t* spokenLengths = positions + 3 * most;
    // Only pieces without an id are handled here. Known words wait for the common activation
    // below, and a failure ends the loop through its condition.
    for (int32_t k = 0; result == EBrevit_OK && k < n; ++k) {
        if (ids[k] != kVocNoId)
            continue;
        copyPart(written, writtenText, writtenStarts[k], writtenLengths[k]);
        copyPart(spoken, spokenText, spokenStarts[k], spokenLengths[k]);
        result = BrevitPriv_MakeSpokenWord(engine, written, spoken, &ids[k], &flags[k]);
        if (result == EBrevit_OK)
            continue;
        // The pair may have been added before its activation failed.
        VocId left = Voc_LookupMasterIdFromOrthography(engine->vocabulary, written, spoken);
        // ids[k] is still kVocNoId after a failed activation, which is why the pair was looked up
        // again. It is taken back only if this call added it.
        bool clean = flags[k] == 0 || left == kVocNoId || takeBack(engine, left);
        // Then the words of earlier pieces go, newest first. A pair that occurs twice is flagged
        // at its first piece only, since the second lookup finds it, so it is removed once.
        for (int32_t j = k - 1; j >= 0; --j) {
            if (flags[j] != 0 && !takeBack(engine, ids[j]))
                clean = false;
        }
        if (!clean)
            result = EBrevit_EngineError;
    }
    if (result == EBrevit_OK && n > 0) {
        int32_t clean = 1;
        // Activates the words known beforehand. Those made in the loop are active already, which
        // counts as success, but they have to be in the list so that their flags let a failure
        // here remove them.
        result = BrevitPriv_ActivatePhraseWords(engine, n, ids, flags, &clean);
        if (result != EBrevit_OK && clean == 0)
            result = EBrevit_EngineError;
    }
    // The caller's buffer is written only now, after everything succeeded; n was limited to
    // capacity above.
    if (result == EBrevit_OK) {
        for (int32_t k = 0; k < n; ++k)
            wordIds[k] = ids[k];
        *count = n;
    }
    DVKMem_Free(spoken);
    DVKMem_Free(written);
    DVKMem_Free(positions);
    DVKMem_Free(flags);
    DVKMem_Free(ids);
    return result;
}

EBrevit Brevit_MakePhraseActiveU(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                                 int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        return BrevitPriv_MakePhraseActive(e, text, capacity, wordIds, count, kBrevitPhraseKindPhrase);
    });
}

EBrevit Brevit_MakeNameActiveU(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                               int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        return BrevitPriv_MakePhraseActive(e, text, capacity, wordIds, count, kBrevitPhraseKindName);
    });
}

EBrevit Brevit_MakeSpokenPhraseActiveU(BrevitEngine* engine, const uint16_t* writtenText,
                                       const uint16_t* spokenText, int32_t capacity, VocId* wordIds,
                                       int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (writtenText == nullptr || count == nullptr)
            return EBrevit_BadArgument;
        // Without a spoken form the written text is handled as an ordinary phrase, and that
        // routine checks wordIds and capacity itself.
        if (spokenText == nullptr || spokenText[0] == 0)
            return BrevitPriv_MakePhraseActive(e, writtenText, capacity, wordIds, count, kBrevitPhraseKindPhrase);
        *count = 0;
        if (wordIds == nullptr || capacity < 1)
            return EBrevit_BadArgument;
        return BrevitPriv_MakeSpokenPhraseActive(e, writtenText, spokenText, capacity, wordIds, count);
    });
}

EBrevit Brevit_MakeSpokenWordActiveU(BrevitEngine* engine, const uint16_t* writtenForm,
                                     const uint16_t* spokenForm, VocId* wordId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (writtenForm == nullptr || wordId == nullptr)
            return EBrevit_BadArgument;
        *wordId = kVocNoId;
        return BrevitPriv_MakeSpokenWord(e, writtenForm, spokenForm, wordId, nullptr);
    });
}
