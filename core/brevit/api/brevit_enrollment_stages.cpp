// The front-end pass and the acoustic adaptation stage of an enrollment
// session, and what every stage shares.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enroll_phrases.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>

// Carries out the front-end pass and the adaptation stage, and holds the helpers that the warp
// search shares. Starting a stage stops any running recognition, clears the phrase and the audio,
// sets rejection, and marks the stage pending once nothing can fail any more. The front-end pass
// lets the front end go on learning and keeps a snapshot for undoing that. Adaptation feeds a
// reading to the decoders as it arrives; in batch mode it also keeps the utterance with its words,
// and the end of the stage runs over the kept ones again with the end kind.
int32_t BrevitPriv_EnrollStopAndFinish(BrevitEngine* e)
{
    if (e->listening) {
        const EBrevit r = Brevit_StopListening(e);
        if (r != EBrevit_OK)
            return r;
    }
    if (e->recognitionRunning)
        return BrevitPriv_FinishUtterance(e, 1);
    return 0;
}

bool BrevitPriv_EnrollSetRejection(Decoder* decoder)
{
    return Decoder_SetRejectionParameters(decoder, EnrollWord(kEnrollWordRejectionOn),
                                          EnrollWord(kEnrollWordRejectionMargin)) != 0;
}

void BrevitPriv_EnrollSetActive(BrevitEngine* e, int32_t active)
{
    // The two flags must stay equal, so change them through this function and not one by one.
    e->enrollment.sessionActive = active;
    e->audioInput.enrollmentFlag = active;
}

void BrevitPriv_EnrollEmptyAudio(BrevitEngine* e)
{
    BrevitPriv_ResetWaveHistory(e);
    e->audioInput.waveFrames = 0;
}

int32_t BrevitPriv_EnrollDecoders(BrevitEngine* e, Decoder* decoders[3], AM* models[3])
{
    // Fills the arrays without gaps: with decoder3 but no decoder2, the third decoder and its
    // model land in slot 1 and the count is 2. Entries from the count on are not set, so callers
    // loop to the returned count.
    int32_t n = 0;
    decoders[n] = e->decoder1;
    models[n++] = e->acousticModel0;
    if (e->decoder2 != nullptr) {
        decoders[n] = e->decoder2;
        models[n++] = e->acousticModel1;
    }
    if (e->decoder3 != nullptr) {
        decoders[n] = e->decoder3;
        models[n++] = e->acousticModel2;
    }
    return n;
}

void BrevitPriv_EnrollmentKind(int32_t value, int32_t fallbackKind, int32_t* kind, int32_t* flag)
{
    static constexpr int32_t kKinds[6] = {0, 1, 2, 1, 3, 3};
    static constexpr int32_t kFlags[6] = {0, 0, 0, 1, 0, 1};
    // Value 3 gives kind 1 with flag 1, while 1 gives the same kind with flag 0. A value of 6 is
    // out of range and gives fallbackKind with flag 0.
    if (value < 0 || value > 5) {
        *kind = fallbackKind;
        *flag = 0;
        return;
    }
    *kind = kKinds[value];
    *flag = kFlags[value];
}

// ---- front-end pass ---------------------------------------------------------------------

int32_t BrevitPriv_StartFrontEndPass(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    if (const int32_t r = BrevitPriv_EnrollStopAndFinish(e); r != 0)
        return r;
    n.stageCount = 0;
    n.wordCount = 0;
    BrevitPriv_EnrollEmptyAudio(e);
    e->audioInput.recordAudio = 0;
    // Remembers whether this call allocated the snapshot, so that a failed start below frees its
    // own allocation and leaves an earlier one in place.
    const bool made = n.frontEndSnapshot == nullptr;
    if (made) {
        n.frontEndSnapshot = static_cast<uint8_t*>(
            DVKMem_Malloc(static_cast<uint32_t>(FE_GetSnapshotSize(e->frontEnd))));
        if (n.frontEndSnapshot == nullptr)
            return 2;
    }
    int32_t result = 0;
    // The snapshot is taken before any reading of the pass, since it is the state that abandoning
    // goes back to.
    if (!FE_FillInSnapshot(e->frontEnd, n.frontEndSnapshot))
        result = 1;
    else if (!BrevitPriv_EnrollSetRejection(e->decoder1))
        result = 4;
    if (result != 0) {
        if (made) {
            DVKMem_Free(n.frontEndSnapshot);
            n.frontEndSnapshot = nullptr;
        }
        return result;
    }
    BrevitPriv_EnrollSetActive(e, 1);
    n.state = 1;
    n.frontEndPending = 1;
    return 0;
}

int32_t BrevitPriv_CountFrontEndUtterance(BrevitEngine* e)
{
    // Compares nothing itself: processReading checks the count against the length and ends the
    // pass.
    e->enrollment.stageCount += 1;
    return 0;
}

int32_t BrevitPriv_EndFrontEndPass(BrevitEngine* e, int32_t abandon)
{
    BrevitEnrollment& n = e->enrollment;
    if (abandon == 0) {
        if (!n.sessionActive)
            return 11;
        // Completing drops the snapshot without restoring it, which keeps what the front end
        // learned from the readings.
        DVKMem_Free(n.frontEndSnapshot);
        n.frontEndSnapshot = nullptr;
        n.state = 2;
        n.frontEndPending = 2;
        if (!n.continueToAdaptation)
            BrevitPriv_EnrollSetActive(e, 0);
        return 0;
    }
    int32_t result = 0;
    // A completed pass has pending 2 and no snapshot, so abandoning it would return 1. That is why
    // endSession calls here only while the flag is 1.
    if (n.frontEndPending != 0) {
        if (n.frontEndSnapshot == nullptr || !FE_RestoreFromSnapshot(e->frontEnd, n.frontEndSnapshot))
            result = 1;
    }
    DVKMem_Free(n.frontEndSnapshot);
    n.frontEndSnapshot = nullptr;
    n.frontEndPending = 0;
    return result;
}

// ---- acoustic adaptation stage --------------------------------------------------------------

int32_t BrevitPriv_StartAdaptationStage(BrevitEngine* e, int32_t startKind, int32_t endKind)
{
    BrevitEnrollment& n = e->enrollment;
    // Kind 0 is refused before recognition is stopped or anything else is touched.
    if (startKind == 0)
        return 4;
    if (const int32_t r = BrevitPriv_EnrollStopAndFinish(e); r != 0)
        return r;
    n.startKind = startKind;
    n.endKind = endKind;
    // A list left from an earlier start is deleted before the new one is made. Its size follows
    // the phrase count, with 1 as the least when there is no phrase set.
    if (n.batchAdaptation) {
        UtteranceList_Delete(n.keptUtterances);
        const int32_t phrases = n.phrases != nullptr ? n.phrases->count : 0;
        n.keptUtterances = UtteranceList_Create(std::max(phrases, 1));
        if (n.keptUtterances == nullptr)
            return 2;
    }
    n.stageCount = 0;
    n.wordCount = 0;
    BrevitPriv_EnrollEmptyAudio(e);
    e->audioInput.recordAudio = 0;

    Decoder* decoders[3];
    AM* models[3];
    const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
    for (int32_t i = 0; i < count; ++i)
        AM_StartEnrollmentSession(models[i]);
    int32_t kind = 0;
    int32_t flag = 0;
    BrevitPriv_EnrollmentKind(startKind, 0, &kind, &flag);
    bool ok = true;
    // Rejection is set on the decoders first and adaptation is switched on in a second loop, so
    // refused rejection settings stop the start before any decoder begins to adapt.
    for (int32_t i = 0; i < count && ok; ++i)
        ok = BrevitPriv_EnrollSetRejection(decoders[i]);
    for (int32_t i = 0; i < count && ok; ++i)
        ok = Decoder_SegmentAndAdapt(decoders[i], kind, flag) != 0;
    if (!ok) {
        // Nothing of the stage stays behind a refused start.
        for (int32_t i = 0; i < count; ++i) {
            Decoder_ResetAdaptation(decoders[i]);
            AM_EndEnrollmentSession(models[i]);
        }
        UtteranceList_Delete(n.keptUtterances);
        n.keptUtterances = nullptr;
        return 4;
    }
    BrevitPriv_EnrollSetActive(e, 1);
    n.adaptPending = 1;
    n.state = 6;
    return 0;
}

namespace {

// The pass's utterance, loaded and rewound; null when the store lost it.
Utterance* passUtterance(BrevitEngine* e)
{
    // The returned utterance belongs to the input queue's buffer. Callers borrow it and must not
    // free it.
    if (!BrevitPriv_LoadQueuedUtterance(e, e->recognizingUtteranceId))
        return nullptr;
    Utterance* u = e->audioInput.queue.utteranceBuffer;
    if (u != nullptr)
        Utterance_Rewind(u);
    return u;
}

bool keep(BrevitEngine* e, Utterance* u)
{
    // The words are stored with the utterance because n.wordIds is overwritten by the next phrase,
    // while the kept readings are used at the end of the stage. Outside batch mode there is
    // nothing to store, and the result is true so that the reading is still used.
    BrevitEnrollment& n = e->enrollment;
    if (!n.batchAdaptation)
        return true;
    return n.keptUtterances != nullptr &&
           UtteranceList_Add(n.keptUtterances, u, n.wordCount, n.wordIds) != 0;
}

// The segmenter record with the lowest score below "none"; on equal scores
// the lower pronunciation wins. Null when every one failed.
const BrevitPronSegmenter* bestPronunciation(const BrevitEnrollment& n)
{
    const BrevitPronSegmenter* best = nullptr;
    // Scores of 500, 300 and 300 with pronunciation ids 4, 7 and 2 select the third record: 300
    // beats 500, then id 2 beats id 7.
    for (int32_t i = 0; i < n.pronSegmenterCount; ++i) {
        const BrevitPronSegmenter& r = n.pronSegmenters[i];
        if (r.score >= kDecoderNoScore)
            continue;
        if (best == nullptr || r.score < best->score ||
            (r.score == best->score && r.pronId < best->pronId))
            best = &r;
    }
    return best;
}

} // namespace

// Without pronunciation segmenters the decoders in use adapt in turn until one fails. With them,
// decoder1 alone adapts, along the segmentation of the best pronunciation. Returns 0 when the
// reading was used, 2 when memory ran out and 12 when it was not used.
int32_t BrevitPriv_AdaptOnEnrollmentUtterance(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    bool used = false;
    bool memory = false;
    if (n.pronSegmenterCount < 1) {
        Utterance* u = n.wordCount > 0 ? passUtterance(e) : nullptr;
        if (u != nullptr && Utterance_GetNumFrames(u) > 0 && keep(e, u)) {
            Decoder* decoders[3];
            AM* models[3];
            const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
            used = true;
            for (int32_t i = 0; i < count && used; ++i) {
                // A decoder reads the utterance to its end, so it is rewound for the next one.
                Utterance_Rewind(u);
                const int32_t r = Decoder_AdaptOnUtterance(decoders[i], n.wordCount, n.wordIds, u, nullptr);
                memory = memory || r == 4;
                used = r == 0;
            }
        }
    } else {
        Utterance* u = passUtterance(e);
        if (u != nullptr && keep(e, u)) {
            if (const BrevitPronSegmenter* best = bestPronunciation(n); best != nullptr) {
                Utterance_Rewind(u);
                const int32_t r =
                    Decoder_AdaptOnUtterance(e->decoder1, n.wordCount, n.wordIds, u, best->segmentation);
                memory = r == 4;
                used = r != 3 && r != 4;
            }
        }
    }
    // Counts the reading even when it could not be used.
    n.stageCount += 1;
    if (memory)
        return 2;
    return used ? 0 : 12;
}

int32_t BrevitPriv_EndAdaptationStage(BrevitEngine* e, int32_t abandon)
{
    BrevitEnrollment& n = e->enrollment;
    Decoder* decoders[3];
    AM* models[3];
    const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
    // Also taken on a normal end when the stage is not running, for example when the session ends
    // during the front-end pass. What the decoders gathered is then dropped and not applied.
    if (abandon != 0 || n.adaptPending == 0 || n.state != 6) {
        for (int32_t i = 0; i < count; ++i)
            Decoder_ResetAdaptation(decoders[i]);
        BrevitPriv_FreeEnrollmentData(e);
        n.adaptPending = 0;
        return 0;
    }
    if (EnrollWord(kEnrollWordPronCheck) != 0)
        BrevitPriv_FreePronSegmenters(e);
    bool memory = false;
    if (n.batchAdaptation) {
        int32_t kind = 1;
        int32_t flag = 0;
        BrevitPriv_EnrollmentKind(n.endKind, 1, &kind, &flag);
        // The order matters: what the live readings gathered is applied first, then the decoders
        // switch to the end kind, and the kept readings are accumulated on top. The call stands
        // left of || so that it still runs for the other decoders after one has reported 4.
        for (int32_t i = 0; i < count; ++i)
            memory = Decoder_ApplyAdaptation(decoders[i]) == 4 || memory;
        for (int32_t i = 0; i < count; ++i)
            memory = Decoder_AdaptAcousticModel(decoders[i], kind, flag) == 4 || memory;
        const int32_t word = EnrollWord(kEnrollWordPriorFullReadings);
        const int32_t full = word != 0 ? word : kEnrollDefaultPriorFullReadings;
        const int32_t readings = n.keptUtterances != nullptr ? n.keptUtterances->count : 0;
        // With few readings the prior is rescaled by the two counts: a full count of 20 and 8
        // readings pass 20 and 8. At 20 readings or more it is left as it is, and with none there
        // is nothing to scale by.
        if (readings > 0 && full > readings) {
            for (int32_t i = 0; i < count; ++i)
                AM_ScaleAdaptationPrior(models[i], static_cast<uint32_t>(full), static_cast<uint32_t>(readings));
        }
        bool failed = false;
        if (n.keptUtterances != nullptr) {
            UtteranceList_Rewind(n.keptUtterances);
            for (const UtteranceListEntry* k = UtteranceList_GetNext(n.keptUtterances);
                 k != nullptr && !failed; k = UtteranceList_GetNext(n.keptUtterances)) {
                // The first failure stops the accumulation. Unless it was a memory failure, what
                // was gathered up to then is still applied below.
                for (int32_t i = 0; i < count && !failed; ++i) {
                    Utterance_Rewind(k->utterance);
                    const int32_t r =
                        Decoder_AccumulateReading(decoders[i], k->wordCount, k->wordIds, k->utterance);
                    failed = r != 0;
                    memory = memory || r == 4;
                }
            }
        }
        if (!memory) {
            for (int32_t i = 0; i < count; ++i)
                memory = Decoder_ApplyAdaptation(decoders[i]) == 4 || memory;
        }
    }
    // Comes after the last apply, since a reset discards what the decoders have gathered.
    for (int32_t i = 0; i < count; ++i)
        Decoder_ResetAdaptation(decoders[i]);
    for (int32_t i = 0; i < count; ++i)
        AM_EndEnrollmentSession(models[i]);
    // endSession recognises this 2 and leaves adaptPending at 0.
    if (memory) {
        n.adaptPending = 0;
        return 2;
    }
    n.adaptPending = 2;
    return 0;
}

void BrevitPriv_FreeEnrollmentData(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    BrevitPriv_EnrollSetActive(e, 0);
    e->audioInput.recordAudio = 0;
    // This can run twice in one end, from the early path of EndAdaptationStage and again from
    // endSession, so the pointer is cleared after the delete.
    UtteranceList_Delete(n.keptUtterances);
    n.keptUtterances = nullptr;
    BrevitPriv_FreeWarpBuffers(e);
}
