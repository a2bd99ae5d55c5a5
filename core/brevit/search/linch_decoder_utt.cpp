// Utterance set-up of the linear-chain decoder: checks the request, takes
// over the constraints (expanded or optimised copies in place of the
// caller's), sizes the search, chooses cap, beam and the mode's operations,
// and starts the search in silence.
#include "core/brevit/search/linch_decoder.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_recombine.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/linch_word_rejection.h"
#include "core/brevit/search/paired_phoneme_table.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"
#include "core/brevit/search/whole_voc_constraint.h"

#include <algorithm>

namespace {

// LinChDecoderNoTimes_UttInit works in a fixed order, because later steps read what earlier ones
// leave in the decoder: the constraint list decides whether the pass is a transcription, that
// decides the sizes, and the sizes decide pages and cap. A step that fails leaves through refuse,
// which sets the state and returns handle 0. LinChDecoderNoTimes_ResetSearch comes last and is
// shared with LinChDecoderNoTimes_UttRestart, which starts again on the same set-up. Pages only
// grow and are kept between utterances, so LinChDecoder_ReserveWorkSpace can take much of the
// space beforehand.
constexpr int32_t kBeamMax = 16383;
// Agrees with searchSizes, which refuses a configured base cap of 65534 or more.
constexpr int32_t kCapMax = 65533;
// A transcription pass (aligning the words a user was asked to read) keeps
// a few hundred records alive, not the thousands a class search does: it
// starts with this many pages and grows as its search needs, while its
// pruning cap stays the one the full space gives. A fresh engine's first
// alignment then does not touch megabytes it never uses.
constexpr int64_t kTranscriptionHypPages = 4;
constexpr int64_t kTranscriptionNewWordPages = 2;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// The modes that search constraints. Together with mode 2 they are the only ones
// LinChDecoderNoTimes_UttInit accepts.
bool constraintMode(int32_t mode) { return mode == 3 || mode == 5 || mode == 11; }

// The right context is a list, and a no-pron marker in its first place means it is empty.
bool noRightContext(const LinChDecoder* d) { return d->base.rightIds[0] == kLinChNoPron; }

// Ends a refused set-up. releaseCopies is false for the checks made before this utterance's
// constraints are copied, and true once replaceConstraints may have made copies that must be given
// back.
DecoderHandle refuse(LinChDecoder* d, int32_t state, bool releaseCopies)
{
    if (releaseCopies)
        LinChDecoder_ReleaseClassPairCopies(d);
    d->state = state;
    return 0;
}

// Step 5: run-time trees take the pron threshold only in the simple word-end step.
bool treeThresholdFits(const LinChDecoder* d, int32_t allowPauseStart, int32_t onlyPauseStart)
{
    // This value stands for no threshold, so there is nothing to check.
    if (static_cast<uint32_t>(word(kBrevitParamTreePronThreshold)) == 0x7FFFFFFFu)
        return true;
    return word(kBrevitParamAllowPauseRequests) != 0 && allowPauseStart != 0 && onlyPauseStart == 0 &&
           noRightContext(d) && word(kBrevitParamMaxTrees) != 0 && d->treeCapacity != 0;
}

// Step 9. 1, or 0 when a copy cannot be made (the caller's list stays).
int32_t replaceConstraints(LinChDecoder* d)
{
    const int32_t n = d->numConstraints;
    // Expansion and optimisation exclude each other: when a constraint needs expanding, the
    // optimiser is not tried.
    const bool expand = Constraint_AnyNeedsExpansion(n, d->constraints) != 0;
    const char* className = Constraint_RequestedClassName();
    // The optimiser factors a class the constraints hold; a list already
    // optimised holds the generated network instead and is left alone.
    const bool optimise = !expand && word(kBrevitParamRequestClass) != 0 && className[0] != '\0' && n > 0 &&
                          Constraint_AnyRefersToClass(d->constraints, n) != 0;
    if (!expand && !optimise)
        return 1;
    const uint32_t bytes = static_cast<uint32_t>(n) * sizeof(Constraint*);
    // Two parallel lists: the constraints as the caller gave them, and the replacements made here.
    // A null entry in the second means that the caller's constraint is still in use at that place.
    d->callerConstraints = static_cast<Constraint**>(DVKMem_Calloc(bytes));
    d->replacedConstraints = static_cast<Constraint**>(DVKMem_Calloc(bytes));
    if (d->callerConstraints == nullptr || d->replacedConstraints == nullptr)
        return 0;
    d->numCallerConstraints = n;
    // Must come before the loops below, which overwrite d->constraints.
    std::copy(d->constraints, d->constraints + n, d->callerConstraints);
    if (expand) {
        for (int32_t i = 0; i < n; ++i) {
            Constraint* copy = ClassPairConstraint_CreateExpanded(d->constraints[i]);
            if (copy == nullptr)
                return 0;
            // Getting the same pointer back means that no copy was made. It is not recorded, so
            // the caller's own object is not listed as a replacement.
            if (copy != d->constraints[i]) {
                // Recorded at once, so that copies made before a later one fails are already
                // listed when the set-up is refused.
                d->replacedConstraints[i] = copy;
                d->constraints[i] = copy;
            }
        }
        return 1;
    }
    // Starts zeroed, so an entry the optimiser leaves alone stays null and the loop below keeps
    // the old constraint.
    auto* results = static_cast<Constraint**>(DVKMem_Calloc(bytes));
    if (results == nullptr)
        return 0;
    ClassManager_CreateOptimizedConstraint(Constraint_FindClassPair(d->constraints, n), className, n, d->constraints,
                                           results);
    for (int32_t i = 0; i < n; ++i)
        if (results[i] != nullptr && results[i] != d->constraints[i]) {
            d->replacedConstraints[i] = results[i];
            d->constraints[i] = results[i];
        }
    DVKMem_Free(results);
    d->optimisedConstraints = 1;
    // Runs after the swap, so it finds the optimised constraints in the decoder's list.
    LinChRecombine_Build(d);
    return 1;
}

// What one utterance needs: hypothesis records, the pruning cap before scaling, and the two sizes
// passed to PronCache_Reserve.
struct Sizes {
    int32_t space = 0;
    int32_t baseCap = 0;
    int32_t cache1 = 0;
    int32_t cache2 = 0;
};

bool searchSizes(LinChDecoder* d, Sizes* s)
{
    // Modes 3 and 11 are sized by counting the prons of the actual constraints. Mode 2, mode 5 and
    // transcription passes take configured sizes instead. mode, transcriptionOnly and the
    // constraint list must be final before this is called.
    if ((d->mode == 3 || d->mode == 11) && !d->transcriptionOnly)
        return DecoderUtils_CountPronsOfConstraint(&d->base, nullptr, d->constraints, d->numConstraints, d->mode,
                                                   d->beamLevel, &s->space, &s->baseCap, &s->cache1,
                                                   &s->cache2) != 0 &&
               s->space > 0;
    s->baseCap = word(kBrevitParamDecoderOut2);
    s->space = word(kBrevitParamHypothesisSpace);
    s->cache1 = word(d->transcriptionOnly ? kBrevitParamPronCacheSize1Transcription : kBrevitParamPronCacheSize1);
    s->cache2 = word(d->transcriptionOnly ? kBrevitParamPronCacheSize2Transcription : kBrevitParamPronCacheSize2);
    // The unsigned comparison also turns away negative caps: -1 becomes 4294967295.
    return s->baseCap != 0 && static_cast<uint32_t>(s->baseCap) < 65534u && s->space > 0;
}

int32_t chooseBeam(const LinChDecoder* d)
{
    // Kept in 64 bits so that the product of computation and scale cannot overflow before the
    // clamp.
    int64_t beam = 0;
    switch (d->beamLevel) {
    case 0: {
        const int32_t base = Decoder_CountStateTableConstraints(d->constraints, d->numConstraints) > 0
                                 ? word(kBrevitParamClassStateTableBeam)
                                 : word(kBrevitParamBaseBeamLevel);
        // The beam widens with the computation level: level 2, a scale of 500 and a base of 3000
        // give 4000. The result is at least 1.
        beam = std::max<int64_t>(1, int64_t{d->computation} * word(kBrevitParamBeamScale) + base);
        break;
    }
    case 1:
        beam = word(kBrevitParamBeamLevel1);
        break;
    case 2:
        // Only the low 16 bits count, read as signed: 65436 becomes -100, which the clamp then
        // raises to 0.
        beam = static_cast<int16_t>(word(kBrevitParamPruneOffset));
        break;
    // An unknown level keeps a beam of 0, and the set-up then refuses any positive word insertion
    // cost.
    default:
        break;
    }
    // Thresholds above 16383 are clipped anyway; a wider beam would wrap.
    return static_cast<int32_t>(std::clamp<int64_t>(beam, 0, kBeamMax));
}

void setCap(LinChDecoder* d, int32_t baseCap, int64_t spacePages)
{
    if (d->beamLevel == 0) {
        // With a computation level of 3, a scale of 1000 and a base of 2000 the cap is 5000. The
        // clamp keeps at least one hypothesis.
        const int64_t cap = int64_t{d->computation} * word(kBrevitParamHypothesisCapScale) + baseCap;
        d->hypCap = static_cast<int32_t>(std::clamp<int64_t>(cap, 1, INT32_MAX));
    } else {
        d->hypCap = baseCap;
    }
    d->wordEndCap = word(kBrevitParamWordEndCap);
    // Replaces the cap chosen above. It uses the pages the full space would need, not the few
    // reserved at first, so a late growth does not change the pruning: 40 pages of 256 records
    // give 10240, while 256 pages would give 65536 and are held to 65533.
    if (d->transcriptionOnly)
        d->hypCap = static_cast<int32_t>(std::min<int64_t>(
            int64_t{kLinChPageRecords} * std::max<int64_t>(d->hypPageCount, spacePages), kCapMax));
}

void setEndPointers(LinChDecoder* d)
{
    const int32_t period = d->base.framePeriod;
    const int32_t minSilence = d->beamLevel == 1 ? 1000000 : word(kBrevitParamMinTrailingSilence);
    UttDet_Init(&d->endPointer, period, word(kBrevitParamEndPointerValue1), minSilence,
                word(kBrevitParamEndPointerValue2), 0);
    // The second end pointer runs only when its silence is shorter than the configured minimum,
    // and not at beam level 1. Apart from that silence it gets the same settings as the first.
    if (d->beamLevel != 1 && word(kBrevitParamSecondEndPointer) < word(kBrevitParamMinTrailingSilence)) {
        d->secondEndPointerOn = 1;
        d->secondEndOption = Constraint_AnyHasOptionalEnding(d->constraints, d->numConstraints);
        UttDet_Init(&d->endPointer2, period, word(kBrevitParamEndPointerValue1), word(kBrevitParamSecondEndPointer),
                    word(kBrevitParamEndPointerValue2), 0);
    } else {
        d->secondEndPointerOn = 0;
    }
}

// Step 26; false when the next-word arrays cannot be made.
bool chooseNewWordOperations(LinChDecoder* d)
{
    switch (d->mode) {
    case 2: {
        const int32_t next = word(kBrevitParamLmNextWords);
        if (next <= 0) {
            d->newWordSilence = LinChDecoder_ScoreNewWords;
            d->newWord = LinChDecoderNoTimes_NewWordContinuousSlots;
            return true;
        }
        d->newWordSilence = LinChDecoder_NewWordSilenceContinuous;
        d->newWord = LinChDecoderNoTimes_NewWordContinuous;
        // The pair is made at the first utterance that needs it and kept for later ones.
        if (d->useLM && d->lmNextWords[0] == nullptr) {
            const uint64_t bytes = static_cast<uint64_t>(next) * sizeof(int16_t);
            // The allocator takes a 32-bit byte count, so a larger product must be refused rather
            // than cut short.
            if (bytes > 0xFFFFFFFFull)
                return false;
            d->lmNextWords[0] = static_cast<int16_t*>(DVKMem_Calloc(static_cast<uint32_t>(bytes)));
            d->lmNextWords[1] = static_cast<int16_t*>(DVKMem_Calloc(static_cast<uint32_t>(bytes)));
            // Both arrays or neither: the test above looks only at the first, so half a pair left
            // behind would pass for a complete one at the next utterance.
            if (d->lmNextWords[0] == nullptr || d->lmNextWords[1] == nullptr) {
                DVKMem_Free(d->lmNextWords[0]);
                DVKMem_Free(d->lmNextWords[1]);
                d->lmNextWords[0] = d->lmNextWords[1] = nullptr;
                return false;
            }
        }
        return true;
    }
    case 5:
        d->newWordSilence = LinChDecoder_NewWordSilenceFMConstraint;
        d->newWord = LinChDecoderNoTimes_NewWordFMConstraint;
        // Overrides the scale the caller has just stored, so this function must run after that
        // assignment.
        d->lmScale = 0;
        return true;
    // Modes 3 and 11 arrive here; other modes were refused earlier.
    default:
        d->newWordSilence = LinChDecoder_NewWordSilenceConstraint;
        d->newWord = d->useLM ? LinChDecoderNoTimes_NewWordConstraintWithLM : LinChDecoderNoTimes_NewWordConstraintNoLM;
        return true;
    }
}

} // namespace

// Returns 1 when the search is ready and 0 when the request is refused, with the state telling
// which kind of refusal it was. The request checks come before the previous utterance's constraint
// copies are released, so a request refused there leaves the old constraint list in place, though
// mode and beam level have already changed.
DecoderHandle LinChDecoderNoTimes_UttInit(Decoder* decoder, const uint16_t* contextWords, int32_t numContextWords,
                                          Constraint* const* constraints, int32_t numConstraints, int32_t mode,
                                          int32_t beamLevel, int32_t allowPauseStart, int32_t onlyPauseStart,
                                          int32_t finishOption)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    d->state = kDecoderStateStarting;
    d->mode = mode;
    d->beamLevel = beamLevel;
    // Words, prons and the pron cache's size all come from the vocabulary.
    if (decoder->vocabulary == nullptr)
        return refuse(d, kDecoderStateFailed, false);
    // Steps 2 to 6: the request.
    if (numConstraints > kLinChMaxConstraints || (d->expanded && (mode == 5 || mode == 2)) ||
        (word(kBrevitParamStartLists) != 0 && word(kBrevitParamRecordTreeState) != 0) ||
        (mode == 11 && word(kBrevitParamMode11) < 1))
        return refuse(d, kDecoderStateFailed, false);
    d->updateHypotheses =
        d->expanded ? LinChDecoderNoTimes_UpdateHypothesesExpanded : LinChDecoderNoTimes_UpdateHypotheses;
    if (mode != 2 && !constraintMode(mode))
        return refuse(d, kDecoderStateFailed, false);
    if (constraintMode(mode) &&
        (gpBrevitGlobalParameters == nullptr || !treeThresholdFits(d, allowPauseStart, onlyPauseStart)))
        return refuse(d, kDecoderStateFailed, false);
    if (numConstraints < 0 || Constraint_CheckList(constraints, numConstraints) == 0)
        return refuse(d, kDecoderStateFailed, false);
    // Steps 7 and 8: the constraint list of this utterance.
    Constraint* const* list = constraints;
    int32_t count = numConstraints;
    // One constraint over the whole vocabulary replaces the caller's list, though that list has
    // already had to pass its own check. The constraint is made once and kept in the decoder.
    if (word(kBrevitParamWholeVocabularyConstraint) != 0) {
        if (d->wholeVocConstraint == nullptr)
            d->wholeVocConstraint = WholeVocConstraint_Create(d->base.vocabulary, 0);
        if (d->wholeVocConstraint == nullptr)
            return refuse(d, kDecoderStateFailed, false);
        list = &d->wholeVocConstraint;
        count = 1;
    }
    // The last utterance's copies must go before the new list overwrites the pointers to them.
    LinChDecoder_ReleaseClassPairCopies(d);
    std::copy(list, list + count, d->constraints);
    d->numConstraints = count;
    d->optimisedConstraints = 0;
    if (replaceConstraints(d) == 0)
        return refuse(d, kDecoderStateStarting, true);
    // Steps 10 to 13.
    d->constraintCacheSize = beamLevel == 1 ? 0 : word(kBrevitParamTransitionCache);
    d->allowPauseStart = allowPauseStart;
    d->onlyPauseStart = onlyPauseStart;
    d->searchStarted = 1;
    // The full value is kept because the limit test below needs it: 70000 stored in the 16-bit
    // field would read as 4464 and slip under the limit.
    const int32_t penalty = word(kBrevitParamGraphWordPenalty);
    d->wordPenalty = static_cast<int16_t>(penalty);
    // Only the last context word is kept. Word 65535 also becomes -1 here, so hasContext is what
    // tells a real word from none.
    d->contextWord = numContextWords >= 1 && contextWords != nullptr
                         ? static_cast<int16_t>(contextWords[numContextWords - 1])
                         : int16_t{-1};
    d->hasContext = numContextWords >= 1 && contextWords != nullptr ? 1 : 0;
    if (mode == 2) {
        Decoder_InitAMScoring(decoder, word(kBrevitParamAlignmentScoringMode), word(kBrevitParamAlignmentScoring));
        d->transcriptionOnly = 0;
    } else {
        d->transcriptionOnly = 1;
        // A single constraint without the flag makes this an ordinary search, so a mixed list does
        // not count as a transcription.
        for (int32_t i = 0; i < d->numConstraints; ++i)
            if (Constraint_GetTranscriptionFlag(d->constraints[i]) == 0)
                d->transcriptionOnly = 0;
        Decoder_InitAMScoring(decoder, d->transcriptionOnly ? 0 : word(kBrevitParamAlignmentScoringMode),
                              word(kBrevitParamAlignmentScoring));
    }
    d->finishOption = finishOption;
    // Keeping times or transcribing forces the choice option to 1; otherwise it follows the finish
    // option. Close calls may still set both to 0 below.
    d->choiceOption = d->keepTimes ? 1 : (constraintMode(mode) && d->transcriptionOnly ? 1 : finishOption);
    // Steps 14 to 16: space.
    Sizes sizes;
    if (!searchSizes(d, &sizes))
        return refuse(d, kDecoderStateStarting, true);
    // Rounds up to whole pages: at 256 records a page, 1000 records need 4.
    const int64_t pages = (int64_t{sizes.space} + kLinChPageRecords - 1) / kLinChPageRecords;
    // Only a transcription starts below its full need. With 40 pages computed it reserves 4, while
    // setCap still receives 40.
    const int64_t reserved = d->transcriptionOnly ? std::min<int64_t>(pages, kTranscriptionHypPages) : pages;
    if (reserved > d->hypPageCount && LinChDecoder_GrowHypPages(d, static_cast<int32_t>(reserved)) == 0)
        return refuse(d, kDecoderStateStarting, true);
    // The room must be there before the two steps below hand the cache to the constraints.
    if (PronCache_Reserve(d->pronCache, static_cast<uint32_t>(sizes.cache1), static_cast<uint32_t>(sizes.cache2)) ==
        0)
        return refuse(d, kDecoderStateFailed, true);
    if (word(kBrevitParamClassPairPronData) != 0)
        ClassPairConstraint_FillPronCacheList(d->constraints, d->numConstraints, d->pronCache);
    if (LinChDecoder_GrowNewWordPages(d) == 0 ||
        Constraint_UttInitList(d->constraints, d->numConstraints, d->constraintCacheSize, d->pronCache) == 0)
        return refuse(d, kDecoderStateStarting, true);
    // Steps 17 to 19: cap and beam.
    setCap(d, sizes.baseCap, pages);
    // chooseBeam has already limited the value to 16383, so the cast loses nothing.
    d->beam = static_cast<int16_t>(chooseBeam(d));
    // The threshold starts at the full beam; LinChDecoder_SetBestCrossScore may lower it during
    // the search.
    d->pruneThreshold = d->beam;
    // An insertion cost above the beam would by itself put a new word outside the pruning limit.
    if (d->wordInsertionCost > d->beam || penalty > 16384)
        return refuse(d, kDecoderStateFailed, true);
    // Steps 20 to 22.
    d->silenceHyp.model = AM_GetSilenceModelId(decoder->model);
    d->silenceState = AM_GetSilenceStateId(decoder->model);
    bool closeCalls = true;
    if (constraintMode(mode)) {
        // A single constraint decides for itself whether states are needed. Several together get
        // them regardless.
        d->withStates = d->numConstraints == 1 ? Constraint_GetFirstFlag(d->constraints[0]) : 1;
        // When the constraints are all simple, close calls stay off whatever the parameter says.
        // Mode 2 has no such exception.
        if (Constraint_AreAllSimple(d->constraints, d->numConstraints) != 0) {
            d->closeCallOn = 0;
            closeCalls = false;
        }
    }
    if (closeCalls) {
        d->closeCallOn = word(kBrevitParamCloseCalls);
        if (d->closeCallOn != 0) {
            // Recording close calls overrides the options chosen above, so this must come after
            // them and before the reset hands choiceOption to the result graph.
            d->finishOption = 0;
            d->choiceOption = 0;
            if (word(kBrevitParamCloseCallRecords) == 0)
                return refuse(d, kDecoderStateFailed, true);
            // Makes the table on first use; later utterances only empty it.
            if (LinChDecoder_PrepareCloseCalls(d, word(kBrevitParamCloseCallRecords)) == 0)
                return refuse(d, kDecoderStateFailed, true);
        }
    }
    // Steps 23 to 29.
    setEndPointers(d);
    if (word(kBrevitParamPronCacheReset) != 0)
        PronCache_Reset(d->pronCache);
    if (d->pairTable != nullptr)
        PairedPhonemeTable_Reset(d->pairTable);
    d->numVocEntries = decoder->vocabulary != nullptr ? Voc_GetNumActiveEntries(decoder->vocabulary) : 0;
    if (LinChDecoder_ReservePronInfo(d) == 0)
        return refuse(d, kDecoderStateStarting, true);
    if (LinChSuccessors_Reset(d) == 0)
        return refuse(d, kDecoderStateStarting, true);
    if (d->expanded) {
        // One slot for each active entry, the tree capacity, and two more: 10 trees and 500
        // entries make 512. LinChDecoder_GrowNewWordPages allows for the same sum.
        d->newWordSlots = d->treeCapacity + 2 + d->numVocEntries;
        d->newWordCount = d->newWordSlots;
    }
    if (word(kBrevitParamUseLanguageModel) == 0) {
        // Without a language model the right context is emptied as well. That lets the simple
        // word-end step be chosen below even if the caller had set a right context.
        decoder->rightIds[0] = kLinChNoPron;
        d->useLM = 0;
    } else {
        d->useLM = decoder->vocabulary != nullptr ? Voc_HasLM(decoder->vocabulary) : 0;
    }
    d->lmScale = word(kBrevitParamCanFollowCheck);
    // Reads useLM and may change lmScale, so both must be set first.
    if (!chooseNewWordOperations(d))
        return refuse(d, kDecoderStateFailed, true);
    // Chosen once here so that the search need not test for expanded states at each lookup.
    if (d->expanded)
        d->findOrAdd = d->withStates ? LinChDecoder_FindOrAddExpandedStates : LinChDecoder_FindOrAddExpandedNoStates;
    else
        d->findOrAdd = LinChDecoder_FindOrAdd;
    const bool simple = word(kBrevitParamAllowPauseRequests) != 0 && constraintMode(mode) && allowPauseStart != 0 &&
                        onlyPauseStart == 0 && noRightContext(d);
    d->makeNewWordList = simple ? LinChDecoderNoTimes_MakeNewWordListSimple : LinChDecoderNoTimes_MakeNewWordList;
    // A language model and run-time trees are not used together.
    if (d->useLM && d->treeCapacity > 0)
        return refuse(d, kDecoderStateFailed, true);
    if (LinChDecoder_ReserveTreeFeeds(d) == 0)
        return refuse(d, kDecoderStateFailed, true);
    // Step 30.
    d->garbagePron = decoder->vocabulary != nullptr
                         ? static_cast<uint16_t>(
                               Voc_GetFirstPronId(decoder->vocabulary, Voc_GetGarbageId(decoder->vocabulary)))
                         : kLinChNoPron;
    for (int32_t k = 0; k < d->numConstraints; ++k)
        Constraint_NoteGarbageWord(d->constraints[k]);
    // Comes last, because it reads the options, slot counts and pages settled above and then marks
    // the decoder as running.
    LinChDecoderNoTimes_ResetSearch(d);
    return 1;
}

// Clears what one search leaves behind but keeps constraints, beam, cap and pages, so it serves a
// new utterance and a restart alike.
void LinChDecoderNoTimes_ResetSearch(LinChDecoder* d)
{
    // The last slot of the last page becomes an end record, with dead costs and the end ids that
    // also mark the silence hypothesis.
    const int32_t slots = kLinChPageRecords * d->hypPageCount;
    if (slots > 0) {
        LinChHyp* end = LinChDecoder_HypAt(d, slots - 1);
        *end = LinChHyp{};
        end->pron = kLinChNoPron;
        end->cost[0] = end->cost[1] = end->best = kLinChDeadCost;
        end->activeIdLow = kLinChEndLow;
        end->activeIdHigh = kLinChEndHigh;
    }
    // A fresh search counts one record, so LinChDecoder_GetNumHypotheses gives 1 and not 0 before
    // the first frame.
    d->hypCount = 1;
    // The set-up stored the silence model in the record about to be wiped, and a restart does not
    // look it up again, so it is carried across.
    const uint16_t silenceModel = d->silenceHyp.model;
    d->silenceHyp = LinChHyp{};
    d->silenceHyp.pron = kLinChNoPron;
    d->silenceHyp.phone = 255;
    d->silenceHyp.model = silenceModel;
    // Only the first silence cost is alive, at 0; the second is dead and has no reference. The
    // search can therefore begin only at the start of silence.
    d->silenceHyp.cost[0] = 0;
    d->silenceHyp.cost[1] = kLinChDeadCost;
    d->silenceHyp.ref[0] = 0;
    d->silenceHyp.ref[1] = -1;
    d->silenceHyp.best = 0;
    d->silenceHyp.activeIdLow = kLinChEndLow;
    d->silenceHyp.activeIdHigh = kLinChEndHigh;
    d->bestCost = 0;
    d->bestPron = kLinChNoPron;
    d->bestNonPauseCost = 0;
    d->silenceThresholdTime = -1;
    d->resetMark = 0;
    d->frameDiffers = 1;
    // Starting at 1 lets the first outside score reach the pruning test even with frame skipping
    // on; at 0 that call would only flip the toggle.
    d->frameSkipToggle = 1;
    ResultGraph_ResetWithModes(d->resultGraph, d->choiceOption, constraintMode(d->mode) ? 1 : 0);
    d->frameIndex = 0;
    d->normaliserSum = 0;
    LinChWordRejection_Reset(d);
    if (d->expanded) {
        // The smaller count keeps the loop inside the pages that really exist. Unlike the plain
        // list below, the slots have no end record here, so each one is marked dead.
        const int32_t slotCount = std::min(d->newWordSlots, kLinChPageRecords * d->newWordPageCount);
        for (int32_t i = 0; i < slotCount; ++i) {
            LinChNewWord* r = LinChDecoder_NewWordAt(d, i);
            r->cost = kLinChDeadCost;
            r->pron = kLinChNoPron;
        }
    } else {
        // The plain list is read up to its end record only, so an empty list
        // is that one record; the pages behind it stay untouched.
        if (d->newWordPageCount > 0) {
            LinChNewWord* first = LinChDecoder_NewWordAt(d, 0);
            *first = LinChNewWord{};
            first->pron = kLinChNoPron;
            first->cost = 0;
            first->activeIdLow = kLinChEndLow;
            first->activeIdHigh = kLinChEndHigh;
        }
        d->newWordCount = 0;
        // No offers are indexed yet; -1 keeps this apart from index 0.
        d->offerIndexed = -1;
        d->offersUnsorted = 0;
    }
    d->numTrees = 0;
    d->rescoreCount = 0;
    d->state = kDecoderStateRunning;
}

// Starts the same utterance set-up again: no new request is checked and no space is sized.
void LinChDecoderNoTimes_UttRestart(Decoder* decoder)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    // Without hypothesis pages there is no search to restart, and the state is left alone.
    if (d->hypPageCount == 0)
        return;
    if (d->closeCallOn)
        LinChDecoder_ResetCloseCalls(d);
    UttDet_Reset(&d->endPointer);
    if (d->secondEndPointerOn)
        UttDet_Reset(&d->endPointer2);
    // Follows the same rule as the set-up: beam level 1 works without a transition cache.
    const int32_t cacheSize = d->beamLevel == 1 ? 0 : word(kBrevitParamTransitionCache);
    // A constraint that cannot start the utterance leaves nothing to search.
    if (Constraint_UttInitList(d->constraints, d->numConstraints, cacheSize, d->pronCache) == 0) {
        d->state = kDecoderStateFailed;
        return;
    }
    (void)LinChSuccessors_Reset(d);
    LinChDecoderNoTimes_ResetSearch(d);
}

// Returns 1 when the pages suffice or have been grown, and 0 on failure. It reads expanded and
// transcriptionOnly, so the set-up calls it only after both are settled.
int32_t LinChDecoder_GrowNewWordPages(LinChDecoder* d)
{
    int64_t wanted;
    if (d->expanded) {
        const int32_t entries = d->base.vocabulary != nullptr ? Voc_GetNumActiveEntries(d->base.vocabulary) : 0;
        // The 257 is the two extra slots plus 255 for rounding up. With nothing configured on top,
        // 10 trees and 500 entries give 767, which shifts down to 2 pages, or 512 slots.
        wanted = (int64_t{d->treeCapacity} + 257 + entries + word(kBrevitParamNewWordPagesExtra)) >> 8;
    } else {
        // Rounds up in the same way: 300 records take 2 pages. A transcription is then held to its
        // small starting number.
        wanted = (int64_t{word(kBrevitParamNewWordPages)} + 255) >> 8;
        if (d->transcriptionOnly)
            wanted = std::min<int64_t>(wanted, kTranscriptionNewWordPages);
    }
    // Refuses a count whose page table would need more than INT32_MAX bytes, which also makes the
    // cast below exact.
    if (wanted > INT32_MAX / static_cast<int64_t>(sizeof(void*)))
        return 0;
    // Never fewer than the decoder already holds, so a small request keeps the pages of a larger
    // one.
    const int32_t pages = std::max(static_cast<int32_t>(wanted), d->newWordPageCount);
    // The offer index first: a failure leaves the pages as they were.
    if (!d->expanded && LinChDecoder_ReserveOfferIndex(d, pages) == 0)
        return 0;
    return pages == d->newWordPageCount ? 1 : LinChDecoder_GrowNewWordPageTable(d, pages);
}

// The work space every pass over a grammar needs at the set's sizes (the
// pron cache, the new-word pages and their offer index, the pron table),
// taken when the engine makes the decoder: fresh pages fault on first
// touch, and that cost belongs to loading, not to the first command.
int32_t LinChDecoder_ReserveWorkSpace(Decoder* decoder)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    // A decoder without a vocabulary has nothing to size and reports success;
    // LinChDecoderNoTimes_UttInit is what refuses it.
    if (d->base.vocabulary == nullptr)
        return 1;
    d->numVocEntries = Voc_GetNumActiveEntries(d->base.vocabulary);
    const int32_t slots1 = word(kBrevitParamPronCacheSize1);
    const int32_t slots2 = word(kBrevitParamPronCacheSize2);
    // A size of zero or less skips the reservation without counting as a failure.
    if (slots1 > 0 && slots2 > 0 &&
        PronCache_Reserve(d->pronCache, static_cast<uint32_t>(slots1), static_cast<uint32_t>(slots2)) == 0)
        return 0;
    return LinChDecoder_GrowNewWordPages(d) != 0 && LinChDecoder_ReservePronInfo(d) != 0 ? 1 : 0;
}
