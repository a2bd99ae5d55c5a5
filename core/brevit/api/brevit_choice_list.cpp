/*
 * Allocates, copies, frees and reads the storage of an n-best list, whose choices lie packed one
 * after another in word arrays with a terminator behind each. No start positions are stored: a
 * choice is found by walking terminators from slot 0, so the count and the terminators must agree.
 * Normalize restores the filler behind the last choice and runs after the count has been set. The
 * comparison gives a total order over word sequences, which the insertion code uses to recognise
 * identical choices.
 */
#include "core/brevit/api/brevit_choice_list.h"

#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstring>

namespace {

// Null for a negative count or a size beyond what the allocator takes.
void* callocArray(int32_t count, size_t elementSize)
{
    if (count < 0)
        return nullptr;
    // The product is formed in 64 bits so that the limit check sees the true size. In 32 bits,
    // 0x40000000 entries of 4 bytes would wrap to 0 and pass.
    uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (bytes > kDVKMemMaxRequest)
        return nullptr;
    return DVKMem_Calloc(static_cast<uint32_t>(bytes));
}

// Writes the list's own field through the reference, so a failed allocation leaves null there and
// the result can be chained with &&.
template <typename T>
bool allocate(T*& array, int32_t count)
{
    array = static_cast<T*>(callocArray(count, sizeof(T)));
    return array != nullptr;
}

// Frees the arrays but not the struct. The Constraint objects that the constraints array points to
// are not freed here, since the list holds only pointers to them.
void freeArrays(BrevitChoiceList* list)
{
    DVKMem_Free(list->scores);
    DVKMem_Free(list->grammarShares);
    DVKMem_Free(list->constraints);
    DVKMem_Free(list->wordIds);
    DVKMem_Free(list->classIds);
    DVKMem_Free(list->memberValues);
    DVKMem_Free(list->classStarts);
    DVKMem_Free(list->decoderValues);
    DVKMem_Free(list->classEnds);
    DVKMem_Free(list->recentWords);
}

BrevitChoiceList* createWithCapacities(int32_t capacity, int32_t wordSlots)
{
    auto* list = static_cast<BrevitChoiceList*>(DVKMem_Calloc(sizeof(BrevitChoiceList)));
    if (list == nullptr)
        return nullptr;
    // The chain stops at the first failure. The struct came zeroed, so the fields not reached are
    // still null when freeArrays goes over them.
    bool ok = allocate(list->scores, capacity) && allocate(list->grammarShares, capacity) &&
              allocate(list->constraints, capacity) && allocate(list->wordIds, wordSlots) &&
              allocate(list->classIds, wordSlots) && allocate(list->memberValues, wordSlots) &&
              allocate(list->classStarts, wordSlots) &&
              allocate(list->decoderValues, wordSlots) && allocate(list->classEnds, wordSlots) &&
              allocate(list->recentWords, wordSlots);
    if (!ok) {
        freeArrays(list);
        DVKMem_Free(list);
        return nullptr;
    }
    list->capacity = capacity;
    // Marks the list as not built, which differs from a built list with 0 choices. The readers
    // here treat both as empty.
    list->count = -1;
    list->wordSlots = wordSlots;
    list->intervalFirstWord = 0;
    list->intervalLastWord = kBrevitChoiceIntervalAll;
    list->passWord1 = 0;
    list->passWord2 = -1;
    list->recentWordCapacity = wordSlots;
    return list;
}

template <typename T>
void copyArray(T* to, const T* from, int32_t count)
{
    if (count > 0)
        std::memcpy(to, from, static_cast<size_t>(count) * sizeof(T));
}

} // namespace

BrevitChoiceList* BrevitChoiceList_Create(void)
{
    // The sizes are read from the parameters at creation and then stored in the list, so later
    // code takes its bounds from the list's own fields.
    return createWithCapacities(static_cast<int32_t>(BrevitParam_Word(kBrevitParamNBestRecords)),
                                static_cast<int32_t>(BrevitParam_Word(kBrevitParamChoiceWordSlots)));
}

BrevitChoiceList* BrevitChoiceList_Clone(const BrevitChoiceList* list)
{
    if (list == nullptr)
        return nullptr;
    // Uses the source's capacities rather than the current parameters, because the copies below
    // run over the source's full array lengths.
    BrevitChoiceList* copy = createWithCapacities(list->capacity, list->wordSlots);
    if (copy == nullptr)
        return nullptr;
    // The scalar fields first, then the arrays behind the copy's own pointers.
    BrevitChoiceList arrays = *copy;
    *copy = *list;
    // The struct assignment has just overwritten these pointers with the source's. Without putting
    // the copy's own back, both lists would share arrays, deleting both would free them twice, and
    // the new arrays would leak.
    copy->scores = arrays.scores;
    copy->grammarShares = arrays.grammarShares;
    copy->constraints = arrays.constraints;
    copy->wordIds = arrays.wordIds;
    copy->classIds = arrays.classIds;
    copy->memberValues = arrays.memberValues;
    copy->classStarts = arrays.classStarts;
    copy->decoderValues = arrays.decoderValues;
    copy->classEnds = arrays.classEnds;
    copy->recentWords = arrays.recentWords;
    // Whole arrays are copied, not just the part in use, so the filler behind the last choice
    // comes along and the copy needs no Normalize. For constraints only the pointers are copied;
    // both lists then refer to the same objects.
    copyArray(copy->scores, list->scores, list->capacity);
    copyArray(copy->grammarShares, list->grammarShares, list->capacity);
    copyArray(copy->constraints, list->constraints, list->capacity);
    copyArray(copy->wordIds, list->wordIds, list->wordSlots);
    copyArray(copy->classIds, list->classIds, list->wordSlots);
    copyArray(copy->memberValues, list->memberValues, list->wordSlots);
    copyArray(copy->classStarts, list->classStarts, list->wordSlots);
    copyArray(copy->decoderValues, list->decoderValues, list->wordSlots);
    copyArray(copy->classEnds, list->classEnds, list->wordSlots);
    copyArray(copy->recentWords, list->recentWords, list->wordSlots);
    return copy;
}

void BrevitChoiceList_Delete(BrevitChoiceList* list)
{
    if (list == nullptr)
        return;
    freeArrays(list);
    DVKMem_Free(list);
}

int32_t BrevitChoiceList_WordRunLength(const BrevitChoiceList* list, int32_t slot)
{
    int32_t n = 0;
    // The bound is tested before the read, so a slot at or past wordSlots gives 0 and a run
    // lacking a terminator ends at the array's end.
    while (slot + n < list->wordSlots && list->wordIds[slot + n] != kBrevitChoiceEnd)
        ++n;
    return n;
}

// Each step adds the words plus one terminator: after choices of 2 and 3 words, choice 2 starts at
// 3 + 4 = 7. Passing the count itself gives the first free slot, which the edits use as the used
// length. The cost grows with the words walked.
int32_t BrevitChoiceList_FirstSlot(const BrevitChoiceList* list, int32_t choice)
{
    int32_t slot = 0;
    for (int32_t c = 0; c < choice; ++c)
        slot += BrevitChoiceList_WordRunLength(list, slot) + 1;
    return slot;
}

// Trusts the count and the terminators of the choices it covers, so an edit must have both in
// place before calling. The other per-word arrays keep whatever lies behind the end.
void BrevitChoiceList_Normalize(BrevitChoiceList* list)
{
    const int32_t count = list->count > 0 ? list->count : 0;
    for (int32_t i = count; i < list->capacity; ++i)
        list->scores[i] = kBrevitChoiceNoScore;
    // With no choices the end is slot 0, so every word slot is cleared.
    const int32_t end = count > 0 ? BrevitChoiceList_FirstSlot(list, count) : 0;
    for (int32_t slot = end; slot < list->wordSlots; ++slot)
        list->wordIds[slot] = kBrevitChoiceEnd;
}

namespace {

// -1, 0 or 1 for two values.
template <typename T>
int32_t order(T a, T b)
{
    // Uses comparisons instead of a subtraction, which could wrap for values far apart.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// First difference of two signed sequences of equal length.
int32_t compareSigned(int32_t n, const uint32_t* a, const uint32_t* b)
{
    for (int32_t i = 0; i < n; ++i) {
        // The cast decides the order: 0xFFFFFFFF counts as -1 here and sorts before 0, where an
        // unsigned comparison would put it last.
        const int32_t o = order(static_cast<int32_t>(a[i]), static_cast<int32_t>(b[i]));
        if (o != 0)
            return o;
    }
    return 0;
}

} // namespace

int32_t BrevitChoiceList_CompareChoices(int32_t countA, const VocId* wordsA,
                                        const uint32_t* memberValuesA, const uint32_t* classIdsA,
                                        int32_t countB, const VocId* wordsB,
                                        const uint32_t* memberValuesB, const uint32_t* classIdsB)
{
    // Only the shared prefix is compared first. Words 5 7 sort before 5 7 9 by length, but 5 8
    // sorts after 5 7 9 because the second word already differs.
    const int32_t shorter = countA < countB ? countA : countB;
    for (int32_t i = 0; i < shorter; ++i) {
        const int32_t o = order(wordsA[i], wordsB[i]);
        if (o != 0)
            return o;
    }
    if (countA != countB)
        return countA < countB ? -1 : 1;
    // Compared by value: a difference of two 32-bit values can wrap and
    // would break the order.
    const int32_t byClass = compareSigned(countA, classIdsA, classIdsB);
    // Both counts are equal by now, so countA bounds either side. Member values decide first and
    // class ids only break a tie, although the class ids are compared earlier. Two empty sequences
    // compare as 0.
    const int32_t byMember = compareSigned(countA, memberValuesA, memberValuesB);
    return byMember != 0 ? byMember : byClass;
}
