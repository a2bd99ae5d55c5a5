// The frame step of the isolated-word search. Old records are read from the
// end of the buffer's live part downwards while new ones are written from
// the buffer's end downwards, so both stay in arc order and no second buffer
// is needed; a write that would reach an unread record means the buffer is
// full.
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/am_matcher.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/lex_tree_parts.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/histogram.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kDead = kFastEmpty;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Sums are formed in 32 bits: anything at or above 16384 is dead, so a
// model whose costs pass the 16-bit range cannot wrap a dead path into the
// best one.
int16_t live(int32_t v) { return static_cast<int16_t>(v >= kDead ? kDead : v); }

struct FrameWalk {
    FastDecoder* d;
    AM* model;
    int32_t prev;
    int32_t threshold;
    int32_t write;   // next new record goes below this index
    bool averaged;   // frames are delayed: new words must match the average
    int32_t averageLimit;
    // The two lowest best-state scores of the new records and the lowest
    // index holding the first.
    int32_t low1 = kDead;
    int32_t low2 = kDead;
    int32_t lowAt = -1;
    // The new records' histogram, counted as they are written: most scores
    // lie in the last bin, which takes the live records not counted below
    // it once the walk is done (every record but a dead root is live).
    uint16_t* bins = nullptr;
    int32_t numBins = 0;
    int32_t belowTop = 0;
    int32_t deadRoots = 0;
    // New records on word-end arcs whose last state is live, in the order
    // written: their word ends are offered once the frame's best is known.
    FastWordEndHyp* ends = nullptr;
    int32_t endCount = 0;
};

// What the walk asks of the acoustic model for every record, read once a
// walk: stores of the records' byte fields may alias anything, so fields
// read through the model on each ask would be read again after every store.
struct Scorer {
    AM* model;
    const uint16_t* stateIds;   // phone models x states per model
    int32_t numModels;
    int32_t stride;
    const int16_t* cache;
    int32_t scored;

    // Without a cache every ask goes to the model.
    explicit Scorer(AM* am)
        : model(am), stateIds(static_cast<const uint16_t*>(am->modelToState.data)),
          numModels(am->numPhoneModels), stride(am->statesPerModel), cache(am->cache),
          scored(am->cache != nullptr ? am->numScoredStates : 0)
    {
    }

    // The states of a phone model (AM_GetModelStateIds).
    const uint16_t* statesOf(int32_t phoneModel) const
    {
        if (phoneModel >= numModels)
            return nullptr;
        return stateIds + static_cast<size_t>(phoneModel) * static_cast<uint32_t>(stride);
    }

    // An arc whose model the acoustic model does not know scores as dead. A
    // state is scored once a frame: later asks read the model's cache.
    int32_t score(const uint16_t* states, int32_t s) const
    {
        if (states == nullptr)
            return kDead;
        const uint16_t id = states[s];
        if (id < scored) {
            const int16_t c = cache[id];
            if (c != kAMNotComputed)
                return c;
        }
        return AM_GetStateScore(model, id);
    }
};

template <bool TwoStates>
int32_t lastState(const FastHyp& h)
{
    return TwoStates ? h.score1 : h.score0;
}

// The new score of a state from its candidate, or dead above the limit
// (the threshold, and never a dead candidate).
int16_t advance(int32_t limit, int32_t prev, int32_t candidate, int32_t score)
{
    return candidate > limit ? kDead : live(candidate - prev + score);
}

// Records are ordered by arc, then by depth: a word end of a cut-short
// path carries one record per phone it has run on through.
int32_t keyOf(int32_t arc, int32_t depth) { return arc * 256 + depth; }
int32_t deeper(int32_t depth) { return std::min(depth + 1, 255); }

// A tree whose paths were cut short at the depth limit: its word ends run
// on through the rest of their prons' phones, which the pron cache holds.
bool runsOn(const FastDecoder* d) { return d->pronCache != nullptr && LexTree_GetHeaderWord(d->tree) != 0; }

// The pron's expanded phone at position i, or -1 when it has none there.
int32_t expandedPhone(PronCache* cache, uint16_t pron, int32_t i)
{
    const uint16_t* expanded = nullptr;
    int32_t length = 0;
    PronCache_GetPronInfo(cache, pron, nullptr, &expanded, &length);
    if (expanded == nullptr || i < 0 || i >= length)
        return -1;
    return expanded[i];
}

// The pron's phone count, -1 unknown.
int32_t pronLength(PronCache* cache, uint16_t pron)
{
    const uint16_t* expanded = nullptr;
    int32_t length = -1;
    PronCache_GetPronInfo(cache, pron, nullptr, &expanded, &length);
    return length;
}

// Feeders of one tree, walked downwards: the live inner hypotheses whose
// last state can enter their children.
template <bool TwoStates>
struct Feeders {
    const LexArc* arcs;
    const FastHyp* old;
    int32_t lo;
    int32_t next;       // index of the next candidate feeder (descending)
    int32_t phonePenalty;
    int32_t threshold;
    int32_t wordPenalty;
    int32_t frame;
    int32_t first = 0;  // child range of the current feeder
    int32_t child = -1; // current child, descending; -1 none
    int32_t entry = 0;
    int32_t depth = 0;
    bool fromRoot = false;

    bool feeds(const FastHyp& h, int32_t* value) const
    {
        if (h.arc == 0) {
            if (frame == 0 || h.score0 >= kDead)
                return false;
            *value = h.score0 + wordPenalty + phonePenalty;
        } else {
            if (lex_tree::isWordEnd(arcs[h.arc]))
                return false;
            const int32_t last = lastState<TwoStates>(h);
            if (last >= kDead)
                return false;
            *value = last + phonePenalty;
        }
        return *value <= threshold;
    }

    int32_t key() const { return child >= 0 ? keyOf(child, deeper(depth)) : -1; }

    // Moves to the next child arc (descending); false when none is left.
    bool step()
    {
        if (child > first) {
            --child;
            return true;
        }
        return nextRange();
    }

    // Moves to the next feeder's children [first, child]; false when no
    // feeder is left.
    bool nextRange()
    {
        while (next >= lo) {
            const FastHyp& h = old[next--];
            int32_t value = 0;
            if (!feeds(h, &value))
                continue;
            const int32_t begin = arcs[h.arc].next;
            const int32_t end = lex_tree::childEnd(arcs, h.arc);
            if (end <= begin)
                continue;
            first = begin;
            child = end - 1;
            entry = value;
            depth = h.depth;
            fromRoot = h.arc == 0;
            return true;
        }
        child = -1;
        return false;
    }
};

// Word ends of cut-short paths, walked downwards: each live one that has
// not yet run through its pron enters the pron's next phone on its own arc.
template <bool TwoStates>
struct RunOns {
    const LexArc* arcs;
    const FastHyp* old;
    int32_t lo;
    int32_t next;
    int32_t phonePenalty;
    int32_t threshold;
    int32_t from;       // the depth from which word ends run on
    PronCache* cache;
    int32_t arc = -1;   // the next phone's record: arc, depth, entry, model
    int32_t depth = 0;
    int32_t entry = 0;
    int32_t phone = -1;

    int32_t key() const { return arc >= 0 ? keyOf(arc, depth) : -1; }

    bool step()
    {
        while (next >= lo) {
            const FastHyp& h = old[next--];
            if (h.arc == 0 || !lex_tree::isWordEnd(arcs[h.arc]) || h.depth < from || h.depth >= 255)
                continue;
            const int32_t last = lastState<TwoStates>(h);
            if (last >= kDead || last + phonePenalty > threshold)
                continue;
            const int32_t model = expandedPhone(cache, arcs[h.arc].next, h.depth);
            if (model < 0)
                continue;
            arc = h.arc;
            depth = h.depth + 1;
            entry = last + phonePenalty;
            phone = model;
            return true;
        }
        arc = -1;
        return false;
    }
};

// The look-ahead of a tree without one: arc indices are 16-bit.
const uint8_t kNoLookahead[0x10000] = {};

// What a walk needs of the frame and the tree.
struct TreeView {
    const LexArc* arcs;
    const uint8_t* bytes;   // look-ahead (zeros for a tree without)
    Scorer scorer;
    int32_t prev;
    int32_t threshold;
    int32_t limit;          // the threshold, and never a dead candidate
    int32_t phonePenalty;

    TreeView(const FrameWalk& w, int32_t t)
        : arcs(LexTree_GetArcs(w.d->tree, t)), bytes(lookaheadOf(w.d->tree, t)), scorer(w.model),
          prev(w.prev), threshold(w.threshold), limit(std::min(w.threshold, kDead - 1)),
          phonePenalty(w.d->phonePenalty)
    {
    }

    static const uint8_t* lookaheadOf(const LexTree* tree, int32_t t)
    {
        const uint8_t* bytes = LexTree_GetLookaheadScores(tree, t);
        return bytes != nullptr ? bytes : kNoLookahead;
    }

    int32_t byteOf(int32_t arc) const { return bytes[arc]; }
};

// An old record's scores a frame on: its first state stays or is entered
// (fed), its second stays or is entered from the first. Stored scores never
// pass kDead, and a dead one plus the byte stays dead.
template <bool TwoStates>
[[gnu::always_inline]] inline FastHyp carry(const TreeView& v, const FastHyp& o, bool fed, int32_t entry, int32_t byte, const uint16_t* states)
{
    FastHyp h{};
    int32_t c0 = o.score0;
    if (fed)
        c0 = std::min(c0, entry + byte);
    h.score0 = advance(v.limit, v.prev, c0, v.scorer.score(states, 0));
    h.score1 = kDead;
    if (TwoStates) {
        const int32_t c1 = std::min<int32_t>(o.score1, o.score0 + byte);
        h.score1 = advance(v.limit, v.prev, c1, v.scorer.score(states, 1));
    }
    h.depth = o.depth;
    return h;
}

// The root's record, always kept.
FastHyp carryRoot(const TreeView& v, FrameWalk& w, const FastHyp& o, const uint16_t* states)
{
    FastHyp h{};
    h.score0 = o.score0 < kDead ? advance(v.limit, v.prev, o.score0, v.scorer.score(states, 0)) : kDead;
    h.score1 = kDead;
    h.depth = o.depth;
    w.deadRoots += h.score0 >= kDead;
    return h;
}

// A record entered on an arc (or a later phone) without one; with delayed
// frames a word is started, or run on, only when its model fits the frames
// ahead (startsWord). False when it is not made or dead.
[[gnu::always_inline]] inline bool enter(const TreeView& v, const FrameWalk& w, FastHyp& h, int32_t c0, bool startsWord, const uint16_t* states,
           int32_t depth)
{
    const bool fits = !w.averaged || !startsWord || states == nullptr ||
                      c0 - v.prev + AM_ScoreStateAgainstAverage(w.model, states[0]) <= w.averageLimit;
    if (c0 > v.threshold || !fits)
        return false;
    h.score0 = live(c0 - v.prev + v.scorer.score(states, 0));
    h.score1 = kDead;
    h.depth = static_cast<uint8_t>(depth);
    return h.score0 < kDead;
}

// The records a walk writes, from the buffer's end downwards. What the frame
// keeps of them (bests, histogram, word ends) is taken once a tree is walked
// (tallyTree): the walk keeps few values live that way.
struct Writer {
    FastHyp* buf;
    int32_t write;
    int32_t hi;   // the tree's old records lie below: a write above needs no check

    Writer(const FrameWalk& w, int32_t oldEnd) : buf(w.d->hyps), write(w.write), hi(oldEnd) {}

    void done(FrameWalk& w) const { w.write = write; }

    // False when the record would reach one not yet read (at or below
    // unread): the buffer is full.
    [[gnu::always_inline]] bool put(FastHyp h, int32_t arc, int32_t unread)
    {
        if (write <= hi && write - 1 <= unread) [[unlikely]]
            return false;
        place(h, arc);
        return true;
    }

    // A write known to stay above every record not yet read.
    [[gnu::always_inline]] void place(FastHyp h, int32_t arc)
    {
        FastHyp* const r = buf + --write;
        r->arc = static_cast<uint16_t>(arc);
        r->score0 = h.score0;
        r->score1 = h.score1;
        r->best = (h.score1 < kDead && h.score1 <= h.score0) ? 1 : 0;
        r->depth = h.depth;
    }
};

constexpr FastArcSlot kSlotAtRest{kFastNoEntry, 0, 0};

void restSlots(FastArcSlot* slots, int32_t n) { std::fill(slots, slots + n, kSlotAtRest); }

// Slots for the largest plain tree; without them every tree is walked
// record by record.
void reserveSlots(FastDecoder* d)
{
    uint32_t most = 0;
    for (int32_t t = 0; t < LexTree_GetNumTrees(d->tree); ++t)
        most = std::max(most, d->tree->arcsInUse[t]);
    if (most <= static_cast<uint32_t>(d->arcSlotCap))
        return;
    DVKMem_Free(d->arcSlots);
    d->arcSlotCap = 0;
    d->arcSlots = most <= 0x10000u ? static_cast<FastArcSlot*>(DVKMem_Calloc(most * sizeof(FastArcSlot))) : nullptr;
    if (d->arcSlots == nullptr)
        return;
    d->arcSlotCap = static_cast<int32_t>(most);
    restSlots(d->arcSlots, d->arcSlotCap);
}

// One tree without run-on, arc by arc: the entries the old records
// old[lo..hi) offer their children are spread over the arcs' slots, then
// every arc in use is stepped from the highest down, its old record read
// as the walk comes to it. A tree with few live records, one whose arcs the
// slots cannot hold or whose new records could reach the older trees'
// unread ones is left to the walk by records (false, nothing written).
template <bool TwoStates>
bool walkArcsOfTree(FrameWalk& w, int32_t t, int32_t lo, int32_t hi)
{
    FastDecoder* d = w.d;
    const int32_t n = static_cast<int32_t>(d->tree->arcsInUse[t]);
    const FastHyp* buf = d->hyps;
    const int64_t percent = d->arcWalkPercent;
    if (hi <= lo || n < 1 || n > d->arcSlotCap || static_cast<int64_t>(hi - lo) * 100 < n * percent ||
        w.write - n < lo || buf[lo].arc != 0)
        return false;
    const TreeView v(w, t);
    // A model's states lie states-per-model apart: a constant here.
    constexpr int32_t kStride = TwoStates ? 2 : 1;
    if (v.scorer.stride != kStride)
        return false;
    const auto statesOf = [ids = v.scorer.stateIds, models = v.scorer.numModels](int32_t model) {
        return model < models ? ids + model * kStride : nullptr;
    };
    const LexArc* arcs = v.arcs;
    FastArcSlot* slots = d->arcSlots;
    const Feeders<TwoStates> feed{arcs, buf, lo, hi - 1, v.phonePenalty, v.threshold, d->wordPenalty, d->frameIndex};
    // Old records lie in ascending arc order, and the root's record first;
    // anything else, or a child range outside the arcs in use, is left to
    // the walk by records.
    int32_t above = n;
    for (int32_t i = hi - 1; i >= lo; --i) {
        const FastHyp& o = buf[i];
        if (o.arc >= above) {
            restSlots(slots, n);
            return false;
        }
        above = o.arc;
        int32_t value = 0;
        if (!feed.feeds(o, &value))
            continue;
        const int32_t begin = arcs[o.arc].next;
        const int32_t end = lex_tree::childEnd(arcs, o.arc);
        if (end <= begin)
            continue;
        if (begin < 1 || end > n) {
            restSlots(slots, n);
            return false;
        }
        const auto from = static_cast<uint16_t>(deeper(o.depth) | (o.arc == 0 ? 0x100 : 0));
        for (int32_t c = begin; c < end; ++c) {
            slots[c].entry = value;
            slots[c].from = from;
        }
    }
    Writer out(w, hi);
    // The root's record lies at lo, below every arc stepped here.
    int32_t oi = hi - 1;
    for (int32_t arc = n - 1; arc > 0; --arc) {
        const FastArcSlot e = slots[arc];
        const bool had = buf[oi].arc == arc;
        if (e.entry == kFastNoEntry && !had)
            continue;
        slots[arc].entry = kFastNoEntry;
        const LexArc node = arcs[arc];
        const int32_t byte = v.byteOf(arc);
        const uint16_t* states = statesOf(node.model & kLexArcModelMask);
        FastHyp h{};
        bool keep = false;
        if (had) {
            // Unfed, the entry lies above every old score.
            h = carry<TwoStates>(v, buf[oi--], true, e.entry, byte, states);
            keep = std::min(h.score0, h.score1) < kDead;
        } else {
            keep = enter(v, w, h, e.entry + byte, (e.from & 0x100) != 0, states, e.from & 0xFF);
        }
        if (keep)
            out.place(h, arc);
    }
    out.place(carryRoot(v, w, buf[lo], v.scorer.statesOf(arcs[0].model & kLexArcModelMask)), 0);
    out.done(w);
    return true;
}

// What the frame keeps of a tree's new records buf[to..from), taken in the
// order they were written (descending).
template <bool TwoStates>
void tallyTree(FrameWalk& w, const LexArc* arcs, int32_t from, int32_t to)
{
    const FastHyp* buf = w.d->hyps;
    int32_t low1 = w.low1;
    int32_t low2 = w.low2;
    int32_t lowAt = w.lowAt;
    uint16_t* bins = w.bins;
    const int32_t topBin = w.numBins > 0 ? w.numBins - 1 : INT32_MIN;   // without bins none lies below it
    int32_t belowTop = w.belowTop;
    FastWordEndHyp* ends = w.ends;
    int32_t endCount = w.endCount;
    // Only a record whose best score lies below `low` can change the two
    // lowest or fall in a bin below the last; past a frame's first records
    // few do.
    const int32_t binned = std::min(topBin, kDead);
    const auto lowOf = [&] { return std::max({low2, low1 + 1, binned}); };
    int32_t low = lowOf();
    for (int32_t i = from - 1; i >= to; --i) {
        const FastHyp h = buf[i];
        const int32_t b = std::min(h.score0, h.score1);
        if (b < low) [[unlikely]] {
            low2 = b < low1 ? low1 : std::min(low2, b);
            lowAt = b <= low1 ? i : lowAt;
            low1 = std::min(low1, b);
            if (b < binned) {
                ++belowTop;
                if (bins[std::max<int32_t>(b, 0)] < 0xFFFF)
                    ++bins[std::max<int32_t>(b, 0)];
            }
            low = lowOf();
        }
        // A word end whose last state is dead ends no word this frame. The
        // slot is written either way (there is one for every record).
        const LexArc node = arcs[h.arc];
        const int32_t last = lastState<TwoStates>(h);
        ends[endCount] = {static_cast<int16_t>(last), node.next, h.depth};
        endCount += lex_tree::isWordEnd(node) && last < kDead;
    }
    w.low1 = low1;
    w.low2 = low2;
    w.lowAt = lowAt;
    w.belowTop = belowTop;
    w.endCount = endCount;
}

// One tree without run-on: old records old[lo..hi), new records written
// below w.write. The feeders' child ranges come in descending order, so the
// old records above the next range run on unfed and the range is merged
// with the old records inside it.
template <bool TwoStates>
bool walkPlainTree(FrameWalk& w, int32_t t, int32_t lo, int32_t hi)
{
    FastDecoder* d = w.d;
    const TreeView v(w, t);
    const LexArc* arcs = v.arcs;
    const FastHyp* buf = d->hyps;
    Feeders<TwoStates> feed{arcs, buf, lo, hi - 1, v.phonePenalty, v.threshold, d->wordPenalty, d->frameIndex};
    Writer out(w, hi);
    int32_t oi = hi - 1;
    bool ranged = feed.nextRange();
    for (;;) {
        // Old records above the range (all that are left without one).
        const int32_t stop = ranged ? feed.child + 1 : 0;
        while (oi >= lo && buf[oi].arc >= stop) {
            const FastHyp o = buf[oi--];
            // Read once: a record's byte stores may alias the arc.
            const LexArc node = arcs[o.arc];
            const uint16_t* states = v.scorer.statesOf(node.model & kLexArcModelMask);
            FastHyp h{};
            if (o.arc == 0) {
                h = carryRoot(v, w, o, states);
            } else {
                h = carry<TwoStates>(v, o, false, 0, v.byteOf(o.arc), states);
                if (std::min(h.score0, h.score1) >= kDead)
                    continue;
            }
            if (!out.put(h, o.arc, std::max(oi, feed.next))) {
                out.done(w);
                return false;
            }
        }
        if (!ranged)
            break;
        const int32_t first = feed.first;
        const int32_t entry = feed.entry;
        const int32_t depth = deeper(feed.depth);
        const bool fromRoot = feed.fromRoot;
        for (int32_t arc = feed.child; arc >= first; --arc) {
            const LexArc node = arcs[arc];
            const int32_t byte = v.byteOf(arc);
            const uint16_t* states = v.scorer.statesOf(node.model & kLexArcModelMask);
            FastHyp h{};
            bool keep = false;
            if (oi >= lo && buf[oi].arc == arc) {
                h = carry<TwoStates>(v, buf[oi--], true, entry, byte, states);
                keep = std::min(h.score0, h.score1) < kDead;
            } else {
                keep = enter(v, w, h, entry + byte, fromRoot, states, depth);
            }
            // The next range is found before the range's last record is
            // written: the feeders passed over on the way are read.
            if (arc == first)
                ranged = feed.nextRange();
            if (keep && !out.put(h, arc, std::max(oi, feed.next))) {
                out.done(w);
                return false;
            }
        }
    }
    out.done(w);
    return true;
}

// One tree whose word ends run on through their prons' later phones: the
// feeders' children, the run-on phones and the old records merged by arc,
// then depth.
template <bool TwoStates>
bool walkRunOnTree(FrameWalk& w, int32_t t, int32_t lo, int32_t hi)
{
    FastDecoder* d = w.d;
    const TreeView v(w, t);
    const LexArc* arcs = v.arcs;
    const uint32_t* depthTable = LexTree_GetDepthTable(d->tree, t);
    // Levels below the deepest hold no arcs: every arc lies above them.
    const uint32_t deepest = d->tree->deepestLevel[t];
    const uint32_t depthCapacity = d->tree->depthCapacity[t];
    const FastHyp* buf = d->hyps;
    Feeders<TwoStates> feed{arcs, buf, lo, hi - 1, v.phonePenalty, v.threshold, d->wordPenalty, d->frameIndex};
    feed.step();
    RunOns<TwoStates> more{arcs, buf, lo, hi - 1, v.phonePenalty, v.threshold, word(663), d->pronCache};
    more.step();
    int32_t feedKey = feed.key();
    int32_t moreKey = more.key();
    Writer out(w, hi);
    int32_t oi = hi - 1;
    for (;;) {
        const int32_t oldKey = oi >= lo ? keyOf(buf[oi].arc, buf[oi].depth) : -1;
        const int32_t key = std::max(oldKey, std::max(feedKey, moreKey));
        if (key < 0)
            break;
        const int32_t arc = key >> 8;
        const int32_t depth = key & 255;
        const bool fedByTree = feedKey == key;
        const bool fedByRunOn = moreKey == key;
        const int32_t entry = fedByTree ? feed.entry : more.entry;
        // A record past its arc's own level is on one of the pron's later
        // phones: that phone's model, and no look-ahead rise (the arc's was
        // taken on entering it).
        const bool pastArc = arc != 0 && (static_cast<uint32_t>(depth) > deepest ||
                                          static_cast<uint32_t>(depth) >= depthCapacity ||
                                          static_cast<uint32_t>(arc) < depthTable[depth]);
        const LexArc node = arcs[arc];
        int32_t byte = 0;
        const uint16_t* states = nullptr;
        if (!pastArc) {
            byte = v.byteOf(arc);
            states = v.scorer.statesOf(node.model & kLexArcModelMask);
        } else {
            const int32_t phone = fedByRunOn ? more.phone : expandedPhone(d->pronCache, node.next, depth - 1);
            if (phone >= 0)
                states = v.scorer.statesOf(phone);
        }
        FastHyp h{};
        bool keep = true;
        if (oldKey == key) {
            const FastHyp& o = buf[oi--];
            if (arc == 0) {
                h = carryRoot(v, w, o, states);
            } else {
                h = carry<TwoStates>(v, o, fedByTree || fedByRunOn, entry, byte, states);
                keep = std::min(h.score0, h.score1) < kDead;
            }
        } else {
            keep = enter(v, w, h, entry + byte, (fedByTree && feed.fromRoot) || fedByRunOn, states, depth);
        }
        if (fedByTree) {
            feed.step();
            feedKey = feed.key();
        }
        if (fedByRunOn) {
            more.step();
            moreKey = more.key();
        }
        if (keep && !out.put(h, arc, std::max(oi, std::max(feed.next, more.next)))) {
            out.done(w);
            return false;
        }
    }
    out.done(w);
    return true;
}

// The walk built for the tree's kind and the model's states per phone.
bool walkTree(FrameWalk& w, int32_t t, int32_t lo, int32_t hi, bool runOn)
{
    const int32_t from = w.write;
    const LexArc* arcs = LexTree_GetArcs(w.d->tree, t);
    // A full buffer fails the frame; what was written is tallied still (the
    // histogram is kept).
    if (w.d->statesPerModel == 2) {
        const bool walked = runOn ? walkRunOnTree<true>(w, t, lo, hi)
                                  : walkArcsOfTree<true>(w, t, lo, hi) || walkPlainTree<true>(w, t, lo, hi);
        tallyTree<true>(w, arcs, from, w.write);
        return walked;
    }
    const bool walked = runOn ? walkRunOnTree<false>(w, t, lo, hi)
                              : walkArcsOfTree<false>(w, t, lo, hi) || walkPlainTree<false>(w, t, lo, hi);
    tallyTree<false>(w, arcs, from, w.write);
    return walked;
}

}  // namespace

void FastIso_Install(FastDecoder* d)
{
    d->isoUttInit = FastIso_UttInit;
    d->isoUttFinish = FastIso_UttFinish;
    d->isoGetChoicesAndScores = FastIso_GetChoicesAndScores;
    d->isoGetPartialResult = FastIso_GetPartialResult;
    d->isoCloneWordGraph = FastIso_CloneWordGraph;
    d->isoComputeCRC = FastIso_ComputeCRC;
    d->isoProcessFrame = FastIso_ProcessFrame;
    d->getChoice = Fast_GetChoice;
}

int32_t FastIso_ComputeThreshold(FastDecoder* d, int32_t t)
{
    const int32_t prev = d->prevBest;
    t = std::min(t, prev + d->beam16);
    if (d->crossScore < kDecoderNoScore) {
        const int64_t diff = static_cast<int64_t>(d->frameBest) - d->crossScore + d->offset;
        if (diff > word(937))
            t -= static_cast<int32_t>(std::min<int64_t>(diff - word(937), 0x7FFF));
        d->crossScore = kDecoderNoScore;
    }
    const int32_t floor = std::max(prev, 0);
    if (t < floor)
        return t;
    int32_t h = Histogram_GetPruneThreshold(d->histogram, d->hypCap, floor, t);
    if (h < floor + word(581))
        h = floor + word(581);
    const int32_t w589 = word(589);
    if (w589 < d->beam16 && d->bestWordEnd < kDead) {
        double factor = 0;
        const uint32_t parts[2] = {BrevitParam_Word(592), BrevitParam_Word(593)};
        std::memcpy(&factor, parts, sizeof factor);
        const double extra = factor * (d->bestWordEnd - prev);
        const double bound = static_cast<double>(prev) + w589 + static_cast<int64_t>(extra);
        if (bound < h)
            h = static_cast<int32_t>(bound);
    }
    const int32_t w590 = word(590);
    if (d->bestWordEnd + d->wordPenalty16 > d->secondBest || w590 < 1 || !AM_IsSilenceFrame(d->base.model))
        return h;
    return std::max(h - w590, prev);
}

namespace {

// The table's worst entry (the first of the highest score) and its score,
// known while the table is full and unchanged since it was found.
struct WorstWordEnd {
    bool known = false;
    int32_t at = -1;
    int32_t score = kDead;
};

// The full table's worst entry.
WorstWordEnd worstOf(const FastDecoder* d)
{
    const FastWordEnd* e = d->wordEnds;
    int32_t worst = 0;
    for (int32_t i = 1; i < d->wordEndCount; ++i)
        if (e[i].score > e[worst].score)
            worst = i;
    return {true, worst, e[worst].score};
}

// Enters a live word end into the table (the frame's bests already hold it).
__attribute__((noinline)) void placeWordEnd(FastDecoder* d, uint16_t pron, int16_t s, WorstWordEnd& worstSeen)
{
    FastWordEnd* e = d->wordEnds;
    if (d->wordEndCount >= d->wordEndCap && d->wordEndCount > 0) {
        if (!worstSeen.known)
            worstSeen = worstOf(d);
        // Worse than the worst entry: neither a new entry nor a lower score
        // for one already there (which is at most the worst).
        if (s > worstSeen.score)
            return;
    }
    worstSeen.known = false;
    for (int32_t i = 0; i < d->wordEndCount; ++i)
        if (e[i].pron == pron) {
            e[i].score = std::min(e[i].score, s);
            return;
        }
    if (d->wordEndCount < d->wordEndCap) {
        e[d->wordEndCount++] = {pron, s};
        return;
    }
    int32_t worst = -1;
    for (int32_t i = 0; i < d->wordEndCount; ++i)
        if (worst < 0 || e[i].score > e[worst].score)
            worst = i;
    if (worst < 0)
        return;
    if (s < e[worst].score || (s == e[worst].score && pron < e[worst].pron))
        e[worst] = {pron, s};
}

// Offers of word ends scored by their last state and the penalty alone. No
// such score lies below the frame's best (every last state is at least the
// best of the records), so the window stays fixed, and an offer behind a
// full table's worst entry needs no call. Returns whether any was in the
// window.
bool offerPlainWordEnds(FastDecoder* d, const FastWordEndHyp* ends, int32_t count, int16_t& bestWordEnd,
                        int16_t& frameBest)
{
    const int32_t limit = frameBest + d->wordEndWindow;
    const int32_t penalty = d->wordEndPenalty;
    WorstWordEnd worstSeen;
    // The highest last state an offer may have and still enter the table.
    int32_t cut = kDead - 1 - penalty;
    const auto refreshCut = [&] {
        cut = kDead - 1 - penalty;
        if (d->wordEndCount < d->wordEndCap || d->wordEndCount == 0)
            return;
        if (!worstSeen.known)
            worstSeen = worstOf(d);
        cut = std::min(cut, worstSeen.score - penalty);
    };
    refreshCut();
    bool alive = false;
    int32_t lowest = kDead;
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t last = ends[k].last;
        const bool in = last < limit;
        alive |= in;
        lowest = std::min(lowest, in ? last : kDead);
        if (in && last <= cut) {
            placeWordEnd(d, ends[k].pron, static_cast<int16_t>(last + penalty), worstSeen);
            refreshCut();
        }
    }
    const int16_t s = live(lowest + penalty);
    bestWordEnd = std::min(bestWordEnd, s);
    frameBest = std::min(frameBest, s);
    return alive;
}

// Most word ends of a frame fall behind a full table's worst entry: those
// are turned away here, without a call.
inline void insertWordEnd(FastDecoder* d, uint16_t pron, int32_t score, WorstWordEnd& worstSeen,
                          int16_t& bestWordEnd, int16_t& frameBest)
{
    const int16_t s = live(score);
    if (s >= kDead)
        return;
    bestWordEnd = std::min(bestWordEnd, s);
    frameBest = std::min(frameBest, s);
    if (worstSeen.known && s > worstSeen.score)
        return;
    placeWordEnd(d, pron, s, worstSeen);
}

}  // namespace

void FastIso_InsertWordEnd(FastDecoder* d, uint16_t pron, int32_t score)
{
    WorstWordEnd unknown;
    insertWordEnd(d, pron, score, unknown, d->bestWordEnd, d->frameBest);
}

int32_t FastIso_ProcessFrame(FastDecoder* d, const uint8_t* frame, const int32_t* sideValue)
{
    AM* model = d->base.model;
    if (d->state == kDecoderStateNoHypothesis) {
        d->offset = kDecoderNoScore;
        ++d->frameIndex;
        return d->state;
    }
    const int16_t side = static_cast<int16_t>(sideValue != nullptr ? *sideValue : 0);
    AM_NewFrame(model, frame, &side, d->base.scoringSet, d->frameIndex, 1);
    d->prevBest = d->frameBest;
    const int32_t prev = d->prevBest;
    const int32_t proposal = std::min<int32_t>(d->bestWordEnd + d->wordEndBeam, kDead);
    d->threshold = static_cast<int16_t>(std::clamp(FastIso_ComputeThreshold(d, proposal), -0x8000, 0x7FFF));
    if (prev < kDead)
        d->offset += prev;
    d->frameBest = d->secondBest = d->bestWordEnd = kDead;

    // Word ends stay in silence until the utterance ends.
    const int32_t silence = AM_GetStateScore(model, d->silenceState);
    int32_t kept = 0;
    for (int32_t i = 0; i < d->wordEndCount; ++i) {
        const int16_t s = live(d->wordEnds[i].score + silence - prev);
        if (s >= kDead)
            continue;
        d->wordEnds[kept++] = {d->wordEnds[i].pron, s};
        d->bestWordEnd = std::min(d->bestWordEnd, s);
        d->frameBest = std::min(d->frameBest, s);
    }
    d->wordEndCount = kept;

    if (prev >= kDead) {
        AM_EndFrame(model, 0, nullptr);
        d->offset = kDecoderNoScore;
        ++d->frameIndex;
        d->state = kDecoderStateNoHypothesis;
        return d->state;
    }

    // Old records per tree, in tree order.
    const int32_t trees = LexTree_GetNumTrees(d->tree);
    // Every tree's records start at its root, which is always kept.
    int32_t begin[kLexTreeMaxTrees + 1] = {};
    if (trees > 1)
        for (int32_t i = 0, t = -1; i < d->hypCount; ++i)
            if (d->hyps[i].arc == 0 && t + 1 < trees)
                begin[++t] = i;
    begin[trees] = d->hypCount;
    FrameWalk w{d, model, prev, d->threshold, d->hypCapacity, word(103) > 0, word(878)};
    Histogram* histogram = d->histogram;
    if (histogram->numBins > 0) {
        Histogram_Clear(histogram);
        w.bins = histogram->bins;
        w.numBins = histogram->numBins;
    }
    w.ends = d->endHyps;
    const bool runOn = runsOn(d);
    if (!runOn)
        reserveSlots(d);
    for (int32_t t = trees - 1; t >= 0; --t)
        if (!walkTree(w, t, begin[t], begin[t + 1], runOn)) {
            AM_EndFrame(model, 0, nullptr);
            d->state = kDecoderStateFailed;
            d->hypCount = 0;
            d->wordEndCount = 0;
            return d->state;
        }
    if (w.numBins > 0) {
        const int32_t counted = d->hypCapacity - w.write - w.deadRoots;
        uint16_t& top = histogram->bins[w.numBins - 1];
        top = static_cast<uint16_t>(std::min<uint32_t>(top + static_cast<uint32_t>(counted - w.belowTop), 0xFFFF));
        histogram->count += counted;
    }

    // Bests: the word ends' best against the new records' two lowest.
    const int32_t count = d->hypCapacity - w.write;
    d->bestHyp = -1;
    if (w.low1 < d->frameBest) {
        d->secondBest = static_cast<int16_t>(std::min<int32_t>(d->frameBest, w.low2));
        d->frameBest = static_cast<int16_t>(w.low1);
        d->bestHyp = w.lowAt - w.write;
    } else {
        d->secondBest = static_cast<int16_t>(w.low1);
    }

    // Word ends, in tree and arc order (the reverse of the walk's).
    bool wordEndAlive = false;
    Voc* vocabulary = word(315) == 0 ? d->base.vocabulary : nullptr;
    WorstWordEnd worstSeen;
    int16_t bestWordEnd = d->bestWordEnd;
    int16_t frameBest = d->frameBest;
    const int32_t window = d->wordEndWindow;
    const int32_t wordEndPenalty = d->wordEndPenalty;
    // Word ends carry the look-ahead the tree's arcs took off the way in.
    const bool lookaheadStep = word(946) != 0;
    const bool wordLookahead = word(969) != 0;
    if (vocabulary == nullptr && !runOn && !lookaheadStep) {
        wordEndAlive = offerPlainWordEnds(d, w.ends, w.endCount, bestWordEnd, frameBest);
    } else {
        for (int32_t k = w.endCount - 1; k >= 0; --k) {
            const FastWordEndHyp& end = w.ends[k];
            const int32_t last = end.last;
            if (last >= static_cast<int32_t>(frameBest) + window)
                continue;
            // A cut-short path ends its word only once it has run through the
            // whole pron.
            if (runOn && end.depth != pronLength(d->pronCache, end.pron))
                continue;
            wordEndAlive = true;
            int32_t score = last + wordEndPenalty;
            if (lookaheadStep) {
                score += d->bestLookahead;
            } else if (vocabulary != nullptr) {
                const int32_t active = Voc_GetActiveId(vocabulary, Voc_PronIdToVocId(vocabulary, end.pron));
                score += Voc_ScoreNGram(vocabulary, d->left, d->leftCount, active);
                if (wordLookahead)
                    score += d->bestLookahead - LexTree_GetWordLookaheadScore(vocabulary, active, 0);
            }
            insertWordEnd(d, end.pron, score, worstSeen, bestWordEnd, frameBest);
        }
    }
    d->bestWordEnd = bestWordEnd;
    d->frameBest = frameBest;
    if (!wordEndAlive && d->firstNoWordEnd < 0)
        d->firstNoWordEnd = d->frameIndex;

    std::memmove(d->hyps, d->hyps + w.write, static_cast<size_t>(count) * sizeof(FastHyp));
    d->hypCount = count;
    d->nothingToExtend = 1;
    for (int32_t i = 0; i < count; ++i)
        if (d->hyps[i].arc != 0 || (i == 0 && d->hyps[0].score0 < kDead)) {
            d->nothingToExtend = 0;
            break;
        }
    if (d->base.rejectionOn)
        Decoder_AccumulateRejectionScore(&d->base);
    AM_EndFrame(model, 0, nullptr);
    ++d->frameIndex;
    UttDet_ProcessFrame(&d->endPointer, d->bestWordEnd == d->frameBest ? 1 : 0);
    const bool ended = UttDet_IsEndFound(&d->endPointer) != 0 ||
                       (d->mode == 1 && d->endOption != 0 && d->nothingToExtend);
    d->state = ended ? kDecoderStateFinished : kDecoderStateRunning;
    if (word(192) != 0)
        FastIso_ComputeCRC(d);
    return d->state;
}
