// What the recognition pass, the choice lists and word activity call, for
// engines whose components are all scripted: each answers as an idle
// component would (words known and active, decoders that never finish), and
// the calls that change word activity are logged.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/decoder.h"
#include "tests/brevit/api/component_fakes.h"
#include "tests/brevit/api/enrollment/enrollment_fakes.h"

#include <string>

// ---- acoustic models ----
int32_t AM_DeleteTrainedModels(AM*, const uint8_t*)
{
    return 1;
}

int32_t AM_GetBestState(AM*, int32_t, uint16_t* state)
{
    *state = 0;
    return 0;
}

int32_t AM_GetFeatureDim(const AM*)
{
    return 0;
}

uint16_t AM_GetSilenceStateId(const AM*)
{
    // State 0 is also what AM_GetBestState reports, so the best state of every frame is the
    // silence state.
    return 0;
}

// The centroid buffer is left as the caller had it.
void AM_GetStateCentroid(AM*, int32_t, uint8_t*) {}

void AM_UpdateDynamicSilenceModel(AM*, const uint8_t*, int32_t) {}

void ClassManager_PrecomputeClasses(ClassManager*) {}

int32_t ClassManager_PrepareForRecognition(ClassManager*, int32_t)
{
    return 1;
}

// ---- decoders ----
int32_t Decoder_ComputeConfidence(Decoder*, int32_t, int32_t)
{
    return 0;
}

int32_t Decoder_ExtendFinalSilence(Decoder*)
{
    return 0;
}

int32_t Decoder_FESeenFinalSilence(Decoder*, int32_t)
{
    return 0;
}

void Decoder_FillPronCacheAllClasses(Decoder*, ClassManager*, int32_t) {}

int32_t Decoder_GetCurrentFrame(Decoder*)
{
    return 0;
}

int32_t Decoder_GetRejectionScore(const Decoder*)
{
    // No rejection score is ever available, so code that compares one must handle kDecoderNoScore.
    return kDecoderNoScore;
}

int32_t Decoder_GetSilenceThresholdTime(Decoder*)
{
    return 0;
}

int32_t Decoder_GetState(Decoder*)
{
    // Agrees with Decoder_ProcessFrame, which also reports running, and with
    // Decoder_IsUtteranceDone, which answers 0. A loop over frames therefore has to end for a
    // reason other than the decoder finishing.
    return kDecoderStateRunning;
}

int32_t Decoder_IsUtteranceDone(const Decoder*)
{
    return 0;
}

int32_t Decoder_MakePronActive(Decoder*, int32_t, int32_t)
{
    // Succeeds without a log entry; activity is recorded for whole words, not for single prons.
    return 1;
}

int32_t Decoder_MakePronInactive(Decoder*, int32_t)
{
    return 1;
}

int32_t Decoder_MakeWordActive(Decoder* decoder, int32_t word)
{
    // Logs the word with its decoder, so a test can check which decoder was told and in what order
    // relative to deactivations.
    componentFakes().enter("Decoder_MakeWordActive", decoder, std::to_string(word));
    return 1;
}

int32_t Decoder_MakeWordInactive(Decoder* decoder, int32_t word)
{
    componentFakes().enter("Decoder_MakeWordInactive", decoder, std::to_string(word));
    return 1;
}

int32_t Decoder_ProcessFrame(Decoder*, const uint8_t*, const int32_t*)
{
    return kDecoderStateRunning;
}

void Decoder_SetComputation(Decoder*, int32_t) {}

int32_t Decoder_UttFinish(Decoder*, Utterance*)
{
    return 0;
}

// ---- vocabulary ----
int32_t Voc_ActivateMasterId(Voc* vocabulary, uint32_t masterId)
{
    // The answer is the scripted active id whatever master id is passed, the same one
    // Voc_GetActiveId gives, so activation and later lookups agree. By default master ids 5 and 9
    // both become active id 3.
    componentFakes().enter("Voc_ActivateMasterId", vocabulary, std::to_string(masterId));
    return enrollmentScript().activeId;
}

int32_t Voc_AlignSpokenPhrase(const Voc*, const uint16_t*, const uint16_t*, int32_t, int32_t, int32_t, VocId*,
                              int32_t*, int32_t*, int32_t*, int32_t*)
{
    // Finds nothing, and leaves every output argument unwritten.
    return 0;
}

int32_t Voc_GetLeastRecentlyUsedIds(const Voc*, int32_t, int32_t, VocId*)
{
    return 0;
}

int32_t Voc_GetMaxSpokenFormLength(const Voc*)
{
    return 0;
}

int32_t Voc_GetMaxSurfaceFormLength(const Voc*)
{
    return 0;
}

void Voc_GetOrthography(const Voc*, VocId, uint16_t* surface, uint16_t* spoken)
{
    // Either buffer may be null when the caller wants one form only. Each form comes back empty,
    // which fits the maximum lengths of 0 reported above and needs room for just the terminator.
    if (surface != nullptr)
        surface[0] = 0;
    if (spoken != nullptr)
        spoken[0] = 0;
}

const uint8_t* Voc_GetRecogPhonemeRefCounts(const Voc*)
{
    return nullptr;
}

int32_t Voc_IsSameWord(const Voc*, VocId a, VocId b)
{
    // Compares complete ids, including the high bits: 0xC0000005 and 0x40000005 count as different
    // words.
    return a == b ? 1 : 0;
}

int32_t Voc_IsWordIdInUse(const Voc*, VocId id)
{
    // Any id except kVocNoId counts as in use, even one that no test ever added.
    return id != kVocNoId ? 1 : 0;
}

// The count is set to 0 so that the caller reads no ids from the array, which stays unwritten.
int32_t Voc_MakePhraseActive(Voc*, const uint16_t*, int32_t, int32_t, VocId*, int32_t* count, int32_t*)
{
    *count = 0;
    return 0;
}

VocId Voc_MasterIdToVocId(const Voc*, uint32_t masterId)
{
    // Sets the top two bits, so master id 9 becomes 0xC0000009, the script's default addedId.
    // Voc_GetMasterId does not undo this; it returns the scripted master id for any word.
    return 0xC0000000u | masterId;
}

int32_t Voc_RemoveActiveId(Voc* vocabulary, int32_t activeId)
{
    // Logged under the active id, whereas Voc_ActivateMasterId logs the master id, so a matching
    // pair of calls shows two different numbers.
    componentFakes().enter("Voc_RemoveActiveId", vocabulary, std::to_string(activeId));
    return 1;
}
