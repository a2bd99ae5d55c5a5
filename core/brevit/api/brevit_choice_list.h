// The n-best result of one primary decoder: ranked word-id sequences with
// scores and per-word class information. Per-choice arrays hold capacity
// entries, per-word arrays wordSlots entries.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_crc.h"

#include <cstdint>

struct Constraint;

struct BrevitChoiceList {
    int32_t capacity;            // choices
    int32_t count;               // -1: no list built for the current pass
    int32_t* scores;             // lower is better
    int16_t* grammarShares;      // part of the score from the constraint
    Constraint** constraints;    // the constraint behind each choice (none = null)
    int32_t wordSlots;
    VocId* wordIds;              // choices one after another, each ended by 0xFFFFFFFF
    uint32_t* classIds;
    uint32_t* memberValues;
    uint8_t* classStarts;
    uint16_t* decoderValues;
    uint8_t* classEnds;
    int32_t intervalFirstWord;   // 0 and 0x7fffffff: the whole utterance
    int32_t intervalLastWord;
    uint32_t intervalUtteranceId;
    int32_t passWord1;           // 0 at each start
    int32_t passWord2;           // -1 at each start
    VocId* recentWords;
    int32_t recentWordCount;
    int32_t recentWordCapacity;  // = wordSlots
    int32_t rejectionScore;
    int32_t confidence;          // 0..100, -1 when not known
};

inline constexpr int32_t kBrevitChoiceIntervalAll = 0x7fffffff;

// A list for the choice capacity of parameter word 207 and the word-slot
// capacity of parameter word 209: count -1, the whole-utterance interval,
// the per-pass words 0 and -1, everything else zero. Null when an allocation
// fails (nothing is left allocated).
BrevitChoiceList* BrevitChoiceList_Create(void);
// A list of the same capacities holding a copy of every field and array.
BrevitChoiceList* BrevitChoiceList_Clone(const BrevitChoiceList* list);
// Null is allowed.
void BrevitChoiceList_Delete(BrevitChoiceList* list);

inline constexpr int32_t kBrevitChoiceNoScore = 0x40000000;
inline constexpr VocId kBrevitChoiceClassMark = 0xFFFFFFFEu;

// ---- edits that keep the list ordered ----------------------------------------------
// Unused score entries 0x40000000, word slots after the last choice 0xFFFFFFFF.
void BrevitChoiceList_Normalize(BrevitChoiceList* list);
// Order of two word sequences: word ids (unsigned), then length, then member
// values, then class ids (both by signed value); 0 only when all are equal.
int32_t BrevitChoiceList_CompareChoices(int32_t countA, const VocId* wordsA,
                                        const uint32_t* memberValuesA, const uint32_t* classIdsA,
                                        int32_t countB, const VocId* wordsB,
                                        const uint32_t* memberValuesB, const uint32_t* classIdsB);
// Words from a slot up to the next terminator.
int32_t BrevitChoiceList_WordRunLength(const BrevitChoiceList* list, int32_t slot);
// The slot of a choice's first word (walking terminators).
int32_t BrevitChoiceList_FirstSlot(const BrevitChoiceList* list, int32_t choice);

struct BrevitEngine;
// Removes one choice. With updateConfidence the confidence follows the new
// head of the list (decoder confidence of the first two scores, 100 for one
// choice, -1 when the best choice went).
void BrevitChoiceList_Remove(BrevitEngine* engine, BrevitChoiceList* list, int32_t index,
                             int32_t updateConfidence);
// After an edit that took the best choice of the current list away (or
// rewrote it): the choice now first stands the pass's whole-pass rejection
// tests, as the best did at the pass's end; each that fails is removed
// (confidence as for removing the best). The phone's rules refusing a
// string of digits otherwise hand the result to a runner-up no test weighed.
void BrevitChoiceList_RejectNewBest(BrevitEngine* engine, BrevitChoiceList* list);
// Puts a choice at its rank at or after start (before choices of equal
// score): the new position, or -1 when it cannot fit or an identical choice
// ranks better, the list then unchanged. An identical choice ranked worse
// is replaced; choices pushed beyond the capacities are dropped.
int32_t BrevitChoiceList_Insert(BrevitEngine* engine, BrevitChoiceList* list, int32_t start,
                                int32_t score, int16_t grammarShare, Constraint* constraint,
                                int32_t wordCount, const VocId* words, const uint8_t* classEnds,
                                const uint32_t* classIds, const uint32_t* memberValues,
                                const uint8_t* classStarts, const uint16_t* decoderValues,
                                int32_t updateConfidence);

// ---- the engine's lists --------------------------------------------------------------
// Drops every remembered result holding the word (both lists, the top-choice
// table, the kept utterances), when a word is made inactive.
void BrevitPriv_PurgeWordFromResults(BrevitEngine* engine, uint32_t wordId);
// The current decoder's n-best into its choice list at the end of a pass:
// an engine result, the choice count in count.
int32_t BrevitPriv_BuildChoiceList(BrevitEngine* engine, uint32_t utteranceId, int32_t* count);
// One choice of the current list into the caller's buffer: an engine result.
// firstSlot and the three per-word outputs may be null.
int32_t BrevitPriv_GetChoiceCommon(BrevitEngine* engine, int32_t choice, int32_t maxWords,
                                   int32_t classMarks, VocId* wordIds, int32_t* count,
                                   int32_t* score, int32_t* nonAcousticScore, int32_t* firstSlot,
                                   uint8_t* classStarts, uint32_t* classIds,
                                   uint32_t* memberValues);
// The words of the choice starting at firstSlot of the current list without
// the start and end context words, with 0xFFFFFFFE after class ends when
// classMarks is set, ended by 0xFFFFFFFF: 0, or 10 when words were left out.
int32_t BrevitPriv_CopyChoiceWords(BrevitEngine* engine, int32_t firstSlot,
                                   int32_t maxEntries, int32_t classMarks,
                                   VocId* out, uint8_t* classStarts, uint32_t* classIds,
                                   uint32_t* memberValues, int32_t* count);
// The current list's words of a choice in place, with its word count and
// score; null with count 0 for an index outside the list.
const VocId* BrevitPriv_GetChoiceWords(BrevitEngine* engine, int32_t choice, int32_t* wordCount,
                                       int32_t* score);
