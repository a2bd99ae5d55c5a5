// What a decoder does with an alignment: scores the utterance along it,
// feeds the aligned frames to the acoustic model's adaptation, and runs the
// word-model training over its aligner.
#include "core/brevit/search/decoder.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/decoder_scratch.h"
#include "core/brevit/search/scoring.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kAlignFailed = 3;
constexpr int32_t kModelFailed = 4;
constexpr int32_t kScoringOff = 2;
constexpr uint32_t kMinScoringFrames = 64;
// Every frame of a reading is a frame of its own: a frame started without
// a reset keeps the speech states' costs of the frame before (recognition
// does so only for a frame that repeats the one before), and the free
// loop, the garbage and the best-cached score would read them as this
// frame's.
constexpr int32_t kFreshFrame = 1;

int32_t paramWord(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

int16_t sideOf(const int32_t* side) { return side != nullptr ? static_cast<int16_t>(*side) : 0; }

// Digital silence reaches the decoder as a run of byte-identical frames
// (the front end repeats the frame before it, or with noise reduction
// gives the same floor each time), and the frames next to the run carry it
// in their deltas. None of them is a sound of the state it is aligned to:
// a reading's trailing zeros, aligned to its last phone, would pull that
// state onto the run, and the free loop would then find the state cheaper
// than silence behind any command that ends in digital silence.
constexpr int32_t kDeltaReach = 3;
constexpr size_t kMaxFeatureDim = 256;

// The frames' "same as the one before" marks over the window a frame's
// look-around needs, kept as the utterance is walked in order so each
// frame is unpacked and compared once. Bit k of `same` marks frame
// next - 1 - k.
struct SilenceWindow {
    Utterance* utterance;
    size_t dim;
    int32_t next = 0;
    uint32_t same = 0;
    bool havePrevious = false;
    std::array<uint8_t, kMaxFeatureDim> previous{};
};

SilenceWindow silenceWindow(const AM* am, Utterance* utterance)
{
    return SilenceWindow{utterance, static_cast<size_t>(AM_GetFeatureDim(am))};
}

// Frame t in a run of digital silence or within reach of one; asked for
// t = 0, 1, 2 ... in turn.
bool nearDigitalSilence(SilenceWindow& w, int32_t t)
{
    for (; w.next <= t + kDeltaReach + 1; ++w.next) {
        // A packed utterance unpacks every frame it hands out into one buffer.
        const uint8_t* frame = w.dim <= kMaxFeatureDim ? Utterance_GetFrame(w.utterance, w.next, nullptr) : nullptr;
        const bool same = frame != nullptr && w.havePrevious && std::memcmp(frame, w.previous.data(), w.dim) == 0;
        w.same = (w.same << 1) | (same ? 1u : 0u);
        w.havePrevious = frame != nullptr;
        if (frame != nullptr)
            std::memcpy(w.previous.data(), frame, w.dim);
    }
    // Frames t - kDeltaReach .. t + kDeltaReach + 1.
    return (w.same & ((1u << (2 * kDeltaReach + 2)) - 1)) != 0;
}

int64_t segmentationFrames(const Segmentation* seg)
{
    int64_t total = 0;
    for (int32_t i = 0; i < seg->stateCount; ++i)
        total += seg->durations[i];
    return total;
}

} // namespace

int32_t Decoder_ScoreAlongSegmentation(Decoder* d, const Segmentation* seg, Utterance* utterance,
                                       int32_t countSilence, int32_t outputMode, int32_t* acoustic,
                                       int32_t* rejection)
{
    if (utterance == nullptr)
        return 0;
    Utterance_Rewind(utterance);
    if (d->rejectionOn)
        d->rejectionScore = 0;
    AM_ResetFrameState(d->model);
    if (seg == nullptr || seg->stateCount <= 0)
        return 0;
    const uint16_t silence = AM_GetSilenceStateId(d->model);
    const bool rejecting = d->rejectionOn != 0 && rejection != nullptr;
    int32_t total = 0;
    int32_t frameIndex = 0;
    int32_t* side = nullptr;
    for (int32_t k = 0; k < seg->stateCount; ++k) {
        const uint16_t state = seg->stateIds[k];
        const bool counted = countSilence != 0 || state != silence;
        int32_t sum = 0, rejectionSum = 0;
        for (int32_t f = 0; f < seg->durations[k]; ++f, ++frameIndex) {
            // A segmentation longer than the utterance scores the frames there are.
            const uint8_t* frame = Utterance_GetNextFrame(utterance, &side);
            if (frame == nullptr)
                break;
            const int16_t value = sideOf(side);
            AM_NewFrame(d->model, frame, &value, d->scoringSet, frameIndex, kFreshFrame);
            const int32_t s = AM_GetStateScoreUncached(d->model, state);
            if (counted) {
                total += s;
                sum += s;
            }
            int32_t r = 0;
            if (rejecting) {
                r = s - static_cast<int16_t>(Decoder_AccumulateRejectionScore(d));
                rejectionSum += r;
            }
            AM_EndFrame(d->model, 0, nullptr);
            if (outputMode != 0) {
                if (acoustic != nullptr)
                    acoustic[frameIndex] = s;
                if (rejecting)
                    rejection[frameIndex] = r;
            }
        }
        if (outputMode == 0) {
            if (acoustic != nullptr)
                acoustic[k] = sum;
            if (rejecting)
                rejection[k] = rejectionSum;
        }
    }
    return total;
}

int32_t Decoder_ScoreSpeechAgainstSilence(Decoder* d, const Segmentation* seg, Utterance* utterance)
{
    constexpr int64_t kLift = 32768;
    if (seg == nullptr || utterance == nullptr)
        return 0;
    Decoder_InitAMScoring(d, 0, paramWord(kBrevitParamAlignmentScoring));
    AM_ResetFrameState(d->model);
    const uint16_t silence = AM_GetSilenceStateId(d->model);
    Utterance_Rewind(utterance);
    int64_t total = 0;
    int32_t frameIndex = 0;
    int32_t* side = nullptr;
    for (int32_t k = 0; k < seg->stateCount; ++k)
        for (int32_t f = 0; f < seg->durations[k]; ++f, ++frameIndex) {
            const uint8_t* frame = Utterance_GetNextFrame(utterance, &side);
            if (frame == nullptr)
                return static_cast<int32_t>(std::min<int64_t>(total, kDecoderNoScore - 1));
            const int16_t value = sideOf(side);
            AM_NewFrame(d->model, frame, &value, d->scoringSet, frameIndex, kFreshFrame);
            if (seg->stateIds[k] != silence)
                total += kLift + AM_GetStateScoreUncached(d->model, seg->stateIds[k]) -
                         AM_GetStateScoreUncached(d->model, silence);
            AM_EndFrame(d->model, 0, nullptr);
        }
    return static_cast<int32_t>(std::min<int64_t>(total, kDecoderNoScore - 1));
}

int32_t Decoder_ScoreSegmentation(Decoder* d, const Segmentation* seg, Utterance* utterance, int32_t countSilence,
                                  int32_t outputMode, int32_t* acoustic, int32_t* rejection)
{
    Decoder_InitAMScoring(d, 0, paramWord(kBrevitParamAlignmentScoring));
    return Decoder_ScoreAlongSegmentation(d, seg, utterance, countSilence, outputMode, acoustic, rejection);
}

int32_t Decoder_Segment(Decoder* d, Utterance* utterance, int32_t count, const uint32_t* wordIds, int32_t, int32_t,
                        int32_t, int32_t, int32_t alignFlag, int32_t* score)
{
    int32_t ignored = 0;
    if (score == nullptr)
        score = &ignored;
    *score = kDecoderNoScore;
    Decoder_FreeSegmentations(d);
    if (!Decoder_PrepareSegmentations(d, count))
        return 0;
    if (!alignFlag || !Decoder_AlignWords(d, wordIds, count, utterance, 1)) {
        Decoder_SetRejected(d);
        return 0;
    }
    const Segmentation* best = d->bestSegmentation;
    *score = best->score;
    const int32_t mode = paramWord(kBrevitParamSegmentationOutputMode);
    const int32_t size = mode != 0 ? best->frameCount : best->stateCount;
    DecoderScratch<int32_t> acoustic(size);
    DecoderScratch<int32_t> rejection(size);
    Decoder_ScoreAlongSegmentation(d, best, utterance, 1, mode, acoustic.data(), rejection.data());
    return 1;
}

int32_t Decoder_AccumulateFromSegmentation(Decoder* d, int32_t, const uint32_t*, Utterance* utterance,
                                           const Segmentation* seg, int32_t accumulate)
{
    if (seg == nullptr)
        seg = d->bestSegmentation;
    if (seg == nullptr || seg->score == kDecoderNoScore || seg->frameCount <= 0)
        return kAlignFailed;
    if (accumulate) {
        // Frames the utterance does not hold cannot be accumulated.
        if (utterance == nullptr || segmentationFrames(seg) > Utterance_GetNumFrames(utterance))
            return kAlignFailed;
        AM* am = d->model;
        Utterance_Rewind(utterance);
        int32_t frameIndex = 0;
        int32_t* side = nullptr;
        SilenceWindow window = silenceWindow(am, utterance);
        for (int32_t k = 0; k < seg->stateCount; ++k)
            for (int32_t f = 0; f < seg->durations[k]; ++f, ++frameIndex) {
                // Asked first: the look-ahead may unpack over the frame.
                const bool silent = nearDigitalSilence(window, frameIndex);
                const uint8_t* frame = Utterance_GetNextFrame(utterance, &side);
                if (silent)
                    continue;
                const int16_t value = sideOf(side);
                AM_NewFrame(am, frame, &value, d->scoringSet, frameIndex, kFreshFrame);
                AM_CountGuardFrame(am, seg->stateIds[k]);
                const int32_t ok = AM_AccumulateFrame(am, seg->stateIds[k], accumulate);
                AM_EndFrame(am, 0, nullptr);
                if (!ok)
                    return kModelFailed;
            }
        if (paramWord(kBrevitParamFinishAdaptation) != 0) {
            if (!AM_FinishAdaptation(am))
                return kModelFailed;
            if (paramWord(kBrevitParamRestartAdaptation) != 0 && !AM_RestartAdaptation(am))
                return kModelFailed;
        }
    }
    ++d->adaptationCount;
    return 0;
}

int32_t Decoder_AdaptOnUtterance(Decoder* d, int32_t count, const uint32_t* wordIds, Utterance* utterance,
                                 const Segmentation* seg)
{
    return Decoder_AccumulateFromSegmentation(d, count, wordIds, utterance, seg,
                                              paramWord(kBrevitParamFillerMode));
}

int32_t Decoder_AlignAndAccumulate(Decoder* d, int32_t count, const uint32_t* wordIds, Utterance* utterance,
                                   int32_t flag)
{
    if (d->aligner == nullptr || d->workingSegmentation == nullptr || count == 0)
        return kAlignFailed;
    if (!Decoder_AlignWords(d, wordIds, count, utterance, 1))
        return kAlignFailed;
    return Decoder_AccumulateFromSegmentation(d, count, wordIds, utterance, nullptr, flag);
}

int32_t Decoder_AccumulateAdaptation(Decoder* d, int32_t count, const uint32_t* wordIds, Utterance* utterance)
{
    return Decoder_AlignAndAccumulate(d, count, wordIds, utterance, paramWord(kBrevitParamFillerMode));
}

// The session's end must align a kept reading as the reading itself was
// aligned: a pause the recognition put between its words in noise would
// otherwise take the quieter speech around it from the words' states.
int32_t Decoder_AccumulateReading(Decoder* d, int32_t count, const uint32_t* wordIds, Utterance* utterance)
{
    if (d->aligner == nullptr || d->workingSegmentation == nullptr || count == 0)
        return kAlignFailed;
    if (!Decoder_AlignReading(d, wordIds, count, utterance, nullptr))
        return kAlignFailed;
    return Decoder_AccumulateFromSegmentation(d, count, wordIds, utterance, nullptr,
                                              paramWord(kBrevitParamFillerMode));
}

int32_t Decoder_AdaptOnUtteranceFromStates(Decoder* d, int32_t count, const uint16_t* stateIds,
                                           Utterance* utterance)
{
    if (d->aligner == nullptr || d->workingSegmentation == nullptr)
        return kAlignFailed;
    int32_t score = 0;
    if (Decoder_AlignToStates(d, count, stateIds, utterance, &score) != 0)
        return kAlignFailed;
    return Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance, nullptr, 1);
}

int32_t Decoder_SegmentAndAdapt(Decoder* d, int32_t method, int32_t option)
{
    if (!Decoder_PrepareSegmentations(d, paramWord(kBrevitParamSegmentationFrames)))
        return 0;
    const int32_t result = AM_InitAdaptation(d->model, method, option);
    d->adaptationCount = 0;
    return result;
}

void Decoder_ResetAdaptation(Decoder* d)
{
    Decoder_FreeSegmentations(d);
    AM_FreeAdaptationBuffers(d->model);
}

int32_t Decoder_AdaptAcousticModel(Decoder* d, int32_t method, int32_t option)
{
    // The session's end aligns the same readings again: the guard keeps
    // what they showed.
    const AMAdaptGuard guard = AM_GetAdaptationGuard(d->model);
    AM_FreeAdaptationBuffers(d->model);
    const int32_t ok = AM_InitAdaptation(d->model, method, option);
    if (ok)
        AM_CarryAdaptationGuard(d->model, guard);
    d->adaptationCount = 0;
    return ok ? 0 : kModelFailed;
}

int32_t Decoder_ApplyAdaptation(Decoder* d) { return AM_FinishAdaptation(d->model) ? 0 : kModelFailed; }

int32_t Decoder_RunScoring(Decoder* d, Utterance* utterance, int32_t leadFrames, int32_t trailFrames,
                           int32_t frames, uint16_t* phoneIds, int32_t* unitCount)
{
    if (BrevitParam_Word(kBrevitParamSegmentationMinFrames) < kMinScoringFrames ||
        BrevitParam_Word(kBrevitParamSegmentationMinWords) < 1)
        return kScoringOff;
    int32_t result = kAlignFailed;
    if (Decoder_PrepareSegmentations(d, frames) &&
        Scoring_TrainWordModel(utterance, leadFrames, trailFrames, d->vocabulary, d->model, d->aligner,
                               d->scoringSet, frames, phoneIds, unitCount) != 0)
        result = 0;
    Decoder_FreeSegmentations(d);
    return result;
}
