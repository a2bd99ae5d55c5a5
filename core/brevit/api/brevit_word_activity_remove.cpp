// Taking words away again: one word, the run-time words without an active
// id, and the run-time words nothing refers to.
#include "core/brevit/api/brevit_word_activity.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_prefix_matches.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/search_lexicon_calls.h"

namespace {

// Stands for a word without an active id; Brevit_RemoveWordId then skips the constraints and
// decoders.
constexpr int32_t kNoActiveId = 65535;
// All bits set, so it meets any flag; words without flags need the extra test in keptByMask.
constexpr int32_t kAllWords = -1;
constexpr int32_t kNames = 2;

bool isSet(const uint8_t* bitmap, int32_t bit)
{
    // Eight bits to a byte, lowest first: bit 10 is the bit of value 4 in byte 1.
    return (bitmap[bit >> 3] & (1u << (bit & 7))) != 0;
}

void set(uint8_t* bitmap, int32_t bit)
{
    bitmap[bit >> 3] = static_cast<uint8_t>(bitmap[bit >> 3] | (1u << (bit & 7)));
}

// Whether a word of these type flags is left alone under the mask.
bool keptByMask(int32_t flags, int32_t typeMask)
{
    // Under mask 2, flags 1 are kept and flags 3 are not. Under kAllWords, flags 0 share no bit
    // with the mask, yet the second part keeps such words from being spared.
    return (flags & typeMask) == 0 && !(typeMask == kAllWords && flags == 0);
}

// Every constraint lets go of the active id: false at the first refusal.
bool dropFromConstraints(BrevitEngine* engine, int32_t activeId)
{
    ConstraintManager* manager = engine->constraintManager;
    if (manager == nullptr)
        return true;
    // The highest index is included, and unoccupied indexes in between give null and are skipped.
    const int32_t highest = ConstraintManager_GetMaxIndex(manager);
    for (int32_t i = 0; i <= highest; ++i) {
        Constraint* constraint = ConstraintManager_GetConstraint(manager, i);
        if (constraint != nullptr && Constraint_RemoveActiveId(constraint, static_cast<uint16_t>(activeId)) == 0)
            return false;
    }
    return true;
}

// Run-time words of the word list.
int32_t countRunTimeWords(const Voc* vocabulary)
{
    int32_t count = 0;
    uint32_t cursor = 0;
    // The cursor starts at 0 and is moved on by each call until no run-time word is left.
    while (MWL_GetNextDynamicId(vocabulary->wordList, &cursor) != kMWLNoWord)
        ++count;
    return count;
}

} // namespace

EBrevit BrevitPriv_RemoveUnreferenced(BrevitEngine* engine, int32_t typeMask, int32_t alsoFromWordList,
                                      int32_t* removedCount)
{
    Voc* vocabulary = engine->vocabulary;
    int32_t first = 0;
    int32_t size = 0;
    // Bit i stands for active id first + i, and a set bit means the word stays.
    uint8_t* bitmap = Voc_CreateDynamicIdFlags(vocabulary, &first, &size);
    if (bitmap == nullptr) {
        BrevitPriv_ClearCachedLookup(engine);
        // Null has two meanings: with a size above 0 memory ran short, otherwise there are no ids
        // to look at and nothing to remove.
        return size > 0 ? EBrevit_MemoryError : EBrevit_OK;
    }
    if (engine->classManager != nullptr)
        ClassManager_MarkReferencedWordIds(engine->classManager, bitmap, first, size);
    if (engine->constraintManager != nullptr)
        ConstraintManager_MarkReferencedWordIds(engine->constraintManager, size, bitmap, first);
    bool refused = false;
    for (int32_t i = 0; i < size; ++i) {
        const int32_t activeId = first + i;
        if (isSet(bitmap, i) || Voc_IsActiveIdMapped(vocabulary, activeId) == 0)
            continue;
        const VocId wordId = Voc_ActiveIdToVocId(vocabulary, activeId);
        // A word outside the mask gets its bit set as if something referred to it, so the removal
        // below passes over it; the others are withdrawn from the decoders first.
        if (keptByMask(Voc_GetWordTypeFlags(vocabulary, wordId), typeMask))
            set(bitmap, i);
        else if (!BrevitPriv_MakeWordInactive(engine, wordId))
            refused = true;
    }
    BrevitPriv_ClearCachedLookup(engine);
    // After a refusal a decoder may still hold a word, so nothing is taken out of the vocabulary.
    if (refused) {
        DVKMem_Free(bitmap);
        return EBrevit_EngineError;
    }
    int32_t freed = 0;
    const int32_t removed = Voc_RemoveUnreferencedWords(vocabulary, bitmap, first, size, alsoFromWordList, &freed);
    DVKMem_Free(bitmap);
    if (removedCount != nullptr)
        *removedCount = removed;
    if (freed != 0)
        BrevitPriv_DeleteUnusedTrainedModels(engine);
    return EBrevit_OK;
}

EBrevit Brevit_RemoveWordId(BrevitEngine* engine, VocId wordId, int32_t* removed)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (removed == nullptr)
            return EBrevit_BadArgument;
        *removed = 0;
        Voc* vocabulary = e->vocabulary;
        if (wordId == kVocNoId || wordId == kVocSilence || Voc_IsWordIdInUse(vocabulary, wordId) == 0)
            return EBrevit_BadArgument;
        BrevitPriv_ClearCachedLookup(e);
        // A word that may not be removed is no error: the call succeeds and removed stays 0.
        if (Voc_IsWordRemovable(vocabulary, wordId) == 0)
            return EBrevit_OK;
        const int32_t activeId = Voc_GetActiveId(vocabulary, wordId);
        if (activeId != kNoActiveId) {
            // Constraints let go first, then the decoders, and the vocabulary drops the word last,
            // when neither uses its active id any more.
            if (!dropFromConstraints(e, activeId))
                return EBrevit_EngineError;
            // A decoder's refusal also ends in EBrevit_OK, so the caller has to read removed to
            // know whether the word is gone.
            if (!BrevitPriv_MakeWordInactive(e, wordId))
                return EBrevit_OK;
        }
        int32_t freed = 0;
        *removed = Voc_RemoveWord(vocabulary, wordId, &freed) != 0 ? 1 : 0;
        if (freed != 0)
            BrevitPriv_DeleteUnusedTrainedModels(e);
        return EBrevit_OK;
    });
}

EBrevit Brevit_RemoveInactiveWordIds(BrevitEngine* engine, int32_t* removedCount)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        // The vocabulary does not count what it removes.
        const int32_t before = countRunTimeWords(e->vocabulary);
        int32_t freed = 0;
        Voc_RemoveInactiveWordIds(e->vocabulary, &freed);
        // The number is the difference of two walks through the word list: 12 words before and 9
        // after give 3. The second walk is made only when the caller asks.
        if (removedCount != nullptr)
            *removedCount = before - countRunTimeWords(e->vocabulary);
        if (freed != 0)
            BrevitPriv_DeleteUnusedTrainedModels(e);
        return EBrevit_OK;
    });
}

EBrevit Brevit_RemoveUnreferencedWordIds(BrevitEngine* engine, int32_t alsoFromWordList, int32_t* removedCount)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        // Zeroed here because BrevitPriv_RemoveUnreferenced writes the count only once it has
        // removed words from the vocabulary, not on its earlier returns.
        if (removedCount != nullptr)
            *removedCount = 0;
        return BrevitPriv_RemoveUnreferenced(e, kAllWords, alsoFromWordList, removedCount);
    });
}

EBrevit Brevit_RemoveUnreferencedNames(BrevitEngine* engine, int32_t alsoFromWordList, int32_t* removedCount)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (removedCount != nullptr)
            *removedCount = 0;
        return BrevitPriv_RemoveUnreferenced(e, kNames, alsoFromWordList, removedCount);
    });
}
