// Garbage states: a class-pair position whose class has a member starting
// with the vocabulary's garbage word.
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/search_lexicon_calls.h"

namespace {

// The garbage word's active id, kLinChNoPron when the vocabulary has none.
uint16_t garbageWordOf(const Constraint* con)
{
    const Voc* voc = ClassManager_GetVocabulary(con->classManager);
    if (voc == nullptr)
        return kLinChNoPron;
    const int32_t pron = Voc_GetFirstPronId(voc, Voc_GetGarbageId(voc));
    if (pron < 0 || pron >= kLinChNoPron)
        return kLinChNoPron;
    return Voc_GetActiveIdFromPronId(voc, pron, nullptr);
}

bool classPair(const Constraint* con)
{
    return con != nullptr && Constraint_GetType(con) == kConstraintTypeClassPair && con->classManager != nullptr;
}

}  // namespace

void Constraint_NoteGarbageWord(Constraint* con)
{
    if (!classPair(con))
        return;
    con->garbageActiveId = garbageWordOf(con);
    con->garbageKnown = 1;
}

int32_t Constraint_IsGarbageState(Constraint* con, int32_t, uint32_t low, uint32_t high)
{
    if (!classPair(con))
        return 0;
    // The word is found by its spelling: once an utterance, not per ask.
    const uint16_t garbage = con->garbageKnown != 0 ? con->garbageActiveId : garbageWordOf(con);
    if (garbage == kLinChNoPron)
        return 0;
    const uint32_t classId = ActiveId_GetState(ActiveId_FromWords(high & ~kLinChFinalBit, low));
    return ClassManager_HasMemberStartingWith(con->classManager, classId, garbage) != 0 ? 1 : 0;
}
