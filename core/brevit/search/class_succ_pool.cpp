// The successor-pronunciation pool the class-pair search takes the next
// class's first-word pronunciations from.
#include "core/brevit/search/class_networks.h"

#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_manager_tables.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps one pool of first-word prons for many classes, with a parallel array naming the member
// each pron came from. Create sets it up and Fill appends the prons of one class behind the fill
// mark, recording their place in a range per class id. When there is no more room, the whole pool
// is reset and the class is tried once more, so a Fill can undo the ranges of other classes.
// Starts and counts are 16 bits wide, which bounds the number of slots.
constexpr int32_t kMaxPoolSlots = 65535;

SuccPronPool* poolOf(const ClassManager* m) { return static_cast<SuccPronPool*>(m->succPronPool); }

uint16_t firstWord(const ConstraintClass* c, int32_t m)
{
    return ConstraintClass_WordAt(c, static_cast<int32_t>(ConstraintClass_OffsetAt(c, m)));
}

// The member after m in a visit of the pool.
int32_t nextVisited(ClassManager* manager, uint32_t id, int32_t m, bool once)
{
    // With single visits on, the matched members after m are passed over: from member 2 with 3 to
    // skip, the next is 6. SuccPronIdsFit and FillSuccPronIds must step alike, or the first would
    // measure something other than what the second stores.
    return m + 1 + (once ? ClassManager_GetNumMatchedIdsToSkip(manager, id, m) : 0);
}

bool visitOnce() { return BrevitParam_Word(kBrevitParamSingleWordMemberScore) != 0; }

} // namespace

int32_t ClassManager_CreateSuccPronIds(ClassManager* m)
{
    if (m->succPronPool != nullptr)
        return 1;
    const auto wanted = static_cast<int32_t>(BrevitParam_Word(kBrevitParamSuccessorPronPool));
    // A pool size below 1 turns the pool off and still counts as success; the other operations
    // here then meet a null pool and handle it.
    if (wanted < 1)
        return 1;
    const int32_t capacity = std::min(wanted, kMaxPoolSlots);
    auto* pool = static_cast<SuccPronPool*>(DVKMem_Calloc(sizeof(SuccPronPool)));
    if (pool == nullptr)
        return 0;
    // Ranges are indexed directly by class id, so ids 0 to maxId need maxId + 1 entries.
    pool->numRanges = m->maxId + 1;
    pool->ranges = static_cast<SuccPronRange*>(DVKMem_Calloc(static_cast<uint32_t>(pool->numRanges) * 4u));
    // Slots are read only below the fill mark, each written before the mark
    // passes it: the pool is not zeroed, so a small grammar touches few of
    // its pages. Slot 0, under the mark from the start, is.
    pool->pronIds = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(capacity) * 2u));
    pool->memberIndexes = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(capacity) * 2u));
    pool->capacity = capacity;
    pool->used = 1;
    // The pool is attached before its arrays are checked, so that FreeSuccPronIds can release a
    // partly built one.
    m->succPronPool = pool;
    if (pool->ranges == nullptr || pool->pronIds == nullptr || pool->memberIndexes == nullptr) {
        ClassManager_FreeSuccPronIds(m);
        return 0;
    }
    pool->pronIds[0] = 0;
    pool->memberIndexes[0] = 0;
    return 1;
}

void ClassManager_ResetSuccPronIds(ClassManager* m)
{
    SuccPronPool* pool = m != nullptr ? poolOf(m) : nullptr;
    if (pool == nullptr)
        return;
    // A start of 0 marks a class as not filled, since filled ranges begin at slot 1 or later. The
    // counts are left as they were, so the start has to be looked at first.
    for (int32_t i = 0; i < pool->numRanges; ++i)
        pool->ranges[i].start = 0;
    pool->used = 1;
}

int32_t ClassManager_GrowSuccPronRanges(ClassManager* m, int32_t entries)
{
    SuccPronPool* pool = poolOf(m);
    if (pool == nullptr || pool->numRanges >= entries)
        return 1;
    // The added entries are zeroed and so read as not filled. The old table is released only after
    // the copy, so a failed allocation leaves the pool as it was.
    auto* grown = static_cast<SuccPronRange*>(DVKMem_Calloc(static_cast<uint32_t>(entries) * 4u));
    if (grown == nullptr)
        return 0;
    std::memcpy(grown, pool->ranges, static_cast<size_t>(pool->numRanges) * 4u);
    DVKMem_Free(pool->ranges);
    pool->ranges = grown;
    pool->numRanges = entries;
    return 1;
}

int32_t ClassManager_SuccPronIdsFit(ClassManager* m, uint32_t id)
{
    const SuccPronPool* pool = poolOf(m);
    if (pool == nullptr || ClassManager_FinishEditOf(m, id) == 0)
        return 0;
    const ConstraintClass* c = ClassManager_GetClass(m, id);
    if (c == nullptr)
        return 1;
    const bool once = visitOnce();
    // Slot 0 is never used: the room is one less than the capacity.
    int64_t sum = 0;
    for (int32_t k = 0; k < c->numMembers; k = nextVisited(m, id, k, once)) {
        // The member index shares 16 bits with the single-word mark, so a class that visits a
        // higher index cannot be stored, however much room there is.
        if (k > kSuccMaxMemberIndex)
            return 0;
        sum += Voc_GetNumProns(m->vocabulary, Voc_ActiveIdToVocId(m->vocabulary, firstWord(c, k)));
        // With a capacity of 100, 99 prons fit and 100 do not.
        if (sum >= pool->capacity)
            return 0;
    }
    return 1;
}

int32_t ClassManager_FillSuccPronIds(ClassManager* m, const AWL* list, uint32_t id)
{
    SuccPronPool* pool = poolOf(m);
    // Pending edits are finished before the class is fetched, so that the members walked below are
    // the final ones.
    if (pool == nullptr || ClassManager_FinishEditOf(m, id) == 0 || static_cast<int64_t>(id) >= pool->numRanges)
        return 0;
    const ConstraintClass* c = ClassManager_GetClass(m, id);
    const bool once = visitOnce();
    // The first attempt appends behind the classes already stored. If that fails, the second
    // starts at slot 1 of a reset pool, and the other classes have to be filled again before their
    // ranges can be used.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        int32_t slot = pool->used;
        bool fits = true;
        for (int32_t k = 0; c != nullptr && fits && k < c->numMembers; k = nextVisited(m, id, k, once)) {
            const int32_t room = pool->capacity - slot;
            // The list reports how many prons the word has; more than the room left ends the
            // attempt. Slots already written lie above the fill mark and are simply overwritten
            // later.
            const int32_t n = AWL_GetPronIds(list, firstWord(c, k), pool->pronIds + slot, room);
            fits = k <= kSuccMaxMemberIndex && n <= room;
            if (!fits)
                break;
            const auto member = static_cast<uint16_t>(
                k | (ConstraintClass_MemberLength(c, k) == 1 ? kSuccSingleWordMember : 0));
            std::fill(pool->memberIndexes + slot, pool->memberIndexes + slot + n, member);
            slot += n;
        }
        if (fits) {
            // Range and mark change only after the whole class fits. From a mark of 10, four prons
            // give start 10, count 4 and a new mark of 14. A class without members gets count 0
            // but a start above 0, so it still reads as filled.
            pool->ranges[id] = {static_cast<uint16_t>(pool->used), static_cast<uint16_t>(slot - pool->used)};
            pool->used = slot;
            return 1;
        }
        if (pool->used == 1)
            break;   // an empty pool cannot hold the class: a reset would not help
        ClassManager_ResetSuccPronIds(m);
    }
    return 0;
}

const uint16_t* ClassManager_GetSuccPronIds(const ClassManager* m)
{
    return poolOf(m) != nullptr ? poolOf(m)->pronIds : nullptr;
}

const uint16_t* ClassManager_GetSuccMemberIndexes(const ClassManager* m)
{
    return poolOf(m) != nullptr ? poolOf(m)->memberIndexes : nullptr;
}

int32_t ClassManager_GetNumSuccPronIdsUsed(const ClassManager* m)
{
    // The number includes the reserved slot 0, so an empty pool gives 1, and 0 means there is no
    // pool.
    return poolOf(m) != nullptr ? poolOf(m)->used : 0;
}

SuccPronRange ClassManager_GetSuccPronRange(const ClassManager* m, uint32_t id)
{
    const SuccPronPool* pool = poolOf(m);
    // An id beyond the table looks like a class not yet filled, with start 0.
    if (pool == nullptr || static_cast<int64_t>(id) >= pool->numRanges)
        return {0, 0};
    return pool->ranges[id];
}

void ClassManager_FreeSuccPronIds(ClassManager* m)
{
    SuccPronPool* pool = poolOf(m);
    if (pool == nullptr)
        return;
    DVKMem_Free(pool->ranges);
    DVKMem_Free(pool->pronIds);
    DVKMem_Free(pool->memberIndexes);
    DVKMem_Free(pool);
    // Clearing the pointer lets CreateSuccPronIds build a new pool; otherwise it would take the
    // released one as still present.
    m->succPronPool = nullptr;
}
