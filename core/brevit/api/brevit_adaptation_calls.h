// What enrollment and speaker adaptation call outside their own files: the
// decoders' alignment and adaptation services (provisional bodies in
// brevit_adaptation_seams.cpp, weak, so the real ones win where linked), and
// the routines of the recognition pass and of word activity they share.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_word_activity.h"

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
