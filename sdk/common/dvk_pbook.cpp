/*
 * Joins the provider's contacts and SIM card entries into one phonebook, walked by a 32-bit
 * iterator that passes through the contacts first and the SIM cards after them. buildEntry turns
 * an iterator into an entry that owns copies of its names and, when numbers are wanted, three maps
 * keyed by location type: numbers, location names and call type words. Within a type, the number
 * at position p is paired with the location name at position p. Merging, filtering and truncating
 * work on these maps, while callers see the numbers through one flat index.
 */
#include "sdk/common/dvk_pbook.h"

#include "core/utils/dvk_array.h"
#include "core/utils/dvk_map.h"
#include "core/utils/dvk_ucs2.h"
#include "oem/dvk_oem_phonebook.h"
#include "oem/dvk_oem_settings.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_settings.h"

#include <cstdint>
#include <cstring>

namespace {

// Set in a suite iterator for a SIM card entry, clear for a contact. A whole value of 0 means the
// end of the walk.
const uint32_t kSimBit = 0x80000000u;

// The OEM iterators' own bit 31, which the suite iterator uses as its kind.
uint32_t contactIterHighOrderBit = 0;
// There is one saved bit per kind, overwritten at each conversion, so all live iterators of a kind
// must agree in bit 31 for toContact and toSim to restore them.
uint32_t simCardIterHighOrderBit = 0;

// Saves bit 31 and then clears it, so that isSim reads the result as a contact. A pointer
// 0x80001000 saves 0x80000000 and gives 0x00001000; toContact puts the saved bit back. Null
// becomes 0.
dvk_pbook_Iterator fromContact(dvk_oem_pbook_ContactIterator iterator)
{
    if (iterator == nullptr)
        return 0;
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(iterator));
    contactIterHighOrderBit = value & kSimBit;
    return value & ~kSimBit;
}

// Sets bit 31 whatever it was before. A pointer 0x00002000 saves 0 and gives 0x80002000; toSim
// clears the mark and restores the saved 0.
dvk_pbook_Iterator fromSim(dvk_oem_pbook_SimCardIterator iterator)
{
    if (iterator == nullptr)
        return 0;
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(iterator));
    simCardIterHighOrderBit = value & kSimBit;
    return value | kSimBit;
}

// 0 would read as a contact, so the callers that take an iterator from outside assert that it is
// not 0 first.
bool isSim(dvk_pbook_Iterator iterator)
{
    return (iterator & kSimBit) != 0;
}

// Null for a SIM iterator.
dvk_oem_pbook_ContactIterator toContact(dvk_pbook_Iterator iterator)
{
    if (isSim(iterator))
        return nullptr;
    return reinterpret_cast<dvk_oem_pbook_ContactIterator>(static_cast<uintptr_t>(iterator | contactIterHighOrderBit));
}

// Null for a contact iterator.
dvk_oem_pbook_SimCardIterator toSim(dvk_pbook_Iterator iterator)
{
    if (!isSim(iterator))
        return nullptr;
    return reinterpret_cast<dvk_oem_pbook_SimCardIterator>(
        static_cast<uintptr_t>((iterator & ~kSimBit) | simCardIterHighOrderBit));
}

// The location type itself is stored in the pointer, so keys need no memory and must never be
// dereferenced. Going through intptr_t keeps the sign, so a negative type survives the way back in
// typeOf.
const void* keyOf(int32_t type)
{
    return reinterpret_cast<const void*>(static_cast<intptr_t>(type));
}

int32_t typeOf(const void* key)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(key));
}

// Ascending location type.
int compareLocations(const void* a, const void* b)
{
    // Compared rather than subtracted, because the difference of two far-apart types could
    // overflow.
    const int32_t x = typeOf(a), y = typeOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Fits the numbers and locations maps, whose values are arrays of texts. The values of callTypes
// are plain integers and must not be read this way.
dvk_array* arrayAt(dvk_map* map, dvk_map_Node* node)
{
    const void* key = nullptr;
    void* value = nullptr;
    dvk_map_getItem(map, node, &key, &value);
    return static_cast<dvk_array*>(value);
}

int32_t typeAt(dvk_map* map, dvk_map_Node* node)
{
    const void* key = nullptr;
    void* value = nullptr;
    dvk_map_getItem(map, node, &key, &value);
    return typeOf(key);
}

// A missing map counts as a map without the type, which lets entries built with names only pass
// through.
dvk_array* findArray(dvk_map* map, int32_t type)
{
    if (map == nullptr)
        return nullptr;
    dvk_map_Node* node = dvk_map_findItem(map, keyOf(type));
    return node != nullptr ? arrayAt(map, node) : nullptr;
}

// The type's array, made when missing; none when memory is short.
dvk_array* ensureArray(dvk_map* map, int32_t type)
{
    if (dvk_array* found = findArray(map, type))
        return found;
    dvk_array* array = dvk_array_create();
    if (array == nullptr)
        return nullptr;
    // The map takes over the array only when the add succeeds; until then the array must be
    // destroyed here or it would leak. A new array starts empty, so a caller that adds nothing to
    // it has to remove the type again.
    if (dvk_map_addItem(map, keyOf(type), array) == nullptr) {
        dvk_array_destroy(&array);
        return nullptr;
    }
    return array;
}

// Frees the texts and the array, but works on a copy of the pointer: a map that still holds the
// array is left with a dangling value. Both callers therefore drop the node or the whole map right
// afterwards.
void destroyTexts(dvk_array* array)
{
    for (long i = 0; i < dvk_array_getCount(array); ++i) {
        auto* text = static_cast<dvk_ucs2_Char*>(dvk_array_getItem(array, i));
        dvk_ucs2_destroy(&text);
    }
    dvk_array_destroy(&array);
}

// The arrays have to be freed while the map can still be walked; destroying the map comes last.
void destroyTextMap(dvk_map** map)
{
    if (*map == nullptr)
        return;
    for (dvk_map_Node* node = dvk_map_getFirst(*map); node != nullptr; node = dvk_map_getNext(*map, node))
        destroyTexts(arrayAt(*map, node));
    dvk_map_destroy(map);
}

// Takes the text out of the array and frees it.
void removeText(dvk_array* array, long i)
{
    auto* text = static_cast<dvk_ucs2_Char*>(dvk_array_removeItem(array, i));
    dvk_ucs2_destroy(&text);
}

// Removes the type from the map, freeing its texts; the next node.
dvk_map_Node* removeType(dvk_map* map, dvk_map_Node* node)
{
    // The array must be read from the node before the node is removed. Callers in a loop go on
    // from the returned node, since the old one is gone.
    destroyTexts(arrayAt(map, node));
    return dvk_map_removeItem(map, node);
}

// A copy of text, or none for a null text; `ok` turns false when memory is
// short.
dvk_ucs2_Char* copyOptional(const dvk_ucs2_Char* text, bool& ok)
{
    // A null source is not a failure and leaves ok alone. ok is never set back to true, so a
    // caller can make several copies in a row and test once at the end.
    if (text == nullptr)
        return nullptr;
    dvk_ucs2_Char* copy = dvk_ucs2_createCopy(text);
    if (copy == nullptr)
        ok = false;
    return copy;
}

// A copy of a non-empty text; none for an empty one.
dvk_ucs2_Char* copyNonEmpty(const dvk_ucs2_Char* text, bool& ok)
{
    // Turns the provider's empty text into null, which is how an entry marks an optional text as
    // absent.
    return text[0] != 0 ? copyOptional(text, ok) : nullptr;
}

// An entry has either all three maps or none of them, so other code tests numbers alone to tell a
// full entry from a name-only one.
dvk_pbook_Entry* newEntry(bool withMaps)
{
    auto* entry = static_cast<dvk_pbook_Entry*>(dvk_mem_alloc(sizeof(dvk_pbook_Entry)));
    if (entry == nullptr)
        return nullptr;
    // Zeroing makes all pointers null and mergeCount 0, so dvk_pbook_destroyEntry can take an
    // entry at any stage of its making.
    std::memset(entry, 0, sizeof *entry);
    if (withMaps) {
        entry->numbers = dvk_map_create(compareLocations);
        entry->locations = dvk_map_create(compareLocations);
        entry->callTypes = dvk_map_create(compareLocations);
        // Destroying clears the local pointer as well, so the return below then gives null.
        if (entry->numbers == nullptr || entry->locations == nullptr || entry->callTypes == nullptr)
            dvk_pbook_destroyEntry(&entry);
    }
    return entry;
}

void terminate(dvk_ucs2_Char* text)
{
    text[DVK_OEM_PBOOK_TEXT_LENGTH - 1] = 0;
}

// Bounds every text of what the provider wrote and its count.
void checkOemEntry(dvk_oem_pbook_Entry* oem)
{
    // Must run before any text is read as a string, because the provider may have filled a text to
    // its last unit.
    terminate(oem->name);
    terminate(oem->name2);
    terminate(oem->organisation);
    terminate(oem->name4);
    // An excessive count would lead the loops past the end of the numbers array. A negative one
    // needs no handling, as those loops then run zero times.
    if (oem->count > DVK_OEM_PBOOK_NUMBER_COUNT)
        oem->count = DVK_OEM_PBOOK_NUMBER_COUNT;
    for (int32_t k = 0; k < oem->count; ++k)
        terminate(oem->numbers[k]);
}

// None means that the iterator leads to no usable entry, which a walk may pass over; NoMemory
// means that the work has to stop.
enum class Built { Entry, None, NoMemory };

// The names of a checked OEM entry; none for an empty name.
Built copyNames(const dvk_oem_pbook_Entry& oem, dvk_pbook_Entry* entry)
{
    // The four copies share one flag. If any fails, the others stay in the entry, and the caller
    // frees them by destroying it.
    bool ok = true;
    entry->name = copyOptional(oem.name, ok);
    entry->pronunciation = copyNonEmpty(oem.name2, ok);
    entry->company = copyNonEmpty(oem.organisation, ok);
    entry->text4 = copyNonEmpty(oem.name4, ok);
    return ok ? Built::Entry : Built::NoMemory;
}

// The current language's locations: names by type and each type's first
// capability word. The walk always runs to its end, so the provider frees
// its iterator even when memory runs short.
bool addLocations(dvk_pbook_Entry* entry)
{
    bool ok = true;
    dvk_oem_pbook_Location location;
    for (dvk_oem_pbook_LocationIterator it = dvk_oem_pbook_getFirstLocation(dvk_settings_getCurrentLanguage());
         it != nullptr; it = dvk_oem_pbook_getNextLocation(it)) {
        if (!ok)
            continue;
        // Cleared for each location, so a field the provider does not write cannot keep the value
        // of the location before.
        std::memset(&location, 0, sizeof location);
        dvk_oem_pbook_getLocation(it, &location);
        terminate(location.name);
        // Names of one type are appended in the provider's order, and that order decides which
        // number each name is paired with.
        dvk_array* names = ensureArray(entry->locations, location.type);
        dvk_ucs2_Char* name = names != nullptr ? dvk_ucs2_createCopy(location.name) : nullptr;
        if (name == nullptr || dvk_array_addItem(names, name) == nullptr) {
            // The name did not get into the array, so nothing else would free it.
            dvk_ucs2_destroy(&name);
            ok = false;
            continue;
        }
        // Only the first location of a type sets its word; later ones of the same type are not
        // compared with it. The word is stored in the value pointer itself, like the keys.
        if (dvk_map_findItem(entry->callTypes, keyOf(location.type)) == nullptr &&
            dvk_map_addItem(entry->callTypes, keyOf(location.type),
                            reinterpret_cast<void*>(static_cast<intptr_t>(location.capability))) == nullptr)
            ok = false;
    }
    return ok;
}

// Keeps no more numbers of a type than it has location names.
void trimToLocations(dvk_pbook_Entry* entry)
{
    dvk_map_Node* node = dvk_map_getFirst(entry->numbers);
    while (node != nullptr) {
        dvk_array* numbers = arrayAt(entry->numbers, node);
        dvk_array* names = findArray(entry->locations, typeAt(entry->numbers, node));
        // A type without location names gets a limit of 0 and so loses its numbers altogether.
        // With three numbers and two names the third number goes, and each one left has a name at
        // its position.
        const long limit = names != nullptr ? dvk_array_getCount(names) : 0;
        while (dvk_array_getCount(numbers) > limit)
            removeText(numbers, dvk_array_getCount(numbers) - 1);
        // Types left empty are removed, and the walk continues from the node that follows.
        node = dvk_array_getCount(numbers) == 0 ? removeType(entry->numbers, node)
                                                : dvk_map_getNext(entry->numbers, node);
    }
}

// Fetches the provider's record, bounds it, then copies it into a new entry. *out is set only for
// Built::Entry and is null otherwise; the caller owns the entry. Without numbers the provider is
// asked for names alone and the entry gets no maps.
Built buildEntry(dvk_pbook_Iterator iterator, bool withNumbers, dvk_pbook_Entry** out)
{
    DVK_ASSERT(iterator != 0);
    *out = nullptr;
    auto* oem = static_cast<dvk_oem_pbook_Entry*>(dvk_mem_alloc(sizeof(dvk_oem_pbook_Entry)));
    if (oem == nullptr)
        return Built::NoMemory;
    // Fields the provider leaves out then read as empty texts and a count of 0.
    std::memset(oem, 0, sizeof *oem);
    if (isSim(iterator))
        (withNumbers ? dvk_oem_pbook_getSimCardEntry : dvk_oem_pbook_getSimCardNameEntry)(toSim(iterator), oem);
    else
        (withNumbers ? dvk_oem_pbook_getContactEntry : dvk_oem_pbook_getContactNameEntry)(toContact(iterator), oem);
    // Comes before the name test and the copies below, which all rely on ended texts and a bounded
    // count.
    checkOemEntry(oem);

    Built result = Built::Entry;
    dvk_pbook_Entry* entry = nullptr;
    if (oem->name[0] == 0) {
        result = Built::None;  // a placeholder of an unusable contact
    } else if ((entry = newEntry(withNumbers)) == nullptr) {
        result = Built::NoMemory;
    } else {
        result = copyNames(*oem, entry);
        // The result is part of the loop condition, so the first failed copy ends the loop.
        // Numbers go under their location type in the provider's order.
        for (int32_t k = 0; withNumbers && result == Built::Entry && k < oem->count; ++k) {
            dvk_array* numbers = ensureArray(entry->numbers, oem->locTypes[k]);
            dvk_ucs2_Char* number = numbers != nullptr ? dvk_ucs2_createCopy(oem->numbers[k]) : nullptr;
            if (number == nullptr || dvk_array_addItem(numbers, number) == nullptr) {
                // Either no copy was made or the array did not take it; in both cases it is not
                // yet part of the entry.
                dvk_ucs2_destroy(&number);
                result = Built::NoMemory;
            }
        }
        // Trimming needs the complete set of location names, so it waits until the numbers and
        // locations are all in.
        if (withNumbers && result == Built::Entry) {
            if (addLocations(entry))
                trimToLocations(entry);
            else
                result = Built::NoMemory;
        }
    }
    // The entry holds only copies by now, so the provider's record can go on success and failure
    // alike.
    dvk_mem_dealloc(&oem);
    if (result != Built::Entry)
        dvk_pbook_destroyEntry(&entry);
    *out = entry;
    return result;
}

// Gives 0 for a type without a word, and isValidLocation accepts 0 for no call type, so such
// numbers never pass a call type filter.
int32_t capabilityOf(const dvk_pbook_Entry* entry, int32_t type)
{
    if (entry->callTypes == nullptr)
        return 0;
    dvk_map_Node* node = dvk_map_findItem(entry->callTypes, keyOf(type));
    if (node == nullptr)
        return 0;
    const void* key = nullptr;
    void* value = nullptr;
    dvk_map_getItem(entry->callTypes, node, &key, &value);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
}

// Whether a location of this capability word serves the call type.
bool isValidLocation(int32_t capability, int32_t callType)
{
    // Words 1, 2 and 3 serve just the call type of the same number. Word 4 serves types 1 and 2,
    // word 5 types 1 and 3, word 6 types 2 and 3, and word 7 all three.
    switch (callType) {
    case 1: return capability == 1 || capability == 4 || capability == 5 || capability == 7;
    case 2: return capability == 2 || capability == 4 || capability == 6 || capability == 7;
    case 3: return capability == 3 || capability == 5 || capability == 6 || capability == 7;
    default: return false;
    }
}

// A spoken location matches a location name it is part of; a text with a
// "1" also matches a single location it names ("CAR 1" the car).
bool isMatchingLocation(const dvk_ucs2_Char* locationName, const dvk_ucs2_Char* text)
{
    if (dvk_ucs2_strstr(locationName, text) != nullptr)
        return true;
    // The reverse test is limited to texts with a '1'. "CAR 2" therefore does not match a location
    // named plain "CAR", while it does match one named "CAR 2".
    if (dvk_ucs2_strchr(text, '1') != nullptr)
        return dvk_ucs2_strstr(text, locationName) != nullptr;
    return false;
}

// Counts (or keeps only) the numbers whose type passes.
template <class Keep>
int32_t filterTypes(dvk_pbook_Entry* entry, bool remove, Keep keep)
{
    // A null or name-only entry simply has nothing to count.
    if (entry == nullptr || entry->numbers == nullptr)
        return 0;
    int32_t kept = 0;
    dvk_map_Node* node = dvk_map_getFirst(entry->numbers);
    while (node != nullptr) {
        if (keep(typeAt(entry->numbers, node))) {
            // Numbers are counted per type, not types: two passing types with 2 and 3 numbers give
            // 5.
            kept += static_cast<int32_t>(dvk_array_getCount(arrayAt(entry->numbers, node)));
            node = dvk_map_getNext(entry->numbers, node);
        } else {
            // With remove false the map is only read. With remove true the node is gone after the
            // call, so the walk has to continue from the one returned.
            node = remove ? removeType(entry->numbers, node) : dvk_map_getNext(entry->numbers, node);
        }
    }
    return kept;
}

// Works on single numbers, unlike filterTypes, because names of the same type can differ. Returns
// how many numbers match, whether or not the rest are removed.
int32_t filterLocations(dvk_pbook_Entry* entry, const dvk_ucs2_Char* text, bool remove)
{
    if (entry == nullptr || entry->numbers == nullptr)
        return 0;
    DVK_ASSERT(text != DVK_NULL);
    int32_t kept = 0;
    dvk_map_Node* node = dvk_map_getFirst(entry->numbers);
    while (node != nullptr) {
        dvk_array* numbers = arrayAt(entry->numbers, node);
        const int32_t type = typeAt(entry->numbers, node);
        dvk_array* names = findArray(entry->locations, type);
        // p advances only past a number that stays; after a removal the next number has moved into
        // position p.
        for (long p = 0; p < dvk_array_getCount(numbers);) {
            const auto* name = names != nullptr ? static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(names, p)) : nullptr;
            if (name != nullptr && isMatchingLocation(name, text)) {
                ++kept;
                ++p;
            } else if (remove) {
                // The name is removed along with its number, so the pairs behind it stay aligned.
                // With names a, b and numbers 1, 2 where only b matches, removing 1 and a leaves 2
                // paired with b at position 0. A number without a name never matches and goes
                // alone.
                removeText(numbers, p);
                if (name != nullptr)
                    removeText(names, p);
            } else {
                ++p;
            }
        }
        // An emptied type is dropped from the numbers map only; its array of location names stays.
        if (remove && dvk_array_getCount(numbers) == 0)
            node = removeType(entry->numbers, node);
        else
            node = dvk_map_getNext(entry->numbers, node);
    }
    return kept;
}

// Looks through all types, not just one, and compares the number texts exactly, so the same digits
// written differently count as two numbers.
bool hasNumber(const dvk_pbook_Entry* entry, const dvk_ucs2_Char* number)
{
    const int32_t count = dvk_pbook_getCount(entry);
    for (int32_t i = 0; i < count; ++i) {
        if (dvk_ucs2_strcmp(dvk_pbook_getPhoneNumberString(entry, i), number) == 0)
            return true;
    }
    return false;
}

// Inserts src's numbers of one type, interleaved with dest's: after every
// `step` of dest's a new one, never beyond the type's location names.
bool mergePhoneNumbers(dvk_pbook_Entry* dest, dvk_array* destNumbers, dvk_array* srcNumbers, long limit, long step)
{
    // With dest A, B, new X, Y and step 1, X goes in at 1, giving A, X, B, and the position moves
    // to 1 + 1 + 1 = 3, so Y ends the list: A, X, B, Y. If dest has fewer numbers than step, the
    // first new one goes to its end.
    long position = dvk_array_getCount(destNumbers) < step ? dvk_array_getCount(destNumbers) : step;
    for (long i = 0; i < dvk_array_getCount(srcNumbers); ++i) {
        const auto* number = static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(srcNumbers, i));
        // Since dest is searched afresh each time, a number repeated within the source is also
        // added only once.
        if (hasNumber(dest, number))
            continue;
        // Checked after the duplicate test; the numbers still waiting in the source are dropped
        // without an error.
        if (dvk_array_getCount(destNumbers) >= limit)
            break;
        dvk_ucs2_Char* copy = dvk_ucs2_createCopy(number);
        if (copy == nullptr || dvk_array_insertItem(destNumbers, position, copy) == nullptr) {
            // The array did not take the copy, so it is freed here. Numbers inserted earlier stay
            // in dest.
            dvk_ucs2_destroy(&copy);
            return false;
        }
        const long count = dvk_array_getCount(destNumbers);
        // Steps over the number just inserted and the next `step` older ones, but never beyond the
        // end of the array, where the insert then appends.
        position = count < position + step + 1 ? count : position + step + 1;
    }
    return true;
}

// A SIM number that another location holds too is dropped.
void removeDuplicateSimNumbers(dvk_pbook_Entry* entry)
{
    // buildEntry adds numbers without comparing them, so one entry can hold a number under type 4
    // and under another type. If type 1 holds A and type 4 holds A and B, type 4 keeps only B.
    dvk_map_Node* simNode = dvk_map_findItem(entry->numbers, keyOf(4));
    if (simNode == nullptr)
        return;
    dvk_array* sim = arrayAt(entry->numbers, simNode);
    for (long i = 0; i < dvk_array_getCount(sim);) {
        const auto* number = static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(sim, i));
        bool elsewhere = false;
        for (dvk_map_Node* node = dvk_map_getFirst(entry->numbers); node != nullptr && !elsewhere;
             node = dvk_map_getNext(entry->numbers, node)) {
            // Type 4 is not compared with itself, otherwise each of its numbers would find itself
            // and be removed.
            if (node == simNode)
                continue;
            dvk_array* numbers = arrayAt(entry->numbers, node);
            for (long k = 0; k < dvk_array_getCount(numbers) && !elsewhere; ++k)
                elsewhere = dvk_ucs2_strcmp(static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(numbers, k)), number) == 0;
        }
        // After a removal the next number has moved to position i, so i stays.
        if (elsewhere)
            removeText(sim, i);
        else
            ++i;
    }
    // Done only after the loops, which still need simNode for their comparison.
    if (dvk_array_getCount(sim) == 0)
        removeType(entry->numbers, simNode);
}

// An absent text agrees with any other, so only two texts that are both present and differ count
// as a conflict.
bool sameOptional(const dvk_ucs2_Char* a, const dvk_ucs2_Char* b)
{
    return a == nullptr || b == nullptr || dvk_ucs2_strcmp(a, b) == 0;
}

// A copy of a 64-unit OEM text; none when memory is short.
template <class Fill>
dvk_ucs2_Char* receiveText(Fill fill)
{
    // The zeroed buffer reads as an empty text if fill writes nothing.
    dvk_ucs2_Char buffer[DVK_OEM_PBOOK_TEXT_LENGTH] = {};
    fill(buffer);
    terminate(buffer);
    return dvk_ucs2_createCopy(buffer);
}

// The three texts come from one provider call, so they belong together. The caller owns the
// copies.
void receiveThree(void (*oem)(dvk_ucs2_Char*, dvk_ucs2_Char*, dvk_ucs2_Char*), dvk_ucs2_Char** name,
                  dvk_ucs2_Char** number, dvk_ucs2_Char** location)
{
    DVK_ASSERT(name != DVK_NULL);
    DVK_ASSERT(number != DVK_NULL);
    DVK_ASSERT(location != DVK_NULL);
    dvk_ucs2_Char a[DVK_OEM_PBOOK_TEXT_LENGTH] = {}, b[DVK_OEM_PBOOK_TEXT_LENGTH] = {}, c[DVK_OEM_PBOOK_TEXT_LENGTH] = {};
    oem(a, b, c);
    terminate(a);
    terminate(b);
    terminate(c);
    *name = dvk_ucs2_createCopy(a);
    *number = dvk_ucs2_createCopy(b);
    *location = dvk_ucs2_createCopy(c);
    // All or nothing: one failed copy releases the others, so a caller never sees a number without
    // its name or location.
    if (*name == nullptr || *number == nullptr || *location == nullptr) {
        dvk_ucs2_destroy(name);
        dvk_ucs2_destroy(number);
        dvk_ucs2_destroy(location);
    }
}

} // namespace

// Forgets the saved bits, so that iterators converted earlier do not influence later ones.
// Iterators obtained before this call must not be used after it if their bit was set.
void dvkPbookUnitTestInit()
{
    contactIterHighOrderBit = 0;
    simCardIterHighOrderBit = 0;
}

// Starts with the SIM cards when there are no contacts, and gives 0 when both lists are empty.
dvk_pbook_Iterator dvk_pbook_getFirstEntry()
{
    if (dvk_oem_pbook_ContactIterator contact = dvk_oem_pbook_getFirstContact())
        return fromContact(contact);
    return fromSim(dvk_oem_pbook_getFirstSimCard());
}

dvk_pbook_Iterator dvk_pbook_getNextEntry(dvk_pbook_Iterator iterator)
{
    DVK_ASSERT(iterator != 0);
    if (isSim(iterator))
        return fromSim(dvk_oem_pbook_getNextSimCard(toSim(iterator)));
    if (dvk_oem_pbook_ContactIterator contact = dvk_oem_pbook_getNextContact(toContact(iterator)))
        return fromContact(contact);
    // The contacts are used up, so the walk crosses over to the SIM cards. It never goes back, and
    // the end of the SIM list gives 0.
    return fromSim(dvk_oem_pbook_getFirstSimCard());
}

dvk_pbook_Iterator dvk_pbook_findEntryByName(dvk_pbook_Iterator iterator, const dvk_ucs2_Char* name,
                                             const dvk_ucs2_Char* second, const dvk_ucs2_Char* third)
{
    DVK_ASSERT(iterator != 0);
    DVK_ASSERT(name != DVK_NULL);
    // A search that starts among the SIM cards stays there; one that starts among the contacts
    // goes on to the first SIM card when no contact is found.
    if (isSim(iterator))
        return fromSim(dvk_oem_pbook_findSimCardByName(toSim(iterator), name, second, third));
    if (dvk_oem_pbook_ContactIterator contact = dvk_oem_pbook_findContactByName(toContact(iterator), name, second, third))
        return fromContact(contact);
    dvk_oem_pbook_SimCardIterator sim = dvk_oem_pbook_getFirstSimCard();
    // An empty SIM list is answered here, without handing a null iterator to the provider's
    // search.
    return sim != nullptr ? fromSim(dvk_oem_pbook_findSimCardByName(sim, name, second, third)) : 0;
}

dvk_pbook_Iterator dvk_pbook_getFirstModifiedEntry()
{
    if (dvk_oem_pbook_ContactIterator contact = dvk_oem_pbook_getFirstModifiedContact())
        return fromContact(contact);
    return fromSim(dvk_oem_pbook_getFirstModifiedSimCard());
}

// Walks like dvk_pbook_getNextEntry, over the provider's lists of modified entries: contacts
// first, then SIM cards.
dvk_pbook_Iterator dvk_pbook_getNextModifiedEntry(dvk_pbook_Iterator iterator)
{
    DVK_ASSERT(iterator != 0);
    if (isSim(iterator))
        return fromSim(dvk_oem_pbook_getNextModifiedSimCard(toSim(iterator)));
    if (dvk_oem_pbook_ContactIterator contact = dvk_oem_pbook_getNextModifiedContact(toContact(iterator)))
        return fromContact(contact);
    return fromSim(dvk_oem_pbook_getFirstModifiedSimCard());
}

void dvk_pbook_resetModifiedEntryList()
{
    // The modified walk draws on both lists, so both have to be reset.
    dvk_oem_pbook_resetModifiedContactList();
    dvk_oem_pbook_resetModifiedSimCardList();
}

int32_t dvk_pbook_fullUpdateRequired()
{
    return dvk_oem_pbook_fullUpdateRequired();
}

void dvk_pbook_resetFullUpdateRequired()
{
    dvk_oem_pbook_resetFullUpdateRequired();
}

dvk_pbook_Entry* dvk_pbook_getEntry(dvk_pbook_Iterator iterator)
{
    dvk_pbook_Entry* entry = nullptr;
    // The result is ignored, so null stands both for an unusable entry and for short memory.
    buildEntry(iterator, true, &entry);
    return entry;
}

// The entry has no maps: its count is 0, the filters find nothing, and numbers cannot be merged
// into it.
dvk_pbook_Entry* dvk_pbook_getNameEntry(dvk_pbook_Iterator iterator)
{
    dvk_pbook_Entry* entry = nullptr;
    buildEntry(iterator, false, &entry);
    return entry;
}

// Collects the numbers of all entries with exactly this name in one entry, which the caller owns.
// Returns its count of numbers, 0 when nothing was found, or -1 when memory is short or an entry
// conflicts; on -1 *entry is null.
int32_t dvk_pbook_getMergedEntry(const dvk_ucs2_Char* name, const dvk_ucs2_Char* second, const dvk_ucs2_Char* third,
                                 dvk_pbook_Entry** entry)
{
    DVK_ASSERT(entry != DVK_NULL);
    DVK_ASSERT(name != DVK_NULL);
    *entry = nullptr;
    dvk_pbook_Iterator first = dvk_pbook_getFirstEntry();
    dvk_pbook_Iterator found = first != 0 ? dvk_pbook_findEntryByName(first, name, second, third) : 0;
    dvk_pbook_Entry* merged = nullptr;
    while (found != 0) {
        dvk_pbook_Entry* next = nullptr;
        const Built built = buildEntry(found, true, &next);
        // A partly merged entry would look complete, so it is discarded. Built::None, in contrast,
        // is passed over.
        if (built == Built::NoMemory) {
            dvk_pbook_destroyEntry(&merged);
            return -1;
        }
        // The name search is wider than the name (it ignores case and
        // accents, a company search finds its employees): only the very
        // name is merged.
        if (built == Built::Entry && dvk_ucs2_strcmp(next->name, name) == 0) {
            if (merged == nullptr) {
                merged = next;
                // Ownership moves to merged; clearing next keeps the destroy call below from
                // freeing it.
                next = nullptr;
            } else if (dvk_pbook_mergeEntry(merged, next) < 0) {
                dvk_pbook_destroyEntry(&next);
                dvk_pbook_destroyEntry(&merged);
                return -1;
            }
        }
        // Merging copies the numbers, so the source is no longer needed. This also frees an entry
        // whose name did not match exactly.
        dvk_pbook_destroyEntry(&next);
        // The search resumes one entry further on, so that the entry just handled is not found
        // again.
        const dvk_pbook_Iterator after = dvk_pbook_getNextEntry(found);
        found = after != 0 ? dvk_pbook_findEntryByName(after, name, second, third) : 0;
    }
    if (merged == nullptr)
        return 0;
    removeDuplicateSimNumbers(merged);
    *entry = merged;
    // This can be 0 although *entry is set, for a name without numbers, so the caller has to free
    // the entry whatever the count.
    return dvk_pbook_getCount(merged);
}

// Copies src's numbers into dest and leaves src alone. Returns dest's count afterwards, or -1 on
// failure, in which case dest may already hold some of the new numbers. Only numbers are taken
// over: a pronunciation or company that dest lacks stays absent.
int32_t dvk_pbook_mergeEntry(dvk_pbook_Entry* dest, const dvk_pbook_Entry* src)
{
    DVK_ASSERT(dest != DVK_NULL);
    DVK_ASSERT(src != DVK_NULL);
    if (dvk_ucs2_strcmp(dest->name, src->name) != 0)
        return -1;
    // A different pronunciation is not a failure: src is left out and the unchanged count
    // returned, so dvk_pbook_getMergedEntry goes on. A different company gives -1 and makes that
    // whole call fail.
    if (!sameOptional(dest->pronunciation, src->pronunciation))
        return dvk_pbook_getCount(dest);
    if (!sameOptional(dest->company, src->company))
        return -1;
    if (dvk_pbook_getCount(src) == 0)
        return dvk_pbook_getCount(dest);
    if (dest->numbers == nullptr)
        return -1;
    // The step grows with each merge, so a third entry's numbers land after each pair already
    // interleaved. With A, X, B, Y in dest and new P, Q, step 2 gives A, X, P, B, Y, Q.
    const long step = ++dest->mergeCount;
    for (dvk_map_Node* node = dvk_map_getFirst(src->numbers); node != nullptr; node = dvk_map_getNext(src->numbers, node)) {
        const int32_t type = typeAt(src->numbers, node);
        dvk_array* names = findArray(dest->locations, type);
        // Without location names the type has no limit to merge against, so the merge ends here.
        if (names == nullptr)
            return -1;
        dvk_array* destNumbers = ensureArray(dest->numbers, type);
        if (destNumbers == nullptr)
            return -1;
        const bool ok = mergePhoneNumbers(dest, destNumbers, arrayAt(src->numbers, node), dvk_array_getCount(names), step);
        // The array may have been made just for this type and received nothing, for instance when
        // dest already knew all its numbers. An empty type must not stay in the map.
        if (dvk_array_getCount(destNumbers) == 0)
            removeType(dest->numbers, dvk_map_findItem(dest->numbers, keyOf(type)));
        if (!ok)
            return -1;
    }
    return dvk_pbook_getCount(dest);
}

namespace {

// On failure the target keeps what was copied so far; the caller destroys the whole copy.
bool copyTextMap(dvk_map* from, dvk_map* to)
{
    for (dvk_map_Node* node = dvk_map_getFirst(from); node != nullptr; node = dvk_map_getNext(from, node)) {
        dvk_array* source = arrayAt(from, node);
        dvk_array* target = ensureArray(to, typeAt(from, node));
        if (target == nullptr)
            return false;
        for (long i = 0; i < dvk_array_getCount(source); ++i) {
            dvk_ucs2_Char* text = dvk_ucs2_createCopy(static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(source, i)));
            if (text == nullptr || dvk_array_addItem(target, text) == nullptr) {
                dvk_ucs2_destroy(&text);
                return false;
            }
        }
    }
    return true;
}

} // namespace

dvk_pbook_Entry* dvk_pbook_copyEntry(const dvk_pbook_Entry* entry)
{
    DVK_ASSERT(entry != DVK_NULL);
    // The copy gets maps only if the source has them, which keeps a name-only entry name-only.
    dvk_pbook_Entry* copy = newEntry(entry->numbers != nullptr);
    if (copy == nullptr)
        return nullptr;
    bool ok = true;
    copy->name = copyOptional(entry->name, ok);
    copy->pronunciation = copyOptional(entry->pronunciation, ok);
    copy->company = copyOptional(entry->company, ok);
    copy->text4 = copyOptional(entry->text4, ok);
    // Kept so that later merges into the copy space their numbers as they would in the original.
    copy->mergeCount = entry->mergeCount;
    if (ok && entry->numbers != nullptr) {
        ok = copyTextMap(entry->numbers, copy->numbers) && copyTextMap(entry->locations, copy->locations);
        for (dvk_map_Node* node = dvk_map_getFirst(entry->callTypes); ok && node != nullptr;
             node = dvk_map_getNext(entry->callTypes, node)) {
            const void* key = nullptr;
            void* value = nullptr;
            dvk_map_getItem(entry->callTypes, node, &key, &value);
            // Key and value are integers held in pointers, so copying them as they are shares no
            // memory between the two entries.
            ok = dvk_map_addItem(copy->callTypes, key, value) != nullptr;
        }
    }
    if (!ok)
        dvk_pbook_destroyEntry(&copy);
    return copy;
}

// Also takes half-built entries, whose missing parts are null. Texts handed out by the getters
// belong to the entry and die with it.
void dvk_pbook_destroyEntry(dvk_pbook_Entry** entry)
{
    DVK_ASSERT(entry != DVK_NULL);
    if (*entry == nullptr)
        return;
    dvk_pbook_Entry* e = *entry;
    dvk_ucs2_destroy(&e->name);
    dvk_ucs2_destroy(&e->pronunciation);
    dvk_ucs2_destroy(&e->company);
    dvk_ucs2_destroy(&e->text4);
    destroyTextMap(&e->numbers);
    destroyTextMap(&e->locations);
    // The values here are integers, not arrays, so destroyTextMap must not be used on this map.
    if (e->callTypes != nullptr)
        dvk_map_destroy(&e->callTypes);
    dvk_mem_dealloc(entry);
}

const dvk_ucs2_Char* dvk_pbook_getName(const dvk_pbook_Entry* entry)
{
    DVK_ASSERT(entry != DVK_NULL);
    return entry->name;
}

const dvk_ucs2_Char* dvk_pbook_getPronunciation(const dvk_pbook_Entry* entry)
{
    DVK_ASSERT(entry != DVK_NULL);
    return entry->pronunciation;
}

const dvk_ucs2_Char* dvk_pbook_getCompany(const dvk_pbook_Entry* entry)
{
    DVK_ASSERT(entry != DVK_NULL);
    return entry->company;
}

// Adds up the numbers of all types at each call, so indexes a caller holds are out of date once an
// entry has been merged, filtered or truncated.
int32_t dvk_pbook_getCount(const dvk_pbook_Entry* entry)
{
    if (entry == nullptr || entry->numbers == nullptr)
        return 0;
    long count = 0;
    for (dvk_map_Node* node = dvk_map_getFirst(entry->numbers); node != nullptr; node = dvk_map_getNext(entry->numbers, node))
        count += dvk_array_getCount(arrayAt(entry->numbers, node));
    return static_cast<int32_t>(count);
}

namespace {

// The type holding flat index `index` and the position within it.
dvk_map_Node* locate(const dvk_pbook_Entry* entry, int32_t index, long& position)
{
    DVK_ASSERT(entry != DVK_NULL);
    DVK_ASSERT(index >= 0 && index < dvk_pbook_getCount(entry));
    // With 2 numbers in the first type and 3 in the second, index 3 passes the first type with a
    // rest of 1 and lands on position 1 of the second.
    long rest = index;
    for (dvk_map_Node* node = dvk_map_getFirst(entry->numbers); node != nullptr; node = dvk_map_getNext(entry->numbers, node)) {
        const long count = dvk_array_getCount(arrayAt(entry->numbers, node));
        if (rest < count) {
            position = rest;
            return node;
        }
        rest -= count;
    }
    return nullptr;
}

} // namespace

// The index must lie between 0 and the count less one, as locate asserts. The text stays owned by
// the entry.
const dvk_ucs2_Char* dvk_pbook_getPhoneNumberString(const dvk_pbook_Entry* entry, int32_t index)
{
    long position = 0;
    dvk_map_Node* node = locate(entry, index, position);
    return static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(arrayAt(entry->numbers, node), position));
}

const dvk_ucs2_Char* dvk_pbook_getLocationString(const dvk_pbook_Entry* entry, int32_t index)
{
    long position = 0;
    dvk_map_Node* node = locate(entry, index, position);
    // The same type and position are used in the other map; this is where the pairing of numbers
    // and location names is read.
    dvk_array* names = findArray(entry->locations, typeAt(entry->numbers, node));
    if (names == nullptr || position >= dvk_array_getCount(names))
        return nullptr;
    return static_cast<const dvk_ucs2_Char*>(dvk_array_getItem(names, position));
}

int32_t dvk_pbook_countByLocationType(const dvk_pbook_Entry* entry, int32_t type)
{
    // With remove false filterTypes changes nothing, so casting the const away leaves the caller's
    // entry as it was.
    return filterTypes(const_cast<dvk_pbook_Entry*>(entry), false, [type](int32_t t) { return t == type; });
}

int32_t dvk_pbook_filterByLocationType(dvk_pbook_Entry* entry, int32_t type)
{
    return filterTypes(entry, true, [type](int32_t t) { return t == type; });
}

int32_t dvk_pbook_countByCallType(const dvk_pbook_Entry* entry, int32_t callType)
{
    return filterTypes(const_cast<dvk_pbook_Entry*>(entry), false,
                       [entry, callType](int32_t t) { return isValidLocation(capabilityOf(entry, t), callType); });
}

int32_t dvk_pbook_filterByCallType(dvk_pbook_Entry* entry, int32_t callType)
{
    // The words are read from callTypes while types are removed from numbers; these are separate
    // maps, so the test stays valid during the walk.
    return filterTypes(entry, true,
                       [entry, callType](int32_t t) { return isValidLocation(capabilityOf(entry, t), callType); });
}

int32_t dvk_pbook_countByLocation(const dvk_pbook_Entry* entry, const dvk_ucs2_Char* location)
{
    return filterLocations(const_cast<dvk_pbook_Entry*>(entry), location, false);
}

int32_t dvk_pbook_filterByLocation(dvk_pbook_Entry* entry, const dvk_ucs2_Char* location)
{
    // A second filter works on what the first one left, because names were removed together with
    // their numbers.
    return filterLocations(entry, location, true);
}

// Takes numbers from the end of the fullest type until n are left, which spreads the loss over the
// types. With two types of 3 and n = 4, the later one drops to 2, then the first, and 2 is
// returned. n must not be negative, as an empty entry has no type to take from.
int32_t dvk_pbook_truncateEntryPhonebook(dvk_pbook_Entry* entry, int32_t n)
{
    int32_t dropped = 0;
    while (dvk_pbook_getCount(entry) > n) {
        // The fullest type; a tie goes to the later one.
        dvk_map_Node* fullest = nullptr;
        long most = 0;
        for (dvk_map_Node* node = dvk_map_getFirst(entry->numbers); node != nullptr; node = dvk_map_getNext(entry->numbers, node)) {
            const long count = dvk_array_getCount(arrayAt(entry->numbers, node));
            if (count >= most) {
                most = count;
                fullest = node;
            }
        }
        dvk_array* numbers = arrayAt(entry->numbers, fullest);
        removeText(numbers, dvk_array_getCount(numbers) - 1);
        // A type that runs empty leaves the map, so the search above always picks one with a
        // number to remove.
        if (dvk_array_getCount(numbers) == 0)
            removeType(entry->numbers, fullest);
        ++dropped;
    }
    return dropped;
}

dvk_ucs2_Char* dvk_pbook_getVoicemailNumber()
{
    return receiveText([](dvk_ucs2_Char* buffer) { dvk_oem_pbook_getVoicemailNumber(buffer); });
}

void dvk_pbook_getLastDialedNumber(dvk_ucs2_Char** name, dvk_ucs2_Char** number, dvk_ucs2_Char** location)
{
    receiveThree(dvk_oem_pbook_getLastDialedNumber, name, number, location);
}

void dvk_pbook_getLastNumber(dvk_ucs2_Char** name, dvk_ucs2_Char** number, dvk_ucs2_Char** location)
{
    receiveThree(dvk_oem_pbook_getLastNumber, name, number, location);
}

dvk_pbook_LocationIterator dvk_pbook_getFirstLocation()
{
    return dvk_oem_pbook_getFirstLocation(dvk_settings_getCurrentLanguage());
}

dvk_pbook_LocationIterator dvk_pbook_getNextLocation(dvk_pbook_LocationIterator iterator)
{
    DVK_ASSERT(iterator != DVK_NULL);
    return dvk_oem_pbook_getNextLocation(iterator);
}

namespace {

// Fetches the whole location and copies one of its two texts. The copy belongs to the caller and
// does not depend on the iterator.
dvk_ucs2_Char* locationText(dvk_pbook_LocationIterator iterator, bool synonym)
{
    DVK_ASSERT(iterator != DVK_NULL);
    dvk_oem_pbook_Location location;
    std::memset(&location, 0, sizeof location);
    dvk_oem_pbook_getLocation(iterator, &location);
    dvk_ucs2_Char* text = synonym ? location.synonym : location.name;
    terminate(text);
    return dvk_ucs2_createCopy(text);
}

} // namespace

dvk_ucs2_Char* dvk_pbook_getLocation(dvk_pbook_LocationIterator iterator)
{
    return locationText(iterator, false);
}

dvk_ucs2_Char* dvk_pbook_getLocationSynonym(dvk_pbook_LocationIterator iterator)
{
    return locationText(iterator, true);
}

dvk_pbook_GroupIterator dvk_pbook_getFirstGroup()
{
    return dvk_oem_pbook_getFirstGroup();
}

dvk_pbook_GroupIterator dvk_pbook_getNextGroup(dvk_pbook_GroupIterator iterator)
{
    DVK_ASSERT(iterator != DVK_NULL);
    return dvk_oem_pbook_getNextGroup(iterator);
}

dvk_ucs2_Char* dvk_pbook_getGroup(dvk_pbook_GroupIterator iterator)
{
    DVK_ASSERT(iterator != DVK_NULL);
    // The iterator is captured by value and used at once, inside receiveText.
    return receiveText([iterator](dvk_ucs2_Char* buffer) { dvk_oem_pbook_getGroup(iterator, buffer); });
}

int32_t dvk_pbook_getDefaultSendLocType()
{
    return dvk_oem_pbook_getDefaultSendLocType();
}

int32_t dvk_pbook_getDefaultSendEmailLocType()
{
    return dvk_oem_pbook_getDefaultSendEmailLocType();
}

// Only texts made of the digits 0 to 9 are formatted. One with a plus sign or a space, say, comes
// back as an unchanged copy. In each case the caller owns the result.
dvk_ucs2_Char* dvk_pbook_formatPhoneNumber(const dvk_ucs2_Char* number)
{
    DVK_ASSERT(number != DVK_NULL);
    long length = 0;
    for (const dvk_ucs2_Char* c = number; *c != 0; ++c, ++length) {
        if (*c < '0' || *c > '9')
            return dvk_ucs2_createCopy(number);
    }
    // The provider formats in a text of its own size: a longer number would
    // be cut to it, so it is shown and read back whole, as it stands.
    if (length >= DVK_OEM_PBOOK_TEXT_LENGTH)
        return dvk_ucs2_createCopy(number);
    // Zero-filled, so the digits copied below are already ended; the length check above leaves
    // room for at least one zero.
    dvk_ucs2_Char buffer[DVK_OEM_PBOOK_TEXT_LENGTH] = {};
    for (long i = 0; i < length; ++i)
        buffer[i] = number[i];
    dvk_oem_pbook_formatPhoneNumber(dvk_oem_settings_getCurrentLanguage(), dvk_oem_settings_getDialingRegion(), buffer);
    terminate(buffer);
    return dvk_ucs2_createCopy(buffer);
}

int32_t dvk_pbook_getDefaultNumberEntry()
{
    return 0;
}

int32_t dvk_pbook_getMergedDefaultNumberEntry()
{
    return -1;
}

int32_t dvk_pbook_findDefaultNumber()
{
    return -1;
}

void dvk_pbook_log() {}
