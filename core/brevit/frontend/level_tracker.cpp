/*
 * Decides frame by frame whether a level value looks like speech, by following a floor and a peak
 * and comparing a 100 ms average with a threshold between them. The floor drops at once and rises
 * slowly; the peak rises at once and decays slowly. LevelTracker_StartUtterance clears the history
 * and, if the parameters ask for it, the floor and peak too; otherwise those carry over from one
 * utterance to the next.
 */
#include "core/brevit/frontend/level_tracker.h"

#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstring>

namespace {

// x times the Q15 rate, rounded.
int32_t scaled(const LevelTracker* tracker, int32_t x) { return (tracker->rate * x + 16384) >> 15; }

// floor + d x fraction, for a fraction given as a Q15 left shift of d.
int16_t between(int32_t floor, int32_t d, int32_t shift)
{
    // Shifts of 12, 13 and 14 stand for 1/8, 1/4 and 1/2 of d.
    return static_cast<int16_t>(floor + (((d << shift) + 16384) >> 15));
}

} // namespace

LevelTracker* LevelTracker_Create(int32_t sampleRate, int32_t samplesInShift)
{
    auto* tracker = static_cast<LevelTracker*>(DVKMem_Calloc(sizeof(LevelTracker)));
    if (tracker == nullptr)
        return nullptr;
    const bool scale11 = BrevitParam_Word(kBrevitParamCepstralScale11) != 0;
    const bool scale6 = BrevitParam_Word(kBrevitParamCepstralScale6) != 0;
    tracker->shift = scale11 ? 11 : (scale6 ? 6 : 7);
    tracker->loudStart = scale6 && !scale11;
    tracker->resetEachUtterance = BrevitParam_Word(kBrevitParamResetEachUtterance) != 0;
    // 1/256 per 10 ms, in Q15. Scaled before the division: a shift that is
    // not a whole part of the rate (110 samples at 11025 Hz) would otherwise
    // give 0, a tracker whose floor and peak never move back.
    tracker->rate = static_cast<int16_t>(((int64_t{100} * samplesInShift) << 7) / sampleRate);
    // A shift longer than 100 ms would leave the history without a slot.
    const int32_t frames =
        static_cast<int16_t>((int64_t{100} * sampleRate) / (int64_t{1000} * samplesInShift));
    tracker->L = std::max(frames, 1);
    tracker->history = static_cast<int16_t*>(DVKMem_Calloc(tracker->L * sizeof(int16_t)));
    if (tracker->history == nullptr) {
        DVKMem_Free(tracker);
        return nullptr;
    }
    LevelTracker_SetDefaults(tracker);
    return tracker;
}

void LevelTracker_SetDefaults(LevelTracker* tracker)
{
    if (tracker->resetEachUtterance) {
        // The highest floor makes the first value replace it at once, and the peak then starts at
        // least peakMargin above that, unless the sum overflows.
        tracker->floor = 32767;
        tracker->peak = 0;
        tracker->peakMargin =
            static_cast<int16_t>(std::min((tracker->loudStart ? 80 : 40) << tracker->shift, 32767));
    } else {
        // The clamps matter at a shift of 11, where 100 << 11 is far beyond 16 bits; at 7 the
        // values are 12800 and 25600.
        tracker->peakMargin = 0;
        tracker->floor = static_cast<int16_t>(std::min(100 << tracker->shift, 32767));
        tracker->peak = static_cast<int16_t>(std::min(200 << tracker->shift, 32767));
    }
}

void LevelTracker_StartUtterance(LevelTracker* tracker)
{
    tracker->sum = 0;
    tracker->index = 0;
    std::memset(tracker->history, 0, tracker->L * sizeof(int16_t));
    tracker->lastDecision = 0;
    if (tracker->resetEachUtterance)
        LevelTracker_SetDefaults(tracker);
}

int32_t LevelTracker_Process(LevelTracker* tracker, int16_t c0)
{
    if (tracker->floor < c0)
        tracker->floor = static_cast<int16_t>(tracker->floor + scaled(tracker, c0 - tracker->floor));
    else
        tracker->floor = c0;

    // A sum beyond 32767 wraps to a negative value, and the maximum below then falls back to c0.
    const int16_t raised = static_cast<int16_t>(tracker->floor + tracker->peakMargin);
    const int16_t t = std::max(raised, c0);
    if (t < tracker->peak)
        tracker->peak = static_cast<int16_t>(tracker->peak + scaled(tracker, c0 - tracker->peak));
    else
        tracker->peak = t;

    const int16_t oldest = tracker->history[tracker->index];
    tracker->history[tracker->index] = c0;
    if (++tracker->index == tracker->L)
        tracker->index = 0;
    // Keeps the sum of the last L values without adding them up again. Slots not yet filled count
    // as 0, which holds the average down at the start for positive levels.
    tracker->sum = tracker->sum - oldest + c0;

    const int32_t d = tracker->peak - tracker->floor;
    // Starting speech takes more than continuing it. With floor 1000 and peak 9000, the average
    // must exceed 5000 to start and 2000 to go on.
    const int16_t threshold = between(tracker->floor, d, tracker->lastDecision == 2 ? 12 : 14);
    const bool speech = int64_t{tracker->sum} > int64_t{tracker->L} * threshold;
    tracker->lastDecision = speech ? 2 : 1;
    // Bit 1 is the averaged decision; bit 0 tells whether this value alone exceeds a quarter of
    // the range, 3000 in the example.
    return (speech ? 2 : 0) + (c0 > between(tracker->floor, d, 13) ? 1 : 0);
}

void LevelTracker_GetFloorPeak(const LevelTracker* tracker, uint16_t out[2])
{
    // Negative levels travel as their 16-bit pattern, -1 as 65535, and LevelTracker_SetFloorPeak
    // turns them back.
    out[0] = static_cast<uint16_t>(tracker->floor);
    out[1] = static_cast<uint16_t>(tracker->peak);
}

void LevelTracker_SetFloorPeak(LevelTracker* tracker, const uint16_t in[2])
{
    // With resetEachUtterance set, LevelTracker_StartUtterance overwrites these values, so restore
    // them after it.
    tracker->floor = static_cast<int16_t>(in[0]);
    tracker->peak = static_cast<int16_t>(in[1]);
}

void LevelTracker_Destroy(LevelTracker* tracker)
{
    if (tracker == nullptr)
        return;
    DVKMem_Free(tracker->history);
    DVKMem_Free(tracker);
}
