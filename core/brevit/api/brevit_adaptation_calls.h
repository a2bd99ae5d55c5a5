// What enrollment and speaker adaptation call outside their own files: the
// decoders' alignment and adaptation services, and the routines of the
// recognition pass and of word activity they share. Provisional bodies live
// in brevit_adaptation_seams.cpp (weak, so the real ones win where linked).
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

struct BrevitEngine;
struct Decoder;
struct Segmentation;
struct Utterance;

// ---- decoder alignment and adaptation ----
// Forced alignment of the utterance to the words: 1 with the best
// segmentation's score and the segmentation (when asked for), else 0 with
// the score 0x40000000.
int32_t Decoder_AlignTranscription(Decoder* decoder, const uint32_t* wordIds, int32_t count,
                                   Utterance* utterance, int32_t* score,
                                   Segmentation** segmentation, int32_t flag);
// The utterance's acoustic score along a state sequence.
int32_t Decoder_ScoreSegmentation(Decoder* decoder, Segmentation* segmentation,
                                  Utterance* utterance, int32_t countSilence, int32_t outputMode,
                                  int32_t* acoustic, int32_t* rejection);
// Non-zero when adaptation of the decoder's model could be prepared.
int32_t Decoder_SegmentAndAdapt(Decoder* decoder, int32_t kind, int32_t flag);
// 0 used, 3 not usable, 4 memory.
int32_t Decoder_AdaptOnUtterance(Decoder* decoder, int32_t count, const uint32_t* wordIds,
                                 Utterance* utterance, Segmentation* segmentation);
// 0, 4 memory, other failures.
int32_t Decoder_AccumulateAdaptation(Decoder* decoder, int32_t count, const uint32_t* wordIds,
                                     Utterance* utterance);
int32_t Decoder_ApplyAdaptation(Decoder* decoder);                             // 0 or 4
int32_t Decoder_AdaptAcousticModel(Decoder* decoder, int32_t kind, int32_t flag);  // 0 or 4
void Decoder_ResetAdaptation(Decoder* decoder);
void Decoder_ResetSegmentations(Decoder* decoder);

// ---- the recognition pass and word activity ----
// End-of-utterance processing of the pass (reject: its result is dropped).
int32_t BrevitPriv_FinishUtterance(BrevitEngine* engine, int32_t reject);
// 4 for -1 or a word not in use; makes an inactive word active.
int32_t BrevitPriv_ActivateWordIfInactive(BrevitEngine* engine, VocId wordId);
// Finds or adds the text as a word and makes it active.
int32_t BrevitPriv_MakeSpokenWordActive(BrevitEngine* engine, const uint16_t* text, VocId* wordId);
// The current list's words of a choice in place, with its word count and
// score; null with count 0 for an index outside the list.
const VocId* BrevitPriv_GetChoiceWords(BrevitEngine* engine, int32_t choice, int32_t* wordCount,
                                       int32_t* score);
