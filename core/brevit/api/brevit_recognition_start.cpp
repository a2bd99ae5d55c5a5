// The start of a recognition pass: an utterance, a mode and a set of
// constraints bound to a decoder.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/frontend/utt_det.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Checks a start request, binds a decoder to its constraints and leaves the engine ready for frame
// steps. Control runs from argument checks through mode mapping to either the enrollment
// segmenters or bindDecoder and the rejection thresholds, and then to finishStart, which picks the
// end-pointer and the audio source. recognitionRunning is cleared on entry and set only as the
// last act of finishStart, so a refused start never looks like a running pass. The caller's mode
// stays in modeArgument while the mapped one goes to recognitionMode, and later choices use one or
// the other.
constexpr uint8_t kTraceStart = 'r';

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Empties a list for the coming pass; a full reset also clears what the
// previous pass left in its per-pass words.
void resetList(BrevitChoiceList* list, bool full)
{
    if (list == nullptr)
        return;
    list->count = -1;
    list->intervalFirstWord = 0;
    list->intervalLastWord = kBrevitChoiceIntervalAll;
    list->confidence = 0;
    list->rejectionScore = 0;
    // startRecognizing asks for the full reset on entry; finishStart repeats only the short one
    // once the decoder is bound.
    if (full) {
        list->recentWordCount = 0;
        list->passWord1 = 0;
        list->passWord2 = -1;
    }
}

void forgetMergedConstraint(BrevitEngine* e)
{
    Constraint* merged = e->recognition.mergedConstraint;
    // The decoders must drop their reference before the manager deletes the constraint, or they
    // would keep a pointer to freed memory. The caller has checked that there is one.
    for (Decoder* d : {e->decoder0, e->decoder4, e->decoder1})
        if (d != nullptr)
            Decoder_ForgetConstraint(d, merged);
    ConstraintManager_DeleteConstraint(e->constraintManager, merged);
    e->recognition.mergedConstraint = nullptr;
}

Decoder* decoderFor(const BrevitEngine* e, int32_t internal)
{
    switch (internal) {
    case 3:
        // Mode 3 falls back to decoder1 when the engine has no decoder3. A null returned from this
        // function makes bindDecoder refuse the start.
        return e->decoder3 != nullptr ? e->decoder3 : e->decoder1;
    case kBrevitModeEnrollment:
    case kBrevitModeEnrollment2:
        return e->decoder1;
    case kBrevitModeLeadIn:
        return e->decoder4;
    case kBrevitModeDetectOnly:
        return nullptr;
    default:
        return e->decoder0;
    }
}

bool isEnrollmentMode(int32_t internal)
{
    return internal == kBrevitModeEnrollment || internal == kBrevitModeEnrollment2;
}

EBrevit refuse(BrevitEngine* e, EBrevit result)
{
    // Later calls test currentDecoder for null, so a refused start must not leave one chosen.
    e->currentDecoder = nullptr;
    return result;
}

void keepLeftContext(BrevitEngine* e, int32_t count, const VocId* ids)
{
    BrevitRecognition& r = e->recognition;
    const int32_t kept = std::min(count, kBrevitMaxLeftContext);
    r.leftContextCount = kept;
    for (int32_t i = 0; i < kept; ++i) {
        // Keeps the last ids, in their order: with room for 3 and 5 given, count - kept is 2 and
        // ids 2, 3 and 4 are stored. leftActiveIds runs parallel to leftContext and is what the
        // decoder receives.
        r.leftContext[i] = ids[count - kept + i];
        r.leftActiveIds[i] = static_cast<uint16_t>(Voc_GetActiveId(e->vocabulary, r.leftContext[i]));
    }
}

void fillFinalSilenceFlags(BrevitEngine* e, Constraint* const* constraints, int32_t count)
{
    BrevitRecognition& r = e->recognition;
    DVKMem_Free(r.finalSilenceFlags);
    DVKMem_Free(r.finalSilenceValues);
    // Nulled before the new allocations, which may throw; otherwise the engine would be left
    // holding freed pointers.
    r.finalSilenceFlags = nullptr;
    r.finalSilenceValues = nullptr;
    // The extra element keeps the size above zero when there are no constraints.
    const auto bytes = static_cast<uint32_t>((count + 1) * sizeof(int32_t));
    r.finalSilenceFlags = static_cast<int32_t*>(DVKMem_CallocOrThrow(bytes));
    r.finalSilenceValues = static_cast<int32_t*>(DVKMem_CallocOrThrow(bytes));
    Constraint_FindFirstFlaggedClass(constraints, count, r.finalSilenceFlags, r.finalSilenceValues);
}

// Steps 10 to 12 over the pass's constraints, looked up into scratch memory
// the caller releases.
EBrevit bindDecoder(BrevitEngine* e, int32_t count, const int32_t* indices, int32_t& internal)
{
    BrevitRecognition& r = e->recognition;
    // Gives an empty constraint list a valid one-slot array, so constraints is never null.
    Constraint* scratch[1] = {nullptr};
    Constraint** constraints = scratch;
    if (count > 0)
        constraints = static_cast<Constraint**>(DVKTempMem_Malloc(static_cast<uint32_t>(count * sizeof(Constraint*))));
    for (int32_t i = 0; i < count; ++i) {
        // startRecognizing has already looked up each index and limited count to
        // kBrevitMaxConstraints, so the entries found here are not null.
        constraints[i] = ConstraintManager_GetConstraint(e->constraintManager, indices[i]);
        r.constraintIndices[i] = indices[i];
    }
    r.constraintCount = count;
    const int32_t mode = r.modeArgument;
    if ((mode == 3 || mode == 5) && Decoder_CountStateTableConstraints(constraints, count) > 0 && mode == 3 &&
        word(kBrevitParamDecoderKind6) != 0) {
        // Mode 3 changes to the state-table mode when at least one constraint is of that kind and
        // the parameter allows it. internal is a reference, so finishStart sees the change, and
        // recognitionMode is updated for the frame steps.
        internal = kBrevitModeStateTable;
        e->recognitionMode = internal;
    }
    // Done before the merge, while the list still holds the caller's own constraints.
    if (word(kBrevitParamGarbageEnd) != 0 || word(kBrevitParamBlockDuration) != 0)
        fillFinalSilenceFlags(e, constraints, count);
    bool allTranscription = internal != 2 && count > 0;
    for (int32_t i = 0; i < count && allTranscription; ++i)
        allTranscription = Constraint_GetTranscriptionFlag(constraints[i]) != 0;
    EBrevit result = EBrevit_OK;
    if (count > 1 && word(kBrevitParamMergeClassPairs) != 0) {
        // A null result means no merge took place, and the pass goes on with the separate
        // constraints.
        Constraint* merged = ClassPairConstraint_MergeConstraints(constraints, count);
        if (merged != nullptr) {
            const int32_t index = ConstraintManager_AddConstraint(e->constraintManager, merged, 0);
            if (index < 0) {
                // The manager never took it: it is this pass's to free.
                Constraint_Delete(merged, 0);
                result = EBrevit_EngineError;
            } else {
                // Remembered so that the next start can make the decoders forget it and delete it.
                // From here the pass has one constraint, whatever number the caller gave.
                r.mergedConstraint = merged;
                constraints[0] = merged;
                count = 1;
                r.constraintCount = 1;
                r.constraintIndices[0] = index;
            }
        }
    }
    Decoder* decoder = decoderFor(e, internal);
    const bool needsConstraint = internal == 3 || internal == kBrevitModeStateTable;
    if (result == EBrevit_OK && (decoder == nullptr || (needsConstraint && count == 0)))
        result = EBrevit_BadArgument;
    if (result == EBrevit_OK) {
        const int32_t a = allTranscription ? 2 : 0;
        auto init = [&](Decoder* d, int32_t m) {
            return Decoder_UttInit(d, r.leftContextCount, r.leftActiveIds, count, constraints, m, a,
                                   word(kBrevitParamUttInitWordB), word(kBrevitParamUttInitWordC),
                                   word(kBrevitParamRealignOnRescore));
        };
        e->currentDecoder = decoder;
        DecoderHandle handle = init(decoder, internal);
        // The chosen decoder is initialised first, so it is ready when the lead-in reaches its
        // frame limit and handOver switches to savedDecoder. Until then the lead-in decoder takes
        // the frames.
        if (e->decoder4 != nullptr) {
            r.savedDecoder = decoder;
            r.leadInActive = 1;
            e->currentDecoder = e->decoder4;
            handle = init(e->decoder4, kBrevitModeLeadIn);
        }
        if (handle == 0)
            result = EBrevit_BadArgument;
    }
    return result;
}

// A threshold at the engine's sensitivity: each step of 10 moves it by the
// rejection scale.
int32_t rejectionThreshold(const BrevitEngine* e, int32_t base)
{
    // With scale 50, sensitivity 20 and base 300 this is 50 * -20 / 10 = -100, giving 200. The
    // product is formed in 64 bits because two 32-bit factors can overflow, and the division drops
    // any fraction towards zero.
    const int64_t scaled = int64_t{word(kBrevitParamRejectionScale)} * -int64_t{e->rejectionSensitivity} / 10;
    return static_cast<int32_t>(scaled + base);
}

// Step 14: the pass reads its utterance from the queue's utterance buffer
// when it is kept there, else from live audio.
EBrevit finishStart(BrevitEngine* e, uint32_t utteranceId, int32_t internal, bool session)
{
    BrevitRecognition& r = e->recognition;
    BrevitAudioInput& a = e->audioInput;
    resetList(BrevitPriv_CurrentChoiceList(e), false);
    r.finished = 0;
    for (UttDet& det : e->endPointers)
        UttDet_Reset(&det);
    const int32_t mode = r.modeArgument;
    // End-pointer 0 serves enrollment, 3 detect-only, 2 the caller's modes 1 and 7, and 1 the
    // rest. The test uses the caller's mode, not the mapped one.
    const int32_t active = session ? 0 : internal == kBrevitModeDetectOnly ? 3 : (mode == 1 || mode == 7) ? 2 : 1;
    e->endPointerSettings = &e->endPointers[active];
    a.endFound = 0;
    a.endFoundFrames = -1;
    a.readingStoredUtterance = 1;
    if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId)) {
        a.readingStoredUtterance = 0;
        // Only the newest utterance can come from live audio: with the counter at 8, id 7 is
        // accepted and id 5, if it is not queued, is refused.
        if (utteranceId + 1 != e->utteranceCounter)
            return refuse(e, EBrevit_NoSuchUtterance);
        e->listeningUtteranceId = utteranceId;
    }
    e->recognitionRunning = 1;
    return EBrevit_OK;
}

EBrevit startRecognizing(BrevitEngine* e, uint32_t utteranceId, int32_t mode, int32_t leftContextCount,
                         const VocId* leftContextIds, int32_t constraintCount, const int32_t* constraintIndices)
{
    BrevitRecognition& r = e->recognition;
    r.finished = 0;
    e->recognitionRunning = 0;
    // Without the recognition data only detect-only may start, as it needs neither choice list nor
    // left-context store.
    const bool ready = e->recognitionStarted != 0;
    if (ready)
        resetList(BrevitPriv_CurrentChoiceList(e), true);
    else if (mode != kBrevitModeDetectOnly)
        return EBrevit_WrongState;
    if (e->decoderKindFlag != 0 && mode != kBrevitModeDetectOnly)
        return EBrevit_WrongState;
    // Negative counts would index out of range further on.
    if ((leftContextIds == nullptr && leftContextCount > 0) || leftContextCount < 0 || constraintCount < 0 ||
        constraintCount > kBrevitMaxConstraints || mode == 0 || (constraintIndices == nullptr && constraintCount > 0))
        return refuse(e, EBrevit_BadArgument);
    e->recognizingUtteranceId = utteranceId;
    // Applied only to the utterance being listened to. The test must come before finishStart,
    // which may change listeningUtteranceId.
    if (e->dynamicSilence != 0 && utteranceId == e->listeningUtteranceId && mode != 7)
        AM_ApplyDynamicSilenceModel(e->acousticModel0, word(kBrevitParamResetWarpIndex) != 0 ||
                                                           word(kBrevitParamResetKeepWarpIndex) != 0);
    // A provisional choice: bindDecoder or the enrollment branch replaces it, while detect-only
    // keeps it and the frame step passes it no frames.
    e->currentDecoder = e->decoder0;
    r.modeArgument = mode;
    int32_t internal = BrevitPriv_MapRecognitionMode(mode);
    e->recognitionMode = internal;
    r.leadInActive = 0;
    r.savedDecoder = nullptr;
    r.constraintCount = 0;
    // The previous pass's merged constraint goes before bindDecoder can store another, so the
    // single pointer never loses one.
    if (r.mergedConstraint != nullptr)
        forgetMergedConstraint(e);
    const bool session = e->enrollment.sessionActive != 0;
    // Refuses both mismatches: an open session with an ordinary mode is a wrong state, and an
    // enrollment mode without a session has no data.
    if (session != isEnrollmentMode(internal))
        return refuse(e, session ? EBrevit_WrongState : EBrevit_NoData);
    EBrevit result = EBrevit_OK;
    if (session) {
        e->currentDecoder = e->decoder1;
        result = BrevitPriv_StartPronunciationSegmenters(e);
    } else {
        if (ready) {
            // Every index is checked before anything is bound, so a bad one at the end of the list
            // leaves no decoder half set up.
            for (int32_t i = 0; i < constraintCount; ++i)
                if (ConstraintManager_GetConstraint(e->constraintManager, constraintIndices[i]) == nullptr)
                    return refuse(e, EBrevit_BadArgument);
            keepLeftContext(e, leftContextCount, leftContextIds);
        }
        if (internal != kBrevitModeDetectOnly) {
            const uint32_t mark = DVKTempMem_GetMark();
            result = bindDecoder(e, constraintCount, constraintIndices, internal);
            // The pointer array is needed only during binding. Releasing it before the result is
            // tested covers success and failure alike.
            DVKTempMem_ReleaseToMark(mark);
            if (result != EBrevit_OK)
                return refuse(e, result);
            if (Decoder_SetRejectionParameters(e->currentDecoder, word(kBrevitParamRecognitionRejection),
                                               rejectionThreshold(e, word(kBrevitParamRejectionBase))) == 0)
                return refuse(e, EBrevit_BadArgument);
            e->currentDecoder->loopThreshold = rejectionThreshold(e, word(kBrevitParamLoopRejectionBase));
            // A base of zero leaves the decoder's own threshold untouched; the same holds for the
            // three optional thresholds that follow.
            if (word(kBrevitParamWordLoopRejectionBase) != 0)
                e->currentDecoder->wordLoopThreshold =
                    rejectionThreshold(e, word(kBrevitParamWordLoopRejectionBase));
            if (word(kBrevitParamWordFrameLoopRejectionBase) != 0)
                e->currentDecoder->wordFrameLoopThreshold =
                    rejectionThreshold(e, word(kBrevitParamWordFrameLoopRejectionBase));
            if (word(kBrevitParamOrderedWordLoopRejectionBase) != 0)
                e->currentDecoder->orderedWordLoopThreshold =
                    rejectionThreshold(e, word(kBrevitParamOrderedWordLoopRejectionBase));
            if (word(kBrevitParamFrameLoopRejectionBase) != 0) {
                e->currentDecoder->frameLoopThreshold =
                    rejectionThreshold(e, word(kBrevitParamFrameLoopRejectionBase));
                // The gate has no test of its own: it is set only together with the frame loop
                // threshold.
                e->currentDecoder->frameGarbageGate = rejectionThreshold(e, word(kBrevitParamFrameGarbageGateBase));
            }
        }
    }
    const EBrevit started = finishStart(e, utteranceId, internal, session);
    return started != EBrevit_OK ? started : result;
}

} // namespace

EBrevit Brevit_StartRecognizing(BrevitEngine* engine, uint32_t utteranceId, int32_t mode,
                                int32_t leftContextCount, const VocId* leftContextIds,
                                int32_t constraintCount, const int32_t* constraintIndices)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        BrevitPriv_TraceEvent(e, kTraceStart);
        // Refusals come back as a value, so the end stamp below is written for them too.
        const EBrevit result = startRecognizing(e, utteranceId, mode, leftContextCount, leftContextIds,
                                                constraintCount, constraintIndices);
        BrevitPriv_TraceEndStamp(e);
        return result;
    });
}
