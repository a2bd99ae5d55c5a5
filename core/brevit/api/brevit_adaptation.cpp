// Speaker adaptation outside the enrollment session's stages: statistics
// from one utterance, immediate adaptation, the language model, and the
// entry points of trained and speaker-dependent words.
#include "core/brevit/api/brevit_adaptation.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/decoder.h"

#include <initializer_list>

namespace {

// This value has 24 bits set, unlike the 32-bit 0xFFFFFFFF written as an invalid word id further
// down, so the two must not be interchanged.
constexpr uint32_t kNoMasterId = 0xFFFFFF;

// Returns the queue's own buffer, not a copy, positioned at its start. Null covers both a failed
// load and a missing buffer, and the callers turn either into EBrevit_NoSuchUtterance.
Utterance* loadUtterance(BrevitEngine* e, uint32_t utteranceId)
{
    if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId))
        return nullptr;
    Utterance* u = e->audioInput.queue.utteranceBuffer;
    if (u != nullptr)
        Utterance_Rewind(u);
    return u;
}

// Adds one utterance's statistics to each enrollment decoder without applying them. *used is
// written only once the argument and session checks pass, and becomes 1 only when every decoder
// has succeeded.
EBrevit accumulate(BrevitEngine* e, uint32_t utteranceId, int32_t wordCount, const VocId* wordIds, int32_t* used)
{
    if (used == nullptr || wordCount < 1 || wordIds == nullptr)
        return EBrevit_BadArgument;
    // The opposite condition to adaptImmediately, which refuses to run while a session is active.
    if (!e->enrollment.sessionActive)
        return EBrevit_NoData;
    *used = 0;
    Utterance* u = loadUtterance(e, utteranceId);
    if (u == nullptr)
        return EBrevit_NoSuchUtterance;
    Decoder* decoders[3];
    AM* models[3];
    const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
    // Rejection is set on all decoders before any accumulates, so a failure here returns with no
    // statistics added by this call.
    for (int32_t i = 0; i < count; ++i)
        if (!BrevitPriv_EnrollSetRejection(decoders[i]))
            return EBrevit_EngineError;
    for (int32_t i = 0; i < count; ++i) {
        // Each decoder needs the utterance from its beginning, not from where the previous decoder
        // stopped reading.
        Utterance_Rewind(u);
        const int32_t r = Decoder_AccumulateAdaptation(decoders[i], wordCount, wordIds, u);
        if (r != 0)
            return r == 4 ? EBrevit_MemoryError : EBrevit_EngineError;
    }
    *used = 1;
    return EBrevit_OK;
}

// Prepared, accumulated and applied on every adapting decoder in turn.
EBrevit adaptNow(BrevitEngine* e, Utterance* u, int32_t kind, int32_t wordCount, const VocId* wordIds,
                 int32_t* adapted)
{
    Decoder* decoders[3];
    AM* models[3];
    const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
    // Decoder_SegmentAndAdapt reports failure as 0, whereas the accumulate and apply calls below
    // report success as 0. The || also skips preparation of a decoder whose rejection setup
    // failed.
    for (int32_t i = 0; i < count; ++i)
        if (!BrevitPriv_EnrollSetRejection(decoders[i]) || Decoder_SegmentAndAdapt(decoders[i], kind, 0) == 0)
            return EBrevit_EngineError;
    for (int32_t i = 0; i < count; ++i) {
        Utterance_Rewind(u);
        const int32_t r = Decoder_AccumulateAdaptation(decoders[i], wordCount, wordIds, u);
        // Only code 4 becomes an error. A result of 3, for example, returns EBrevit_OK with
        // *adapted still 0, so callers must read *adapted to learn whether adaptation took place.
        if (r != 0)
            return r == 4 ? EBrevit_MemoryError : EBrevit_OK;
    }
    // Applying waits until every decoder has accumulated, so a failed accumulation on the last one
    // returns before any apply call is made.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = Decoder_ApplyAdaptation(decoders[i]);
        if (r != 0)
            return r == 4 ? EBrevit_MemoryError : EBrevit_OK;
    }
    *adapted = 1;
    return EBrevit_OK;
}

EBrevit adaptImmediately(BrevitEngine* e, uint32_t utteranceId, int32_t wordCount, const VocId* wordIds,
                         int32_t strong, int32_t* adapted)
{
    // Any non-zero strong selects 7, so 1 and -1 act alike; the value goes unchanged to
    // Decoder_SegmentAndAdapt.
    const int32_t kind = strong != 0 ? 7 : 1;
    if (adapted == nullptr || wordCount < 1 || wordIds == nullptr)
        return EBrevit_BadArgument;
    if (e->enrollment.sessionActive)
        return EBrevit_WrongState;
    *adapted = 0;
    Utterance* u = loadUtterance(e, utteranceId);
    if (u == nullptr)
        return EBrevit_NoSuchUtterance;
    // The result is held rather than returned at once, so the reset below follows success and
    // failure alike.
    const EBrevit result = adaptNow(e, u, kind, wordCount, wordIds, adapted);
    Decoder* decoders[3];
    AM* models[3];
    const int32_t count = BrevitPriv_EnrollDecoders(e, decoders, models);
    // Clears the adaptation state of all the decoders, including those adaptNow did not reach
    // after an early failure. The returns above this point come before any decoder is touched and
    // need no reset.
    for (int32_t i = 0; i < count; ++i)
        Decoder_ResetAdaptation(decoders[i]);
    return result;
}

EBrevit adaptLanguageModel(BrevitEngine* e, int32_t historyCount, const VocId* historyIds, int32_t wordCount,
                           const VocId* wordIds)
{
    // A null list is accepted when its count is 0, so words can be given without any history.
    if ((historyCount > 0 && historyIds == nullptr) || (wordCount > 0 && wordIds == nullptr))
        return EBrevit_BadArgument;
    Voc_AdaptLM(e->vocabulary, historyCount, historyIds, wordCount, wordIds);
    Voc_MarkUsed(e->vocabulary, wordCount, wordIds);
    // The decoders are told only after the vocabulary calls above have run. Any of the four slots
    // may be empty.
    for (Decoder* d : {e->decoder0, e->decoder1, e->decoder2, e->decoder3})
        if (d != nullptr)
            Decoder_NotifyLMAdapt(d, 0);
    return EBrevit_OK;
}

} // namespace

EBrevit Brevit_AccumulateUtt(BrevitEngine* engine, uint32_t utteranceId, int32_t wordCount,
                             const VocId* wordIds, int32_t* used)
{
    // The lambda captures the arguments by reference, so it must not be kept beyond this call.
    return BrevitPriv_Call(engine,
                           [&](BrevitEngine* e) { return accumulate(e, utteranceId, wordCount, wordIds, used); });
}

EBrevit Brevit_AdaptOnUttImmediate(BrevitEngine* engine, uint32_t utteranceId, int32_t wordCount,
                                   const VocId* wordIds, int32_t strong, int32_t* adapted)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        return adaptImmediately(e, utteranceId, wordCount, wordIds, strong, adapted);
    });
}

EBrevit Brevit_AdaptLM(BrevitEngine* engine, int32_t historyCount, const VocId* historyIds, int32_t wordCount,
                       const VocId* wordIds)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        return adaptLanguageModel(e, historyCount, historyIds, wordCount, wordIds);
    });
}

EBrevit Brevit_TrainWordU(BrevitEngine* engine, VocId wordId, uint32_t utteranceId, const uint16_t*)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
        // Checked before loading, so a word without a master id leaves the utterance queue
        // untouched.
        if (Voc_GetMasterId(e->vocabulary, wordId) == kNoMasterId)
            return EBrevit_BadArgument;
        return loadUtterance(e, utteranceId) != nullptr ? EBrevit_OK : EBrevit_NoSuchUtterance;
    });
}

EBrevit Brevit_CreateSDWordU(BrevitEngine* engine, const void*, const void* second, VocId* wordId,
                             const void* fourth, const void* fifth)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine*) -> EBrevit {
        // Written ahead of the argument checks, so a caller that passes wordId gets the invalid id
        // even when the call is then rejected.
        if (wordId != nullptr)
            *wordId = 0xFFFFFFFFu;
        if (fourth == nullptr)
            return EBrevit_BadArgument;
        return second != nullptr && fifth != nullptr ? EBrevit_WrongState : EBrevit_BadArgument;
    });
}
