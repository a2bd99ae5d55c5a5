// Class manager storage: the model set's "bcm1", the user-storage "bcm1" of
// the run-time classes, and the checksums of records and manager.
//
// Both readers check everything a later lookup trusts (page counts against
// capacities, ids against the pages, every record's chunks, offsets and
// order, every alias target) and build what they read beside the manager,
// so a refused file leaves nothing behind: the model-set load gives null,
// the user read gives 0 with the manager as it was.
#include "core/brevit/search/class_manager.h"

#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/class_manager_tables.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <cstring>
#include <utility>

namespace {

// Page counts from a file are held against this limit before a table is allocated for them.
constexpr uint32_t kMaxPages = kClassManagerMaxIds >> kClassManagerPageShift;
// Chunks thus have at most 65,536 elements, and with the largest element of 4 bytes a chunk's size
// stays far inside 32 bits.
constexpr uint32_t kMaxChunkShift = 16;
constexpr uint32_t kMaxWordChunkSlots = 1u << 20;

// One per-id table as stored: its capacity and pages in use.
struct TableShape {
    uint32_t slots;
    uint32_t pages;
};

// The highest id must lie inside the pages: maxId 255 fits one page of 256 entries, maxId 256
// needs two. With maxId 0 no class is stored and no page is required.
bool shapeHolds(TableShape t, int32_t maxId)
{
    return t.pages <= t.slots && t.slots <= kMaxPages && (maxId == 0 || int64_t{t.pages} * 256 > maxId);
}

// A page table of `slots` entries with `pages` zeroed pages of 256 entries.
void** makeTable(TableShape t, uint32_t elementSize)
{
    // Null is the right result for a table without slots and also the sign of failed memory;
    // tableMade() tells the two apart.
    if (t.slots == 0)
        return nullptr;
    auto** table = static_cast<void**>(DVKMem_Calloc(t.slots * static_cast<uint32_t>(sizeof(void*))));
    for (uint32_t p = 0; table != nullptr && p < t.pages; ++p) {
        // Zeroed entries matter: an id that is not read later counts as having no name, no record
        // and alias 0.
        table[p] = DVKMem_Calloc(256 * elementSize);
        if (table[p] == nullptr) {
            // Only the p pages made so far exist, so just those are given back with the table.
            DVKMem_FreeChunksArray(table, p);
            return nullptr;
        }
    }
    return table;
}

bool tableMade(void** table, TableShape t) { return t.slots == 0 || table != nullptr; }

bool readWord(BinFileReader* r, uint32_t* v) { return BinFileReader_ReadUnsignedInt(r, v) != 0; }

// The shift is tested before it is used, as shifting a 32-bit value by 32 or more is undefined. A
// shift of 5 goes only with a chunk of 32.
bool validShift(uint32_t shift, uint32_t chunk) { return shift <= kMaxChunkShift && chunk == (1u << shift); }

// Everything the member reads rely on: chunk sizes, chunks enough for the
// counts, offsets rising from 0 to numWords by 1..1,024 words, members in
// strict order, weights and phrase ids present for every member.
bool validRecord(const ConstraintClass* c)
{
    // Shifts, chunk counts and member count are settled first, because the later steps index the
    // arrays with them.
    if (!validShift(c->memberShift, c->memberChunk) || !validShift(c->wordShift, c->wordChunk) ||
        c->memberChunksUsed > c->memberChunkSlots || c->wordChunksUsed > c->wordChunkSlots ||
        c->memberChunkSlots > (static_cast<uint32_t>(kConstraintClassMaxMembers) >> c->memberShift) + 1 ||
        c->wordChunkSlots > kMaxWordChunkSlots || c->numMembers < 0 || c->numMembers > kConstraintClassMaxMembers ||
        c->numWords < 0)
        return false;
    // Computed in 64 bits, since chunks times chunk size can exceed 32. A shift of 5 with 2 chunks
    // gives room for 64 offsets, that is 63 members and the closing offset.
    const uint64_t memberRoom = uint64_t{c->memberChunksUsed} << c->memberShift;
    if (c->numMembers == 0)
        return c->numWords == 0;
    // The extra entry is the closing offset behind the last member; words have no such entry.
    if (uint64_t(c->numMembers) + 1 > memberRoom || uint64_t(c->numWords) > uint64_t{c->wordChunksUsed} << c->wordShift)
        return false;
    // One weight for each member and no closing entry, so here the bare member count must fit.
    // Phrase ids follow the same rule.
    if (c->hasWeights != 0 && (c->weightChunksUsed > c->weightChunkSlots ||
                               uint64_t(c->numMembers) > uint64_t{c->weightChunksUsed} << c->memberShift))
        return false;
    if (c->hasPhraseIds != 0 && (c->phraseChunksUsed > c->phraseChunkSlots ||
                                 uint64_t(c->numMembers) > uint64_t{c->phraseChunksUsed} << c->memberShift))
        return false;
    // Fixes both ends of the offsets. Together with the rising steps checked next, it keeps each
    // member's words inside the first numWords.
    if (ConstraintClass_OffsetAt(c, 0) != 0 || ConstraintClass_OffsetAt(c, c->numMembers) != uint32_t(c->numWords))
        return false;
    for (int32_t m = 0; m < c->numMembers; ++m) {
        const uint32_t from = ConstraintClass_OffsetAt(c, m);
        const uint32_t to = ConstraintClass_OffsetAt(c, m + 1);
        if (to <= from || to - from > uint32_t(kConstraintClassMaxMemberLength))
            return false;
    }
    // Runs after the offsets have been checked, because comparing members reads their words
    // through them. Equal neighbours are refused too: the binary search in the editing code
    // expects each member once, in order.
    for (int32_t m = 0; m + 1 < c->numMembers; ++m)
        if (compareClassMembers(c, m, m + 1, false) >= 0)
            return false;
    return true;
}

// A record as every loader leaves it: owning its arrays, start list and word
// index to be built.
ConstraintClass* newRecord()
{
    // Zeroed memory leaves the array pointers null and the counts 0, hasWeights, hasPhraseIds and
    // persistent included. The user reader sets persistent afterwards; a model-set record keeps 0,
    // and ClassManager_WritePSAFile passes it over.
    auto* c = static_cast<ConstraintClass*>(DVKMem_Calloc(sizeof(ConstraintClass)));
    if (c != nullptr) {
        c->startListCount = -1;
        c->startListKey = -1;
        c->ownsArrays = 1;
        c->pronCacheDirty = 1;
        c->irClassIndex = -1;
    }
    return c;
}

// The ten layout words both stored forms begin a record with.
void setLayout(ConstraintClass* c, const uint32_t* w)
{
    // Words 0 to 4 describe the member offsets and 5 to 9 the word ids. The values are taken
    // unchecked, so both readers test shifts and capacities before they read a chunk.
    c->memberShift = w[0];
    c->memberChunk = w[1];
    c->memberChunkSlots = w[2];
    c->memberChunksUsed = w[3];
    c->numMembers = static_cast<int32_t>(w[4]);
    c->wordShift = w[5];
    c->wordChunk = w[6];
    c->wordChunkSlots = w[7];
    c->wordChunksUsed = w[8];
    c->numWords = static_cast<int32_t>(w[9]);
}

// A chunked array of the user layout: exactly `*used` chunks of `chunk`
// elements into a table of `slots`. *used becomes the chunks held.
bool readChunked(BinFileReader* r, void*** table, uint32_t slots, uint32_t chunk, uint32_t size, uint32_t* used)
{
    // The expected count is set aside and the field cleared, so that after a failure it does not
    // claim chunks that are not held.
    const uint32_t stored = *used;
    *used = 0;
    uint32_t chunks = 0;
    // An array without slots still has its place in the file and must be read past, or the next
    // read would start in the wrong place. Its stored count can only be 0.
    if (slots == 0)
        return BinFileReader_ReadChunkedArray(r, nullptr, 0, chunk, size, &chunks) != 0 && stored == 0;
    if (BinFileReader_AllocateAndReadChunkedArray(r, table, slots, chunk, size, &chunks) == 0)
        return false;
    *used = chunks;
    // A differing count fails, but *used already holds the chunks really there, which is what the
    // cleanup must free.
    return chunks == stored;
}

// The 20 words and arrays of one user-layout record; null when anything
// fails or does not hold together.
ConstraintClass* readUserRecord(BinFileReader* r, void* irObject)
{
    // The order is the one ClassManager_WritePSAFile writes, so a change on either side needs the
    // same change on the other. The words are read before the record is allocated, so a short file
    // leaves nothing to free.
    uint32_t w[20];
    for (uint32_t& v : w)
        if (!readWord(r, &v))
            return nullptr;
    ConstraintClass* c = newRecord();
    if (c == nullptr)
        return nullptr;
    setLayout(c, w);
    c->weightChunkSlots = w[10];
    c->weightChunksUsed = w[11];
    c->hasWeights = static_cast<int32_t>(w[12]);
    c->phraseChunkSlots = w[13];
    c->phraseChunksUsed = w[14];
    c->hasPhraseIds = static_cast<int32_t>(w[15]);
    c->irClassIndex = static_cast<int32_t>(w[16]);
    c->partnerClass = w[17];
    c->flagA = static_cast<int32_t>(w[18]);
    c->flagB = static_cast<int32_t>(w[19]);
    c->persistent = 1;
    // Without an index to link to, a phrase class is read as a plain one.
    if (irObject == nullptr)
        c->irClassIndex = -1;
    else if (c->irClassIndex != -1)
        c->irObject = irObject;
    // Both counts are held back until their arrays are about to be read. If an earlier array
    // fails, or the class has no weights or phrase ids, the record claims no chunks for them.
    const uint32_t weightsUsed = c->weightChunksUsed;
    const uint32_t phrasesUsed = c->phraseChunksUsed;
    c->weightChunksUsed = c->phraseChunksUsed = 0;
    // These values decide how much the array reads allocate, so they are tested before the first
    // of them. The full check of the contents has to wait until the arrays are in.
    bool ok = (c->hasWeights == 0 || c->hasWeights == 1) && (c->hasPhraseIds == 0 || c->hasPhraseIds == 1) &&
              validShift(c->memberShift, c->memberChunk) && validShift(c->wordShift, c->wordChunk) &&
              c->memberChunkSlots <= (static_cast<uint32_t>(kConstraintClassMaxMembers) >> c->memberShift) + 1 &&
              c->weightChunkSlots <= c->memberChunkSlots + 1 && c->phraseChunkSlots <= c->memberChunkSlots + 1 &&
              c->wordChunkSlots <= kMaxWordChunkSlots;
    // Offsets, word ids, weights, phrase ids: the sequence of the writer. The last two are in the
    // file only when their flag is 1.
    ok = ok && readChunked(r, &c->memberOffsets, c->memberChunkSlots, c->memberChunk, 4, &c->memberChunksUsed);
    ok = ok && readChunked(r, &c->wordIds, c->wordChunkSlots, c->wordChunk, 2, &c->wordChunksUsed);
    if (ok && c->hasWeights != 0) {
        c->weightChunksUsed = weightsUsed;
        ok = readChunked(r, &c->weights, c->weightChunkSlots, c->memberChunk, 1, &c->weightChunksUsed);
    }
    if (ok && c->hasPhraseIds != 0) {
        c->phraseChunksUsed = phrasesUsed;
        ok = readChunked(r, &c->phraseIds, c->phraseChunkSlots, c->memberChunk, 4, &c->phraseChunksUsed);
    }
    if (!ok || !validRecord(c)) {
        ConstraintClass_Delete(c);
        return nullptr;
    }
    return c;
}

// `used` chunks of exactly `chunk` elements, each its own array record, into
// a new table of `slots`.
bool readChunkRecords(BinFileReader* r, void*** table, uint32_t slots, uint32_t chunk, uint32_t size,
                      uint32_t* used)
{
    // Unlike readChunked(), nothing in the file tells the number of chunks; it comes from the
    // record's layout words alone.
    const uint32_t stored = *used;
    *used = 0;
    // More chunks than slots would write behind the table. This test also means that a table
    // without slots has no chunks to read.
    if (stored > slots)
        return false;
    if (slots == 0)
        return true;
    *table = static_cast<void**>(DVKMem_Calloc(slots * static_cast<uint32_t>(sizeof(void*))));
    if (*table == nullptr)
        return false;
    for (uint32_t k = 0; k < stored; ++k) {
        // The product cannot overflow: the caller has limited chunk to 65,536, and its element
        // sizes are 4 and 2.
        void* block = DVKMem_Malloc(chunk * size);
        if (block == nullptr)
            return false;
        (*table)[k] = block;
        *used = k + 1;
        // The block is already in the table and counted when it is read, so a failed read leaves
        // it to ConstraintClass_Delete in the caller.
        if (BinFileReader_ReadArray(r, block, size, chunk) == 0)
            return false;
    }
    return true;
}

// A model-set class record after its id and name: 11 words and the chunks.
ConstraintClass* readModelRecord(BinFileReader* r)
{
    // The ten layout words and the partner class. This layout has no weights or phrase ids, so
    // their flags keep the 0 from newRecord().
    uint32_t w[11];
    for (uint32_t& v : w)
        if (!readWord(r, &v))
            return nullptr;
    ConstraintClass* c = newRecord();
    if (c == nullptr)
        return nullptr;
    setLayout(c, w);
    // No arrays exist for these two yet. Their capacities follow the member table, so that it and
    // they can hold equally many chunks.
    c->weightChunkSlots = c->phraseChunkSlots = w[2];
    c->partnerClass = w[10];
    c->irClassIndex = 0;
    // As in the user layout, the sizes are tested before they are used to allocate.
    bool ok = validShift(c->memberShift, c->memberChunk) && validShift(c->wordShift, c->wordChunk) &&
              c->memberChunkSlots <= (static_cast<uint32_t>(kConstraintClassMaxMembers) >> c->memberShift) + 1 &&
              c->wordChunkSlots <= kMaxWordChunkSlots;
    ok = ok && readChunkRecords(r, &c->memberOffsets, c->memberChunkSlots, c->memberChunk, 4, &c->memberChunksUsed);
    ok = ok && readChunkRecords(r, &c->wordIds, c->wordChunkSlots, c->wordChunk, 2, &c->wordChunksUsed);
    if (!ok || !validRecord(c)) {
        ConstraintClass_Delete(c);
        return nullptr;
    }
    return c;
}

// The name array of a stored entry: exactly `bytes` bytes; with a terminator
// it must end there, without one none may be inside.
char* readName(BinFileReader* r, uint32_t bytes, bool terminated)
{
    // Limits a name to 65,536 bytes before memory is taken for it; an empty array is no name.
    if (bytes == 0 || bytes > 0x10000)
        return nullptr;
    auto* name = static_cast<char*>(DVKMem_Malloc(terminated ? bytes : bytes + 1));
    if (name == nullptr)
        return nullptr;
    if (!terminated)
        name[bytes] = '\0';
    const uint32_t length = terminated ? bytes - 1 : bytes;
    const bool read = BinFileReader_ReadArray(r, name, 1, bytes) != 0;
    // The first zero byte must sit exactly where expected. For "dog" the terminated form has 4
    // bytes with the zero at 3; the other form has 3 bytes and none, and the terminator was added
    // above.
    if (!read || std::memchr(name, 0, bytes) != (terminated ? name + length : nullptr)) {
        DVKMem_Free(name);
        return nullptr;
    }
    return name;
}

// Aliases and records agree: a real class has a record, an alias of a class
// names a real class with a record and shares it, a constraint alias has
// none. Record pointers of aliases are set here.
bool linkAliases(void** names, void** classes, void** aliases, int32_t maxId, int32_t* constraintAliases)
{
    *constraintAliases = 0;
    // This first walk only checks. Record pointers are set in a second one, after every entry has
    // passed, so a refused set of tables has no shared records.
    for (uint32_t id = 1; id <= static_cast<uint32_t>(maxId); ++id) {
        // Ids without a name are unused, and their alias value is not looked at.
        if (ClassManager_Entry<char*>(names, id) == nullptr)
            continue;
        const uint32_t alias = ClassManager_Entry<uint32_t>(aliases, id);
        ConstraintClass*& record = ClassManager_Entry<ConstraintClass*>(classes, id);
        if (alias == 0) {
            if (record == nullptr)
                return false;
            continue;
        }
        if ((alias & kClassManagerConstraintRef) != 0) {
            if (record != nullptr)
                return false;
            ++*constraintAliases;
            continue;
        }
        // The range test comes first because the rest looks the target up in the tables. A target
        // that is itself an alias is refused, which rules out chains and an id naming itself.
        if (record != nullptr || alias > static_cast<uint32_t>(maxId) ||
            ClassManager_Entry<char*>(names, alias) == nullptr || ClassManager_Entry<uint32_t>(aliases, alias) != 0 ||
            ClassManager_Entry<ConstraintClass*>(classes, alias) == nullptr)
            return false;
    }
    // From here an alias and its target point to one record. Code that frees records must go by
    // the alias table and delete only where the alias is 0.
    for (uint32_t id = 1; id <= static_cast<uint32_t>(maxId); ++id) {
        const uint32_t alias = ClassManager_Entry<uint32_t>(aliases, id);
        if (ClassManager_Entry<char*>(names, id) != nullptr && alias != 0 && (alias & kClassManagerConstraintRef) == 0)
            ClassManager_Entry<ConstraintClass*>(classes, id) = ClassManager_Entry<ConstraintClass*>(classes, alias);
    }
    return true;
}

// Aliases have names and count as well. Id 0 is not counted, which is why both callers add 1
// before they compare with the ids in use.
int32_t namedCount(void** names, int32_t maxId)
{
    int32_t n = 0;
    for (uint32_t id = 1; id <= static_cast<uint32_t>(maxId); ++id)
        n += ClassManager_Entry<char*>(names, id) != nullptr ? 1 : 0;
    return n;
}

// ---- the user layout ---------------------------------------------------------------

struct UserHeader {
    int32_t idsInUse, constraintAliases, maxId;
    // In the file each shape is its capacity followed by its pages. The name table has no words of
    // its own and shares the shape of the class table.
    TableShape classes, trees, refs, aliases;
    uint32_t treesStored;
};

// What a user read builds before it replaces the manager's tables; ids up to
// the manager's own maxId keep the manager's entries.
struct Staged {
    void** classes = nullptr;
    void** names = nullptr;
    void** trees = nullptr;
    void** refs = nullptr;
    void** aliases = nullptr;
    const ClassManager* manager = nullptr;   // whose named entries stay its own
    // Stays false until the tables exist and the manager's entries are copied in. Before that
    // freeStaged() must not look at entries, as a table may still be null.
    bool entriesRead = false;
    int32_t maxId = 0;
};

void freeStaged(Staged& s, const UserHeader& h)
{
    for (uint32_t id = 1; s.entriesRead && id <= static_cast<uint32_t>(s.maxId); ++id) {
        // Name, record and tree of such an id still belong to the manager, which goes on using
        // them after a refused read.
        if (ClassManager_IsNamed(s.manager, id))
            continue;
        DVKMem_Free(ClassManager_Entry<char*>(s.names, id));
        // An alias may already point to its target's record, so only the owning id deletes it.
        if (ClassManager_Entry<uint32_t>(s.aliases, id) == 0)
            ConstraintClass_Delete(ClassManager_Entry<ConstraintClass*>(s.classes, id));
        if (s.trees != nullptr)
            LexTree_Delete(ClassManager_Entry<LexTree*>(s.trees, id));
    }
    // The page tables go last, because the walk above finds the entries through them. Names are
    // freed with the class table's page count, the one they were made with.
    DVKMem_FreeChunksArray(s.classes, h.classes.pages);
    DVKMem_FreeChunksArray(s.names, h.classes.pages);
    DVKMem_FreeChunksArray(s.trees, h.trees.pages);
    DVKMem_FreeChunksArray(s.refs, h.refs.pages);
    DVKMem_FreeChunksArray(s.aliases, h.aliases.pages);
}

bool readUserHeader(BinFileReader* r, UserHeader* h)
{
    // Same twelve words in the same order as ClassManager_WritePSAFile puts them in front of the
    // reference counts.
    uint32_t w[12];
    for (uint32_t& v : w)
        if (!readWord(r, &v))
            return false;
    h->idsInUse = static_cast<int32_t>(w[0]);
    h->constraintAliases = static_cast<int32_t>(w[1]);
    h->maxId = static_cast<int32_t>(w[2]);
    h->classes = {w[3], w[4]};
    h->trees = {w[5], w[6]};
    h->refs = {w[7], w[8]};
    h->aliases = {w[9], w[10]};
    h->treesStored = w[11];
    // The ids in use include id 0, so with maxId 3 they lie between 1 and 4. Tree pages must cover
    // maxId only when trees are stored.
    return h->maxId >= 0 && h->maxId < kClassManagerMaxIds && h->idsInUse >= 1 && h->idsInUse <= h->maxId + 1 &&
           h->constraintAliases >= 0 && h->treesStored <= 1 && shapeHolds(h->classes, h->maxId) &&
           shapeHolds(h->refs, h->maxId) && shapeHolds(h->aliases, h->maxId) && h->trees.pages <= h->trees.slots &&
           h->trees.slots <= kMaxPages && (h->treesStored == 0 || shapeHolds(h->trees, h->maxId)) &&
           (h->treesStored == 1 || h->trees.pages == 0 || BrevitParam_Word(kBrevitParamMaxTrees) >= 1);
}

// One id's entry: 1 when read (or a 0 word), 0 on failure.
bool readUserEntry(BinFileReader* r, const ClassManager* m, Staged& s, const UserHeader& h, uint32_t id,
                   void* irObject, int32_t keepTrees)
{
    uint32_t length = 0;
    if (!readWord(r, &length))
        return false;
    // The writer puts a 0 for an id it does not store: one without a name, or one whose record is
    // not persistent. Nothing else follows for that id.
    if (length == 0)
        return true;
    // The manager's own entries (the model set's) are never replaced.
    if (id <= static_cast<uint32_t>(m->maxId) && ClassManager_Entry<char*>(m->names, id) != nullptr)
        return false;
    char* name = readName(r, length, true);
    if (name == nullptr)
        return false;
    // The name goes into the staged table at once, so that freeStaged() finds it if a later step
    // of this entry fails. The record below is handled likewise.
    ClassManager_Entry<char*>(s.names, id) = name;
    // The alias table was read before the entries. It decides here whether a record follows: an
    // alias is stored by name alone.
    const uint32_t alias = ClassManager_Entry<uint32_t>(s.aliases, id);
    ConstraintClass* record = nullptr;
    if (alias == 0) {
        record = readUserRecord(r, irObject);
        if (record == nullptr)
            return false;
        ClassManager_Entry<ConstraintClass*>(s.classes, id) = record;
    }
    if (h.treesStored == 0) {
        // ClassManager_UpdateRebuildTree takes a manager that is not const but only reads its
        // vocabulary and writes the record, so the cast changes nothing in the manager.
        if (record != nullptr)
            ClassManager_UpdateRebuildTree(const_cast<ClassManager*>(m), record);
        return true;
    }
    uint32_t hasTree = 0;
    // A tree without a record is refused. That is why the code below may use record without a test
    // of its own.
    if (!readWord(r, &hasTree) || hasTree > 1 || (hasTree == 1 && record == nullptr))
        return false;
    if (hasTree == 0) {
        if (record != nullptr)
            ClassManager_UpdateRebuildTree(const_cast<ClassManager*>(m), record);
        return true;
    }
    LexTree* tree = LexTree_CreateEmpty();
    if (tree == nullptr)
        return false;
    // The contents are read even when trees are not kept, because the next entry starts behind
    // them.
    const bool read = LexTree_ReadContents(tree, r) != 0;
    if (!read || keepTrees == 0) {
        LexTree_Delete(tree);
        // The class had a tree that is now gone, so it is marked for rebuilding without counting
        // its pronunciations.
        record->rebuildTree = 1;
        return read;
    }
    ClassManager_Entry<LexTree*>(s.trees, id) = tree;
    record->rebuildTree = 0;
    return true;
}

} // namespace

// The order and width of the values are part of the result; moving one changes the checksum.
// Weights and phrase ids are not included.
uint32_t ConstraintClass_ComputeCRC(const ConstraintClass* c)
{
    // A null record or one without a word chunk size gives the start value itself.
    if (c == nullptr || c->wordChunk == 0)
        return 0xFFFFFFFFu;
    uint32_t crc = 0xFFFFFFFFu;
    crc = DVKCrc_AddValue(c->memberShift, 4, crc);
    crc = DVKCrc_AddValue(c->memberChunk, 4, crc);
    // Whole chunks are summed, including entries behind the last member. Two records with equal
    // members can therefore differ in their checksums when those unused entries differ.
    for (uint32_t k = 0; k < c->memberChunksUsed; ++k)
        crc = DVKCrc_AddArray(c->memberOffsets[k], 4, static_cast<int32_t>(c->memberChunk), crc);
    for (uint32_t v : {c->memberChunkSlots, c->memberChunksUsed, static_cast<uint32_t>(c->numMembers), c->wordShift,
                       c->wordChunk, c->wordChunkSlots, c->wordChunksUsed, static_cast<uint32_t>(c->numWords)})
        crc = DVKCrc_AddValue(v, 4, crc);
    for (uint32_t k = 0; k < c->wordChunksUsed; ++k)
        crc = DVKCrc_AddArray(c->wordIds[k], 2, static_cast<int32_t>(c->wordChunk), crc);
    return DVKCrc_AddValue(static_cast<uint32_t>(c->ownsArrays), 4, crc);
}

// Sums ids, records with names, trees, table shapes and, on request, the successor pool. A pending
// edit is not finished, so members still in the edit buffer are not part of the result.
uint32_t ClassManager_ComputeCRC(const ClassManager* m, int32_t withSuccPool)
{
    if (m == nullptr)
        return 0xFFFFFFFFu;
    uint32_t crc = 0xFFFFFFFFu;
    crc = DVKCrc_AddValue(static_cast<uint32_t>(m->idsInUse), 4, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(m->maxId), 4, crc);
    for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id) {
        // An alias of a class has its target's record here, so that record enters the sum again
        // under the alias's name. Ids without a record add nothing, not even their name.
        const ConstraintClass* record = ClassManager_Entry<ConstraintClass*>(m->classes, id);
        if (record == nullptr)
            continue;
        crc = DVKCrc_AddValue(ConstraintClass_ComputeCRC(record), 4, crc);
        crc = DVKCrc_AddString(ClassManager_Entry<char*>(m->names, id), crc);
    }
    crc = DVKCrc_AddValue(m->classSlots, 4, crc);
    crc = DVKCrc_AddValue(m->classPages, 4, crc);
    for (uint32_t id = 0; m->trees != nullptr && id < static_cast<uint32_t>(m->maxId); ++id) {
        LexTree* const* tree = ClassManager_TreeSlot(m, id);
        if (tree != nullptr && *tree != nullptr)
            crc = DVKCrc_AddValue(LexTree_ComputeCRC(*tree), 4, crc);
    }
    crc = DVKCrc_AddValue(m->treeSlots, 4, crc);
    crc = DVKCrc_AddValue(m->treePages, 4, crc);
    if (m->classes != nullptr && m->refCounts != nullptr && m->aliases != nullptr)
        for (uint32_t id = 0; id < static_cast<uint32_t>(m->maxId); ++id) {
            if (ClassManager_Entry<ConstraintClass*>(m->classes, id) == nullptr)
                continue;
            crc = DVKCrc_AddValue(ClassManager_Entry<uint32_t>(m->refCounts, id), 4, crc);
            crc = DVKCrc_AddValue(ClassManager_Entry<uint32_t>(m->aliases, id), 4, crc);
        }
    for (uint32_t v : {m->refSlots, m->refPages, m->aliasSlots, m->aliasPages})
        crc = DVKCrc_AddValue(v, 4, crc);
    const auto* pool = static_cast<const SuccPronPool*>(m->succPronPool);
    if (withSuccPool == 0 || pool == nullptr)
        return crc;
    for (int32_t i = 0; i < pool->numRanges; ++i) {
        crc = DVKCrc_AddValue(pool->ranges[i].start, 2, crc);
        crc = DVKCrc_AddValue(pool->ranges[i].count, 2, crc);
    }
    // Only the used part of the pool is summed, but its capacity counts too.
    crc = DVKCrc_AddArray(pool->pronIds, 2, pool->used, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(pool->capacity), 4, crc);
    crc = DVKCrc_AddArray(pool->memberIndexes, 2, pool->used, crc);
    return DVKCrc_AddValue(static_cast<uint32_t>(pool->used), 4, crc);
}

int32_t ClassManager_WritePSAFile(ClassManager* m, DVKTar* archive, const char* prefix)
{
    // The records are written, not the edit buffer, so collected members must be merged first or
    // they would be missing from the file.
    if (m == nullptr || ClassManager_FinishEdit(m) == 0)
        return 0;
    // Comes before the header, which stores the tree table's capacity and pages as the manager has
    // them at that moment.
    ClassManager_BuildClassTrees(m, 0);
    // The header has one pair of words for the class and name tables together, so tables of
    // different shape cannot be stored.
    if (m->classSlots != m->nameSlots || m->classPages != m->namePages)
        return 0;
    BinFileWriter* w = BinFileWriter_Create(archive, "bcm1", prefix);
    if (w == nullptr)
        return 0;
    const auto word = [w](uint32_t v) { return BinFileWriter_WriteUnsignedInt(w, v) != 0; };
    const uint32_t trees = m->trees != nullptr ? 1 : 0;
    // The chain stops at the first failed write. The alias table must precede the entries, since
    // the reader needs it to know which of them carry a record.
    bool ok = word(static_cast<uint32_t>(m->idsInUse)) && word(static_cast<uint32_t>(m->numConstraintAliases)) &&
              word(static_cast<uint32_t>(m->maxId)) && word(m->classSlots) && word(m->classPages) &&
              word(m->treeSlots) && word(m->treePages) && word(m->refSlots) && word(m->refPages) &&
              word(m->aliasSlots) && word(m->aliasPages) && word(trees) &&
              BinFileWriter_WriteChunkedArray(w, m->refCounts, m->refPages, 256, 4) != 0 &&
              BinFileWriter_WriteChunkedArray(w, m->aliases, m->aliasPages, 256, 4) != 0;
    for (uint32_t id = 1; ok && id <= static_cast<uint32_t>(m->maxId); ++id) {
        const char* name = ClassManager_Entry<char*>(m->names, id);
        const ConstraintClass* c = ClassManager_Entry<ConstraintClass*>(m->classes, id);
        const uint32_t alias = ClassManager_AliasOf(m, id);
        // A 0 stands for an id without a name, a record not marked persistent and a name with
        // neither record nor alias. An alias sharing such a record is left out with it.
        if (name == nullptr || (c != nullptr && c->persistent == 0) || (c == nullptr && alias == 0)) {
            ok = word(0);
            continue;
        }
        // The terminator is counted and written: "dog" takes 4 bytes, and readName() requires the
        // zero at the end.
        const auto bytes = static_cast<uint32_t>(std::strlen(name) + 1);
        ok = word(bytes) && BinFileWriter_WriteArray(w, name, bytes, 1) != 0;
        if (ok && alias == 0) {
            // These twenty words are read back by position in readUserRecord(), so additions and
            // moves have to be made there as well.
            for (uint32_t v : {c->memberShift, c->memberChunk, c->memberChunkSlots, c->memberChunksUsed,
                               static_cast<uint32_t>(c->numMembers), c->wordShift, c->wordChunk, c->wordChunkSlots,
                               c->wordChunksUsed, static_cast<uint32_t>(c->numWords), c->weightChunkSlots,
                               c->weightChunksUsed, static_cast<uint32_t>(c->hasWeights), c->phraseChunkSlots,
                               c->phraseChunksUsed, static_cast<uint32_t>(c->hasPhraseIds),
                               static_cast<uint32_t>(c->irClassIndex), c->partnerClass,
                               static_cast<uint32_t>(c->flagA), static_cast<uint32_t>(c->flagB)})
                ok = ok && word(v);
            ok = ok && BinFileWriter_WriteChunkedArray(w, c->memberOffsets, c->memberChunksUsed, c->memberChunk, 4);
            ok = ok && BinFileWriter_WriteChunkedArray(w, c->wordIds, c->wordChunksUsed, c->wordChunk, 2);
            if (c->hasWeights != 0)
                ok = ok && BinFileWriter_WriteChunkedArray(w, c->weights, c->weightChunksUsed, c->memberChunk, 1);
            if (c->hasPhraseIds != 0)
                ok = ok && BinFileWriter_WriteChunkedArray(w, c->phraseIds, c->phraseChunksUsed, c->memberChunk, 4);
        }
        // Once trees are stored, each named entry carries this word, an alias too, for which it is
        // 0; the reader expects it without looking at the kind of entry.
        if (ok && trees != 0) {
            LexTree* const* slot = alias == 0 ? ClassManager_TreeSlot(m, id) : nullptr;
            const LexTree* tree = slot != nullptr ? *slot : nullptr;
            ok = word(tree != nullptr ? 1 : 0) && (tree == nullptr || LexTree_WriteContents(tree, w) != 0);
        }
    }
    // The writer answers 0 when it completed the sub-file.
    const bool closed = BinFileWriter_Delete(w) == 0;
    return ok && closed ? 1 : 0;
}

// Reads into staged tables and swaps them in only when everything has passed. keepTrees 0 still
// reads stored trees but drops them and marks their classes for rebuilding. Returns 0 on refusal.
int32_t ClassManager_ReadPSAFile(ClassManager* m, DVKTar* archive, const char* prefix, void* irObject,
                                 int32_t keepTrees)
{
    // Merging comes first, because the manager's records are about to be shared with the staged
    // tables.
    if (m == nullptr || ClassManager_FinishEdit(m) == 0)
        return 0;
    BinFileReader* r = BinFileReader_Create(archive, "bcm1", prefix);
    if (r == nullptr)
        return 0;
    UserHeader h{};
    // The manager's own entries must all lie inside the stored tables.
    bool ok = readUserHeader(r, &h) && h.maxId >= m->maxId;
    if (ok && h.treesStored == 0 && BrevitParam_Word(kBrevitParamMaxTrees) >= 1) {
        // A file without trees is taken only when it holds no classes.
        ok = h.idsInUse == 1 && h.maxId == 0 && m->maxId == 0;
        // Such a file gives nothing but capacities. They are taken only if they cover the pages
        // the manager already has.
        if (ok && h.classes.slots >= m->classPages && h.trees.slots >= m->treePages) {
            m->classSlots = m->nameSlots = h.classes.slots;
            m->treeSlots = h.trees.slots;
        }
        BinFileReader_Delete(r);
        return ok ? 1 : 0;
    }
    Staged s;
    s.maxId = h.maxId;
    s.manager = m;
    if (ok) {
        s.classes = makeTable(h.classes, sizeof(void*));
        s.names = makeTable(h.classes, sizeof(void*));
        s.trees = h.treesStored != 0 ? makeTable(h.trees, sizeof(void*)) : nullptr;
        ok = tableMade(s.classes, h.classes) && tableMade(s.names, h.classes) &&
             (h.treesStored == 0 || tableMade(s.trees, h.trees));
    }
    // A table read with another page count is given back at once.
    for (auto [table, shape] : {std::pair{&s.refs, h.refs}, std::pair{&s.aliases, h.aliases}}) {
        uint32_t chunks = shape.pages;
        // After a first failure the second table is not read at all, and its pointer stays null.
        ok = ok && readChunked(r, table, shape.slots, 256, 4, &chunks);
        if (!ok && *table != nullptr) {
            // Freed with the count really held, since freeStaged() would go by the header's page
            // count. The pointer is cleared so that it is not freed a second time.
            DVKMem_FreeChunksArray(*table, chunks);
            *table = nullptr;
        }
    }
    if (ok)
        for (uint32_t id = 1; id <= static_cast<uint32_t>(m->maxId); ++id) {
            // Until the commit these entries are shared: manager and staged tables point to the
            // same names, records and trees, and the manager remains the owner.
            ClassManager_Entry<char*>(s.names, id) = ClassManager_Entry<char*>(m->names, id);
            // An id the file calls an alias gets no record here, since linkAliases() refuses an
            // alias that has one and sets the shared pointer itself.
            ClassManager_Entry<ConstraintClass*>(s.classes, id) =
                ClassManager_Entry<uint32_t>(s.aliases, id) == 0 ? ClassManager_Entry<ConstraintClass*>(m->classes, id)
                                                                 : nullptr;
            LexTree* const* tree = ClassManager_TreeSlot(m, id);
            if (s.trees != nullptr && tree != nullptr)
                ClassManager_Entry<LexTree*>(s.trees, id) = *tree;
        }
    // Set before the first entry is read, so that a failure in the middle frees what was read up
    // to there.
    s.entriesRead = ok;
    for (uint32_t id = 1; ok && id <= static_cast<uint32_t>(h.maxId); ++id)
        ok = readUserEntry(r, m, s, h, id, irObject, keepTrees);
    BinFileReader_Delete(r);
    int32_t constraintAliases = 0;
    // The header's counts are held against what was found. Three named classes need at least 4 ids
    // in use, id 0 being one of them.
    ok = ok && linkAliases(s.names, s.classes, s.aliases, h.maxId, &constraintAliases) &&
         constraintAliases == h.constraintAliases && namedCount(s.names, h.maxId) + 1 <= h.idsInUse;
    // A model-set entry keeps its own record: an alias target stored for it
    // would have taken it.
    for (uint32_t id = 1; ok && id <= static_cast<uint32_t>(m->maxId); ++id)
        if (ClassManager_Entry<char*>(m->names, id) != nullptr && ClassManager_AliasOf(m, id) == 0)
            ok = ClassManager_Entry<uint32_t>(s.aliases, id) == 0;
    if (!ok) {
        // The manager's tables have not been touched so far, so dropping the staged ones is all
        // there is to undo.
        freeStaged(s, h);
        return 0;
    }
    // Commit: the staged tables replace the manager's; the manager's entries
    // moved into them.
    DVKMem_FreeChunksArray(m->classes, m->classPages);
    // Only the old pages are freed, not the names and records they point to, which live on through
    // the staged tables.
    DVKMem_FreeChunksArray(m->names, m->namePages);
    DVKMem_FreeChunksArray(m->refCounts, m->refPages);
    DVKMem_FreeChunksArray(m->aliases, m->aliasPages);
    m->classes = s.classes;
    m->names = s.names;
    ClassManager_DropBaseNames(m);
    m->classSlots = m->nameSlots = h.classes.slots;
    m->classPages = m->namePages = h.classes.pages;
    m->refCounts = s.refs;
    m->refSlots = h.refs.slots;
    m->refPages = h.refs.pages;
    m->aliases = s.aliases;
    m->aliasSlots = h.aliases.slots;
    m->aliasPages = h.aliases.pages;
    if (h.treesStored != 0) {
        DVKMem_FreeChunksArray(m->trees, m->treePages);
        m->trees = s.trees;
        m->treePages = h.trees.pages;
        // Counted anew, since the table now holds the manager's own trees as well as those read
        // from the file.
        m->numTrees = 0;
        for (uint32_t id = 1; id <= static_cast<uint32_t>(h.maxId); ++id)
            m->numTrees += ClassManager_Entry<LexTree*>(m->trees, id) != nullptr ? 1 : 0;
    }
    // A tree table of the manager's own (none stored) keeps its capacity.
    if (h.treesStored != 0 || m->trees == nullptr)
        m->treeSlots = h.trees.slots;
    m->idsInUse = h.idsInUse;
    m->numConstraintAliases = h.constraintAliases;
    m->maxId = h.maxId;
    // The classes have changed, so successor ids worked out for the old set no longer apply.
    ClassManager_ResetSuccPronIds(m);
    return 1;
}

// Builds a new manager and fills it directly, without staging, since a refused one is deleted as a
// whole. The file gives names and plain records first, then the reference counts and alias tables.
// Returns null on refusal.
ClassManager* ClassManager_LoadFromBinFile(DVKTar* archive, const char* prefix, Voc* vocabulary, AM* acousticModel,
                                           ConstraintManager* constraintManager)
{
    BinFileReader* r = BinFileReader_Create(archive, "bcm1", prefix);
    if (r == nullptr)
        return nullptr;
    ClassManager* m = ClassManager_Create(vocabulary, acousticModel, constraintManager, 0);
    // Zeroed, because the shapes below are formed from these words even when a read has failed.
    uint32_t w[9] = {};
    bool ok = m != nullptr;
    for (uint32_t& v : w)
        ok = ok && readWord(r, &v);
    const auto maxId = static_cast<int32_t>(w[1]);
    // In this layout the pages come before the capacity, the reverse of the user header, hence the
    // swapped indexes.
    const TableShape classes{w[3], w[2]};
    const TableShape refs{w[5], w[4]};
    const TableShape aliases{w[7], w[6]};
    ok = ok && maxId >= 0 && maxId < kClassManagerMaxIds && static_cast<int32_t>(w[0]) >= 1 &&
         static_cast<int32_t>(w[0]) <= maxId + 1 && shapeHolds(classes, maxId) && shapeHolds(refs, maxId) &&
         shapeHolds(aliases, maxId) && w[8] <= kMaxPages;
    if (ok) {
        // Tables are filled in place: the manager frees whatever they hold.
        m->classes = makeTable(classes, sizeof(void*));
        m->classSlots = m->nameSlots = classes.slots;
        // Pages are counted only for a table that was made, so that the teardown does not walk one
        // that is missing. The tables below follow the same rule.
        m->classPages = m->namePages = m->classes != nullptr ? classes.pages : 0;
        m->names = makeTable(classes, sizeof(void*));
        m->namePages = m->names != nullptr ? classes.pages : 0;
        m->refCounts = makeTable(refs, 4);
        m->refSlots = refs.slots;
        m->refPages = m->refCounts != nullptr ? refs.pages : 0;
        m->aliases = makeTable(aliases, 4);
        m->aliasSlots = aliases.slots;
        m->aliasPages = m->aliases != nullptr ? aliases.pages : 0;
        m->treeSlots = 0;
        ok = tableMade(m->classes, classes) && tableMade(m->names, classes) && tableMade(m->refCounts, refs) &&
             tableMade(m->aliases, aliases);
        // The stored tree capacity gets pages as the class table has them.
        if (ok && BrevitParam_Word(kBrevitParamMaxTrees) >= 1 && w[8] > 0) {
            // The capacity is raised to the number of class pages where it is smaller: a stored 1
            // with 2 class pages gives 2 slots and 2 pages.
            const TableShape trees{w[8] >= classes.pages ? w[8] : classes.pages, classes.pages};
            m->trees = makeTable(trees, sizeof(void*));
            m->treeSlots = trees.slots;
            m->treePages = m->trees != nullptr ? trees.pages : 0;
            ok = tableMade(m->trees, trees);
        }
        // The names and records go in as they are read; maxId bounds the
        // manager's walks over them.
        if (ok)
            m->maxId = maxId;
    }
    while (ok && BinFileReader_IsAtEnd(r) == 0) {
        uint32_t id = 0;
        ok = readWord(r, &id);
        // The id after the last one closes the list: with maxId 12 a 13 ends it, and no name
        // follows.
        if (!ok || id == static_cast<uint32_t>(maxId) + 1)
            break;
        uint32_t length = 0;
        // An id that already has a name is refused; taking it again would lose the first name and
        // record.
        ok = id >= 1 && id <= static_cast<uint32_t>(maxId) && ClassManager_Entry<char*>(m->names, id) == nullptr &&
             readWord(r, &length);
        char* name = ok ? readName(r, length, false) : nullptr;
        ok = name != nullptr;
        if (!ok)
            break;
        // Entered before the record is read, so that deleting the manager frees the name if the
        // record fails.
        ClassManager_Entry<char*>(m->names, id) = name;
        ConstraintClass* record = readModelRecord(r);
        ok = record != nullptr;
        if (ok) {
            ClassManager_Entry<ConstraintClass*>(m->classes, id) = record;
            // This layout stores no trees, so whether a class is due for one is worked out from
            // its pronunciations.
            ClassManager_UpdateRebuildTree(m, record);
        }
    }
    // Here the two tables follow the classes, while the user layout has them in front. Until they
    // are read, the zeroed pages make every id count as no alias.
    for (uint32_t p = 0; ok && p < refs.pages; ++p)
        ok = BinFileReader_ReadArray(r, m->refCounts[p], 4, 256) != 0;
    for (uint32_t p = 0; ok && p < aliases.pages; ++p)
        ok = BinFileReader_ReadArray(r, m->aliases[p], 4, 256) != 0;
    BinFileReader_Delete(r);
    int32_t constraintAliases = 0;
    // Constraint aliases are not accepted in a model set, so the count found must be 0.
    ok = ok && linkAliases(m->names, m->classes, m->aliases, maxId, &constraintAliases) && constraintAliases == 0 &&
         namedCount(m->names, maxId) + 1 <= static_cast<int32_t>(w[0]);
    // Every stored name is a class of its own.
    for (uint32_t id = 1; ok && id <= static_cast<uint32_t>(maxId); ++id)
        ok = ClassManager_Entry<char*>(m->names, id) == nullptr || ClassManager_AliasOf(m, id) == 0;
    if (!ok) {
        if (m != nullptr) {
            // Refused: no alias may make the teardown skip a record.
            for (uint32_t p = 0; p < m->aliasPages; ++p)
                std::memset(m->aliases[p], 0, 256 * 4);
            // Back to id 0 alone, as in a manager without classes.
            m->idsInUse = 1;
        }
        ClassManager_Delete(m);
        return nullptr;
    }
    // Set last, after the count has been held against the names found.
    m->idsInUse = static_cast<int32_t>(w[0]);
    return m;
}
