/*
 * Translates recognition modes, picks the choice list for the decoder in use and tears down what
 * recognition holds in the engine. The teardown nulls each pointer it frees, so later null checks
 * see the data as absent.
 */
#include "core/brevit/api/brevit_recognition.h"

#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/constraint_manager.h"

// Apply this once only: argument 5 becomes 10, and mapping that again would give 11. Unlisted
// values, 11 included, become 1.
int32_t BrevitPriv_MapRecognitionMode(int32_t mode)
{
    switch (mode) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
        return mode;
    case 5:
        return kBrevitModeStateTable;
    case 10:
        return kBrevitModeLeadIn;
    default:
        return 1;
    }
}

BrevitChoiceList* BrevitPriv_CurrentChoiceList(BrevitEngine* e)
{
    // The null test matters when decoder 1 is absent too: two null pointers would compare equal
    // and wrongly select list 1.
    if (e->decoder0 == nullptr || (e->currentDecoder != nullptr && e->currentDecoder == e->decoder1))
        return e->choiceLists[1];
    return e->choiceLists[0];
}

namespace {

template <typename T>
void freeAndClear(T*& p)
{
    DVKMem_Free(p);
    p = nullptr;
}

void freeRescoringTables(BrevitRescoringTables& t)
{
    // Kept utterances are released through the array, so this must precede freeing it.
    for (int32_t i = 0; t.kept != nullptr && i < t.keptCount; ++i)
        if (t.kept[i].inUse)
            BrevitPriv_ReleaseKeptUtterance(t.kept, i);
    freeAndClear(t.kept);
    t.keptCount = 0;
    freeAndClear(t.topChoices);
    t.topChoiceCount = 0;
    freeAndClear(t.history);
    freeAndClear(t.wordStore);
}

} // namespace

void BrevitPriv_FreeRecognitionData(BrevitEngine* e)
{
    BrevitRecognition& r = e->recognition;
    e->recognitionStarted = 0;
    freeRescoringTables(e->rescoring);
    freeAndClear(r.leftContext);
    r.leftContextCount = 0;
    freeAndClear(r.dynSilSnapshot);
    r.dynSilSnapshotSize = 0;
    freeAndClear(r.finalSilenceFlags);
    freeAndClear(r.finalSilenceValues);
    if (r.mergedConstraint != nullptr) {
        // The constraint lives in the constraint manager, which must therefore still exist here.
        ConstraintManager_DeleteConstraint(e->constraintManager, r.mergedConstraint);
        r.mergedConstraint = nullptr;
    }
    for (BrevitChoiceList*& list : e->choiceLists) {
        BrevitChoiceList_Delete(list);
        list = nullptr;
    }
}
