// Parameter words that enrollment and speaker adaptation read.
#pragma once

#include "core/brevit/runtime/brevit_global_parameters.h"

#include <cstdint>

inline constexpr int kEnrollWordRejectionMargin = 179;
// Set: each warp candidate is scored by its speech against silence at the
// same warp, so a warp that only fits the noise better does not win.
inline constexpr int kEnrollWordWarpAgainstSilence = 181;
inline constexpr int kEnrollWordPronPrune = 177;
inline constexpr int kEnrollWordAllCandidatesAligned = 349;
inline constexpr int kEnrollWordPronCheck = 360;
inline constexpr int kEnrollWordKeptMs = 364;
inline constexpr int kEnrollWordSegmenterStable = 373;
inline constexpr int kEnrollWordHistoryMs = 374;
inline constexpr int kEnrollWordStartKind = 379;
inline constexpr int kEnrollWordCandidateProns = 389;
inline constexpr int kEnrollWordEndKind = 396;
inline constexpr int kEnrollWordFrontEndPass = 410;
inline constexpr int kEnrollWordWarpScored = 411;
inline constexpr int kEnrollWordChannelDelay = 508;
inline constexpr int kEnrollWordScoreAlongFirst = 628;
inline constexpr int kEnrollWordSegmenterFrames = 742;
inline constexpr int kEnrollWordCorrectionAdapt = 748;
inline constexpr int kEnrollWordSamePronAdapt = 749;
inline constexpr int kEnrollWordCorrectionAddsWord = 750;
inline constexpr int kEnrollWordRejectionOn = 943;
inline constexpr int kEnrollWordAlignmentScoring = 972;
// A session's end that kept fewer readings than this weighs its MAP prior by
// this / readings: a few readings hold a state's contexts in one or two
// frames each, and moving every component onto them costs names the model
// heard right before. 0 (a set that does not carry the word) takes the
// adaptation dialog's 30 readings; 1 leaves the prior as set.
inline constexpr int kEnrollWordPriorFullReadings = 974;
inline constexpr int32_t kEnrollDefaultPriorFullReadings = 30;

inline int32_t EnrollWord(int index)
{
    return static_cast<int32_t>(BrevitParam_Word(index));
}

inline bool EnrollHasParameters()
{
    return gpBrevitGlobalParameters != nullptr;
}
