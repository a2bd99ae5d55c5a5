// A choice list as plain vectors, edited by the rules the engine's list
// follows, and a comparison of the engine's list with it (order, content,
// the unused entries and the confidence).
#pragma once

#include "core/brevit/api/brevit_choice_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace choice_reference {

// The six vectors run in parallel, one entry per word, and must have the same length: equal
// indexes the others by the size of words.
struct Choice {
    int32_t score = 0;
    int16_t grammarShare = 0;
    Constraint* constraint = nullptr;
    std::vector<VocId> words;
    std::vector<uint32_t> classIds;
    std::vector<uint32_t> memberValues;
    std::vector<uint8_t> classStarts;
    std::vector<uint16_t> decoderValues;
    std::vector<uint8_t> classEnds;

    // Identity is about the words, classes and member values. Score, grammar share, constraint and
    // the other per-word values may differ, so replacing a twin can change what is stored.
    bool same(const Choice& o) const
    {
        return words == o.words && classIds == o.classIds && memberValues == o.memberValues;
    }
};

struct List {
    int32_t capacity = 0;
    int32_t wordSlots = 0;
    int32_t confidence = -1;
    std::vector<Choice> choices;

    // Each choice takes its words plus one terminator slot, so lengths 2 and 0 give 3 + 1 = 4. n
    // may not exceed choices.size().
    int32_t slotsBefore(size_t n) const
    {
        int32_t slots = 0;
        for (size_t i = 0; i < n; ++i)
            slots += static_cast<int32_t>(choices[i].words.size()) + 1;
        return slots;
    }

    // confidenceOf: the decoder's confidence of two scores.
    template <typename Confidence>
    void remove(size_t i, bool update, Confidence confidenceOf)
    {
        choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(i));
        // An emptied list loses its confidence even without update.
        if (choices.empty())
            confidence = -1;
        if (!update)
            return;
        // i is the position before the erase, while choices already lacks the entry. Losing the
        // best voids the confidence, a sole survivor gets 100, and losing the second measures the
        // gap anew: 10, 20, 45 without the 20 gives 35. Removing a lower choice with two or more
        // left changes nothing.
        if (i == 0)
            confidence = -1;
        else if (confidence >= 0 && choices.size() == 1)
            confidence = 100;
        else if (confidence >= 0 && i == 1)
            confidence = confidenceOf(choices[0].score, choices[1].score);
    }

    // The new position or -1; twin is set when an identical choice ranked better.
    template <typename Confidence>
    int32_t insert(size_t start, const Choice& c, bool update, Confidence confidenceOf, bool* twin = nullptr)
    {
        if (twin != nullptr)
            *twin = false;
        // The search goes only forward from start, so the choices before it are not checked for
        // score. Stopping at an equal score puts the new choice ahead of its ties.
        size_t p = std::min(start, choices.size());
        while (p < choices.size() && choices[p].score < c.score)
            ++p;
        for (size_t i = 0; i < p; ++i) {
            if (choices[i].same(c)) {
                if (twin != nullptr)
                    *twin = true;
                return -1;
            }
        }
        const auto length = static_cast<int32_t>(c.words.size());
        // Has to come before any removal, so that a refused insert leaves the list untouched.
        if (static_cast<int32_t>(p) >= capacity || slotsBefore(p) + length + 1 > wordSlots)
            return -1;
        for (size_t i = p; i < choices.size(); ++i) {
            if (choices[i].same(c)) {
                remove(i, update, confidenceOf);
                break;
            }
        }
        while (choices.size() > p) {
            const size_t last = choices.size() - 1;
            // end is the slot of the last choice's terminator. The new choice would move it by
            // length + 1, and it must stay below wordSlots: with 9 slots, end 6 and length 2 give
            // 10, so the last choice goes. Its index also moves up by one and must stay below
            // capacity.
            const int32_t end = slotsBefore(last) + static_cast<int32_t>(choices[last].words.size());
            if (end + length + 2 <= wordSlots && static_cast<int32_t>(last) < capacity - 1)
                break;
            remove(last, update, confidenceOf);
        }
        choices.insert(choices.begin() + static_cast<std::ptrdiff_t>(p), c);
        return static_cast<int32_t>(p);
    }
};

// Everything the engine's list holds equals the reference.
inline ::testing::AssertionResult equal(const BrevitChoiceList* list, const List& ref, bool withConfidence = true)
{
    auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
    // Comes first because the loop over the choices indexes the engine's arrays by the reference's
    // size.
    if (list->count != static_cast<int32_t>(ref.choices.size()))
        return fail("count " + std::to_string(list->count) + " wanted " + std::to_string(ref.choices.size()));
    if (withConfidence && list->confidence != ref.confidence)
        return fail("confidence " + std::to_string(list->confidence) + " wanted " + std::to_string(ref.confidence));
    // Runs on across the choices: their words lie end to end, each choice followed by its
    // terminator.
    int32_t slot = 0;
    for (size_t i = 0; i < ref.choices.size(); ++i) {
        const Choice& c = ref.choices[i];
        if (list->scores[i] != c.score || list->grammarShares[i] != c.grammarShare ||
            list->constraints[i] != c.constraint)
            return fail("per-choice values of choice " + std::to_string(i));
        for (size_t k = 0; k < c.words.size(); ++k, ++slot) {
            if (list->wordIds[slot] != c.words[k] || list->classIds[slot] != c.classIds[k] ||
                list->memberValues[slot] != c.memberValues[k] || list->classStarts[slot] != c.classStarts[k] ||
                list->decoderValues[slot] != c.decoderValues[k] || list->classEnds[slot] != c.classEnds[k])
                return fail("word " + std::to_string(k) + " of choice " + std::to_string(i));
        }
        if (list->wordIds[slot] != kBrevitChoiceEnd)
            return fail("terminator of choice " + std::to_string(i));
        ++slot;
    }
    for (int32_t i = list->count; i < list->capacity; ++i)
        if (list->scores[i] != kBrevitChoiceNoScore)
            return fail("unused score " + std::to_string(i));
    for (; slot < list->wordSlots; ++slot)
        if (list->wordIds[slot] != kBrevitChoiceEnd)
            return fail("unused slot " + std::to_string(slot));
    return ::testing::AssertionSuccess();
}

} // namespace choice_reference
