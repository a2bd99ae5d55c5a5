// The linear-chain decoder: the recogniser's frame-synchronous search over
// chains of one- or two-state phone models. Its record starts with the common
// decoder record (operation slots filled from sLinChDecoderBase) and goes on
// with the search's own fields; hypotheses and word starts live in pages of
// 256 records. This header declares the record, its two record kinds and the
// operations shared by creation, utterance set-up and the frame loop.
//
// Costs are signed 16-bit, lower is better; 16384 marks a dead state or an
// unused record; 0x40000000 is "no score" in 32-bit score words.
#pragma once

#include "core/brevit/frontend/utt_det.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/phone_loop.h"

#include <cstdint>

struct Histogram;
struct LexTree;
struct LinChChoice;
struct LinChRecombineTable;
struct LinChDecoder;
struct PairedPhonemeTable;
struct PronCache;
struct ResultGraph;
struct CloseCall;
struct Grammar;

inline constexpr int16_t kLinChDeadCost = 16384;
inline constexpr uint16_t kLinChNoPron = 65535;
inline constexpr int32_t kLinChPageRecords = 256;
inline constexpr int32_t kLinChMaxConstraints = 1024;
inline constexpr uint32_t kLinChEndLow = 0xFFFFFFFFu;
inline constexpr uint32_t kLinChEndHigh = 0x7FFFFFFFu;
inline constexpr uint32_t kLinChFinalBit = 0x80000000u;
inline constexpr int32_t kLinChChoiceStructWords = 36;

// One live phone of a hypothesis.
struct LinChHyp {
    uint16_t pron;        // 65535: the terminator ending the list
    uint8_t phone;        // index of the phone within the pron
    uint16_t model;       // phone model id
    int16_t best;         // lowest live state cost
    int16_t cost[2];      // per emitting state, 16384 dead
    int32_t ref[2];       // result-graph node where each state's word started
    uint32_t activeIdLow;
    uint32_t activeIdHigh;  // bit 31: the position may end the utterance
    // The result-graph node this record's word end made last, plus one (0:
    // none): a word end goes on for frames with the same history, and its
    // node is then found without the graph's hash. Not search state.
    uint32_t endNode;
};

// A word start made in one frame and taken up in the next.
struct LinChNewWord {
    int32_t ref;          // result-graph node of the ending word's history
    int32_t second;       // carried along
    uint32_t activeIdLow;
    uint32_t activeIdHigh;
    uint16_t pron;        // 65535 ends the list; in expanded mode a slot's chain link
    int16_t cost;         // 16384: unused slot
    int32_t sixth;        // carried along
};

// A slot of the plain new-word list's offer index: the list record holding a
// key, valid while its epoch is the decoder's.
struct LinChOfferSlot {
    uint32_t epoch;
    int32_t index;
};

// Pages of a page table allocated as one block: the first pages of it.
struct LinChPageBlock {
    void* data;
    int32_t pages;
};

// A pron's phone models as the pron cache gave them, kept for the
// utterance while the cache's epoch holds.
struct LinChPronInfo {
    const uint16_t* models;
    int32_t count;
    uint32_t epoch;
};

struct LinChRescoreWord {
    uint16_t pron;
    int16_t frame;
};

// The best path as FillChoiceStruct gives it.
struct LinChChoiceStruct {
    uint16_t words[kLinChChoiceStructWords];  // pron ids
    uint8_t flags[kLinChChoiceStructWords];
    int32_t count;
    int32_t score;
};

// Mode operations, chosen at creation or utterance start.
typedef void (*LinChUpdateHypothesesFunc)(LinChDecoder* decoder);
typedef int32_t (*LinChMakeNewWordListFunc)(LinChDecoder* decoder);
typedef int32_t (*LinChProcessHypSequenceFunc)(LinChDecoder* decoder, int32_t* readPos, int32_t* writePos,
                                               uint16_t newWordPron, LinChNewWord* newWord);
typedef void (*LinChUpdateHypFunc)(LinChDecoder* decoder, const LinChHyp* incoming, LinChHyp* record);
// (decoder, cost, pron of the ending word, its activeId low and high, result-graph node).
typedef void (*LinChNewWordFunc)(LinChDecoder* decoder, int32_t cost, uint16_t pron, uint32_t low, uint32_t high,
                                 int32_t node);
// 1 when the record went in or merged, 0 when it was dropped.
typedef int32_t (*LinChFindOrAddFunc)(LinChDecoder* decoder, const LinChNewWord* record);

struct LinChDecoder {
    DecoderBase base;

    LinChUpdateHypothesesFunc updateHypotheses;
    LinChMakeNewWordListFunc makeNewWordList;
    LinChProcessHypSequenceFunc processHypSequence;
    int32_t mode;
    int32_t beamLevel;
    int32_t state;
    int32_t keepTimes;
    int32_t kind7;
    int32_t statesPerModel;
    LinChRescoreWord* rescoreWords;
    int32_t rescoreCapacity;
    int32_t rescoreCount;
    LinChNewWord** newWordPages;
    int32_t newWordPageCount;
    int32_t newWordCount;
    int32_t newWordSlots;
    int32_t numVocEntries;
    int32_t resetMark;
    int32_t frameDiffers;
    int32_t frameSkipToggle;
    uint8_t* featureCopy;
    int32_t frameTag;
    int16_t* lmNextWords[2];  // ids, scores
    int32_t lmHistoryKey;
    Constraint* constraints[kLinChMaxConstraints];
    int32_t numConstraints;
    int32_t transcriptionOnly;
    int32_t secondEndOption;
    int32_t finishOption;
    int32_t choiceOption;
    int32_t searchStarted;
    int32_t expanded;
    int32_t optimisedConstraints;
    LinChRecombineTable* recombine;  // null: every member keyed on its own
    int32_t withStates;
    int16_t seedKeepFrames;
    int16_t seedLeadFrames;
    LinChHyp silenceHyp;
    int32_t silenceThresholdTime;
    ResultGraph* resultGraph;
    int32_t closeCallOn;
    CloseCall* closeCalls;
    LinChHyp** hypPages;
    int32_t hypPageCount;
    // The first pages of hypPages and newWordPages when they were taken as
    // one block (see LinChDecoder_GrowHypPages); none: page by page.
    LinChPageBlock hypBlock;
    LinChPageBlock newWordBlock;
    int32_t hypCount;
    int16_t bestCost;
    int16_t bestWordEndCost;
    uint16_t bestPron;
    uint16_t garbagePron;
    int16_t bestNonPauseCost;
    // What the word-end step saw of the list it kept, for the frame's
    // silence decision (valid while listSeen is 1): the lowest best of the
    // records off a final pause, and the cheapest final pause (the first in
    // list order), so that decision needs no second walk of the list. A
    // list with tree words is walked.
    int32_t listSeen;
    int16_t listNonPauseCost;
    const LinChHyp* listFinalPause;
    int16_t normaliser;
    int16_t beam;
    int16_t pruneThreshold;
    int16_t newWordBeam;
    int16_t wordEndBeam;
    int16_t wordPenalty;
    int16_t wordInsertionCost;
    int16_t flaggedWordCost;
    int32_t normaliserSum;
    int32_t computation;
    UttDet endPointer;
    UttDet endPointer2;
    int32_t secondEndPointerOn;
    uint16_t bestModel;
    int32_t fmTransitionCapacity;
    ConstraintSuccessor* fmTransitions;
    int16_t frameIndex;
    int16_t contextWord;
    int32_t hasContext;
    int32_t hypCap;
    int32_t wordEndCap;
    int16_t* frameSeedWords;
    int32_t frameSeedCount;
    Histogram* costHistogram;
    Histogram* wordEndHistogram;
    uint16_t silenceState;
    PronCache* pronCache;
    PairedPhonemeTable* pairTable;
    int32_t allowPauseStart;
    int32_t onlyPauseStart;
    int32_t useLM;
    int32_t lmScale;
    Constraint** callerConstraints;
    Constraint** replacedConstraints;
    int32_t numCallerConstraints;
    LinChChoice* choices;
    int32_t choiceCapacity;
    int32_t numChoices;
    LexTree** trees;
    int16_t* treeWords;
    int32_t* treeIds;
    int32_t* treeTags;  // never made here; compared when present
    int32_t treeTag;
    int32_t treeCapacity;
    int32_t numTrees;
    // Incoming costs the tree-aware merge holds for child arcs it has not
    // written yet; grown to the largest tree's arc count, kept across frames.
    struct LinChTreeFeed* treeFeeds;
    int32_t treeFeedCapacity;
    Constraint* wholeVocConstraint;
    LinChNewWordFunc newWordSilence;
    LinChNewWordFunc newWord;
    LinChFindOrAddFunc findOrAdd;
    LinChUpdateHypFunc updateHyp;
    int32_t crossThresholding;
    int32_t constraintCacheSize;
    // The plain new-word list takes offers in arrival order: an
    // open-addressing index over its keys finds the record an offer merges
    // into, and one sort at the end of the word-end step puts the list in
    // key order. Sized with the list's pages.
    LinChOfferSlot* offerSlots;
    uint32_t offerSlotMask;
    uint32_t offerEpoch;
    int32_t offerIndexed;   // records the index holds; another count rebuilds it
    int32_t offersUnsorted;
    LinChNewWord* offerScratch;
    int32_t offerScratchCapacity;
    // Successor walks of the utterance's grammar positions, kept for replay.
    struct LinChSuccessorCache* successors;
    // Phone models by pron for the utterance, so a live record does not
    // search the pron cache every frame: entries in the order the prons
    // were met, reached through pronInfoSlot (kLinChNoPron for a pron not
    // met). The table is sized for every pron of the vocabulary but a pass
    // meets few of them: only the slots are cleared, and entries are
    // written as they are met, so the pages of the rest are never touched.
    LinChPronInfo* pronInfo;
    int32_t pronInfoCapacity;
    const PronCache* pronInfoCache;
    // The prons of the filled entries, in their order (the next utterance
    // clears their slots alone), then each pron's slot: one block.
    uint16_t* pronInfoFilled;
    uint16_t* pronInfoSlot;
    int32_t pronInfoFilledCount;
    // Per frame the best path's, the phone loop's and the garbage path's
    // running costs, for weighing the best choice word by word.
    int32_t* wordTrace;
    int32_t wordTraceCapacity;  // frames
    int32_t wordTraceCount;
    int32_t wordTraceBroken;    // a frame went unrecorded this utterance
    PhoneLoop phoneLoop;        // the ordered competitor, when the set asks for it
};

inline LinChDecoder* LinChDecoder_Of(Decoder* decoder) { return reinterpret_cast<LinChDecoder*>(decoder); }

// The operation slots every linear-chain decoder starts from.
extern const DecoderBase sLinChDecoderBase;

// ---- creation ----
// Null for more than 2 states per phone model or refuse set.
Decoder* LinChDecoder_CreateForKind(Voc* vocabulary, AM* model, int32_t framePeriodMs, int32_t kind7,
                                    int32_t refuse);
// Null when an allocation fails or the frame period is below 1.
LinChDecoder* LinChDecoder_Create(Voc* vocabulary, AM* model, int32_t framePeriodMs, int32_t kind7);
void LinChDecoder_Delete(Decoder* decoder, int32_t option);
void LinChDecoderNoTimes_FreeMemory(Decoder* decoder, int32_t alsoPronCache);

// ---- utterance ----
DecoderHandle LinChDecoderNoTimes_UttInit(Decoder* decoder, const uint16_t* contextWords, int32_t numContextWords,
                                          Constraint* const* constraints, int32_t numConstraints, int32_t mode,
                                          int32_t beamLevel, int32_t allowPauseStart, int32_t onlyPauseStart,
                                          int32_t finishOption);
void LinChDecoderNoTimes_UttRestart(Decoder* decoder);
void LinChDecoderNoTimes_ResetSearch(LinChDecoder* decoder);

// ---- slots ----
int32_t LinChDecoder_WritePSAFile(Decoder* decoder, DVKTar* archive, const char* prefix);
int32_t LinChDecoder_ReadPSAFile(Decoder* decoder, DVKTar* archive, const char* prefix);
int32_t LinChDecoder_SetRejectionParameters(Decoder* decoder, int32_t on, int32_t threshold);
int32_t LinChDecoder_GetState(Decoder* decoder);
void LinChDecoder_SetCrossThresholding(Decoder* decoder, int32_t value);
int32_t LinChDecoder_GetCurrentFrame(Decoder* decoder);
int32_t LinChDecoder_SetRejected(Decoder* decoder);
int32_t LinChDecoder_GetNonAcousticScore(Decoder* decoder, int32_t leftCount, const uint32_t* leftIds,
                                         int32_t order, int32_t n, const uint32_t* vocIds, const uint8_t* flags);
void LinChDecoder_NotifyLMAdapt(Decoder* decoder, int32_t word);
int32_t LinChDecoder_GetPartialResult(Decoder* decoder, int32_t capacity, uint32_t* wordIds);
WordGraph* LinChDecoder_CloneWordGraph(Decoder* decoder);
// The slot's form: prons are the choice's words, their count in and out.
int32_t LinChDecoder_MassageChoiceSlot(Decoder* decoder, uint16_t* prons, int32_t* count, int32_t* score);
// Checks a word sequence (vocabulary ids) against the grammar rule and the
// transcription constraints; rewrites it against a matching choice when
// they refuse it. The new count, -1 when no choice matches.
int32_t LinChDecoder_MassageChoice(LinChDecoder* decoder, int32_t n, uint32_t* words, const Grammar* grammar,
                                   const char* rule, Constraint* const* transcriptions, int32_t transcriptionCount,
                                   int32_t* score);
void LinChDecoder_FillPronCacheAllClasses(Decoder* decoder, ClassManager* classManager, int32_t flag);
// choice is a LinChChoiceStruct.
int32_t LinChDecoder_FillChoiceStruct(Decoder* decoder, void* choice, int32_t limit);
int32_t LinChDecoder_AddRescorePair(Decoder* decoder, int16_t pron, int16_t frame);
int32_t LinChDecoder_GetSilenceThresholdTime(Decoder* decoder);
int32_t LinChDecoder_GetBestAccumScore(Decoder* decoder);
void LinChDecoderNoTimes_GetKeyScores(Decoder* decoder, int32_t* best, int32_t* silence, int32_t* bestWordEnd);
void LinChDecoder_SetBestCrossScore(Decoder* decoder, int32_t score);
void LinChDecoder_SetComputation(Decoder* decoder, int32_t level);
void LinChDecoder_ForgetConstraint(Decoder* decoder, Constraint* constraint);
int32_t LinChDecoder_MakeWordActive(Decoder* decoder, int32_t word);
int32_t LinChDecoder_MakePronActive(Decoder* decoder, int32_t word, int32_t pron);
int32_t LinChDecoder_MakeWordInactive(Decoder* decoder, int32_t word);
int32_t LinChDecoder_MakePronInactive(Decoder* decoder, int32_t pron);

// ---- shared operations of the frame loop ----
void LinChDecoder_AddRescoreWord(LinChDecoder* decoder, int32_t activeWord, int32_t frame);
int LinChDecoder_CompareRescoreWords(const void* a, const void* b);
void LinChDecoder_SortRescoreList(LinChDecoder* decoder);
void LinChDecoder_DropOldRescoreWords(LinChDecoder* decoder);
void LinChDecoder_BuildNewWordList(LinChDecoder* decoder);
void LinChDecoder_SortNewWords(LinChDecoder* decoder, int32_t first, int32_t last);
void LinChDecoder_BuildFrameSeedList(LinChDecoder* decoder);
void LinChDecoder_SortFrameSeedList(LinChDecoder* decoder);
void LinChDecoder_EndNewWordList(LinChDecoder* decoder);
void LinChDecoder_ScoreNewWords(LinChDecoder* decoder, int32_t base, uint16_t, uint32_t, uint32_t, int32_t);
void LinChDecoder_NewWordSilenceContinuous(LinChDecoder* decoder, int32_t base, uint16_t, uint32_t, uint32_t,
                                           int32_t);
void LinChDecoder_NewWordSilenceConstraint(LinChDecoder* decoder, int32_t base, uint16_t, uint32_t, uint32_t,
                                           int32_t);
void LinChDecoder_NewWordSilenceFMConstraint(LinChDecoder* decoder, int32_t base, uint16_t, uint32_t, uint32_t,
                                             int32_t);
int32_t LinChDecoder_FindOrAdd(LinChDecoder* decoder, const LinChNewWord* record);
// Puts the plain list's offers of the frame in key order (nothing to do when
// they arrived in order).
void LinChDecoder_SortOfferedWords(LinChDecoder* decoder);
// Room for the offer index of a list of so many pages, and for the
// per-utterance pron table; 0 without memory (what was there stays).
int32_t LinChDecoder_ReserveOfferIndex(LinChDecoder* decoder, int32_t pages);
int32_t LinChDecoder_ReservePronInfo(LinChDecoder* decoder);
int32_t LinChDecoder_FindOrAddExpandedStates(LinChDecoder* decoder, const LinChNewWord* record);
int32_t LinChDecoder_FindOrAddExpandedNoStates(LinChDecoder* decoder, const LinChNewWord* record);
// The tree table's index of (constraint, state of activeId); 0 and state 3
// when the table is full.
int32_t LinChDecoder_FindOrAddExpandedState(LinChDecoder* decoder, int32_t constraintIndex, uint32_t activeIdLow,
                                            uint32_t activeIdHigh, LexTree* tree);
int32_t LinChDecoder_GrowNewWordPages(LinChDecoder* decoder);
void LinChDecoder_UpdateFrameBest(LinChDecoder* decoder);
int32_t LinChDecoder_GetWordEndLimit(LinChDecoder* decoder);
int32_t LinChDecoder_IsSettled(LinChDecoder* decoder);
void LinChDecoder_StoreFrame(LinChDecoder* decoder, const uint8_t* frame, const int32_t* tag);
const uint8_t* LinChDecoder_GetStoredFrame(LinChDecoder* decoder, int32_t* tag);
void LinChDecoder_RecordFrameInfo(LinChDecoder* decoder);
int32_t LinChDecoder_GetNumHypotheses(LinChDecoder* decoder);
void LinChDecoder_SetExpandedStates(LinChDecoder* decoder, int32_t expanded);
void LinChDecoder_ReleaseClassPairCopies(LinChDecoder* decoder);
int32_t LinChDecoder_SetupPronCache(LinChDecoder* decoder);
void LinChDecoder_MapChoiceConstraints(LinChDecoder* decoder);
void LinChDecoder_RelabelChoiceClasses(LinChDecoder* decoder);

// Record i of the page tables.
inline LinChNewWord* LinChDecoder_NewWordAt(LinChDecoder* decoder, int32_t i)
{
    return &decoder->newWordPages[i >> 8][i & 255];
}
inline LinChHyp* LinChDecoder_HypAt(LinChDecoder* decoder, int32_t i) { return &decoder->hypPages[i >> 8][i & 255]; }

// ---- the frame loop's operations the set-up chooses ----
void LinChDecoderNoTimes_UpdateHypotheses(LinChDecoder* decoder);
void LinChDecoderNoTimes_UpdateHypothesesExpanded(LinChDecoder* decoder);
int32_t LinChDecoderNoTimes_MakeNewWordList(LinChDecoder* decoder);
int32_t LinChDecoderNoTimes_MakeNewWordListSimple(LinChDecoder* decoder);
int32_t LinChDecoderNoTimes_ProcessHypSequence(LinChDecoder* decoder, int32_t* readPos, int32_t* writePos,
                                               uint16_t newWordPron, LinChNewWord* newWord);
void LinChDecoderNoTimes_UpdateHyp1(LinChDecoder* decoder, const LinChHyp* incoming, LinChHyp* record);
void LinChDecoderNoTimes_UpdateHyp2(LinChDecoder* decoder, const LinChHyp* incoming, LinChHyp* record);
void LinChDecoderNoTimes_NewWordContinuousSlots(LinChDecoder* decoder, int32_t cost, uint16_t pron, uint32_t low,
                                                uint32_t high, int32_t node);
void LinChDecoderNoTimes_NewWordContinuous(LinChDecoder* decoder, int32_t cost, uint16_t pron, uint32_t low,
                                           uint32_t high, int32_t node);
void LinChDecoderNoTimes_NewWordConstraintWithLM(LinChDecoder* decoder, int32_t cost, uint16_t pron, uint32_t low,
                                                 uint32_t high, int32_t node);
void LinChDecoderNoTimes_NewWordConstraintNoLM(LinChDecoder* decoder, int32_t cost, uint16_t pron, uint32_t low,
                                               uint32_t high, int32_t node);
void LinChDecoderNoTimes_NewWordFMConstraint(LinChDecoder* decoder, int32_t cost, uint16_t pron, uint32_t low,
                                             uint32_t high, int32_t node);
