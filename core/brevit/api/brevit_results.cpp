// The entry points that read a pass's result: the choice list and its
// choices, the partial result of a running pass, the garbage check, and the
// rejection sensitivity the next start uses.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>

namespace {

constexpr int kBrevitParamGarbageMargin = 604;   // -1: the decoder's confidence decides
constexpr int kBrevitParamGarbageFrames = 606;   // frames before the garbage check answers
// Starting value of both minima in Brevit_ReportGarbageStatus. A group without constraints keeps
// it, and because the minima start here, a score above 16384 never replaces it.
constexpr int32_t kGarbageNoScore = 0x4000;
constexpr int32_t kClassPairConstraint = 3;

// Zeroed block from the temporary memory stack. A count of 0 or less still gets one element.
// Blocks are not freed one by one: the caller takes a mark first and releases to it afterwards.
template <typename T>
T* scratch(int32_t count)
{
    const auto n = static_cast<uint32_t>(std::max(count, 1));
    return static_cast<T*>(DVKTempMem_Calloc(n * static_cast<uint32_t>(sizeof(T))));
}

// The class-part breakdown of a choice of a class-pair constraint: a part
// ends before every word that starts a class and at the end.
void fillParts(BrevitEngine* e, int32_t count, int32_t maxWords, int32_t maxExtra,
               const uint8_t* classStarts, const uint32_t* classIds, const char** classNames,
               int32_t* partFirstWords, int32_t* partLengths, int32_t* partCount,
               int32_t* zeroArray1, int32_t* zeroArray2, int32_t* extraArray1,
               int32_t* extraArray2)
{
    // Done before the null check below, so the extra arrays read -1 even when the caller passed no
    // part arrays and the breakdown is skipped.
    for (int32_t i = 0; i < maxExtra; ++i) {
        if (extraArray1 != nullptr)
            extraArray1[i] = -1;
        if (extraArray2 != nullptr)
            extraArray2[i] = -1;
    }
    if (classNames == nullptr || partFirstWords == nullptr || partLengths == nullptr ||
        partCount == nullptr)
        return;
    int32_t parts = 0;
    int32_t first = 0;
    // Runs up to and including count so that the last part is closed too; the i < count test keeps
    // classStarts[count] from being read. With count 5 and only classStarts[3] set, i = 3 closes a
    // part at word 0 of length 3 and i = 5 closes one at word 3 of length 2. classStarts[0] does
    // not matter, since the first part starts at word 0 anyway.
    for (int32_t i = 1; i <= count; ++i) {
        if (i < count && classStarts[i] == 0)
            continue;
        partFirstWords[parts] = first;
        partLengths[parts] = i - first;
        // The class is taken from the part's last word, i - 1, because word i already belongs to
        // the next part or lies past the end.
        classNames[parts] = ClassManager_GetClassName(e->classManager, classIds[i - 1]);
        if (zeroArray1 != nullptr)
            zeroArray1[parts] = 0;
        if (zeroArray2 != nullptr)
            zeroArray2[parts] = 0;
        ++parts;
        first = i;
    }
    *partCount = parts;
    // Entries past the last part are marked unused, so the three arrays need room for maxWords
    // entries, not just for the parts found. A part holds at least one word, hence parts never
    // exceeds count.
    for (int32_t k = parts; k < maxWords; ++k) {
        classNames[k] = nullptr;
        partFirstWords[k] = -1;
        partLengths[k] = -1;
    }
}

// The current list built; false when it cannot be (a pass still running
// included), count its choices.
bool buildList(BrevitEngine* e, int32_t* count)
{
    *count = 0;
    // The running test comes first and short-circuits, so no list is built during a pass and count
    // stays 0.
    return e->recognitionRunning == 0 &&
           BrevitPriv_BuildChoiceList(e, e->recognizingUtteranceId, count) == EBrevit_OK;
}

} // namespace

// Builds the list for the utterance last recognized and reports its size. A running pass answers
// that there is no result, and a failed build hands its own error through.
EBrevit Brevit_PrepareChoiceList(BrevitEngine* engine, int32_t* count, int32_t* confidence)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        if (count == nullptr)
            return EBrevit_BadArgument;
        if (e->recognitionRunning != 0)
            return EBrevit_NoResult;
        const int32_t result = BrevitPriv_BuildChoiceList(e, e->recognizingUtteranceId, count);
        if (result != EBrevit_OK)
            return result;
        const BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
        // Left unwritten in detect-only mode or without a list, so a caller that reads it must set
        // it beforehand. A negative list confidence is reported as 0.
        if (confidence != nullptr && e->recognitionMode != kBrevitModeDetectOnly && list != nullptr)
            *confidence = std::max(list->confidence, 0);
        return EBrevit_OK;
    });
}

// The plain variant: words only, without class marks. The score goes into a local that is dropped,
// and the optional outputs are passed as null.
EBrevit Brevit_GetChoice(BrevitEngine* engine, int32_t choice, int32_t maxWords, VocId* wordIds,
                         int32_t* count)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        if (e->recognitionRunning != 0)
            return EBrevit_NoResult;
        int32_t score = 0;
        return BrevitPriv_GetChoiceCommon(e, choice, maxWords, 0, wordIds, count, &score, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
}

// Hands its arguments straight to BrevitPriv_GetChoiceCommon and returns that answer. The last
// three nulls are the per-word class arrays that the extended variant supplies.
EBrevit Brevit_GetChoiceAndScore(BrevitEngine* engine, int32_t choice, int32_t maxWords,
                                 int32_t classMarks, VocId* wordIds, int32_t* count,
                                 int32_t* score, int32_t* nonAcousticScore)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        return BrevitPriv_GetChoiceCommon(e, choice, maxWords, classMarks, wordIds, count, score,
                                          nonAcousticScore, nullptr, nullptr, nullptr, nullptr);
    });
}

EBrevit Brevit_GetChoiceAndScoreExtended(BrevitEngine* engine, int32_t choice,
                                         int32_t maxWords, int32_t maxExtra,
                                         int32_t classMarks, VocId* wordIds, int32_t* count,
                                         int32_t* score, int32_t* nonAcousticScore,
                                         const char** classNames, int32_t* partFirstWords,
                                         int32_t* partLengths, int32_t* partCount,
                                         int32_t* constraintIndex, int32_t* zeroArray1,
                                         int32_t* zeroArray2, int32_t* extraArray1,
                                         int32_t* extraArray2)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        // A choice copies out at most a word and a class mark per slot.
        const BrevitChoiceList* current = BrevitPriv_CurrentChoiceList(e);
        // Bounds the scratch arrays by what the list can deliver, so a huge maxWords does not
        // claim that much stack. With 10 word slots, a maxWords of 1000 gives 21 entries, 5 gives
        // 5 and 0 gives 1.
        const int32_t room =
            current != nullptr ? std::clamp(maxWords, 1, 2 * current->wordSlots + 1) : 1;
        // Covers the three scratch arrays below. The lambda has a single exit after this point,
        // which releases them; an early return added in between would have to release to the mark
        // as well.
        const uint32_t mark = DVKTempMem_GetMark();
        auto* classStarts = scratch<uint8_t>(room);
        auto* classIds = scratch<uint32_t>(room);
        auto* memberValues = scratch<uint32_t>(room);
        const int32_t result =
            BrevitPriv_GetChoiceCommon(e, choice, maxWords, classMarks, wordIds, count, score,
                                       nonAcousticScore, nullptr, classStarts, classIds,
                                       memberValues);
        // Stays -1 when the copy failed, the choice is out of range, the choice has no constraint
        // or there is no constraint manager. It is handed to the caller in those cases too.
        int32_t index = -1;
        const BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
        if (result == EBrevit_OK && list != nullptr && choice >= 0 && choice < list->count &&
            list->constraints[choice] != nullptr && e->constraintManager != nullptr)
            index = ConstraintManager_FindIndex(e->constraintManager, list->constraints[choice]);
        if (constraintIndex != nullptr)
            *constraintIndex = index;
        // An index of 0 or more implies a list, a choice in range and a non-null constraint, which
        // is what makes the dereference in the next condition valid. For other constraint types,
        // or an empty choice, the part outputs are left as the caller had them, partCount
        // included.
        if (result == EBrevit_OK && *count > 0 && index >= 0 &&
            Constraint_GetType(list->constraints[choice]) == kClassPairConstraint)
            fillParts(e, *count, maxWords, maxExtra, classStarts, classIds, classNames,
                      partFirstWords, partLengths, partCount, zeroArray1, zeroArray2,
                      extraArray1, extraArray2);
        DVKTempMem_ReleaseToMark(mark);
        return result;
    });
}

EBrevit Brevit_DiscardChoice(BrevitEngine* engine, int32_t choice)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        int32_t count = 0;
        // A list that cannot be built, also because a pass is running, is answered like a choice
        // out of range.
        if (!buildList(e, &count) || choice < 0 || choice >= count)
            return EBrevit_BadArgument;
        BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
        BrevitChoiceList_Remove(e, list, choice, 1);
        // Only removing choice 0 changes which choice is best; removing a later one leaves the
        // best, and its rejection, as it was.
        if (choice == 0)
            BrevitChoiceList_RejectNewBest(e, list);
        return EBrevit_OK;
    });
}

// Reads the running decoder's words so far, using the first row of the choice list as working
// space: the decoder writes its ids there and BrevitPriv_CopyChoiceWords copies them out as choice
// 0. Whatever that row held before is overwritten.
EBrevit Brevit_GetPartialResult(BrevitEngine* engine, int32_t maxWords, VocId* wordIds,
                                int32_t* count)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        // Even the empty answer writes word ids[0]: no room for it is a bad argument.
        if (wordIds == nullptr || count == nullptr || maxWords < 1)
            return EBrevit_BadArgument;
        wordIds[0] = kBrevitChoiceEnd;
        *count = 0;
        BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
        // No decoder, list or word slot is not an error: the caller gets the empty answer written
        // just above.
        if (e->currentDecoder == nullptr || list == nullptr || list->wordSlots < 1)
            return EBrevit_OK;
        const auto slots = static_cast<size_t>(list->wordSlots);
        // The decoder call below fills in word ids only, so class marks and values left in the row
        // by an earlier list must go before the row is copied as a choice.
        std::fill_n(list->classEnds, slots, uint8_t{0});
        std::fill_n(list->classIds, slots, 0u);
        std::fill_n(list->classStarts, slots, uint8_t{0});
        std::fill_n(list->decoderValues, slots, uint16_t{0});
        // One slot is held back for the end mark: with 8 slots at most 7 words are taken, and the
        // mark lands at index 7 or lower. A negative answer from the decoder counts as no words.
        const int32_t words = std::clamp(
            Decoder_GetPartialResult(e->currentDecoder, list->wordSlots - 1, list->wordIds), 0,
            list->wordSlots - 1);
        if (words == 0)
            return EBrevit_OK;
        list->wordIds[words] = kBrevitChoiceEnd;
        int32_t copied = 0;
        const int32_t result = BrevitPriv_CopyChoiceWords(e, 0, maxWords, 0, wordIds, nullptr,
                                                          nullptr, nullptr, &copied);
        // On failure count keeps the 0 set at the start.
        if (result == EBrevit_OK)
            *count = copied;
        return result;
    });
}

// Compares the best score of the constraints marked in finalSilenceFlags with the best of the
// others; lower scores are better. Status stays 0 unless the unmarked group wins clearly enough.
// Unlike the choice calls, this one needs a running pass.
EBrevit Brevit_ReportGarbageStatus(BrevitEngine* engine, int32_t* status, int32_t* currentFrame)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        const BrevitRecognition& r = e->recognition;
        if (status == nullptr || e->recognitionRunning == 0 || e->currentDecoder == nullptr ||
            r.finalSilenceFlags == nullptr)
            return EBrevit_BadArgument;
        *status = 0;
        const int32_t n = r.constraintCount;
        const uint32_t mark = DVKTempMem_GetMark();
        // Two scores per constraint: the first for constraint c is at c, the second at n + c.
        auto* scores = scratch<int32_t>(2 * n);
        const int32_t found = Decoder_GetBestConstraintScores(e->currentDecoder, n, scores);
        const int32_t frames = Decoder_GetCurrentFrame(e->currentDecoder);
        if (currentFrame != nullptr)
            *currentFrame = frames;
        // The frame number has already been written here, so the caller gets it even with this
        // error.
        if (found == 0) {
            DVKTempMem_ReleaseToMark(mark);
            return EBrevit_BadArgument;
        }
        if (frames >= static_cast<int32_t>(BrevitParam_Word(kBrevitParamGarbageFrames))) {
            int32_t flagged = kGarbageNoScore;
            int32_t unflagged = kGarbageNoScore;
            // With n = 2, scores {300, 500, 250, 700} and only constraint 1 flagged, unflagged
            // becomes min(300, 250) = 250 and flagged min(500, 700) = 500.
            for (int32_t c = 0; c < n; ++c) {
                const int32_t m = std::min(static_cast<int16_t>(scores[c]),
                                           static_cast<int16_t>(scores[n + c]));
                int32_t& best = r.finalSilenceFlags[c] != 0 ? flagged : unflagged;
                best = std::min(best, m);
            }
            const auto margin = static_cast<int32_t>(BrevitParam_Word(kBrevitParamGarbageMargin));
            // With -1 the decoder grades the lead, and only when the unflagged group is strictly
            // better. Otherwise the answer is all or nothing: for scores 250 and 500 a margin of
            // 200 gives 100, while a margin of 250 gives 0, since the difference must exceed it.
            if (margin == -1) {
                if (unflagged < flagged)
                    *status = Decoder_ComputeConfidence(e->currentDecoder, unflagged, flagged);
            } else if (flagged - unflagged > margin) {
                *status = 100;
            }
        }
        DVKTempMem_ReleaseToMark(mark);
        return EBrevit_OK;
    });
}

EBrevit Brevit_SetRejectionSensitivity(BrevitEngine* engine, int32_t sensitivity)
{
    return BrevitPriv_Call(engine, [sensitivity](BrevitEngine* e) {
        // Both ends of the range are allowed. A value outside it leaves the earlier setting in
        // place.
        if (sensitivity < -10 || sensitivity > 10)
            return EBrevit_BadArgument;
        e->rejectionSensitivity = sensitivity;
        return EBrevit_OK;
    });
}
