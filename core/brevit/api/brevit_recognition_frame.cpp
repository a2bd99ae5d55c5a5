// One frame step of a recognition pass: the next queued frame through the
// dynamic silence model and the decoder, and whether the pass is finished.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utt_det.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/decoder.h"

#include <array>

namespace {

constexpr uint8_t kTraceStep = 'P';
constexpr uint8_t kTraceFrameTaken = 'p';
constexpr int32_t kFinished = 0;
constexpr int32_t kNoMoreFrames = 1;
constexpr int32_t kProcessed = 2;
constexpr int32_t kNotReady = 3;
// Feature vectors of the models this engine loads are far shorter.
constexpr int32_t kMaxFeatureDim = 256;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

bool stopped(const BrevitEngine* e) { return e->audioInput.stopped != 0 || e->listening == 0; }

bool endOfSpeechConsumed(const BrevitEngine* e)
{
    return e->audioInput.endFound != 0 &&
           BrevitPriv_FramesConsumedSinceMark(e) >= e->audioInput.endFoundFrames;
}

// The lead-in decoder reached its frame limit: the decoder it was set up
// for takes over.
void handOver(BrevitEngine* e)
{
    BrevitRecognition& r = e->recognition;
    Decoder_UttFinish(e->currentDecoder, nullptr);
    e->currentDecoder = r.savedDecoder;
    r.leadInActive = 0;
    FE_RestartChannelMap(e->frontEnd, word(kBrevitParamChannelMapRestart));
}

// The status a decoder state gives after the decoder took a frame.
int32_t statusAfterFrame(BrevitEngine* e, int32_t state, const BrevitQueuedFrame& f)
{
    switch (state) {
    case kDecoderStateRunning: {
        if (e->audioInput.endFound != 0 && word(kBrevitParamEndOnSpeechEnd) != 0 && endOfSpeechConsumed(e))
            return kFinished;
        // The final silence ends the utterance when the end-pointer and the
        // decoder both say so; the end-pointer is only asked, not moved.
        if (f.forwardSilence > 0 && word(kBrevitParamFutureSilenceFrames) != 0 &&
            f.backwardSilence >= word(kBrevitParamSilenceBeforeEnd) && e->endPointerSettings != nullptr &&
            UttDet_CheckFinalSilence(e->endPointerSettings, f.forwardSilence, 0) == kUttDetEndFound &&
            Decoder_FESeenFinalSilence(e->currentDecoder, f.forwardSilence) == 2)
            return kFinished;
        return kProcessed;
    }
    case kDecoderStateFinishedFast:
    case kDecoderStateFinished:
    case kDecoderStateFailed:
        return kFinished;
    case kDecoderStateFrameLimit:
        handOver(e);
        return kProcessed;
    default:
        return kProcessed;
    }
}

// No frame and the decoder already done: flush it.
int32_t statusAfterFlush(BrevitEngine* e)
{
    Decoder* d = e->currentDecoder;
    Decoder_ProcessFrame(d, nullptr, nullptr);
    switch (Decoder_GetState(d)) {
    case kDecoderStateFinishedFast:
    case kDecoderStateFinished:
    case kDecoderStateFailed:
        return kFinished;
    case kDecoderStateRunning:
        if (stopped(e))
            return kNoMoreFrames;
        return Decoder_IsUtteranceDone(d) ? kProcessed : kNotReady;
    case kDecoderStateFrameLimit:
        handOver(e);
        return kProcessed;
    default:
        return kProcessed;
    }
}

void updateWarp(BrevitEngine* e, const BrevitQueuedFrame& f)
{
    AM* model = e->acousticModel0;
    uint16_t state = 0;
    if (model == nullptr || AM_GetFeatureDim(model) > kMaxFeatureDim ||
        !AM_GetBestState(model, Decoder_GetCurrentFrame(e->currentDecoder) - 1, &state) ||
        state == AM_GetSilenceStateId(model))
        return;
    std::array<uint8_t, kMaxFeatureDim> centroid{};
    AM_GetStateCentroid(model, state, centroid.data());
    // The side value holds the front end's two values for the frame: the c0
    // scale below and the ring row it was delivered from above, the row the
    // warp learns from.
    FE_UpdateCepstralWarp(e->frontEnd, centroid.data(), static_cast<int32_t>(f.sideValue >> 16));
}

// With deferred fetching the listen leaves its frames in the front end and
// the pass fetches them one by one: an empty queue then says nothing of
// what is left. Reported as not ready, the caller would wait for samples
// while frames pile up, a frame behind every block until the front end's
// ring overflows and drops the speech; the next step finds out instead.
bool framesWaitInFrontEnd(const BrevitEngine* e)
{
    const BrevitAudioInput& a = e->audioInput;
    return a.deferredFetching != 0 && !a.enrollmentFlag && e->recognitionMode != kBrevitModeDetectOnly &&
           !a.readingStoredUtterance && e->listening != 0 && a.stopped == 0 &&
           e->listeningUtteranceId == e->recognizingUtteranceId;
}

void releaseChannelMap(BrevitEngine* e)
{
    BrevitRecognition& r = e->recognition;
    if (word(kBrevitParamReleaseChannelMap) != 0 && !r.channelMapReleased &&
        Decoder_GetSilenceThresholdTime(e->currentDecoder) != -1) {
        FE_ReleaseChannelMap(e->frontEnd);
        r.channelMapReleased = 1;
    }
}

void extendFinalSilence(BrevitEngine* e)
{
    BrevitRecognition& r = e->recognition;
    const int32_t extra = e->audioInput.blockCount414;
    if (r.finalSilenceFlags == nullptr || extra == 0 || e->endPointerSettings == nullptr)
        return;
    bool any = false;
    for (int32_t i = 0; i < r.constraintCount && !any; ++i)
        any = r.finalSilenceFlags[i] != 0;
    if (!any)
        return;
    const int32_t extended = Decoder_ExtendFinalSilence(e->currentDecoder);
    UttDet_SetExtraSilenceFrames(e->endPointerSettings, extended != 0 ? extra : 0);
}

} // namespace

int32_t BrevitPriv_RecognitionFrameStep(BrevitEngine* e, int32_t* status)
{
    BrevitRecognition& r = e->recognition;
    const int32_t internal = e->recognitionMode;
    const bool detectOnly = internal == kBrevitModeDetectOnly;
    const bool enrollment = e->enrollment.sessionActive != 0 &&
                            (internal == kBrevitModeEnrollment || internal == kBrevitModeEnrollment2);
    *status = kProcessed;
    BrevitQueuedFrame f{};
    const bool taken = BrevitPriv_NextQueuedFrame(e, &f, true);
    if (taken)
        BrevitPriv_TraceEvent(e, kTraceFrameTaken);
    r.lastFrame = taken ? f.frame : nullptr;
    r.lastSilence = f.silence;
    int32_t result = 0;
    Decoder* d = e->currentDecoder;
    bool decoderCalled = false;
    if (enrollment) {
        result = BrevitPriv_SegmentFrame(e, taken ? &f : nullptr, status);
        if (*status == kProcessed && !BrevitPriv_HasQueuedFrames(e) && e->listening)
            *status = kNotReady;
    } else if (!taken) {
        if (detectOnly || d == nullptr || !Decoder_IsUtteranceDone(d)) {
            if (stopped(e))
                *status = kNoMoreFrames;
            else
                *status = endOfSpeechConsumed(e) ? kFinished : kNotReady;
        } else {
            *status = statusAfterFlush(e);
            decoderCalled = true;
        }
    } else {
        if (e->dynamicSilence != 0)
            AM_UpdateDynamicSilenceModel(e->acousticModel0, f.frame, f.silence);
        if (detectOnly || d == nullptr) {
            *status = e->audioInput.endFound != 0 ? kFinished : kProcessed;
        } else {
            const auto side = static_cast<int32_t>(f.sideValue);
            Decoder_ProcessFrame(d, f.frame, &side);
            decoderCalled = true;
            *status = statusAfterFrame(e, Decoder_GetState(d), f);
        }
    }
    if (!enrollment && taken && !detectOnly && e->audioInput.deferredFetching != 0 &&
        !e->audioInput.readingStoredUtterance && e->currentDecoder != nullptr)
        updateWarp(e, f);
    if (*status == kProcessed && !detectOnly && !BrevitPriv_HasQueuedFrames(e) && !framesWaitInFrontEnd(e)) {
        if (stopped(e))
            *status = kNoMoreFrames;
        else if (e->currentDecoder == nullptr || !Decoder_IsUtteranceDone(e->currentDecoder))
            *status = kNotReady;
    }
    if (decoderCalled && e->currentDecoder != nullptr)
        releaseChannelMap(e);
    if (!detectOnly && !enrollment && e->recognitionRunning && e->currentDecoder != nullptr)
        extendFinalSilence(e);
    if (*status == kFinished || *status == kNoMoreFrames)
        r.finished = 1;
    return result;
}

EBrevit Brevit_ProcessFrame(BrevitEngine* engine, int32_t* status)
{
    return BrevitPriv_Call(engine, [status](BrevitEngine* e) -> EBrevit {
        BrevitPriv_TraceEvent(e, kTraceStep);
        EBrevit result = EBrevit_OK;
        if (status == nullptr) {
            result = EBrevit_BadArgument;
        } else if (!e->recognitionRunning) {
            *status = kFinished;
            result = EBrevit_WrongState;
        } else {
            result = BrevitPriv_RecognitionFrameStep(e, status);
        }
        BrevitPriv_TraceEndStamp(e);
        return result;
    });
}
