// Rejection, search limits and the common checksum: what the decoder
// interface computes the same way for every kind.
#include "core/brevit/search/decoder.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint.h"

namespace {

constexpr int32_t kRejectionWordRoom = 128;
constexpr int32_t kRejectionScale = 306;
// Frames in a row the loop must hear as speech for the per-frame test to
// count them as the words'.
constexpr int32_t kSpeechRun = 3;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Silence's cost this frame as the loop took it: the frame's cached cost,
// read without scoring again (scoring would overwrite what the frame set).
int32_t frameSilence(AM* am)
{
    const int32_t s = am->silenceStateId;
    if (am->cache != nullptr && s >= 0 && s < am->numScoredStates && am->cache[s] != kAMNotComputed)
        return am->cache[s];
    return AM_GetStateScoreUncached(am, s);
}

struct LimitRow {
    int32_t below;
    int32_t out[4];
};

constexpr LimitRow kLimits[] = {
    {25, {500, 200, 500, 4000}},
    {520, {3000, 1000, 1500, 10000}},
    {1100, {6000, 3000, 2500, 20000}},
    {3100, {20000, 8000, 5000, 40000}},
    {INT32_MAX, {30000, 12000, 7000, 60000}},
};

bool allClassPair(Constraint* const* constraints, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (Constraint_GetType(constraints[i]) != kConstraintTypeClassPair)
            return false;
    return true;
}

// The size the limits are chosen by; false when it cannot be had.
bool searchSize(Decoder* decoder, ClassManager* classManager, Constraint* const* constraints, int32_t count,
                int32_t* n)
{
    *n = 0;
    if (classManager != nullptr)
        return ClassManager_GetMaxNumMembers(classManager, n) != 0;
    if (count > 0 && constraints != nullptr && allClassPair(constraints, count))
        return Constraint_GetMaxClassMembers(constraints, count, n) != 0;
    *n = Voc_GetNumActiveEntries(decoder->vocabulary);
    return true;
}

} // namespace

int32_t Decoder_SetRejection(Decoder* decoder, int32_t on, int32_t threshold)
{
    // The phone-loop test stays off until recognition sets its threshold.
    decoder->loopThreshold = kDecoderLoopOff;
    decoder->wordLoopThreshold = kDecoderLoopOff;
    decoder->wordFrameLoopThreshold = kDecoderLoopOff;
    decoder->orderedWordLoopThreshold = kDecoderLoopOff;
    decoder->frameLoopThreshold = kDecoderLoopOff;
    if (!on) {
        decoder->rejectionScore = kDecoderNoScore;
        decoder->rejectionOn = 0;
        decoder->rejectionThreshold = kDecoderRejectionOff;
        return 1;
    }
    // A fresh account: the utterance's set-up, which runs first, leaves the
    // loop's sum and the filler count alone while rejection is still off
    // from a pass without it (an adaptation reading).
    decoder->rejectionScore = 0;
    decoder->fillerFrames = 0;
    decoder->loopScore = 0;
    decoder->loopFrames = 0;
    decoder->loopSpeechFirst = decoder->loopSpeechLast = -1;
    decoder->loopSpeechRun = 0;
    decoder->rejectionThreshold = threshold;
    decoder->rejectionOn = 1;
    int32_t result = (word(kBrevitParamBestCachedFiller) != 0 || word(kBrevitParamFillerScore) != 0)
                         ? 1
                         : AM_HasFillerModel(decoder->model);
    if (word(kBrevitParamNoFillerScore) != 0 && word(kBrevitParamFillerMargin) != 0)
        result = 0;
    return result;
}

int32_t Decoder_AccumulateRejectionScore(Decoder* decoder)
{
    int32_t fillerWon = 0;
    const int32_t score = static_cast<int16_t>(AM_GetNonSpeechScore(decoder->model, &fillerWon));
    decoder->rejectionScore += score;
    if (fillerWon)
        ++decoder->fillerFrames;
    if (word(kBrevitParamLoopRejection) != 0) {
        const int32_t loop = AM_GetLoopScore(decoder->model, word(kBrevitParamLoopAllowance));
        decoder->loopScore += loop;
        const bool speech = loop != kAMNotComputed && loop < frameSilence(decoder->model);
        decoder->loopSpeechRun = speech ? decoder->loopSpeechRun + 1 : 0;
        // A frame or two heard as speech in a pause (a click) starts no
        // words.
        if (decoder->loopSpeechRun >= kSpeechRun) {
            if (decoder->loopSpeechFirst < 0)
                decoder->loopSpeechFirst = decoder->loopFrames - (kSpeechRun - 1);
            decoder->loopSpeechLast = decoder->loopFrames;
        }
        ++decoder->loopFrames;
    }
    return score;
}

int32_t Decoder_GetRejectionScore(const Decoder* decoder)
{
    return decoder->rejectionOn ? decoder->rejectionScore : kDecoderNoScore;
}

int64_t Decoder_RejectionMargin(const Decoder* decoder, int32_t best, int32_t nonAcoustic, int32_t threshold)
{
    const int64_t s = best, n = nonAcoustic, r = decoder->rejectionScore, t = threshold;
    if (gpBrevitGlobalParameters == nullptr)
        return s - n - r - t;
    if (word(kBrevitParamNoFillerScore) != 0)
        return (kRejectionScale - t) * (s - n) / 256 - r;
    int64_t m = s - n - r;
    // No filler frame: nothing to scale by, the margin stays as it is.
    if (word(kBrevitParamFillerMargin) != 0 && decoder->fillerFrames != 0)
        m = int64_t{word(kBrevitParamFillerMarginScale)} * m / decoder->fillerFrames;
    return m - t;
}

int64_t Decoder_LoopMargin(const Decoder* decoder, int32_t best, int32_t nonAcoustic, int32_t threshold)
{
    return int64_t{best} - nonAcoustic - decoder->loopScore - threshold;
}

int32_t Decoder_BestChoiceScores(Decoder* decoder, int32_t* score, int32_t* nonAcoustic)
{
    int16_t share = 0;
    uint32_t words[kRejectionWordRoom];
    uint8_t perWord[kRejectionWordRoom] = {};
    if (Decoder_GetChoicesAndScores(decoder, nullptr, nullptr, 1, score, &share, kRejectionWordRoom, words, perWord,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) < 1)
        return 0;
    int32_t n = 0;
    while (n < kRejectionWordRoom && words[n] != kDecoderEndOfChoice)
        ++n;
    uint32_t left[2];
    for (int32_t i = 0; i < decoder->leftCount && i < 2; ++i)
        left[i] = Voc_ActiveIdToVocId(decoder->vocabulary, decoder->leftIds[i]);
    *nonAcoustic =
        Decoder_GetNonAcousticScore(decoder, decoder->leftCount, left, n + decoder->leftCount, n, words, perWord);
    return 1;
}

int32_t Decoder_IsRejected(Decoder* decoder, int32_t threshold)
{
    if (!decoder->rejectionOn)
        return 0;
    int32_t score = 0;
    int32_t nonAcoustic = 0;
    if (!Decoder_BestChoiceScores(decoder, &score, &nonAcoustic))
        return 1;
    if (Decoder_RejectionMargin(decoder, score, nonAcoustic, threshold) > 0)
        return 1;
    // Speech outside the grammar: the words of the best choice cost far more
    // than the same frames on a free loop of phone states (the sensitivity
    // moves this threshold as it moves the garbage path's).
    if (word(kBrevitParamLoopRejection) == 0)
        return 0;
    return Decoder_LoopMargin(decoder, score, nonAcoustic, decoder->loopThreshold) > 0 ? 1 : 0;
}

int32_t Decoder_IsRejectedPerFrame(const Decoder* decoder, int32_t best, int32_t nonAcoustic)
{
    // The whole-pass margins allow one sum however long the pass: a word or
    // sentence outside the grammar heard as a command whose words fit it,
    // frame by frame, hardly better than the loop passes them.
    if (decoder->frameLoopThreshold == kDecoderLoopOff || decoder->loopFrames < 1)
        return 0;
    const int64_t frames = Decoder_SpokenFrames(decoder);
    const int64_t loop = 100 * Decoder_LoopMargin(decoder, best, nonAcoustic, 0);
    const int64_t garbage = 100 * Decoder_RejectionMargin(decoder, best, nonAcoustic, 0);
    return loop > decoder->frameLoopThreshold * frames && garbage > decoder->frameGarbageGate * frames ? 1 : 0;
}

int32_t Decoder_IsChoiceRejected(const Decoder* decoder, int32_t score, int32_t nonAcoustic)
{
    if (!decoder->rejectionOn)
        return 0;
    if (Decoder_RejectionMargin(decoder, score, nonAcoustic, decoder->rejectionThreshold) > 0)
        return 1;
    if (word(kBrevitParamLoopRejection) == 0)
        return 0;
    if (Decoder_LoopMargin(decoder, score, nonAcoustic, decoder->loopThreshold) > 0)
        return 1;
    const bool linearChain = decoder->kind == kDecoderKindLinearChain || decoder->kind == kDecoderKindLinearChain7;
    return linearChain ? Decoder_IsRejectedPerFrame(decoder, score, nonAcoustic) : 0;
}

int32_t Decoder_SpokenFrames(const Decoder* decoder)
{
    // The pauses before and after the words cost the path about what they
    // cost the loop; counted as frames they would pull the margin a frame
    // towards nothing the longer the speaker waited to speak.
    if (decoder->loopSpeechFirst < 0 || decoder->loopSpeechLast < decoder->loopSpeechFirst)
        return decoder->loopFrames;
    return decoder->loopSpeechLast - decoder->loopSpeechFirst + 1;
}

int32_t Decoder_GetSearchLimits(Decoder* decoder, ClassManager* classManager, Constraint* const* constraints,
                                int32_t constraintCount, int32_t, int32_t, int32_t* out1, int32_t* out2,
                                int32_t* out3, int32_t* out4)
{
    *out1 = 0;
    *out2 = 0;
    if (word(kBrevitParamClassSizeHint) == 0) {
        *out1 = word(kBrevitParamHypothesisSpace);
        *out2 = word(kBrevitParamDecoderOut2);
        *out3 = word(kBrevitParamPronCacheSize1);
        *out4 = word(kBrevitParamPronCacheSize2);
        return 1;
    }
    int32_t n = 0;
    if (!searchSize(decoder, classManager, constraints, constraintCount, &n))
        return 0;
    for (const LimitRow& row : kLimits)
        if (n < row.below) {
            *out1 = row.out[0];
            *out2 = row.out[1];
            *out3 = row.out[2];
            *out4 = row.out[3];
            break;
        }
    return 1;
}

uint32_t Decoder_ComputeCommonCRC(const Decoder* decoder)
{
    uint32_t crc = 0xFFFFFFFFu;
    crc = DVKCrc_AddValue(static_cast<uint32_t>(decoder->kindWord), 4, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(decoder->rejectionScore), 4, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(decoder->rejectionOn), 1, crc);
    if (decoder->rejectionOn)
        crc = DVKCrc_AddValue(static_cast<uint32_t>(decoder->rejectionThreshold), 4, crc);
    else
        crc = DVKCrc_AddValue(static_cast<uint32_t>(kDecoderRejectionOff), 2, crc);
    for (uint16_t id : decoder->leftIds)
        crc = DVKCrc_AddValue(id, 2, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(decoder->leftCount), 4, crc);
    for (uint16_t id : decoder->rightIds)
        crc = DVKCrc_AddValue(id, 2, crc);
    return DVKCrc_AddValue(static_cast<uint32_t>(decoder->adaptationCount), 4, crc);
}

int32_t Decoder_CountStateTableConstraints(Constraint* const* constraints, int32_t count)
{
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (Constraint_GetType(constraints[i]) == kConstraintTypeClassPair &&
            Constraint_GetStateTableFlag(constraints[i]) != 0)
            ++n;
    return n;
}

int32_t Decoder_HasStateTableConstraint(Constraint* const* constraints, int32_t count)
{
    return Decoder_CountStateTableConstraints(constraints, count) > 0;
}

int32_t Decoder_MassagePronSequence(const uint16_t*, const void*, const void*, const void*, int32_t,
                                    int32_t* count, int32_t* score)
{
    const int32_t given = *count;
    *score = kDecoderNoScore;
    *count = 0;
    return given;
}
