#include "core/brevit/api/brevit_rescoring.h"

// Hooks of the engine object's life and the history operations; the tables
// hold nothing yet, so every operation finds nothing.

void BrevitPriv_InitRescoring(BrevitEngine*) {}

void BrevitPriv_FreeRescoring(BrevitEngine*) {}

void BrevitPriv_RecordRecentResult(BrevitEngine*, int32_t, int32_t, const uint32_t*, int32_t) {}

int32_t BrevitPriv_FindRecentResult(BrevitEngine*, int32_t, BrevitRecentResult** entry)
{
    if (entry != nullptr)
        *entry = nullptr;
    return 0;
}

void BrevitPriv_RemoveRecentResult(BrevitEngine*, BrevitRecentResult*) {}

void BrevitPriv_ForgetUtteranceResults(BrevitEngine*, int32_t) {}

int32_t BrevitPriv_FindTopChoiceRecord(BrevitEngine*, int32_t, BrevitTopChoiceSlot** slot)
{
    if (slot != nullptr)
        *slot = nullptr;
    return 0;
}

void BrevitPriv_ReleaseKeptUtterance(BrevitKeptUtterance*, int32_t) {}

void BrevitPriv_FillRescoringTables(BrevitEngine*, uint32_t) {}
