// Enrollment state of the engine object.
#pragma once

#include <cstdint>

struct AM;
struct BrevitEngine;
struct Decoder;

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

// ---- the session's stages (inside an entry frame) ----------------------------------
// Outcomes of an enrollment utterance, as the pass reads them.
inline constexpr int32_t kEnrollAccepted = 0;
inline constexpr int32_t kEnrollNotLoaded = 1;
inline constexpr int32_t kEnrollRejected = 2;
inline constexpr int32_t kEnrollFrontEndFailure = 3;
inline constexpr int32_t kEnrollMemory = 4;

// The warp indices the search tries, in candidate order.
inline constexpr int32_t kEnrollWarps[5] = {0, -2, -1, 1, 2};

int32_t BrevitPriv_StartFrontEndPass(BrevitEngine* engine);
int32_t BrevitPriv_StartWarpSearch(BrevitEngine* engine);
int32_t BrevitPriv_StartAdaptationStage(BrevitEngine* engine, int32_t startKind, int32_t endKind);
int32_t BrevitPriv_CountFrontEndUtterance(BrevitEngine* engine);
int32_t BrevitPriv_CountWarpWarmupUtterance(BrevitEngine* engine);
int32_t BrevitPriv_AccumulateWarpScores(BrevitEngine* engine);
int32_t BrevitPriv_AdaptOnEnrollmentUtterance(BrevitEngine* engine);
// abandon 0 completes the stage.
int32_t BrevitPriv_EndFrontEndPass(BrevitEngine* engine, int32_t abandon);
int32_t BrevitPriv_EndWarpSearch(BrevitEngine* engine, int32_t abandon);
int32_t BrevitPriv_EndAdaptationStage(BrevitEngine* engine, int32_t abandon);
// Replays the kept audio through each candidate's front end, scoring it
// when score is set; an outcome above.
int32_t BrevitPriv_ScoreWarpCandidates(BrevitEngine* engine, int32_t score);
// Closes the session: kept utterances and warp buffers go.
void BrevitPriv_FreeEnrollmentData(BrevitEngine* engine);
void BrevitPriv_FreeWarpBuffers(BrevitEngine* engine);
// The pronunciation checkers, at the end of the adaptation stage and destroy.
void BrevitPriv_FreePronSegmenters(BrevitEngine* engine);
// An adaptation value 0-5 as the decoders' (kind, flag); others give
// fallbackKind with flag 0.
void BrevitPriv_EnrollmentKind(int32_t value, int32_t fallbackKind, int32_t* kind, int32_t* flag);

// ---- helpers the session's files share -------------------------------------------------
// Stops listening and finishes a pass's pending utterance (result dropped);
// a non-zero result of either.
int32_t BrevitPriv_EnrollStopAndFinish(BrevitEngine* engine);
// Rejection on the decoder from parameter words 943 and 179; false when refused.
bool BrevitPriv_EnrollSetRejection(Decoder* decoder);
// The session's open flag, mirrored into the audio input.
void BrevitPriv_EnrollSetActive(BrevitEngine* engine, int32_t active);
// Empties the wave history and the kept audio.
void BrevitPriv_EnrollEmptyAudio(BrevitEngine* engine);
// The decoders that adapt (1, then 2 and 3 where present) and their models.
int32_t BrevitPriv_EnrollDecoders(BrevitEngine* engine, Decoder* decoders[3], AM* models[3]);
