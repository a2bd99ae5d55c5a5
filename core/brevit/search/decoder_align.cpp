// Forced alignment on a decoder: the aligner and the two segmentations it
// owns, alignment to prons, states and phone sequences, and alignment to a
// word transcription that first recognises which pron of each word was said.
#include "core/brevit/search/decoder.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/decoder_scratch.h"
#include "core/brevit/search/transcription_constraint.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kNoWord = 65535;
constexpr uint32_t kNoVocId = 0xFFFFFFFFu;
constexpr int32_t kAlignFailed = 3;
// The aligner's stable-time limit: never end early on final silence.
constexpr int32_t kNoStableLimit = 0x7fffffff;

enum class Sequence { Prons, States, Phones };

int32_t refuse(Decoder* d, int32_t* score)
{
    if (score != nullptr)
        *score = kDecoderNoScore;
    Decoder_SetRejected(d);
    return kAlignFailed;
}

// The costs a transcription pass scored on each frame, for the alignment
// that follows it over the same frames: the two score every state alike
// when the pass's cached kernel is the aligner's direct one, so the
// aligner takes them instead of scoring them again.
struct PassCosts {
    AMScoringSet kernel{};
    bool usable = false;
    std::vector<uint32_t> starts;   // per frame, into states and costs; one more at the end
    std::vector<uint16_t> states;   // ascending within a frame
    std::vector<int16_t> costs;
};

// Silence and filler costs are the frame's own mix, not the kernel's.
bool kernelScored(const AM* am, uint16_t state)
{
    return state != am->silenceStateId && state != am->fillerStateId &&
           static_cast<int32_t>(state) < am->numScoredStates;
}

// The frame's scored costs, after the pass processed it as frame `frame`
// (the cache then holds that frame's costs alone); the record stops being
// usable at a frame it cannot vouch for.
void recordFrame(PassCosts& p, const AM* am, int32_t frame)
{
    if (!p.usable)
        return;
    if (am->frameIndex != static_cast<int16_t>(frame) || am->cache == nullptr) {
        p.usable = false;
        return;
    }
    for (int32_t s = 0; s < am->numScoredStates; ++s)
        if (am->cache[s] != kAMNotComputed && kernelScored(am, static_cast<uint16_t>(s))) {
            p.states.push_back(static_cast<uint16_t>(s));
            p.costs.push_back(am->cache[s]);
        }
    p.starts.push_back(static_cast<uint32_t>(p.states.size()));
}

// Per-state ids of a state or phone alignment: the state's id, 0 for silence.
void markStates(const Decoder* d, Segmentation* seg)
{
    const uint16_t silence = AM_GetSilenceStateId(d->model);
    for (int32_t i = 0; i < seg->stateCount; ++i) {
        seg->phonemeIds[i] = seg->stateIds[i] == silence ? 0 : seg->stateIds[i];
        seg->wordPositions[i] = 0;
    }
}

// Starts the aligner over the working segmentation's arrays.
int32_t start(Decoder* d, Sequence kind, int32_t count, const uint16_t* ids, const uint8_t* bytes, int32_t frames,
              int32_t option)
{
    Segmentation* seg = d->workingSegmentation;
    if (kind == Sequence::Prons) {
        seg->spare = d->framePeriod;
        seg->wordCount = count;
        std::memcpy(seg->pronIds, ids, static_cast<size_t>(count) * sizeof(uint16_t));
        for (int32_t i = 0; i < std::min(count, seg->wordCapacity); ++i)
            seg->wordFlags[i] = bytes != nullptr ? bytes[i] : 0;
        return Segmenter_Start(d->aligner, frames, option, kNoStableLimit, 1, 0, count, seg->pronIds, 0,
                               seg->phonemeIds, seg->stateCapacity, seg->stateIds, seg->wordPositions,
                               seg->durations, &seg->stateCount, seg->wordFlags);
    }
    seg->wordCount = 1;
    seg->pronIds[0] = kNoWord;
    seg->wordFlags[0] = 0;
    int32_t result = 0;
    if (kind == Sequence::States) {
        std::memcpy(seg->stateIds, ids, static_cast<size_t>(count) * sizeof(uint16_t));
        result = Segmenter_Start(d->aligner, frames, 0, kNoStableLimit, 0, 1, 0, nullptr, 0, seg->phonemeIds, count,
                                 seg->stateIds, seg->wordPositions, seg->durations, &seg->stateCount, nullptr);
    } else {
        // The aligner reads the phones; it writes nothing back into them.
        DecoderScratch<uint16_t> phones(count);
        std::memcpy(phones.data(), ids, static_cast<size_t>(count) * sizeof(uint16_t));
        result = Segmenter_Start(d->aligner, frames, 0, kNoStableLimit, 1, 0, 0, nullptr, count, phones.data(),
                                 seg->stateCapacity, seg->stateIds, seg->wordPositions, seg->durations,
                                 &seg->stateCount, nullptr);
    }
    if (result == 1)
        markStates(d, seg);
    return result;
}

// The loop the three alignments share; known, when given, holds costs the
// aligner's kernel would give.
int32_t align(Decoder* d, Sequence kind, int32_t count, const uint16_t* ids, const uint8_t* bytes,
              Utterance* utterance, int32_t option, int32_t* score, const PassCosts* known = nullptr)
{
    if (count <= 0 || ids == nullptr || d->workingSegmentation == nullptr || d->bestSegmentation == nullptr)
        return refuse(d, score);
    if (!Decoder_PrepareSegmentations(d, count) || !Segmentation_ResizeFrames(d->workingSegmentation, count))
        return refuse(d, score);
    Segmentation* seg = d->workingSegmentation;
    Segmentation_Reset(seg);
    if (kind == Sequence::States)
        Segmentation_Reset(d->bestSegmentation);
    const int32_t frames = utterance != nullptr ? Utterance_GetNumFrames(utterance) : 0;
    if (frames < 1 || start(d, kind, count, ids, bytes, frames, option) != 1)
        return refuse(d, score);
    seg->frameCount = 0;
    Utterance_Rewind(utterance);
    Decoder_InitAMScoring(d, 0, static_cast<int32_t>(BrevitParam_Word(kBrevitParamAlignmentScoring)));
    const AMScoringSet* set = d->scoringSet;
    if (known != nullptr && (!known->usable || known->kernel.cachedScorer != set->directScorer ||
                             known->kernel.useShortlist != set->useShortlist || known->kernel.useVQ != set->useVQ))
        known = nullptr;
    int32_t* side = nullptr;
    while (const uint8_t* frame = Utterance_GetNextFrame(utterance, &side)) {
        const auto f = static_cast<size_t>(seg->frameCount);
        if (known != nullptr && f + 1 < known->starts.size())
            Segmenter_SetKnownCosts(d->aligner, known->states.data() + known->starts[f],
                                    known->costs.data() + known->starts[f],
                                    static_cast<int32_t>(known->starts[f + 1] - known->starts[f]));
        const int16_t value = side != nullptr ? static_cast<int16_t>(*side) : 0;
        const int32_t step = Segmenter_ProcessFrame(d->aligner, frame, &value, d->scoringSet);
        ++seg->frameCount;
        if (step == 2 || step == 3)
            break;
    }
    const int32_t result = Segmenter_Finish(d->aligner, 0, &seg->score);
    if (score != nullptr)
        *score = seg->score;
    if (result == kAlignFailed) {
        Decoder_SetRejected(d);
        return kAlignFailed;
    }
    if (kind == Sequence::States)
        Segmentation_CopyIfBetter(d->bestSegmentation, seg);
    return result;
}

void deleteConstraints(Decoder* d, Constraint** constraints, int32_t count, bool forget)
{
    for (int32_t i = 0; i < count; ++i) {
        if (forget)
            Decoder_ForgetConstraint(d, constraints[i]);
        Constraint_Delete(constraints[i], 0);
    }
}

// The word of the same surface form whose spoken form swaps "m" and "f"
// (keeping a second "z"); the word itself when its spoken form starts with
// neither; kNoVocId when the swapped word is missing or not active.
uint32_t swappedWord(const Voc* voc, uint32_t id)
{
    DecoderScratch<uint16_t> surface(Voc_GetMaxSurfaceFormLength(voc) + 8);
    DecoderScratch<uint16_t> spoken(Voc_GetMaxSpokenFormLength(voc) + 8);
    surface[0] = spoken[0] = 0;
    Voc_GetOrthography(voc, id, surface.data(), spoken.data());
    const uint16_t first = spoken[0];
    if (first != u'm' && first != u'f')
        return id;
    const bool z = spoken[1] == u'z';
    const uint16_t swapped[3] = {first == u'm' ? uint16_t{u'f'} : uint16_t{u'm'}, z ? uint16_t{u'z'} : uint16_t{0},
                                 0};
    const uint32_t other = Voc_LookupMasterIdFromOrthography(voc, surface.data(), swapped);
    if (other == kNoVocId || Voc_GetActiveId(voc, other) == kNoWord)
        return kNoVocId;
    return other;
}

// The variant transcription into variant: true when it is complete and
// differs from the given one.
bool variantOf(const Voc* voc, const uint32_t* ids, int32_t count, uint32_t* variant)
{
    bool differs = false;
    for (int32_t i = 0; i < count; ++i) {
        variant[i] = swappedWord(voc, ids[i]);
        if (variant[i] == kNoVocId)
            return false;
        differs = differs || variant[i] != ids[i];
    }
    return differs;
}

// One recognition pass over the stored utterance; true when the end-pointer
// ended it before the last frame. With toLastFrame it runs over every frame.
bool recognitionPass(Decoder* d, Constraint** constraints, int32_t constraintCount, Utterance* utterance,
                     bool toLastFrame, PassCosts& costs)
{
    Decoder_UttInit(d, 0, nullptr, constraintCount, constraints, 3, 2, 1, 0, 1);
    // Frames skipped, repeated or kept from before are not scored as
    // themselves.
    costs = PassCosts{};
    costs.usable = d->scoringSet != nullptr && BrevitParam_Word(kBrevitParamFrameSkipping) == 0 &&
                   BrevitParam_Word(kBrevitParamKeepPreviousFrame) == 0 &&
                   BrevitParam_Word(kBrevitParamFrameRepetition) == 0;
    if (costs.usable)
        costs.kernel = *d->scoringSet;
    costs.starts.push_back(0);
    Utterance_Rewind(utterance);
    int32_t* side = nullptr;
    int32_t taken = 0;
    bool ended = false;
    for (int32_t state = Decoder_GetState(d); state != kDecoderStateFailed; state = Decoder_GetState(d)) {
        ended = state == kDecoderStateFinished;
        if (ended && !toLastFrame)
            break;
        const uint8_t* frame = Utterance_GetNextFrame(utterance, &side);
        if (frame == nullptr)
            break;
        Decoder_ProcessFrame(d, frame, side);
        recordFrame(costs, d->model, taken);
        ++taken;
    }
    Decoder_UttFinish(d, utterance);
    return ended && !toLastFrame && taken < Utterance_GetNumFrames(utterance);
}

// Recognises the transcription's prons; their number, 0 when nothing was
// recognised.
int32_t recognise(Decoder* d, Constraint** constraints, int32_t constraintCount, Utterance* utterance,
                  int32_t capacity, uint32_t* words, uint8_t* bytes, uint16_t* prons, PassCosts& costs)
{
    // The stored reading was taken whole by the listen, whose end-pointer
    // waits longer than the recogniser's: a pause inside the phrase may end
    // the pass with the transcription not yet complete. Such a reading is
    // not cut there; it is recognised again over all its frames.
    if (recognitionPass(d, constraints, constraintCount, utterance, false, costs) &&
        Decoder_GetState(d) == kDecoderStateFailed)
        recognitionPass(d, constraints, constraintCount, utterance, true, costs);
    if (Decoder_GetState(d) == kDecoderStateFailed)
        return 0;
    int32_t score = 0;
    const int32_t choices = Decoder_GetChoicesAndScores(d, nullptr, nullptr, 1, &score, nullptr, capacity, words,
                                                        bytes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (choices < 1) {
        Decoder_SetRejected(d);
        return 0;
    }
    int32_t n = 0;
    while (n < capacity && words[n] != kDecoderEndOfChoice) {
        if (Voc_GetPronIds(d->vocabulary, words[n], prons + n, 1) < 1)
            prons[n] = kNoWord;
        ++n;
    }
    return n;
}

// The aligner's model option: the set's flag, when the parameters allow it.
int32_t alignOption(const Decoder* d)
{
    return AM_GetModelOptionFlag(d->model) != 0 && BrevitParam_Word(kBrevitParamModelOption) != 0 ? 1 : 0;
}

} // namespace

int32_t Decoder_PrepareSegmentations(Decoder* d, int32_t frames)
{
    if (d->aligner == nullptr) {
        d->aligner = Segmenter_Create(d->model, d->vocabulary, d->framePeriod);
        if (d->aligner == nullptr)
            return 0;
    }
    if (d->bestSegmentation != nullptr && d->bestSegmentation->wordCapacity < frames) {
        Segmentation_Delete(d->bestSegmentation);
        d->bestSegmentation = nullptr;
    }
    if (d->workingSegmentation != nullptr && d->workingSegmentation->wordCapacity >= frames) {
        if (d->bestSegmentation == nullptr)
            d->bestSegmentation = Segmentation_Create(d->vocabulary, frames);
        return d->bestSegmentation != nullptr;
    }
    Segmentation_Delete(d->workingSegmentation);
    Segmentation_Delete(d->bestSegmentation);
    d->workingSegmentation = Segmentation_Create(d->vocabulary, frames);
    d->bestSegmentation = d->workingSegmentation != nullptr ? Segmentation_Create(d->vocabulary, frames) : nullptr;
    if (d->bestSegmentation == nullptr) {
        Segmentation_Delete(d->workingSegmentation);
        d->workingSegmentation = nullptr;
        return 0;
    }
    return 1;
}

void Decoder_ResetSegmentations(Decoder* d)
{
    Segmentation_Reset(d->workingSegmentation);
    Segmentation_Reset(d->bestSegmentation);
}

int32_t Decoder_AlignToProns(Decoder* d, int32_t count, const uint16_t* pronIds, const uint8_t* wordBytes,
                             Utterance* utterance, int32_t option, int32_t* score)
{
    return align(d, Sequence::Prons, count, pronIds, wordBytes, utterance, option, score);
}

int32_t Decoder_AlignToStates(Decoder* d, int32_t count, const uint16_t* stateIds, Utterance* utterance,
                              int32_t* score)
{
    return align(d, Sequence::States, count, stateIds, nullptr, utterance, 0, score);
}

int32_t Decoder_SegmentFromPhonemes(Decoder* d, int32_t count, const uint16_t* phones, Utterance* utterance,
                                    int32_t* score)
{
    return align(d, Sequence::Phones, count, phones, nullptr, utterance, 0, score);
}

namespace {

// The transcription's prons as said (and the recogniser's pause marks after
// each), in arrays of 2 * count + 1; their number, 0 when refused.
int32_t saidProns(Decoder* d, const uint32_t* wordIds, int32_t count, Utterance* utterance, uint16_t* prons,
                  uint8_t* bytes, PassCosts& costs)
{
    if (count <= 0 || wordIds == nullptr)
        return 0;
    Voc* voc = d->vocabulary;
    if (voc == nullptr) {
        Decoder_SetRejected(d);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i)
        if (wordIds[i] == kNoVocId || Voc_GetActiveId(voc, wordIds[i]) == kNoWord) {
            Decoder_SetRejected(d);
            return 0;
        }
    uint16_t only[2] = {kNoWord, kNoWord};
    if (count == 1 && Voc_GetPronIds(voc, wordIds[0], only, 2) == 1) {
        prons[0] = only[0];
        bytes[0] = 0;
        return 1;
    }
    const int32_t capacity = 2 * count + 1;
    DecoderScratch<uint32_t> words(capacity);
    const auto request = static_cast<int32_t>(BrevitParam_Word(kBrevitParamTranscriptionConstraintOption));
    Constraint* constraints[2] = {nullptr, nullptr};
    int32_t made = 0;
    constraints[made] = Constraint_CreateWordIdTranscriptionConstraint(wordIds, count, voc, request);
    if (constraints[made] != nullptr)
        ++made;
    bool ok = made == 1;
    if (ok && BrevitParam_Word(kBrevitParamVariantTranscription) != 0 &&
        variantOf(voc, wordIds, count, words.data())) {
        constraints[made] = Constraint_CreateWordIdTranscriptionConstraint(words.data(), count, voc, request);
        if (constraints[made] != nullptr)
            ++made;
        else
            ok = false;
    }
    if (!ok) {
        deleteConstraints(d, constraints, made, false);
        Decoder_ResetSegmentations(d);
        return 0;
    }
    const int32_t pronCount =
        recognise(d, constraints, made, utterance, capacity, words.data(), bytes, prons, costs);
    deleteConstraints(d, constraints, made, true);
    return pronCount;
}

// The prons aligned into the best segmentation; 1 when they were.
int32_t alignSaid(Decoder* d, int32_t words, int32_t pronCount, const uint16_t* prons, const uint8_t* bytes,
                  Utterance* utterance, const PassCosts& costs)
{
    if (!Decoder_PrepareSegmentations(d, words) || !Segmentation_ResizeFrames(d->workingSegmentation, words))
        return 0;
    Decoder_ResetSegmentations(d);
    int32_t score = kDecoderNoScore;
    if (align(d, Sequence::Prons, pronCount, prons, bytes, utterance, alignOption(d), &score, &costs) ==
        kAlignFailed)
        return 0;
    Segmentation_CopyIfBetter(d->bestSegmentation, d->workingSegmentation);
    return d->bestSegmentation->score != kDecoderNoScore ? 1 : 0;
}

} // namespace

int32_t Decoder_AlignWords(Decoder* d, const uint32_t* wordIds, int32_t count, Utterance* utterance, int32_t)
{
    const int32_t capacity = 2 * count + 1;
    DecoderScratch<uint16_t> prons(capacity);
    DecoderScratch<uint8_t> bytes(capacity);
    PassCosts costs;
    const int32_t pronCount = saidProns(d, wordIds, count, utterance, prons.data(), bytes.data(), costs);
    return pronCount > 0 ? alignSaid(d, count, pronCount, prons.data(), bytes.data(), utterance, costs) : 0;
}

int32_t Decoder_AlignReading(Decoder* d, const uint32_t* wordIds, int32_t count, Utterance* utterance,
                             int32_t* score)
{
    if (score != nullptr)
        *score = kDecoderNoScore;
    const int32_t capacity = 2 * count + 1;
    DecoderScratch<uint16_t> prons(capacity);
    DecoderScratch<uint8_t> bytes(capacity);
    PassCosts costs;
    const int32_t pronCount = saidProns(d, wordIds, count, utterance, prons.data(), bytes.data(), costs);
    if (pronCount == 0)
        return 0;
    bool inner = false;
    for (int32_t w = 0; w + 1 < pronCount; ++w)
        inner = inner || bytes[w] != 0;
    // The phrase is read at a prompt: a pause the recognition put between
    // its words in noise would take the quieter speech around it from the
    // words' states. The pauses are aligned only when nothing else aligns.
    const int32_t aligned = (inner && alignSaid(d, count, pronCount, prons.data(), nullptr, utterance, costs) != 0) ||
                            alignSaid(d, count, pronCount, prons.data(), bytes.data(), utterance, costs) != 0;
    if (aligned && score != nullptr)
        *score = d->bestSegmentation->score;
    return aligned ? 1 : 0;
}

int32_t Decoder_AlignTranscription(Decoder* d, const uint32_t* wordIds, int32_t count, Utterance* utterance,
                                   int32_t* score, Segmentation** segmentation, int32_t flag)
{
    if (score != nullptr)
        *score = kDecoderNoScore;
    if (segmentation != nullptr)
        *segmentation = nullptr;
    if (!Decoder_AlignWords(d, wordIds, count, utterance, flag))
        return 0;
    if (score != nullptr)
        *score = d->bestSegmentation->score;
    if (segmentation != nullptr)
        *segmentation = d->bestSegmentation;
    return 1;
}
