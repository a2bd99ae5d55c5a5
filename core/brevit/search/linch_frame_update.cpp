// The hypothesis update of one frame: the old list, read from the top of the
// page space, merges with the new-word list into a new list written from the
// bottom; every record moves one frame along its chain of phone states.
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/histogram.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Key order: pron, activeId high word without bit 31, low word.
int compareKey(uint16_t pronA, uint32_t highA, uint32_t lowA, uint16_t pronB, uint32_t highB, uint32_t lowB)
{
    if (pronA != pronB)
        return pronA < pronB ? -1 : 1;
    highA &= ~kLinChFinalBit;
    highB &= ~kLinChFinalBit;
    if (highA != highB)
        return highA < highB ? -1 : 1;
    return lowA < lowB ? -1 : lowA > lowB ? 1 : 0;
}

// Equal keys (compareKey 0), tested without ordering them.
bool sameKey(uint16_t pronA, uint32_t highA, uint32_t lowA, uint16_t pronB, uint32_t highB, uint32_t lowB)
{
    return pronA == pronB && ((highA ^ highB) & ~kLinChFinalBit) == 0 && lowA == lowB;
}

// A record's activeId words as one key, the final bit left out: equal
// keys are sameKey's equal words.
uint64_t idKey(const LinChHyp* h)
{
    static_assert(offsetof(LinChHyp, activeIdHigh) == offsetof(LinChHyp, activeIdLow) + 4);
    constexpr uint32_t kept[2] = {0xFFFFFFFFu, ~kLinChFinalBit};
    uint64_t mask = 0, key = 0;
    std::memcpy(&mask, kept, sizeof(mask));
    std::memcpy(&key, &h->activeIdLow, sizeof(key));
    return key & mask;
}

// Room for one more record; state 3 when the write would reach the reads.
bool room(LinChDecoder* d, int32_t writePos, int32_t readPos)
{
    if (writePos < readPos - 2)
        return true;
    d->state = kDecoderStateFailed;
    return false;
}

// What flows into a record's first state this frame: the cost and the
// word-start node of the previous phone's last state or of a new word.
struct Incoming {
    int16_t cost;
    int32_t ref;
};
constexpr Incoming kNoIncoming{kLinChDeadCost, -1};

Incoming incomingOf(const LinChHyp* h) { return h != nullptr ? Incoming{h->cost[0], h->ref[0]} : kNoIncoming; }

// What a record's step reads of the decoder and the acoustic model, read
// once for a run of records rather than again after every record's stores
// (a cost store may alias the decoder's 16-bit fields), and the frame best
// the run lowers, written back by flush.
struct Step {
    enum Kind { kOther, kOne, kTwo };

    explicit Step(LinChDecoder* decoder)
        : d(decoder), am(decoder->base.model), cache(am->cache),
          cached(am->cache != nullptr && am->numScoredStates > 0 ? static_cast<uint32_t>(am->numScoredStates) : 0u),
          rows(static_cast<const uint16_t*>(am->modelToState.data)),
          phoneModels(static_cast<uint32_t>(std::max(am->numPhoneModels, 0))),
          rowLength(static_cast<uint32_t>(am->statesPerModel)), silenceModel(decoder->silenceHyp.model),
          silenceState(decoder->silenceState), statesPerModel(decoder->statesPerModel),
          kind(decoder->updateHyp == LinChDecoderNoTimes_UpdateHyp1   ? kOne
               : decoder->updateHyp == LinChDecoderNoTimes_UpdateHyp2 ? kTwo
                                                                       : kOther)
    {
        AM_InitFrameScorer(am, &scorer);
        load();
    }

    // The decoder's threshold, normaliser and frame best, as a chosen update
    // outside this file may have left them.
    void load()
    {
        threshold = d->pruneThreshold;
        normaliser = d->normaliser;
        bestCost = d->bestCost;
        bestPron = d->bestPron;
        bestModel = d->bestModel;
    }

    void flush() const
    {
        d->bestCost = bestCost;
        d->bestPron = bestPron;
        d->bestModel = bestModel;
    }

    // A phone model's state ids (the acoustic model's row), read in place:
    // the search asks for them for every live state of every frame.
    const uint16_t* row(uint16_t model) const
    {
        return model < phoneModels ? rows + static_cast<size_t>(model) * rowLength : nullptr;
    }

    // A state is scored once a frame: later asks read the model's cache
    // (which also holds what the frame set-up gave silence).
    [[gnu::always_inline]] int32_t score(int32_t state) const
    {
        if (static_cast<uint32_t>(state) < cached && cache[state] != kAMNotComputed)
            return cache[state];
        return AM_ScoreState(scorer, state);
    }

    // A state's score through its model's row; a model without states
    // scores as dead.
    [[gnu::always_inline]] int32_t rowScore(const uint16_t* r, int32_t state) const
    {
        return r != nullptr ? score(r[state]) : int32_t{kLinChDeadCost};
    }

    // Two states a model and the two-state update chosen: the case the
    // sequence update is compiled for on its own.
    bool twoStates() const { return kind == kTwo && statesPerModel >= 2; }

    // The state that ends a record's phone (LinChDecoder_LastState).
    template <bool Two = false>
    int32_t lastState(const LinChHyp* r) const
    {
        return ((!Two && statesPerModel < 2) || r->model == silenceModel) ? 0 : 1;
    }

    template <bool Two = false>
    void countWordEnd(const LinChHyp* r, int32_t n) const
    {
        if (r->phone + 1 < n)
            return;
        LinChDecoder_CountWordEndCost(d, r->phone >= n ? r->cost[0] : r->cost[lastState<Two>(r)]);
    }

    void track(const LinChHyp* r)
    {
        if (r->best < bestCost) {
            bestCost = r->best;
            bestPron = r->pron;
            bestModel = r->model;
        }
    }

    LinChDecoder* d;
    AM* am;
    const int16_t* cache;
    uint32_t cached;  // states the cache holds; 0 without one
    AMFrameScorer scorer;
    const uint16_t* rows;
    uint32_t phoneModels;
    uint32_t rowLength;
    uint16_t silenceModel;
    int32_t silenceState;
    int32_t statesPerModel;
    Kind kind;
    int32_t threshold = 0;
    int32_t normaliser = 0;
    int16_t bestCost = kLinChDeadCost;
    uint16_t bestPron = kLinChNoPron;
    uint16_t bestModel = 0;
};

// One state: takes the incoming cost when strictly lower, dies above the
// threshold, else adds its score (asked only then).
template <typename Score>
[[gnu::always_inline]] inline void stepState(const Step& st, LinChHyp* r, int32_t s, Incoming in, Score score)
{
    int16_t c = r->cost[s];
    if (in.cost < c) {
        c = in.cost;
        r->ref[s] = in.ref;
    }
    if (st.threshold < c) {
        r->cost[s] = kLinChDeadCost;
        return;
    }
    r->cost[s] = LinChDecoder_CostOf(int32_t{c} + score() - st.normaliser);
}

// The one-state update; the silence model scores the silence state.
[[gnu::always_inline]] inline void stepOne(Step& st, Incoming in, LinChHyp* r)
{
    if (r->model == st.silenceModel)
        stepState(st, r, 0, in, [&] { return st.score(st.silenceState); });
    else
        stepState(st, r, 0, in, [&] { return st.rowScore(st.row(r->model), 0); });
    r->best = r->cost[0];
    st.track(r);
}

// The two-state update of a record off the silence model: state 1 from the
// old costs of both states, then state 0 from the incoming cost.
[[gnu::always_inline]] inline void stepTwo(Step& st, Incoming in, LinChHyp* r)
{
    const uint16_t* row = st.row(r->model);
    stepState(st, r, 1, Incoming{r->cost[0], r->ref[0]}, [&] { return st.rowScore(row, 1); });
    r->best = r->cost[1];
    stepState(st, r, 0, in, [&] { return st.rowScore(row, 0); });
    if (r->cost[0] < r->best)
        r->best = r->cost[0];
    st.track(r);
}

// A record's step: the one-state update on the silence model, the chosen
// update else. The chosen update is one of the two above, taken here
// without a call through the decoder; the two-state step is forced inline,
// as out of line every live record paid a call that saves six registers.
template <bool Two = false>
[[gnu::always_inline]] inline void update(Step& st, Incoming in, LinChHyp* r)
{
    if (Two) {
        if (r->model == st.silenceModel)
            stepOne(st, in, r);
        else
            stepTwo(st, in, r);
    } else if (r->model == st.silenceModel || st.kind == Step::kOne) {
        stepOne(st, in, r);
    } else if (st.kind == Step::kTwo) {
        stepTwo(st, in, r);
    } else {
        LinChHyp h{};
        h.cost[0] = in.cost;
        h.ref[0] = in.ref;
        st.flush();
        st.d->updateHyp(st.d, &h, r);
        st.load();
    }
}

void startWord(Step& st, uint16_t pron, const LinChNewWord* w, int32_t readPos, int32_t* writePos)
{
    LinChDecoder* d = st.d;
    // A start above the threshold would be a dead record, dropped by the
    // word-end step.
    if (int32_t{w->cost} - d->normaliser > d->newWordBeam || w->cost > d->pruneThreshold)
        return;
    if (!room(d, *writePos, readPos))
        return;
    const uint16_t* models = nullptr;
    const int32_t n = LinChDecoder_PronModels(d, pron, &models);
    LinChHyp* r = LinChDecoder_HypAt(d, (*writePos)++);
    *r = LinChHyp{};
    r->pron = pron;
    r->phone = 0;
    r->model = models != nullptr ? models[0] : 0;
    r->cost[0] = r->cost[1] = kLinChDeadCost;
    r->ref[0] = r->ref[1] = -1;
    r->activeIdLow = w->activeIdLow;
    r->activeIdHigh = w->activeIdHigh;
    r->best = kLinChDeadCost;
    update(st, Incoming{w->cost, w->ref}, r);
    st.countWordEnd(r, n);
}

// Room for a whole sequence: each old record it reads is written once and
// may start one next phone, and a new word makes at most one record without
// a read (a fresh first phone starts no next phone: its costs are dead). No
// sequence reads past the page space's last record, so with this much room
// every write stays more than two records below the reads (room) and the
// walk needs no check of its own. The merge's reserved room (reserveRoom)
// always leaves it; a caller that left less walks with the checks.
bool sequenceRoom(const LinChDecoder* d, int32_t writePos, int32_t readPos)
{
    const int64_t unread = int64_t{kLinChPageRecords} * d->hypPageCount - 1 - readPos;
    return int64_t{writePos} + unread + 3 < readPos;
}

// One word instance's records (the sequence update); the frame best is the
// step's until the caller flushes it. Two: compiled for two-state models
// and the two-state update (Step::twoStates). Checked: every write asks for
// room, for a caller without sequenceRoom. Inline in the merge: a call
// saved and restored six registers for every word instance.
template <bool Two, bool Checked>
[[gnu::always_inline]] inline int32_t processSequence(Step& st, int32_t* readPos, int32_t* writePos,
                                                      uint16_t newWordPron, const LinChNewWord* w)
{
    LinChDecoder* d = st.d;
    auto roomFor = [&] { return !Checked || room(d, *writePos, *readPos); };
    // The head record stays in place while the sequence is walked: the
    // writes stay more than two records below the reads.
    const LinChHyp* head = LinChDecoder_HypAt(d, *readPos);
    const uint16_t pron = head->pron;
    const uint32_t high = head->activeIdHigh;
    const uint32_t low = head->activeIdLow;
    const uint8_t headPhone = head->phone;
    const uint64_t key = idKey(head);
    const bool named = pron != kLinChNoPron;
    const uint16_t* models = nullptr;
    const int32_t n = LinChDecoder_PronModels(d, pron, &models);
    const bool matches =
        w != nullptr && newWordPron == pron && sameKey(newWordPron, w->activeIdHigh, w->activeIdLow, pron, high, low);
    // The old form of the record before the one in hand: read in place, or
    // the blank form of a record just made.
    LinChHyp fresh;
    const LinChHyp* previous = head;
    if (matches && headPhone != 0) {
        if (!roomFor())
            return 0;
        LinChHyp* r = LinChDecoder_HypAt(d, (*writePos)++);
        *r = LinChHyp{};
        r->pron = pron;
        r->model = models != nullptr ? models[0] : 0;
        r->cost[0] = r->cost[1] = r->best = kLinChDeadCost;
        r->ref[0] = r->ref[1] = -1;
        r->activeIdLow = w->activeIdLow;
        r->activeIdHigh = w->activeIdHigh;
        fresh = *r;  // new: nothing flows out of it this frame
        previous = &fresh;
        update<Two>(st, Incoming{w->cost, w->ref}, r);
        st.countWordEnd<Two>(r, n);
    } else {
        if (!roomFor())
            return 0;
        LinChHyp* r = LinChDecoder_HypAt(d, (*writePos)++);
        *r = *head;
        ++*readPos;
        update<Two>(st, matches ? Incoming{w->cost, w->ref} : kNoIncoming, r);
        st.countWordEnd<Two>(r, n);
    }
    // Once going, only a full page space fails the walk below, and it stops
    // at once: the two-state step calls nothing that could (another chosen
    // update may), so its state is asked once.
    if (Two && d->state == kDecoderStateFailed)
        return matches ? 1 : 0;
    for (;;) {
        if (!Two && d->state == kDecoderStateFailed)
            break;
        const LinChHyp* old = LinChDecoder_HypAt(d, *readPos);
        const bool same = named && old->pron == pron && idKey(old) == key;
        const int32_t last = st.lastState<Two>(previous);
        if (same && old->phone == previous->phone + 1) {
            if (!roomFor())
                break;
            LinChHyp* r = LinChDecoder_HypAt(d, (*writePos)++);
            *r = *old;
            ++*readPos;
            update<Two>(st, Incoming{previous->cost[last], previous->ref[last]}, r);
            st.countWordEnd<Two>(r, n);
            previous = old;
            continue;
        }
        // A next phone entered above the threshold would be dead at once
        // (and dropped by the word-end step), so it is not written.
        if (previous->phone < n && previous->cost[last] <= st.threshold) {
            if (!roomFor())
                break;
            LinChHyp* r = LinChDecoder_HypAt(d, (*writePos)++);
            *r = LinChHyp{};
            r->pron = previous->pron;
            r->phone = static_cast<uint8_t>(previous->phone + 1);
            r->cost[0] = r->cost[1] = r->best = kLinChDeadCost;
            r->ref[0] = r->ref[1] = -1;
            r->activeIdLow = previous->activeIdLow;
            r->activeIdHigh = previous->activeIdHigh;
            const Incoming in{previous->cost[last], previous->ref[last]};
            if (r->phone >= n) {
                r->model = st.silenceModel;
                stepOne(st, in, r);
            } else {
                r->model = models != nullptr ? models[r->phone] : 0;
                update<Two>(st, in, r);
            }
            st.countWordEnd<Two>(r, n);
        }
        if (!same)
            break;
        if (!roomFor())
            break;
        LinChHyp* r = LinChDecoder_HypAt(d, (*writePos)++);
        *r = *old;
        ++*readPos;
        update<Two>(st, kNoIncoming, r);
        st.countWordEnd<Two>(r, n);
        previous = old;
    }
    return matches ? 1 : 0;
}

// The sequence update with its room asked once when the room allows.
[[gnu::always_inline]] inline int32_t runSequence(Step& st, bool two, int32_t* readPos, int32_t* writePos, uint16_t newWordPron,
                    const LinChNewWord* w)
{
    if (sequenceRoom(st.d, *writePos, *readPos))
        return two ? processSequence<true, false>(st, readPos, writePos, newWordPron, w)
                   : processSequence<false, false>(st, readPos, writePos, newWordPron, w);
    return two ? processSequence<true, true>(st, readPos, writePos, newWordPron, w)
               : processSequence<false, true>(st, readPos, writePos, newWordPron, w);
}

// The new-word cursor over the sorted list: the next record not 16384.
struct PlainCursor {
    int32_t index;
};

LinChNewWord* nextPlain(LinChDecoder* d, void* c, uint16_t* key)
{
    auto* cursor = static_cast<PlainCursor*>(c);
    for (;;) {
        LinChNewWord* w = LinChDecoder_NewWordAt(d, cursor->index);
        *key = w->pron;
        if (w->pron == kLinChNoPron)
            return w;
        ++cursor->index;
        if (w->cost != kLinChDeadCost)
            return w;
    }
}

// The expanded table's cursor: used slots in key order, each chain in order.
struct ExpandedCursor {
    int32_t slot;  // slot of the chain in hand
    int32_t at;    // next record of the chain, 65535 at its end
    int32_t marker;
    int32_t lastSlot;
    LinChNewWord end;
};

LinChNewWord* nextExpanded(LinChDecoder* d, void* c, uint16_t* key)
{
    auto* cursor = static_cast<ExpandedCursor*>(c);
    for (;;) {
        if (cursor->at != kLinChNoPron) {
            LinChNewWord* w = LinChDecoder_NewWordAt(d, cursor->at);
            // Tree slots hold one record; vocabulary chains run on.
            cursor->at = cursor->slot <= d->numVocEntries ? w->pron : kLinChNoPron;
            *key = static_cast<uint16_t>(cursor->slot);
            return w;
        }
        if (++cursor->slot > cursor->lastSlot) {
            *key = kLinChNoPron;
            return &cursor->end;
        }
        LinChNewWord* head = LinChDecoder_NewWordAt(d, cursor->slot);
        if (cursor->slot == cursor->marker && head->cost == 16383 && head->pron == kLinChNoPron &&
            head->ref == -2) {
            head->cost = kLinChDeadCost;
            continue;
        }
        if (head->cost != kLinChDeadCost)
            cursor->at = cursor->slot;
    }
}

// The vocabulary merge shared by both list forms. The new word in hand
// carries its key in wp (its slot in expanded mode, its pron else).
void mergeLists(LinChDecoder* d, int32_t* readPos, int32_t* writePos, LinChNextNewWordFunc next, void* cursor)
{
    uint16_t wp = kLinChNoPron;
    LinChNewWord* w = next(d, cursor, &wp);
    // The sequence update of this file is run in place, on one step for the
    // whole merge; another one is called through the decoder.
    const bool own = d->processHypSequence == LinChDecoderNoTimes_ProcessHypSequence;
    Step st(d);
    const bool two = st.twoStates();
    for (;;) {
        if (d->state == kDecoderStateFailed)
            break;
        const LinChHyp* old = LinChDecoder_HypAt(d, *readPos);
        if (wp > d->numVocEntries && old->pron > d->numVocEntries)
            break;
        const int c = wp > d->numVocEntries
                          ? 1
                          : compareKey(wp, w->activeIdHigh, w->activeIdLow, old->pron, old->activeIdHigh,
                                       old->activeIdLow);
        if (old->pron <= d->numVocEntries && c >= 0) {
            int32_t used = 0;
            if (own) {
                used = runSequence(st, two, readPos, writePos, wp, w);
            } else {
                st.flush();
                used = d->processHypSequence(d, readPos, writePos, wp, w);
                st.load();
            }
            if (used != 0)
                w = next(d, cursor, &wp);
        } else {
            startWord(st, wp, w, *readPos, writePos);
            w = next(d, cursor, &wp);
        }
    }
    st.flush();
    if (d->state == kDecoderStateFailed)
        return;
    LinChDecoderNoTimes_MergeRemaining(d, readPos, writePos, w, wp, next, cursor);
}

void finishList(LinChDecoder* d, int32_t writePos)
{
    if (d->state == kDecoderStateFailed)
        return;
    LinChHyp* end = LinChDecoder_HypAt(d, writePos);
    *end = LinChHyp{};
    end->pron = kLinChNoPron;
    end->cost[0] = end->cost[1] = end->best = kLinChDeadCost;
    end->activeIdLow = kLinChEndLow;
    end->activeIdHigh = kLinChEndHigh;
    d->hypCount = writePos + 1;
}

void updateSilence(LinChDecoder* d)
{
    Step st(d);
    stepOne(st, kNoIncoming, &d->silenceHyp);
    st.flush();
}

// Room for the merge to come. Every live record may be written again and
// step into one more phone, and every new word starts one record, so the
// writes stay below the reads whatever a class offers at once (a phone book
// of thousands of names offers them all after "call"). The page space grows
// before the merge and the live list moves to its new top; only a failed
// allocation leaves the frame without room.
bool reserveRoom(LinChDecoder* d)
{
    const int64_t live = std::max(d->hypCount, 1);
    const int64_t wanted = 3 * live + std::max(d->newWordCount, 0) + 4;
    const int64_t have = int64_t{kLinChPageRecords} * d->hypPageCount;
    if (wanted <= have)
        return true;
    const int64_t pages = std::max<int64_t>((wanted + kLinChPageRecords - 1) / kLinChPageRecords,
                                            int64_t{d->hypPageCount} + d->hypPageCount / 2);
    const int32_t oldStart = LinChDecoder_ListStart(d);
    if (pages > INT32_MAX / kLinChPageRecords ||
        LinChDecoder_GrowPages(reinterpret_cast<void***>(&d->hypPages), &d->hypPageCount, static_cast<int32_t>(pages),
                               sizeof(LinChHyp)) == 0) {
        d->state = kDecoderStateFailed;
        return false;
    }
    const int32_t newStart = LinChDecoder_ListStart(d);
    for (int32_t i = d->hypCount - 1; i >= 0; --i)
        *LinChDecoder_HypAt(d, newStart + i) = *LinChDecoder_HypAt(d, oldStart + i);
    return true;
}

} // namespace

void LinChDecoder_CountWordEndCost(LinChDecoder* d, int16_t cost)
{
    if (cost >= kLinChDeadCost)
        return;
    Histogram* h = d->wordEndHistogram;
    if (h != nullptr && cost < h->numBins) {
        ++h->bins[cost < 0 ? 0 : cost];
        ++h->count;
    }
    if (cost < d->bestWordEndCost)
        d->bestWordEndCost = cost;
}

void LinChDecoder_UpdateRecord(LinChDecoder* d, const LinChHyp* incoming, LinChHyp* r)
{
    Step st(d);
    update(st, incomingOf(incoming), r);
    st.flush();
}

int32_t LinChDecoder_PronModelsMiss(LinChDecoder* d, uint16_t pron, const uint16_t** models)
{
    PronCache* cache = d->pronCache;
    const bool kept = pron < d->pronInfoCapacity && d->pronInfoCache == cache;
    *models = nullptr;
    int32_t length = 0;
    const int32_t n = PronCache_GetPronInfo(cache, pron, nullptr, models, &length);
    const int32_t count = n > 0 ? n : length;
    // Only what the cache's pages hold stays put; the scratch buffer is
    // overwritten by the next miss.
    if (kept && *models != nullptr && *models != cache->scratchExpanded && *models != cache->scratch) {
        // A pron takes one entry an utterance, so the entries never
        // outnumber the prons.
        uint16_t& slot = d->pronInfoSlot[pron];
        if (slot == kLinChNoPron) {
            slot = static_cast<uint16_t>(d->pronInfoFilledCount);
            d->pronInfoFilled[d->pronInfoFilledCount++] = pron;
        }
        d->pronInfo[slot] = LinChPronInfo{*models, count, cache->epoch};
    }
    return count;
}

int32_t LinChDecoder_ReservePronInfo(LinChDecoder* d)
{
    const int32_t needed = std::min(d->numVocEntries + 1, int32_t{kLinChNoPron});
    if (needed > d->pronInfoCapacity) {
        // Room for the names a phone book adds later: no copy per contact.
        const int32_t wanted = std::min(needed + needed / 8, int32_t{kLinChNoPron});
        auto* grown =
            static_cast<LinChPronInfo*>(DVKMem_Malloc(static_cast<uint32_t>(wanted) * sizeof(LinChPronInfo)));
        auto* filled = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(wanted) * 2 * sizeof(uint16_t)));
        if (grown == nullptr || filled == nullptr) {
            DVKMem_Free(grown);
            DVKMem_Free(filled);
            return 0;
        }
        DVKMem_Free(d->pronInfo);
        DVKMem_Free(d->pronInfoFilled);
        d->pronInfo = grown;
        d->pronInfoFilled = filled;
        d->pronInfoSlot = filled + wanted;
        d->pronInfoCapacity = wanted;
        std::fill(d->pronInfoSlot, d->pronInfoSlot + wanted, kLinChNoPron);
        d->pronInfoFilledCount = 0;
    }
    // Entries of an earlier utterance may have outlived their pages.
    for (int32_t i = 0; i < d->pronInfoFilledCount; ++i)
        d->pronInfoSlot[d->pronInfoFilled[i]] = kLinChNoPron;
    d->pronInfoFilledCount = 0;
    d->pronInfoCache = d->pronCache;
    return 1;
}

void LinChDecoderNoTimes_UpdateHyp2(LinChDecoder* d, const LinChHyp* incoming, LinChHyp* r)
{
    Step st(d);
    stepTwo(st, incomingOf(incoming), r);
    st.flush();
}

void LinChDecoderNoTimes_UpdateHyp1(LinChDecoder* d, const LinChHyp* incoming, LinChHyp* r)
{
    Step st(d);
    stepOne(st, incomingOf(incoming), r);
    st.flush();
}

void LinChDecoderNoTimes_StartWord(LinChDecoder* d, uint16_t pron, const LinChNewWord* w, int32_t, int32_t readPos,
                                   int32_t* writePos)
{
    Step st(d);
    startWord(st, pron, w, readPos, writePos);
    st.flush();
}

int32_t LinChDecoderNoTimes_ProcessHypSequence(LinChDecoder* d, int32_t* readPos, int32_t* writePos,
                                               uint16_t newWordPron, LinChNewWord* w)
{
    Step st(d);
    const int32_t used = runSequence(st, st.twoStates(), readPos, writePos, newWordPron, w);
    st.flush();
    return used;
}

void LinChDecoderNoTimes_UpdateHypotheses(LinChDecoder* d)
{
    LinChDecoder_SortOfferedWords(d);
    LinChDecoder_EndNewWordList(d);
    if (!reserveRoom(d))
        return;
    updateSilence(d);
    int32_t readPos = LinChDecoder_ListStart(d);
    int32_t writePos = 0;
    PlainCursor cursor{0};
    mergeLists(d, &readPos, &writePos, nextPlain, &cursor);
    finishList(d, writePos);
}

void LinChDecoderNoTimes_UpdateHypothesesExpanded(LinChDecoder* d)
{
    if (!reserveRoom(d))
        return;
    updateSilence(d);
    const int32_t marker = d->numVocEntries + 1;
    LinChNewWord* mark = LinChDecoder_NewWordAt(d, marker);
    // The marker separates vocabulary slots from tree slots.
    if (mark->cost == kLinChDeadCost) {
        mark->cost = 16383;
        mark->pron = kLinChNoPron;
        mark->ref = -2;
    }
    int32_t readPos = LinChDecoder_ListStart(d);
    int32_t writePos = 0;
    ExpandedCursor cursor{};
    cursor.slot = -1;
    cursor.at = kLinChNoPron;
    cursor.marker = marker;
    cursor.lastSlot = d->numVocEntries + d->numTrees + 1;
    cursor.end.pron = kLinChNoPron;
    cursor.end.cost = 0;
    cursor.end.activeIdLow = kLinChEndLow;
    cursor.end.activeIdHigh = kLinChEndHigh;
    mergeLists(d, &readPos, &writePos, nextExpanded, &cursor);
    // Every slot taken up; the word-end step fills them anew.
    for (int32_t slot = 0; slot <= cursor.lastSlot && slot < d->newWordSlots; ++slot) {
        LinChNewWord* w = LinChDecoder_NewWordAt(d, slot);
        w->cost = kLinChDeadCost;
        w->pron = kLinChNoPron;
    }
    finishList(d, writePos);
}
