// The choice list of a pass: built once from the current decoder, read out
// choice by choice, and purged of words that stop being active.
#include "core/brevit/api/brevit_choice_list.h"

#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/decoder.h"

#include <algorithm>

namespace {

// A count of -1 means not built. A list limited to some interval of words does not qualify either,
// so it is built again.
bool builtForWholeUtterance(const BrevitChoiceList* list)
{
    return list->count != -1 && list->intervalFirstWord == 0 &&
           list->intervalLastWord == kBrevitChoiceIntervalAll;
}

bool withoutList(int32_t internalMode)
{
    return internalMode == kBrevitModeDetectOnly || internalMode == kBrevitModeEnrollment ||
           internalMode == kBrevitModeEnrollment2;
}

// The utterance's per-frame side values in scratch memory, oldest first.
const int32_t* copySideValues(BrevitEngine* e, uint32_t utteranceId)
{
    BrevitUttRecord* record = nullptr;
    const BrevitFrameQueue& q = e->audioInput.queue;
    // With any of these missing the result is null, and the decoder is then called without side
    // values.
    if (BrevitParam_Word(kBrevitParamFirstFeatureBytes) == 0 ||
        BrevitPriv_FindUtterance(e, utteranceId, &record) == 0 || record == nullptr ||
        q.sideValues == nullptr || q.capacity <= 0)
        return nullptr;
    const uint32_t frames = std::min<uint32_t>(record->frames, static_cast<uint32_t>(q.capacity));
    // The extra entry keeps the request above zero bytes for a record of no frames; it is never
    // filled.
    auto* values = static_cast<int32_t*>(DVKTempMem_Malloc((frames + 1) * sizeof(int32_t)));
    // The queue is a ring, so frame numbers wrap: with a capacity of 100 and a first frame of 250,
    // i = 0 reads slot 50 and i = 50 reads slot 0.
    for (uint32_t i = 0; i < frames; ++i)
        values[i] = q.sideValues[(record->firstFrame + i) % static_cast<uint32_t>(q.capacity)];
    return values;
}

// The start and end context words never reach a caller.
class ContextWords {
public:
    // The buffers are scratch memory, so an object must not be used after the scratch stack is
    // released to a mark taken before it was made. Without a vocabulary nothing is allocated and
    // no word counts as a context word.
    explicit ContextWords(const Voc* vocabulary) : m_vocabulary(vocabulary)
    {
        if (vocabulary == nullptr)
            return;
        // Room for the longest form and for the special texts ("<NOID>").
        m_surfaceRoom = std::max(Voc_GetMaxSurfaceFormLength(vocabulary) + 1, 16);
        m_spokenRoom = std::max(Voc_GetMaxSpokenFormLength(vocabulary) + 1, 16);
        m_surface = static_cast<uint16_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(m_surfaceRoom) * 2));
        m_spoken = static_cast<uint16_t*>(DVKTempMem_Malloc(static_cast<uint32_t>(m_spokenRoom) * 2));
    }

    bool contains(VocId word)
    {
        if (m_vocabulary == nullptr)
            return false;
        // Cleared so that a lookup that writes nothing cannot be judged by the text of the word
        // before it.
        m_surface[0] = 0;
        Voc_GetOrthography(m_vocabulary, word, m_surface, m_spoken);
        // Matches just the three-character texts with s or e between the brackets; the test for
        // the final zero turns away longer texts that start the same way.
        return m_surface[0] == '<' && (m_surface[1] == 's' || m_surface[1] == 'e') &&
               m_surface[2] == '>' && m_surface[3] == 0;
    }

private:
    const Voc* m_vocabulary;
    int32_t m_surfaceRoom = 0;
    int32_t m_spokenRoom = 0;
    uint16_t* m_surface = nullptr;
    uint16_t* m_spoken = nullptr;
};

bool sameWord(const Voc* vocabulary, VocId a, VocId b)
{
    // With a vocabulary, two different ids may count as the same word; without one, the ids must
    // be equal.
    return vocabulary != nullptr ? Voc_IsSameWord(vocabulary, a, b) != 0 : a == b;
}

void purgeList(BrevitEngine* e, BrevitChoiceList* list, VocId word)
{
    if (list == nullptr)
        return;
    // Counting down keeps the indexes still to be visited valid when a removal moves later choices
    // forward. An unbuilt list, with count -1, starts at -2 and is skipped.
    for (int32_t i = list->count - 1; i >= 0; --i) {
        const int32_t slot = BrevitChoiceList_FirstSlot(list, i);
        const int32_t n = BrevitChoiceList_WordRunLength(list, slot);
        for (int32_t k = 0; k < n; ++k) {
            if (sameWord(e->vocabulary, list->wordIds[slot + k], word)) {
                BrevitChoiceList_Remove(e, list, i, 0);
                // The choice is gone, so slot and n no longer describe it; going on could remove a
                // second choice for the same match.
                break;
            }
        }
    }
}

// Record layout: choice count, first left-context word, then 10 scores, 10
// acoustic scores and 10 first word ids.
void purgeTopChoices(BrevitEngine* e, VocId word)
{
    // With 10 entries to a block, the blocks start at 2, 12 and 22. The left-context word in
    // record[1] is not compared or changed.
    constexpr int32_t kScores = 2;
    constexpr int32_t kAcoustic = kScores + kBrevitTopChoices;
    constexpr int32_t kWords = kAcoustic + kBrevitTopChoices;
    BrevitRescoringTables& t = e->rescoring;
    for (int32_t s = 0; t.topChoices != nullptr && s < t.topChoiceCount; ++s) {
        int32_t* record = t.topChoices[s].record;
        // The stored count is forced into range because it bounds the copies below.
        int32_t n = std::clamp(record[0], 0, kBrevitTopChoices);
        for (int32_t k = n - 1; k >= 0; --k) {
            if (!sameWord(e->vocabulary, static_cast<VocId>(record[kWords + k]), word))
                continue;
            // Closes the gap in all three blocks so that they stay parallel. With n = 4 and k = 1,
            // entries 2 and 3 move to 1 and 2, and entry 3 is then reset to the empty values.
            for (int32_t base : {kScores, kAcoustic, kWords})
                std::copy(record + base + k + 1, record + base + n, record + base + k);
            --n;
            record[kScores + n] = kBrevitChoiceNoScore;
            record[kAcoustic + n] = kBrevitChoiceNoScore;
            record[kWords + n] = -1;
        }
        record[0] = n;
    }
}

} // namespace

// Answers from the built list when it can and asks the decoder otherwise. Apart from a null count
// and a recognition that has not started, every return sets *count, to 0 on failure.
int32_t BrevitPriv_BuildChoiceList(BrevitEngine* engine, uint32_t utteranceId, int32_t* count)
{
    if (count == nullptr)
        return EBrevit_BadArgument;
    BrevitEngine* e = engine;
    if (e->recognitionStarted == 0)
        return EBrevit_WrongState;
    if (e->currentDecoder == nullptr) {
        *count = 0;
        return EBrevit_NoResult;
    }
    if (withoutList(e->recognitionMode)) {
        *count = 0;
        return EBrevit_OK;
    }
    BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
    if (list == nullptr) {
        *count = 0;
        return EBrevit_WrongState;
    }
    if (builtForWholeUtterance(list)) {
        *count = list->count;
        return EBrevit_OK;
    }
    const uint32_t mark = DVKTempMem_GetMark();
    const int32_t* sideValues = copySideValues(e, utteranceId);
    // Together with a count other than -1, these two values make later calls take the list as
    // built.
    list->intervalFirstWord = 0;
    list->intervalLastWord = kBrevitChoiceIntervalAll;
    int32_t confidence = 0;
    // The decoder answers no choice alike for a pass without one and for
    // records it could not allocate; the second is a memory error, not a
    // pass in which nothing was heard.
    const uint32_t failedBefore = DVKMem_NumFailedAllocations();
    const int32_t n = Decoder_GetChoicesAndScores(
        e->currentDecoder, nullptr, sideValues, list->capacity, list->scores, list->grammarShares,
        list->wordSlots, list->wordIds, list->classEnds, list->classIds, list->memberValues,
        list->classStarts, list->decoderValues, list->constraints, &confidence);
    // The side values live in this scratch memory, so the release has to wait until the decoder
    // has returned.
    DVKTempMem_ReleaseToMark(mark);
    // The counter is compared with its value before the call, so older failures do not matter.
    // When choices did come back, the list is kept even if some allocation failed.
    if (n <= 0 && DVKMem_NumFailedAllocations() != failedBefore) {
        // Left unbuilt: preparing the list again asks the decoder again.
        list->count = -1;
        *count = 0;
        return EBrevit_MemoryError;
    }
    // A negative answer becomes 0, not -1, so an empty result counts as built and the decoder is
    // not asked again.
    list->count = std::clamp(n, 0, list->capacity);
    list->confidence = confidence;
    list->rejectionScore = Decoder_GetRejectionScore(e->currentDecoder);
    BrevitChoiceList_Normalize(list);
    if (list->count > 0)
        BrevitPriv_FillRescoringTables(e, utteranceId);
    *count = list->count;
    return EBrevit_OK;
}

// Copies one choice without its context words and ends it with kBrevitChoiceEnd. One entry is
// reserved for that end, so maxEntries = 4 leaves room for 3 words and marks. When more are
// needed, the part that fits is still written, ended and counted, and the result is
// EBrevit_BufferTooSmall.
int32_t BrevitPriv_CopyChoiceWords(BrevitEngine* engine, int32_t firstSlot, int32_t maxEntries,
                                   int32_t classMarks, VocId* out, uint8_t* classStarts,
                                   uint32_t* classIds, uint32_t* memberValues, int32_t* count)
{
    const BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(engine);
    const uint32_t mark = DVKTempMem_GetMark();
    ContextWords context(engine->vocabulary);
    const int32_t n = BrevitChoiceList_WordRunLength(list, firstSlot);
    // No mark follows the last word a caller sees.
    int32_t last = n - 1;
    // For two words followed by a context word, n is 3 and last becomes 1, so a class ending at
    // the second word gets no mark. A run of context words alone gives -1.
    while (last >= 0 && context.contains(list->wordIds[firstSlot + last]))
        --last;
    int32_t written = 0;
    bool leftOut = false;
    auto put = [&](VocId word, uint8_t start, uint32_t classId, uint32_t member) {
        out[written] = word;
        if (classStarts != nullptr)
            classStarts[written] = start;
        if (classIds != nullptr)
            classIds[written] = classId;
        if (memberValues != nullptr)
            memberValues[written] = member;
        ++written;
    };
    for (int32_t k = 0; k < n; ++k) {
        const int32_t slot = firstSlot + k;
        // Tested before the room check, so a trailing context word cannot make an exactly filled
        // buffer count as too small. The skip also drops any class mark that word would have had.
        if (context.contains(list->wordIds[slot]))
            continue;
        if (written >= maxEntries - 1) {
            leftOut = true;
            break;
        }
        put(list->wordIds[slot], list->classStarts[slot], list->classIds[slot],
            list->memberValues[slot]);
        if (classMarks != 0 && list->classEnds[slot] != 0 && k < last) {
            // The terminator keeps its entry: a mark never takes the last one.
            if (written >= maxEntries - 1) {
                leftOut = true;
                break;
            }
            // The mark carries the class id and member value of the word it follows, which keeps
            // the optional arrays in step with out.
            put(kBrevitChoiceClassMark, 0, list->classIds[slot], list->memberValues[slot]);
        }
    }
    DVKTempMem_ReleaseToMark(mark);
    // Fails only when maxEntries is below 1, where nothing may be written. The optional arrays get
    // no entry for the end.
    if (written < maxEntries)
        out[written] = kBrevitChoiceEnd;
    *count = written;
    return leftOut ? EBrevit_BufferTooSmall : EBrevit_OK;
}

// Builds the list if needed, then copies one choice and its scores out. A negative choice is a bad
// argument, while one past the end is no result: with 3 choices, -1 gives EBrevit_BadArgument and
// 3 gives EBrevit_NoResult.
int32_t BrevitPriv_GetChoiceCommon(BrevitEngine* engine, int32_t choice, int32_t maxWords,
                                   int32_t classMarks, VocId* wordIds, int32_t* count,
                                   int32_t* score, int32_t* nonAcousticScore, int32_t* firstSlot,
                                   uint8_t* classStarts, uint32_t* classIds,
                                   uint32_t* memberValues)
{
    BrevitEngine* e = engine;
    // Even the empty answer writes word ids[0]: no room for it is a bad argument.
    if (wordIds == nullptr || count == nullptr || score == nullptr || maxWords < 1)
        return EBrevit_BadArgument;
    if (e->recognitionStarted == 0)
        return EBrevit_WrongState;
    // Comes before the running check, so this mode answers with an empty success even while
    // recognition runs.
    if (e->recognitionMode == kBrevitModeDetectOnly) {
        wordIds[0] = kBrevitChoiceEnd;
        *count = 0;
        *score = 0;
        if (nonAcousticScore != nullptr)
            *nonAcousticScore = 0;
        return EBrevit_OK;
    }
    // Returns before any output is written, so the caller's values stay as they were.
    if (e->recognitionRunning != 0)
        return EBrevit_NoResult;
    // Set before the list is built, so the failures below leave an empty choice behind.
    wordIds[0] = kBrevitChoiceEnd;
    *count = 0;
    int32_t choices = 0;
    if (BrevitPriv_BuildChoiceList(e, e->recognizingUtteranceId, &choices) != EBrevit_OK || choice < 0)
        return EBrevit_BadArgument;
    if (choice >= choices)
        return EBrevit_NoResult;
    // Cannot be null here: a choice below the count means that the build found a list.
    const BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
    *score = list->scores[choice];
    const int32_t slot = BrevitChoiceList_FirstSlot(list, choice);
    if (firstSlot != nullptr)
        *firstSlot = slot;
    int32_t copied = 0;
    const int32_t result = BrevitPriv_CopyChoiceWords(e, slot, maxWords, classMarks, wordIds,
                                                      classStarts, classIds, memberValues, &copied);
    // When the buffer was too small, *count stays 0 although wordIds holds the words that fitted;
    // the score and first slot are already set.
    if (result != EBrevit_OK)
        return result;
    *count = copied;
    if (nonAcousticScore != nullptr) {
        // Scored over the list's own run, context words included, not over the filtered copy. With
        // 2 left-context words and a run of 3, the decoder is told 5 words in total, 3 of them
        // from the choice.
        const int32_t n = BrevitChoiceList_WordRunLength(list, slot);
        const int32_t left = e->recognition.leftContextCount;
        *nonAcousticScore = Decoder_GetNonAcousticScore(e->currentDecoder, left,
                                                        e->recognition.leftContext, n + left, n,
                                                        list->wordIds + slot, list->classEnds + slot);
    }
    return EBrevit_OK;
}

// Unlike BrevitPriv_GetChoiceCommon, this neither builds the list nor filters it: an unbuilt list,
// with count -1, gives null, and context words are included. The pointer leads into the list
// itself, so it must not be relied on once the list is rebuilt or purged. On null, *score is left
// alone.
const VocId* BrevitPriv_GetChoiceWords(BrevitEngine* engine, int32_t choice, int32_t* wordCount,
                                       int32_t* score)
{
    *wordCount = 0;
    const BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(engine);
    if (list == nullptr || choice < 0 || choice >= list->count)
        return nullptr;
    const int32_t slot = BrevitChoiceList_FirstSlot(list, choice);
    *wordCount = BrevitChoiceList_WordRunLength(list, slot);
    if (score != nullptr)
        *score = list->scores[choice];
    return list->wordIds + slot;
}

void BrevitPriv_PurgeWordFromResults(BrevitEngine* engine, uint32_t wordId)
{
    // Both lists are purged, not just the current one, since either may still hold the word.
    purgeList(engine, engine->choiceLists[0], wordId);
    purgeList(engine, engine->choiceLists[1], wordId);
    purgeTopChoices(engine, wordId);
    BrevitRescoringTables& t = engine->rescoring;
    // Kept utterances are not searched for the word; each one is released whole.
    for (int32_t i = 0; t.kept != nullptr && i < t.keptCount; ++i)
        BrevitPriv_ReleaseKeptUtterance(t.kept, i);
}
