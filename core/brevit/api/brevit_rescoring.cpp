// The results of earlier utterances the engine remembers: a short history of
// best word sequences, the top choices of single-word utterances for
// language-model rescoring, and utterances kept whole for re-recognition.
#include "core/brevit/api/brevit_rescoring.h"

#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/word_graph.h"

#include <algorithm>
#include <cstring>

namespace {

// Stores what finished utterances leave behind, in three tables of the engine: recent best word
// sequences, top choices of utterances, and whole utterances. BrevitPriv_FillRescoringTables is
// the way in after a pass: it reads the current choice list and feeds each table whose conditions
// hold. The history entries share one word store, newest first in both, so adding or removing an
// entry has to shift entries, words and offsets together. The other two tables are slot arrays
// that give up the lowest utterance id when full. Lookups go by utterance id, and negative ids
// serve as markers.
constexpr int32_t kFree = -1;
// Marks a top-choice slot whose utterance was dropped. It differs from -2, which a caller may pass
// to mean the current utterance.
constexpr int32_t kForgotten = -3;
constexpr int32_t kCurrentUtterance = -2;
// Filler for a score that does not exist. Lower scores rank first in choice lists, so a large
// value cannot pass for a good one.
constexpr int32_t kNoScore = 0x40000000;
constexpr int32_t kKeptMode = 2;

// Where a top-choice record keeps its parts.
constexpr int32_t kCountWord = 0;
constexpr int32_t kLeftWord = 1;
// With N top choices, scores take words 2 to N+1, acoustic scores N+2 to 2N+1 and word ids 2N+2 to
// 3N+1. The parts must not overlap, so each offset builds on the one before.
constexpr int32_t kScoresAt = 2;
constexpr int32_t kAcousticAt = kScoresAt + kBrevitTopChoices;
constexpr int32_t kWordsAt = kAcousticAt + kBrevitTopChoices;

// Turns -2 into the id of the utterance being recognized; other ids pass through unchanged, the
// negative markers included.
int32_t resolved(const BrevitEngine* e, int32_t id)
{
    return id == kCurrentUtterance ? static_cast<int32_t>(e->recognizingUtteranceId) : id;
}

// An entry's words are in the store when they end within it; an entry that
// lost words keeps an offset past the store's end.
bool inStore(const BrevitRecentResult& r)
{
    return r.wordOffset >= 0 && r.wordOffset + r.wordCount <= kBrevitRecentWordStore;
}

// The offset of -1 makes inStore false and keeps the entry out of the offset shifts, which skip
// negative offsets.
void clearEntry(BrevitRecentResult& r)
{
    r.utteranceId = kFree;
    r.score = kNoScore;
    r.wordOffset = -1;
    r.wordCount = 0;
}

// The word count of choice k and where its words start.
int32_t choiceWords(const BrevitChoiceList* list, int32_t k, int32_t* start)
{
    // Choices lie end to end, each closed by 0xFFFFFFFF. For the ids 7, 9, end, 4, end, choice 1
    // starts at 3 and has one word: the loop passes 7 and 9, then steps over the end mark.
    int32_t at = 0;
    for (int32_t c = 0; c < k; ++c) {
        while (at < list->wordSlots && list->wordIds[at] != 0xFFFFFFFFu)
            ++at;
        ++at;
    }
    *start = at;
    int32_t n = 0;
    while (at + n < list->wordSlots && list->wordIds[at + n] != 0xFFFFFFFFu)
        ++n;
    return n;
}

// Oldest first: a free entry, else the one of the lowest utterance id.
template <typename Slot, typename IdOf>
int32_t slotToReuse(Slot* slots, int32_t count, IdOf idOf)
{
    // Falls back to slot 0 even when count is 0, so callers check that the table has slots first.
    int32_t lowest = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (idOf(slots[i]) == kFree)
            return i;
        if (idOf(slots[i]) < idOf(slots[lowest]))
            lowest = i;
    }
    return lowest;
}

uint32_t* copyWords(const uint32_t* words, int32_t count)
{
    // One element more than count is allocated, so an empty sequence still gets a block and null
    // means only that memory ran out. keepUtterance relies on this for an empty left context.
    auto* copy = static_cast<uint32_t*>(DVKMem_Calloc(static_cast<uint32_t>(count + 1) * sizeof(uint32_t)));
    if (copy != nullptr && count > 0)
        std::memcpy(copy, words, static_cast<size_t>(count) * sizeof(uint32_t));
    return copy;
}

// Copies everything into the slot, since the decoder, audio buffer and choice list go on to serve
// later utterances. The slot owns the copies until BrevitPriv_ReleaseKeptUtterance frees them.
void keepUtterance(BrevitEngine* e, uint32_t utteranceId, const BrevitChoiceList* list)
{
    BrevitRescoringTables& t = e->rescoring;
    const int32_t slot = slotToReuse(t.kept, t.keptCount, [](const BrevitKeptUtterance& k) { return k.utteranceId; });
    // The former occupant's blocks are freed before the pointers to them are overwritten.
    BrevitPriv_ReleaseKeptUtterance(t.kept, slot);
    BrevitKeptUtterance& k = t.kept[slot];
    int32_t start = 0;
    const int32_t count = choiceWords(list, 0, &start);
    k.wordGraph = Decoder_CloneWordGraph(e->decoder0);
    k.segmentation = nullptr;
    k.utterance = e->audioInput.queue.utteranceBuffer != nullptr ? Utterance_Clone(e->audioInput.queue.utteranceBuffer) : nullptr;
    k.utteranceId = static_cast<int32_t>(utteranceId);
    k.wordCount = count;
    k.words = copyWords(list->wordIds + start, count);
    k.leftContextCount = e->recognition.leftContextCount;
    k.leftContext = copyWords(e->recognition.leftContext, e->recognition.leftContext != nullptr ? e->recognition.leftContextCount : 0);
    // Set before the check below, because the release frees the parts only of an entry in use; a
    // half-made entry would otherwise leak the copies that did succeed.
    k.inUse = 1;
    k.failed = 0;
    if (k.wordGraph == nullptr || k.utterance == nullptr || k.words == nullptr || k.leftContext == nullptr)
        BrevitPriv_ReleaseKeptUtterance(t.kept, slot);
}

// Only the first word of each choice is recorded, which suits single-word utterances.
void keepTopChoices(BrevitEngine* e, uint32_t utteranceId, const BrevitChoiceList* list)
{
    BrevitRescoringTables& t = e->rescoring;
    const int32_t s = slotToReuse(t.topChoices, t.topChoiceCount, [](const BrevitTopChoiceSlot& c) {
        // A forgotten slot is reused before any live one.
        return c.utteranceId == kForgotten ? kFree : c.utteranceId;
    });
    BrevitTopChoiceSlot& slot = t.topChoices[s];
    slot.utteranceId = static_cast<int32_t>(utteranceId);
    int32_t* r = slot.record;
    const int32_t n = std::min(list->count, kBrevitTopChoices);
    r[kCountWord] = n;
    const BrevitRecognition& pass = e->recognition;
    r[kLeftWord] = pass.leftContextCount > 0 && pass.leftContext != nullptr ? static_cast<int32_t>(pass.leftContext[0]) : -1;
    // Every place is reset first, so a list with fewer choices than the record holds leaves
    // nothing of the slot's former utterance behind.
    for (int32_t c = 0; c < kBrevitTopChoices; ++c) {
        r[kScoresAt + c] = kNoScore;
        r[kAcousticAt + c] = kNoScore;
        r[kWordsAt + c] = -1;
    }
    for (int32_t c = 0; c < n; ++c) {
        int32_t start = 0;
        choiceWords(list, c, &start);
        const uint32_t first = list->wordIds[start];
        // The share of the score that does not come from the sound, for this word after the pass's
        // left context. Taking it off leaves the acoustic part: a score of 900 with a share of 250
        // records 650. With no current decoder the share is 0 and both scores are equal.
        const int32_t nonAcoustic =
            e->currentDecoder != nullptr
                ? Decoder_GetNonAcousticScore(e->currentDecoder, e->recognition.leftContextCount, e->recognition.leftContext,
                                              e->recognition.leftContextCount + 1, 1, &first, nullptr)
                : 0;
        r[kWordsAt + c] = static_cast<int32_t>(first);
        r[kScoresAt + c] = list->scores[c];
        r[kAcousticAt + c] = list->scores[c] - nonAcoustic;
    }
    t.highestTopChoiceId = std::max(t.highestTopChoiceId, static_cast<int32_t>(utteranceId));
}

} // namespace

void BrevitPriv_InitRescoring(BrevitEngine*) {}

void BrevitPriv_FreeRescoring(BrevitEngine*) {}

// Answers 0 when the id is unknown, 1 when its words are all in the store, and 2 when the entry
// exists but its words are not. Only after 1 may the caller read words at the entry's offset.
int32_t BrevitPriv_FindRecentResult(BrevitEngine* engine, int32_t utteranceId, BrevitRecentResult** entry)
{
    if (entry != nullptr)
        *entry = nullptr;
    BrevitRecentResult* history = engine->rescoring.history;
    const int32_t id = resolved(engine, utteranceId);
    if (history == nullptr || id == kFree)
        return 0;
    for (int32_t i = 0; i < kBrevitRecentResults; ++i) {
        if (history[i].utteranceId != id)
            continue;
        if (entry != nullptr)
            *entry = &history[i];
        return inStore(history[i]) ? 1 : 2;
    }
    return 0;
}

void BrevitPriv_RemoveRecentResult(BrevitEngine* engine, BrevitRecentResult* entry)
{
    BrevitRecentResult* history = engine->rescoring.history;
    uint32_t* store = engine->rescoring.wordStore;
    // Copied out because entry points into the history, and the shift below overwrites it.
    const BrevitRecentResult removed = *entry;
    const auto at = static_cast<int32_t>(entry - history);
    for (int32_t i = at; i + 1 < kBrevitRecentResults; ++i)
        history[i] = history[i + 1];
    // The shift leaves the last entry doubled, so the final place is emptied.
    clearEntry(history[kBrevitRecentResults - 1]);
    if (!inStore(removed))
        return;
    // Closes the gap in the store. With entries of 2, 3 and 1 words at offsets 0, 2 and 5,
    // removing the second moves the word at 5 down to 2, and the third entry's offset becomes 5 -
    // 3 = 2.
    const int32_t from = removed.wordOffset + removed.wordCount;
    std::memmove(store + removed.wordOffset, store + from,
                 static_cast<size_t>(kBrevitRecentWordStore - from) * sizeof(uint32_t));
    // Starts at the removed place: newer entries have their words before the gap and keep their
    // offsets. An offset past the store's end by at least one fails inStore even for an entry
    // without words.
    for (int32_t i = at; i < kBrevitRecentResults; ++i) {
        BrevitRecentResult& r = history[i];
        if (r.wordOffset < 0)
            continue;
        // Moving an entry that had lost words back into the store would
        // bring stale slots in with it: it stays out.
        r.wordOffset = inStore(r) ? r.wordOffset - removed.wordCount : std::max(r.wordOffset, kBrevitRecentWordStore + 1);
    }
}

// Puts the result at the front of the history. Older words move towards the store's end, and those
// pushed over it are lost, which inStore then reports for their entry.
void BrevitPriv_RecordRecentResult(BrevitEngine* engine, int32_t utteranceId, int32_t wordCount,
                                   const uint32_t* words, int32_t score)
{
    BrevitRescoringTables& t = engine->rescoring;
    if (t.history == nullptr || t.wordStore == nullptr)
        return;
    const int32_t id = resolved(engine, utteranceId);
    const int32_t n = std::max(wordCount, 0);
    BrevitRecentResult* found = nullptr;
    const int32_t where = BrevitPriv_FindRecentResult(engine, id, &found);
    if (where == 1) {
        // The same words again change nothing: the entry keeps its score and its place.
        if (found->wordCount == n &&
            std::equal(words, words + n, t.wordStore + found->wordOffset))
            return;
        BrevitPriv_RemoveRecentResult(engine, found);
    } else if (where == 2) {
        for (int32_t i = 0; i < kBrevitRecentResults; ++i)
            if (t.history[i].wordOffset > kBrevitRecentWordStore)
                clearEntry(t.history[i]);
    }
    // Runs from the back so that no entry is overwritten before it has been copied; the oldest one
    // drops out.
    for (int32_t i = kBrevitRecentResults - 1; i > 0; --i)
        t.history[i] = t.history[i - 1];
    if (n < kBrevitRecentWordStore)
        std::memmove(t.wordStore + n, t.wordStore,
                     static_cast<size_t>(kBrevitRecentWordStore - n) * sizeof(uint32_t));
    // The full count is kept even when the words exceed the store. Such an entry fails inStore
    // from the start, though the words that fit are copied.
    t.history[0] = BrevitRecentResult{id, score, 0, n};
    // Matches the move of the words: after a new result of 3 words, an entry at offset 0 is found
    // at 3. Free entries stay at -1.
    for (int32_t i = 1; i < kBrevitRecentResults; ++i)
        if (t.history[i].wordOffset >= 0)
            t.history[i].wordOffset += n;
    const int32_t stored = std::min(n, kBrevitRecentWordStore);
    if (stored > 0)
        std::memcpy(t.wordStore, words, static_cast<size_t>(stored) * sizeof(uint32_t));
    // The current choice list gets its own copy of the words, cut to its capacity.
    BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(engine);
    if (list != nullptr && list->recentWords != nullptr) {
        const int32_t kept = std::min(n, list->recentWordCapacity);
        if (kept > 0)
            std::memcpy(list->recentWords, words, static_cast<size_t>(kept) * sizeof(uint32_t));
        list->recentWordCount = kept;
    }
}

// The history entry goes together with its words, while the top-choice slot is only marked and
// keeps its record until reused. Kept utterances are not touched.
void BrevitPriv_ForgetUtteranceResults(BrevitEngine* engine, int32_t utteranceId)
{
    BrevitRecentResult* entry = nullptr;
    if (BrevitPriv_FindRecentResult(engine, utteranceId, &entry) != 0)
        BrevitPriv_RemoveRecentResult(engine, entry);
    BrevitTopChoiceSlot* slot = nullptr;
    if (BrevitPriv_FindTopChoiceRecord(engine, utteranceId, &slot) != 0)
        slot->utteranceId = kForgotten;
}

int32_t BrevitPriv_FindTopChoiceRecord(BrevitEngine* engine, int32_t utteranceId, BrevitTopChoiceSlot** slot)
{
    if (slot != nullptr)
        *slot = nullptr;
    BrevitRescoringTables& t = engine->rescoring;
    const int32_t id = resolved(engine, utteranceId);
    // Refusing negative ids keeps free and forgotten slots from matching.
    if (t.topChoices == nullptr || id < 0)
        return 0;
    for (int32_t i = 0; i < t.topChoiceCount; ++i) {
        if (t.topChoices[i].utteranceId != id)
            continue;
        if (slot != nullptr)
            *slot = &t.topChoices[i];
        return 1;
    }
    return 0;
}

void BrevitPriv_ReleaseKeptUtterance(BrevitKeptUtterance* table, int32_t slot)
{
    BrevitKeptUtterance& k = table[slot];
    if (k.inUse != 0) {
        Segmentation_Delete(k.segmentation);
        WordGraph_Delete(k.wordGraph);
        Utterance_Delete(k.utterance);
        DVKMem_Free(k.words);
        DVKMem_Free(k.leftContext);
    }
    // Clears the freed pointers, so a later release cannot free them twice. The failed mark and
    // the free id make lookups pass over the slot and slotToReuse pick it first.
    k = BrevitKeptUtterance{};
    k.failed = 1;
    k.utteranceId = kFree;
}

void BrevitPriv_FillRescoringTables(BrevitEngine* engine, uint32_t utteranceId)
{
    BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(engine);
    if (list == nullptr || list->count < 1)
        return;
    const auto id = static_cast<int32_t>(utteranceId);
    // An entry that has lost its words counts as found too, so the utterance is not recorded again
    // here.
    if (BrevitPriv_FindRecentResult(engine, id, nullptr) == 0) {
        int32_t start = 0;
        const int32_t n = choiceWords(list, 0, &start);
        BrevitPriv_RecordRecentResult(engine, id, n, list->wordIds + start, list->scores[0]);
    }
    BrevitRescoringTables& t = engine->rescoring;
    // The word graph is cloned from decoder0, so an utterance is kept only when that decoder made
    // the current result.
    if (engine->recognitionMode == kKeptMode && engine->currentDecoder == engine->decoder0 &&
        engine->decoder0 != nullptr && t.kept != nullptr && t.keptCount > 0)
        keepUtterance(engine, utteranceId, list);
    if ((engine->recognition.modeArgument == 1 || engine->recognition.modeArgument == 7) && t.topChoices != nullptr &&
        t.topChoiceCount > 0 && BrevitPriv_FindTopChoiceRecord(engine, id, nullptr) == 0)
        keepTopChoices(engine, utteranceId, list);
}
