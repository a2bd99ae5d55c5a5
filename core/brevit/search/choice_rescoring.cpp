// The best word sequence across a run of isolated-word utterances (a number
// said digit by digit, a name word by word): a beam of paths is extended by
// every top choice of each utterance under the vocabulary's n-gram model.
// Long runs go in windows of 20, each keeping only its best path.
#include "core/brevit/search/choice_record.h"

#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Fills the unused slots of a path, so whole arrays can be compared; as rightIds[0] it also means
// that no right context is given.
constexpr uint16_t kNoWord = 65535;
// Sizes History::ids and the start context; ChoiceList_RescoreUtterances turns away a larger order
// before either array is filled.
constexpr int32_t kMaxOrder = 2;
constexpr int32_t kNoScore = 0x40000000;

// Lower scores sort first. Equal scores are settled by the word ids, position by position, so the
// order of the beam does not depend on the order of insertion. 0 means same score and same words.
int32_t comparePaths(int32_t score, const uint16_t* words, const ChoicePath& p)
{
    if (score != p.score)
        return score < p.score ? -1 : 1;
    for (int32_t i = 0; i < kChoicePathWords; ++i)
        if (words[i] != p.words[i])
            return words[i] < p.words[i] ? -1 : 1;
    return 0;
}

// The words a path's next word is scored after: the start context, then
// the path's words, of which the last `order` count.
struct History {
    uint16_t ids[kMaxOrder];
    int32_t count;
};

History historyOf(const uint16_t* start, int32_t startCount, const uint16_t* words, int32_t wordCount,
                  int32_t order)
{
    History h{};
    const int32_t total = startCount + wordCount;
    h.count = std::min(order, total);
    for (int32_t k = 0; k < h.count; ++k) {
        // Position in the start context and path words laid end to end. With startCount 2,
        // wordCount 1 and order 2 the total is 3, so k = 0, 1 give positions 1 and 2: start[1],
        // then words[0].
        const int32_t at = total - h.count + k;
        h.ids[k] = at < startCount ? start[at] : words[at - startCount];
    }
    return h;
}

// Two arrays of `capacity` paths each. A step reads `current`, fills `next`, then swaps them;
// `count` belongs to `current`.
struct Beam {
    ChoicePath* current;
    ChoicePath* next;
    int32_t capacity;
    int32_t count;
};

// One run of at most 20 utterances after the given start context; the paths
// end in beam.current, best first.
void rescoreRun(const TopChoiceRecord* const* lists, int32_t n, int32_t order, const uint16_t* start,
                int32_t startCount, int32_t rightCount, const uint16_t* rightIds, const Voc* vocabulary, Beam& beam)
{
    beam.count = 0;
    uint16_t words[kChoicePathWords];
    for (int32_t u = 0; u < n; ++u) {
        const TopChoiceRecord& list = *lists[u];
        // A stored count outside the record's arrays is cut to their size before it bounds the
        // loop below.
        const int32_t choices = std::clamp(list.count, 0, kTopChoices);
        int32_t made = 0;
        // The first utterance has no earlier paths: one empty path with score 0 stands in for
        // them.
        const int32_t paths = u == 0 ? 1 : beam.count;
        for (int32_t p = 0; p < paths; ++p) {
            std::fill(words, words + kChoicePathWords, kNoWord);
            int32_t base = 0;
            if (u > 0) {
                std::memcpy(words, beam.current[p].words, sizeof(words));
                base = beam.current[p].score;
            }
            // Every choice of this utterance follows the same words, so the context is worked out
            // once per path.
            const History h = historyOf(start, startCount, words, u, order);
            for (int32_t c = 0; c < choices; ++c) {
                const auto word = static_cast<uint16_t>(Voc_GetActiveId(vocabulary, static_cast<uint32_t>(list.words[c])));
                words[u] = word;
                const int32_t score = base + list.acousticScores[c] + Voc_ScoreNGram(vocabulary, h.ids, h.count, word);
                // Insert keeps `next` sorted and within capacity, so paths x choices candidates
                // need no storage of their own.
                ChoicePath_Insert(beam.next, &made, beam.capacity, score, words, u + 1, word);
            }
        }
        std::swap(beam.current, beam.next);
        // An utterance without choices leaves 0 paths here, and the later utterances then have
        // nothing to extend: the run ends empty.
        beam.count = made;
    }
    // The word after the run changes scores but is not added to the paths. Reinserting them into
    // the other half sorts them again by the new scores.
    if (rightCount > 0 && rightIds != nullptr && rightIds[0] != kNoWord) {
        int32_t made = 0;
        for (int32_t p = 0; p < beam.count; ++p) {
            const ChoicePath& path = beam.current[p];
            const History h = historyOf(start, startCount, path.words, n, order);
            ChoicePath_Insert(beam.next, &made, beam.capacity,
                              path.score + Voc_ScoreNGram(vocabulary, h.ids, h.count, rightIds[0]), path.words, n,
                              path.last);
        }
        std::swap(beam.current, beam.next);
        beam.count = made;
    }
}

void writeWords(const uint16_t* words, int32_t n, const Voc* vocabulary, uint32_t* out)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = Voc_ActiveIdToVocId(vocabulary, words[i]);
}

} // namespace

// Inserts into a list kept sorted best first. `words` may be shorter than a full path, but must
// not lie in `paths`, whose entries move before the end.
void ChoicePath_Insert(ChoicePath* paths, int32_t* count, int32_t capacity, int32_t score, const uint16_t* words,
                       int32_t wordCount, uint16_t last)
{
    uint16_t key[kChoicePathWords];
    std::fill(key, key + kChoicePathWords, kNoWord);
    std::memcpy(key, words, static_cast<size_t>(std::clamp(wordCount, 0, kChoicePathWords)) * sizeof(uint16_t));
    int32_t at = 0;
    // Passing equal entries too puts a duplicate behind the one already held; it is not merged.
    while (at < *count && comparePaths(score, key, paths[at]) >= 0)
        ++at;
    // Worse than everything in a full list: the path is dropped and the count stays.
    if (at >= capacity)
        return;
    // Entries that survive beside the new one. With capacity 3, count 3 and at 1, kept is 2: entry
    // 1 moves to 2, the old entry 2 is lost, and the count stays 3.
    const int32_t kept = std::min(*count, capacity - 1);
    std::memmove(paths + at + 1, paths + at, static_cast<size_t>(kept - at) * sizeof(ChoicePath));
    paths[at].score = score;
    std::memcpy(paths[at].words, key, sizeof(key));
    paths[at].last = last;
    *count = kept + 1;
}

int32_t ChoiceList_RescoreUtterances(const TopChoiceRecord* const* lists, int32_t n, int32_t order,
                                     int32_t historyCount, const uint32_t* history, int32_t rightCount,
                                     const uint16_t* rightIds, int32_t limit, int32_t* scores, uint32_t* wordIds,
                                     const Voc* vocabulary)
{
    // Order 0 is allowed and scores each word without context.
    if (order > kMaxOrder || order < 0 || n < 1 || lists == nullptr)
        return 0;
    Beam beam{};
    beam.capacity = static_cast<int32_t>(BrevitParam_Word(kBrevitParamPathBeam));
    if (beam.capacity < 1)
        return 0;
    // Both halves of the beam in one block that raises the engine's memory
    // error when it cannot be had: a beam that failed quietly would give no
    // row, as a search that found nothing does. A size past 32 bits is one no
    // allocation gives.
    const uint64_t bytes = uint64_t{2} * static_cast<uint64_t>(beam.capacity) * sizeof(ChoicePath);
    auto* const block =
        static_cast<ChoicePath*>(DVKMem_MallocOrThrow(static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX))));
    beam.current = block;
    beam.next = block + beam.capacity;
    int32_t result = 0;
    {
        uint16_t start[kMaxOrder];
        // Only the last `order` words of the history matter: with order 2 and historyCount 5,
        // history[3] and history[4] are read.
        int32_t startCount = std::min(order, std::max(historyCount, 0));
        for (int32_t k = 0; k < startCount; ++k)
            start[k] = static_cast<uint16_t>(Voc_GetActiveId(vocabulary, history[historyCount - startCount + k]));
        if (n <= kRescoreWindow) {
            rescoreRun(lists, n, order, start, startCount, rightCount, rightIds, vocabulary, beam);
            for (; result < std::min(limit, beam.count); ++result) {
                // Rows are n + 1 wide, the words and then the end mark, so wordIds must hold
                // min(limit, paths) such rows.
                uint32_t* row = wordIds + static_cast<ptrdiff_t>(result) * (n + 1);
                writeWords(beam.current[result].words, n, vocabulary, row);
                row[n] = 0xFFFFFFFFu;
                scores[result] = beam.current[result].score;
            }
        } else if (limit >= 1) {
            // Long runs give a single row whatever the limit. The sum is 64-bit because each
            // window may add a full 32-bit score.
            int64_t total = 0;
            bool ok = true;
            for (int32_t first = 0; first < n && ok; first += kRescoreWindow) {
                const int32_t size = std::min(kRescoreWindow, n - first);
                const bool lastWindow = first + size >= n;
                // Only the last window is followed by the right context; the others end in the
                // middle of the run.
                rescoreRun(lists + first, size, order, start, startCount, lastWindow ? rightCount : 0, rightIds,
                           vocabulary, beam);
                // One window without a usable path fails the whole run with 0 rows, though wordIds
                // may already hold the words of earlier windows.
                if (beam.count < 1 || beam.current[0].score == kNoScore) {
                    ok = false;
                    break;
                }
                const ChoicePath& best = beam.current[0];
                total += best.score;
                writeWords(best.words, size, vocabulary, wordIds + first);
                // The next window starts after this one's last words (size 20, order 2: words 18
                // and 19). They are copied now because `best` points into the beam that the next
                // run overwrites.
                startCount = std::min(order, size);
                for (int32_t k = 0; k < startCount; ++k)
                    start[k] = best.words[size - startCount + k];
            }
            if (ok) {
                wordIds[n] = 0xFFFFFFFFu;
                scores[0] = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
                result = 1;
            }
        }
    }
    DVKMem_Free(block);
    return result;
}
