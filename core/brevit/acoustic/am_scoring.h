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
// Keeps a state's cost for the frame (cache, filled list) and follows the
// best state other than silence and filler; returns the cost.
inline int32_t AM_KeepStateScore(AM* am, int32_t state, int32_t cost)
{
    am->cache[state] = static_cast<int16_t>(cost);
    if (am->filledCount < am->filledCapacity)
        am->filledList[am->filledCount++] = static_cast<uint16_t>(state);
    if (state != am->silenceStateId && state != am->fillerStateId &&
        (cost < am->bestScore || (cost == am->bestScore && state < am->bestState))) {
        am->bestScore = static_cast<int16_t>(cost);
        am->bestState = static_cast<uint16_t>(state);
        am->bestValid = 1;
    }
    return cost;
}
// AM_GetStateScore for a search that asks for many states in one frame:
// what each call would look up again (the frame's scorer, whether the
// grouped copy serves it, the kernel) is looked up once, when the frame's
// scoring set is in place, and a trained state it serves is scored and
// kept with no call between the search and the kernel. Valid until the
// scoring set, the SIMD level, the model's rows or its scaling change.
struct AMFrameScorer;
// A state scored, kept and its cost returned, in one call: the grouped
// copy's forms take the state from the search straight to their kernel
// with nothing to pass on the stack (a call of their kernel through a
// pointer in between cost as much as the bookkeeping it served).
using AMStateScorer = int32_t (*)(const AMFrameScorer& s, int32_t state);
struct AMFrameScorer {
    AMStateScorer score;
    AM* am;
    AMGroupedKernel kernel;  // nullptr: every state through AM_GetStateScore
    int32_t direct;          // states [0, direct) the kernel serves
    int32_t bounded;
    // The grouped copy as the kernel takes it and the weighted scaling's
    // terms, taken from the model once rather than at every state: a
    // search asks for tens of states a frame, each a few groups' work.
    const int32_t* stateGroups;
    const uint8_t* rows;
    const int32_t* constants;
    const int32_t* heads;
    const int32_t* shortHeads;
    const int32_t* midHeads;
    const uint8_t* frame;
    size_t groupBytes;
    int32_t featureDim;
    uint32_t half;        // the rounding word / 2
    uint32_t multiplier;
    uint32_t downMask;    // all ones, or 0 when the shift down is out of range
    uint32_t upMask;
    uint32_t down;        // shift - 2 and shift + 2, 0 when out of range
    uint32_t up;
};
void AM_InitFrameScorer(AM* am, AMFrameScorer* scorer);
inline int32_t AM_ScoreState(const AMFrameScorer& s, int32_t state) { return s.score(s, state); }
// The state scorer that scores the grouped copy's states for n dimensions
// at a level with that level's own kernel inline; nullptr where there is
// none (the scorer then calls its kernel through the pointer).
AMStateScorer AM_GroupedStateScorerFor(int32_t n, int32_t level);
// A state's least distance from the grouped copy scaled, kept and returned:
// the end of every state the grouped copy scores for a frame scorer.
// AM_ScaleWeightedDistance with its shifts' range tests made masks.
inline int32_t AM_KeepGroupedState(const AMFrameScorer& s, int32_t state, uint32_t least);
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
inline uint32_t AM_ShiftRight(uint32_t value, int64_t shift)
{
    return shift < 0 || shift >= 32 ? 0 : value >> shift;
}
// Weighted distance to cost: min(ceiling, (round/2 + multiplier x (d >> (shift - 2))) >> (shift + 2)).
// Inline: it follows every state the grouped copy scores.
inline int32_t AM_ScaleWeightedDistance(const AM* am, uint32_t distance)
{
    const uint32_t scaled =
        static_cast<uint32_t>(am->roundingWord / 2) +
        static_cast<uint32_t>(am->scoreMultiplier) * AM_ShiftRight(distance, int64_t{am->scoreShift} - 2);
    const auto cost = static_cast<int32_t>(AM_ShiftRight(scaled, int64_t{am->scoreShift} + 2));
    return static_cast<int16_t>(cost < am->scoreCeiling ? cost : am->scoreCeiling);
}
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

inline int32_t AM_KeepGroupedState(const AMFrameScorer& s, int32_t state, uint32_t least)
{
    const uint32_t scaled = s.half + s.multiplier * ((least >> s.down) & s.downMask);
    const auto cost = static_cast<int32_t>((scaled >> s.up) & s.upMask);
    AM* am = s.am;
    return AM_KeepStateScore(am, state, static_cast<int16_t>(cost < am->scoreCeiling ? cost : am->scoreCeiling));
}
