#include "core/brevit/search/linch_recombine.h"

#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/linch_decoder.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Phones of a pron the pruning weighs: a longer pron's later phones keep
// every record.
constexpr int32_t kLinChPrunePhones = 48;
// Records are weighed every fourth frame: a dominated state then lives a few
// frames longer, but weighing every frame cost more than those frames did.
constexpr uint32_t kLinChPruneEvery = 4;
// The longest choice list whose alternatives the pruning keeps whole.
constexpr uint32_t kLinChMostKept = 1024;
// Group slots of the offer table; past half of them a frame's offers all go
// in.
constexpr uint32_t kLinChOfferGroups = 1024;
// Past this K offers are not weighed (the records still are).
constexpr int32_t kLinChMostOfferKept = 64;

struct LinChOfferGroup {
    uint32_t epoch;
    int32_t count;
    uint64_t key;
    int16_t dearest;  // the dearest of the costs kept
};

// Per constraint, the key class of every class id from its first to its last
// listed one (0: the class keys on its own), so a record's group is one
// read. Scratch for the weighing is kept between frames.
struct LinChRecombineTable {
    int32_t constraintCount;
    int32_t* starts;        // constraintCount + 1 entries into keys
    uint32_t* firstIds;     // per constraint, the class id of its first key entry
    uint32_t* keys;
    int32_t keep;           // K: the cheapest states of a group kept
    int16_t* cheapest;      // per phone and state, the K cheapest costs
    int32_t counts[2 * kLinChPrunePhones];
    uint64_t* groups;       // per record of the pron weighed, its group
    int32_t groupCapacity;
    // The frame's offers by group and pron: the K cheapest classes offered.
    uint32_t epoch;         // the list's
    uint32_t frames;
    LinChOfferGroup* offers;
    int16_t* offerCosts;    // K per group slot
    uint64_t* offerIds;     // positions, K per group slot
    int32_t offerGroupsUsed;
    // Offers to groups, held in their order until the list's last offer:
    // most turn out beaten, and are never added.
    LinChNewWord* held;
    uint32_t* heldGroups;   // each one's group slot
    int32_t heldCount;
    int32_t heldCapacity;
};

namespace {

ClassPairConstraint* asPair(Constraint* con) { return reinterpret_cast<ClassPairConstraint*>(con); }

uint32_t transitionScore(const ClassPairConstraint* c, uint32_t t)
{
    return c->hasScores != 0 && c->transitionScores != nullptr ? c->transitionScores[t] : 0u;
}

// Every member one word long: a record in it stands at its member's end.
bool oneWordMembers(const ConstraintClass* record)
{
    if (record == nullptr || record->numMembers < 1)
        return false;
    for (int32_t m = 0; m < record->numMembers; ++m)
        if (ConstraintClass_GetMemberLength(record, m) != 1)
            return false;
    return true;
}

struct Future {
    int32_t index;
    uint32_t id;
    uint64_t hash;
    int32_t endScore;
    int32_t garbage;
};

// What a member end in class index a leads to.
bool sameFuture(Constraint* con, const Future& x, const Future& y)
{
    const ClassPairConstraint* c = asPair(con);
    const uint32_t a = static_cast<uint32_t>(x.index), b = static_cast<uint32_t>(y.index);
    if (c->endFlags[a] != c->endFlags[b] || x.endScore != y.endScore || x.garbage != y.garbage ||
        c->offsets[a + 1] - c->offsets[a] != c->offsets[b + 1] - c->offsets[b])
        return false;
    for (uint32_t i = 0; i < c->offsets[a + 1] - c->offsets[a]; ++i)
        if (c->targets[c->offsets[a] + i] != c->targets[c->offsets[b] + i] ||
            transitionScore(c, c->offsets[a] + i) != transitionScore(c, c->offsets[b] + i))
            return false;
    return true;
}

Future futureOf(Constraint* con, int32_t k, int32_t a)
{
    const ClassPairConstraint* c = asPair(con);
    Future f{a, c->classIds[a], 0, 0, 0};
    const ActiveId at = ActiveId_Make(k, f.id, 0, 0);
    f.endScore = ClassPairConstraint_GetEndScore(con, f.id, 0, 0, 0);
    f.garbage = Constraint_IsGarbageState(con, k, ActiveId_Low(at), ActiveId_High(at));
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(c->endFlags[a]);
    mix(static_cast<uint32_t>(f.endScore));
    mix(static_cast<uint32_t>(f.garbage));
    for (uint32_t t = c->offsets[a]; t < c->offsets[a + 1]; ++t) {
        mix(c->targets[t]);
        mix(transitionScore(c, t));
    }
    f.hash = h;
    return f;
}

// (class id, key class id) pairs of constraint k, sorted by class id.
void collect(Constraint* con, int32_t k, std::vector<std::pair<uint32_t, uint32_t>>* out)
{
    ClassPairConstraint* c = asPair(con);
    if (c->offsets == nullptr || c->copyClassIds != nullptr || con->classManager == nullptr)
        return;
    std::vector<Future> futures;
    for (int32_t a = 1; a < c->classCount; ++a)
        if (oneWordMembers(ClassManager_GetClass(con->classManager, c->classIds[a])))
            futures.push_back(futureOf(con, k, a));
    std::sort(futures.begin(), futures.end(),
              [](const Future& x, const Future& y) { return x.hash != y.hash ? x.hash < y.hash : x.index < y.index; });
    for (size_t i = 0; i < futures.size();) {
        size_t j = i + 1;
        while (j < futures.size() && futures[j].hash == futures[i].hash)
            ++j;
        bool shared = false;
        for (size_t m = i + 1; m < j; ++m)
            if (sameFuture(con, futures[i], futures[m])) {
                out->emplace_back(futures[m].id, futures[i].id);
                shared = true;
            }
        // The key class keys itself: its own records are restored as well.
        if (shared)
            out->emplace_back(futures[i].id, futures[i].id);
        i = j;
    }
    std::sort(out->begin(), out->end());
}

// The key class of class id in constraint k; 0 when it keys on its own.
// Asked for every offer and every weighed word: inline, as a call cost more
// than the read.
[[gnu::always_inline]] inline uint32_t keyClass(const LinChRecombineTable* t, int32_t k, uint32_t classId)
{
    if (k < 0 || k >= t->constraintCount)
        return 0;
    const uint32_t at = classId - t->firstIds[k];
    return at < static_cast<uint32_t>(t->starts[k + 1] - t->starts[k]) ? t->keys[t->starts[k] + at] : 0u;
}

// The group key of a record: its constraint and key class; 0 when its class
// is alike no other.
uint64_t groupOf(LinChRecombineTable* t, const LinChHyp* r)
{
    const ActiveId at = ActiveId_FromWords(r->activeIdHigh & ~kLinChFinalBit, r->activeIdLow);
    const int32_t k = ActiveId_GetConstraintIndex(at);
    const uint32_t key = keyClass(t, k, ActiveId_GetState(at));
    return key == 0 ? 0 : static_cast<uint64_t>(k) << 32 | key;
}

// Puts cost into the ascending list of the K cheapest (count of them in *n).
void insertCost(int16_t* list, int32_t* n, int32_t k, int16_t cost)
{
    if (*n == k && cost >= list[k - 1])
        return;
    int32_t at = *n < k ? (*n)++ : k - 1;
    for (; at > 0 && list[at - 1] > cost; --at)
        list[at] = list[at - 1];
    list[at] = cost;
}

// One group's records among the records of one pron (list places first
// on, their groups in groups[]): each state dearer than the K-th cheapest of
// its phone and state dies. Ties live, so no path is dropped for an equal
// one. Phones past the table's reach are kept whole, and so are phones that
// hold no more than K records of any group (crowded[] false): none of
// theirs can have K cheaper rivals.
void pruneGroup(LinChDecoder* d, LinChRecombineTable* t, int32_t first, const uint64_t* groups, int32_t n,
                uint64_t group, const bool* crowded)
{
    const int32_t k = t->keep;
    int32_t phones = 0;
    for (int32_t i = 0; i < n; ++i) {
        const LinChHyp* r = LinChDecoder_HypAt(d, first + i);
        if (groups[i] != group || r->phone >= kLinChPrunePhones || !crowded[r->phone])
            continue;
        for (; phones <= r->phone; ++phones)
            t->counts[2 * phones] = t->counts[2 * phones + 1] = 0;
        for (int32_t s = 0; s <= LinChDecoder_LastState(d, r); ++s)
            if (r->cost[s] < kLinChDeadCost)
                insertCost(t->cheapest + (2 * r->phone + s) * k, &t->counts[2 * r->phone + s], k, r->cost[s]);
    }
    for (int32_t i = 0; i < n; ++i) {
        LinChHyp* r = LinChDecoder_HypAt(d, first + i);
        if (groups[i] != group || r->phone >= kLinChPrunePhones || !crowded[r->phone])
            continue;
        const int32_t last = LinChDecoder_LastState(d, r);
        for (int32_t s = 0; s <= last; ++s) {
            const int32_t slot = 2 * r->phone + s;
            if (t->counts[slot] == k && r->cost[s] > t->cheapest[slot * k + k - 1])
                r->cost[s] = kLinChDeadCost;
        }
        r->best = last == 0 ? r->cost[0] : std::min(r->cost[0], r->cost[1]);
    }
}

bool growGroups(LinChRecombineTable* t, int32_t n)
{
    if (n <= t->groupCapacity)
        return true;
    const int32_t capacity = std::max(n, 2 * t->groupCapacity);
    auto* grown = static_cast<uint64_t*>(DVKMem_Malloc(static_cast<uint32_t>(capacity) * sizeof(uint64_t)));
    if (grown == nullptr)
        return false;
    DVKMem_Free(t->groups);
    t->groups = grown;
    t->groupCapacity = capacity;
    return true;
}

// The records of one pron, list places first .. end - 1, group by group
// (a pron mostly ends members of one group). A word's phones are
// consecutive records of one position: the group is looked up once a word.
void pruneRun(LinChDecoder* d, LinChRecombineTable* t, int32_t first, int32_t end)
{
    const int32_t n = end - first;
    if (!growGroups(t, n))
        return;
    uint32_t high = 0, low = 0;
    uint64_t group = 0, only = 0;
    bool several = false;
    // Nothing dies where no phone holds more than K records.
    int32_t perPhone[kLinChPrunePhones] = {};
    bool crowded[kLinChPrunePhones] = {};
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        const LinChHyp* r = LinChDecoder_HypAt(d, first + i);
        if (i == 0 || ((r->activeIdHigh ^ high) & ~kLinChFinalBit) != 0 || r->activeIdLow != low) {
            high = r->activeIdHigh;
            low = r->activeIdLow;
            group = groupOf(t, r);
            if (group != 0 && only == 0)
                only = group;
            several = several || (group != 0 && group != only);
        }
        t->groups[i] = group;
        if (group != 0 && r->phone < kLinChPrunePhones && ++perPhone[r->phone] > t->keep)
            any = crowded[r->phone] = true;
    }
    if (!any)
        return;
    // A pron mostly ends members of one group.
    if (!several) {
        pruneGroup(d, t, first, t->groups, n, only, crowded);
        return;
    }
    uint64_t done[4] = {};
    for (int32_t pass = 0; pass < 4; ++pass) {
        uint64_t next = 0;
        for (int32_t i = 0; i < n && next == 0; ++i)
            if (t->groups[i] != 0 && std::find(done, done + pass, t->groups[i]) == done + pass)
                next = t->groups[i];
        if (next == 0)
            return;
        pruneGroup(d, t, first, t->groups, n, next, crowded);
        done[pass] = next;
    }
}

} // namespace

void LinChRecombine_Clear(LinChDecoder* d)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr)
        return;
    DVKMem_Free(t->starts);
    DVKMem_Free(t->firstIds);
    DVKMem_Free(t->keys);
    DVKMem_Free(t->cheapest);
    DVKMem_Free(t->groups);
    DVKMem_Free(t->offers);
    DVKMem_Free(t->offerCosts);
    DVKMem_Free(t->offerIds);
    DVKMem_Free(t->held);
    DVKMem_Free(t->heldGroups);
    DVKMem_Free(t);
    d->recombine = nullptr;
}

void LinChRecombine_Build(LinChDecoder* d)
{
    LinChRecombine_Clear(d);
    const int32_t n = d->numConstraints;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lists(static_cast<size_t>(std::max(n, 0)));
    // Class ids are dense in the class manager: a constraint's span of them
    // stays near its count of classes. A table far wider than the classes it
    // keys is not made, and the search keeps every record.
    size_t total = 0, listed = 0;
    for (int32_t k = 0; k < n; ++k) {
        Constraint* con = d->constraints[k];
        auto& list = lists[static_cast<size_t>(k)];
        if (con != nullptr && Constraint_GetType(con) == kConstraintTypeClassPair)
            collect(con, k, &list);
        if (!list.empty())
            total += size_t{list.back().first} - list.front().first + 1;
        listed += list.size();
    }
    if (total == 0 || total > 0x3FFFFFFFu || total > 16 * listed + 65536)
        return;
    auto* t = static_cast<LinChRecombineTable*>(DVKMem_Calloc(sizeof(LinChRecombineTable)));
    if (t == nullptr)
        return;
    d->recombine = t;
    t->constraintCount = n;
    t->epoch = 1;
    // The choice list's length; a list of none still has its best.
    t->keep = static_cast<int32_t>(std::clamp(BrevitParam_Word(kBrevitParamNBestRecords), 1u, kLinChMostKept));
    t->starts = static_cast<int32_t*>(DVKMem_Malloc(static_cast<uint32_t>(n + 1) * sizeof(int32_t)));
    t->firstIds = static_cast<uint32_t*>(DVKMem_Calloc(static_cast<uint32_t>(n + 1) * sizeof(uint32_t)));
    t->keys = static_cast<uint32_t*>(DVKMem_Calloc(static_cast<uint32_t>(total * sizeof(uint32_t))));
    t->cheapest = static_cast<int16_t*>(
        DVKMem_Malloc(static_cast<uint32_t>(2 * kLinChPrunePhones * t->keep) * sizeof(int16_t)));
    if (t->keep <= kLinChMostOfferKept) {
        const uint32_t slots = kLinChOfferGroups * static_cast<uint32_t>(t->keep);
        t->offers = static_cast<LinChOfferGroup*>(DVKMem_Calloc(kLinChOfferGroups * sizeof(LinChOfferGroup)));
        t->offerCosts = static_cast<int16_t*>(DVKMem_Malloc(slots * sizeof(int16_t)));
        t->offerIds = static_cast<uint64_t*>(DVKMem_Malloc(slots * sizeof(uint64_t)));
    }
    const bool offersMade = t->keep > kLinChMostOfferKept ||
                            (t->offers != nullptr && t->offerCosts != nullptr && t->offerIds != nullptr);
    if (t->starts == nullptr || t->firstIds == nullptr || t->keys == nullptr || t->cheapest == nullptr ||
        !offersMade) {
        LinChRecombine_Clear(d);
        return;
    }
    int32_t at = 0;
    for (int32_t k = 0; k < n; ++k) {
        const auto& list = lists[static_cast<size_t>(k)];
        t->starts[k] = at;
        if (list.empty())
            continue;
        t->firstIds[k] = list.front().first;
        for (const auto& [id, key] : list)
            t->keys[at + static_cast<int32_t>(id - t->firstIds[k])] = key;
        at += static_cast<int32_t>(list.back().first - list.front().first + 1);
    }
    t->starts[n] = at;
}

void LinChRecombine_Prune(LinChDecoder* d)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr)
        return;
    if (++t->frames % kLinChPruneEvery != 0)
        return;
    // The list runs in pron order; tree records (above the vocabulary) have
    // no class position.
    const int32_t count = d->hypCount - 1;
    for (int32_t a = 0, b = 0; a < count; a = b) {
        const uint16_t pron = LinChDecoder_HypAt(d, a)->pron;
        for (b = a + 1; b < count && LinChDecoder_HypAt(d, b)->pron == pron; ++b) {
        }
        if (pron <= d->numVocEntries && b - a > t->keep)
            pruneRun(d, t, a, b);
    }
}

void LinChRecombine_NewOffers(LinChDecoder* d)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr)
        return;
    if (++t->epoch == 0) {
        for (uint32_t i = 0; t->offers != nullptr && i < kLinChOfferGroups; ++i)
            t->offers[i].epoch = 0;
        t->epoch = 1;
    }
    t->offerGroupsUsed = 0;
    t->heldCount = 0;
}

namespace {

uint64_t offerKey(int32_t k, uint32_t group, uint16_t pron)
{
    return (static_cast<uint64_t>(k) << 18 | group) << 16 | pron;
}

// The frame's slot of an offer group; null when absent and not to be made,
// or when the table is full for this frame. Inline for the same reason.
[[gnu::always_inline]] inline LinChOfferGroup* findOfferGroup(LinChRecombineTable* t, uint64_t key, bool make)
{
    const uint64_t h = key * 0x9E3779B97F4A7C15ull;
    for (uint32_t at = static_cast<uint32_t>(h >> 40) & (kLinChOfferGroups - 1);;
         at = (at + 1) & (kLinChOfferGroups - 1)) {
        LinChOfferGroup& g = t->offers[at];
        if (g.epoch == t->epoch && g.key == key)
            return &g;
        if (g.epoch == t->epoch)
            continue;
        // Past half the table a frame weighs no more groups.
        if (!make || 2 * t->offerGroupsUsed >= static_cast<int32_t>(kLinChOfferGroups))
            return nullptr;
        ++t->offerGroupsUsed;
        g.epoch = t->epoch;
        g.count = 0;
        g.key = key;
        return &g;
    }
}

// Holds an offer for the list's last offer: an offer that K others beat by
// then is never merged into the list. Merging notes close calls with every
// offer it weighs, so with close calls on each offer goes in at once; a
// held offer needs room, which a failed allocation leaves to the list.
bool hold(LinChDecoder* d, LinChRecombineTable* t, const LinChNewWord& r, uint32_t slot)
{
    if (d->closeCallOn != 0 || d->expanded)
        return false;
    if (t->heldCount == t->heldCapacity) {
        const int64_t capacity = std::max<int64_t>(256, 2 * int64_t{t->heldCapacity});
        if (capacity > INT32_MAX / static_cast<int64_t>(sizeof(LinChNewWord)))
            return false;
        auto* held = static_cast<LinChNewWord*>(
            DVKMem_Malloc(static_cast<uint32_t>(capacity * static_cast<int64_t>(sizeof(LinChNewWord)))));
        auto* groups = static_cast<uint32_t*>(
            DVKMem_Malloc(static_cast<uint32_t>(capacity * static_cast<int64_t>(sizeof(uint32_t)))));
        if (held == nullptr || groups == nullptr) {
            DVKMem_Free(held);
            DVKMem_Free(groups);
            return false;
        }
        std::copy(t->held, t->held + t->heldCount, held);
        std::copy(t->heldGroups, t->heldGroups + t->heldCount, groups);
        DVKMem_Free(t->held);
        DVKMem_Free(t->heldGroups);
        t->held = held;
        t->heldGroups = groups;
        t->heldCapacity = static_cast<int32_t>(capacity);
    }
    t->held[t->heldCount] = r;
    t->heldGroups[t->heldCount++] = slot;
    return true;
}

} // namespace

bool LinChRecombine_Admit(LinChDecoder* d, int32_t k, ActiveId next, const LinChNewWord& r)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr || t->offers == nullptr)
        return true;
    const uint32_t group = keyClass(t, k, ActiveId_GetState(next));
    if (group == 0)
        return true;
    LinChOfferGroup* g = findOfferGroup(t, offerKey(k, group, r.pron), true);
    if (g == nullptr)
        return true;
    const int32_t kk = t->keep;
    const int16_t c = r.cost;
    // Dearer than all K kept: K other classes came in cheaper (or this class
    // itself, whose cheaper offer the list keeps anyway), so every path of
    // this offer ends dearer than one of theirs.
    if (g->count == kk && c > g->dearest)
        return false;
    const auto slot = static_cast<uint32_t>(g - t->offers);
    const auto at = static_cast<size_t>(slot) * static_cast<size_t>(kk);
    int16_t* costs = t->offerCosts + at;
    uint64_t* ids = t->offerIds + at;
    const uint64_t id = next & ~(static_cast<uint64_t>(kLinChFinalBit) << 32);
    int32_t same = -1, dearest = 0;
    for (int32_t j = 0; j < g->count; ++j) {
        if (ids[j] == id)
            same = j;
        if (costs[j] > costs[dearest])
            dearest = j;
    }
    if (same >= 0) {
        costs[same] = std::min(costs[same], c);
    } else if (g->count < kk) {
        costs[g->count] = c;
        ids[g->count++] = id;
    } else if (c < costs[dearest]) {
        costs[dearest] = c;
        ids[dearest] = id;
    }
    g->dearest = *std::max_element(costs, costs + g->count);
    return !hold(d, t, r, slot);
}

void LinChRecombine_FilterOffers(LinChDecoder* d)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr || t->offers == nullptr || d->expanded)
        return;
    const int32_t kk = t->keep;
    int32_t kept = 0;
    for (int32_t i = 0; i < d->newWordCount; ++i) {
        const LinChNewWord* w = LinChDecoder_NewWordAt(d, i);
        bool drop = false;
        if (w->pron <= d->numVocEntries) {
            const ActiveId at = ActiveId_FromWords(w->activeIdHigh & ~kLinChFinalBit, w->activeIdLow);
            const int32_t k = ActiveId_GetConstraintIndex(at);
            const uint32_t group = keyClass(t, k, ActiveId_GetState(at));
            const LinChOfferGroup* g = group != 0 ? findOfferGroup(t, offerKey(k, group, w->pron), false) : nullptr;
            // The group's K cheapest classes are known now: one dearer
            // than all of them goes.
            drop = g != nullptr && g->count == kk && w->cost > g->dearest;
        }
        if (!drop) {
            if (kept != i)
                *LinChDecoder_NewWordAt(d, kept) = *w;
            ++kept;
        }
    }
    if (kept != d->newWordCount) {
        d->newWordCount = kept;
        d->offerIndexed = -1;
    }
    // The held offers in their order: an offer whose group's K cheapest are
    // all cheaper goes, the others merge as they would have. A list entry
    // weighed above has the cost of its cheapest offer, so it stays exactly
    // when one of its offers is within the K: the same entries remain.
    for (int32_t i = 0; i < t->heldCount; ++i) {
        const LinChNewWord& w = t->held[i];
        const LinChOfferGroup& g = t->offers[t->heldGroups[i]];
        if (g.count == kk && w.cost > g.dearest)
            continue;
        d->findOrAdd(d, &w);
    }
    t->heldCount = 0;
}
