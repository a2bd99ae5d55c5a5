// Enrollment state of the engine object.
#pragma once

#include <cstdint>

struct BrevitEngine;

void BrevitPriv_InitEnrollment(BrevitEngine* engine);
// Ends an open session, abandoning its pending stages, at the start of destroy.
void BrevitPriv_AbandonEnrollmentSession(BrevitEngine* engine);
// The "ber0" phrase set, at the end of destroy.
void BrevitPriv_FreeEnrollment(BrevitEngine* engine);

// The recognition pass's calls into an open session (modes 8 and 9): the
// segmenters at the start, one frame (null when none was taken), and the end
// of the utterance with its outcome (0 accepted, 1 not loaded, 2 rejected,
// 3 front-end failure, 4 memory).
struct BrevitQueuedFrame;
int32_t BrevitPriv_StartPronunciationSegmenters(BrevitEngine* engine);
int32_t BrevitPriv_SegmentFrame(BrevitEngine* engine, const BrevitQueuedFrame* frame,
                                int32_t* status);
int32_t BrevitPriv_FinishEnrollmentUtterance(BrevitEngine* engine, uint32_t utteranceId,
                                             int32_t* outcome);
