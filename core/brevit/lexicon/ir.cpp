// The phrase index object, its classes and the counting of phrases. Adding a
// phrase is all or nothing: every limit is checked and every block the
// counts need is made before anything is counted.
#include "core/brevit/lexicon/ir.h"

#include "core/brevit/lexicon/ir_parts.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_hash.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_vector.h"
#include "core/brevit/runtime/dvk_str.h"
#include "core/brevit/runtime/dvk_unicode_str.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps named classes of phrases in numbered slots and turns added phrases into counts. Vocabulary
// ids are mapped to dense local indexes; index 0 is the boundary that stands before the first word
// and after the last. A word record holds a count, an ascending list of successors and an
// ascending list of the phrases it occurs in. Both lists start as slices of shared blocks and move
// to blocks of their own when they outgrow them. A class must be created before phrases are added
// to it. The phrase hash points into the phrase array, so that array cannot move without a
// rebuild.
int32_t phraseKey(const void* item, const void** key)
{
    const IRPhrase* p = static_cast<const IRPhrase*>(item);
    *key = p->ids;
    return static_cast<int32_t>(p->idCount * 2);
}

// Null stands both for an empty request and for one past 0x7FFFFFFF bytes, so a caller for whom
// zero is legitimate must test for it, as IR_AddPhrase does for the shared blocks. The size is
// computed in 64 bits: 0x20000000 entries of 4 bytes make 0x80000000 and are refused, not cut
// short.
template <typename T>
T* allocate(uint64_t count)
{
    if (count == 0 || count * sizeof(T) > 0x7FFFFFFF)
        return nullptr;
    return static_cast<T*>(DVKMem_Malloc(static_cast<uint32_t>(count * sizeof(T))));
}

// A list that must move to a block of its own before the phrase is counted.
struct PendingList {
    // Local index; it may name a word that has no record yet.
    int32_t word;
    bool successors;
    uint32_t* block;
    uint32_t capacity;
};

// Only for blocks no word has taken over. Once IR_AddPhrase has put them into the word records
// they belong to the class.
void freePending(DVKVector<PendingList>& pending)
{
    for (PendingList& p : pending)
        DVKMem_Free(p.block);
    pending.clear();
}

// Increments a 16-bit count of an entry, holding it at 65535.
uint32_t bumped(uint32_t entry)
{
    const uint32_t count = IRList_Count(entry);
    // Without the limit 65535 + 1 would lose its carry in the shift and be stored as 0, so a very
    // frequent pair would look unseen.
    return IRList_Entry(IRList_Index(entry), count < 65535 ? count + 1 : count);
}

// Keeps the list strictly ascending by target, so a target has one entry at most. Room for one
// more entry must already exist; IR_AddPhrase makes it beforehand and nothing is checked here.
// With targets 2 and 5, adding 3 shifts 5 up one place and writes 3 with count 1, while adding 5
// again only raises its count.
void insertSuccessor(IRClass* c, int32_t word, uint16_t target)
{
    IRWord& w = c->words[word];
    uint32_t* list = IRClass_Successors(c, word);
    int32_t i = 0;
    while (i < w.successorCount && IRList_Index(list[i]) < target)
        ++i;
    if (i < w.successorCount && IRList_Index(list[i]) == target) {
        list[i] = bumped(list[i]);
        return;
    }
    std::memmove(list + i + 1, list + i, (w.successorCount - i) * sizeof(uint32_t));
    list[i] = IRList_Entry(target, 1);
    ++w.successorCount;
}

// Both fields have to change together: readClass refuses a record whose logCount is not
// IR_LogN(count).
void countWord(IRWord& w)
{
    ++w.count;
    w.logCount = IR_LogN(w.count);
}

}  // namespace

// Until a word gets its own block, its list starts at entry word * L0 of the shared one: with L0
// 4, word 3 starts at entry 12. The pointer is good only until the list or the shared block moves,
// so fetch it again after a phrase was added.
uint32_t* IRClass_Successors(const IRClass* c, int32_t word)
{
    const IRWord& w = c->words[word];
    return w.successorsOwn != nullptr ? w.successorsOwn
                                      : c->sharedSuccessors + static_cast<size_t>(word) * c->initialListCapacity;
}

uint32_t* IRClass_Postings(const IRClass* c, int32_t word)
{
    const IRWord& w = c->words[word];
    return w.postingsOwn != nullptr ? w.postingsOwn
                                    : c->sharedPostings + static_cast<size_t>(word) * c->initialListCapacity;
}

uint16_t IRClass_Map(const IRClass* c, uint32_t id)
{
    // Widening the id to signed 64 bits makes a highestId of -1 compare below every id. In an
    // unsigned comparison -1 would become the largest value and let every id through.
    if (c->wordMap == nullptr || static_cast<int64_t>(id) > c->highestId)
        return 65535;
    return c->wordMap[id];
}

// The table has 21 weights and the two indexes add up to 20: a parameter of 70 picks entries 14
// and 6. The limit at 20 also keeps 20 - w from wrapping, as w is unsigned.
void IRClass_SetCosts(IRClass* c)
{
    const IRTables& t = IR_GetTables();
    uint32_t w = BrevitParam_Word(627) / 5;
    if (w > 20)
        w = 20;
    c->costW = t.sWeightTable[w];
    c->costOneMinusW = t.sWeightTable[20 - w];
}

// IR_AddPhrase and IR_ClearClassData call this once the counts have changed, so that no scores
// made from the old counts stay behind.
void IRClass_DropScores(IRClass* c)
{
    DVKMem_Free(c->contextScores);
    DVKMem_Free(c->startScores);
    c->contextScores = nullptr;
    c->startScores = nullptr;
    c->contextWord = 65535;
}

// Gives a class without any word; the boundary record is made with the first phrase. Fields not
// set here start as 0 or null. The hash calls run under DVKErr_Protect, so an error raised there
// gives null instead of leaving this function.
IRClass* IRClass_New(Voc* vocabulary, int32_t mode)
{
    IRClass* c = static_cast<IRClass*>(DVKMem_Calloc(sizeof(IRClass)));
    if (c == nullptr)
        return nullptr;
    c->vocabulary = vocabulary;
    c->mode = mode;
    c->highestId = -1;
    c->startPrior = BrevitParam_Word(625);
    // Word records keep capacities in 16 bits, hence the limit. With 0 there are no shared blocks
    // and every list gets a block of its own with its first entry.
    c->initialListCapacity = std::min<uint32_t>(BrevitParam_Word(622), 65535);
    IRClass_SetCosts(c);
    // readClass compares the stored value with IR_LogN(totalCount), so an empty class reads back
    // only while IR_LogN(0) is 255 too.
    c->logTotal = 255;
    c->contextWord = 65535;
    if (DVKErr_Protect([&] {
            c->phraseHash = DVKHash_Create(256, &phraseKey, nullptr);
            DVKHash_SetLoadFactor(c->phraseHash, 0.5);
        }) != 0) {
        DVKMem_Free(c);
        return nullptr;
    }
    return c;
}

// The new hash is complete before the old one is deleted, so on 0 the class still has its former
// hash, pointing at the records it was built from. c->phrases must already be the block to index;
// only the first phraseCount records are entered.
int32_t IRClass_RebuildHash(IRClass* c, int32_t slots)
{
    DVKHash* fresh = nullptr;
    if (DVKErr_Protect([&] {
            fresh = DVKHash_Create(slots, &phraseKey, nullptr);
            DVKHash_SetLoadFactor(fresh, 0.5);
            for (int32_t i = 0; i < c->phraseCount; ++i)
                DVKHash_Insert(fresh, &c->phrases[i]);
        }) != 0) {
        if (fresh != nullptr)
            DVKHash_Delete(fresh);
        return 0;
    }
    if (c->phraseHash != nullptr)
        DVKHash_Delete(c->phraseHash);
    c->phraseHash = fresh;
    return 1;
}

IR* IR_Create(Voc* vocabulary)
{
    IR* index = static_cast<IR*>(DVKMem_Calloc(sizeof(IR)));
    if (index == nullptr)
        return nullptr;
    index->vocabulary = vocabulary;
    index->live = 1;
    return index;
}

// Takes the classes and names with it, but not the vocabulary, which the index only points to.
void IR_Delete(IR* index)
{
    if (index == nullptr)
        return;
    for (int32_t i = index->slotCount - 1; i >= 0; --i) {
        IR_DeleteClass(index->classes[i]);
        DVKMem_Free(index->names[i]);
    }
    DVKMem_Free(index->classes);
    DVKMem_Free(index->names);
    index->live = 0;
    DVKMem_Free(index);
}

IRClass* IR_GetClass(const IR* index, int32_t slot)
{
    if (index == nullptr || slot < 0 || slot >= index->slotCount)
        return nullptr;
    return index->classes[slot];
}

// Removed slots have a null name and are passed over.
int32_t IR_FindClass(const IR* index, const char* name)
{
    if (index == nullptr || name == nullptr)
        return -1;
    for (int32_t i = 0; i < index->slotCount; ++i)
        if (index->names[i] != nullptr && DVKStr_Compare(index->names[i], name) == 0)
            return i;
    return -1;
}

// Returns the new slot number, or -1 for a null argument, a name in use or no memory. Slots are
// appended and holes are not refilled, so a number does not pass to another class by creating one.
// slotCount rises only at the end, so a failure after the arrays grew leaves nothing but spare
// capacity.
int32_t IR_CreateClass(IR* index, const char* name, int32_t mode)
{
    if (index == nullptr || name == nullptr || IR_FindClass(index, name) >= 0)
        return -1;
    // Capacity goes 0, 8, 16, 32; after a read it equals the slot count, so 3 slots grow to 6.
    // Both arrays are allocated before either is replaced, because they share one capacity.
    if (index->slotCount == index->slotCapacity) {
        const int32_t capacity = index->slotCapacity == 0 ? 8 : index->slotCapacity * 2;
        char** names = allocate<char*>(capacity);
        IRClass** classes = allocate<IRClass*>(capacity);
        if (names == nullptr || classes == nullptr) {
            DVKMem_Free(names);
            DVKMem_Free(classes);
            return -1;
        }
        for (int32_t i = 0; i < index->slotCount; ++i) {
            names[i] = index->names[i];
            classes[i] = index->classes[i];
        }
        DVKMem_Free(index->names);
        DVKMem_Free(index->classes);
        index->names = names;
        index->classes = classes;
        index->slotCapacity = capacity;
    }
    const size_t length = std::strlen(name) + 1;
    char* copy = allocate<char>(length);
    if (copy == nullptr)
        return -1;
    std::memcpy(copy, name, length);
    IRClass* c = IRClass_New(index->vocabulary, mode);
    if (c == nullptr) {
        DVKMem_Free(copy);
        return -1;
    }
    index->names[index->slotCount] = copy;
    index->classes[index->slotCount] = c;
    return index->slotCount++;
}

// Leaves a hole of two nulls instead of closing the gap, so the slot numbers of later classes stay
// as they are.
int32_t IR_RemoveClass(IR* index, const char* name)
{
    const int32_t slot = IR_FindClass(index, name);
    if (slot < 0)
        return 0;
    IR_DeleteClass(index->classes[slot]);
    DVKMem_Free(index->names[slot]);
    index->classes[slot] = nullptr;
    index->names[slot] = nullptr;
    return 1;
}

int32_t IR_ClearClass(IR* index, const char* name)
{
    const int32_t slot = IR_FindClass(index, name);
    if (slot < 0)
        return 0;
    return IR_ClearClassData(index->classes[slot]);
}

// Keeps the mode, start prior, list capacity, costs and the emptied hash, so the class can take
// phrases again at once. Records are freed only up to phraseCount and wordCount, which is why
// readClass raises these counts as it goes. With nextFreeWord back at 0, the next phrase makes the
// boundary word again.
int32_t IR_ClearClassData(IRClass* c)
{
    if (c == nullptr)
        return 0;
    for (int32_t i = 0; i < c->phraseCount; ++i) {
        DVKMem_Free(c->phrases[i].text);
        DVKMem_Free(c->phrases[i].ids);
    }
    DVKMem_Free(c->phrases);
    c->phrases = nullptr;
    c->phraseCount = c->phraseCapacity = 0;
    if (c->phraseHash != nullptr)
        DVKHash_Clear(c->phraseHash);
    for (int32_t i = 0; i < c->wordCount; ++i) {
        DVKMem_Free(c->words[i].successorsOwn);
        DVKMem_Free(c->words[i].postingsOwn);
    }
    DVKMem_Free(c->words);
    DVKMem_Free(c->sharedSuccessors);
    DVKMem_Free(c->sharedPostings);
    c->words = nullptr;
    c->sharedSuccessors = c->sharedPostings = nullptr;
    c->wordCount = c->nextFreeWord = c->wordCapacity = 0;
    DVKMem_Free(c->wordMap);
    c->wordMap = nullptr;
    c->highestId = -1;
    c->totalCount = 0;
    c->logTotal = 255;
    IRClass_DropScores(c);
    return 1;
}

void IR_DeleteClass(IRClass* c)
{
    if (c == nullptr)
        return;
    IR_ClearClassData(c);
    if (c->phraseHash != nullptr)
        DVKHash_Delete(c->phraseHash);
    DVKMem_Free(c);
}

// Works in three stages: number the words and find which list entries are new, allocate what is
// missing, then count. A phrase of n words adds n + 1 to totalCount, the last one for its end,
// hence the + 1 in the limit. The words counted come from ids; text is only stored.
int32_t IR_AddPhrase(IR* index, const char* name, const uint16_t* text, int32_t n,
                     const uint16_t* ids, uint32_t phraseId)
{
    const int32_t slot = IR_FindClass(index, name);
    if (slot < 0 || n <= 0 || ids == nullptr)
        return 0;
    IRClass* c = index->classes[slot];
    if (c->phraseCount >= kIRMaxPhrases || c->totalCount + static_cast<uint64_t>(n) + 1 >= kIRMaxTotal)
        return 0;

    // The map as it will be: ids up to the active limit + 256.
    const int32_t limit = c->vocabulary != nullptr ? Voc_GetActiveIdLimit(c->vocabulary) : 0;
    // The margin of 256 saves a new map for each small growth of the vocabulary: with limit 1000
    // the map ends at 1256 and stays until the limit passes 1256. The cap at 65533 leaves out the
    // two values that are never words. A lower limit does not shrink the map.
    int32_t highest = c->highestId;
    if (limit > highest)
        highest = std::min(limit + 256, 65533);
    for (int32_t i = 0; i < n; ++i)
        if (ids[i] >= 65534 || ids[i] > highest)
            return 0;

    // Local indexes, new words numbered in order of first appearance. The
    // working arrays come from the engine's allocator; when it fails the
    // phrase is refused like any other that does not fit.
    DVKVector<uint16_t> sorted;
    // Runs parallel to sorted: assigned[k] becomes the new local index of id sorted[k], or stays
    // 65535 when the class already knows the word. The class map is not touched until the phrase
    // is certain to be taken.
    DVKVector<uint16_t> assigned;
    DVKVector<uint16_t> local;
    const bool prepared = DVKErr_Protect([&] {
        sorted.assign(ids, ids + n);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        assigned.assign(sorted.size(), 65535);
        local.resize(static_cast<size_t>(n));
    }) == 0;
    if (!prepared)
        return 0;
    // Index 0 belongs to the boundary, so words of an empty class start at 1. Ids 40, 7, 40 are
    // sorted to 7, 40; 40 gets 1, 7 gets 2, local becomes 1, 2, 1 and next ends at 3.
    const bool boundaryNew = c->nextFreeWord == 0;
    int32_t next = boundaryNew ? 1 : c->nextFreeWord;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t l = IRClass_Map(c, ids[i]);
        if (l == 65535) {
            const size_t k = std::lower_bound(sorted.begin(), sorted.end(), ids[i]) - sorted.begin();
            if (assigned[k] == 65535) {
                if (next >= kIRMaxWords)
                    return 0;
                assigned[k] = static_cast<uint16_t>(next++);
            }
            l = assigned[k];
        }
        local[i] = l;
    }
    const int32_t words = next;

    // Entries each list gains, and the lists that must move to blocks of their own.
    DVKVector<std::pair<uint16_t, uint16_t>> pairs;
    DVKVector<uint16_t> distinct;
    DVKVector<PendingList> pending;
    const bool counted = DVKErr_Protect([&] {
        // With 0 at both ends, n words make n + 1 pairs. Local 1, 2, 1 gives (0,1), (1,2), (2,1),
        // (1,0), so word 1 needs two entries if neither exists yet. Pairs already listed need no
        // room, only a higher count. New words have no record to search, hence the wordCount test.
        for (int32_t i = 0; i <= n; ++i) {
            const uint16_t from = i == 0 ? 0 : local[i - 1];
            const uint16_t to = i == n ? 0 : local[i];
            bool present = false;
            if (from < c->wordCount) {
                const uint32_t* list = IRClass_Successors(c, from);
                for (int32_t k = 0; k < c->words[from].successorCount && !present; ++k)
                    present = IRList_Index(list[k]) == to;
            }
            if (!present)
                pairs.emplace_back(from, to);
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        // A word gains one posting per phrase however often it occurs in it. The boundary is not
        // among these words and has no postings.
        distinct.assign(local.begin(), local.end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        // At most one list per word of each kind: adding a block below
        // never needs room the allocator could refuse after the block.
        pending.reserve(pairs.size() + distinct.size());
    }) == 0;
    if (!counted)
        return 0;
    // Plans a larger block when the list cannot hold count entries, doubling from the present
    // capacity: 4 becomes 8 for a count of 5, and 0 becomes 1. Past 65535 the phrase is refused,
    // so a list that began at 4 ends at 32768 entries. The class is not altered here; the block
    // waits in pending.
    auto need = [&](int32_t word, bool successors, uint32_t count) {
        uint32_t capacity = c->initialListCapacity;
        if (word < c->wordCount)
            capacity = successors ? c->words[word].successorCapacity : c->words[word].postingCapacity;
        if (count <= capacity)
            return true;
        while (capacity < count)
            capacity = capacity == 0 ? 1 : capacity * 2;
        if (capacity > 65535)
            return false;
        uint32_t* block = allocate<uint32_t>(capacity);
        if (block == nullptr)
            return false;
        pending.push_back({word, successors, block, capacity});
        return true;
    };
    bool fits = true;
    // Sorting put the pairs of one word side by side, so i to j spans all its new entries. The
    // total must be asked for at once: entry by entry, each request would be compared with the old
    // capacity and could plan a block of its own.
    for (size_t i = 0; i < pairs.size() && fits;) {
        size_t j = i;
        while (j < pairs.size() && pairs[j].first == pairs[i].first)
            ++j;
        const int32_t word = pairs[i].first;
        const uint32_t have = word < c->wordCount ? c->words[word].successorCount : 0;
        fits = need(word, true, have + static_cast<uint32_t>(j - i));
        i = j;
    }
    for (size_t i = 0; i < distinct.size() && fits; ++i) {
        const int32_t word = distinct[i];
        const uint32_t have = word < c->wordCount ? c->words[word].postingCount : 0;
        fits = need(word, false, have + 1);
    }

    // Growth the counting needs; capacities alone change nothing the class shows.
    uint16_t* map = nullptr;
    uint16_t* textCopy = nullptr;
    uint16_t* idsCopy = nullptr;
    const int32_t textLength = text != nullptr ? DVKUnicode_Length(text) : 0;
    // Filled aside, with the added ids at 65535, so a refusal further down leaves the old map in
    // use.
    if (fits && highest != c->highestId) {
        map = allocate<uint16_t>(highest + 1);
        if (map != nullptr) {
            for (int32_t i = 0; i <= highest; ++i)
                map[i] = i <= c->highestId ? c->wordMap[i] : 65535;
        }
        fits = map != nullptr;
    }
    if (fits) {
        // The extra unit holds the terminator and also keeps a null text from asking for 0
        // entries, which would look like a failed allocation.
        textCopy = allocate<uint16_t>(textLength + 1);
        idsCopy = allocate<uint16_t>(n);
        fits = textCopy != nullptr && idsCopy != nullptr;
    }
    // A slice starts at word * L0 whatever the capacity, so the used front part is copied as it
    // lies: 40 entries for 10 words with L0 4. Blocks owned by single words go along, since their
    // pointers are in the copied records. The larger arrays are kept even when a later step fails.
    if (fits && words > c->wordCapacity) {
        const int32_t capacity = std::max({words, c->wordCapacity * 2, 16});
        const uint64_t shared = static_cast<uint64_t>(capacity) * c->initialListCapacity;
        IRWord* records = allocate<IRWord>(capacity);
        uint32_t* successors = shared > 0 ? allocate<uint32_t>(shared) : nullptr;
        uint32_t* postings = shared > 0 ? allocate<uint32_t>(shared) : nullptr;
        fits = records != nullptr && (shared == 0 || (successors != nullptr && postings != nullptr));
        if (fits) {
            const size_t used = static_cast<size_t>(c->wordCount) * c->initialListCapacity;
            if (c->wordCount > 0)
                std::memcpy(records, c->words, c->wordCount * sizeof(IRWord));
            if (used > 0) {
                std::memcpy(successors, c->sharedSuccessors, used * sizeof(uint32_t));
                std::memcpy(postings, c->sharedPostings, used * sizeof(uint32_t));
            }
            DVKMem_Free(c->words);
            DVKMem_Free(c->sharedSuccessors);
            DVKMem_Free(c->sharedPostings);
            c->words = records;
            c->sharedSuccessors = successors;
            c->sharedPostings = postings;
            c->wordCapacity = capacity;
        } else {
            DVKMem_Free(records);
            DVKMem_Free(successors);
            DVKMem_Free(postings);
        }
    }
    if (fits && c->phraseCount == c->phraseCapacity) {
        const int32_t capacity = c->phraseCapacity == 0 ? 64 : c->phraseCapacity * 2;
        IRPhrase* phrases = allocate<IRPhrase>(capacity);
        fits = phrases != nullptr;
        if (fits) {
            if (c->phraseCount > 0)
                std::memcpy(phrases, c->phrases, c->phraseCount * sizeof(IRPhrase));
            IRPhrase* old = c->phrases;
            const int32_t oldCapacity = c->phraseCapacity;
            // The hash points at records in the old block, so it is rebuilt for the new one before
            // the old one is freed. If that fails, the former hash still fits the old block, and
            // putting the block back restores the class.
            c->phrases = phrases;
            c->phraseCapacity = capacity;
            if (IRClass_RebuildHash(c, c->phraseHash != nullptr ? DVKHash_GetSize(c->phraseHash) : 256) == 0) {
                c->phrases = old;
                c->phraseCapacity = oldCapacity;
                DVKMem_Free(phrases);
                fits = false;
            } else {
                DVKMem_Free(old);
            }
        }
    }
    if (fits) {
        DVKUnicode_NCopy(textCopy, text, textLength + 1);
        std::memcpy(idsCopy, ids, n * sizeof(uint16_t));
        // This record lies just past phraseCount and so outside the class until the count rises.
        // Inserting it comes last because it can still fail, and nothing below would take it out
        // of the hash again.
        IRPhrase& record = c->phrases[c->phraseCount];
        record = {phraseId, textCopy, static_cast<uint32_t>(n), idsCopy};
        fits = DVKErr_Protect([&] { DVKHash_Insert(c->phraseHash, &record); }) == 0;
    }
    // The record past phraseCount may still point at the two copies freed here. That does no harm,
    // as IR_ClearClassData stops at phraseCount and the next phrase overwrites it.
    if (!fits) {
        freePending(pending);
        DVKMem_Free(map);
        DVKMem_Free(textCopy);
        DVKMem_Free(idsCopy);
        return 0;
    }

    // Nothing fails from here on: count.
    if (map != nullptr) {
        DVKMem_Free(c->wordMap);
        c->wordMap = map;
        c->highestId = highest;
    }
    for (size_t k = 0; k < sorted.size(); ++k)
        if (assigned[k] != 65535)
            c->wordMap[sorted[k]] = assigned[k];
    // The boundary starts from the prior instead of 0: after three phrases its count is startPrior
    // + 3. totalCount leaves the prior out.
    for (int32_t w = c->wordCount; w < words; ++w) {
        IRWord& r = c->words[w];
        r = IRWord{};
        r.successorCapacity = r.postingCapacity = static_cast<uint16_t>(c->initialListCapacity);
        if (w == 0) {
            r.count = c->startPrior;
            r.logCount = IR_LogN(r.count);
        } else {
            r.logCount = IR_LogN(0);
        }
    }
    c->wordCount = c->nextFreeWord = words;
    // The accessor returns the present place of the list, which may be the block about to be
    // freed, so the entries are copied first and the pointer replaced last.
    for (PendingList& p : pending) {
        IRWord& r = c->words[p.word];
        if (p.successors) {
            if (r.successorCount > 0)
                std::memcpy(p.block, IRClass_Successors(c, p.word), r.successorCount * sizeof(uint32_t));
            DVKMem_Free(r.successorsOwn);
            r.successorsOwn = p.block;
            r.successorCapacity = static_cast<uint16_t>(p.capacity);
        } else {
            if (r.postingCount > 0)
                std::memcpy(p.block, IRClass_Postings(c, p.word), r.postingCount * sizeof(uint32_t));
            DVKMem_Free(r.postingsOwn);
            r.postingsOwn = p.block;
            r.postingCapacity = static_cast<uint16_t>(p.capacity);
        }
    }
    // The new phrase has the highest index so far, so appending keeps postings ascending and a
    // repeated word finds its entry at the end. For local 1, 2, 1, word 1 gets one posting with
    // count 2.
    const uint16_t phrase = static_cast<uint16_t>(c->phraseCount);
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t w = local[i];
        IRWord& r = c->words[w];
        uint32_t* postings = IRClass_Postings(c, w);
        if (r.postingCount > 0 && IRList_Index(postings[r.postingCount - 1]) == phrase)
            postings[r.postingCount - 1] = bumped(postings[r.postingCount - 1]);
        else
            postings[r.postingCount++] = IRList_Entry(phrase, 1);
        countWord(r);
        insertSuccessor(c, i == 0 ? 0 : local[i - 1], w);
        ++c->totalCount;
    }
    ++c->phraseCount;
    // The boundary is counted once per phrase, here at the end; at the start it only serves as the
    // source of the first pair.
    countWord(c->words[0]);
    insertSuccessor(c, local[n - 1], 0);
    ++c->totalCount;
    c->logTotal = IR_LogN(c->totalCount);
    IRClass_DropScores(c);
    return 1;
}

int32_t IR_ContainsPhrase(const IR* index, const char* name, const uint16_t*, int32_t n,
                          const uint16_t* ids)
{
    const int32_t slot = IR_FindClass(index, name);
    if (slot < 0 || n <= 0 || ids == nullptr)
        return 0;
    const IRClass* c = index->classes[slot];
    // The length in bytes has to agree with what phraseKey reports for stored phrases. The text
    // plays no part in the comparison.
    return DVKHash_Find(c->phraseHash, ids, n * 2) != nullptr ? 1 : 0;
}

int32_t IR_TokenizeText(const IR* index, const char* name, const uint16_t* text, int32_t max,
                        uint32_t* ids, int32_t* starts, int32_t* lengths, uint8_t* flagBytes,
                        uint8_t* matchBytes)
{
    const int32_t slot = IR_FindClass(index, name);
    if (slot < 0)
        return -1;
    const IRClass* c = index->classes[slot];
    return Voc_Tokenize(c->vocabulary, c->mode, text, 0, 1, max, ids, starts, lengths, flagBytes,
                        matchBytes);
}

// Lists are read through the accessors and only up to their counts, so an entry adds the same
// whether it lies in a shared block or in a block of its own. Spare capacity and cached scores are
// left out.
uint32_t IRClass_ComputeCRC(const IRClass* c)
{
    uint32_t crc = 0xFFFFFFFF;
    crc = DVKCrc_AddInt(static_cast<uint32_t>(c->mode), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(c->highestId), crc);
    crc = DVKCrc_AddInt(c->startPrior, crc);
    crc = DVKCrc_AddInt(c->initialListCapacity, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(c->phraseCount), crc);
    crc = DVKCrc_AddInt(c->totalCount, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(c->wordCount), crc);
    crc = DVKCrc_AddShort(c->costOneMinusW, crc);
    crc = DVKCrc_AddShort(c->costW, crc);
    crc = DVKCrc_AddShort(c->logTotal, crc);
    for (int32_t i = 0; i <= c->highestId; ++i)
        crc = DVKCrc_AddShort(c->wordMap[i], crc);
    for (int32_t i = 0; i < c->phraseCount; ++i) {
        const IRPhrase& p = c->phrases[i];
        crc = DVKCrc_AddInt(p.phraseId, crc);
        crc = DVKCrc_AddInt(p.idCount, crc);
        for (const uint16_t* t = p.text;; ++t) {
            crc = DVKCrc_AddShort(*t, crc);
            if (*t == 0)
                break;
        }
        for (uint32_t k = 0; k < p.idCount; ++k)
            crc = DVKCrc_AddShort(p.ids[k], crc);
    }
    for (int32_t w = 0; w < c->wordCount; ++w) {
        const IRWord& r = c->words[w];
        crc = DVKCrc_AddInt(r.count, crc);
        crc = DVKCrc_AddInt(r.logCount, crc);
        crc = DVKCrc_AddShort(r.successorCount, crc);
        crc = DVKCrc_AddShort(r.postingCount, crc);
        const uint32_t* s = IRClass_Successors(c, w);
        for (int32_t k = 0; k < r.successorCount; ++k) {
            crc = DVKCrc_AddShort(IRList_Index(s[k]), crc);
            crc = DVKCrc_AddShort(IRList_Count(s[k]), crc);
        }
        const uint32_t* p = IRClass_Postings(c, w);
        for (int32_t k = 0; k < r.postingCount; ++k) {
            crc = DVKCrc_AddShort(IRList_Index(p[k]), crc);
            crc = DVKCrc_AddShort(IRList_Count(p[k]), crc);
        }
    }
    return crc;
}

// Names go in before classes, each reduced to a sum of its own first. A removed slot adds nothing
// itself but still shows in slotCount. A null index gives the start value 0xFFFFFFFF.
uint32_t IR_ComputeCRC(const IR* index)
{
    uint32_t crc = 0xFFFFFFFF;
    if (index == nullptr)
        return crc;
    crc = DVKCrc_AddInt(static_cast<uint32_t>(index->slotCount), crc);
    for (int32_t i = 0; i < index->slotCount; ++i)
        if (index->names[i] != nullptr)
            crc = DVKCrc_AddInt(DVKCrc_AddBytes(index->names[i], static_cast<int32_t>(std::strlen(index->names[i])), 0xFFFFFFFF), crc);
    for (int32_t i = 0; i < index->slotCount; ++i)
        if (index->classes[i] != nullptr)
            crc = DVKCrc_AddInt(IRClass_ComputeCRC(index->classes[i]), crc);
    return crc;
}
