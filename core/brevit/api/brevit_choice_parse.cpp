// Re-scoring choices with a rule of the run-time grammar: a choice the rule
// parses stays; one the decoder rewrites moves to the rank of its new score;
// one nothing parses leaves the list.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_edit.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/grammar.h"

#include <algorithm>
#include <cstring>

namespace {

// room entries (zero after the first count).
template <typename T>
T* copyToScratch(const T* from, int32_t count, int32_t room)
{
    const auto bytes = static_cast<uint32_t>(std::max(room, 1)) * static_cast<uint32_t>(sizeof(T));
    auto* to = static_cast<T*>(DVKTempMem_Calloc(bytes));
    if (count > 0)
        std::memcpy(to, from, static_cast<size_t>(count) * sizeof(T));
    return to;
}

// A choice's words and per-word values, in scratch memory with room for
// a rewrite as long as the list's word slots allow.
struct ChoiceCopy {
    int32_t score;
    int16_t grammarShare;
    Constraint* constraint;
    int32_t count;
    int32_t room;
    VocId* words;
    uint8_t* classEnds;
    uint32_t* classIds;
    uint32_t* memberValues;
    uint8_t* classStarts;
    uint16_t* decoderValues;

    ChoiceCopy(const BrevitChoiceList* list, int32_t choice)
        : score(list->scores[choice]), grammarShare(list->grammarShares[choice]),
          constraint(list->constraints[choice])
    {
        const int32_t slot = BrevitChoiceList_FirstSlot(list, choice);
        count = BrevitChoiceList_WordRunLength(list, slot);
        room = std::max(count, list->wordSlots);
        words = copyToScratch(list->wordIds + slot, count, room);
        classEnds = copyToScratch(list->classEnds + slot, count, room);
        classIds = copyToScratch(list->classIds + slot, count, room);
        memberValues = copyToScratch(list->memberValues + slot, count, room);
        classStarts = copyToScratch(list->classStarts + slot, count, room);
        decoderValues = copyToScratch(list->decoderValues + slot, count, room);
    }

    BrevitChoiceInsert insert(int32_t start, int32_t newScore, int32_t wordCount,
                              const VocId* newWords) const
    {
        return BrevitChoiceInsert{start,        newScore,    grammarShare, constraint,
                                  wordCount,    newWords,    classEnds,    classIds,
                                  memberValues, classStarts, decoderValues, 0};
    }
};

// The new word count of the choice under the rule (0: it does not parse), the
// words rewritten in place (room entries), the score change in change. Words
// the rule parses stand as they are; others are the decoder's to rewrite.
int32_t massageChoice(BrevitEngine* e, VocId* words, int32_t count, int32_t room,
                      const char* ruleName, int32_t firstWord, int32_t wordCount, int32_t* change)
{
    *change = 0;
    if (Grammar_ParseExists(e->grammar, ruleName, wordCount, words + firstWord) > 0)
        return count;
    auto* prons = static_cast<uint16_t*>(
        DVKTempMem_Calloc(static_cast<uint32_t>(std::max(room, 1)) * sizeof(uint16_t)));
    for (int32_t i = 0; i < count; ++i)
        prons[i] = static_cast<uint16_t>(Voc_GetFirstPronId(e->vocabulary, words[i]));
    int32_t newCount = count;
    if (Decoder_MassageChoice(e->currentDecoder, prons, &newCount, change) == 0)
        return 0;
    newCount = std::clamp(newCount, 0, room);
    for (int32_t i = 0; i < newCount; ++i)
        words[i] = Voc_PronIdToVocId(e->vocabulary, prons[i]);
    return newCount;
}

int32_t addScores(int32_t score, int32_t change)
{
    const int64_t sum = int64_t{score} + change;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t parseChoice(BrevitEngine* e, int32_t choice, const char* ruleName, int32_t firstWord,
                    int32_t wordCount, int32_t* changed)
{
    BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
    const ChoiceCopy original(list, choice);
    // Summed wide: the two come from the caller and may add up past the int range.
    if (int64_t{firstWord} + wordCount > original.count)
        return EBrevit_BadArgument;
    BrevitUttRecord* record = nullptr;
    if (BrevitPriv_FindUtterance(e, e->recognizingUtteranceId, &record) == 0)
        return EBrevit_NoSuchUtterance;

    VocId* words = copyToScratch(original.words, original.count, original.room);
    int32_t change = 0;
    const int32_t newCount = massageChoice(e, words, original.count, original.room, ruleName,
                                           firstWord, wordCount, &change);
    if (newCount == 0) {
        BrevitChoiceList_Remove(e, list, choice, 1);
        *changed = 1;
    } else if (change <= 0 && newCount == original.count) {
        *changed = 0;
    } else {
        // Removing the only choice forgets the confidence; the list keeps a choice.
        const int32_t confidence = list->confidence;
        BrevitChoiceList_Remove(e, list, choice, 0);
        int32_t refusal = 0;
        const int32_t position = BrevitPriv_InsertChoice(
            e, list, original.insert(choice, addScores(original.score, change), newCount, words),
            &refusal);
        if (position >= 0) {
            *changed = position != choice ? 1 : 0;
        } else if (refusal == kBrevitInsertRefusedForRoom) {
            // The rewritten choice does not fit: the choice as it was comes back.
            BrevitPriv_InsertChoice(
                e, list, original.insert(choice, original.score, original.count, original.words),
                &refusal);
            *changed = 0;
        } else {
            // A better-ranked twin already stands for it.
            *changed = 1;
        }
        if (list->count > 0)
            list->confidence = confidence;
    }
    if (choice == 0 && *changed != 0)
        list->confidence = -1;
    // The best choice removed or rewritten: what now leads is weighed anew.
    if (choice == 0 && (newCount == 0 || change > 0 || newCount != original.count))
        BrevitChoiceList_RejectNewBest(e, list);
    if (choice == 1 && list->confidence >= 0 && list->count > 1)
        list->confidence = Decoder_ComputeConfidence(e->currentDecoder, list->scores[0], list->scores[1]);
    return EBrevit_OK;
}

} // namespace

EBrevit Brevit_ParseChoiceWords(BrevitEngine* engine, int32_t choice, const char* ruleName,
                                int32_t firstWord, int32_t wordCount, int32_t* changed)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        if (e->recognitionStarted == 0)
            return EBrevit_WrongState;
        if (ruleName == nullptr || ruleName[0] == 0 || wordCount <= 0 || firstWord < 0 ||
            changed == nullptr || e->grammar == nullptr || Grammar_HasRule(e->grammar, ruleName) == 0)
            return EBrevit_BadArgument;
        int32_t count = 0;
        if (e->recognitionRunning != 0 ||
            BrevitPriv_BuildChoiceList(e, e->recognizingUtteranceId, &count) != EBrevit_OK ||
            choice < 0 || choice >= count)
            return EBrevit_BadArgument;
        const uint32_t mark = DVKTempMem_GetMark();
        const int32_t result = parseChoice(e, choice, ruleName, firstWord, wordCount, changed);
        DVKTempMem_ReleaseToMark(mark);
        return result;
    });
}

EBrevit Brevit_MassageChoiceList(BrevitEngine* engine, const char* ruleName, int32_t* changed)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        if (ruleName == nullptr || ruleName[0] == 0 || changed == nullptr)
            return EBrevit_BadArgument;
        *changed = 0;
        int32_t count = 0;
        EBrevit result = Brevit_PrepareChoiceList(e, &count, nullptr);
        for (int32_t index = 0; result == EBrevit_OK && index < count;) {
            int32_t wordCount = 0;
            BrevitPriv_GetChoiceWords(e, index, &wordCount, nullptr);
            int32_t choiceChanged = 0;
            result = Brevit_ParseChoiceWords(e, index, ruleName, 0, wordCount, &choiceChanged);
            if (result != EBrevit_OK)
                break;
            result = Brevit_PrepareChoiceList(e, &count, nullptr);
            if (choiceChanged != 0)
                *changed = 1;
            else
                ++index;
        }
        return result;
    });
}
