// One frame of the linear-chain search: score the frame, move every live
// hypothesis, prune, hand the word ends on, and run the end-pointers.
#include "core/brevit/acoustic/am_kernels.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/histogram.h"
#include "core/brevit/search/linch_recombine.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/linch_word_rejection.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>

namespace {

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Costs at or above numBins are left out of both the bins and the count, while a negative cost is
// counted in bin 0.
void countCost(Histogram* h, int16_t cost)
{
    if (cost >= h->numBins)
        return;
    ++h->bins[cost < 0 ? 0 : cost];
    ++h->count;
}

// Filled only when the list exceeds hypCap, the same test under which
// LinChDecoderNoTimes_GetPruneThreshold reads it.
void fillCostHistogram(LinChDecoder* d)
{
    Histogram* h = d->costHistogram;
    if (h == nullptr)
        return;
    Histogram_Reset(h);
    countCost(h, d->silenceHyp.cost[0]);
    // hypCount includes the end record, so the loop stops one short of it. The update has just
    // written the list from index 0, hence no ListStart here.
    for (int32_t i = 0; i + 1 < d->hypCount; ++i)
        countCost(h, LinChDecoder_HypAt(d, i)->best);
}

// The silence decision's walk of the live list, for a list the word-end
// step did not see whole: the lowest best off a final pause, and the first
// cheapest final pause.
void listScan(LinChDecoder* d, int16_t* bestNonPause, const LinChHyp** finalPause)
{
    const int32_t start = LinChDecoder_ListStart(d);
    // The list runs in pron order: a pron's phone count is asked once a run.
    // What the scan reads of the decoder is read once: a pron's first ask
    // may call out, after which it was read again.
    uint32_t lastPron = 0x10000u;
    int32_t n = 0;
    const int32_t end = start + d->hypCount - 1;
    LinChHyp* const* pages = d->hypPages;
    const bool everyPause = d->mode == 2;
    for (int32_t i = start; i < end; ++i) {
        // A page holds 256 records, so record 600 is entry 88 of page 2.
        const LinChHyp* r = &pages[i >> 8][i & 255];
        // No 16-bit pron equals the starting value 0x10000, so the first record always asks for
        // its phone count.
        if (r->pron != lastPron) {
            const uint16_t* models = nullptr;
            lastPron = r->pron;
            n = LinChDecoder_PronModels(d, r->pron, &models);
        }
        // A word of n phones uses phones 0 to n-1, and phone n is the pause after it. A pause
        // without the final bit counts on neither side, except in mode 2, where every pause is a
        // candidate.
        if (r->phone != n)
            *bestNonPause = std::min(*bestNonPause, r->best);
        else if (((r->activeIdHigh & kLinChFinalBit) != 0 || everyPause) &&
                 (*finalPause == nullptr || r->cost[0] < (*finalPause)->cost[0]))
            *finalPause = r;
    }
}

// Step 15: the silence decision handed to the end-pointers.
bool frameIsSilent(LinChDecoder* d)
{
    // With the parameter off, or outside speech, the frame is silent exactly when the frame's best
    // model is the silence model.
    if (word(kBrevitParamSilenceDecision) == 0 || UttDet_GetState(&d->endPointer) != kUttDetInSpeech)
        return d->bestModel == d->silenceHyp.model;
    // The silence hypothesis competes on the non-pause side, so a final pause must cost no more
    // than it does either.
    int16_t bestNonPause = d->silenceHyp.cost[0];
    const LinChHyp* finalPause = nullptr;
    if (d->listSeen != 0) {
        // The word-end step saw the list as it kept it.
        bestNonPause = std::min(bestNonPause, d->listNonPauseCost);
        finalPause = d->listFinalPause;
    } else {
        listScan(d, &bestNonPause, &finalPause);
    }
    const int16_t bestFinalPause = finalPause != nullptr ? finalPause->cost[0] : kLinChDeadCost;
    // A tie goes to silence. Without a final pause the dead cost stands in, so one live non-pause
    // record below it makes the frame speech.
    return bestFinalPause <= bestNonPause &&
           (finalPause == nullptr || LinChDecoderNoTimes_NextWordBeatsPause(d, finalPause) == 0);
}

// Keeps a frame-limit state, such as the one mode 11 sets just before; any other state becomes
// running again.
int32_t notEnded(const LinChDecoder* d) { return d->state == kDecoderStateFrameLimit ? d->state : kDecoderStateRunning; }

// Step 21: garbage leading while the silence hypothesis is dead.
void garbageEnd(LinChDecoder* d)
{
    if (word(kBrevitParamGarbageEnd) == 0 || d->silenceHyp.cost[0] != kLinChDeadCost)
        return;
    int16_t garbage = kLinChDeadCost, other = kLinChDeadCost;
    const int32_t start = LinChDecoder_ListStart(d);
    for (int32_t i = start; i + 1 < start + d->hypCount; ++i) {
        const LinChHyp* r = LinChDecoder_HypAt(d, i);
        // Bits 21 to 30 hold the constraint index, with the final bit above them masked off:
        // 0x80600000 gives 3.
        const int32_t k = static_cast<int32_t>((r->activeIdHigh >> 21) & 0x3FFu);
        const bool isGarbage = r->pron <= d->numVocEntries && k < d->numConstraints &&
                               Constraint_IsGarbageState(d->constraints[k], k, r->activeIdLow, r->activeIdHigh) != 0;
        if (isGarbage)
            garbage = std::min(garbage, r->best);
        else
            other = std::min(other, r->best);
    }
    // With garbage at 200 and the best other record at 700 the lead is 500, which ends the
    // utterance if the margin is below 500. If no record is garbage, the lead cannot be above
    // zero.
    if (static_cast<int16_t>(other - garbage) > word(kBrevitParamSilenceStateMargin))
        d->state = kDecoderStateFinished;
}

// Steps 16 to 21.
void endOfUtterance(LinChDecoder* d)
{
    // Decided before the end-pointers take the frame, because the decision itself reads the first
    // one's state.
    const bool silent = frameIsSilent(d);
    UttDet_ProcessFrame(&d->endPointer, silent ? 1 : 0);
    if (d->secondEndPointerOn)
        UttDet_ProcessFrame(&d->endPointer2, silent ? 1 : 0);
    if (d->mode == 11 &&
        static_cast<int16_t>(d->silenceHyp.cost[0] - d->bestCost) > word(kBrevitParamMode11))
        d->state = kDecoderStateFrameLimit;
    else if (d->state == kDecoderStateFailed)
        return;
    bool ended = UttDet_IsEndFound(&d->endPointer) != 0;
    // The second end-pointer is asked only when the first found no end, and its end counts only
    // once accepted.
    if (!ended && d->secondEndPointerOn && UttDet_IsEndFound(&d->endPointer2) != 0)
        ended = LinChDecoderNoTimes_SecondEndAccepted(d) != 0;
    if (ended && word(kBrevitParamRejectionContinues) != 0 &&
        Decoder_IsRejected(&d->base, word(kBrevitParamRejectionThreshold)) != 0)
        ended = false;
    d->state = ended ? kDecoderStateFinished : notEnded(d);
    // Must follow the assignment above, which would otherwise overwrite the finished state set
    // here.
    garbageEnd(d);
}

} // namespace

int16_t LinChDecoderNoTimes_GetPruneThreshold(LinChDecoder* d)
{
    // The cap lies one below the dead cost 16384, so a dead state is above the threshold however
    // wide the beam: best 15000 with beam 3000 gives 16383, not 18000.
    int32_t t = std::min(int32_t{d->bestCost} + d->beam, 16383);
    if (d->hypCount > d->hypCap && d->costHistogram != nullptr && d->bestCost < d->costHistogram->numBins)
        t = Histogram_GetPruneThreshold(d->costHistogram, d->hypCap, d->bestCost, t);
    // The threshold is tightened here but never below the best cost, so the best hypothesis itself
    // is not cut off.
    if (d->mode == 3 && word(kBrevitParamSilenceEndMode3) >= 1 && d->silenceHyp.cost[0] == d->bestCost &&
        AM_IsSilenceFrame(d->base.model) != 0)
        t = std::max(t - word(kBrevitParamSilenceEndMode3), int32_t{d->bestCost});
    return static_cast<int16_t>(t);
}

int32_t LinChDecoderNoTimes_ProcessFrame(Decoder* decoder, const uint8_t* frame, const int32_t* sideValue)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    const bool skipping = word(kBrevitParamFrameSkipping) != 0;
    const bool keepPrevious = word(kBrevitParamKeepPreviousFrame) != 0;
    // A dropped frame returns before anything else changes, frameIndex included. The flip at the
    // end of a processed frame brings the toggle back to 0, so frames are dropped alternately.
    if (skipping && d->frameSkipToggle == 0) {
        d->frameSkipToggle = 1;
        return d->state;
    }
    if (word(kBrevitParamFrameRepetition) != 0 && d->frameIndex > 0 && frame != nullptr)
        d->frameDiffers = static_cast<int16_t>(AM_GetFrameDistance(decoder->model, frame, d->featureCopy)) >
                                  word(kBrevitParamFrameRepetitionDistance)
                              ? 1
                              : 0;
    int32_t tag = sideValue != nullptr ? *sideValue : 0;
    // A frame that differs is stored; otherwise the stored frame and its tag replace the incoming
    // ones. The flip at the end makes the next frame take the other branch unless the distance
    // test sets frameDiffers afresh.
    if (keepPrevious) {
        if (d->frameDiffers)
            LinChDecoder_StoreFrame(d, frame, &tag);
        else
            frame = LinChDecoder_GetStoredFrame(d, &tag);
    }
    bool frameDone = false;
    if (d->normaliser == kLinChDeadCost && d->frameIndex != 0) {
        // Nothing alive since an earlier frame.
        d->normaliserSum = kDecoderNoScore;
        ++d->frameIndex;
        frameDone = true;
    }
    if (!frameDone) {
        if (frame != nullptr) {
            const int16_t side = static_cast<int16_t>(tag);
            AM_NewFrame(decoder->model, frame, &side, decoder->scoringSet, d->frameIndex, d->frameDiffers);
        }
        ResultGraph_ClearBest(d->resultGraph);
        if (d->wordPenalty < 0 || d->wordInsertionCost < 0)
            LinChDecoder_UpdateFrameBest(d);
        // The last frame's best becomes this frame's normaliser, which the update subtracts from
        // every cost, and the sum keeps what was taken off. With best 120 and sum 5000, the sum
        // becomes 5120, and a new best of 90 means a running cost of 5210. This must precede the
        // reset of bestCost below.
        d->normaliserSum += d->bestCost;
        d->normaliser = d->bestCost;
        d->bestCost = kLinChDeadCost;
        d->bestWordEndCost = kLinChDeadCost;
        d->bestPron = kLinChNoPron;
        if (word(kBrevitParamRecordTreeState) != 0 &&
            ClassPair_SeedFrameWords(d->constraints, d->numConstraints, nullptr, 0, d->frameIndex) == 0)
            d->state = kDecoderStateFailed;
        if (d->wordEndHistogram != nullptr)
            Histogram_Reset(d->wordEndHistogram);
        // The first frame after everything died still closes the acoustic frame and reports the
        // state; later frames take the shortcut above.
        if (d->normaliser == kLinChDeadCost) {
            AM_EndFrame(decoder->model, d->frameIndex, &decoder->frameChecksum);
            ++d->frameIndex;
            d->normaliserSum = kDecoderNoScore;
            d->state = kDecoderStateNoHypothesis;
            frameDone = true;
        }
    }
    if (!frameDone && d->state != kDecoderStateFailed) {
        d->updateHypotheses(d);
        LinChRecombine_Prune(d);
        // A failed update closes the acoustic frame but does not advance frameIndex.
        if (d->state == kDecoderStateFailed) {
            AM_EndFrame(decoder->model, d->frameIndex, &decoder->frameChecksum);
            frameDone = true;
        }
    }
    if (!frameDone && d->state != kDecoderStateFailed) {
        if (d->hypCount > d->hypCap)
            fillCostHistogram(d);
        // The best path's running cost, which the word ends' costs are
        // relative to.
        const int32_t frameBest = int32_t{d->bestCost} + d->normaliserSum;
        // Cleared so that frameIsSilent cannot use an earlier frame's summary of the list; it
        // scans the list itself if this stays 0.
        d->listSeen = 0;
        d->makeNewWordList(d);
        // Records only the first frame on which silence is dead, as -1 means not yet set.
        if (d->silenceThresholdTime == -1 && d->silenceHyp.cost[0] == kLinChDeadCost)
            d->silenceThresholdTime = d->frameIndex;
        if (decoder->rejectionOn) {
            Decoder_AccumulateRejectionScore(decoder);
            LinChWordRejection_RecordFrame(d, frameBest);
        }
        AM_EndFrame(decoder->model, d->frameIndex, &decoder->frameChecksum);
        endOfUtterance(d);
        LinChDecoder_RecordFrameInfo(d);
        ++d->frameIndex;
        if (word(kBrevitParamCrcTracing) != 0)
            Decoder_ComputeCRC(decoder);
    } else if (!frameDone) {
        // Reached when the state is already failed before the update: the hypotheses stay
        // untouched and frameIndex does not move.
        AM_EndFrame(decoder->model, d->frameIndex, &decoder->frameChecksum);
    }
    if (keepPrevious)
        d->frameDiffers ^= 1;
    if (skipping)
        d->frameSkipToggle ^= 1;
    return d->state;
}
