// Removing and inserting choices: the per-choice and per-word arrays move
// together and the list stays ordered by score.
#include "core/brevit/api/brevit_choice_edit.h"

#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/search/decoder.h"

#include <cstring>

namespace {

// Copies with memmove because the two ranges overlap whenever entries slide by less than their
// count. A count of zero or below moves nothing, so callers may pass a tail length that came out
// empty.
template <typename T>
void moveEntries(T* array, int32_t to, int32_t from, int32_t count)
{
    if (count > 0 && to != from)
        std::memmove(array + to, array + from, static_cast<size_t>(count) * sizeof(T));
}

// The six arrays share one slot index per word, so they shift by the same amounts; moving only
// some would attach class or decoder values to the wrong words. The counts passed in include the
// terminator slots.
void moveWords(BrevitChoiceList* list, int32_t to, int32_t from, int32_t count)
{
    moveEntries(list->wordIds, to, from, count);
    moveEntries(list->classIds, to, from, count);
    moveEntries(list->memberValues, to, from, count);
    moveEntries(list->classStarts, to, from, count);
    moveEntries(list->decoderValues, to, from, count);
    moveEntries(list->classEnds, to, from, count);
}

// The per-choice counterpart of moveWords, indexed by rank instead of by word slot. An edit needs
// both moves, since a choice's rank is what ties its score to its run of words.
void moveChoices(BrevitChoiceList* list, int32_t to, int32_t from, int32_t count)
{
    moveEntries(list->scores, to, from, count);
    moveEntries(list->grammarShares, to, from, count);
    moveEntries(list->constraints, to, from, count);
}

// A list not yet built has count -1, which is read here as empty. Inserting into such a list
// therefore leaves a count of 1, not 0.
int32_t choiceCount(const BrevitChoiceList* list)
{
    return list->count > 0 ? list->count : 0;
}

// Whether the choice at slot (its first word) equals c; slot moves to the
// next choice.
bool sameChoiceAt(const BrevitChoiceList* list, int32_t* slotInOut, const BrevitChoiceInsert& c)
{
    // The slot advances past the words and their terminator whether or not the choice matches, so
    // a caller can walk the list in one pass instead of restarting from slot 0 for each choice.
    const int32_t slot = *slotInOut;
    const int32_t n = BrevitChoiceList_WordRunLength(list, slot);
    *slotInOut = slot + n + 1;
    return n == c.wordCount &&
           BrevitChoiceList_CompareChoices(n, list->wordIds + slot, list->memberValues + slot,
                                           list->classIds + slot, c.wordCount, c.words,
                                           c.memberValues, c.classIds) == 0;
}

} // namespace

// Tests the head, removes it if either test rejects it, and starts again with the choice that
// moved up. Each round removes one choice, so the loop ends at the first head that passes or at an
// empty list; choices behind a passing head are not tested.
void BrevitChoiceList_RejectNewBest(BrevitEngine* engine, BrevitChoiceList* list)
{
    Decoder* decoder = engine->currentDecoder;
    if (decoder == nullptr || list == nullptr)
        return;
    const BrevitRecognition& r = engine->recognition;
    while (choiceCount(list) > 0) {
        const int32_t n = BrevitChoiceList_WordRunLength(list, 0);
        // The head's words begin at slot 0, so the arrays are passed without an offset. The score
        // has to be worked out afresh each round because the head has changed.
        const int32_t nonAcoustic = Decoder_GetNonAcousticScore(decoder, r.leftContextCount, r.leftContext,
                                                                n + r.leftContextCount, n, list->wordIds,
                                                                list->classEnds);
        if (Decoder_IsChoiceRejected(decoder, list->scores[0], nonAcoustic) == 0 &&
            Decoder_IsChoiceRejectedByWords(decoder, list->scores[0], list->wordIds, list->decoderValues, n) == 0)
            return;
        BrevitChoiceList_Remove(engine, list, 0, 1);
    }
}

void BrevitChoiceList_Remove(BrevitEngine* engine, BrevitChoiceList* list, int32_t index,
                             int32_t updateConfidence)
{
    const int32_t count = choiceCount(list);
    if (index < 0 || index >= count)
        return;
    // All three positions are found by walking terminators, so they must be read before anything
    // moves. With choices of 2, 3 and 1 words the runs start at slots 0, 3 and 7 and used is 9;
    // removing index 1 gives first 3 and length 4, and the 2 entries from slot 7 move to slot 3.
    const int32_t first = BrevitChoiceList_FirstSlot(list, index);
    const int32_t length = BrevitChoiceList_WordRunLength(list, first) + 1;
    const int32_t used = BrevitChoiceList_FirstSlot(list, count);
    moveWords(list, first, first + length, used - first - length);
    moveChoices(list, index, index + 1, count - index - 1);
    list->count = count - 1;
    // An emptied list loses its confidence even when the caller asked for no update.
    if (list->count == 0)
        list->confidence = -1;
    // Confidence rests on the first two scores, so removing index 2 or later leaves it alone. An
    // unknown confidence of -1 stays unknown, as the later branches need a value of at least 0.
    if (updateConfidence != 0) {
        if (index == 0)
            list->confidence = -1;
        else if (list->confidence >= 0 && list->count == 1)
            list->confidence = 100;
        else if (list->confidence >= 0 && index == 1)
            list->confidence =
                Decoder_ComputeConfidence(engine->currentDecoder, list->scores[0], list->scores[1]);
    }
    // The moves leave stale scores and words behind the new end. This clears them, and needs the
    // count already lowered.
    BrevitChoiceList_Normalize(list);
}

// Works in the order rank, twin and room checks, removals, shift, write. The arrays in c must not
// point into the list itself, because the removals and the shift would change them before they are
// copied; parseChoice passes scratch copies for this reason.
int32_t BrevitPriv_InsertChoice(BrevitEngine* engine, BrevitChoiceList* list,
                                const BrevitChoiceInsert& c, int32_t* refusal)
{
    *refusal = kBrevitInsertRefusedForRoom;
    const int32_t count = choiceCount(list);
    if (c.wordCount < 0 || c.start < 0)
        return -1;
    int32_t position = c.start < count ? c.start : count;
    // With scores 10, 20, 20, 30 and a new score of 20, a start of 0 gives position 1, ahead of
    // its equals. Choices before start are skipped without comparing scores.
    while (position < count && list->scores[position] < c.score)
        ++position;
    // Every refusal is decided before anything is removed, so a refused
    // insertion leaves the list as it was.
    int32_t slot = 0;
    // Besides looking for a better-ranked twin, this walk leaves slot at the first word slot of
    // position.
    for (int32_t i = 0; i < position; ++i) {
        if (sameChoiceAt(list, &slot, c)) {
            *refusal = kBrevitInsertRefusedForTwin;
            return -1;
        }
    }
    // Stays valid through the removals below, since they only touch choices at position or later.
    const int32_t insertSlot = slot;
    if (position >= list->capacity || insertSlot + c.wordCount + 1 > list->wordSlots)
        return -1;

    // Continues from the slot the first walk reached. It must stop after one removal, because the
    // words behind it have shifted and slot no longer matches i.
    for (int32_t i = position; i < choiceCount(list); ++i) {
        if (sameChoiceAt(list, &slot, c)) {
            BrevitChoiceList_Remove(engine, list, i, c.updateConfidence);
            break;
        }
    }
    // Drop, from the worst, the choices the new one would push out of room.
    for (int32_t i = choiceCount(list) - 1; i >= position; --i) {
        const int32_t first = BrevitChoiceList_FirstSlot(list, i);
        const int32_t endSlot = first + BrevitChoiceList_WordRunLength(list, first);
        // The terminator at endSlot will move up by wordCount + 1 and must still lie inside the
        // array. With 20 slots, a terminator at 15 and 3 new words, 15 + 3 + 2 is 20 and the
        // choice stays, ending at slot 19; a fourth word would drop it. Earlier choices end
        // sooner, so the first that fits ends the loop.
        if (endSlot + c.wordCount + 2 <= list->wordSlots && i < list->capacity - 1)
            break;
        BrevitChoiceList_Remove(engine, list, i, c.updateConfidence);
    }

    const int32_t now = choiceCount(list);
    const int32_t used = BrevitChoiceList_FirstSlot(list, now);
    const int32_t length = c.wordCount + 1;
    // Opens the gap before writing into it. If the new choice goes last, used equals insertSlot
    // and nothing moves.
    moveWords(list, insertSlot + length, insertSlot, used - insertSlot);
    for (int32_t k = 0; k < c.wordCount; ++k) {
        const int32_t slot = insertSlot + k;
        list->wordIds[slot] = c.words[k];
        list->classIds[slot] = c.classIds[k];
        list->memberValues[slot] = c.memberValues[k];
        list->classStarts[slot] = c.classStarts[k];
        list->decoderValues[slot] = c.decoderValues[k];
        list->classEnds[slot] = c.classEnds[k];
    }
    const int32_t end = insertSlot + c.wordCount;
    // This is the entry the slot walks look for; the other arrays get fixed filler values at the
    // same slot.
    list->wordIds[end] = kBrevitChoiceEnd;
    list->classIds[end] = 0xFFFFFFFFu;
    list->memberValues[end] = 0xFFFFFFFFu;
    list->classStarts[end] = 0;
    list->decoderValues[end] = 0xFFFF;
    list->classEnds[end] = 0;
    moveChoices(list, position + 1, position, now - position);
    list->scores[position] = c.score;
    list->grammarShares[position] = c.grammarShare;
    list->constraints[position] = c.constraint;
    list->count = now + 1;
    BrevitChoiceList_Normalize(list);
    *refusal = kBrevitInsertDone;
    return position;
}

int32_t BrevitChoiceList_Insert(BrevitEngine* engine, BrevitChoiceList* list, int32_t start,
                                int32_t score, int16_t grammarShare, Constraint* constraint,
                                int32_t wordCount, const VocId* words, const uint8_t* classEnds,
                                const uint32_t* classIds, const uint32_t* memberValues,
                                const uint8_t* classStarts, const uint16_t* decoderValues,
                                int32_t updateConfidence)
{
    const BrevitChoiceInsert c{start,     score,       grammarShare, constraint,
                               wordCount, words,       classEnds,    classIds,
                               memberValues, classStarts, decoderValues, updateConfidence};
    int32_t refusal = 0;
    // The reason for a refusal is dropped here, so callers see -1 for lack of room and for a twin
    // alike.
    return BrevitPriv_InsertChoice(engine, list, c, &refusal);
}
