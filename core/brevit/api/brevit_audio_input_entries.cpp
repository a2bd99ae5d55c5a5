// Entry points of the audio intake: listens and utterances, samples in, and
// the front end's values out.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utt_det.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Both statuses come with a frame; they differ only in whether it holds speech. Any other status
// means there is no frame to queue.
bool isFrame(int32_t status) { return status == kFEStatusSpeech || status == kFEStatusNoSpeech; }

// Resets the channel and also returns the acoustic model's warp index to 0 where one was set,
// unlike the FE_ResetKeepWarpIndex calls elsewhere.
void resetFrontEnd(BrevitEngine* e)
{
    FE_Reset(e->frontEnd, 0);
    if (e->acousticModel0 != nullptr && AM_IsWarpIndexSet(e->acousticModel0))
        AM_SetWarpIndex(e->acousticModel0, 0);
}

// Marks the trailing silence frames and, when the end-pointer gave none,
// puts the end of speech before them.
void markTrailingSilence(BrevitEngine* e)
{
    BrevitFrameQueue& q = e->audioInput.queue;
    if (!e->audioInput.queueAllocated)
        return;
    const int32_t cap = q.capacity;
    int32_t i = q.readIndex;
    // With fewer than two queued frames there is nothing to walk back over, and i stays at the
    // read position.
    if (BrevitPriv_QueuedFrames(e) >= 2) {
        // The newest frame is at writeIndex - 1, so the walk starts one before it. Adding the
        // capacity keeps the remainder positive: capacity 100 and writeIndex 1 give slot 99.
        i = (q.writeIndex - 2 + cap) % cap;
        while (i != q.readIndex && q.silenceFlags[i]) {
            q.endPointerBytes[i] = 255;
            i = (i - 1 + cap) % cap;
        }
    }
    if (q.speechEndFrame == -1) {
        // Turns ring slot i into a frame number counted from the mark, plus one. With capacity
        // 100, framesSinceMark 50, writeIndex 10 and i 95 the sum is 136, which wraps to 36: slot
        // 95 is frame 35, and the end is put right after it.
        int32_t end = q.framesSinceMark - q.writeIndex + i + 1;
        if (end < 0)
            end += cap;
        else if (end >= cap)
            end -= cap;
        q.speechEndFrame = end;
    }
}

bool noSpeechFound(const BrevitEngine* e)
{
    // Unless the early-end word is set the detector is not consulted, and the answer is false.
    return word(kBrevitParamEarlyEndOfSpeech) != 0 && e->endPointerSettings != nullptr &&
           UttDet_GetState(e->endPointerSettings) == kUttDetNoSpeech;
}

// Nothing in the listen stood out of its background: the energy stage's SNR
// below word 1004 and, when word 1000 is set, no frame louder than it (quiet
// babble, hum, noise). Off without the stage, whose SNR always reads 0.
bool onlyBackground(BrevitEngine* e)
{
    // A minimum of 0 or less turns the test off.
    const int32_t minimum = word(kBrevitParamMinimumSNR);
    if (minimum <= 0 || e->frontEnd == nullptr || !e->frontEnd->hasEnergyStage)
        return false;
    uint16_t lowest = 1, loudest = 0;
    FE_GetMinMaxEnergy(e->frontEnd, &lowest, &loudest);
    const int32_t level = word(kBrevitParamQuietLevel);
    // Both conditions must hold. With minimum 10 and level 50, an SNR of 6 with a loudest frame of
    // 40 is background, but a loudest frame of 60 is not. Level 0 drops the loudness condition.
    return FE_GetSNR(e->frontEnd) < minimum && (level == 0 || static_cast<int16_t>(loudest) < level);
}

// Empties the current choice list and rejects the pass when listening ends
// before any speech was found, or with nothing above the background.
void rejectSilentPass(BrevitEngine* e)
{
    // Leaves the results alone when no pass is running, in mode 6, and while a stored utterance is
    // being read, since the state of the listen says nothing about stored audio.
    if (!e->recognitionRunning || e->recognitionMode == 6 || e->audioInput.readingStoredUtterance ||
        !(noSpeechFound(e) || onlyBackground(e)))
        return;
    // Must pick the list of the decoder in use: the first list belongs to decoder0, the second is
    // used when there is no decoder0 or decoder1 is current.
    BrevitChoiceList* list = e->decoder0 != nullptr && e->currentDecoder != e->decoder1
                                 ? e->choiceLists[0]
                                 : e->choiceLists[1];
    if (list != nullptr) {
        list->count = 0;
        list->passWord1 = -1;
    }
    if (e->currentDecoder != nullptr)
        Decoder_SetRejected(e->currentDecoder);
}

// Ends an open listen in a fixed order: the front end is told to finish, its remaining frames are
// queued, trailing silence is marked, and only then is the listening flag dropped and the record
// closed. The rejection check and the stopped flag follow even if no listen was open.
int32_t stopListening(BrevitEngine* e)
{
    BrevitAudioInput& a = e->audioInput;
    if (e->listening) {
        const uint32_t id = e->listeningUtteranceId;
        BrevitPriv_EndUtterance(e, 1);
        BrevitPriv_TraceEvent(e, kBrevitTraceStop);
        if (a.queue.mode != 2 && a.queueAllocated) {
            for (;;) {
                int32_t status = BrevitPriv_FetchFrame(e);
                // With half shift a single not-ready answer does not end the draining; a second
                // one in a row does.
                if (a.halfShift && status == kFEStatusNotReady)
                    status = BrevitPriv_FetchFrame(e);
                if (!isFrame(status))
                    break;
                // When the queue is full the frame is dropped, but fetching goes on until the
                // front end has no more.
                if (!BrevitPriv_QueueFull(e))
                    BrevitPriv_QueueFrame(e, status == kFEStatusNoSpeech);
            }
        }
        BrevitPriv_TraceEndStamp(e);
        // Has to wait until draining is done, because it walks back from the last queued frame.
        markTrailingSilence(e);
        e->listening = 0;
        // An utterance already recorded and wholly queued must not be closed a second time.
        if (BrevitPriv_FindUtterance(e, id, nullptr) != 1)
            BrevitPriv_CloseUtteranceRecord(e, id, 1);
    }
    rejectSilentPass(e);
    a.stopped = 1;
    return 0;
}

} // namespace

// Gives out the next utterance id and prepares the front end and queue for it. It leaves the
// listening flag alone; BrevitPriv_StartListening sets that.
int32_t BrevitPriv_StartUtterance(BrevitEngine* e, int32_t mode, int32_t reset, uint32_t* utteranceId)
{
    BrevitAudioInput& a = e->audioInput;
    FE* fe = e->frontEnd;
    const uint32_t id = e->utteranceCounter++;
    *utteranceId = id;
    e->listeningUtteranceId = id;
    a.queue.mode = mode;
    // Taken before any reset below, so the snapshot holds the channel as the previous audio left
    // it.
    if (a.snapshot != nullptr) {
        FE_FillInSnapshot(fe, a.snapshot);
        a.snapshotCRC = FE_ComputeCRC(fe, 1);
    }
    // Without a reset, samples left over from the last call become the start of the new utterance.
    if (reset)
        a.partialCount = 0;
    a.cnBuffering = 0;
    // In mode 2 the frames come from elsewhere, so the front end is not started; the queue is
    // emptied whatever reset says.
    if (mode != 2) {
        if (gpBrevitGlobalParameters != nullptr) {
            if (reset) {
                BrevitPriv_ResetFrameQueue(e);
                // The full reset wins if both words are set; with neither, only the queue is
                // reset.
                if (word(kBrevitParamResetWarpIndex) != 0)
                    resetFrontEnd(e);
                else if (word(kBrevitParamResetKeepWarpIndex) != 0)
                    FE_ResetKeepWarpIndex(fe, word(kBrevitParamResetMode));
            }
            // With this word set the front end is started even without a reset, and buffering
            // stays on until BrevitPriv_ReleaseCNBuffer.
            if (word(kBrevitParamMinRingCheck) != 0) {
                (void)FE_GetMinRingFrames(fe);
                FE_StartUtterance(fe, 1);
                a.cnBuffering = 1;
            } else if (reset) {
                FE_StartUtterance(fe, 0);
            }
        } else if (reset) {
            BrevitPriv_ResetFrameQueue(e);
            FE_StartUtterance(fe, 0);
        }
    } else {
        BrevitPriv_ResetFrameQueue(e);
    }
    a.cnSpeechFrames = 0;
    // Audio kept for enrollment belongs to one utterance, so the history and kept frames of the
    // last one are dropped.
    if (a.enrollmentFlag || a.recordAudio) {
        a.enrollmentCounter = 0;
        BrevitPriv_ResetWaveHistory(e);
        a.waveFrames = 0;
    }
    return 0;
}

int32_t BrevitPriv_StartListening(BrevitEngine* e, int32_t mode, int32_t reset, uint32_t* utteranceId)
{
    BrevitAudioInput& a = e->audioInput;
    // Closes an open listen first, so its last frames and its record are complete before the
    // current id changes.
    if (e->listening)
        stopListening(e);
    const int32_t result = BrevitPriv_StartUtterance(e, mode, reset, utteranceId);
    // These flags are cleared only now because stopListening above sets stopped to 1.
    a.stopped = 0;
    a.alternateFrame = 0;
    a.queueOverflowed = 0;
    a.endFound = 0;
    a.speechSeen = 0;
    e->listening = 1;
    BrevitPriv_TraceEvent(e, kBrevitTraceListen);
    return result;
}

int32_t BrevitPriv_EndUtterance(BrevitEngine* e, int32_t end)
{
    BrevitAudioInput& a = e->audioInput;
    if (a.queue.mode == 2)
        return 0;
    BrevitPriv_ReleaseCNBuffer(e);
    // With end 0 the front end keeps running, which lets Brevit_SplitUtterance divide a listen
    // without interrupting it.
    if (end)
        FE_EndUtterance(e->frontEnd);
    // If enrollment has kept nothing so far, the recent history becomes the kept audio, so that
    // short speech is not lost.
    if (a.enrollmentFlag && a.recordAudio && a.waveFrames == 0)
        BrevitPriv_MoveWaveHistoryToKept(e);
    return 0;
}

// The ordinary start: mode 1 with a full reset.
EBrevit Brevit_StartListening(BrevitEngine* engine, uint32_t* utteranceId)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (utteranceId == nullptr)
            return EBrevit_BadArgument;
        return BrevitPriv_StartListening(e, 1, 1, utteranceId);
    });
}

EBrevit Brevit_StartListeningEnhanced(BrevitEngine* engine, int32_t mode, int32_t reset,
                                      int32_t, uint32_t* utteranceId)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (utteranceId == nullptr) {
            e->listening = 0;
            return EBrevit_BadArgument;
        }
        return BrevitPriv_StartListening(e, mode, reset, utteranceId);
    });
}

// Does not mark the engine as listening: unless a listen is already open, Brevit_PutWaveSamples
// goes on dropping samples and reporting 2.
EBrevit Brevit_StartUtterance(BrevitEngine* engine, int32_t mode, int32_t reset, int32_t,
                              uint32_t* utteranceId)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (utteranceId == nullptr)
            return EBrevit_BadArgument;
        return BrevitPriv_StartUtterance(e, mode, reset, utteranceId);
    });
}

// Ends the utterance but not the listen; the listening flag stays set. kBrevitUttCurrent stands
// for whichever id is being listened to.
EBrevit Brevit_StopUtterance(BrevitEngine* engine, uint32_t utteranceId, int32_t end)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (!e->listening || (utteranceId != kBrevitUttCurrent && utteranceId != e->listeningUtteranceId))
            return EBrevit_BadArgument;
        BrevitPriv_EndUtterance(e, end);
        return EBrevit_OK;
    });
}

// Divides a running listen into two utterances without stopping the intake. Both the front end and
// the queue carry on, and the caller gets the id of the second part.
EBrevit Brevit_SplitUtterance(BrevitEngine* engine, uint32_t* newUtteranceId)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (newUtteranceId == nullptr)
            return EBrevit_BadArgument;
        if (!e->listening)
            return EBrevit_WrongState;
        BrevitAudioInput& a = e->audioInput;
        const int32_t mode = a.queue.mode;
        const uint32_t oldId = e->listeningUtteranceId;
        const uint32_t secondCRC = a.secondSnapshotCRC;
        BrevitPriv_EndUtterance(e, 0);
        // Asked before the new utterance starts, because the answer decides below whether a
        // finished record is split or the open one has just been closed.
        const bool recorded = BrevitPriv_FindUtterance(e, oldId, nullptr) == 1;
        if (!recorded)
            BrevitPriv_CloseUtteranceRecord(e, oldId, 0);
        FE_ResetKeepWarpIndex(e->frontEnd, 1);
        // Reset is 0, so queued frames and a partial block survive into the new utterance.
        BrevitPriv_StartUtterance(e, mode, 0, newUtteranceId);
        a.secondSnapshotCRC = secondCRC;
        if (recorded) {
            // The old record is cut at the number of frames recognition has consumed, and the mark
            // moves to the read position, so frames not yet read belong to the new id.
            BrevitPriv_SplitUtteranceRecord(e, oldId, BrevitPriv_FramesConsumedSinceMark(e),
                                            *newUtteranceId);
            BrevitFrameQueue& q = a.queue;
            q.mark = q.readIndex;
            q.framesSinceMark = 0;
            q.speechStartFrame = -1;
            q.speechEndFrame = -1;
        } else {
            BrevitPriv_MarkFrameQueue(e);
        }
        return EBrevit_OK;
    });
}

EBrevit Brevit_StopListening(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit { return stopListening(e); });
}

// Accepts any number of samples and passes them on in whole blocks, holding the remainder for the
// next call. With blocks of 160, 100 samples held and 400 arriving, 60 complete the held block,
// 320 make two more and 20 are held.
EBrevit Brevit_PutWaveSamples(BrevitEngine* engine, const int16_t* samples, int32_t count,
                              int32_t* status)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (status == nullptr || count < 0)
            return EBrevit_BadArgument;
        *status = 0;
        BrevitPriv_TraceEvent(e, kBrevitTracePut);
        if (samples == nullptr)
            return EBrevit_BadArgument;
        // The samples are dropped. The status is the same 2 that reports a found end, so a caller
        // can stop sending in either case.
        if (!e->listening) {
            *status = 2;
            return EBrevit_OK;
        }
        BrevitAudioInput& a = e->audioInput;
        const int32_t block = a.blockSize;
        if (block < 1)
            return EBrevit_OK;
        int32_t used = 0;
        // The held samples are older, so their block has to be completed and pushed before the new
        // ones.
        if (a.partialCount > 0) {
            used = std::min(block - a.partialCount, count);
            std::memcpy(a.partialBlock + a.partialCount, samples, used * sizeof(int16_t));
            a.partialCount += used;
            if (a.partialCount == block) {
                // Cleared before the push, so an error return does not leave a full block that
                // would be taken for held samples.
                a.partialCount = 0;
                if (const int32_t r = BrevitPriv_PushWaveSamples(e, a.partialBlock); r != 0)
                    return r;
            }
        }
        // Whole blocks go straight from the caller's buffer. On an error the rest of the samples
        // are not taken, and *status stays 0.
        for (; count - used >= block; used += block)
            if (const int32_t r = BrevitPriv_PushWaveSamples(e, samples + used); r != 0)
                return r;
        // Reached only with the held block empty: if the new samples did not fill it, they were
        // all used above. Overwriting it from the start therefore loses nothing.
        if (used < count) {
            if (a.partialBlock == nullptr)
                a.partialBlock = static_cast<int16_t*>(
                    DVKMem_MallocOrThrow(static_cast<uint32_t>(block) * sizeof(int16_t)));
            a.partialCount = count - used;
            std::memcpy(a.partialBlock, samples + used, a.partialCount * sizeof(int16_t));
        }
        *status = BrevitPriv_ListenStatus(e);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetSampleRate(BrevitEngine* engine, int32_t* hertz)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (hertz == nullptr)
            return EBrevit_BadArgument;
        *hertz = e->frontEnd != nullptr ? FE_GetSampleRate(e->frontEnd) : 0;
        // Without a front end the rate is given as 0 along with an error status.
        return e->frontEnd != nullptr ? EBrevit_OK : EBrevit_EngineError;
    });
}

// The value is the intake block, which covers two front-end shifts when half shift is on.
EBrevit Brevit_GetNumberSamplesInFrame(BrevitEngine* engine, int32_t* samples)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (samples == nullptr)
            return EBrevit_BadArgument;
        *samples = e->audioInput.blockSize;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetFeatureCount(BrevitEngine* engine, int32_t* frames)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (frames == nullptr)
            return EBrevit_BadArgument;
        *frames = BrevitPriv_QueuedFrames(e);
        return EBrevit_OK;
    });
}

// The start comes from the end-pointer and the end from the queue. With 20 ms blocks, start frame
// 12 gives 240 ms. Frame 0 gives -1, the same as a frame not found.
EBrevit Brevit_GetUttDetInfo(BrevitEngine* engine, int32_t* startMs, int32_t* endMs)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (startMs == nullptr || endMs == nullptr)
            return EBrevit_BadArgument;
        const BrevitAudioInput& a = e->audioInput;
        const int32_t start =
            e->endPointerSettings != nullptr ? UttDet_GetStartFrame(e->endPointerSettings) : -1;
        const int32_t end = a.queue.speechEndFrame;
        *startMs = start > 0 ? a.blockDurationMs * start : -1;
        *endMs = end > 0 ? a.blockDurationMs * end : -1;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetNFramesInUtt(BrevitEngine* engine, uint32_t utteranceId, int32_t* frames)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (frames == nullptr)
            return EBrevit_BadArgument;
        *frames = BrevitPriv_UtteranceFrames(e, utteranceId, false);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetNFramesRecognizedInUtt(BrevitEngine* engine, uint32_t utteranceId,
                                         int32_t* frames)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (frames == nullptr)
            return EBrevit_BadArgument;
        *frames = BrevitPriv_UtteranceFrames(e, utteranceId, true);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetFeatureQueueStats(BrevitEngine* engine, int32_t* capacity, int32_t* fill,
                                    int32_t* maximumFill)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (capacity == nullptr || fill == nullptr || maximumFill == nullptr)
            return EBrevit_BadArgument;
        // Writes the front end's own figures first; the code below adds the engine's queue to
        // them, so the order matters.
        FE_GetFeatureQueueStats(e->frontEnd, capacity, fill, maximumFill);
        const BrevitAudioInput& a = e->audioInput;
        if (a.readingStoredUtterance) {
            // While a stored utterance is read, its frames count in place of the live queue, and
            // the capacity remains the front end's alone.
            const int32_t n = Utterance_GetNumFrames(a.queue.utteranceBuffer);
            *fill += n;
            *maximumFill += n;
        } else {
            *capacity += a.queue.capacity;
            *fill += BrevitPriv_QueuedFrames(e);
            *maximumFill += a.queue.maximumFill;
        }
        return EBrevit_OK;
    });
}

EBrevit Brevit_ClearFeatureQueueStats(BrevitEngine* engine)
{
    // Both maxima are cleared because Brevit_GetFeatureQueueStats reports their sum.
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        e->audioInput.queue.maximumFill = 0;
        FE_ClearFeatureQueueStats(e->frontEnd);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetSNRLevel(BrevitEngine* engine, int32_t* level)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (level == nullptr)
            return EBrevit_BadArgument;
        *level = FE_GetSNR(e->frontEnd);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetAverageSoundLevel(BrevitEngine* engine, int32_t* level)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (level == nullptr)
            return EBrevit_BadArgument;
        *level = FE_GetRMS(e->frontEnd);
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetChannelInfoSize(BrevitEngine* engine, int32_t* size)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (size == nullptr)
            return EBrevit_BadArgument;
        *size = FE_GetSnapshotSize(e->frontEnd);
        return EBrevit_OK;
    });
}

// The buffer must hold at least the size given by Brevit_GetChannelInfoSize; no length is passed,
// so it can't be checked here.
EBrevit Brevit_GetChannelInfo(BrevitEngine* engine, void* buffer)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (buffer == nullptr)
            return EBrevit_BadArgument;
        return FE_FillInSnapshot(e->frontEnd, buffer) != 0 ? EBrevit_OK : EBrevit_EngineError;
    });
}

EBrevit Brevit_SetChannelInfo(BrevitEngine* engine, const void* buffer)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (buffer == nullptr)
            return EBrevit_BadArgument;
        return FE_RestoreFromSnapshot(e->frontEnd, buffer) != 0 ? EBrevit_OK : EBrevit_EngineError;
    });
}

// Keeps the warp index, whereas Brevit_ResetFrontEnd puts the model's index back to 0 as well.
EBrevit Brevit_ResetChannel(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        FE_ResetKeepWarpIndex(e->frontEnd, 0);
        return EBrevit_OK;
    });
}

EBrevit Brevit_ResetFrontEnd(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        resetFrontEnd(e);
        return EBrevit_OK;
    });
}

EBrevit Brevit_ReleaseCNBuffer(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        BrevitPriv_ReleaseCNBuffer(e);
        return EBrevit_OK;
    });
}
