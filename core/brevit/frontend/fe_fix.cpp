/*
 * Turns audio samples, ready cepstra or float features into byte feature frames through a ring of
 * fixed-point rows. A feed call fills the row at the write index, and FEFix_ProcessFrame then
 * completes the row N positions behind it, N being deltaHalfWidth, and moves the writer on.
 * FEFix_GetNextFrame takes rows out at the read index, normalises them, optionally warps them and
 * applies the output transform. The two sides share the indices and one flag byte per row, which
 * records how far that row has come. An utterance is started, fed and read in turn, then ended,
 * after which reading goes on until the ended status comes back.
 */
#include "core/brevit/frontend/fe_fix.h"

#include "core/brevit/frontend/fe_fix_parts.h"
#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

bool isFrame(int32_t status) { return status == kFEStatusSpeech || status == kFEStatusNoSpeech; }

// In these two modes frames are read through altReadIndex, while readIndex trails behind as the
// tail of the rows still kept, so delivered rows stay in the ring for FEFix_RestartChannelMap to
// go over again.
bool secondReadIndex(const FE* fe) { return fe->altOutput || fe->channelCheck; }

void advance(const FEFix* f, int32_t* index) { *index = FEFix_Wrap(f, *index + 1); }

// Counts the rows a reader could take: the distance from reader to writer, less the N newest rows
// that lack dynamics and, while the utterance is open, less the normalisation lag. With the writer
// at 20, the reader at 5, N = 2 and a lag of 3, the depth is 15 - 2 - 3 = 10.
void updateQueueStats(FEFix* f)
{
    const FE* fe = &f->head;
    int32_t depth = FEFix_Wrap(f, f->writeIndex - f->readIndex) - fe->deltaHalfWidth;
    if (!f->ended)
        depth -= fe->cnLag;
    if (depth < 0 || ChannelNorm_IsAccumulating(f->channelNorm))
        depth = 0;
    f->maxQueueDepth = std::max(f->maxQueueDepth, depth);
}

void markRows(FEFix* f, int32_t from, int32_t through, uint8_t bit)
{
    // The end test comes after the marking, so the last row is included and equal ends mark one
    // row. In a ring of 10, from 8 through 1 marks 8, 9, 0 and 1.
    for (int32_t i = from;; i = FEFix_Wrap(f, i + 1)) {
        f->flags[i] |= bit;
        if (i == through)
            break;
    }
}

// ---- operations ---------------------------------------------------------------

void FEFix_Destroy(FE* fe)
{
    // A load that fails midway also ends here, so optional and later members may not have been
    // set. The caller's handle is the head inside this block, so the block is freed last and fe is
    // dead afterwards.
    FEFix* f = FEFix_Of(fe);
    DVKMem_Free(f->ring);
    DVKMem_Free(f->work);
    DVKMem_Free(f->flags);
    DVKMem_Free(f->snapshot);
    DVKMem_Free(f->warpRing);
    DVKMem_Free(f->scales);
    DVKMem_Free(f->bytes);
    FEFixSampleStage_Destroy(f->sampleStage);
    DeltaFilter_Destroy(f->delta);
    ChannelNorm_Destroy(f->channelNorm);
    EnergyStage_Destroy(f->energy);
    CepstralWarp_Destroy(f->cepstralWarp);
    LinearTransform_Destroy(f->transform);
    LinearTransform_Destroy(f->altTransform);
    DVKMem_Free(f);
}

// Mode 0 clears the whole pipeline. Other modes leave the ring, counters and channel normaliser
// alone, and just pass the mode to the energy stage and put the warp index back to 0.
void FEFix_Reset(FE* fe, int32_t mode)
{
    FEFix* f = FEFix_Of(fe);
    if (mode == 0) {
        f->framesInUtterance = 0;
        f->speechFrameCount = 0;
        f->framesWritten = 0;
        f->framesRead = 0;
        f->cepstraRead = 0;
        f->writeIndex = 0;
        f->overflow = 0;
        // The reader starts N rows behind the writer. A frame that completes no row moves the
        // reader on by one, so with 20 rows and N = 2 it goes 18, 19, 0 and stands on the first
        // row when that row can be completed.
        f->readIndex = fe->ringSize - fe->deltaHalfWidth;
        ChannelNorm_Reset(f->channelNorm);
    }
    if (f->energy != nullptr)
        EnergyStage_Reset(f->energy, mode);
    if (mode == 0) {
        FEFixSampleStage_Reset(f->sampleStage);
        if (f->cepstralWarp != nullptr)
            CepstralWarp_Reset(f->cepstralWarp);
        std::memset(f->flags, 0, fe->ringSize);
    }
    FEFixSampleStage_SetWarpIndex(f->sampleStage, 0);
}

// FEFix_ProcessFrame acts on this by shortening the lag by one with each row it completes, down to
// 1. With an energy stage, the next FEFix_StartUtterance restores the full lag and clears the
// request.
void FEFix_ReleaseChannelMap(FE* fe) { fe->cnCatchUp = 1; }

// Goes back to single-index reading, restarts the normaliser and steps the reader back over at
// most the given time of queued rows, running the energy stage on them again. Returns the write
// index.
int32_t FEFix_RestartChannelMap(FE* fe, int32_t milliseconds)
{
    FEFix* f = FEFix_Of(fe);
    fe->altOutput = 0;
    fe->channelCheck = 0;
    ChannelNorm_Restart(f->channelNorm);
    const int32_t window = 2 * fe->deltaHalfWidth + 1;
    // The delta window is taken off when the backlog is longer than it. With N = 2, the writer at
    // 30 and the reader at 4, the backlog is 26 - 5 = 21. A request for 100 ms at a 10 ms shift
    // gives a span of 10, and the reader lands on 19.
    int32_t backlog = FEFix_Wrap(f, f->writeIndex - f->readIndex);
    if (backlog > window)
        backlog -= window;
    const int32_t span = std::min(backlog, milliseconds / fe->frameShiftMs);
    f->readIndex = FEFix_Wrap(f, f->writeIndex - 1 - span);
    bool marking = fe->cnLag < span;
    for (int32_t i = f->readIndex; i != f->writeIndex; i = FEFix_Wrap(f, i + 1)) {
        if (!(f->flags[i] & kFEFlagDynamicsDone))
            continue;
        if (f->energy != nullptr)
            EnergyStage_Process(f->energy, FEFix_Row(f, i), f->channelNorm);
        // Marking stops at the row cnLag behind the writer. That row and the later ones stay held
        // until new frames push them past the lag.
        if (FEFix_Wrap(f, i + fe->cnLag) == f->writeIndex)
            marking = false;
        else if (marking)
            f->flags[i] |= kFEFlagPastLag;
    }
    return f->writeIndex;
}

// Clears the overflow latch, so feeding works again after a full ring. speechFrameCount is left as
// it is, so the energy stage's frame limit counts across utterances until a mode 0 reset.
void FEFix_StartUtterance(FE* fe, int32_t accumulate)
{
    FEFix* f = FEFix_Of(fe);
    f->state = kFEStatusNoFrame;
    f->ended = 0;
    f->flushGiven = 0;
    f->overflow = 0;
    f->droppedShifts = 0;
    const int32_t n = fe->deltaHalfWidth;
    if (fe->hasEnergyStage) {
        // The lag may not outgrow the ring the model sized for it.
        const int32_t lag = static_cast<int32_t>(BrevitParam_Word(kBrevitParamChannelNormDelay));
        // The load check guarantees at least 2N + 1 rows, so the upper bound cannot fall below 0,
        // which std::clamp requires. With 30 rows and N = 2 the lag is held to 25.
        fe->cnLag = std::clamp(lag, 0, fe->ringSize - (2 * n + 1));
        fe->cnCatchUp = 0;
    }
    // The alternative transform must exist for this mode, because FEFix_GetNextFrame applies it
    // without a further test.
    fe->altOutput = BrevitParam_Word(kBrevitParamAltOutput) != 0 && f->altTransform != nullptr;
    fe->channelCheck = BrevitParam_Word(kBrevitParamChannelCheck) != 0;
    f->accumulateChannel = accumulate != 0;
    FEFixSampleStage_StartUtterance(f->sampleStage);
    ChannelNorm_StartUtterance(f->channelNorm, accumulate);
    // Flags left from the previous utterance would let the reader take old rows as finished.
    std::memset(f->flags, 0, fe->ringSize);
    f->readIndex = fe->ringSize - n;
    if (secondReadIndex(fe))
        f->altReadIndex = fe->ringSize - n;
    f->writeIndex = 0;
    f->framesInUtterance = 0;
    f->framesWritten = 0;
    f->framesRead = 0;
    f->cepstraRead = 0;
}

// Takes in the row a feed call has just written at the write index, with s as that call's status.
// A status that is not a frame leaves the writer where it is, so the next feed reuses the same
// row.
int32_t FEFix_ProcessFrame(FEFix* f, int32_t s)
{
    FE* fe = &f->head;
    const int32_t n = fe->deltaHalfWidth;
    const int32_t w = f->writeIndex;
    const int32_t d = FEFix_Wrap(f, w - n);
    int16_t* row = FEFix_Row(f, w);

    // Once enough frames above the quarter mark have been counted, the energy stage stops
    // learning, while the rows themselves go on through the delta filter as before.
    const bool limited = BrevitParam_Word(kBrevitParamEnergyStageLimited) != 0 &&
                         static_cast<uint32_t>(f->speechFrameCount) >=
                             BrevitParam_Word(kBrevitParamEnergyStageFrameLimit);
    if (isFrame(s) && !limited) {
        if (fe->altOutput) {
            if (f->energy != nullptr)
                EnergyStage_Observe(f->energy, row[0]);
        } else if (fe->hasEnergyStage) {
            EnergyStage_Process(f->energy, row, f->channelNorm);
            // Saturates: a restored count may already stand at the top.
            if ((f->flags[w] & kFEFlagAboveQuarter) && f->speechFrameCount < INT32_MAX)
                f->speechFrameCount += 1;
        }
    }
    // The speech decision moves back with the row it completes.
    f->flags[d] = static_cast<uint8_t>((f->flags[d] & ~kFEFlagSpeech) | (f->flags[w] & kFEFlagSpeech));

    if (isFrame(s)) {
        // The delta filter needs N later rows, so the arrival of row w completes row d = w - N.
        if (DeltaFilter_Process(f->delta, f->ring, w, fe->ringSize, f->framesInUtterance, f->ended)) {
            f->flags[d] |= kFEFlagDynamicsDone;
            if (f->accumulateChannel)
                ChannelNorm_Accumulate(f->channelNorm, FEFix_Row(f, d), f->flags[d]);
            if (fe->hasEnergyStage && !fe->altOutput) {
                // framesInUtterance still excludes this frame, so it equals the frame number of
                // row w. With N = 2 and a lag of 10, flushing lets frame 12 pass row 0. Without
                // flushing, the first row passed is row 2, by frame 14, since rows 0 and 1 have no
                // full window before them.
                const int32_t needed = fe->cnLag + (fe->flushDeltaAtEnd ? n : 2 * n);
                if (f->framesInUtterance >= needed)
                    f->flags[FEFix_Wrap(f, d - fe->cnLag)] |= kFEFlagPastLag;
                // Catching up frees two rows per frame. With d = 30 and a lag of 10, row 20 is
                // marked above and row 21 here. The next frame, with d = 31 and a lag of 9, marks
                // 22 and 23.
                if (fe->cnCatchUp && fe->cnLag > 1) {
                    fe->cnLag -= 1;
                    f->flags[FEFix_Wrap(f, d - fe->cnLag)] |= kFEFlagPastLag;
                }
            }
        } else {
            // No row was completed, so the reader moves along with the writer and keeps its
            // distance of N. The caller is told that there is no frame yet.
            advance(f, secondReadIndex(fe) ? &f->altReadIndex : &f->readIndex);
            s = kFEStatusNoFrame;
        }
        f->writeIndex = FEFix_Wrap(f, w + 1);
        f->framesInUtterance += 1;
        f->framesWritten += 1;
    }
    updateQueueStats(f);
    // While channel statistics are being gathered, the state stays at no frame and
    // FEFix_GetNextFrame holds everything back. A release of the normaliser opens it.
    if (!f->accumulateChannel)
        f->state = s;
    // The jump status replaces the return value alone. The stored state keeps the normal status,
    // so the reader carries on.
    if (fe->channelCheck && f->framesInUtterance > 2 * n + 1 && f->energy != nullptr &&
        EnergyStage_LevelJump(f->energy))
        return kFEStatusChannelJump;
    return s;
}

// Room for one more row; false (samples dropped) once the ring is full.
bool makeRoom(FEFix* f)
{
    FE* fe = &f->head;
    if (secondReadIndex(fe)) {
        // These modes do not refuse a row: the tail moves ahead of the writer and the oldest kept
        // row is given up. With the writer at 7 and the tail at 8, the tail goes to 9 before row 7
        // is filled.
        if (FEFix_Wrap(f, f->readIndex - f->writeIndex) < 2)
            advance(f, &f->readIndex);  // the oldest frame goes
        return true;
    }
    // Equal indices are taken as a full ring. The latch holds even if the reader frees rows later,
    // so the rows of an utterance stay contiguous and the loss falls at its end.
    if (f->writeIndex == f->readIndex && !f->overflow) {
        f->overflow = 1;
        DVKErr_Warn(__FILE__, __LINE__, "front end: frame ring full, dropping samples until the next utterance");
    }
    if (f->overflow) {
        f->droppedShifts += 1;
        return false;
    }
    return true;
}

// The sample stage writes straight into the ring row and its flag byte, so room must be made first
// or it would overwrite a row not yet read.
int32_t FEFix_FeedSamples(FE* fe, const int16_t* samples)
{
    FEFix* f = FEFix_Of(fe);
    if (!makeRoom(f))
        return kFEStatusNotReady;
    const int32_t status = FEFixSampleStage_FeedSamples(f->sampleStage, samples,
                                                        FEFix_Row(f, f->writeIndex),
                                                        &f->flags[f->writeIndex]);
    return FEFix_ProcessFrame(f, status);
}

int32_t FEFix_FeedCepstra(FE* fe, const int16_t* cepstra, int32_t energy)
{
    FEFix* f = FEFix_Of(fe);
    if (!makeRoom(f))
        return kFEStatusNotReady;
    const int32_t status = FEFixSampleStage_FeedCepstra(f->sampleStage, cepstra, energy,
                                                        FEFix_Row(f, f->writeIndex),
                                                        &f->flags[f->writeIndex]);
    return FEFix_ProcessFrame(f, status);
}

// Stores floats as fixed-point values with cepstralShift fraction bits. Values beyond
// featureLength are ignored, and a shorter input leaves the rest of the row as it was.
int32_t FEFix_FeedFloatFeatures(FE* fe, const float* values, int32_t count, int32_t speechGiven,
                          int32_t speech)
{
    FEFix* f = FEFix_Of(fe);
    if (!makeRoom(f))
        return kFEStatusNotReady;
    const int32_t w = f->writeIndex;
    int16_t* row = FEFix_Row(f, w);
    const float scale = static_cast<float>(1 << fe->cepstralShift);
    const int32_t stored = std::min(count, fe->featureLength);
    // Rounds to nearest and saturates. At a shift of 7, 1.5 becomes 192, -0.3 becomes -38, and 300
    // would be 38400 and is held at 32767.
    for (int32_t i = 0; i < stored; ++i)
        row[i] = static_cast<int16_t>(
            std::clamp(std::floor(values[i] * scale + 0.5f), -32768.0f, 32767.0f));
    // A plain assignment, so bits left from the row's previous use go away. Without a given
    // decision the level tracker judges the first coefficient.
    f->flags[w] = speechGiven
                      ? static_cast<uint8_t>(speech ? kFEFlagSpeech : 0)
                      : static_cast<uint8_t>(FEFixSampleStage_RunTracker(f->sampleStage, row[0]));
    // A full-length input already carries its dynamics. flushGiven then lets the reader drain the
    // last rows after the end, even when the model does not flush the delta filter.
    if (count == fe->featureLength) {
        f->flags[w] |= kFEFlagDynamicsDone;
        f->flushGiven = 1;
    }
    return FEFix_ProcessFrame(f, (f->flags[w] & kFEFlagSpeech) ? kFEStatusSpeech : kFEStatusNoSpeech);
}

int32_t FEFix_GetNextCepstra(FE* fe, int16_t* out)
{
    FEFix* f = FEFix_Of(fe);
    // Cepstra are read at their own position, so packets neither take
    // frames from the frame reader nor hold the ring for it.
    if (f->state == kFEStatusEnded || f->ended)
        return kFEStatusEnded;
    // The row at the write index is the next to be overwritten, so one fewer than the ring size
    // counts as held. With 20 rows, 50 written and 25 read, reading skips to frame 31.
    const int32_t held = fe->ringSize - 1;
    if (f->framesWritten - f->cepstraRead > held)
        f->cepstraRead = f->framesWritten - held;  // skip to the oldest row held
    if (f->cepstraRead == f->framesWritten)
        return kFEStatusNotReady;
    // cepstraRead is a running count, not a ring position. It maps to a row because framesWritten
    // and writeIndex start at 0 together and advance together; frame 31 in a ring of 20 is row 11.
    const int32_t row = FEFix_Wrap(f, f->cepstraRead);
    std::memcpy(out, FEFix_Row(f, row), fe->numCepstra * sizeof(int16_t));
    f->cepstraRead += 1;
    return (f->flags[row] & kFEFlagSpeech) ? kFEStatusSpeech : kFEStatusNoSpeech;
}

int32_t FEFix_ReleaseCNBuffer(FE* fe)
{
    FEFix* f = FEFix_Of(fe);
    const int32_t released = ChannelNorm_Release(f->channelNorm);
    if (released) {
        // Runs before the state opens, so the rows queued up to now carry the released bit when
        // the reader reaches them.
        markRows(f, f->readIndex, f->writeIndex, kFEFlagReleased);
        f->state = kFEStatusNoSpeech;
    }
    return released;
}

int32_t FEFix_GetMaxWarpIndex(FE* fe) { return FEFixSampleStage_GetMaxWarpIndex(FEFix_Of(fe)->sampleStage); }
int32_t FEFix_GetWarpIndex(FE* fe) { return FEFixSampleStage_GetWarpIndex(FEFix_Of(fe)->sampleStage); }

int32_t FEFix_SetWarpIndex(FE* fe, int32_t index)
{
    return FEFixSampleStage_SetWarpIndex(FEFix_Of(fe)->sampleStage, index);
}

// Counts the unbroken run of non-speech rows after the read row, which is not itself counted. The
// N newest rows are left out, since their speech decision is still to be replaced by that of a
// later frame. With N = 2, the reader at 10, the writer at 20 and speech first at 14, the result
// is 3.
int32_t FEFix_GetNumFutureSilenceFrames(FE* fe)
{
    FEFix* f = FEFix_Of(fe);
    const int32_t n = fe->deltaHalfWidth;
    const int32_t r = fe->channelCheck ? f->altReadIndex : f->readIndex;
    if (FEFix_Wrap(f, f->writeIndex - r) <= n)
        return 0;
    const int32_t stop = FEFix_Wrap(f, f->writeIndex - n);
    int32_t count = 0;
    for (int32_t i = FEFix_Wrap(f, r + 1); i != stop && !(f->flags[i] & kFEFlagSpeech);
         i = FEFix_Wrap(f, i + 1))
        ++count;
    return count;
}

// Gives one frame of transform output, or a status when none is ready. info[1] is the ring row
// looked at, the number FEFix_UpdateCepstralWarp takes as its row. info[0] is the scaled deviation
// of channel 0, or 0 when there is none to give.
int32_t FEFix_GetNextFrame(FE* fe, uint8_t* out, uint16_t info[2])
{
    FEFix* f = FEFix_Of(fe);
    info[0] = 0;
    info[1] = 0;
    // No frame yet, unless the utterance has ended: one shorter than the
    // delta filter's reach never left that state and still has its end (and,
    // with the flush, its frames) to give.
    if (f->state == kFEStatusEnded || (f->state == kFEStatusNoFrame && !f->ended))
        return f->state;
    int32_t r = kFEStatusNotReady;
    // The ended state is provisional. Delivering a frame further down puts it back to not ready,
    // so it lasts only when this call finds nothing to give.
    if (f->ended) {
        f->state = kFEStatusEnded;
        r = kFEStatusEnded;
    }
    int32_t* readIndex = secondReadIndex(fe) ? &f->altReadIndex : &f->readIndex;
    const int32_t n = fe->deltaHalfWidth;

    // Example: with 20 rows and N = 2, a single frame leaves the reader at 19 and the writer at 1.
    // The distance of 2 exceeds the one row written, so the reader moves to row 0.
    if (f->ended && (fe->flushDeltaAtEnd || f->flushGiven) &&
        FEFix_Wrap(f, f->writeIndex - *readIndex) > f->framesWritten) {
        // The read position starts N rows behind the first frame; an utterance
        // that ended before catching up leaves it on rows of no utterance.
        *readIndex = FEFix_Wrap(f, f->writeIndex - f->framesWritten);
    }
    const int32_t x = *readIndex;
    info[1] = static_cast<uint16_t>(x);

    if (f->ended && (fe->flushDeltaAtEnd || f->flushGiven)) {
        if (f->writeIndex != x) {
            // The rows queued after x bound the last dynamics.
            f->framesInUtterance = FEFix_Wrap(f, f->writeIndex - 1 - x);
            // Near the end a row may have fewer than N successors. The filter completes the row N
            // before the position it is given, hence x + N, and is told how many rows really
            // follow x.
            if (!(f->flags[x] & kFEFlagDynamicsDone) &&
                DeltaFilter_Process(f->delta, f->ring, x + n, fe->ringSize, f->framesInUtterance, 1))
                f->flags[x] |= kFEFlagDynamicsDone;
        } else if (secondReadIndex(fe) || !(f->flags[x] & kFEFlagDynamicsDone)) {
            // Caught up with the writer: nothing is left.
            f->flags[x] = 0;
        }
        // Otherwise the writer met x by filling the ring: the single read
        // index clears every row it delivers, so a completed row at x is the
        // oldest of a full ring, and it and the rest are still to be given.
        r = kFEStatusEnded;
    }

    bool ready = false;
    // With the energy stage running, a row waits out the lag so that later frames can shape its
    // normalisation. Otherwise finished dynamics are enough, with at least two rows queued while
    // the utterance is open.
    if (fe->hasEnergyStage && !f->ended && !fe->altOutput)
        ready = (f->flags[x] & kFEFlagPastLag) != 0;
    else
        ready = (f->flags[x] & kFEFlagDynamicsDone) &&
                (f->ended || FEFix_Wrap(f, f->writeIndex - x) >= 2);
    int16_t* row = FEFix_Row(f, x);
    if (ready) {
        // The whole row is copied first because the normaliser may have fewer channels than the
        // row has features. If it refuses, the reader does not move and the row is tried again on
        // a later call.
        std::memcpy(f->work, row, fe->featureLength * sizeof(int16_t));
        ready = ChannelNorm_Normalise(f->channelNorm, row, f->flags[x], f->work) != 0;
    }
    if (!ready) {
        updateQueueStats(f);
        return r;
    }
    f->lastC0 = row[0];

    if (f->cepstralWarp != nullptr) {
        const int32_t stored = CepstralWarp_GetDim(f->cepstralWarp) + 1;
        // Saved before the warp changes the work row, so that learning can later start from the
        // unwarped values of this same row.
        std::memcpy(f->warpRing + x * stored, f->work, stored * sizeof(int16_t));
        CepstralWarp_Apply(f->cepstralWarp, f->transform->rowIndex, f->transform->numOutputs, f->work);
    }
    LinearTransform_Apply(fe->altOutput ? f->altTransform : f->transform, f->work, out);

    const LinearTransform* t = f->transform;
    // Divides the deviation of channel 0 by the transform's first matrix entry after aligning the
    // fixed-point scales. With shifts adding up to 14, a cepstral shift of 7, a deviation of 64
    // and an entry of 32, the result is (64 << 7) / 32 = 256. A shift outside 0 to 31 gives 0.
    const int32_t shift = t->shiftA + t->shiftB - fe->cepstralShift;
    const int32_t m = t->matrix[0][0];
    const int16_t std0 = ChannelNorm_GetStd(f->channelNorm, 0);
    if (m >= 1)
        info[0] = static_cast<uint16_t>(shift < 0 || shift > 31 ? 0 : (int64_t{std0} << shift) / m);

    f->state = kFEStatusNotReady;
    r = (f->flags[x] & kFEFlagSpeech) ? kFEStatusSpeech : kFEStatusNoSpeech;
    // Clearing marks the row as delivered; the end-of-utterance test above depends on this to tell
    // a full ring from an empty one. In the two-index modes the flags stay, since a restart looks
    // for rows with finished dynamics.
    if (!secondReadIndex(fe))
        f->flags[x] = 0;
    f->framesRead += 1;
    advance(f, readIndex);
    updateQueueStats(f);
    return r;
}

// Closes the utterance. Unless channel statistics are being gathered, the remaining rows are left
// for FEFix_GetNextFrame to complete, and the return value is the state. After gathering, it is
// the normaliser's release result instead.
int32_t FEFix_EndUtterance(FE* fe)
{
    FEFix* f = FEFix_Of(fe);
    // The first call just sets ended, and the state is left for the reader to settle. A repeated
    // call forces the ended state.
    if (fe->hasEnergyStage) {
        if (f->ended)
            f->state = kFEStatusEnded;
        f->ended = 1;
        return f->state;
    }
    if (f->ended && !fe->flushDeltaAtEnd && !f->flushGiven) {
        f->state = kFEStatusEnded;
        return f->state;
    }
    if (!f->accumulateChannel) {
        f->ended = 1;
        return f->state;
    }
    const int32_t n = fe->deltaHalfWidth;
    if (fe->flushDeltaAtEnd) {
        int32_t position = f->writeIndex;
        // The last N rows are completed here so that their values enter the channel statistics
        // before the release. With the writer at 20 and N = 2, row 18 uses position 20 with one
        // row after it, and row 19 uses position 21 with none. The position must advance for
        // skipped rows too, or it would no longer match the row.
        for (int32_t k = n; k >= 1; --k, ++position) {
            if (k > f->framesInUtterance)
                continue;  // before the utterance's first row
            const int32_t row = FEFix_Wrap(f, f->writeIndex - k);
            if (DeltaFilter_Process(f->delta, f->ring, position, fe->ringSize, k - 1, 1)) {
                ChannelNorm_Accumulate(f->channelNorm, FEFix_Row(f, row), f->flags[row]);
                f->flags[row] |= kFEFlagDynamicsDone;
            }
        }
    }
    const int32_t released = ChannelNorm_Release(f->channelNorm);
    if (released) {
        markRows(f, f->readIndex, f->writeIndex, kFEFlagReleased);
        f->state = kFEStatusNoSpeech;
    }
    f->ended = 1;
    return released;
}

// Teaches the warp from a frame delivered earlier, named by its ring row. The row must not have
// been reused since, because both the saved statics and the raw first coefficient are read from
// it.
void FEFix_UpdateCepstralWarp(FE* fe, const uint8_t* target, int32_t row)
{
    FEFix* f = FEFix_Of(fe);
    if (f->cepstralWarp == nullptr || row < 0 || row >= fe->ringSize)
        return;
    const int32_t stored = CepstralWarp_GetDim(f->cepstralWarp) + 1;
    // Just the leading dim + 1 values were saved, so the rest of the work row is zeroed before the
    // transform reads it. The bytes produced are the unwarped output for that row.
    std::memset(f->work, 0, fe->featureLength * sizeof(int16_t));
    std::memcpy(f->work, f->warpRing + row * stored, stored * sizeof(int16_t));
    LinearTransform_Apply(f->transform, f->work, f->bytes);
    int32_t shift = 0;
    LinearTransform_GetScales(f->transform, f->scales, &shift);
    CepstralWarp_Update(f->cepstralWarp, f->energy, f->work, FEFix_Row(f, row)[0], f->scales, shift,
                        f->transform->rowIndex, f->transform->numOutputs, f->bytes, target);
}

// Without an energy stage the minimum is 1 and the maximum 0, an inverted range that no ordered
// pair of energies can give.
void FEFix_GetMinMaxEnergy(FE* fe, uint16_t* minEnergy, uint16_t* maxEnergy)
{
    const EnergyStage* e = FEFix_Of(fe)->energy;
    *minEnergy = e != nullptr ? static_cast<uint16_t>(e->minEnergy) : 1;
    *maxEnergy = e != nullptr ? static_cast<uint16_t>(e->maxEnergy) : 0;
}

int32_t FEFix_GetSNR(FE* fe)
{
    FEFix* f = FEFix_Of(fe);
    if (f->energy == nullptr)
        return 0;
    const int32_t channels = FEFixSampleStage_GetNumChannels(f->sampleStage);
    // 23 << 15 times a few thousand channels passes 32 bits.
    const int64_t divisor = (int64_t{23} << fe->cepstralShift) * channels;
    // Zero channels would otherwise divide by zero. At a shift of 7 with 20 channels the divisor
    // is 2944 * 20 = 58880, so an energy range of 14720 gives 14720 * 200 / 58880 = 50.
    if (divisor == 0)
        return 0;
    return static_cast<int32_t>(
        (static_cast<int64_t>(f->energy->maxEnergy - f->energy->minEnergy) * 200) / divisor);
}

void FEFix_GetChannelMeans(FE* fe, int16_t* out) { ChannelNorm_GetMeans(FEFix_Of(fe)->channelNorm, out); }
// The Vars calls exchange standard deviations: this one and its setter go to the normaliser's Stds
// functions.
void FEFix_GetChannelVars(FE* fe, int16_t* out) { ChannelNorm_GetStds(FEFix_Of(fe)->channelNorm, out); }
void FEFix_SetChannelMeans(FE* fe, const int16_t* in) { ChannelNorm_SetMeans(FEFix_Of(fe)->channelNorm, in); }
void FEFix_SetChannelVars(FE* fe, const int16_t* in) { ChannelNorm_SetStds(FEFix_Of(fe)->channelNorm, in); }
uint16_t FEFix_GetRMS(FE* fe) { return FEFixSampleStage_GetEnergy(FEFix_Of(fe)->sampleStage); }

// Capacity and depth both leave out rows that cannot be delivered yet. With 40 rows, N = 2 and a
// lag of 10, the capacity is 28 while the utterance is open and 38 once it has ended.
void FEFix_GetFeatureQueueStats(FE* fe, int32_t* capacity, int32_t* depth, int32_t* maxDepth)
{
    FEFix* f = FEFix_Of(fe);
    *capacity = *depth = *maxDepth = 0;
    if (fe->ringSize <= 0)
        return;
    const int32_t n = fe->deltaHalfWidth;
    const int32_t r = fe->channelCheck ? f->altReadIndex : f->readIndex;
    *capacity = fe->ringSize - n;
    *depth = FEFix_Wrap(f, f->writeIndex - r) - n;
    if (!f->ended) {
        *capacity -= fe->cnLag;
        *depth -= fe->cnLag;
    }
    if (*depth < 0 || ChannelNorm_IsAccumulating(f->channelNorm))
        *depth = 0;
    *maxDepth = f->maxQueueDepth;
}

void FEFix_ClearFeatureQueueStats(FE* fe) { FEFix_Of(fe)->maxQueueDepth = 0; }

// The entries are positional and must follow the member order of FEFunctionTable. The null slots
// are operations this front end does not offer, so a caller has to test them before use.
const FEFunctionTable kFEFixTable = {
    FEFix_Destroy,
    FEFix_Reset,
    FEFix_ReleaseChannelMap,
    FEFix_RestartChannelMap,
    FEFix_StartUtterance,
    FEFix_EndUtterance,
    FEFix_FeedSamples,
    FEFix_FeedFloatFeatures,
    FEFix_FeedCepstra,
    FEFix_GetNextCepstra,
    FEFix_ReleaseCNBuffer,
    FEFix_GetMaxWarpIndex,
    FEFix_GetWarpIndex,
    FEFix_SetWarpIndex,
    FEFix_GetNumFutureSilenceFrames,
    nullptr,  // no float frames
    FEFix_GetNextFrame,
    FEFix_UpdateCepstralWarp,
    FEFix_GetMinMaxEnergy,
    FEFix_GetSNR,
    FEFix_GetChannelMeans,
    FEFix_GetChannelVars,
    FEFix_SetChannelMeans,
    FEFix_SetChannelVars,
    FEFix_GetRMS,
    FEFix_GetFeatureQueueStats,
    FEFix_ClearFeatureQueueStats,
    nullptr,  // no C files
    FEFix_GetSnapshotSize,
    FEFix_FillInSnapshot,
    FEFix_RestoreFromSnapshot,
    FEFix_WritePSAFile,
    FEFix_ReadPSAFile,
    FEFix_ComputeCRC,
};

// ---- loading ------------------------------------------------------------------

bool readConfiguration(DVKTar* tar, const char* prefix, FE* fe)
{
    BinFileReader* reader = FEReader_Open(tar, "bfx1", prefix);
    if (reader == nullptr)
        return false;
    // Fills 14 consecutive integers beginning at sampleRate, so the member order of FE is part of
    // the file format: moving or inserting a field there would shift the values after it.
    bool ok = FEReader_ReadInts(reader, &fe->sampleRate, 14);
    // The order of this list is the order of the booleans in the file.
    int32_t* flags[] = {&fe->hasEnergyStage, &fe->hasCepstralWarp, &fe->flushDeltaAtEnd,
                        &fe->altOutput, &fe->channelCheck, &fe->diagonalTransform};
    for (int32_t* flag : flags)
        ok = ok && BinFileReader_ReadBoolean(reader, flag);
    BinFileReader_Delete(reader);
    return ok;
}

// Everything the pipeline indexes by must agree across the sub-files.
bool consistent(const FEFix* f)
{
    const FE* fe = &f->head;
    const FEFixSampleStage* s = f->sampleStage;
    const DeltaFilter* d = f->delta;
    const ChannelNorm* cn = f->channelNorm;
    const int32_t n = fe->deltaHalfWidth;
    const int32_t length = fe->featureLength;
    // The ring must hold a full delta window plus the lag: N = 2 and a lag of 10 need at least 15
    // rows. The upper limits keep the ring at 65536 * 39 values at most, which fits 32 bits, and
    // let a row number fit the 16 bits of info[1].
    if (fe->frameShiftMs < 1 || fe->cnLag < 0 || fe->cnLag > (1 << 16) || n < 0 || n > 1024 ||
        fe->ringSize < 2 * n + 1 + fe->cnLag ||
        fe->ringSize > (1 << 16) || length > kFESnapshotChannels || length < fe->numCepstra ||
        fe->cepstralShift < 0 || fe->cepstralShift > 15)
        return false;
    // The tracker's decision reaches back at most its whole history.
    if (fe->trackerLagFrames < 0 ||
        fe->trackerLagFrames > FEFixSampleStage_GetTrackerHistoryLength(s))
        return false;
    if (s->sampleRate != fe->sampleRate || s->samplesInShift != fe->samplesInShift ||
        s->samplesInWindow != fe->samplesInWindow || s->numCepstra != fe->numCepstra)
        return false;
    if (d->halfWidth != n || d->featureLength != length)
        return false;
    if (cn->dim > length || cn->dim > kFESnapshotChannels)
        return false;
    if (f->energy != nullptr &&
        (f->energy->dim > cn->dim || f->energy->arrayLength < cn->dim + 1))
        return false;
    for (const LinearTransform* t : {f->transform, f->altTransform}) {
        if (t == nullptr)
            continue;
        // Both transforms must produce featureDim bytes, since they write to the same caller
        // buffer. A row length of 1 is bounded by the number of rows instead, and either way the
        // inputs have to lie inside the work row.
        if (t->numOutputs != fe->featureDim ||
            (t->rowLength == 1 ? t->numRows > length : t->rowLength > length))
            return false;
    }
    if (f->cepstralWarp != nullptr) {
        const int32_t span = 3 * f->cepstralWarp->numStatics;
        const LinearTransform* t = f->transform;
        if (span > length || f->cepstralWarp->numUsed + 1 > length)
            return false;
        // The warp is handed these row indices along with the work row, so each must lie inside
        // the three blocks of statics and inside the diagonal. With 13 statics, 38 is the highest
        // index the first bound allows.
        for (int32_t j = 0; j < t->numOutputs; ++j)
            if (t->rowIndex[j] >= span || t->rowIndex[j] >= std::max(t->numDiagonal, 1))
                return false;
    }
    return true;
}

template <typename T>
T* allocate(int32_t count)
{
    return static_cast<T*>(DVKMem_Calloc(static_cast<uint32_t>(count) * sizeof(T)));
}

} // namespace

// The configuration comes first because its flags decide which optional stages are read. The
// consistency check has to precede the allocations, which take their sizes from the checked
// values. A failure at any step releases what was built and returns null.
FE* FEFix_LoadFromBinFile(DVKTar* tar, const char* prefix)
{
    auto* f = static_cast<FEFix*>(DVKMem_Calloc(sizeof(FEFix)));
    if (f == nullptr)
        return nullptr;
    FE* fe = &f->head;
    fe->ops = kFEFixTable;
    bool ok = readConfiguration(tar, prefix, fe);
    f->state = kFEStatusNoFrame;
    ok = ok && (f->sampleStage = FEFixSampleStage_LoadFromBinFile(tar, prefix)) != nullptr;
    ok = ok && (f->delta = DeltaFilter_LoadFromBinFile(tar, prefix)) != nullptr;
    ok = ok && (f->channelNorm = ChannelNorm_LoadFromBinFile(tar, prefix)) != nullptr;
    if (ok && fe->hasEnergyStage)
        ok = (f->energy = EnergyStage_LoadFromBinFile(tar, prefix)) != nullptr;
    if (ok && fe->hasCepstralWarp)
        ok = (f->cepstralWarp = CepstralWarp_LoadFromBinFile(tar, prefix)) != nullptr;
    ok = ok && (f->transform = LinearTransform_LoadFromBinFile(tar, prefix, &f->altTransform)) != nullptr;
    ok = ok && consistent(f);
    if (ok) {
        f->snapshot = allocate<uint8_t>(kFESnapshotSize);
        f->ring = allocate<int16_t>(fe->ringSize * fe->featureLength);
        f->flags = allocate<uint8_t>(fe->ringSize);
        f->work = allocate<int16_t>(fe->featureLength);
        ok = f->snapshot != nullptr && f->ring != nullptr && f->flags != nullptr && f->work != nullptr;
    }
    // These buffers serve warp learning, and FEFix_UpdateCepstralWarp returns before touching them
    // when there is no warp.
    if (ok && f->cepstralWarp != nullptr) {
        f->warpRing = allocate<int16_t>(fe->ringSize * (CepstralWarp_GetDim(f->cepstralWarp) + 1));
        f->scales = allocate<int16_t>(std::max(f->transform->numRows, f->transform->numOutputs));
        f->bytes = allocate<uint8_t>(fe->featureDim);
        ok = f->warpRing != nullptr && f->scales != nullptr && f->bytes != nullptr;
    }
    if (!ok) {
        FEFix_Destroy(fe);
        return nullptr;
    }
    f->readIndex = fe->ringSize - fe->deltaHalfWidth;
    return fe;
}

bool FEFix_ConfigureFromParameters(FE* fe, int32_t transformRows, int32_t trackerHistory)
{
    if (gpBrevitGlobalParameters == nullptr)
        return false;
    const auto word = [](int index) { return static_cast<int32_t>(BrevitParam_Word(index)); };
    // Held in 64 bits so that the products of milliseconds and rate below cannot overflow.
    const int64_t rate = word(kBrevitParamSampleRate);
    fe->sampleRate = static_cast<int32_t>(rate);
    fe->frameShiftMs = word(kBrevitParamFrameShiftMs);
    fe->windowMs = word(kBrevitParamWindowMs);
    // Adding 500 rounds to the nearest sample: at 11025 Hz, 10 ms gives 110 samples and a 25 ms
    // window gives 276.
    fe->samplesInShift = static_cast<int32_t>((fe->frameShiftMs * rate + 500) / 1000);
    fe->samplesInWindow = static_cast<int32_t>((fe->windowMs * rate + 500) / 1000);
    fe->numCepstra = word(kBrevitParamCepstrumCount);
    const int32_t dimension = word(kBrevitParamFeatureDimension);
    // The transform's row count wins over the feature dimension parameter. With neither, the
    // length is statics plus two orders of dynamics, so 12 cepstra give 36.
    fe->featureLength = transformRows > 0 ? transformRows
                        : dimension != 0  ? dimension
                                          : 3 * fe->numCepstra;
    fe->cepstralShift = word(kBrevitParamCepstralScale11) != 0 ? 11
                        : word(kBrevitParamCepstralScale6) != 0 ? 6
                                                                : 7;
    fe->minRingFrames = word(kBrevitParamMinRingFrames);
    fe->deltaHalfWidth = word(kBrevitParamDynamicCoefDelay);
    fe->cnLag = word(kBrevitParamChannelNormDelay);
    fe->hasEnergyStage = word(kBrevitParamEnergyStage) != 0;
    fe->hasCepstralWarp = word(kBrevitParamCepstralWarp) != 0;
    fe->flushDeltaAtEnd = word(kBrevitParamFlushDeltaAtEnd) != 0;
    fe->altOutput = word(kBrevitParamAltOutput) != 0;
    fe->channelCheck = word(kBrevitParamChannelCheck) != 0;
    // The load check accepts this lag from 0 up to the tracker's history length, so a history
    // shorter than N would be refused there.
    fe->trackerLagFrames = trackerHistory - fe->deltaHalfWidth;
    const int32_t n = fe->deltaHalfWidth;
    // With N = 2, a minimum of 20 frames and a lag of 10, the ring has max(5, 20) + 10 = 30 rows.
    // The two-index modes add rows for the frames kept after reading.
    fe->ringSize = std::max(2 * n + 1, fe->minRingFrames) + fe->cnLag;
    if (fe->altOutput || fe->channelCheck)
        fe->ringSize += word(kBrevitParamExtraRingFrames);
    return true;
}

FE* FEFix_CreateFromParameters(int32_t type, void*)
{
    FE config{};
    if (type != 2 || !FEFix_ConfigureFromParameters(&config, 0, 0))
        return nullptr;
    // No stage creators are installed: nothing to build the stages with.
    return nullptr;
}

uint32_t FEFix_GetDroppedShifts(const FE* fe)
{
    // The cast depends on head staying the first member of FEFix.
    return reinterpret_cast<const FEFix*>(fe)->droppedShifts;
}
