// N-best lists. Every operation that can run out of memory either completes
// or leaves the list exactly as it was.
#include "core/nbest/dvk_nbest.h"

#include "core/utils/dvk_array.h"
#include "core/utils/dvk_map.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"

#include <cstring>

namespace {

// Goes up when dvk_nbest_create succeeds and down in dvk_nbest_destroy; copies count too, since
// they are made through create.
long s_liveLists;

// Slots are the map's keys themselves, in ascending order.
const void* keyOf(int32_t slot)
{
    // The slot number itself is stored in the pointer, which is never dereferenced. Removing a
    // node therefore leaves no key to free.
    return reinterpret_cast<const void*>(static_cast<intptr_t>(slot));
}

int32_t slotOf(const void* key)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(key));
}

// This order is also the order in which a map is walked. dupFilter depends on it when it steps
// through two maps side by side.
int compareSlots(const void* a, const void* b)
{
    // Compared, not subtracted: the difference of slots far apart overflows.
    const int32_t x = slotOf(a), y = slotOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

char* copyBytes(const char* text)
{
    auto* copy = static_cast<char*>(dvk_mem_alloc(std::strlen(text) + 1));
    if (copy != nullptr)
        std::strcpy(copy, text);
    return copy;
}

uint32_t* copyIds(const uint32_t* ids, int32_t count)
{
    auto* copy = static_cast<uint32_t*>(dvk_mem_alloc(sizeof(uint32_t) * static_cast<size_t>(count)));
    if (copy != nullptr)
        std::memcpy(copy, ids, sizeof(uint32_t) * static_cast<size_t>(count));
    return copy;
}

// Also used on a half-built value from newValue, where pieces that could not be allocated are
// null. Clears the caller's pointer as well.
void freeValue(dvk_nbest_Value** value)
{
    if (*value == nullptr)
        return;
    dvk_mem_dealloc(&(*value)->tag);
    dvk_ucs2_destroy(&(*value)->surface);
    dvk_ucs2_destroy(&(*value)->spoken);
    dvk_mem_dealloc(&(*value)->wordIds);
    dvk_mem_dealloc(&(*value)->irIds);
    dvk_mem_dealloc(value);
}

// Copies all it is given, so the caller keeps its own buffers. The result is either complete or
// null, never a value with a piece missing.
dvk_nbest_Value* newValue(const char* tag, const dvk_ucs2_Char* surface, const dvk_ucs2_Char* spoken,
                          int32_t wordIdCount, const uint32_t* wordIds, int32_t irIdCount,
                          const uint32_t* irIds)
{
    DVK_ASSERT(surface != DVK_NULL);
    // A count of zero and a null array must go together; a null array with a count of 2, or an
    // array with a count of 0, breaks the rule.
    DVK_ASSERT((wordIdCount == 0) == (wordIds == DVK_NULL));
    DVK_ASSERT((irIdCount == 0) == (irIds == DVK_NULL));
    DVK_ASSERT(wordIdCount >= 0 && irIdCount >= 0);
    auto* value = static_cast<dvk_nbest_Value*>(dvk_mem_alloc(sizeof(dvk_nbest_Value)));
    if (value == nullptr)
        return nullptr;
    *value = {};
    // All copies are attempted first and checked together below, which keeps the cleanup in one
    // place.
    value->surface = dvk_ucs2_createCopy(surface);
    value->tag = tag != nullptr ? copyBytes(tag) : nullptr;
    value->spoken = spoken != nullptr ? dvk_ucs2_createCopy(spoken) : nullptr;
    value->wordIdCount = wordIdCount;
    value->wordIds = wordIdCount > 0 ? copyIds(wordIds, wordIdCount) : nullptr;
    value->irIdCount = irIdCount;
    value->irIds = irIdCount > 0 ? copyIds(irIds, irIdCount) : nullptr;
    // A null tag, spoken form or id array is a failure only if the caller supplied one. freeValue
    // then resets value, so the return below gives null.
    if (value->surface == nullptr || (tag != nullptr && value->tag == nullptr) ||
        (spoken != nullptr && value->spoken == nullptr) ||
        (wordIdCount > 0 && value->wordIds == nullptr) || (irIdCount > 0 && value->irIds == nullptr))
        freeValue(&value);
    return value;
}

// An absent id array is stored as null with count 0, which meets newValue's pairing rule, so any
// stored value can be copied.
dvk_nbest_Value* copyValue(const dvk_nbest_Value* value)
{
    return newValue(value->tag, value->surface, value->spoken, value->wordIdCount, value->wordIds,
                    value->irIdCount, value->irIds);
}

dvk_nbest_Value* valueOf(dvk_map* values, dvk_map_Node* node)
{
    const void* key = nullptr;
    void* value = nullptr;
    dvk_map_getItem(values, node, &key, &value);
    return static_cast<dvk_nbest_Value*>(value);
}

void freeEntry(dvk_nbest_Entry** entry)
{
    if (*entry == nullptr)
        return;
    if ((*entry)->values != nullptr) {
        // The map holds plain pointers and does not free what they refer to, so the values have to
        // go before the map that leads to them.
        for (dvk_map_Node* node = dvk_map_getFirst((*entry)->values); node != nullptr;
             node = dvk_map_getNext((*entry)->values, node)) {
            dvk_nbest_Value* value = valueOf((*entry)->values, node);
            freeValue(&value);
        }
        dvk_map_destroy(&(*entry)->values);
    }
    dvk_ucs2_destroy(&(*entry)->utterance);
    dvk_mem_dealloc(entry);
}

dvk_nbest_Entry* newEntry()
{
    auto* entry = static_cast<dvk_nbest_Entry*>(dvk_mem_alloc(sizeof(dvk_nbest_Entry)));
    if (entry == nullptr)
        return nullptr;
    // The utterance stays null until dvk_nbest_addUtt sets one. The map is made right away, so the
    // rest of the code can use entry->values without a null test.
    entry->utterance = nullptr;
    entry->values = dvk_map_create(compareSlots);
    if (entry->values == nullptr)
        dvk_mem_dealloc(&entry);
    return entry;
}

// For callers that require an existing entry: the index must be from 0 to count - 1. The text
// getters use entryOrNone instead.
dvk_nbest_Entry* entryAt(dvk_nbest_List* list, int32_t index)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(index >= 0);
    DVK_ASSERT(index < dvk_array_getCount(list->entries));
    return static_cast<dvk_nbest_Entry*>(dvk_array_getItem(list->entries, index));
}

// The entry, or none for an index at or past the count.
dvk_nbest_Entry* entryOrNone(dvk_nbest_List* list, int32_t index)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(index >= 0);
    return static_cast<dvk_nbest_Entry*>(dvk_array_getItem(list->entries, index));
}

dvk_map_Node* nodeOf(const dvk_nbest_Entry* entry, int32_t slot)
{
    return dvk_map_findItem(entry->values, keyOf(slot));
}

const dvk_nbest_Value* findValue(const dvk_nbest_Entry* entry, int32_t slot)
{
    // Accepts a null entry, so the result of entryOrNone can be passed straight in; a missing
    // entry and an empty slot both end as null.
    dvk_map_Node* node = entry != nullptr ? nodeOf(entry, slot) : nullptr;
    return node != nullptr ? valueOf(entry->values, node) : nullptr;
}

// Puts a made value into the entry under the slot; frees it when the map
// cannot grow. Does not look at values already there.
bool insertValue(dvk_nbest_Entry* entry, int32_t slot, dvk_nbest_Value* value)
{
    // Lets callers pass the result of newValue or copyValue unchecked: a failed allocation arrives
    // here as null and is reported as false.
    if (value == nullptr)
        return false;
    // The entry owns the value once this succeeds. On failure the value is freed here, so the
    // caller must not touch it again in either case.
    if (dvk_map_addItem(entry->values, keyOf(slot), value) == nullptr) {
        freeValue(&value);
        return false;
    }
    return true;
}

void removeNode(dvk_nbest_Entry* entry, dvk_map_Node* node)
{
    // The value must be fetched before the node is removed, because the node is the way to reach
    // it.
    dvk_nbest_Value* value = valueOf(entry->values, node);
    dvk_map_removeItem(entry->values, node);
    freeValue(&value);
}

int32_t countOf(dvk_nbest_List* list)
{
    return static_cast<int32_t>(dvk_array_getCount(list->entries));
}

// The limit travels inside the pointer argument. With limit 3, indexes 0 to 2 stay and anything
// found at 3 or above is deleted.
int chopFilter(dvk_nbest_List*, int32_t index, void* argument)
{
    return index >= static_cast<int32_t>(reinterpret_cast<intptr_t>(argument)) ? 1 : 0;
}

} // namespace

dvk_nbest_List* dvk_nbest_create(int32_t constraintId, const char* name, int32_t confidence)
{
    DVK_ASSERT(name != DVK_NULL);
    auto* list = static_cast<dvk_nbest_List*>(dvk_mem_alloc(sizeof(dvk_nbest_List)));
    if (list == nullptr)
        return nullptr;
    list->entries = dvk_array_create();
    list->name = copyBytes(name);
    // Both allocations have been tried by now, so the cleanup covers either one failing, or both.
    if (list->entries == nullptr || list->name == nullptr) {
        dvk_array_destroy(&list->entries);
        dvk_mem_dealloc(&list->name);
        dvk_mem_dealloc(&list);
        return nullptr;
    }
    list->constraintId = constraintId;
    // Confidence is kept within 0 to 100: -5 becomes 0 and 130 becomes 100.
    list->confidence = confidence < 0 ? 0 : confidence > 100 ? 100 : confidence;
    // Counted only once nothing can fail any more, so the early returns above need no correction.
    ++s_liveLists;
    return list;
}

// Builds the new list through the ordinary create and add calls and copies each slot's value, so
// the two lists share no value memory. If anything fails, the partial copy is destroyed and null
// is returned.
dvk_nbest_List* dvk_nbest_createCopy(dvk_nbest_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    dvk_nbest_List* copy = dvk_nbest_create(list->constraintId, list->name, list->confidence);
    if (copy == nullptr)
        return nullptr;
    for (int32_t i = 0; i < countOf(list); ++i) {
        const dvk_nbest_Entry* entry = entryAt(list, i);
        // Entries are appended in source order, so this index equals i.
        const int32_t at = dvk_nbest_addEntry(copy);
        if (at < 0) {
            dvk_nbest_destroy(&copy);
            return nullptr;
        }
        dvk_nbest_Entry* target = entryAt(copy, at);
        for (dvk_map_Node* node = dvk_map_getFirst(entry->values); node != nullptr;
             node = dvk_map_getNext(entry->values, node)) {
            const void* key = nullptr;
            void* value = nullptr;
            dvk_map_getItem(entry->values, node, &key, &value);
            // The target entry is new and the source has one value per slot, so no check for an
            // occupied slot is needed.
            if (!insertValue(target, slotOf(key), copyValue(static_cast<dvk_nbest_Value*>(value)))) {
                dvk_nbest_destroy(&copy);
                return nullptr;
            }
        }
    }
    return copy;
}

void dvk_nbest_destroy(dvk_nbest_List** list)
{
    DVK_ASSERT(list != DVK_NULL);
    if (*list == nullptr)
        return;
    // Frees the entries but leaves their pointers in the array, so the array has to be destroyed
    // straight afterwards.
    for (int32_t i = countOf(*list) - 1; i >= 0; --i) {
        auto* entry = static_cast<dvk_nbest_Entry*>(dvk_array_getItem((*list)->entries, i));
        freeEntry(&entry);
    }
    dvk_array_destroy(&(*list)->entries);
    dvk_mem_dealloc(&(*list)->name);
    dvk_mem_dealloc(list);
    --s_liveLists;
}

int32_t dvk_nbest_getCount(dvk_nbest_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    return countOf(list);
}

int32_t dvk_nbest_getConfidence(dvk_nbest_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    return list->confidence;
}

// The name handed out still belongs to the list and is gone once the list is destroyed.
int32_t dvk_nbest_getConstraint(dvk_nbest_List* list, const char** name)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(name != DVK_NULL);
    *name = list->name;
    return list->constraintId;
}

// Returns the index of the new, empty entry: adding to a list of two returns 2. On short memory it
// returns -1 and the list is unchanged.
int32_t dvk_nbest_addEntry(dvk_nbest_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    dvk_nbest_Entry* entry = newEntry();
    if (entry == nullptr)
        return -1;
    if (dvk_array_addItem(list->entries, entry) == nullptr) {
        freeEntry(&entry);
        return -1;
    }
    return countOf(list) - 1;
}

void dvk_nbest_deleteEntry(dvk_nbest_List* list, int32_t index)
{
    // The pointer is taken before the array drops it. Entries behind this one move down by one, so
    // indexes held by callers change.
    dvk_nbest_Entry* entry = entryAt(list, index);
    dvk_array_removeItem(list->entries, index);
    freeEntry(&entry);
}

int dvk_nbest_addUtt(dvk_nbest_List* list, int32_t index, const dvk_ucs2_Char* text)
{
    dvk_nbest_Entry* entry = entryAt(list, index);
    DVK_ASSERT(text != DVK_NULL);
    dvk_ucs2_Char* copy = dvk_ucs2_createCopy(text);
    if (copy == nullptr)
        return 1;
    // The old text goes only after the new copy exists. A failed copy thus keeps the old
    // utterance, and text may even be that same utterance.
    dvk_ucs2_destroy(&entry->utterance);
    entry->utterance = copy;
    return 0;
}

// Null until an utterance has been added. The pointer is valid until the utterance is replaced or
// the entry deleted.
const dvk_ucs2_Char* dvk_nbest_getUtt(dvk_nbest_List* list, int32_t index)
{
    return entryAt(list, index)->utterance;
}

int32_t dvk_nbest_getKeyCount(dvk_nbest_List* list, int32_t index)
{
    return static_cast<int32_t>(dvk_map_getCount(entryAt(list, index)->values));
}

// Returns 0 when the value was added, and 1 when the slot is taken or memory is short. An existing
// value is never overwritten; it has to be removed first.
int dvk_nbest_addValue(dvk_nbest_List* list, int32_t index, int32_t slot, const char* tag,
                       const dvk_ucs2_Char* surface, const dvk_ucs2_Char* spoken,
                       int32_t wordIdCount, const uint32_t* wordIds, int32_t irIdCount,
                       const uint32_t* irIds)
{
    dvk_nbest_Entry* entry = entryAt(list, index);
    dvk_nbest_Value* value = newValue(tag, surface, spoken, wordIdCount, wordIds, irIdCount, irIds);
    // value may be null here after a failed allocation; freeValue accepts that, and insertValue
    // below turns it into a 1.
    if (nodeOf(entry, slot) != nullptr) {
        freeValue(&value);  // one value per slot
        return 1;
    }
    return insertValue(entry, slot, value) ? 0 : 1;
}

int dvk_nbest_addValueNoIds(dvk_nbest_List* list, int32_t index, int32_t slot, const char* tag,
                            const dvk_ucs2_Char* surface, const dvk_ucs2_Char* spoken)
{
    // Zero counts with null arrays meet the pairing rule that newValue asserts.
    return dvk_nbest_addValue(list, index, slot, tag, surface, spoken, 0, nullptr, 0, nullptr);
}

void dvk_nbest_removeValue(dvk_nbest_List* list, int32_t index, int32_t slot)
{
    dvk_nbest_Entry* entry = entryAt(list, index);
    dvk_map_Node* node = nodeOf(entry, slot);
    // An empty slot is not an error; the call then changes nothing.
    if (node != nullptr)
        removeNode(entry, node);
}

const dvk_ucs2_Char* dvk_nbest_getStr(dvk_nbest_List* list, int32_t index, int32_t slot)
{
    // An index at or past the count and an empty slot both give null, so callers can probe without
    // asking for the count first.
    const dvk_nbest_Value* value = findValue(entryOrNone(list, index), slot);
    return value != nullptr ? value->surface : nullptr;
}

const dvk_ucs2_Char* dvk_nbest_getSpokenForm(dvk_nbest_List* list, int32_t index, int32_t slot)
{
    const dvk_nbest_Value* value = findValue(entryOrNone(list, index), slot);
    // Null also when the value exists but was added without a spoken form; the caller cannot tell
    // these cases apart.
    return value != nullptr ? value->spoken : nullptr;
}

const char* dvk_nbest_getWordClass(dvk_nbest_List* list, int32_t index, int32_t slot)
{
    const dvk_nbest_Value* value = findValue(entryOrNone(list, index), slot);
    return value != nullptr ? value->tag : nullptr;
}

int32_t dvk_nbest_getWordIds(dvk_nbest_List* list, int32_t index, int32_t slot, const uint32_t** ids)
{
    DVK_ASSERT(ids != DVK_NULL);
    // Unlike the text getters, this requires an index inside the list. An empty slot gives a null
    // array and count 0, and the array stays owned by the value.
    const dvk_nbest_Value* value = findValue(entryAt(list, index), slot);
    *ids = value != nullptr ? value->wordIds : nullptr;
    return value != nullptr ? value->wordIdCount : 0;
}

int32_t dvk_nbest_getIrIds(dvk_nbest_List* list, int32_t index, int32_t slot, const uint32_t** ids)
{
    DVK_ASSERT(ids != DVK_NULL);
    const dvk_nbest_Value* value = findValue(entryAt(list, index), slot);
    *ids = value != nullptr ? value->irIds : nullptr;
    return value != nullptr ? value->irIdCount : 0;
}

// Makes the destination's slot match the source's. If the source has nothing in that slot, the
// destination's value is removed and the call still returns 0.
int dvk_nbest_duplicateValue(dvk_nbest_List* source, int32_t sourceIndex,
                             dvk_nbest_List* destination, int32_t destinationIndex, int32_t slot)
{
    dvk_nbest_Entry* from = entryAt(source, sourceIndex);
    dvk_nbest_Entry* to = entryAt(destination, destinationIndex);
    if (from == to)
        return 0;  // the value is already its own copy
    // Looked up before the insertion, because afterwards the map briefly holds two nodes under the
    // same slot and a search could find either.
    dvk_map_Node* old = nodeOf(to, slot);
    const dvk_nbest_Value* value = findValue(from, slot);
    // The copy goes in beside the old value before that is removed, so
    // nothing can fail once the destination has changed.
    if (value != nullptr && !insertValue(to, slot, copyValue(value)))
        return 1;
    if (old != nullptr)
        removeNode(to, old);
    return 0;
}

// Merges copies of another entry's values into entry i, all or none. With source slots 1, 2 and 5
// and slot 5 already taken, 1 and 2 go in, 5 stops the loop, and 1 and 2 are removed again before
// 1 is returned.
int dvk_nbest_update(dvk_nbest_List* list, int32_t i, dvk_nbest_List* other, int32_t j)
{
    dvk_nbest_Entry* entry = entryAt(list, i);
    dvk_nbest_Entry* from = entryAt(other, j);
    dvk_map_Node* node = dvk_map_getFirst(from->values);
    for (; node != nullptr; node = dvk_map_getNext(from->values, node)) {
        const void* key = nullptr;
        void* value = nullptr;
        dvk_map_getItem(from->values, node, &key, &value);
        if (nodeOf(entry, slotOf(key)) != nullptr ||
            !insertValue(entry, slotOf(key), copyValue(static_cast<dvk_nbest_Value*>(value))))
            break;
    }
    // The loop leaves node null only when it has passed the last source value; otherwise node
    // marks the one that failed.
    if (node == nullptr)
        return 0;
    // Every slot before the one that failed was free and is now this call's:
    // take them back.
    for (dvk_map_Node* added = dvk_map_getFirst(from->values); added != node;
         added = dvk_map_getNext(from->values, added)) {
        const void* key = nullptr;
        void* value = nullptr;
        dvk_map_getItem(from->values, added, &key, &value);
        // The lookup always finds a node, because the first loop inserted a value for each slot
        // before the failing one.
        removeNode(entry, nodeOf(entry, slotOf(key)));
    }
    return 1;
}

// Deletes the entries for which the filter returns nonzero and returns how many remain. The filter
// is given the index in the list as it stands at that moment, not the original one.
int32_t dvk_nbest_filter(dvk_nbest_List* list, dvk_nbest_Filter filter, void* argument)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(filter != DVK_NULL);
    int32_t i = 0;
    while (i < countOf(list)) {
        // After a deletion i stays put, since the next entry has moved into its place: when B goes
        // from A B C, C is examined at index 1. Advancing here would skip it.
        if (filter(list, i, argument) != 0)
            dvk_nbest_deleteEntry(list, i);
        else
            ++i;
    }
    return countOf(list);
}

// Keeps the first n entries at most: 5 entries with n = 3 leave 3, and an n at or above the count
// removes nothing.
int32_t dvk_nbest_chop(dvk_nbest_List* list, int32_t n)
{
    DVK_ASSERT(n >= 0);
    return dvk_nbest_filter(list, chopFilter, reinterpret_cast<void*>(static_cast<intptr_t>(n)));
}

int dupFilter(dvk_nbest_List* list, int32_t index, void* argument)
{
    const int32_t k = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
    // Entry k would match itself, so it and those before it are kept. Deletions then happen only
    // behind k, and the index in the argument stays right during the whole pass.
    if (index <= k)
        return 0;
    dvk_nbest_Entry* a = entryAt(list, index);
    dvk_nbest_Entry* b = entryAt(list, k);
    dvk_map_Node* x = dvk_map_getFirst(a->values);
    dvk_map_Node* y = dvk_map_getFirst(b->values);
    // Walking in step works because both maps run in ascending slot order, so equal entries show
    // the same slot at each step.
    for (; x != nullptr && y != nullptr; x = dvk_map_getNext(a->values, x), y = dvk_map_getNext(b->values, y)) {
        const void* keyX = nullptr;
        const void* keyY = nullptr;
        void* valueX = nullptr;
        void* valueY = nullptr;
        dvk_map_getItem(a->values, x, &keyX, &valueX);
        dvk_map_getItem(b->values, y, &keyY, &valueY);
        // Two entries count as equal by slots and surface texts alone; tags, spoken forms, ids and
        // utterances are not compared.
        if (slotOf(keyX) != slotOf(keyY) ||
            dvk_ucs2_strcmp(static_cast<dvk_nbest_Value*>(valueX)->surface,
                            static_cast<dvk_nbest_Value*>(valueY)->surface) != 0)
            return 0;
    }
    // Both walks must end together. Slots 1 and 2 against slot 1 alone leave one walk unfinished,
    // so the entries differ; two entries without values are duplicates.
    return x == nullptr && y == nullptr ? 1 : 0;
}

int32_t dvk_nbest_removeDuplicates(dvk_nbest_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    // The count is read again each round because a pass may shorten the list. For A B A B, k = 0
    // leaves A B B and k = 1 leaves A B, so the earliest of each group survives in its order. With
    // fewer than two entries no pass runs.
    for (int32_t k = 0; k < countOf(list) - 1; ++k)
        dvk_nbest_filter(list, dupFilter, reinterpret_cast<void*>(static_cast<intptr_t>(k)));
    return countOf(list);
}

void dvk_nbest_log(dvk_nbest_List*) {}

// Returns to its earlier value when each list made since has been destroyed, which makes it usable
// as a leak check.
long dvk_nbest_liveLists()
{
    return s_liveLists;
}
