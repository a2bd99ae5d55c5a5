// Class networks: the generated-name odometer and member runs by first word.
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

// Generates unused class base names and derives, from the member lists of classes, the structures
// that find members by first word: the class tree, the start list and the word index. Names come
// from one shared counter string, checked against a hash of name ids kept in the manager. The
// lookups rely on members being ordered by first word, so that members sharing one form a single
// run. A pending edit is finished before trees are built or runs are searched, and preparing for
// recognition builds the trees before it marks start lists stale and prepares scores.
char sVarBaseName[kClassBaseNameLength + 1] = " aaaaaaaa";

// Below this many ids a scan of the names is as quick as the hash.
constexpr int32_t kBaseNamesHashedFrom = 256;

// A name that could start with a generated base: a blank and eight more
// characters.
bool baseLike(const char* name)
{
    // strnlen stops at the base length, so longer names qualify too and a shorter one is never
    // read past its end.
    return name != nullptr && name[0] == ' ' && strnlen(name, kClassBaseNameLength) == kClassBaseNameLength;
}

// Hashes exactly the base characters, so names that differ only after the base share a slot. The
// top bits of the product pick the slot, which needs bits of at least 1, as a shift by 32 is
// undefined.
uint32_t baseSlot(const char* base, int32_t bits)
{
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < kClassBaseNameLength; ++i)
        h = (h ^ static_cast<uint8_t>(base[i])) * 16777619u;
    return (h * 0x9E3779B1u) >> (32 - bits);
}

const char* nameOf(const ClassManager* m, uint32_t id)
{
    return ClassManager_IsNamed(m, id) ? ClassManager_Entry<char*>(m->names, id) : nullptr;
}

void insertBase(ClassManager* m, uint32_t id)
{
    const uint32_t mask = (1u << m->baseNameBits) - 1;
    uint32_t s = baseSlot(nameOf(m, id), m->baseNameBits);
    // Linear probing: the loop ends only because callers keep free slots in the table. Two ids
    // with the same base each take a slot of their own.
    while (m->baseNameIds[s] != 0)
        s = (s + 1) & mask;
    m->baseNameIds[s] = id;
    ++m->baseNamesHeld;
}

// The hash made afresh from the names, with room to double; false without
// memory (no hash).
bool rebuildBases(ClassManager* m)
{
    ClassManager_DropBaseNames(m);
    int32_t held = 0;
    // Held names are counted first, so that the table gets its final size before an insertion.
    for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id)
        held += baseLike(nameOf(m, id)) ? 1 : 0;
    int32_t bits = 6;
    // At least four slots for each held name: 100 names need 400, so bits ends at 9 with 512
    // slots.
    while ((int64_t{1} << bits) < int64_t{held} * 4)
        ++bits;
    // Zeroed memory makes every slot empty, since 0 is not a valid id.
    m->baseNameIds = static_cast<uint32_t*>(DVKMem_Calloc(static_cast<uint32_t>(4u << bits)));
    if (m->baseNameIds == nullptr)
        return false;
    m->baseNameBits = bits;
    for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id)
        if (baseLike(nameOf(m, id)))
            insertBase(m, id);
    return true;
}

bool nameTaken(const ClassManager* manager, const char* base)
{
    // The hash only caches the names: it is kept outside the manager's
    // meaning, so a const manager may fill it.
    auto* m = const_cast<ClassManager*>(manager);
    // Without a hash, small managers scan all names, and so do larger ones when the hash cannot be
    // allocated. A hash that already exists is used whatever maxId is.
    if (m->baseNameIds == nullptr && (m->maxId < kBaseNamesHashedFrom || !rebuildBases(m))) {
        for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id) {
            const char* name = nameOf(m, id);
            if (name != nullptr && std::strncmp(name, base, kClassBaseNameLength) == 0)
                return true;
        }
        return false;
    }
    const uint32_t mask = (1u << m->baseNameBits) - 1;
    // The hash leaves out names that are not base-like, which loses nothing: they differ from a
    // base in the blank or end too early. Names are read again through their ids, so a slot whose
    // id has no name now is stepped over without ending the probe.
    for (uint32_t s = baseSlot(base, m->baseNameBits); m->baseNameIds[s] != 0; s = (s + 1) & mask) {
        const char* name = nameOf(m, m->baseNameIds[s]);
        if (name != nullptr && std::strncmp(name, base, kClassBaseNameLength) == 0)
            return true;
    }
    return false;
}

} // namespace

// The name must already be in the names table, because it is read from there. Without a hash
// nothing is noted, as a later build collects all names anyway.
void ClassManager_NoteBaseName(ClassManager* m, uint32_t id)
{
    if (m->baseNameIds == nullptr || !baseLike(nameOf(m, id)))
        return;
    // Keeps the table at most half full: with 64 slots the 32nd name still goes in, and the 33rd
    // causes a rebuild. If that rebuild fails the hash is gone, and nameTaken scans or tries to
    // build it again.
    if ((int64_t{m->baseNamesHeld} + 1) * 2 > (int64_t{1} << m->baseNameBits)) {
        // Made afresh from the names held now, the new one among them.
        rebuildBases(m);
        return;
    }
    insertBase(m, id);
}

void ClassManager_DropBaseNames(ClassManager* m)
{
    DVKMem_Free(m->baseNameIds);
    m->baseNameIds = nullptr;
    m->baseNameBits = 0;
    m->baseNamesHeld = 0;
}

void ClassManager_StepBaseName(char* name)
{
    // Counts like an odometer from the last letter, leaving the blank at index 0 alone. A 'z'
    // turns to 'a' and carries left, so " aaaaaaaz" becomes " aaaaaaba", and eight z's wrap round
    // to eight a's.
    for (int32_t i = kClassBaseNameLength - 1; i >= 1; --i) {
        if (name[i] != 'z') {
            ++name[i];
            return;
        }
        name[i] = 'a';
    }
}

const char* ClassManager_NextVarBaseName(const ClassManager* manager)
{
    // Bounded by the names in use: each taken base is skipped once.
    do
        ClassManager_StepBaseName(sVarBaseName);
    while (manager != nullptr && nameTaken(manager, sVarBaseName));
    // The result points at the one static buffer shared by all managers, so the next call
    // overwrites it. The step comes before the test, which makes " aaaaaaab" the first base handed
    // out.
    return sVarBaseName;
}

int32_t ClassManager_IsGeneratedClassName(const char* name)
{
    if (name == nullptr || name[0] != ' ')
        return 0;
    // Only an early end or a character above 'z' rules a name out; capitals, digits and further
    // characters after the base pass.
    for (int32_t i = 1; i < kClassBaseNameLength; ++i)
        if (name[i] == '\0' || name[i] > 'z')
            return 0;
    return 1;
}

int32_t ClassManager_FindMembersStartingWithPron(ClassManager* manager, uint32_t id, uint16_t pronId,
                                                 int32_t* firstMember, int32_t* runLength, int32_t* hasSingleWord)
{
    *firstMember = 0;
    *runLength = 0;
    *hasSingleWord = 0;
    if (ClassManager_IsConstraintRef(id) != 0 || ClassManager_FinishEdit(manager) == 0)
        return 0;
    const ConstraintClass* c = ClassManager_GetClass(manager, id);
    if (c == nullptr || c->numMembers <= 0)
        return 0;
    const uint16_t word = Voc_GetActiveIdFromPronId(ClassManager_GetVocabulary(manager), pronId, nullptr);
    int32_t low = 0;
    int32_t high = c->numMembers;
    // Finds the first member whose first word is not below the wanted one. With first words 3, 5,
    // 5, 9 and word 5, low ends at 1 and the run below is 2 long. For word 6 low ends at 3, and
    // firstMember keeps that position although 0 is returned.
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (ConstraintClass_GetStartActiveId(c, mid) < word)
            low = mid + 1;
        else
            high = mid;
    }
    *firstMember = low;
    int32_t n = 0;
    while (low + n < c->numMembers && ConstraintClass_GetStartActiveId(c, low + n) == word) {
        if (ConstraintClass_MemberLength(c, low + n) == 1)
            *hasSingleWord = 1;
        ++n;
    }
    *runLength = n;
    return n > 0 ? 1 : 0;
}

namespace {

uint16_t firstWordOf(const ConstraintClass* c, int32_t m)
{
    return ConstraintClass_WordAt(c, static_cast<int32_t>(ConstraintClass_OffsetAt(c, m)));
}

// A real class's record (not an alias's shared one).
ConstraintClass* ownRecord(const ClassManager* m, uint32_t id)
{
    // The record is tested first because a non-null one proves the id is named and in range, which
    // the alias lookup does not check. Loops over ids use this to avoid handling a shared record
    // again through its aliases.
    ConstraintClass* c = ClassManager_RecordOf(m, id);
    return c != nullptr && ClassManager_AliasOf(m, id) == 0 ? c : nullptr;
}

int32_t paramWord(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// Room for `needed` start entries, keeping the `kept` made; false without
// memory (the list as it was).
bool growStartList(ConstraintClass* c, int32_t needed, int32_t kept)
{
    if (needed <= c->startListCapacity)
        return true;
    // Grows to twice the capacity or to the need, whichever is larger: from 100, a need of 101
    // gives 200 and a need of 500 gives 500. The cap below keeps the 32-bit size products in
    // range.
    const int64_t wanted = std::max<int64_t>(needed, int64_t{c->startListCapacity} * 2);
    if (wanted > 0x7FFFFFF)
        return false;
    const auto n = static_cast<uint32_t>(wanted);
    auto* entries = static_cast<ClassStartEntry*>(DVKMem_Malloc(n * static_cast<uint32_t>(sizeof(ClassStartEntry))));
    auto* words = static_cast<uint16_t*>(DVKMem_Malloc(n * 2u));
    // Both arrays must exist before an old one is released, since entries and words are parallel
    // and have to change together.
    if (entries == nullptr || words == nullptr) {
        DVKMem_Free(entries);
        DVKMem_Free(words);
        return false;
    }
    if (kept > 0) {
        std::memcpy(entries, c->startList, static_cast<size_t>(kept) * sizeof(ClassStartEntry));
        std::memcpy(words, c->startListWords, static_cast<size_t>(kept) * 2u);
    }
    DVKMem_Free(c->startList);
    DVKMem_Free(c->startListWords);
    c->startList = entries;
    c->startListWords = words;
    c->startListCapacity = static_cast<int32_t>(n);
    return true;
}

bool addStart(ConstraintClass* c, int32_t* made, uint16_t pron, uint16_t word, int32_t member)
{
    if (!growStartList(c, *made + 1, *made))
        return false;
    // The member number sits above ten zero bits, so member 3 is stored as 3072. The middle field
    // is 1 for a member of a single word. The list pointer is read only after growing, which may
    // have replaced it.
    static_cast<ClassStartEntry*>(c->startList)[*made] = {
        pron, static_cast<uint16_t>(ConstraintClass_MemberLength(c, member) == 1 ? 1 : 0),
        static_cast<uint32_t>(member) << 10};
    c->startListWords[*made] = word;
    ++*made;
    return true;
}

// Entries for every member from m on starting with word w.
bool addMembersOf(ConstraintClass* c, int32_t* made, uint16_t pron, uint16_t w, int32_t m)
{
    // Needs m to be the first member of its run, since it only walks forward and stops at the
    // first different word.
    for (; m < c->numMembers && firstWordOf(c, m) == w; ++m)
        if (!addStart(c, made, pron, w, m))
            return false;
    return true;
}

} // namespace

void ClassManager_BuildClassTree(ClassManager* m, uint32_t id, int32_t flag)
{
    // The tree builder's last argument is a pron cache; the manager owns none,
    // so its callers' flag cannot be one and class trees read their prons from
    // the vocabulary.
    (void)flag;
    if (ClassManager_FinishEdit(m) == 0)
        return;
    // An alias of a class builds its target's tree, so both ids lead to the same record and slot.
    const uint32_t owner = ClassManager_OwnerOf(m, id);
    ConstraintClass* c = ClassManager_RecordOf(m, owner);
    if (c == nullptr)
        return;
    // Cleared before the work, so a build that fails below is not repeated by
    // ClassManager_BuildClassTrees until the mark is set again.
    c->rebuildTree = 0;
    LexTree** slot = ClassManager_TreeSlot(m, owner);
    if (slot == nullptr)
        return;
    if (*slot == nullptr) {
        // The limit applies only to new trees; a class that has one is rebuilt in place and not
        // counted twice.
        if (m->numTrees >= paramWord(kBrevitParamMaxTrees))
            return;
        *slot = LexTree_CreateEmpty();
        if (*slot == nullptr)
            return;
        ++m->numTrees;
    }
    const int32_t total = ConstraintClass_CountPronunciations(c, m->vocabulary);
    auto* prons = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(std::max(total, 1)) * 2u));
    int32_t n = 0;
    for (int32_t k = 0; prons != nullptr && k < c->numMembers && n < total; ++k) {
        const uint16_t w = firstWordOf(c, k);
        // Equal first words are neighbours, so comparing with the previous member is enough to
        // take each word's pronunciations once.
        if (k > 0 && w == firstWordOf(c, k - 1))
            continue;
        const int32_t got = Voc_GetPronIds(m->vocabulary, Voc_ActiveIdToVocId(m->vocabulary, w), prons + n, total - n);
        // The returned count may exceed the room given, so n advances only by what fits in the
        // buffer.
        n += std::min(got, total - n);
    }
    // A build that yields two or more trees counts as failed, and the tree is then deleted rather
    // than left half usable.
    const bool built = prons != nullptr &&
                       LexTree_BuildFromProns(*slot, prons, n, m->vocabulary, m->acousticModel, nullptr, 1, 1, 0, nullptr) != 0 &&
                       LexTree_GetNumTrees(*slot) < 2;
    DVKMem_Free(prons);
    if (!built)
        ClassManager_DeleteTree(m, owner);
}

void ClassManager_BuildClassTrees(ClassManager* m, int32_t flag)
{
    if (ClassManager_FinishEdit(m) == 0)
        return;
    for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id) {
        const ConstraintClass* c = ownRecord(m, id);
        if (c != nullptr && c->rebuildTree != 0)
            ClassManager_BuildClassTree(m, id, flag);
    }
}

void ClassManager_PrecomputeClasses(ClassManager* m) { ClassManager_BuildClassTrees(m, 0); }

int32_t ClassManager_PrepareForRecognition(ClassManager* m, int32_t flag)
{
    if (ClassManager_FinishEdit(m) == 0)
        return 0;
    // Tree failures do not reach the result; only class scores and pronunciation ranges can turn
    // it to 0, and the remaining classes are still prepared after such a failure.
    ClassManager_BuildClassTrees(m, flag);
    int32_t result = 1;
    for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id) {
        ConstraintClass* c = ownRecord(m, id);
        if (c == nullptr)
            continue;
        // Makes the stored start list stale: the reuse test in ConstraintClass_BuildStartList then
        // fails for a key other than -1.
        c->startListKey = -1;
        if (c->irObject != nullptr && IR_PrepareClassScores(static_cast<IR*>(c->irObject), c->irClassIndex) == 0)
            result = 0;
    }
    if (m->succPronPool != nullptr) {
        if (ClassManager_GrowSuccPronRanges(m, m->maxId + 1) == 0)
            result = 0;
        if (paramWord(kBrevitParamResetPronPool) != 0)
            ClassManager_ResetSuccPronIds(m);
    }
    return result;
}

void ClassManager_FillPronCacheForClass(ClassManager* m, PronCache* cache, uint32_t id)
{
    ConstraintClass* c = ClassManager_GetClass(m, id);
    if (c == nullptr)
        return;
    const AWL* list = Voc_GetActiveWordList(m->vocabulary);
    const int32_t most = std::max(Voc_GetMaxNumPronunciations(m->vocabulary), 1);
    auto* prons = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(most) * 2u));
    if (prons == nullptr)
        return;   // the cache fills itself on use; the class stays marked
    // Walks every word of the class, not just first words, and looks up repeated words again.
    for (int32_t i = 0; i < c->numWords; ++i) {
        const int32_t n = std::min(AWL_GetPronIds(list, ConstraintClass_WordAt(c, i), prons, most), most);
        for (int32_t k = 0; k < n; ++k) {
            const uint16_t* models = nullptr;
            int32_t count = 0;
            // Called for its effect on the cache; the models and count it hands back are dropped.
            PronCache_GetPronInfo(cache, prons[k], nullptr, &models, &count);
        }
    }
    DVKMem_Free(prons);
    c->pronCacheDirty = 0;
}

void ClassManager_FillPronCacheAllClasses(ClassManager* m, PronCache* cache, int32_t all)
{
    if (ClassManager_FinishEdit(m) == 0)
        return;
    for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id) {
        const ConstraintClass* c = ownRecord(m, id);
        if (c != nullptr && (all != 0 || c->pronCacheDirty != 0))
            ClassManager_FillPronCacheForClass(m, cache, id);
    }
}

int32_t ConstraintClass_BuildStartList(ConstraintClass* c, int32_t count, const uint16_t* pronIds, int32_t key,
                                       Voc* vocabulary)
{
    const AWL* list = Voc_GetActiveWordList(vocabulary);
    int32_t made = 0;
    bool ok = true;
    // Large classes list only members that start with one of the given pronunciations. Smaller
    // ones ignore pronIds and list every member under each pronunciation of its first word.
    if (c->numMembers >= paramWord(kBrevitParamCandidateScanMinMembers)) {
        if (c->startListWanted == 0) {
            // A count of -1 means there is no list, yet the call succeeds. The key is left as it
            // was, which is why the reuse test also asks for a count of 0 or more.
            c->startListCount = -1;
            return 1;
        }
        if (key == c->startListKey && c->startListCount >= 0)
            return 1;
        c->startListCount = 0;
        for (int32_t k = 0; ok && k < count; ++k) {
            const auto w = static_cast<uint16_t>(AWL_GetActiveIdFromPronId(list, pronIds[k], nullptr));
            int32_t length = 0;
            const int32_t m = ConstraintClass_FindMemberByFirstId(c, w, &length);
            if (m != 65535)
                ok = addMembersOf(c, &made, pronIds[k], w, m);
            c->startListCount = made;
        }
    } else {
        const int32_t most = std::max(Voc_GetMaxNumPronunciations(vocabulary), 1);
        auto* prons = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(most) * 2u));
        // Nothing is kept from the old list, so the expected size is reserved at once with no
        // copying; addStart can still grow it.
        ok = prons != nullptr && growStartList(c, ConstraintClass_CountPronunciations(c, vocabulary), 0);
        c->startListCount = 0;
        for (int32_t m = 0; ok && m < c->numMembers;) {
            const uint16_t w = firstWordOf(c, m);
            int32_t end = m;
            // The whole run is found first so that its shared pronunciations are fetched once. Two
            // members and three pronunciations then give six entries, ordered by member.
            while (end < c->numMembers && firstWordOf(c, end) == w)
                ++end;
            const int32_t n = std::min(AWL_GetPronIds(list, w, prons, most), most);
            for (int32_t k = m; ok && k < end; ++k)
                for (int32_t p = 0; ok && p < n; ++p)
                    ok = addStart(c, &made, prons[p], w, k);
            c->startListCount = made;
            m = end;
        }
        DVKMem_Free(prons);
    }
    if (!ok) {
        c->startListCount = -1;
        c->startListKey = -1;
        return 0;
    }
    c->startListCount = made;
    c->startListKey = key;
    return 1;
}

int32_t ClassManager_BuildWordIndex(ClassManager* m, uint32_t id)
{
    ConstraintClass* c = ClassManager_GetClass(m, id);
    if (c == nullptr || c->irObject == nullptr)
        return 0;
    if (c->wordIndexBuilt != 0)
        return 1;
    const int32_t limit = std::max(Voc_GetActiveIdLimit(m->vocabulary), 1);
    if (DVKMem_GrowChunkedArray(&c->wordIndex, &c->wordIndexSlots, &c->wordIndexPages, 8, 2,
                                static_cast<uint32_t>(limit) + 1) == 0)
        return 0;
    // 0xFFFF marks a word that starts no member, so every page is filled before members are
    // entered.
    for (uint32_t p = 0; p < c->wordIndexPages; ++p)
        std::fill(static_cast<uint16_t*>(c->wordIndex[p]), static_cast<uint16_t*>(c->wordIndex[p]) + 256, 0xFFFF);
    const uint32_t room = c->wordIndexPages * 256;
    // Going backwards lets the lowest member of a run write last. With first words 3, 5, 5, 9,
    // word 5 gets member 2 and then 1, the start of its run.
    for (int32_t k = c->numMembers - 1; k >= 0; --k) {
        const uint16_t w = firstWordOf(c, k);
        if (w < room)
            static_cast<uint16_t*>(c->wordIndex[w >> 8])[w & 255] = static_cast<uint16_t>(k);
    }
    c->wordIndexBuilt = 1;
    return 1;
}

uint16_t ConstraintClass_WordIndexAt(const ConstraintClass* c, uint16_t w)
{
    // An index not built, a word beyond its pages and a word without members all give the same
    // 0xFFFF. Otherwise the high byte picks the page and the low byte the entry: word 0x0123 is
    // entry 35 of page 1.
    if (c->wordIndexBuilt == 0 || w >= c->wordIndexPages * 256)
        return 0xFFFF;
    return static_cast<const uint16_t*>(c->wordIndex[w >> 8])[w & 255];
}
