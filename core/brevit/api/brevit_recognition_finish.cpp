// The end of a recognition pass, and the decoders' preparation and tuning
// between passes.
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_watchdog.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/decoder.h"

#include <initializer_list>

namespace {

// Ends a pass by running the remaining frames through the decoder, updating the utterance table,
// closing the utterance in the decoder or the enrollment, and building the choice list. The steps
// share currentDecoder, recognizingUtteranceId and recognitionRunning, which the start of the pass
// set. The remaining entry points work on the decoders and classes directly: one fills caches and
// prepares classes ahead of a pass, the other sets the computation level.
constexpr uint8_t kTraceStop = 'R';

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

void resetSegmentations(Decoder* d)
{
    if (d->workingSegmentation != nullptr)
        Segmentation_Reset(d->workingSegmentation);
    if (d->bestSegmentation != nullptr)
        Segmentation_Reset(d->bestSegmentation);
}

// Whether the decoder still has frames to take before its result is read.
bool needsDrain(Decoder* d, int32_t reject, int32_t status)
{
    switch (Decoder_GetState(d)) {
    case kDecoderStateFinishedFast:
    case kDecoderStateFailed:
        return false;
    case kDecoderStateFinished:
        if (reject)
            Decoder_SetRejected(d);
        return false;
    case kDecoderStateRunning:
        if (reject) {
            // A rejected pass is marked and left where it is; its remaining frames are not
            // decoded.
            Decoder_SetRejected(d);
            return false;
        }
        return true;
    default:
        // Any other state, such as the lead-in's frame limit, drains when status is 2, as in an
        // ordinary pass, and not in a detect-only pass, where the caller set it to 0.
        return status != 0;
    }
}

// Frame steps until the pass says it is finished or has no frame; the
// watchdog may end it, rejecting the result.
int32_t drain(BrevitEngine* e, int32_t* status)
{
    for (;;) {
        // Asked before every step, so a long queue cannot hold the call. The 0 returned is no
        // error: the caller still updates the table and builds its result.
        if (DVKWatchDog_Call()) {
            if (e->currentDecoder != nullptr)
                Decoder_SetRejected(e->currentDecoder);
            return 0;
        }
        const int32_t result = BrevitPriv_RecognitionFrameStep(e, status);
        // Status 2 means a frame was processed and the loop goes on. Not ready (3) ends it too,
        // because a stop does not wait for more audio.
        if (result != 0 || *status == 0 || *status == 1 || *status == 3)
            return result;
    }
}

void updateUtteranceTable(BrevitEngine* e, uint32_t id)
{
    BrevitUttRecord* record = nullptr;
    if (BrevitPriv_FindUtterance(e, id, &record) == 0)
        BrevitPriv_CloseUtteranceRecord(e, id, 1);
    // The lookup is repeated because record must point at an entry before it is read below. Frames
    // are counted only for the utterance being listened to.
    if (id != e->listeningUtteranceId || BrevitPriv_FindUtterance(e, id, &record) == 0)
        return;
    const int32_t consumed = BrevitPriv_FramesConsumedSinceMark(e);
    // The count only grows: 120 consumed against 100 recorded stores 120, while 80 leaves the 100.
    if (consumed > static_cast<int32_t>(record->recognizedFrames))
        BrevitPriv_SetUttRecognizedFrames(e, id, consumed);
}

int32_t finishEnrollment(BrevitEngine* e, uint32_t id)
{
    int32_t outcome = 0;
    const int32_t result = BrevitPriv_FinishEnrollmentUtterance(e, id, &outcome);
    // Outcomes 3, 4 and 1 become the codes 1, 2 and 12 and take precedence over the call's own
    // result, which is returned for the rest.
    switch (outcome) {
    case 3:
        return 1;
    case 4:
        return 2;
    case 1:
        return 12;
    default:
        return result;
    }
}

} // namespace

int32_t BrevitPriv_FinishUtterance(BrevitEngine* e, int32_t reject)
{
    if (e->decoderKindFlag != 0)
        return 0;
    int32_t status = 2;
    if (!e->recognitionRunning) {
        // With no pass running, both decoders are still marked rejected and their segmentations
        // cleared, so an earlier result does not linger.
        for (Decoder* d : {e->decoder0, e->decoder1})
            if (d != nullptr) {
                Decoder_SetRejected(d);
                resetSegmentations(d);
            }
        return 0;
    }
    const uint32_t id = e->recognizingUtteranceId;
    const int32_t internal = e->recognitionMode;
    const bool detectOnly = internal == kBrevitModeDetectOnly;
    const bool enrollment = e->enrollment.sessionActive != 0 &&
                            (internal == kBrevitModeEnrollment || internal == kBrevitModeEnrollment2);
    if (detectOnly)
        status = 0;
    int32_t result = 0;
    if (e->currentDecoder != nullptr) {
        // Enrollment drains whatever reject says, since needsDrain is then not evaluated.
        if (enrollment || needsDrain(e->currentDecoder, reject, status))
            result = drain(e, &status);
        // Comes after the drain, so the consumed count includes the frames just taken.
        updateUtteranceTable(e, id);
        if (enrollment) {
            const int32_t finished = finishEnrollment(e, id);
            // An error from the drain wins over the enrollment outcome.
            result = result != 0 ? result : finished;
        } else if (!detectOnly) {
            Utterance* buffer = BrevitPriv_LoadQueuedUtterance(e, id) ? e->audioInput.queue.utteranceBuffer : nullptr;
            Decoder_UttFinish(e->currentDecoder, buffer);
        }
    }
    // Cleared before the error return, so a failed finish ends the pass as well.
    e->recognitionRunning = 0;
    if (result != 0)
        return result;
    if (detectOnly)
        return 0;
    int32_t count = 0;
    return BrevitPriv_BuildChoiceList(e, id, &count);
}

EBrevit Brevit_StopRecognizing(BrevitEngine* engine, int32_t reject)
{
    return BrevitPriv_Call(engine, [reject](BrevitEngine* e) {
        BrevitPriv_TraceEvent(e, kTraceStop);
        const EBrevit result = BrevitPriv_FinishUtterance(e, reject);
        BrevitPriv_TraceEndStamp(e);
        return result;
    });
}

EBrevit Brevit_PrecomputeStartRecognizing(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [](BrevitEngine* e) {
        if (word(kBrevitParamPrecomputePronCache) != 0 && e->decoder1 != nullptr)
            Decoder_FillPronCacheAllClasses(e->decoder1, e->classManager, 1);
        if (word(kBrevitParamPrecomputeClasses) != 0)
            ClassManager_PrecomputeClasses(e->classManager);
        // The classes as the next pass will prepare them: a class that cannot
        // be prepared (a phrase class without its index, no memory) fails
        // every pass, so the caller hears it here and not as a success.
        if (e->classManager != nullptr && ClassManager_PrepareForRecognition(e->classManager, 0) == 0)
            return EBrevit_EngineError;
        return EBrevit_OK;
    });
}

EBrevit Brevit_SetComputation(BrevitEngine* engine, int32_t level)
{
    return BrevitPriv_Call(engine, [level](BrevitEngine* e) {
        // Only the extremes reach the decoders: 2 becomes 1, -2 becomes -1, and levels such as 1
        // or -1 become 0. The engine records the level as given.
        const int32_t passed = level == 2 ? 1 : level == -2 ? -1 : 0;
        for (Decoder* d : {e->decoder0, e->decoder1})
            if (d != nullptr)
                Decoder_SetComputation(d, passed);
        e->recognition.computationLevel = level;
        return EBrevit_OK;
    });
}
