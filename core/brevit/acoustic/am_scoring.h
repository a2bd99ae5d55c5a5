// Per-frame scoring of an acoustic model: scoring sets, frame start and end,
// frame preparation, the state-score cache with its frame-level values, and
// the weighted-distance kernels every other kernel family is checked against.
// Costs are signed 16-bit values, lower is better; 16384 marks a state not
// computed in this frame.
#pragma once

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_grouped.h"

#include <cstdint>

// Which of the model's installed kernels a decoder scores with.
struct AMScoringSet {
    int32_t useShortlist;
    int32_t useVQ;
    int32_t unused1;
    AMStateKernel cachedScorer;
    AMStateKernel directScorer;
    AMComponentKernel componentScorer;
    int32_t unused2;
};

// ---- scoring sets
AMScoringSet* AM_NewScoringSet(void);
void AM_DeleteScoringSet(AMScoringSet* set);
// A path is taken only when the model has its scorer installed.
void AM_GetScoringFunctions(AM* am, AMScoringSet* set, int32_t wantShortlist, int32_t wantVQ);
void AM_SetScoringSet(AM* am, const AMScoringSet* set);

// ---- frames
void AM_Reset(AM* am);
// frameValue points at the frame's signed 16-bit side value (null reads 0).
void AM_NewFrame(AM* am, const uint8_t* frame, const int16_t* frameValue, const AMScoringSet* set,
                 int32_t frameIndex, int32_t reset);
void AM_EndFrame(AM* am, int32_t ignored, uint32_t* crc);
void AM_ResetFrameState(AM* am);
// A null frame is the low feature byte in every dimension.
void AM_PrepareFrame(AM* am, const uint8_t* frame, int32_t changed);
void AM_PackFrameWords(AM* am);
int32_t AM_GetStateScoreUncached(AM* am, int32_t state);
// The extra words of the shortlist's calls are not used by the plain kernels.
int32_t AM_ScoreStateDirect(AM* am, int32_t state, int32_t word1, int32_t word2);
int32_t AM_ScoreComponent(AM* am, int32_t state, int32_t component);
int32_t AM_GetNonSpeechScore(AM* am, int32_t* fillerLower);
int32_t AM_IsSilenceFrame(AM* am);
int32_t AM_GetBestState(AM* am, int32_t frameIndex, uint16_t* state);
int32_t AM_GetNumScoredStates(const AM* am);

// ---- state-score cache
int32_t AM_GetStateScore(AM* am, int32_t state);
void AM_ResetStateScoreCache(AM* am);
int32_t AM_GetFillerScore(AM* am);
int32_t AM_GetBestCachedScore(AM* am);
// AM_GetBestCachedScore's value and best state for the free loop, leaving
// unscored the states that cannot beat the frame's best speech state when it
// can prove it; they are scored, with this frame's features, by
// AM_ScoreLoopSkippedStates before a later frame reuses the cache.
int32_t AM_GetLoopBestScore(AM* am);
// The same when the best lies below cap; otherwise a value at or above cap
// (a state no cheaper than cap is not scored). The best state may then be
// left open, until AM_SettleLoopBest.
int32_t AM_GetLoopBestScoreBelow(AM* am, int32_t cap);
// Scores what a capped loop left open, so that the best record holds the
// frame's best state as scoring every state would leave it.
void AM_SettleLoopBest(AM* am);
void AM_ScoreLoopSkippedStates(AM* am);
// The frame's cost on a free loop of every state: its best state plus the
// allowance, or silence's cost when that is lower. The value and the best
// state are those of scoring every state, but on the plain weighted kernel a
// state that cannot beat the frame's best, or that would not lower the cost
// below silence's, is left unscored; the best state is settled when it is
// read, and the next frame that keeps the cache scores the rest first.
int32_t AM_GetLoopScore(AM* am, int32_t allowance);
int32_t AM_GetFrameGarbageScore(AM* am);
int32_t AM_GetSilenceScoreBias(AM* am);
const uint16_t* AM_GetModelStates(const AM* am, int32_t model, int32_t* count);
const uint16_t* AM_GetModelStateIds(const AM* am, int32_t model);

// ---- kernels
// A logical right shift where counts outside 0..31 give 0. The count is
// wide so that a stored shift offset by the scaling rules cannot overflow.
uint32_t AM_ShiftRight(uint32_t value, int64_t shift);
// Weighted distance to cost: min(ceiling, (round/2 + multiplier x (d >> (shift - 2))) >> (shift + 2)).
int32_t AM_ScaleWeightedDistance(const AM* am, uint32_t distance);
// Sets distancesInRange from the weight rows, their constants and the
// scaling, and fills the multiply-add kernel's constants; run again
// whenever either changes.
void AM_CheckDistanceRange(AM* am);
// The multiply-add kernel's constants alone (weightsBiased when every
// weight is below 2^15): once their array is allocated.
void AM_FillBiasedConstants(AM* am);
// The least distance whose cost exceeds cost (0x7FFFFFFF when none does);
// only meaningful while distancesInRange holds.
uint32_t AM_DistanceAbove(const AM* am, int32_t cost);
// Weight row and constant indexes of a component by covariance type.
int32_t AM_WeightRowIndex(const AM* am, int32_t state, int32_t component);
// Scalar-covariance cost: min(ceiling, (round/2 + multiplier x v) >> shift).
int32_t AM_ScaleScalarDistance(const AM* am, uint32_t distance);
int32_t AM_CalculateFullScore(AM* am, int32_t state);
int32_t AM_CalculateScoreCSV(AM* am, int32_t state);
// AM_LeastWeightedDistance from the model's rows, the grouped copy not asked.
uint32_t AM_LeastWeightedDistanceOfRows(const AM* am, int32_t state, uint32_t start, int32_t bounded);
// The least of start and the state's weighted distances under
// AM_CalculateScoreCSV's rows (start for a state without components).
// bounded, when the model's distances are in range, stops summing a
// component that can no longer end below the least so far. Inline: the
// grouped copy, where it serves the state, is asked with no call between
// every state scored and its kernel.
inline uint32_t AM_LeastWeightedDistance(const AM* am, int32_t state, uint32_t start, int32_t bounded)
{
    uint32_t least = 0;
    if (AM_GroupedLeastDistance(am, state, start, bounded != 0 && am->distancesInRange ? 1 : 0, &least))
        return least;
    return AM_LeastWeightedDistanceOfRows(am, state, start, bounded);
}
int32_t AM_CalculateComponentScoreCSV(AM* am, int32_t state, int32_t component);
