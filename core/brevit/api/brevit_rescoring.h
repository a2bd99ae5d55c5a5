// Rescoring and re-recognition state of the engine object: the results of
// earlier utterances that re-recognition and language-model rescoring use.
#pragma once

#include <cstdint>

struct BrevitEngine;
struct Segmentation;
struct Utterance;
struct WordGraph;

inline constexpr int32_t kBrevitRecentResults = 20;
inline constexpr int32_t kBrevitRecentWordStore = 40;
inline constexpr int32_t kBrevitTopChoices = 10;
inline constexpr int32_t kBrevitTopChoiceWords = 32;   // words of one top-choice record

// One entry of the recent-result history, newest first.
struct BrevitRecentResult {
    int32_t utteranceId;   // -1: free
    int32_t score;
    int32_t wordOffset;    // into the shared store
    int32_t wordCount;
};

// A slot of the top-choice table. record: choice count, first left-context
// word, 10 scores, 10 acoustic scores, 10 first word ids.
struct BrevitTopChoiceSlot {
    int32_t utteranceId;   // -1 free, -3 forgotten
    int32_t record[kBrevitTopChoiceWords];
};

// An utterance kept for re-recognition.
struct BrevitKeptUtterance {
    int32_t inUse;
    int32_t failed;
    WordGraph* wordGraph;
    Segmentation* segmentation;
    Utterance* utterance;
    int32_t utteranceId;   // -1: free
    int32_t wordCount;
    uint32_t* words;
    int32_t leftContextCount;
    uint32_t* leftContext;
};

// The three tables, made by the recognition data's creation and freed with it.
struct BrevitRescoringTables {
    BrevitRecentResult* history;        // kBrevitRecentResults entries
    uint32_t* wordStore;                // kBrevitRecentWordStore word ids
    BrevitTopChoiceSlot* topChoices;    // parameter word 384 slots, or null
    int32_t topChoiceCount;
    int32_t highestTopChoiceId;
    BrevitKeptUtterance* kept;          // parameter word 386 records, or null
    int32_t keptCount;
};

void BrevitPriv_InitRescoring(BrevitEngine* engine);
// The rescoring buffers, at destroy.
void BrevitPriv_FreeRescoring(BrevitEngine* engine);

// Recent-result history. id -2 means the current utterance.
void BrevitPriv_RecordRecentResult(BrevitEngine* engine, int32_t utteranceId, int32_t wordCount,
                                   const uint32_t* words, int32_t score);
// 0 not found, 1 found with its words in the store, 2 found but its words fell out.
int32_t BrevitPriv_FindRecentResult(BrevitEngine* engine, int32_t utteranceId,
                                    BrevitRecentResult** entry);
void BrevitPriv_RemoveRecentResult(BrevitEngine* engine, BrevitRecentResult* entry);
void BrevitPriv_ForgetUtteranceResults(BrevitEngine* engine, int32_t utteranceId);
// 1 and the slot when the utterance has a top-choice record, else 0.
int32_t BrevitPriv_FindTopChoiceRecord(BrevitEngine* engine, int32_t utteranceId,
                                       BrevitTopChoiceSlot** slot);
void BrevitPriv_ReleaseKeptUtterance(BrevitKeptUtterance* table, int32_t slot);
// The three fills at the end of a choice-list build with at least one choice.
void BrevitPriv_FillRescoringTables(BrevitEngine* engine, uint32_t utteranceId);
