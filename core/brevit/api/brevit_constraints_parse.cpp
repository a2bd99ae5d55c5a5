// Best parses: a recognised word sequence mapped back onto the constraint
// that explains it best and onto that constraint's classes.
#include "core/brevit/api/brevit_constraints.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/constraint_manager.h"

namespace {

// The special ids -5 to -1 name no word a constraint can hold.
bool isSpecial(VocId id)
{
    return id >= kVocStartDocument;
}

} // namespace

// A sequence that no constraint explains still returns EBrevit_OK; the caller tells it apart by
// *bestIndex staying -1. Refusals and a failed allocation happen before classIds or cost are
// written, so only *bestIndex has changed by then. classIds needs room for wordCount entries,
// while cost and boundaryFlags may be null.
EBrevit BrevitPriv_FindBestParse(BrevitEngine* engine, int32_t constraintCount, const int32_t* constraintIndices,
                                 int32_t wordCount, const VocId* wordIds, int32_t* bestIndex, uint32_t* classIds,
                                 int32_t* cost, uint8_t* boundaryFlags)
{
    // Tested apart from the other arguments so that *bestIndex can be set to -1 before any of the
    // later refusals.
    if (bestIndex == nullptr)
        return EBrevit_BadArgument;
    *bestIndex = -1;
    if (constraintCount <= 0 || constraintIndices == nullptr || wordCount <= 0 || wordIds == nullptr ||
        classIds == nullptr)
        return EBrevit_BadArgument;
    if (engine->constraintManager == nullptr)
        return EBrevit_EngineError;
    for (int32_t k = 0; k < constraintCount; ++k) {
        if (!BrevitPriv_IsConstraintIndexValid(engine, constraintIndices[k]))
            return EBrevit_BadArgument;
    }
    for (int32_t k = 0; k < wordCount; ++k) {
        if (isSpecial(wordIds[k]) || Voc_IsWordIdInUse(engine->vocabulary, wordIds[k]) == 0)
            return EBrevit_BadArgument;
    }
    // The search takes pointers, not indices, so the checked indices are resolved into a temporary
    // array. Only the array is freed below; the constraints stay with the manager.
    auto** constraints =
        static_cast<Constraint**>(DVKMem_Malloc(static_cast<uint32_t>(constraintCount) * sizeof(Constraint*)));
    if (constraints == nullptr)
        return EBrevit_MemoryError;
    for (int32_t k = 0; k < constraintCount; ++k)
        constraints[k] = ConstraintManager_GetConstraint(engine->constraintManager, constraintIndices[k]);
    for (int32_t k = 0; k < wordCount; ++k)
        classIds[k] = 0;
    Constraint* best = nullptr;
    int32_t bestCost = 0;
    // The search reports its winner as a pointer. It is turned back into the manager's own index,
    // which is not its position in constraintIndices.
    if (Constraint_FindBestParse(constraints, constraintCount, wordCount, wordIds, &best, classIds, &bestCost,
                                 boundaryFlags) != 0 &&
        best != nullptr)
        *bestIndex = ConstraintManager_FindIndex(engine->constraintManager, best);
    DVKMem_Free(constraints);
    if (cost != nullptr)
        *cost = bestCost;
    return EBrevit_OK;
}

EBrevit Brevit_FindBestParse(BrevitEngine* engine, int32_t constraintCount, const int32_t* constraintIndices,
                             int32_t wordCount, const VocId* wordIds, int32_t* bestIndex, uint32_t* classIds,
                             int32_t* cost)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        return BrevitPriv_FindBestParse(e, constraintCount, constraintIndices, wordCount, wordIds, bestIndex,
                                        classIds, cost, nullptr);
    });
}

// Cuts the words into phrases at the boundary flags. With five words and only flags[2] set, the
// phrases are words 0-1 and 2-4: starts 0 and 2, lengths 2 and 3, count 2, and the classes found
// for words 1 and 4.
EBrevit Brevit_FindBestParseAndBoundaries(BrevitEngine* engine, int32_t constraintCount,
                                          const int32_t* constraintIndices, int32_t wordCount,
                                          const VocId* wordIds, int32_t* bestIndex, uint32_t* classIds,
                                          int32_t* phraseStarts, int32_t* phraseLengths, int32_t* phraseCount,
                                          int32_t* cost)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (phraseStarts == nullptr || phraseLengths == nullptr || phraseCount == nullptr)
            return EBrevit_BadArgument;
        // A zero or negative wordCount still gets a one-byte buffer here and is refused by the
        // call below. Zeroed flags mean no boundary wherever the search writes none.
        auto* flags = static_cast<uint8_t*>(DVKMem_Calloc(static_cast<uint32_t>(wordCount > 0 ? wordCount : 0) + 1));
        if (flags == nullptr)
            return EBrevit_MemoryError;
        const EBrevit result = BrevitPriv_FindBestParse(e, constraintCount, constraintIndices, wordCount, wordIds,
                                                        bestIndex, classIds, cost, flags);
        if (result == EBrevit_OK) {
            int32_t n = 0;
            int32_t start = 0;
            for (int32_t k = 1; k <= wordCount; ++k) {
                // A set flag means word k opens a new phrase, so the phrase before it is closed
                // here. k == wordCount closes the last phrase and is tested first, so
                // flags[wordCount] is not consulted.
                if (k != wordCount && flags[k] == 0)
                    continue;
                phraseStarts[n] = start;
                phraseLengths[n] = k - start;
                // Compacting in place works because each closed phrase holds at least one word: n
                // never exceeds k - 1, so no class is overwritten before it is read.
                classIds[n] = classIds[k - 1];
                ++n;
                start = k;
            }
            // Entries past the last phrase are blanked up to wordCount, so all three arrays must
            // be that long. Otherwise classIds would keep per-word classes there.
            for (int32_t k = n; k < wordCount; ++k) {
                phraseStarts[k] = -1;
                classIds[k] = 0;
                phraseLengths[k] = -1;
            }
            *phraseCount = n;
        }
        DVKMem_Free(flags);
        return result;
    });
}
