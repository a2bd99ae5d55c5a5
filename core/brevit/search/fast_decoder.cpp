/*
 * Creates, configures and frees the fast decoder and answers queries about its state and scores. A
 * record of operation slots is copied into each new decoder, so calls on the general Decoder reach
 * the functions for this kind, which turn the base pointer back into a FastDecoder. Creation sizes
 * its buffers from parameter words and takes over the tree only when it succeeds; failed creation
 * and deletion share one release routine. Search scores are held in 16 bits relative to a running
 * offset, which the score queries add back. Partial results, word graphs and checksums go through
 * function pointers held in the object.
 */
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/histogram.h"

#include <algorithm>
#include <cstring>

namespace {

// Words are read as signed, so a size can come out negative; callers clamp or refuse such values
// before using them.
int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Sizes from parameter words are formed in 64 bits: a product that does not
// fit an allocation fails creation instead of wrapping to a small block.
void* callocChecked(uint64_t count, uint64_t size)
{
    const uint64_t bytes = count * size;
    // Dividing back shows whether the 64-bit product itself wrapped.
    if (count != 0 && bytes / count != size)
        return nullptr;
    // An empty request also gives null, which callers take as failure; they therefore ask for at
    // least one element or skip the call when a size is 0.
    if (bytes == 0 || bytes > 0x7FFFFFFFull)
        return nullptr;
    return DVKMem_Calloc(static_cast<uint32_t>(bytes));
}

// Works on a half-built decoder as well, since the object starts zeroed and parts not yet made are
// null. The tree is deleted with the rest, so a failing creation has to clear d->tree first. The
// vocabulary and the model are not freed here.
void freeParts(FastDecoder* d)
{
    DVKMem_Free(d->keptFrame);
    DVKMem_Free(d->hyps);
    DVKMem_Free(d->endHyps);
    DVKMem_Free(d->arcSlots);
    DVKMem_Free(d->delayRing);
    DVKMem_Free(d->ringSides);
    DVKMem_Free(d->ringOrder);
    DVKMem_Free(d->batch);
    DVKMem_Free(d->wordEnds);
    DVKMem_Free(d->buildWords);
    DVKMem_Free(d->buildProns);
    Histogram_Delete(d->histogram);
    if (d->pronCache != nullptr)
        PronCache_Delete(d->pronCache);
    if (d->base.scoringSet != nullptr)
        AM_DeleteScoringSet(d->base.scoringSet);
    LexTree_Delete(d->tree);
    DVKMem_Free(d);
}

// Slots not named here stay null, which the shared entry points can test for before calling, as
// Decoder_ProcessFrame does.
DecoderBase makeBase()
{
    DecoderBase b{};
    b.deleteSlot = FastDecoder_Delete;
    b.writePSAFile = FastDecoder_WritePSAFile;
    b.readPSAFile = FastDecoder_ReadPSAFile;
    b.uttInit = FastDecoder_UttInit;
    b.setRejectionParameters = FastDecoder_SetRejectionParameters;
    b.processFrame = FastDecoder_ProcessFrame;
    b.getState = FastDecoder_GetState;
    b.getCurrentFrame = FastDecoder_GetCurrentFrame;
    b.feSeenFinalSilence = FastDecoder_FESeenFinalSilence;
    b.setRejected = FastDecoder_SetRejected;
    b.getChoicesAndScores = FastDecoder_GetChoicesAndScores;
    b.getNonAcousticScore = FastDecoder_GetNonAcousticScore;
    b.notifyLMAdapt = FastDecoder_NotifyLMAdapt;
    b.getPartialResult = FastDecoder_GetPartialResult;
    b.cloneWordGraph = FastDecoder_CloneWordGraph;
    b.uttFinish = FastDecoder_UttFinish;
    b.rebuildTreeIfNecessary = FastDecoder_RebuildTreeIfNecessary;
    b.getSilenceThresholdTime = FastDecoder_GetSilenceThresholdTime;
    b.getBestAccumScore = FastDecoder_GetBestAccumScore;
    b.getKeyScores = FastDecoder_GetKeyScores;
    b.setBestCrossScore = FastDecoder_SetBestCrossScore;
    b.setComputation = FastDecoder_SetComputation;
    b.computeCRC = FastDecoder_ComputeCRC;
    b.makeWordActive = FastDecoder_MakeWordActive;
    b.makePronActive = FastDecoder_MakePronActive;
    b.makeWordInactive = FastDecoder_MakeWordInactive;
    b.makePronInactive = FastDecoder_MakePronInactive;
    return b;
}

}  // namespace

// Every fast decoder starts as a copy of this record; its own fields follow.
const DecoderBase sFastDecoderBase = makeBase();

// On success the decoder owns the tree and deletes it with itself; on null the tree is still the
// caller's. Without a vocabulary the decoder is returned early, with no look-ahead, batch, pron
// cache or search parameters set up.
Decoder* FastDecoder_Create(LexTree* tree, Voc* vocabulary, AM* model, int32_t framePeriod)
{
    if (model == nullptr || tree == nullptr)
        return nullptr;
    // A FastHyp has room for two state scores, so models with more states per phone cannot be
    // searched.
    const int32_t states = AM_GetNumStatesPerModel(model);
    if (states > 2)
        return nullptr;
    auto* d = static_cast<FastDecoder*>(DVKMem_Calloc(sizeof(FastDecoder)));
    if (d == nullptr)
        return nullptr;
    // Copied first because it overwrites the whole base part; fields set before it would be lost.
    d->base = sFastDecoderBase;
    d->base.kind = kDecoderKindFast;
    d->base.vocabulary = vocabulary;
    d->base.model = model;
    d->base.framePeriod = framePeriod;
    d->base.rejectionScore = kDecoderNoScore;
    d->base.fillerFrames = -1;
    d->base.rejectionThreshold = kDecoderRejectionOff;
    d->base.leftIds[0] = d->base.leftIds[1] = 0xFFFF;
    d->base.rightIds[0] = d->base.rightIds[1] = 0xFFFF;
    d->frameBest = kFastEmpty;
    d->statesPerModel = std::max(states, 1);
    d->bestHyp = -1;
    d->firstNoWordEnd = -1;
    d->crossScore = kDecoderNoScore;
    d->arcWalkPercent = kFastArcWalkPercent;
    FastIso_Install(d);
    d->anchorOption = word(672);
    d->wordEndPenalty = static_cast<uint16_t>(word(599));

    d->histogram = Histogram_Create();
    d->wordEndCap = std::max(word(635), 0);
    // The extra entry keeps the request above zero bytes, so a cap of 0 still passes the null test
    // below.
    d->wordEnds = static_cast<FastWordEnd*>(callocChecked(static_cast<uint64_t>(d->wordEndCap) + 1,
                                                          sizeof(FastWordEnd)));
    d->silenceState = AM_GetSilenceStateId(model);
    const int32_t dim = AM_GetFeatureDim(model);
    d->keptFrame = static_cast<uint8_t*>(callocChecked(static_cast<uint64_t>(std::max(dim, 1)), 1));
    // A word of 0 or less means no delay ring: ringSize stays 0 and the three ring arrays stay
    // null.
    const int32_t ring = word(103);
    bool ok = d->histogram != nullptr && d->wordEnds != nullptr && d->keptFrame != nullptr;
    if (ok && ring > 0) {
        d->ringSize = ring;
        // One block holds the frames back to back, dim bytes each: 10 frames of 40 bytes take 400.
        d->delayRing = static_cast<uint8_t*>(callocChecked(static_cast<uint64_t>(ring), std::max(dim, 1)));
        d->ringSides = static_cast<int32_t*>(callocChecked(static_cast<uint64_t>(ring), sizeof(int32_t)));
        d->ringOrder = static_cast<const uint8_t**>(callocChecked(static_cast<uint64_t>(ring), sizeof(uint8_t*)));
        ok = d->delayRing != nullptr && d->ringSides != nullptr && d->ringOrder != nullptr;
    }
    // Made only once the other blocks exist; it is kept in the base, and Decoder_InitAMScoring
    // below relies on it.
    if (ok)
        ok = Decoder_CreateAMScoreState(&d->base) != nullptr;
    if (!ok) {
        // The tree stays the caller's when creation fails.
        d->tree = nullptr;
        freeParts(d);
        return nullptr;
    }
    Decoder_InitAMScoring(&d->base, 1, word(971));
    // From here on freeParts would delete the tree, so each failure below clears this pointer
    // before calling it.
    d->tree = tree;
    if (vocabulary == nullptr)
        return &d->base;

    LexTree_InitLookahead(tree, d->statesPerModel);
    d->dynamicArcCap = word(576);
    d->batchCap = word(574);
    // An arc cap outside 0 to kLexTreeMaxArcs fails creation rather than being clamped; a cap of 0
    // is allowed and stands for the maximum when free arcs are counted.
    if (d->dynamicArcCap > kLexTreeMaxArcs || d->dynamicArcCap < 0 || d->batchCap < 0) {
        d->tree = nullptr;
        freeParts(d);
        return nullptr;
    }
    // A cap of 0 is valid and leaves the decoder without a batch buffer.
    if (d->batchCap > 0) {
        d->batch = static_cast<uint16_t*>(callocChecked(static_cast<uint64_t>(d->batchCap), sizeof(uint16_t)));
        if (d->batch == nullptr) {
            d->tree = nullptr;
            freeParts(d);
            return nullptr;
        }
    }
    // A model tree that comes with a run-time tree takes prons into it as a
    // read one does.
    if (LexTree_HasDynamicTree(tree)) {
        d->dynamicExists = 1;
        d->freeArcs = LexTree_GetFreeArcs(tree, d->dynamicArcCap != 0 ? d->dynamicArcCap : kLexTreeMaxArcs);
    }
    // Only a tree with a non-zero header word gets a pron cache, but then the cache is required:
    // creation fails without it.
    if (LexTree_GetHeaderWord(tree) != 0) {
        d->pronCache = PronCache_Create(1, word(807), word(808), 0, 1, vocabulary, model);
        if (d->pronCache == nullptr) {
            d->tree = nullptr;
            freeParts(d);
            return nullptr;
        }
    }
    FastDecoder_SetSearchParameters(&d->base, word(562), word(568), word(586), word(547), word(579));
    return &d->base;
}

// Returns null when the model does not suit, the tree cannot be read or the decoder cannot be
// made. The model test repeats the one in FastDecoder_Create so that no tree is read for a model
// that would be refused anyway.
Decoder* FastDecoder_CreateFromBinFile(DVKTar* archive, const char* prefix, Voc* vocabulary, AM* model,
                                       int32_t framePeriod)
{
    if (model == nullptr || AM_GetNumStatesPerModel(model) > 2)
        return nullptr;
    LexTree* tree = LexTree_CreateFromBinFile(archive, prefix, model, vocabulary);
    if (tree == nullptr)
        return nullptr;
    Decoder* d = FastDecoder_Create(tree, vocabulary, model, framePeriod);
    // A failed creation leaves the tree with its caller, which is this function, so it is deleted
    // here; after success the decoder owns it.
    if (d == nullptr)
        LexTree_Delete(tree);
    return d;
}

// Null is accepted. The tree handed over at creation goes too, so it must not be used or deleted
// afterwards.
void FastDecoder_Delete(Decoder* decoder, int32_t)
{
    if (decoder != nullptr)
        freeParts(FastDecoder_Of(decoder));
}

void FastDecoder_SetSearchParameters(Decoder* decoder, int32_t wordPenalty, int32_t beam, int32_t endOption,
                                     int32_t frameChangeThreshold, int32_t endPointerSilence)
{
    FastDecoder* d = FastDecoder_Of(decoder);
    d->wordPenalty = wordPenalty;
    d->beam = beam;
    d->endOption = endOption;
    d->frameChangeThreshold = frameChangeThreshold;
    d->endPointerSilence = endPointerSilence;
}

// Level -1, 0 or 1 takes one step down, none or one up from the base words; with 300 in word 568
// and 50 in word 569 the beam becomes 250, 300 or 350, and level 5 counts as 1. Each call starts
// from the parameter words, so steps do not add up, and values given to
// FastDecoder_SetSearchParameters are replaced.
void FastDecoder_SetComputation(Decoder* decoder, int32_t level)
{
    const int32_t l = std::clamp(level, -1, 1);
    FastDecoder* d = FastDecoder_Of(decoder);
    d->wordPenalty = word(562) + word(563) * l;
    d->beam = word(568) + word(569) * l;
}

int32_t FastDecoder_SetRejectionParameters(Decoder* d, int32_t on, int32_t threshold)
{
    return Decoder_SetRejection(d, on, threshold);
}

int32_t FastDecoder_GetState(Decoder* d) { return FastDecoder_Of(d)->state; }
int32_t FastDecoder_GetCurrentFrame(Decoder* d) { return FastDecoder_Of(d)->frameIndex; }

int32_t FastDecoder_FESeenFinalSilence(Decoder* decoder, int32_t frames)
{
    // Asks only: the decoder's state word is left as it is.
    FastDecoder* d = FastDecoder_Of(decoder);
    if (d->state != kDecoderStateRunning)
        return d->state;
    // Silence alone is not enough: at least one word end must have been recorded, otherwise the
    // answer stays running.
    return UttDet_CheckFinalSilence(&d->endPointer, frames, 0) == kUttDetEndFound && d->wordEndCount > 0
               ? kDecoderStateFinished
               : kDecoderStateRunning;
}

// Once failed, Decoder_ProcessFrame passes no more frames on and Decoder_GetChoicesAndScores
// returns 0.
int32_t FastDecoder_SetRejected(Decoder* decoder)
{
    FastDecoder_Of(decoder)->state = kDecoderStateFailed;
    return kDecoderStateFailed;
}

// Adaptation notices are accepted and have no effect on this kind.
void FastDecoder_NotifyLMAdapt(Decoder*, int32_t) {}

// The pointer is called without a null test, so it must be set before a decoder is handed out; the
// word graph and checksum calls below rely on the same.
int32_t FastDecoder_GetPartialResult(Decoder* decoder, int32_t option, uint32_t* word)
{
    FastDecoder* d = FastDecoder_Of(decoder);
    return d->isoGetPartialResult(d, option, word);
}

WordGraph* FastDecoder_CloneWordGraph(Decoder* decoder)
{
    FastDecoder* d = FastDecoder_Of(decoder);
    return d->isoCloneWordGraph(d);
}

// Gives the frame index stored in firstNoWordEnd, which creation sets to -1.
int32_t FastDecoder_GetSilenceThresholdTime(Decoder* d) { return FastDecoder_Of(d)->firstNoWordEnd; }

// frameBest is relative to the offset: 120 with an offset of 50000 is a full score of 50120.
int32_t FastDecoder_GetBestAccumScore(Decoder* decoder)
{
    FastDecoder* d = FastDecoder_Of(decoder);
    return d->frameBest + d->offset;
}

// An empty word-end score is reported as kDecoderNoScore; adding the offset to kFastEmpty would
// make it look like a real score. All three outputs are written, so none may be null.
void FastDecoder_GetKeyScores(Decoder* decoder, int32_t* best, int32_t* bestWordEnd, int32_t* extra)
{
    FastDecoder* d = FastDecoder_Of(decoder);
    *best = d->frameBest + d->offset;
    *bestWordEnd = d->bestWordEnd == kFastEmpty ? kDecoderNoScore : d->bestWordEnd + d->offset;
    *extra = d->offset;
}

// Stored as given, with no offset taken off; until the first call it holds kDecoderNoScore.
void FastDecoder_SetBestCrossScore(Decoder* d, int32_t score) { FastDecoder_Of(d)->crossScore = score; }

uint32_t FastDecoder_ComputeCRC(Decoder* decoder)
{
    FastDecoder* d = FastDecoder_Of(decoder);
    return d->isoComputeCRC(d);
}
