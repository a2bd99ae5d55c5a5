#include "core/brevit/search/linch_recombine.h"

#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/linch_decoder.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"

#include <algorithm>
#include <vector>

// Per constraint, the classes that take another's key, sorted by id, with
// the key's class; a one-entry cache serves the run of offers a class entry
// makes.
struct LinChRecombineTable {
    int32_t constraintCount;
    int32_t* starts;        // constraintCount + 1 entries
    uint32_t* classIds;
    uint32_t* keyClassIds;
    int32_t lastConstraint;
    uint32_t lastClass;
    uint32_t lastKey;       // 0: keyed on its own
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
uint32_t keyClass(LinChRecombineTable* t, int32_t k, uint32_t classId)
{
    if (k == t->lastConstraint && classId == t->lastClass)
        return t->lastKey;
    uint32_t key = 0;
    if (k >= 0 && k < t->constraintCount) {
        const uint32_t* first = t->classIds + t->starts[k];
        const uint32_t* last = t->classIds + t->starts[k + 1];
        const uint32_t* at = std::lower_bound(first, last, classId);
        if (at != last && *at == classId)
            key = t->keyClassIds[at - t->classIds];
    }
    t->lastConstraint = k;
    t->lastClass = classId;
    t->lastKey = key;
    return key;
}

ActiveId keyOf(LinChRecombineTable* t, int32_t k, ActiveId next)
{
    const uint32_t key = keyClass(t, k, ActiveId_GetState(next));
    return key == 0 ? next : ActiveId_Make(k, key, 0, 0);
}

} // namespace

void LinChRecombine_Clear(LinChDecoder* d)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr)
        return;
    DVKMem_Free(t->starts);
    DVKMem_Free(t->classIds);
    DVKMem_Free(t->keyClassIds);
    DVKMem_Free(t);
    d->recombine = nullptr;
}

void LinChRecombine_Build(LinChDecoder* d)
{
    LinChRecombine_Clear(d);
    const int32_t n = d->numConstraints;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lists(static_cast<size_t>(std::max(n, 0)));
    size_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
        Constraint* con = d->constraints[k];
        if (con != nullptr && Constraint_GetType(con) == kConstraintTypeClassPair)
            collect(con, k, &lists[static_cast<size_t>(k)]);
        total += lists[static_cast<size_t>(k)].size();
    }
    if (total == 0 || total > 0x3FFFFFFFu)
        return;
    auto* t = static_cast<LinChRecombineTable*>(DVKMem_Calloc(sizeof(LinChRecombineTable)));
    if (t == nullptr)
        return;
    d->recombine = t;
    t->constraintCount = n;
    t->lastConstraint = -1;
    t->starts = static_cast<int32_t*>(DVKMem_Malloc(static_cast<uint32_t>(n + 1) * sizeof(int32_t)));
    t->classIds = static_cast<uint32_t*>(DVKMem_Malloc(static_cast<uint32_t>(total * sizeof(uint32_t))));
    t->keyClassIds = static_cast<uint32_t*>(DVKMem_Malloc(static_cast<uint32_t>(total * sizeof(uint32_t))));
    if (t->starts == nullptr || t->classIds == nullptr || t->keyClassIds == nullptr) {
        LinChRecombine_Clear(d);
        return;
    }
    int32_t at = 0;
    for (int32_t k = 0; k < n; ++k) {
        t->starts[k] = at;
        for (const auto& [id, key] : lists[static_cast<size_t>(k)]) {
            t->classIds[at] = id;
            t->keyClassIds[at] = key;
            ++at;
        }
    }
    t->starts[n] = at;
}

ActiveId LinChRecombine_Key(LinChDecoder* d, int32_t k, ActiveId next)
{
    return d->recombine == nullptr ? next : keyOf(d->recombine, k, next);
}

void LinChRecombine_Restore(LinChDecoder* d, uint32_t parent, uint16_t pron, uint32_t* low, uint32_t* high)
{
    LinChRecombineTable* t = d->recombine;
    if (t == nullptr || parent == kResultGraphNone)
        return;
    const ActiveId key = ActiveId_FromWords(*high & ~kLinChFinalBit, *low);
    const int32_t k = ActiveId_GetConstraintIndex(key);
    if (k >= d->numConstraints || keyClass(t, k, ActiveId_GetState(key)) == 0)
        return;
    uint32_t parentLow = 0, parentHigh = 0;
    ResultGraph_GetNodeActiveId(d->resultGraph, parent, &parentLow, &parentHigh);
    const uint16_t previous = ResultGraph_GetWord(d->resultGraph, parent);
    Constraint* con = d->constraints[k];
    ConstraintIterator it{};
    ClassPair_InitIterator(con, &it);
    Constraint_IteratorInit(con, &it, previous, 0, ActiveId_FromWords(parentHigh & ~kLinChFinalBit, parentLow),
                            kConstraintNoPron);
    // Of the successors offered under this key, the cheapest took it first.
    ConstraintSuccessor s{};
    bool found = false;
    ActiveId best = key;
    uint16_t bestScore = 0;
    while (Constraint_IteratorNext(con, &it, &s) != 0) {
        if (s.member != pron || s.classTree != nullptr || keyOf(t, k, s.next) != key)
            continue;
        if (!found || s.score < bestScore) {
            found = true;
            best = s.next;
            bestScore = s.score;
        }
    }
    *low = ActiveId_Low(best);
    *high = ActiveId_High(best) | (*high & kLinChFinalBit);
}
