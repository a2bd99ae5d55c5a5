#include "core/brevit/api/brevit_enrollment.h"

#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enroll_phrases.h"

// Hooks of the engine object's life; this family holds nothing of its own yet.

void BrevitPriv_InitEnrollment(BrevitEngine*) {}

void BrevitPriv_AbandonEnrollmentSession(BrevitEngine*) {}

void BrevitPriv_FreeEnrollment(BrevitEngine* engine)
{
    EnrollPhrases_Delete(engine->enrollment.phrases);
    engine->enrollment.phrases = nullptr;
}

// No session can be opened yet, so a pass never reaches these.
int32_t BrevitPriv_StartPronunciationSegmenters(BrevitEngine*)
{
    return 11;
}

int32_t BrevitPriv_SegmentFrame(BrevitEngine*, const BrevitQueuedFrame*, int32_t* status)
{
    *status = 2;
    return 11;
}

int32_t BrevitPriv_FinishEnrollmentUtterance(BrevitEngine*, uint32_t, int32_t* outcome)
{
    *outcome = 1;
    return 11;
}
