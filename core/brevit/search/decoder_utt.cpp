// What every kind shares around an utterance: set-up with the word context
// and statistic arrays, the state-gated per-frame step, decoding a stored
// utterance, and fetching choices with their confidence.
#include "core/brevit/search/decoder.h"

#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_watchdog.h"
#include "core/brevit/search/constraint.h"

#include <algorithm>
#include <cstring>

namespace {

// Fills unused context slots, and in a right context it also ends the list early.
constexpr uint16_t kNoWord = 65535;
// As the last left id, this makes setLeftContext put kRightMarker on the right side.
constexpr uint16_t kContextMarker = 65533;
constexpr uint16_t kRightMarker = 65532;
constexpr int32_t kMaxContext = 2;
constexpr int32_t kConfidenceGapCap = 6400;
// Products from here up give 100. The largest one below, 3231, gives 3231 / 32 = 100 as well, so
// the scale has no step at this limit.
constexpr int32_t kConfidenceFull = 3232;

// Clearing the pointers makes prepareStats take the arrays as absent and allocate them again at
// the next utterance.
void freeStats(Decoder* decoder)
{
    DVKMem_Free(decoder->statsA);
    DVKMem_Free(decoder->statsB);
    decoder->statsA = nullptr;
    decoder->statsB = nullptr;
}

// Made at the first utterance, zeroed at each.
bool prepareStats(Decoder* decoder)
{
    // If either array is missing both are dropped, so the pair always shares one statsLength.
    if (decoder->statsA == nullptr || decoder->statsB == nullptr) {
        freeStats(decoder);
        decoder->statsLength = static_cast<int32_t>(BrevitParam_Word(kBrevitParamFrameQueueCapacity));
        // At least one element is requested, so a capacity word of 0 does not ask for an empty
        // block; statsLength itself keeps the word's value.
        const uint32_t bytes = static_cast<uint32_t>(std::max(decoder->statsLength, 1)) * sizeof(int32_t);
        decoder->statsA = static_cast<int32_t*>(DVKMem_Calloc(bytes));
        decoder->statsB = static_cast<int32_t*>(DVKMem_Calloc(bytes));
        if (decoder->statsA == nullptr || decoder->statsB == nullptr) {
            freeStats(decoder);
            return false;
        }
    }
    // The floor of 0 matters for a negative length: converted straight to size_t it would become a
    // huge byte count.
    const size_t bytes = static_cast<size_t>(std::max(decoder->statsLength, 0)) * sizeof(int32_t);
    std::memset(decoder->statsA, 0, bytes);
    std::memset(decoder->statsB, 0, bytes);
    return true;
}

bool needsConstraints(int32_t mode) { return mode == 3 || mode == 4 || mode == 5 || mode == 10; }

// Modes that need constraints want at least one, all of the first one's type; for other modes
// count and pointer are not looked at.
bool constraintsFit(int32_t mode, int32_t count, Constraint* const* constraints)
{
    if (!needsConstraints(mode))
        return true;
    if (count < 1 || constraints == nullptr)
        return false;
    const int32_t type = Constraint_GetType(constraints[0]);
    for (int32_t i = 1; i < count; ++i)
        if (Constraint_GetType(constraints[i]) != type)
            return false;
    return true;
}

void clearRight(Decoder* decoder)
{
    decoder->rightIds[0] = kNoWord;
    decoder->rightIds[1] = kNoWord;
    decoder->rightCount = 0;
}

// Keeps the last two ids, in order, from slot 0: ids 5, 6, 7 leave 6 and 7, while a single id 5
// leaves 5 and kNoWord. The right context is reset too, so one set for an earlier utterance does
// not carry over.
void setLeftContext(Decoder* decoder, int32_t count, const uint16_t* ids)
{
    decoder->leftIds[0] = kNoWord;
    decoder->leftIds[1] = kNoWord;
    clearRight(decoder);
    if (count <= 0 || ids == nullptr) {
        decoder->leftCount = 0;
        return;
    }
    const int32_t kept = std::min(count, kMaxContext);
    for (int32_t i = 0; i < kept; ++i)
        decoder->leftIds[i] = ids[count - kept + i];
    decoder->leftCount = kept;
    if (ids[count - 1] == kContextMarker) {
        decoder->rightIds[0] = kRightMarker;
        decoder->rightCount = 1;
    }
}

} // namespace

// Returns the handle the decoder kind gives, or 0 when the arrays cannot be had, the constraints
// do not fit the mode or the kind refuses. A right context has to be set after this call, because
// the set-up clears it.
DecoderHandle Decoder_UttInit(Decoder* decoder, int32_t leftCount, const uint16_t* leftIds,
                              int32_t constraintCount, Constraint* const* constraints, int32_t mode, int32_t a,
                              int32_t b, int32_t c, int32_t d)
{
    // Cleared before anything can fail: after an early return the 0 here makes
    // Decoder_GetChoicesAndScores answer with an empty list.
    decoder->activeConstraint = 0;
    decoder->utterance = nullptr;
    decoder->frameChecksum = 0;
    decoder->uttDone = 0;
    // A left count below 1 is no context.
    decoder->leftCount = std::max(leftCount, 0);
    if (!prepareStats(decoder))
        return 0;
    if (!constraintsFit(mode, constraintCount, constraints))
        return 0;
    setLeftContext(decoder, leftCount, leftIds);
    // The kind receives the caller's whole left context, not just the two ids kept above. Without
    // a uttInit slot the handle stays 0, which callers read as failure.
    if (decoder->uttInit != nullptr)
        decoder->activeConstraint =
            decoder->uttInit(decoder, leftIds, leftCount, constraints, constraintCount, mode, a, b, c, d);
    // Set after the kind's own set-up, so these values win over any it wrote to the same fields.
    // With rejection off, kDecoderNoScore and -1 mark the score and frame count as not in use.
    if (decoder->rejectionOn) {
        decoder->rejectionScore = 0;
        decoder->fillerFrames = 0;
        decoder->loopScore = 0;
        decoder->loopFrames = 0;
        decoder->loopSpeechFirst = decoder->loopSpeechLast = -1;
        decoder->loopSpeechRun = 0;
    } else {
        decoder->rejectionScore = kDecoderNoScore;
        decoder->fillerFrames = -1;
    }
    return decoder->activeConstraint;
}

// Takes at most two ids and stops at the first that is kNoWord or not mapped in the vocabulary;
// later ids are dropped even if valid. Ids 12, 65535 give a rightCount of 1. An empty or null list
// just clears the context.
void Decoder_SetRightContext(Decoder* decoder, int32_t count, const uint16_t* ids)
{
    clearRight(decoder);
    if (count <= 0 || ids == nullptr)
        return;
    int32_t taken = 0;
    for (int32_t i = 0; i < std::min(count, kMaxContext); ++i) {
        const uint16_t id = ids[i];
        if (id == kNoWord) {
            decoder->rightIds[i] = id;
            break;
        }
        // The marker is no vocabulary id, so it is let through before the mapping test could
        // refuse it.
        if (id != kRightMarker && !Voc_IsActiveIdMapped(decoder->vocabulary, id))
            break;
        decoder->rightIds[i] = id;
        ++taken;
    }
    decoder->rightCount = taken;
}

// In states other than these four the frame is not passed on and the state itself is returned, so
// a failed decoder keeps answering with its failure.
int32_t Decoder_ProcessFrame(Decoder* decoder, const uint8_t* frame, const int32_t* sideValue)
{
    const int32_t state = Decoder_GetState(decoder);
    if (state != kDecoderStateRunning && state != kDecoderStateFinished && state != kDecoderStateNoHypothesis &&
        state != kDecoderStateFrameLimit)
        return state;
    return decoder->processFrame != nullptr ? decoder->processFrame(decoder, frame, sideValue) : 0;
}

// Runs a whole stored utterance: rewind, set-up, one step per frame, finish. When set-up fails the
// finish step is not run.
int32_t Decoder_DecodeUtterance(Decoder* decoder, int32_t leftCount, const uint16_t* leftIds,
                                int32_t constraintCount, Constraint* const* constraints, int32_t mode,
                                int32_t a, int32_t b, int32_t c, int32_t d, Utterance* utterance)
{
    Utterance_Rewind(utterance);
    if (Decoder_UttInit(decoder, leftCount, leftIds, constraintCount, constraints, mode, a, b, c, d) == 0)
        return kDecoderStateFailed;
    int32_t* side = nullptr;
    for (const uint8_t* frame = Utterance_GetNextFrame(utterance, &side); frame != nullptr;
         frame = Utterance_GetNextFrame(utterance, &side)) {
        const int32_t state = Decoder_ProcessFrame(decoder, frame, side);
        // Only these two states end the loop early; with no hypothesis or at the frame limit the
        // remaining frames are still offered.
        if (state == kDecoderStateFinished || state == kDecoderStateFailed)
            break;
        // Asked after each frame; when it fires the utterance is rejected, yet the finish step
        // below still runs.
        if (DVKWatchDog_Call()) {
            Decoder_SetRejected(decoder);
            break;
        }
    }
    // The state is read after finishing, so the result includes any change that step makes.
    Decoder_UttFinish(decoder, utterance);
    return Decoder_GetState(decoder);
}

// Returns the number of choices. With confidence wanted and two or more choices, scores must be
// non-null and have room for two, since the first two entries are read back.
int32_t Decoder_GetChoicesAndScores(Decoder* decoder, const void* frames, const int32_t* sideValues,
                                    int32_t limit, int32_t* scores, int16_t* grammarShares, int32_t capacity,
                                    uint32_t* wordIds, uint8_t* classEnds, uint32_t* classIds,
                                    uint32_t* memberValues, uint8_t* classStarts, uint16_t* decoderValues,
                                    Constraint** constraints, int32_t* confidence)
{
    if (confidence != nullptr)
        *confidence = 0;
    const int32_t state = Decoder_GetState(decoder);
    if (decoder->activeConstraint == 0 || state == kDecoderStateStarting) {
        // Empty lists may be empty blocks: mark only where there is room.
        if (capacity > 0 && wordIds != nullptr)
            wordIds[0] = kDecoderEndOfChoice;
        if (limit > 0 && scores != nullptr)
            scores[0] = kDecoderNoScore;
        return 0;
    }
    // The lists are left untouched here, with no end marker, so the caller has to go by the
    // returned 0.
    if (state == kDecoderStateFailed)
        return 0;
    int32_t count = 0;
    if (decoder->getChoicesAndScores != nullptr)
        count = decoder->getChoicesAndScores(decoder, limit, scores, grammarShares, capacity, wordIds, classEnds,
                                             classIds, memberValues, classStarts, decoderValues, constraints,
                                             frames, sideValues);
    // An empty result also rejects the decoder, so asking for choices can change its state.
    if (count == 0)
        Decoder_SetRejected(decoder);
    if (confidence != nullptr) {
        if (count < 1)
            *confidence = 0;
        else if (count == 1)
            *confidence = 100;
        else
            *confidence = Decoder_ComputeConfidence(decoder, scores[0], scores[1]);
    }
    return count;
}

// Lower scores are better: the confidence grows with the distance from best to second. With a
// scale of 2, scores 1000 and 1500 give a gap of 500, a product of 1000 and a confidence of 1000 /
// 32 = 31. A negative product gives 0, and so do absent parameters.
int32_t Decoder_ComputeConfidence(Decoder*, int32_t best, int32_t second)
{
    if (gpBrevitGlobalParameters == nullptr)
        return 0;
    // Formed in 64 bits: a large scale times a capped gap overflows 32.
    const int64_t gap = std::min<int64_t>(int64_t{second} - best, kConfidenceGapCap);
    const int64_t p = int64_t{static_cast<int32_t>(BrevitParam_Word(kBrevitParamGapScale))} * gap;
    if (p < 0)
        return 0;
    return p < kConfidenceFull ? static_cast<int32_t>(p / 32) : 100;
}
