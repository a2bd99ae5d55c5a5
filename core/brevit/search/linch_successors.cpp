#include "core/brevit/search/linch_successors.h"

#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/linch_decoder.h"
#include "core/brevit/search/search_framework_calls.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Kept successors of one utterance at most (a phone book's class is walked
// whole after "call"; beyond this the search walks as before).
constexpr int32_t kMaxKept = 1 << 17;

uint32_t hashOf(uint64_t position, uint16_t previous, bool fromStart)
{
    uint64_t x = position ^ (uint64_t{previous} << 47) ^ (fromStart ? 0x8000000000000000ull : 0u);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<uint32_t>(x);
}

// Inline: every word end that starts words probes once.
[[gnu::always_inline]] inline LinChSuccessorSlot* slotOf(LinChSuccessorCache* c, uint64_t position, uint16_t previous,
                                                         bool fromStart)
{
    for (uint32_t at = hashOf(position, previous, fromStart) & c->mask;; at = (at + 1) & c->mask) {
        LinChSuccessorSlot* s = &c->slots[at];
        if (s->epoch != c->epoch ||
            (s->position == position && s->previous == previous && (s->fromStart != 0) == fromStart))
            return s;
    }
}

// Twice the slots, the kept positions placed again.
bool growSlots(LinChSuccessorCache* c)
{
    const uint32_t size = c->slots == nullptr ? 256u : 2u * (c->mask + 1);
    auto* slots = static_cast<LinChSuccessorSlot*>(DVKMem_Calloc(size * sizeof(LinChSuccessorSlot)));
    if (slots == nullptr)
        return false;
    LinChSuccessorCache grown = *c;
    grown.slots = slots;
    grown.mask = size - 1;
    for (uint32_t i = 0; c->slots != nullptr && i <= c->mask; ++i) {
        const LinChSuccessorSlot& s = c->slots[i];
        if (s.epoch == c->epoch)
            *slotOf(&grown, s.position, s.previous, s.fromStart != 0) = s;
    }
    DVKMem_Free(c->slots);
    *c = grown;
    return true;
}

bool growEntries(LinChSuccessorCache* c)
{
    if (c->capacity >= kMaxKept)
        return false;
    const int32_t capacity = c->capacity == 0 ? 256 : 2 * c->capacity;
    // Not the raising reallocation: a frame that cannot grow walks as before.
    auto* entries = static_cast<ConstraintSuccessor*>(
        DVKMem_Malloc(static_cast<uint32_t>(capacity) * sizeof(ConstraintSuccessor)));
    if (entries == nullptr)
        return false;
    if (c->count > 0)
        std::memcpy(entries, c->entries, static_cast<size_t>(c->count) * sizeof(ConstraintSuccessor));
    DVKMem_Free(c->entries);
    c->entries = entries;
    c->capacity = capacity;
    return true;
}

// The flags of a walk's n entries from start (a few dozen words the start
// of a grammar offers, walked once an utterance).
uint8_t keysOf(const ConstraintSuccessor* entries, int32_t n)
{
    std::vector<std::pair<uint16_t, uint64_t>> keys;
    keys.reserve(static_cast<size_t>(n));
    uint8_t flags = kLinChSuccessorsNoTrees;
    for (int32_t i = 0; i < n; ++i) {
        if (entries[i].classTree != nullptr)
            flags = 0;
        const uint64_t at = (uint64_t{ActiveId_High(entries[i].next) & 0x7FFFFFFFu} << 32) | ActiveId_Low(entries[i].next);
        keys.emplace_back(entries[i].member, at);
    }
    if (flags == 0)
        return 0;
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) == keys.end())
        flags |= kLinChSuccessorsDistinctPositions;
    if (std::adjacent_find(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; }) ==
        keys.end())
        flags |= kLinChSuccessorsDistinctProns;
    return flags;
}

bool append(LinChSuccessorCache* c, const ConstraintSuccessor& s)
{
    if (c->count == c->capacity && !growEntries(c))
        return false;
    c->entries[c->count++] = s;
    return true;
}


// A position asked for the first time this utterance: its walk, kept in
// the slot. Apart, so that a replay saves no registers for it.
[[gnu::noinline]] void walkInto(LinChSuccessorCache* c, LinChSuccessorSlot* slot, Constraint* con, uint16_t previous,
                                ActiveId position, bool fromStart)
{
    ConstraintIterator it{};
    ClassPair_InitIterator(con, &it);
    if (fromStart)
        Constraint_IteratorInitFromActiveId(con, &it, previous, 0, position, kConstraintNoPron);
    else
        Constraint_IteratorInit(con, &it, previous, 0, position, kConstraintNoPron);
    const int32_t start = c->count;
    int32_t n = 0;
    ConstraintSuccessor s{};
    while (n >= 0 && Constraint_IteratorNext(con, &it, &s) != 0)
        n = append(c, s) ? n + 1 : -1;
    if (n < 0)
        c->count = start;
    const uint8_t flags = fromStart && n >= 0 ? keysOf(c->entries + start, n) : uint8_t{0};
    *slot = LinChSuccessorSlot{position, c->epoch, previous, static_cast<uint8_t>(fromStart ? 1 : 0), flags, start, n};
    ++c->used;
}

} // namespace

const ConstraintSuccessor* LinChSuccessors_Find(LinChDecoder* d, int32_t k, uint16_t previous, ActiveId position,
                                                bool fromStart, int32_t* count, uint8_t* keys)
{
    *count = 0;
    if (keys != nullptr)
        *keys = 0;
    // A walk that records tree states depends on the word end's node and cost.
    if (BrevitParam_Word(kBrevitParamRecordTreeState) != 0 || k < 0 || k >= d->numConstraints)
        return nullptr;
    Constraint* con = d->constraints[k];
    if (Constraint_GetType(con) != kConstraintTypeClassPair)
        return nullptr;
    LinChSuccessorCache* c = d->successors;
    if (c == nullptr || ((c->slots == nullptr || 2 * (c->used + 1) > static_cast<int32_t>(c->mask + 1)) &&
                         !growSlots(c)))
        return nullptr;
    LinChSuccessorSlot* slot = slotOf(c, position, previous, fromStart);
    if (slot->epoch != c->epoch)
        walkInto(c, slot, con, previous, position, fromStart);
    if (slot->count < 0)
        return nullptr;
    *count = slot->count;
    if (keys != nullptr)
        *keys = slot->keys;
    return c->entries + slot->start;
}

int32_t LinChSuccessors_Reset(LinChDecoder* d)
{
    // Made with the utterance, so its frames allocate only when it grows.
    if (d->successors == nullptr) {
        auto* c = static_cast<LinChSuccessorCache*>(DVKMem_Calloc(sizeof(LinChSuccessorCache)));
        if (c == nullptr)
            return 0;
        c->epoch = 1;
        // Entries from the start, so a position without successors is kept too.
        if (!growSlots(c) || !growEntries(c)) {
            DVKMem_Free(c->slots);
            DVKMem_Free(c->entries);
            DVKMem_Free(c);
            return 0;
        }
        d->successors = c;
    }
    LinChSuccessorCache* c = d->successors;
    c->count = 0;
    c->used = 0;
    if (++c->epoch == 0) {
        // Wrapped: no old slot may look current.
        for (uint32_t i = 0; c->slots != nullptr && i <= c->mask; ++i)
            c->slots[i].epoch = 0;
        c->epoch = 1;
    }
    return 1;
}

void LinChSuccessors_Free(LinChDecoder* d)
{
    if (d->successors == nullptr)
        return;
    DVKMem_Free(d->successors->slots);
    DVKMem_Free(d->successors->entries);
    DVKMem_Free(d->successors);
    d->successors = nullptr;
}
