/*
 * Checks the readings of an enrollment session and frees what the session allocated. Starting a
 * pass may prepare one segmenter for each pronunciation of a single word; each queued frame is
 * then fed to them, and finishing the utterance turns their results, a warp scoring or a decoder
 * alignment into an outcome, depending on the session state. The steps share the engine's
 * enrollment record: passPending marks an open pass, and pronSegmenterCount decides whether
 * segmenters or decoders judge the reading.
 */
#include "core/brevit/api/brevit_enrollment.h"

#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enroll_phrases.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMostProns = 256;

// Only the count is reset; the list itself stays allocated for the next results.
void emptyChoiceList(BrevitEngine* e)
{
    if (e->choiceLists[1] != nullptr)
        e->choiceLists[1]->count = 0;
}

// Room for count pronunciation checkers, each with its aligner and
// segmentation; false when one cannot be made (the records made stay).
bool growPronSegmenters(BrevitEngine* e, int32_t count)
{
    BrevitEnrollment& n = e->enrollment;
    // The array never shrinks. Its capacity, not the active count, tells
    // BrevitPriv_FreePronSegmenters how many records to go through.
    if (count > n.pronSegmenterCapacity) {
        auto* grown = static_cast<BrevitPronSegmenter*>(
            DVKMem_Calloc(static_cast<uint32_t>(count) * sizeof(BrevitPronSegmenter)));
        if (grown == nullptr)
            return false;
        // The byte copy moves ownership of the old segmenters and segmentations to the new array,
        // so only the old array is freed. The added records are zeroed, and the loop below takes
        // null as still to be made.
        if (n.pronSegmenters != nullptr)
            std::memcpy(grown, n.pronSegmenters,
                        static_cast<size_t>(n.pronSegmenterCapacity) * sizeof(BrevitPronSegmenter));
        DVKMem_Free(n.pronSegmenters);
        n.pronSegmenters = grown;
        n.pronSegmenterCapacity = count;
    }
    for (int32_t i = 0; i < count; ++i) {
        BrevitPronSegmenter& r = n.pronSegmenters[i];
        // The main model stands in when there is no decoder 1. Parts made by an earlier call are
        // kept, and a call after a failure makes only what is missing.
        if (r.segmenter == nullptr)
            r.segmenter = Segmenter_Create(e->decoder1 != nullptr ? e->decoder1->model : e->acousticModel0,
                                           e->vocabulary, e->framePeriod);
        if (r.segmentation == nullptr)
            r.segmentation = Segmentation_Create(e->vocabulary, 1);  // one pronunciation each
        if (r.segmenter == nullptr || r.segmentation == nullptr)
            return false;
    }
    return true;
}

bool startSegmenter(BrevitPronSegmenter& r)
{
    Segmentation* s = r.segmentation;
    Segmentation_Reset(s);
    r.score = kDecoderNoScore;
    // The segmentation describes a single word, the pronunciation under test, and the capacity
    // test guards that one entry.
    if (s->wordCapacity > 0) {
        s->pronIds[0] = r.pronId;
        s->wordCount = 1;
    }
    // The segmenter is handed the segmentation's own arrays, with stateCapacity passed along as
    // their limit, so both parts of a record belong together.
    return Segmenter_Start(r.segmenter, EnrollWord(kEnrollWordSegmenterFrames), 0,
                           EnrollWord(kEnrollWordSegmenterStable), 1, 0, 1, &r.pronId, 0, s->phonemeIds,
                           s->stateCapacity, s->stateIds, s->wordPositions, s->durations, &s->stateCount,
                           s->wordFlags) != 0;
}

// The pronunciation check at the end of a reading: false when every
// pronunciation failed to align or scored too far above the running score.
bool pronunciationPassed(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    bool anyPassed = false;
    // The loop does not stop at the first pass, because every segmenter has to be finished and
    // have its score stored.
    for (int32_t i = 0; i < n.pronSegmenterCount; ++i) {
        BrevitPronSegmenter& r = n.pronSegmenters[i];
        int32_t score = kDecoderNoScore;
        const int32_t finished = Segmenter_Finish(r.segmenter, 0, &score);
        r.score = score;
        // The sum is formed in 64 bits so that it cannot overflow. With a running score of 1000
        // and a margin of 200, a score of 1200 passes and 1201 is too high. With rejection off,
        // only the result of Segmenter_Finish counts.
        const bool tooHigh = n.segmentRejection != 0 &&
                             static_cast<int64_t>(score) >
                                 static_cast<int64_t>(n.segmentRunningScore) + n.segmentMargin;
        if (finished == 0 && !tooHigh)
            anyPassed = true;
    }
    return anyPassed;
}

// Aligns the reading to the phrase on every adapting decoder.
int32_t alignReading(BrevitEngine* e, uint32_t utteranceId)
{
    BrevitEnrollment& n = e->enrollment;
    if (n.wordCount < 1)
        return kEnrollRejected;
    if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId))
        return kEnrollNotLoaded;
    Utterance* u = e->audioInput.queue.utteranceBuffer;
    Decoder* decoders[3];
    AM* models[3];
    const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
    for (int32_t i = 0; i < count; ++i) {
        int32_t score = kDecoderNoScore;
        // Each decoder must read the utterance from its start, whatever the one before it
        // consumed. The first that cannot align the phrase rejects the whole reading.
        Utterance_Rewind(u);
        if (Decoder_AlignReading(decoders[i], n.wordIds, n.wordCount, u, &score) == 0)
            return kEnrollRejected;
    }
    return kEnrollAccepted;
}

} // namespace

// Nothing to set up: the record is zeroed with the engine, which already means no session and no
// buffers.
void BrevitPriv_InitEnrollment(BrevitEngine*) {}

void BrevitPriv_AbandonEnrollmentSession(BrevitEngine* engine)
{
    Brevit_EndEnrollmentSession(engine, 1);
}

void BrevitPriv_FreePronSegmenters(BrevitEngine* engine)
{
    BrevitEnrollment& n = engine->enrollment;
    // Runs over the capacity, since records beyond the active count can still hold parts from an
    // earlier word.
    for (int32_t i = 0; i < n.pronSegmenterCapacity; ++i) {
        Segmenter_Delete(n.pronSegmenters[i].segmenter);
        Segmentation_Delete(n.pronSegmenters[i].segmentation);
    }
    DVKMem_Free(n.pronSegmenters);
    n.pronSegmenters = nullptr;
    n.pronSegmenterCapacity = 0;
    n.pronSegmenterCount = 0;
}

// The component teardown calls this after the decoders, models and vocabulary are gone, so nothing
// freed here may rely on them.
void BrevitPriv_FreeEnrollment(BrevitEngine* engine)
{
    BrevitEnrollment& n = engine->enrollment;
    BrevitPriv_FreePronSegmenters(engine);
    BrevitPriv_FreeWarpBuffers(engine);
    UtteranceList_Delete(n.keptUtterances);
    n.keptUtterances = nullptr;
    DVKMem_Free(n.frontEndSnapshot);
    n.frontEndSnapshot = nullptr;
    EnrollPhrases_Delete(n.phrases);
    n.phrases = nullptr;
}

// Returns 11 without a session, 1 when the segmenters cannot be made or started, and otherwise 0,
// also when no pronunciation check applies.
int32_t BrevitPriv_StartPronunciationSegmenters(BrevitEngine* engine)
{
    BrevitEnrollment& n = engine->enrollment;
    // Reset first, so that segmenters of an earlier reading cannot judge this one.
    n.pronSegmenterCount = 0;
    if (!n.sessionActive)
        return 11;
    n.passPending = 1;
    // The check needs state 6, a phrase of exactly one word and a nonzero setting. In other cases
    // the count stays 0, and a state 6 reading is later aligned on the decoders instead.
    if (n.state != 6 || n.wordCount != 1 || EnrollWord(kEnrollWordPronCheck) == 0)
        return 0;
    uint16_t prons[kMostProns];
    // The clamp keeps the count within the local array: 300 would become 256, and -1 would become
    // 0.
    const int32_t count = std::clamp(Voc_GetPronIds(engine->vocabulary, n.wordIds[0], prons, kMostProns), 0,
                                     kMostProns);
    // Sized for the vocabulary's largest pronunciation count, so a later word with more
    // pronunciations finds its records already made.
    const int32_t records = std::max(count, Voc_GetMaxNumPronunciations(engine->vocabulary));
    if (!growPronSegmenters(engine, records))
        return 1;
    n.pronSegmenterCount = count;
    n.segmentRejection = EnrollWord(kEnrollWordRejectionOn);
    // With rejection on, the running score starts at 0 and gathers frame scores; with it off, the
    // score is neither added to nor compared.
    if (n.segmentRejection != 0) {
        n.segmentMargin = EnrollWord(kEnrollWordRejectionMargin);
        n.segmentRunningScore = 0;
    } else {
        n.segmentRunningScore = kDecoderNoScore;
    }
    for (int32_t i = 0; i < count; ++i) {
        n.pronSegmenters[i].pronId = prons[i];
        if (!startSegmenter(n.pronSegmenters[i]))
            return 1;
    }
    // BrevitPriv_SegmentFrame picks its decoder by the same rule, so the scoring prepared here is
    // what it reads, as long as the current decoder does not change in between.
    Decoder* current = engine->currentDecoder != nullptr ? engine->currentDecoder : engine->decoder1;
    Decoder_InitAMScoring(current, 0, EnrollWord(kEnrollWordAlignmentScoring));
    return 0;
}

// The status is 0 when the pass should stop, 1 when no pass is open, 2 to go on and 3 when there
// is no frame yet but more may come. The return value is 11 without a session and 12 when the
// queue overflowed.
int32_t BrevitPriv_SegmentFrame(BrevitEngine* engine, const BrevitQueuedFrame* frame, int32_t* status)
{
    BrevitEnrollment& n = engine->enrollment;
    BrevitAudioInput& a = engine->audioInput;
    *status = 2;
    if (!n.sessionActive)
        return 11;
    if (!n.passPending) {
        *status = 1;
        return 0;
    }
    int32_t result = 0;
    if (frame != nullptr) {
        if (n.pronSegmenterCount > 0) {
            Decoder* current = engine->currentDecoder != nullptr ? engine->currentDecoder : engine->decoder1;
            const AMScoringSet* set = Decoder_GetAMScoreState(current);
            const auto value = static_cast<int16_t>(frame->sideValue);
            // One running score serves all pronunciations; it is taken from the first segmenter,
            // before that segmenter processes the frame.
            if (n.segmentRejection != 0)
                n.segmentRunningScore +=
                    Segmenter_ScoreFrame(n.pronSegmenters[0].segmenter, frame->frame, &value, set);
            bool goesOn = false;
            // Every segmenter must see every frame, so the loop runs on after one reports 1. The
            // pass stops only when none does.
            for (int32_t i = 0; i < n.pronSegmenterCount; ++i)
                if (Segmenter_ProcessFrame(n.pronSegmenters[i].segmenter, frame->frame, &value, set) == 1)
                    goesOn = true;
            if (!goesOn)
                *status = 0;
        }
    } else if (!engine->listening || a.stopped) {
        *status = 0;
    } else if (a.queueOverflowed) {
        *status = 0;
        result = 12;
    } else {
        *status = 3;
    }
    // The end of speech overrides the status chosen above, with or without a frame. For an end
    // frame of 120, 119 consumed frames change nothing and 120 stop the pass; a negative end is
    // ignored.
    const int32_t end = a.queue.speechEndFrame;
    if (a.endFound && end >= 0 && BrevitPriv_FramesConsumedSinceMark(engine) >= end)
        *status = 0;
    return result;
}

int32_t BrevitPriv_FinishEnrollmentUtterance(BrevitEngine* engine, uint32_t utteranceId, int32_t* outcome)
{
    BrevitEnrollment& n = engine->enrollment;
    *outcome = kEnrollAccepted;
    if (!n.sessionActive) {
        *outcome = kEnrollNotLoaded;
        return 11;
    }
    // States 3 and 4 both score the warp candidates and differ in the flag they pass; states
    // without a case keep the accepted outcome.
    switch (n.state) {
    case 1:
        emptyChoiceList(engine);
        break;
    case 3:
        *outcome = BrevitPriv_ScoreWarpCandidates(engine, 0);
        emptyChoiceList(engine);
        break;
    case 4:
        *outcome = BrevitPriv_ScoreWarpCandidates(engine, 1);
        break;
    case 6:
        if (n.pronSegmenterCount > 0)
            *outcome = pronunciationPassed(engine) ? kEnrollAccepted : kEnrollRejected;
        else
            *outcome = alignReading(engine, utteranceId);
        break;
    default:
        break;
    }
    // A rejected reading has its scores and segmentations cleared, in the segmenters and in the
    // enrollment decoders, so its alignment is not left behind for later steps.
    if (*outcome == kEnrollRejected) {
        for (int32_t i = 0; i < n.pronSegmenterCount; ++i) {
            n.pronSegmenters[i].score = kDecoderNoScore;
            Segmentation_Reset(n.pronSegmenters[i].segmentation);
        }
        Decoder* decoders[3];
        AM* models[3];
        const int32_t count = BrevitPriv_EnrollDecoders(engine, decoders, models);
        for (int32_t i = 0; i < count; ++i)
            Decoder_ResetSegmentations(decoders[i]);
    }
    // An utterance that could not be loaded leaves the pass open, although the return value is
    // then 0 as for an accepted one; callers must look at the outcome.
    if (*outcome == kEnrollAccepted || *outcome == kEnrollRejected)
        n.passPending = 0;
    // A reading that failed its check is not usable: the pass stops with 12.
    return *outcome == kEnrollRejected ? 12 : 0;
}
