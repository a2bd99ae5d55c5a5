// Word and pronunciation activity in the vocabulary and the decoders.
#include "core/brevit/api/brevit_word_activity.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_prefix_matches.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/decoder.h"

namespace {

// The vocabulary's answer when a word has no active id, or when it cannot give it one.
constexpr int32_t kNoActiveId = 65535;
// The answer of Voc_GetMasterId for a word without a master id.
constexpr uint32_t kNoMasterId = 0xFFFFFFu;
// Must match the assignments in wordDecoders, since the loops below visit this many entries.
constexpr int32_t kDecoderCount = 4;

// The decoders told about word activity, in order; absent ones are null.
void wordDecoders(const BrevitEngine* engine, Decoder* (&out)[kDecoderCount])
{
    out[0] = engine->decoder0;
    out[1] = engine->decoder1;
    out[2] = engine->decoder2;
    out[3] = engine->decoder3;
}

} // namespace

// Activates a word in the vocabulary first and then in each decoder, and takes everything back if
// one refuses. EBrevit_AdditionRefused therefore means the word is inactive again, while
// EBrevit_EngineError means part of the undoing failed. wasActive is written only once the id has
// passed both checks.
EBrevit BrevitPriv_MakeWordActive(BrevitEngine* engine, VocId wordId, int32_t* wasActive)
{
    Voc* vocabulary = engine->vocabulary;
    if (wordId == kVocNoId || Voc_IsWordIdInUse(vocabulary, wordId) == 0)
        return EBrevit_BadArgument;
    const uint32_t masterId = Voc_GetMasterId(vocabulary, wordId);
    if (masterId == kNoMasterId)
        return EBrevit_BadArgument;
    const bool active = Voc_GetActiveId(vocabulary, wordId) != kNoActiveId;
    if (wasActive != nullptr)
        *wasActive = active ? 1 : 0;
    // A word that is already active is left alone, and the decoders are not told again.
    if (active)
        return EBrevit_OK;
    const int32_t activeId = Voc_ActivateMasterId(vocabulary, masterId);
    if (activeId == kNoActiveId)
        return EBrevit_AdditionRefused;

    Decoder* decoders[kDecoderCount];
    wordDecoders(engine, decoders);
    int32_t accepted = 0;
    bool refused = false;
    // accepted ends as the index of the decoder that refused, with absent ones passed over as if
    // they had agreed. If decoder 2 refuses, it is 2, and the undoing covers decoders 0 and 1.
    for (; accepted < kDecoderCount; ++accepted) {
        Decoder* decoder = decoders[accepted];
        if (decoder != nullptr && Decoder_MakeWordActive(decoder, static_cast<int32_t>(wordId)) == 0) {
            refused = true;
            break;
        }
    }
    // Done before the outcome is looked at, because the vocabulary has changed by now even if the
    // word is about to be taken back.
    BrevitPriv_ClearCachedLookup(engine);
    if (!refused)
        return EBrevit_OK;
    bool undone = true;
    // A failure here does not end the loop, so the remaining decoders still get their chance to
    // drop the word.
    for (int32_t k = 0; k < accepted; ++k) {
        if (decoders[k] != nullptr && Decoder_MakeWordInactive(decoders[k], static_cast<int32_t>(wordId)) == 0)
            undone = false;
    }
    // Undone last, the reverse of the order in which the word was activated.
    if (Voc_RemoveActiveId(vocabulary, activeId) == 0)
        undone = false;
    return undone ? EBrevit_AdditionRefused : EBrevit_EngineError;
}

// Tells the decoders only; the word's active id in the vocabulary is not removed here. False means
// a decoder refused and those after it were not asked.
bool BrevitPriv_MakeWordInactive(BrevitEngine* engine, VocId wordId)
{
    // While recognition is started, results may still refer to the word, so it is purged from them
    // before the decoders let it go.
    if (engine->recognitionStarted != 0)
        BrevitPriv_PurgeWordFromResults(engine, wordId);
    Decoder* decoders[kDecoderCount];
    wordDecoders(engine, decoders);
    bool accepted = true;
    for (Decoder* decoder : decoders) {
        if (decoder != nullptr && Decoder_MakeWordInactive(decoder, static_cast<int32_t>(wordId)) == 0) {
            accepted = false;
            break;
        }
    }
    BrevitPriv_ClearCachedLookup(engine);
    return accepted;
}

// Stops at the first decoder that refuses. Unlike BrevitPriv_MakeWordActive it undoes nothing, so
// decoders asked earlier keep the pronunciation active.
EBrevit BrevitPriv_MakePronActive(BrevitEngine* engine, VocId wordId, int32_t pronId)
{
    Decoder* decoders[kDecoderCount];
    wordDecoders(engine, decoders);
    for (Decoder* decoder : decoders) {
        if (decoder != nullptr && Decoder_MakePronActive(decoder, static_cast<int32_t>(wordId), pronId) == 0)
            return EBrevit_AdditionRefused;
    }
    return EBrevit_OK;
}

bool BrevitPriv_MakePronInactive(BrevitEngine* engine, int32_t pronId)
{
    // Results are purged by word, so the pronunciation is first traced back to the word it belongs
    // to.
    if (engine->recognitionStarted != 0)
        BrevitPriv_PurgeWordFromResults(engine, Voc_PronIdToVocId(engine->vocabulary, pronId));
    Decoder* decoders[kDecoderCount];
    wordDecoders(engine, decoders);
    for (Decoder* decoder : decoders) {
        if (decoder != nullptr && Decoder_MakePronInactive(decoder, pronId) == 0)
            return false;
    }
    return true;
}

// Looks at the active id before anything else about the word, so an active one succeeds at once
// and only an inactive one goes through the full activation.
EBrevit BrevitPriv_ActivateWordIfInactive(BrevitEngine* engine, VocId wordId)
{
    return BrevitPriv_Call(engine, [wordId](BrevitEngine* e) {
        if (wordId == kVocNoId || Voc_IsWordIdInUse(e->vocabulary, wordId) == 0)
            return EBrevit_BadArgument;
        if (Voc_GetActiveId(e->vocabulary, wordId) != kNoActiveId)
            return EBrevit_OK;
        return BrevitPriv_MakeWordActive(e, wordId, nullptr);
    });
}

// The vocabulary's phoneme reference counts are handed to the acoustic model as the measure of
// what is still in use. This runs without the call frame.
EBrevit BrevitPriv_DeleteUnusedTrainedModels(BrevitEngine* engine)
{
    AM_DeleteTrainedModels(engine->acousticModel0, Voc_GetRecogPhonemeRefCounts(engine->vocabulary));
    return EBrevit_OK;
}

// Goes from the word to its master id and back, so words that share a master id all get the same
// canonical id. A word without one gives kVocNoId.
VocId BrevitPriv_CanonicalId(BrevitEngine* engine, VocId wordId)
{
    const uint32_t masterId = Voc_GetMasterId(engine->vocabulary, wordId);
    return masterId == kNoMasterId ? kVocNoId : Voc_MasterIdToVocId(engine->vocabulary, masterId);
}

// The result is set to 0 before the id is checked, so an id not in use returns an error with the
// word shown as inactive.
EBrevit Brevit_IsWordIdActive(BrevitEngine* engine, VocId wordId, int32_t* active)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (active == nullptr)
            return EBrevit_BadArgument;
        *active = 0;
        if (Voc_IsWordIdInUse(e->vocabulary, wordId) == 0)
            return EBrevit_BadArgument;
        *active = Voc_GetActiveId(e->vocabulary, wordId) != kNoActiveId ? 1 : 0;
        return EBrevit_OK;
    });
}

// An id not in use is an error, but one in use without a master id succeeds with kVocNoId; callers
// need to check both.
EBrevit Brevit_GetCanonicalID(BrevitEngine* engine, VocId wordId, VocId* canonicalId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (canonicalId == nullptr)
            return EBrevit_BadArgument;
        *canonicalId = kVocNoId;
        if (Voc_IsWordIdInUse(e->vocabulary, wordId) == 0)
            return EBrevit_BadArgument;
        *canonicalId = BrevitPriv_CanonicalId(e, wordId);
        return EBrevit_OK;
    });
}

// count is the room in wordIds and must be at least 1; found tells how many entries the vocabulary
// reported.
EBrevit Brevit_GetLeastRecentlyUsedIds(BrevitEngine* engine, int32_t selector, int32_t count, VocId* wordIds,
                                       int32_t* found)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (wordIds == nullptr || found == nullptr || count <= 0)
            return EBrevit_BadArgument;
        *found = Voc_GetLeastRecentlyUsedIds(e->vocabulary, selector, count, wordIds);
        return EBrevit_OK;
    });
}
