// The dynamic constraint table: constraints in a map by id (most negative
// first), word classes in an array by index. Every operation either
// completes or leaves the table exactly as it found it.
#include "core/constraints/dvk_constraints_dynamictable.h"

#include "core/constraints/dvk_constraints.h"
#include "core/constraints/dvk_constraints_members.h"
#include "core/string/dvk_string.h"
#include "core/utils/dvk_array.h"
#include "core/utils/dvk_map.h"
#include "core/utils/dvk_ucs2.h"
#include "platform/core/wex_logger.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"

#include <cstring>

// Builds constraints at run time, either from word classes added here or as an editable copy of a
// static constraint. Word classes come first, because constraints and transitions name them by the
// index that dvk_constraints_addWordClass returned; the constraint follows, then its transitions.
// The table owns the constraints, transitions and dynamic classes, while constraints and
// transitions merely point at class records. Each constraint record points back to its table, and
// the transition readers use that pointer and the id to look the constraint up again. Nothing is
// removed singly, so ids and indices stay valid until the table is destroyed.
struct dvk_constraints_DynamicTable {
    dvk_map* constraints;  // &record.id -> DynamicConstraint
    dvk_array* classes;    // DynamicWordClass, by index
};

namespace {

WexLogger s_log("DvkConstraints");

// Ids of the static boundary classes every constraint starts its list with.
enum : int32_t { kNameSize = 32, kStaticCount = 66, kStartClassId = 1, kEndClassId = 66 };

// One permitted step between two classes. Both ends are borrowed pointers, to static classes or to
// records inside a DynamicWordClass, so freeing a transition leaves the classes alone.
struct Transition {
    dvk_constraints_WordClass* from;
    dvk_constraints_WordClass* to;
    uint8_t penalty;
};

struct DynamicConstraint {
    dvk_constraints_Constraint record;
    char name[kNameSize];
    dvk_array* transitions;  // Transition
};

// Owns copies of the name and of two parallel arrays: featureIds[i] gates the member whose text is
// stringIds[i]. record.context points back to this struct, which is how the walk callbacks reach
// the arrays.
struct DynamicWordClass {
    dvk_constraints_WordClass record;
    char* name;
    int32_t* stringIds;
    int32_t* featureIds;
    int32_t count;
};

int compareIds(const void* a, const void* b)
{
    // The subtraction cannot overflow because ids are small negative numbers. For -3 and -2 it
    // gives -1, so the constraint added later sorts first.
    return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

DynamicConstraint* findConstraint(dvk_constraints_DynamicTable* table, int32_t id)
{
    dvk_map_Node* node = dvk_map_findItem(table->constraints, &id);
    if (node == nullptr)
        return nullptr;
    const void* key = nullptr;
    void* value = nullptr;
    dvk_map_getItem(table->constraints, node, &key, &value);
    return static_cast<DynamicConstraint*>(value);
}

// Only negative indices are stopped here. An index past the end is left to dvk_array_getItem, and
// callers take a null answer as "no such class".
DynamicWordClass* classAt(dvk_constraints_DynamicTable* table, int32_t index)
{
    if (index < 0)
        return nullptr;
    return static_cast<DynamicWordClass*>(dvk_array_getItem(table->classes, index));
}

void freeTransitions(dvk_array** transitions)
{
    if (*transitions == nullptr)
        return;
    for (long i = dvk_array_getCount(*transitions) - 1; i >= 0; --i) {
        void* t = dvk_array_getItem(*transitions, i);
        dvk_mem_dealloc(&t);
    }
    dvk_array_destroy(transitions);
}

// Also takes a half-built constraint, since newConstraint zeroes the memory before it allocates
// the parts.
void freeConstraint(DynamicConstraint** constraint)
{
    if (*constraint == nullptr)
        return;
    freeTransitions(&(*constraint)->transitions);
    // Frees just the pointer list. The classes in it belong to the table or are static.
    dvk_mem_dealloc(&(*constraint)->record.wordClasses);
    dvk_mem_dealloc(constraint);
}

// Used for classes in the table and for those that dvk_constraints_addWordClass could not finish,
// whose missing parts are still null.
void freeWordClass(DynamicWordClass** wordClass)
{
    if (*wordClass == nullptr)
        return;
    dvk_mem_dealloc(&(*wordClass)->name);
    dvk_mem_dealloc(&(*wordClass)->stringIds);
    dvk_mem_dealloc(&(*wordClass)->featureIds);
    dvk_mem_dealloc(wordClass);
}

// A new constraint with the next id, its name and an empty transition list
// and room for `classes` classes besides the boundaries; not yet in the
// table. None when the name does not fit or memory is short.
DynamicConstraint* newConstraint(dvk_constraints_DynamicTable* table, const char* name, long classes)
{
    DVK_ASSERT(name != DVK_NULL);
    // The limit leaves room for the ending null: 31 characters fit into the 32 of name, 32 do not.
    // The strcpy below depends on this check.
    if (std::strlen(name) >= kNameSize) {
        s_log.log(WexLogError, "%s: constraint name \"%s\" longer than %d characters", __func__, name,
                  kNameSize - 1);
        return nullptr;
    }
    auto* c = static_cast<DynamicConstraint*>(dvk_mem_alloc(sizeof(DynamicConstraint)));
    if (c == nullptr)
        return nullptr;
    // Zeroing lets freeConstraint see which parts exist. It also leaves option, rebuildAlways,
    // rulesProvider and source at zero for a constraint that is not a copy.
    std::memset(c, 0, sizeof *c);
    // Three slots more than the classes: two boundaries in front and the ending null. With 4
    // classes that makes 7 slots, the classes in 2 to 5 and the null in 6.
    c->record.wordClasses = static_cast<dvk_constraints_WordClass**>(
        dvk_mem_alloc(sizeof(dvk_constraints_WordClass*) * static_cast<size_t>(classes + 3)));
    c->transitions = dvk_array_create();
    if (c->record.wordClasses == nullptr || c->transitions == nullptr) {
        freeConstraint(&c);
        return nullptr;
    }
    std::strcpy(c->name, name);
    // The first constraint gets -2, the sixth -7, so ids never meet the static ones, which start
    // at 0. The id follows from the map's count, so each constraint must be entered or freed
    // before the next is made, or two would share an id. A failed one does not use up its id.
    c->record.id = -static_cast<int32_t>(dvk_map_getCount(table->constraints)) - 2;
    c->record.name = c->name;
    // In a dynamic record this field holds the table, not the array of triples a static constraint
    // has there. entryOf casts it back.
    c->record.transitions = table;
    c->record.dynamic = 1;
    // The end class comes before the start class. Code that fills or counts the list relies on the
    // real classes beginning at slot 2.
    c->record.wordClasses[0] = getWordClassFromId(kEndClassId);
    c->record.wordClasses[1] = getWordClassFromId(kStartClassId);
    c->record.wordClasses[classes + 2] = nullptr;
    return c;
}

// Puts the made constraint into the table; frees it when that fails.
dvk_constraints_Constraint* enter(dvk_constraints_DynamicTable* table, DynamicConstraint* c)
{
    // The key is the id inside the constraint itself, so it lives exactly as long as the value.
    if (dvk_map_addItem(table->constraints, &c->record.id, c) == nullptr) {
        freeConstraint(&c);
        return nullptr;
    }
    return &c->record;
}

// Adds at the end, so transitions are walked in the order they were added. On failure the list is
// unchanged and the new transition is freed.
bool appendTransition(dvk_array* transitions, dvk_constraints_WordClass* from,
                      dvk_constraints_WordClass* to, uint8_t penalty)
{
    auto* t = static_cast<Transition*>(dvk_mem_alloc(sizeof(Transition)));
    if (t == nullptr)
        return false;
    *t = {from, to, penalty};
    if (dvk_array_addItem(transitions, t) == nullptr) {
        dvk_mem_dealloc(&t);
        return false;
    }
    return true;
}

// The dynamic constraint behind a record, or none when its table no longer
// holds it.
DynamicConstraint* entryOf(const dvk_constraints_Constraint* constraint)
{
    DVK_ASSERT(constraint != DVK_NULL);
    auto* table = static_cast<dvk_constraints_DynamicTable*>(const_cast<void*>(constraint->transitions));
    DVK_ASSERT(table != DVK_NULL);
    // Looking the id up again gives the DynamicConstraint with its transition list, which the
    // public record does not expose.
    return findConstraint(table, constraint->id);
}

// Turns a 1-based iterator into an array index: iterator 1 reads item 0. Null means no such
// transition, and the walk functions use that to find the end.
const Transition* transitionAt(const dvk_constraints_Constraint* constraint, int32_t iterator)
{
    DynamicConstraint* c = entryOf(constraint);
    if (c == nullptr || iterator < 1)
        return nullptr;
    return static_cast<const Transition*>(dvk_array_getItem(c->transitions, iterator - 1));
}

// Valid only for records filled by dvk_constraints_addWordClass, where context is the
// DynamicWordClass. The callbacks below are installed on those records alone.
const DynamicWordClass& entryOf(const dvk_constraints_WordClass* wordClass)
{
    return *static_cast<const DynamicWordClass*>(wordClass->context);
}

// Positions count from 1 so that 0 can mean the end of the walk. The feature ids go along so that
// gatedMemberFrom can decide which members take part.
dvk_constraints_Iterator memberFrom(const DynamicWordClass& wc, dvk_constraints_Iterator position)
{
    return gatedMemberFrom(wc.featureIds, wc.count, position);
}

dvk_constraints_Iterator wordclass_getFirst(dvk_constraints_WordClass* wordClass)
{
    return memberFrom(entryOf(wordClass), 1);
}

dvk_constraints_Iterator wordclass_getNext(dvk_constraints_WordClass* wordClass,
                                           dvk_constraints_Iterator iterator)
{
    // Continues one past the current member: after iterator 2 the walk resumes from position 3. An
    // iterator of 0 stays 0, so a finished walk does not start again.
    return iterator >= 1 ? memberFrom(entryOf(wordClass), iterator + 1) : 0;
}

// Checks the range but not the feature, which the walk has already dealt with. Iterator 1 reads
// stringIds[0]; anything outside 1..count yields null. There is never a spoken form, and the
// caller returns the surface through wordclass_freeEntry.
void wordclass_getEntry(dvk_constraints_WordClass* wordClass, dvk_string_Table* strings,
                        dvk_constraints_Iterator iterator, dvk_ucs2_Char** surface,
                        dvk_ucs2_Char** spoken)
{
    const DynamicWordClass& wc = entryOf(wordClass);
    *spoken = nullptr;
    *surface = iterator >= 1 && iterator <= wc.count
                   ? dvk_string_getString(strings, wc.stringIds[iterator - 1])
                   : nullptr;
}

void wordclass_freeEntry(dvk_constraints_WordClass*, dvk_ucs2_Char** surface, dvk_ucs2_Char**)
{
    // The spoken form needs no release because wordclass_getEntry always sets it to null.
    dvk_ucs2_destroy(surface);
}

} // namespace

dvk_constraints_DynamicTable* dvk_constraints_createDynamicTable()
{
    auto* table =
        static_cast<dvk_constraints_DynamicTable*>(dvk_mem_alloc(sizeof(dvk_constraints_DynamicTable)));
    if (table == nullptr)
        return nullptr;
    table->constraints = dvk_map_create(compareIds);
    table->classes = dvk_array_create();
    // Either container may have been made when the other failed, so both are given back before the
    // table itself.
    if (table->constraints == nullptr || table->classes == nullptr) {
        dvk_map_destroy(&table->constraints);
        dvk_array_destroy(&table->classes);
        dvk_mem_dealloc(&table);
    }
    return table;
}

void dvk_constraints_destroyDynamicTable(dvk_constraints_DynamicTable** table)
{
    DVK_ASSERT(table != DVK_NULL);
    if (*table == nullptr)
        return;
    dvk_map* constraints = (*table)->constraints;
    // Constraints go first, while the classes they point to still exist; the classes follow once
    // nothing refers to them.
    for (dvk_map_Node* node = dvk_map_getFirst(constraints); node != nullptr;
         node = dvk_map_getNext(constraints, node)) {
        const void* key = nullptr;
        void* value = nullptr;
        dvk_map_getItem(constraints, node, &key, &value);
        auto* c = static_cast<DynamicConstraint*>(value);
        freeConstraint(&c);
    }
    dvk_map_destroy(&(*table)->constraints);
    for (long i = dvk_array_getCount((*table)->classes) - 1; i >= 0; --i) {
        auto* wc = static_cast<DynamicWordClass*>(dvk_array_getItem((*table)->classes, i));
        freeWordClass(&wc);
    }
    dvk_array_destroy(&(*table)->classes);
    dvk_mem_dealloc(table);
}

// Returns the index of the new class, or -1 when memory is short. The name and both arrays are
// copied, so the caller may release its own at once. The two arrays must each hold count entries,
// and count must be at least 1.
int32_t dvk_constraints_addWordClass(dvk_constraints_DynamicTable* table, const char* name,
                                     int32_t key, const int32_t* stringIds,
                                     const int32_t* featureIds, int32_t count)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(name != DVK_NULL);
    DVK_ASSERT(stringIds != DVK_NULL && featureIds != DVK_NULL);
    DVK_ASSERT(count > 0);
    auto* wc = static_cast<DynamicWordClass*>(dvk_mem_alloc(sizeof(DynamicWordClass)));
    if (wc == nullptr)
        return -1;
    // Zeroed so that freeWordClass can be used if one of the three allocations below fails.
    std::memset(wc, 0, sizeof *wc);
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(count);
    wc->name = static_cast<char*>(dvk_mem_alloc(std::strlen(name) + 1));
    wc->stringIds = static_cast<int32_t*>(dvk_mem_alloc(bytes));
    wc->featureIds = static_cast<int32_t*>(dvk_mem_alloc(bytes));
    if (wc->name == nullptr || wc->stringIds == nullptr || wc->featureIds == nullptr) {
        freeWordClass(&wc);
        return -1;
    }
    std::strcpy(wc->name, name);
    std::memcpy(wc->stringIds, stringIds, bytes);
    std::memcpy(wc->featureIds, featureIds, bytes);
    wc->count = count;
    // The key is what dvk_constraints_replaceWordClass later searches for, and the last value is
    // the context that entryOf reads.
    wc->record = {wc->name, wordclass_getFirst, wordclass_getEntry, wordclass_freeEntry,
                  wordclass_getNext, 0, 1, 0, 0, key, wc};
    if (dvk_array_addItem(table->classes, wc) == nullptr) {
        freeWordClass(&wc);
        return -1;
    }
    // The class was added at the end, so its index is the new count less one: the first class gets
    // 0.
    return static_cast<int32_t>(dvk_array_getCount(table->classes)) - 1;
}

// Makes a constraint from classes already in the table, in the given order and without
// transitions. A count of 0 is allowed and leaves just the two boundary classes.
dvk_constraints_Constraint* dvk_constraints_addConstraint(dvk_constraints_DynamicTable* table,
                                                          const char* name,
                                                          const int32_t* classIndices,
                                                          int32_t count)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(count == 0 || classIndices != DVK_NULL);
    DVK_ASSERT(count >= 0);
    // All indices are checked before anything is allocated, so a bad one needs no undoing and the
    // fill loop below can use classAt without a null check.
    for (int32_t i = 0; i < count; ++i) {
        if (classAt(table, classIndices[i]) == nullptr) {
            s_log.log(WexLogError, "%s: %s: no class %d", __func__, name, classIndices[i]);
            return nullptr;
        }
    }
    DynamicConstraint* c = newConstraint(table, name, count);
    if (c == nullptr)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        c->record.wordClasses[i + 2] = &classAt(table, classIndices[i])->record;
    return enter(table, c);
}

// Makes a dynamic twin of a static constraint, sharing its class pointers but owning its
// transitions. Transitions can then be added and classes replaced without touching the static
// original.
dvk_constraints_Constraint* dvk_constraints_copyStaticConstraint(
    dvk_constraints_DynamicTable* table, const char* name, int32_t staticConstraintId)
{
    DVK_ASSERT(table != DVK_NULL);
    if (staticConstraintId < 0 || staticConstraintId >= kStaticCount) {
        s_log.log(WexLogError, "%s: no static constraint %d", __func__, staticConstraintId);
        return nullptr;
    }
    // The static list is in id order, so the id serves as the index.
    const dvk_constraints_Constraint* source = dvk_constraints_getConstraintList()[staticConstraintId];
    long classes = 0;
    // Counting starts after the two boundaries: a list of end, start, A, B, null gives 2.
    while (source->wordClasses[classes + 2] != nullptr)
        ++classes;
    DynamicConstraint* c = newConstraint(table, name, classes);
    if (c == nullptr)
        return nullptr;
    // Copies the source's boundary slots along with its classes. The ending null is already in
    // place from newConstraint.
    for (long i = 0; i < classes + 2; ++i)
        c->record.wordClasses[i] = source->wordClasses[i];
    for (int32_t it = dvk_constraint_getFirstTransition(source); it != 0;
         it = dvk_constraint_getNextTransition(source, it)) {
        // A static transition is three numbers: from class id, to class id, penalty. Iterators are
        // 1-based, so iterator 1 reads triple 0.
        const uint32_t* triple = static_cast<const uint32_t(*)[3]>(source->transitions)[it - 1];
        if (!appendTransition(c->transitions, getWordClassFromId(triple[0]),
                              getWordClassFromId(triple[1]), static_cast<uint8_t>(triple[2]))) {
            // The constraint is not in the table yet, so freeing it, with the transitions copied
            // so far, undoes everything.
            freeConstraint(&c);
            return nullptr;
        }
    }
    c->record.rulesProvider = source->rulesProvider;
    c->record.rebuildAlways = source->rebuildAlways;
    c->record.option = source->option;
    // Keeps the link to the original; it stays null in constraints made by
    // dvk_constraints_addConstraint.
    c->record.source = source;
    return enter(table, c);
}

// Returns 0 on success and 1 when the constraint or either class is unknown or memory is short.
// The indices are those of the table's classes, not positions in the constraint's own list; the
// two special values stand for the static start and end classes.
int dvk_constraints_addTransition(dvk_constraints_DynamicTable* table, int32_t constraintId,
                                  int32_t fromIndex, int32_t toIndex, int32_t penalty)
{
    DVK_ASSERT(table != DVK_NULL);
    DynamicConstraint* c = findConstraint(table, constraintId);
    dvk_constraints_WordClass* from = fromIndex == DVK_CONSTRAINTS_CLASS_START
                                          ? getWordClassFromId(kStartClassId)
                                          : classAt(table, fromIndex) != nullptr
                                                ? &classAt(table, fromIndex)->record
                                                : nullptr;
    dvk_constraints_WordClass* to = toIndex == DVK_CONSTRAINTS_CLASS_END
                                        ? getWordClassFromId(kEndClassId)
                                        : classAt(table, toIndex) != nullptr
                                              ? &classAt(table, toIndex)->record
                                              : nullptr;
    if (c == nullptr || from == nullptr || to == nullptr)
        return 1;
    if (!appendTransition(c->transitions, from, to, static_cast<uint8_t>(penalty)))
        return 1;
    // Any penalty other than zero marks the whole constraint, and a later transition without one
    // does not clear the mark.
    if (penalty != 0)
        c->record.option = 1;
    return 0;
}

// Swaps the one class with the given key for another, in the class list and in the transitions of
// this constraint. Other constraints using the old class keep it. Returns 1 and changes nothing
// when the key is missing or found twice, or the constraint or new class is unknown.
int dvk_constraints_replaceWordClass(dvk_constraints_DynamicTable* table, int32_t constraintId,
                                     int32_t key, int32_t newIndex)
{
    DVK_ASSERT(table != DVK_NULL);
    DynamicConstraint* c = findConstraint(table, constraintId);
    DynamicWordClass* replacement = classAt(table, newIndex);
    if (c == nullptr || replacement == nullptr)
        return 1;
    dvk_constraints_WordClass** slot = nullptr;
    // Runs to the end of the list even after a match, because a second match must be noticed
    // before anything is written.
    for (dvk_constraints_WordClass** wc = c->record.wordClasses; *wc != nullptr; ++wc) {
        if ((*wc)->key != key)
            continue;
        if (slot != nullptr)
            return 1;  // two classes have the key: which one is meant is unknown
        slot = wc;
    }
    if (slot == nullptr)
        return 1;
    // The old pointer is kept because the transitions are matched by pointer, not by key. The new
    // class may have a different key, and later calls must then use that one.
    dvk_constraints_WordClass* old = *slot;
    *slot = &replacement->record;
    for (long i = 0; i < dvk_array_getCount(c->transitions); ++i) {
        auto* t = static_cast<Transition*>(dvk_array_getItem(c->transitions, i));
        // Both ends are tested separately, since a transition from the old class to itself needs
        // both changed.
        if (t->from == old)
            t->from = &replacement->record;
        if (t->to == old)
            t->to = &replacement->record;
    }
    return 0;
}

dvk_constraints_Constraint* dvk_constraints_getDynamicConstraint(
    dvk_constraints_DynamicTable* table, int32_t id)
{
    DVK_ASSERT(table != DVK_NULL);
    DynamicConstraint* c = findConstraint(table, id);
    return c != nullptr ? &c->record : nullptr;
}

// A linear search by exact name. Names are not required to be unique; as the map runs from the
// most negative id, the constraint added last wins: of two with ids -2 and -5, -5 is returned.
dvk_constraints_Constraint* dvk_constraints_findDynamicConstraint(dvk_constraints_DynamicTable* table,
                                                                  const char* name)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(name != DVK_NULL);
    for (dvk_map_Node* node = dvk_map_getFirst(table->constraints); node != nullptr;
         node = dvk_map_getNext(table->constraints, node)) {
        const void* key = nullptr;
        void* value = nullptr;
        dvk_map_getItem(table->constraints, node, &key, &value);
        auto* c = static_cast<DynamicConstraint*>(value);
        if (std::strcmp(c->name, name) == 0)
            return &c->record;
    }
    return nullptr;
}

// Returns a null-ended snapshot, newest constraint first, or null when memory is short. An empty
// table gives a list holding just the null. Constraints added later do not appear in it.
dvk_constraints_Constraint** dvk_constraints_getDynamicConstraintList(
    dvk_constraints_DynamicTable* table)
{
    DVK_ASSERT(table != DVK_NULL);
    const long count = dvk_map_getCount(table->constraints);
    auto** list = static_cast<dvk_constraints_Constraint**>(
        dvk_mem_alloc(sizeof(dvk_constraints_Constraint*) * static_cast<size_t>(count + 1)));
    if (list == nullptr)
        return nullptr;
    long n = 0;
    for (dvk_map_Node* node = dvk_map_getFirst(table->constraints); node != nullptr;
         node = dvk_map_getNext(table->constraints, node)) {
        const void* key = nullptr;
        void* value = nullptr;
        dvk_map_getItem(table->constraints, node, &key, &value);
        list[n++] = &static_cast<DynamicConstraint*>(value)->record;
    }
    list[n] = nullptr;
    return list;
}

void dvk_constraints_destroyDynamicConstraintList(dvk_constraints_Constraint*** list)
{
    DVK_ASSERT(list != DVK_NULL);
    // Frees only the array; the constraints in it still belong to the table.
    dvk_mem_dealloc(list);
}

int32_t dvk_constraints_getDynamicFirstTransition(const dvk_constraints_Constraint* constraint)
{
    return transitionAt(constraint, 1) != nullptr ? 1 : 0;
}

// Looks ahead one transition: with 3 transitions, iterator 2 gives 3 and iterator 3 gives 0. Each
// step looks the constraint up in the map again, so no walk state is kept and several walks may
// overlap.
int32_t dvk_constraints_getDynamicNextTransition(const dvk_constraints_Constraint* constraint,
                                                 int32_t iterator)
{
    return iterator >= 1 && transitionAt(constraint, iterator + 1) != nullptr ? iterator + 1 : 0;
}

// The name belongs to the class and must not be freed. Null means the iterator is out of range or
// the table does not hold the constraint.
const char* dvk_constraints_getDynamicTransitionFrom(const dvk_constraints_Constraint* constraint,
                                                     int32_t iterator)
{
    const Transition* t = transitionAt(constraint, iterator);
    return t != nullptr ? t->from->name : nullptr;
}

const char* dvk_constraints_getDynamicTransitionTo(const dvk_constraints_Constraint* constraint,
                                                   int32_t iterator)
{
    const Transition* t = transitionAt(constraint, iterator);
    return t != nullptr ? t->to->name : nullptr;
}

// A result of 0 can mean a transition without penalty or no transition at all, so the iterator
// should come from the walk functions.
int32_t dvk_constraints_getDynamicTransitionPenalty(const dvk_constraints_Constraint* constraint,
                                                    int32_t iterator)
{
    const Transition* t = transitionAt(constraint, iterator);
    return t != nullptr ? t->penalty : 0;
}

int32_t dvk_constraints_getDynamicTransitionCount(const dvk_constraints_Constraint* constraint)
{
    DynamicConstraint* c = entryOf(constraint);
    return c != nullptr ? static_cast<int32_t>(dvk_array_getCount(c->transitions)) : 0;
}
