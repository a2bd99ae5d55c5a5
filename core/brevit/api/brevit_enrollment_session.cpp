// Entry points of an enrollment session: opening it with its first stage,
// the phrase being read, each reading's step through the stages, the end,
// and the phrase set's getters.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enroll_phrases.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_word_activity.h"

namespace {

// Runs an enrollment session as a state machine kept in e->enrollment. The caller opens a session,
// sets a phrase, lets the recognition pass take the reading, then steps the session, and repeats
// from the phrase until it ends or abandons it. Opening picks the first stage; stepping sends a
// reading to the stage in n.state, where 1 counts front-end readings, 3 and 4 run the warp search
// and 6 adapts, while 2 and 5 mark a finished stage that leads on to adaptation. A pending flag is
// 1 while its stage is under way and 2 once it has completed.
constexpr int32_t kMaxConstraintWords = 128;

// Decides which stages the session will run. A model that already carries a warp gets neither a
// warp search nor a front-end pass, so startSession goes straight to adaptation. Without a
// parameter block the lengths and kinds are 0, and StartAdaptationStage refuses a start kind of 0
// unless the model test below raises it to 1.
void planSession(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    const bool block = e->parameters != nullptr;
    const bool warped = e->acousticModel0 != nullptr && AM_IsWarpIndexSet(e->acousticModel0);
    n.frontEndPassLength = block && !warped ? EnrollWord(kEnrollWordFrontEndPass) : 0;
    n.warpScoreLength = block && !warped ? EnrollWord(kEnrollWordWarpScored) : 0;
    n.startKind = block ? EnrollWord(kEnrollWordStartKind) : 0;
    n.endKind = block ? EnrollWord(kEnrollWordEndKind) : 0;
    // An already adapted model starts with kind 1 and no end kind, whatever the parameter words
    // say. The batch flag below then becomes 0, so its readings are not kept for a second pass at
    // the end.
    if (e->acousticModel0 != nullptr &&
        (AM_HasMLLRTransform(e->acousticModel0) || AM_GetAdaptationStatusFlag(e->acousticModel0))) {
        n.endKind = 0;
        n.startKind = 1;
    }
    n.batchAdaptation = n.endKind != 0 ? 1 : 0;
}

EBrevit startSession(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    if (const int32_t r = BrevitPriv_EnrollStopAndFinish(e); r != 0)
        return r;
    n.warpPending = 0;
    n.ended = 0;
    n.frontEndPending = 0;
    n.adaptPending = 0;
    // The plan must precede the stage start: its lengths pick the branch below, and
    // StartAdaptationStage reads batchAdaptation to decide whether to create the list of kept
    // utterances.
    planSession(e);
    int32_t r = 0;
    if (n.warpScoreLength >= 1)
        r = BrevitPriv_StartWarpSearch(e);
    else if (n.frontEndPassLength >= 1)
        r = BrevitPriv_StartFrontEndPass(e);
    else
        r = BrevitPriv_StartAdaptationStage(e, n.startKind, n.endKind);
    if (r == 0) {
        n.continueToAdaptation = 1;
        BrevitPriv_EnrollSetActive(e, 1);
    }
    return r;
}

// wordCount drops to 0 first and is set again after the last word was taken, so a refused call
// leaves no phrase instead of part of one. Words activated before a failure are not deactivated
// here.
EBrevit setConstraint(BrevitEngine* e, int32_t count, const VocId* wordIds)
{
    BrevitEnrollment& n = e->enrollment;
    n.wordCount = 0;
    if (wordIds == nullptr || count < 1)
        return EBrevit_BadArgument;
    int32_t taken = 0;
    // Words past the 128th are dropped without an error, so a count of 200 stores 128. 0xFFFFFFFF
    // ends a phrase in the phrase set and is therefore refused as a word.
    for (int32_t i = 0; i < count && taken < kMaxConstraintWords; ++i) {
        if (wordIds[i] == 0xFFFFFFFFu)
            return EBrevit_BadArgument;
        n.wordIds[taken++] = wordIds[i];
        if (const int32_t r = BrevitPriv_ActivateWordIfInactive(e, wordIds[i]); r != 0)
            return r;
    }
    n.wordCount = taken;
    return taken == 0 ? EBrevit_BadArgument : EBrevit_OK;
}

EBrevit processReading(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    if (!n.sessionActive)
        return EBrevit_NoData;
    // The stages work on the pass's utterance, so a pass still pending on the newest one is
    // finished first. Newest means an id one below the counter, such as 6 when the counter is 7.
    if (n.passPending && e->recognizingUtteranceId + 1 == e->utteranceCounter) {
        if (const int32_t r = BrevitPriv_FinishUtterance(e, 0); r != 0)
            return r;
    }
    int32_t r = 0;
    switch (n.state) {
    case 1:
        r = BrevitPriv_CountFrontEndUtterance(e);
        // The count already includes this reading, so a length of 2 ends the pass on the second
        // reading.
        if (n.stageCount >= EnrollWord(kEnrollWordFrontEndPass)) {
            r = BrevitPriv_EndFrontEndPass(e, 0);
            n.state = 2;
        }
        break;
    case 3:
        r = BrevitPriv_CountWarpWarmupUtterance(e);
        break;
    case 4:
        r = BrevitPriv_AccumulateWarpScores(e);
        break;
    case 6:
        r = BrevitPriv_AdaptOnEnrollmentUtterance(e);
        break;
    default:
        break;
    }
    // A stage that finished in the switch hands over within the same call. If the adaptation stage
    // does not start, the state stays 2 or 5 and the next step tries again.
    if (r == 0 && (n.state == 2 || n.state == 5)) {
        n.stageCount = 0;
        if (n.continueToAdaptation)
            BrevitPriv_StartAdaptationStage(e, n.startKind, n.endKind);
        else if (n.state == 2) {
            n.state = 0;
            n.ended = 1;
        }
    }
    // Unusable readings reach the caller through the pass's stop instead.
    return EBrevit_OK;
}

EBrevit endSession(BrevitEngine* e, int32_t abandon)
{
    BrevitEnrollment& n = e->enrollment;
    if (!n.sessionActive)
        return EBrevit_NoData;
    if (abandon != 0) {
        // Only a stage under way has something to undo: a completed one has
        // already let go of the state it would restore.
        int32_t r = 0;
        if (n.adaptPending == 1)
            r = BrevitPriv_EndAdaptationStage(e, 1);
        if (n.frontEndPending == 1)
            r = BrevitPriv_EndFrontEndPass(e, 1);
        if (n.warpPending == 1)
            r = BrevitPriv_EndWarpSearch(e, 1);
        n.ended = 1;
        n.warpPending = 0;
        n.frontEndPending = 0;
        n.adaptPending = 0;
        // Must follow the undo calls above, since abandoning the warp search restores the front
        // end from a snapshot that this frees.
        BrevitPriv_FreeEnrollmentData(e);
        return r;
    }
    // A warp search still running has put a warp into the model that nobody
    // chose: settle it first, on what was scored or back to the start.
    if (n.warpPending == 1 && (n.state == 3 || n.state == 4)) {
        // One scored reading is enough to choose a warp: with 3 planned and 1 done, that one
        // decides. In warm-up, or before the first score, the search is abandoned instead.
        const bool scored = n.state == 4 && n.stageCount > 0;
        BrevitPriv_EndWarpSearch(e, scored ? 0 : 1);
    }
    int32_t r = 0;
    // In a state other than 6, such as 5 after the search was settled above, this call resets the
    // decoders, frees the session data and returns 0 without adapting.
    if (!n.ended)
        r = BrevitPriv_EndAdaptationStage(e, 0);
    n.ended = 1;
    n.warpPending = 2;
    n.frontEndPending = 2;
    // A batch cut short by memory leaves no adaptation pending.
    n.adaptPending = r == 2 ? 0 : 2;
    BrevitPriv_FreeEnrollmentData(e);
    return r;
}

const uint32_t* phraseAt(const BrevitEngine* e, int32_t index)
{
    const EnrollPhrases* p = e->enrollment.phrases;
    if (p == nullptr || index < 0 || index >= p->count)
        return nullptr;
    return p->phrases[index];
}

int32_t phraseCount(const BrevitEngine* e)
{
    return e->enrollment.phrases != nullptr ? e->enrollment.phrases->count : 0;
}

} // namespace

EBrevit Brevit_StartEnrollmentSession(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [](BrevitEngine* e) { return startSession(e); });
}

EBrevit Brevit_SetEnrollmentConstraint(BrevitEngine* engine, int32_t count, const VocId* wordIds)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) { return setConstraint(e, count, wordIds); });
}

EBrevit Brevit_ProcessEnrollment(BrevitEngine* engine)
{
    return BrevitPriv_Call(engine, [](BrevitEngine* e) { return processReading(e); });
}

EBrevit Brevit_EndEnrollmentSession(BrevitEngine* engine, int32_t abandon)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) { return endSession(e, abandon); });
}

EBrevit Brevit_GetEnrollmentStatus(BrevitEngine* engine, int32_t* adapted)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (adapted == nullptr)
            return EBrevit_BadArgument;
        // The answer comes from the first model and not from the session, so it is valid with no
        // session open.
        AM* m = e->acousticModel0;
        *adapted = (m != nullptr && (AM_IsWarpIndexSet(m) || AM_HasMLLRTransform(m) ||
                                     AM_GetAdaptationStatusFlag(m)))
                       ? 1
                       : 0;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetEnrollmentCount(BrevitEngine* engine, int32_t* count2, int32_t* count,
                                  int32_t* maxLength)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (count2 == nullptr || count == nullptr || maxLength == nullptr)
            return EBrevit_BadArgument;
        const EnrollPhrases* p = e->enrollment.phrases;
        *count2 = p != nullptr ? p->phraseSetCount2 : 0;
        *count = p != nullptr ? p->count : 0;
        *maxLength = p != nullptr ? p->maxPhraseLength : 0;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetNthEnrollmentPhrase(BrevitEngine* engine, int32_t n, int32_t capacity,
                                      VocId* wordIds, int32_t* count)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (n < 0 || n >= phraseCount(e) || wordIds == nullptr || count == nullptr)
            return EBrevit_BadArgument;
        // The end mark needs a slot of its own.
        if (capacity < 1)
            return EBrevit_BadArgument;
        const uint32_t* phrase = phraseAt(e, n);
        int32_t copied = 0;
        EBrevit result = EBrevit_OK;
        if (phrase != nullptr && phrase[0] != 0xFFFFFFFFu) {
            // With capacity 4 a phrase of three words fits exactly: three are copied and the mark
            // takes the last slot. A phrase of five also yields three words and the mark, but
            // returns EBrevit_BufferTooSmall.
            while (phrase[copied] != 0xFFFFFFFFu && copied < capacity - 1) {
                wordIds[copied] = phrase[copied];
                ++copied;
            }
            if (copied == capacity - 1 && phrase[copied] != 0xFFFFFFFFu)
                result = EBrevit_BufferTooSmall;
        }
        wordIds[copied] = 0xFFFFFFFFu;
        *count = copied;
        return result;
    });
}

EBrevit Brevit_GetNthEnrollmentWord(BrevitEngine* engine, int32_t n, VocId* wordId)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (n < 0 || n >= phraseCount(e) || wordId == nullptr)
            return EBrevit_BadArgument;
        *wordId = 0xFFFFFFFFu;
        const uint32_t* phrase = phraseAt(e, n);
        // Succeeds for phrases of exactly one word. The test on phrase[0] comes first so that
        // phrase[1] is not read behind the end mark of an empty phrase.
        if (phrase == nullptr || phrase[0] == 0xFFFFFFFFu || phrase[1] != 0xFFFFFFFFu)
            return EBrevit_EngineError;
        *wordId = phrase[0];
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetWaveBuffer(BrevitEngine* engine, const int16_t** samples, int32_t* sampleCount)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        if (samples == nullptr || sampleCount == nullptr)
            return EBrevit_BadArgument;
        // The pointer handed out below is the engine's own buffer, not a copy, and goes stale when
        // BrevitPriv_FreeWarpBuffers runs.
        if (!e->enrollment.sessionActive) {
            *samples = nullptr;
            *sampleCount = 0;
            return EBrevit_NoData;
        }
        *samples = e->audioInput.waveBuffer;
        *sampleCount = e->audioInput.waveFrames * e->audioInput.blockSize;
        return EBrevit_OK;
    });
}
