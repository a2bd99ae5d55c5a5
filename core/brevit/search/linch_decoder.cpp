// Creating, deleting and trimming the linear-chain decoder, and the slot
// table every one of them starts from.
#include "core/brevit/search/linch_decoder.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/histogram.h"
#include "core/brevit/search/linch_results.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_word_rejection.h"
#include "core/brevit/search/paired_phoneme_table.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"

#include <algorithm>
#include <cstring>

namespace {

// Frees a page table, its pages after the block and the block.
void freePages(void** table, int32_t count, LinChPageBlock* block)
{
    // Pages below block->pages lie inside the block and must not be freed singly. With a block of
    // 8 and a count of 11, only pages 8, 9 and 10 are freed here.
    if (table != nullptr)
        for (int32_t i = std::min(block->pages, count); i < count; ++i)
            DVKMem_Free(table[i]);
    DVKMem_Free(table);
    // Only the block record is reset. The table pointer came by value, so a caller that keeps the
    // decoder must clear its own pointer and count, as LinChDecoderNoTimes_FreeMemory does.
    DVKMem_Free(block->data);
    *block = LinChPageBlock{};
}

// Builds the template each decoder starts from: the functions the framework calls and the starting
// values. A slot not named here keeps what the empty initialiser gives it.
DecoderBase makeBase()
{
    DecoderBase b{};
    b.deleteSlot = LinChDecoder_Delete;
    b.freeMemory = LinChDecoderNoTimes_FreeMemory;
    b.writePSAFile = LinChDecoder_WritePSAFile;
    b.readPSAFile = LinChDecoder_ReadPSAFile;
    b.uttInit = LinChDecoderNoTimes_UttInit;
    b.uttRestart = LinChDecoderNoTimes_UttRestart;
    b.setRejectionParameters = LinChDecoder_SetRejectionParameters;
    b.processFrame = LinChDecoderNoTimes_ProcessFrame;
    b.getState = LinChDecoder_GetState;
    b.setCrossThresholding = LinChDecoder_SetCrossThresholding;
    b.getCurrentFrame = LinChDecoder_GetCurrentFrame;
    b.feSeenFinalSilence = LinChDecoderNoTimes_FESeenFinalSilence;
    b.setRejected = LinChDecoder_SetRejected;
    b.getChoicesAndScores = LinChDecoderNoTimes_GetChoicesAndScores;
    b.getNonAcousticScore = LinChDecoder_GetNonAcousticScore;
    b.notifyLMAdapt = LinChDecoder_NotifyLMAdapt;
    b.getPartialResult = LinChDecoder_GetPartialResult;
    b.cloneWordGraph = LinChDecoder_CloneWordGraph;
    b.massageChoice = LinChDecoder_MassageChoiceSlot;
    b.uttFinish = LinChDecoderNoTimes_UttFinish;
    b.fillPronCacheAllClasses = LinChDecoder_FillPronCacheAllClasses;
    b.runDetailedMatch = LinChDecoderNoTimes_RunDetailedMatchSlot;
    b.fillChoiceStruct = LinChDecoder_FillChoiceStruct;
    b.addPair = LinChDecoder_AddRescorePair;
    b.getSilenceThresholdTime = LinChDecoder_GetSilenceThresholdTime;
    b.getBestAccumScore = LinChDecoder_GetBestAccumScore;
    b.getBestConstraintScores = LinChDecoderNoTimes_GetBestConstraintScoresSlot;
    b.extendFinalSilence = LinChDecoderNoTimes_ExtendFinalSilenceSlot;
    b.getKeyScores = LinChDecoderNoTimes_GetKeyScores;
    b.setBestCrossScore = LinChDecoder_SetBestCrossScore;
    b.setComputation = LinChDecoder_SetComputation;
    b.computeCRC = LinChDecoderNoTimes_ComputeCRC;
    b.forgetConstraint = LinChDecoder_ForgetConstraint;
    b.makeWordActive = LinChDecoder_MakeWordActive;
    b.makePronActive = LinChDecoder_MakePronActive;
    b.makeWordInactive = LinChDecoder_MakeWordInactive;
    b.makePronInactive = LinChDecoder_MakePronInactive;
    b.kind = kDecoderKindLinearChain;
    b.rejectionScore = kDecoderNoScore;
    b.rejectionThreshold = kDecoderRejectionOff;
    b.leftIds[0] = b.leftIds[1] = kLinChNoPron;
    b.rightIds[0] = b.rightIds[1] = kLinChNoPron;
    return b;
}

// Read as signed, so a word above 0x7FFFFFFF turns negative and fails the "less than 1" tests of
// the callers.
int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Needs base.framePeriod, a divisor here, to be set and at least 1; LinChDecoder_Create sees to
// both.
void setParameterFields(LinChDecoder* d)
{
    d->contextWord = -1;
    d->hasContext = 0;
    d->base.rightIds[0] = d->base.rightIds[1] = kLinChNoPron;
    d->base.rightCount = 0;
    // Without global parameters the fields below keep the zeros of the allocation.
    if (gpBrevitGlobalParameters == nullptr)
        return;
    const int32_t period = d->base.framePeriod;
    d->seedLeadFrames = static_cast<int16_t>(word(kBrevitParamRescoreWindowEnd) / period);
    // Depends on the line above. With a period of 10, an end word of 50 and a start word of 200,
    // the lead is 5 frames and the keep count is 20 - 5 = 15. Both divisions drop the remainder.
    d->seedKeepFrames = static_cast<int16_t>(word(kBrevitParamRescoreWindowStart) / period - d->seedLeadFrames);
    d->newWordBeam = static_cast<int16_t>(word(kBrevitParamNewWordBeam));
    d->wordEndBeam = static_cast<int16_t>(word(kBrevitParamWordEndBeam));
    d->wordInsertionCost = static_cast<int16_t>(word(kBrevitParamWordInsertionCost));
    d->flaggedWordCost = static_cast<int16_t>(word(kBrevitParamFlaggedWordCost));
}

// Sized from parameter words: counts that cannot be addressed fail.
template <typename T>
T* allocEntries(int32_t count)
{
    // Multiplied in 64 bits, so the size test sees the true product. A count of 0 gives null like
    // a failure, so callers that allow an empty table test for it first.
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    if (count < 1 || bytes > 0xFFFFFFFFull)
        return nullptr;
    return static_cast<T*>(DVKMem_Calloc(static_cast<uint32_t>(bytes)));
}

bool makeTreeTable(LinChDecoder* d)
{
    d->treeCapacity = word(kBrevitParamTreeCapacity);
    d->numTrees = 0;
    // No trees is a valid setup, not a failure: the three tables stay null and treesCRC then adds
    // nothing.
    if (word(kBrevitParamMaxTrees) < 1 || d->treeCapacity < 1)
        return true;
    d->trees = allocEntries<LexTree*>(d->treeCapacity);
    d->treeWords = allocEntries<int16_t>(d->treeCapacity);
    d->treeIds = allocEntries<int32_t>(d->treeCapacity);
    // If one allocation fails the others are not freed here; they stay in the decoder for
    // LinChDecoder_Delete.
    return d->trees != nullptr && d->treeWords != nullptr && d->treeIds != nullptr;
}

// Returns null at the first part that fails and cleans up nothing itself; the guard in
// LinChDecoder_Create deletes the partial decoder.
LinChDecoder* build(LinChDecoder* d)
{
    d->silenceHyp.model = AM_GetSilenceModelId(d->base.model);
    // Must come before LinChDecoder_SetupPronCache, which hands this value to PronCache_Create.
    d->keepTimes = 0;
    d->statesPerModel = AM_GetNumStatesPerModel(d->base.model);
    // Every count other than 1 gets the two-state update; LinChDecoder_CreateForKind turns away
    // models with more than two states.
    d->updateHyp = d->statesPerModel == 1 ? LinChDecoderNoTimes_UpdateHyp1 : LinChDecoderNoTimes_UpdateHyp2;
    d->rescoreCapacity = 0;
    d->rescoreCount = 0;
    // LinChDecoder_SetupPronCache allocates the list only when this pointer is null.
    d->rescoreWords = nullptr;
    setParameterFields(d);
    d->resultGraph = ResultGraph_Create(word(kBrevitParamResultGraphSize));
    if (d->resultGraph == nullptr)
        return nullptr;
    ResultGraph_SetVocabulary(d->resultGraph, d->base.vocabulary);
    d->closeCalls = nullptr;
    d->numConstraints = 0;
    if (LinChDecoder_SetupPronCache(d) == 0 || Decoder_CreateAMScoreState(&d->base) == nullptr)
        return nullptr;
    d->costHistogram = Histogram_Create();
    d->wordEndHistogram = Histogram_Create();
    // A model without features still gets a byte to point at.
    const int32_t dim = AM_GetFeatureDim(d->base.model);
    d->featureCopy = allocEntries<uint8_t>(dim > 0 ? dim : 1);
    if (d->costHistogram == nullptr || d->wordEndHistogram == nullptr || d->featureCopy == nullptr)
        return nullptr;
    d->makeNewWordList = LinChDecoderNoTimes_MakeNewWordList;
    d->processHypSequence = LinChDecoderNoTimes_ProcessHypSequence;
    if (word(kBrevitParamSeedWords) > 0) {
        d->frameSeedWords = allocEntries<int16_t>(word(kBrevitParamSeedWords));
        if (d->frameSeedWords == nullptr)
            return nullptr;
    }
    if (!makeTreeTable(d))
        return nullptr;
    return d;
}

} // namespace

// Copied whole into each new decoder, so changing a slot in one decoder leaves this table and the
// other decoders alone.
const DecoderBase sLinChDecoderBase = makeBase();

LinChDecoder* LinChDecoder_Create(Voc* vocabulary, AM* model, int32_t framePeriodMs, int32_t kind7)
{
    // The period divides parameter words here and feeds the end-pointers.
    if (framePeriodMs < 1 || model == nullptr)
        return nullptr;
    auto* d = static_cast<LinChDecoder*>(DVKMem_Calloc(sizeof(LinChDecoder)));
    if (d == nullptr)
        return nullptr;
    // The copy overwrites the whole base, so it has to come before the fields set below.
    d->base = sLinChDecoderBase;
    d->base.vocabulary = vocabulary;
    d->base.model = model;
    d->base.framePeriod = framePeriodMs;
    d->kind7 = kind7;
    // Read once and kept, because it decides whether new-word pages come zeroed when
    // LinChDecoder_GrowNewWordPageTable runs later.
    d->expanded = word(kBrevitParamExpandedNewWords);
    // Some parts raise when out of memory: the partial decoder goes then too.
    struct Guard {
        LinChDecoder* d;
        ~Guard()
        {
            if (d != nullptr)
                LinChDecoder_Delete(&d->base, 0);
        }
    } guard{d};
    // Returning here runs the guard's destructor, which deletes the decoder with whatever parts it
    // has.
    if (build(d) == nullptr)
        return nullptr;
    // Disarms the guard; otherwise the finished decoder would be deleted on return.
    guard.d = nullptr;
    return d;
}

Decoder* LinChDecoder_CreateForKind(Voc* vocabulary, AM* model, int32_t framePeriodMs, int32_t kind7,
                                    int32_t refuse)
{
    // The decoder has update functions for one and two states only, so a model with three is
    // refused before anything is allocated.
    if (refuse != 0 || model == nullptr || AM_GetNumStatesPerModel(model) > 2)
        return nullptr;
    LinChDecoder* d = LinChDecoder_Create(vocabulary, model, framePeriodMs, kind7);
    return d != nullptr ? &d->base : nullptr;
}

// Also runs on a decoder whose build stopped midway, where parts not yet made are still null from
// the zeroed allocation. The second argument is ignored.
void LinChDecoder_Delete(Decoder* decoder, int32_t)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    LinChDecoder_ReleaseClassPairCopies(d);
    LinChDecoder_DeleteCloseCalls(d);
    DVKMem_Free(d->featureCopy);
    Histogram_Delete(d->costHistogram);
    Histogram_Delete(d->wordEndHistogram);
    AM_DeleteScoringSet(d->base.scoringSet);
    freePages(reinterpret_cast<void**>(d->newWordPages), d->newWordPageCount, &d->newWordBlock);
    DVKMem_Free(d->offerSlots);
    DVKMem_Free(d->offerScratch);
    DVKMem_Free(d->pronInfo);
    DVKMem_Free(d->pronInfoFilled);
    LinChSuccessors_Free(d);
    LinChWordRejection_Free(d);
    PronCache_Delete(d->pronCache);
    PairedPhonemeTable_Delete(d->pairTable);
    DVKMem_Free(d->rescoreWords);
    freePages(reinterpret_cast<void**>(d->hypPages), d->hypPageCount, &d->hypBlock);
    ResultGraph_Delete(d->resultGraph);
    DVKMem_Free(d->frameSeedWords);
    DVKMem_Free(d->choices);
    // Frees the array of tree pointers; the trees themselves are not deleted here.
    DVKMem_Free(d->trees);
    DVKMem_Free(d->treeWords);
    DVKMem_Free(d->treeIds);
    DVKMem_Free(d->treeTags);
    DVKMem_Free(d->treeFeeds);
    DVKMem_Free(d->lmNextWords[0]);
    DVKMem_Free(d->lmNextWords[1]);
    DVKMem_Free(d->fmTransitions);
    Constraint_Delete(d->wholeVocConstraint);
    DVKMem_Free(d);
}

// Gives back the buffers that grow during a search but keeps the decoder. Each pointer is cleared
// along with its size, so a later delete does not free it twice.
void LinChDecoderNoTimes_FreeMemory(Decoder* decoder, int32_t alsoPronCache)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    freePages(reinterpret_cast<void**>(d->newWordPages), d->newWordPageCount, &d->newWordBlock);
    d->newWordPages = nullptr;
    // The count has to go to 0 with the table: growPages takes a large enough count as proof that
    // the pages exist and would return success on a null table.
    d->newWordPageCount = 0;
    DVKMem_Free(d->offerSlots);
    d->offerSlots = nullptr;
    d->offerSlotMask = 0;
    DVKMem_Free(d->offerScratch);
    d->offerScratch = nullptr;
    d->offerScratchCapacity = 0;
    DVKMem_Free(d->pronInfo);
    d->pronInfo = nullptr;
    DVKMem_Free(d->pronInfoFilled);
    d->pronInfoFilled = nullptr;
    d->pronInfoSlot = nullptr;
    d->pronInfoFilledCount = 0;
    d->pronInfoCapacity = 0;
    LinChSuccessors_Free(d);
    freePages(reinterpret_cast<void**>(d->hypPages), d->hypPageCount, &d->hypBlock);
    d->hypPages = nullptr;
    d->hypPageCount = 0;
    DVKMem_Free(d->fmTransitions);
    d->fmTransitions = nullptr;
    d->fmTransitionCapacity = 0;
    // Only the cache's buffers go; the cache stays attached to the decoder.
    if (alsoPronCache != 0 && d->pronCache != nullptr)
        PronCache_FreeBuffers(d->pronCache);
}

// Returns 1 on success and 0 on failure. What was made before a failure stays in the decoder for
// its owner to delete.
int32_t LinChDecoder_SetupPronCache(LinChDecoder* d)
{
    if (d->rescoreWords == nullptr) {
        d->rescoreCapacity = word(kBrevitParamRescoreCapacity);
        // A capacity below 1 means no rescore list and is not an error.
        if (d->rescoreCapacity >= 1) {
            d->rescoreWords = allocEntries<LinChRescoreWord>(d->rescoreCapacity);
            if (d->rescoreWords == nullptr)
                return 0;
        }
    }
    d->pronCache = PronCache_Create(1, word(kBrevitParamPronCacheLimit1), word(kBrevitParamPronCacheLimit2),
                                    d->keepTimes, 1, d->base.vocabulary, d->base.model);
    if (d->pronCache == nullptr)
        return 0;
    const int32_t pairs = word(kBrevitParamPairedPhonemeCapacity);
    if (pairs >= 1) {
        // Eight bytes per pair, worked out in 64 bits: 0x20000000 pairs would need 2^32 bytes and
        // are refused.
        const uint64_t bytes = 8ull * static_cast<uint64_t>(pairs);
        if (bytes > 0xFFFFFFFFull)
            return 0;
        d->pairTable = PairedPhonemeTable_Create(pairs, static_cast<uint32_t>(bytes), d->base.model);
        if (d->pairTable == nullptr)
            return 0;
    }
    return 1;
}

namespace {

// Pages that need no zeroing are taken as one block while the table is
// empty: a page of its own would be touched by its allocation header, so a
// search over a short phrase would fault in every page reserved for the
// largest.
bool blockServes(const LinChPageBlock* block, int32_t pageCount, int32_t needed, uint64_t pageBytes, bool zero)
{
    // A request for one page gains nothing from a block, and one above the allocator's limit falls
    // back to single pages.
    return block != nullptr && block->data == nullptr && pageCount == 0 && !zero && needed >= 2 &&
           static_cast<uint64_t>(needed) * pageBytes <= kDVKMemMaxRequest;
}

// block: where a table grown from empty without zeroing keeps its block.
int32_t growPages(void*** table, int32_t* pageCount, int32_t needed, uint32_t recordBytes, bool zero,
                  LinChPageBlock* block = nullptr)
{
    // Tables only grow; a smaller request leaves them as they are.
    if (needed <= *pageCount)
        return 1;
    const uint64_t tableBytes = static_cast<uint64_t>(needed) * sizeof(void*);
    const uint64_t pageBytes = static_cast<uint64_t>(kLinChPageRecords) * recordBytes;
    if (tableBytes > 0xFFFFFFFFull || pageBytes > 0xFFFFFFFFull)
        return 0;
    // The new table is built beside the old one, which stays in use until all pages are there. On
    // failure the caller's table and count are unchanged.
    auto** grown = static_cast<void**>(DVKMem_Calloc(static_cast<uint32_t>(tableBytes)));
    if (grown == nullptr)
        return 0;
    if (blockServes(block, *pageCount, needed, pageBytes, zero)) {
        auto* data = static_cast<char*>(DVKMem_Malloc(static_cast<uint32_t>(static_cast<uint64_t>(needed) * pageBytes)));
        if (data == nullptr) {
            DVKMem_Free(grown);
            return 0;
        }
        for (int32_t i = 0; i < needed; ++i)
            grown[i] = data + static_cast<uint64_t>(i) * pageBytes;
        *block = LinChPageBlock{data, needed};
        // The old table holds no pages here, since a block is taken only while the count is 0.
        DVKMem_Free(*table);
        *table = grown;
        *pageCount = needed;
        return 1;
    }
    const auto bytes = static_cast<uint32_t>(pageBytes);
    for (int32_t i = *pageCount; i < needed; ++i) {
        grown[i] = zero ? DVKMem_Calloc(bytes) : DVKMem_Malloc(bytes);
        if (grown[i] == nullptr) {
            // Undoes only this call's pages: growing from 4 and failing at page 6 frees 4 and 5,
            // while 0 to 3 still belong to the old table.
            for (int32_t j = *pageCount; j < i; ++j)
                DVKMem_Free(grown[j]);
            DVKMem_Free(grown);
            return 0;
        }
    }
    // Old pages move over by pointer, so the address of a record stays valid when the table grows.
    for (int32_t i = 0; i < *pageCount; ++i)
        grown[i] = (*table)[i];
    DVKMem_Free(*table);
    *table = grown;
    *pageCount = needed;
    return 1;
}

} // namespace

int32_t LinChDecoder_GrowPages(void*** table, int32_t* pageCount, int32_t needed, uint32_t recordBytes)
{
    // Without a block to fill, each page is an allocation of its own.
    return growPages(table, pageCount, needed, recordBytes, true);
}

// Hypothesis records are written before they are read (the list ends in its
// own end record), so fresh pages are left as the allocator gives them: a
// search over a short phrase then touches only the few pages it uses.
int32_t LinChDecoder_GrowHypPages(LinChDecoder* d, int32_t needed)
{
    // The first growth may take a block; later ones add single pages behind it, which freePages
    // tells apart by the block's page count.
    return growPages(reinterpret_cast<void***>(&d->hypPages), &d->hypPageCount, needed, sizeof(LinChHyp), false,
                     &d->hypBlock);
}

// So is the plain new-word list; the expanded table's free slots are read
// as they are, so its pages come zeroed.
int32_t LinChDecoder_GrowNewWordPageTable(LinChDecoder* d, int32_t needed)
{
    // Asking for zeroed pages also rules out the block, so the expanded table is made of single
    // pages.
    return growPages(reinterpret_cast<void***>(&d->newWordPages), &d->newWordPageCount, needed, sizeof(LinChNewWord),
                     d->expanded != 0, &d->newWordBlock);
}
