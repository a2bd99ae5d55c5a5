// The whole-vocabulary constraint: every active pron may come next, each
// step final and free; with the single-word flag only right after the
// utterance start.
#include "core/brevit/search/whole_voc_constraint.h"

#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <cstring>

namespace {

// Offers the active prons as successors by testing candidate ids in rising order, with the cursor
// kept in the iterator between calls. A constraint is made new or read from a stored record; both
// ways take zeroed memory, let Init fill the type, name and slots, and then set the vocabulary,
// the single-word flag and inUse themselves. IteratorInit must precede IteratorNext, which reads
// the flag to decide whether a word may start at all. Parsing and ending checks accept whatever
// they are given, since no word order is stored.
struct WholeVocIterator {
    uint32_t index;
    uint32_t counter;
    uint16_t previous;
    uint16_t restrict;
};

// Relies on head being the first member, so con must belong to a whole-vocabulary record.
WholeVocConstraint* asWholeVoc(Constraint* con) { return reinterpret_cast<WholeVocConstraint*>(con); }

constexpr char kDefaultName[] = "XWV";

} // namespace

// Leaves vocabulary, singleWord and inUse alone; the callers set them afterwards.
void WholeVocConstraint_Init(Constraint* con, const char* name)
{
    con->type = kConstraintTypeWholeVocabulary;
    // Longer names are cut; the last byte stays the terminator.
    const char* from = name != nullptr ? name : kDefaultName;
    // The field is cleared before the copy, so name must not point into con->name itself; the
    // reader passes a local buffer for this reason.
    std::memset(con->name, 0, sizeof con->name);
    std::memcpy(con->name, from, strnlen(from, kConstraintNameSize - 1));
    con->restrictionFlag = 0;
    con->transcriptionFlag = 0;
    ConstraintOps& ops = con->ops;
    ops = ConstraintOps{};
    ops.Delete = WholeVocConstraint_Delete;
    ops.IsSimple = WholeVocConstraint_IsSimple;
    ops.RemoveActiveId = WholeVocConstraint_RemoveActiveId;
    ops.IteratorInit = WholeVocConstraint_IteratorInit;
    ops.IteratorNext = WholeVocConstraint_IteratorNext;
    ops.IsLegalPronEndingReverse = WholeVocConstraint_IsLegalPronEndingReverse;
    ops.FindParse = WholeVocConstraint_FindParse;
    ops.PrintAllTransitions = WholeVocConstraint_PrintAllTransitions;
    ops.HasOptionalEnding = WholeVocConstraint_HasOptionalEnding;
    ops.WritePSAFile = WholeVocConstraint_WritePSAFile;
    ops.ComputeCRC = WholeVocConstraint_ComputeCRC;
}

Constraint* WholeVocConstraint_Create(Voc* vocabulary, int32_t singleWord)
{
    auto* c = static_cast<WholeVocConstraint*>(DVKMem_Calloc(sizeof(WholeVocConstraint)));
    if (c == nullptr)
        return nullptr;
    WholeVocConstraint_Init(&c->head, nullptr);
    c->head.vocabulary = vocabulary;
    c->singleWord = singleWord;
    c->head.inUse = 1;
    return &c->head;
}

// Reads the name and then the flag, the order in which WritePSAFile writes them. The vocabulary is
// not part of the record, so the caller supplies it.
Constraint* WholeVocConstraint_ReadFromBinFile(BinFileReader* reader, Voc* vocabulary)
{
    auto* c = static_cast<WholeVocConstraint*>(DVKMem_Calloc(sizeof(WholeVocConstraint)));
    if (c == nullptr)
        return nullptr;
    char name[kConstraintNameSize] = {};
    uint32_t single = 0;
    // The name goes to a local buffer first, so a failed read has just the bare record to free.
    if (BinFileReader_ReadArray(reader, name, 1, kConstraintNameSize) == 0 ||
        BinFileReader_ReadUnsignedInt(reader, &single) == 0) {
        DVKMem_Free(c);
        return nullptr;
    }
    name[kConstraintNameSize - 1] = '\0';
    WholeVocConstraint_Init(&c->head, name);
    c->head.vocabulary = vocabulary;
    c->singleWord = static_cast<int32_t>(single);
    c->head.inUse = 1;
    return &c->head;
}

// The record is the only memory owned here; the vocabulary is borrowed and is not freed.
void WholeVocConstraint_Delete(Constraint* con, int32_t)
{
    if (con == nullptr)
        return;
    con->inUse = 0;
    DVKMem_Free(con);
}

int32_t WholeVocConstraint_IsSimple(Constraint*) { return 0; }

// Removing a word never leaves the constraint without words to offer.
int32_t WholeVocConstraint_RemoveActiveId(Constraint*, uint16_t) { return 1; }

// Of the ActiveId just the constraint index is kept, because the position makes no difference to
// which prons may follow.
void WholeVocConstraint_IteratorInit(Constraint*, ConstraintIterator* iterator, uint16_t previous, int32_t,
                                     ActiveId id, uint16_t restrict)
{
    auto* it = ConstraintIterator_As<WholeVocIterator>(iterator);
    it->index = static_cast<uint32_t>(ActiveId_GetConstraintIndex(id));
    it->counter = 0;
    it->previous = previous;
    it->restrict = restrict;
}

// Gives one active pron per call and 0 at the end. The fields of out other than member are filled
// before a pron is found, so they mean nothing after a return of 0.
int32_t WholeVocConstraint_IteratorNext(ConstraintIterator* iterator, Constraint* con, ConstraintSuccessor* out)
{
    auto* it = ConstraintIterator_As<WholeVocIterator>(iterator);
    // In single-word mode a word may start only after the silence pron; after another word there
    // is no successor, which limits the utterance to one word.
    if (asWholeVoc(con)->singleWord != 0 && it->previous != kConstraintSilencePron)
        return 0;
    const Voc* vocabulary = con->vocabulary;
    // The successor is position 1 of the same constraint, however many words came before. Shifting
    // by 21 in the high word puts the index at bit 53 of the whole id: index 3 gives the high word
    // 0x600000.
    out->next = ActiveId_FromWords(it->index << 21, 1);
    out->score = 0;
    out->final = 1;
    out->classTree = nullptr;
    if (it->restrict == kConstraintNoPron) {
        const uint32_t last = static_cast<uint32_t>(Voc_GetNumActiveEntries(vocabulary));
        // The bound is inclusive: with 5 active entries the ids 0 to 5 are tested. The search
        // resumes at the stored counter, so inactive ids already passed are not tested again.
        for (uint32_t candidate = it->counter; candidate <= last; ++candidate) {
            if (Voc_IsPronIdActive(vocabulary, static_cast<int32_t>(candidate)) == 0)
                continue;
            out->member = static_cast<uint16_t>(candidate);
            it->counter = candidate + 1;
            return 1;
        }
        // Puts the cursor beyond the last id, so further calls return 0 without testing candidates
        // again.
        it->counter = last + 1;
        return 0;
    }
    // With a restriction the counter serves as a flag, and the requested pron is given once if it
    // is active.
    if (it->counter != 0 || Voc_IsPronIdActive(vocabulary, it->restrict) == 0)
        return 0;
    out->member = it->restrict;
    it->counter = 1;
    return 1;
}

int32_t WholeVocConstraint_IsLegalPronEndingReverse(Constraint*, const uint16_t*, int32_t) { return 1; }

// Accepts any word sequence without looking at the words, so activity is not checked here, nor is
// the single-word limit. Cost is written unconditionally; classes and flags may be null.
int32_t WholeVocConstraint_FindParse(Constraint*, int32_t n, const uint32_t*, uint32_t* classes, int32_t* cost,
                                     uint8_t* flags)
{
    for (int32_t i = 0; classes != nullptr && i < n; ++i)
        classes[i] = 0;
    *cost = 0;
    // Marks the first word alone and leaves flags untouched for an empty sequence.
    if (flags != nullptr && n > 0) {
        std::memset(flags, 0, static_cast<size_t>(n));
        flags[0] = 1;
    }
    return 1;
}

void WholeVocConstraint_PrintAllTransitions(Constraint*, int32_t, int32_t) {}

int32_t WholeVocConstraint_HasOptionalEnding(Constraint*) { return 1; }

// The layout must stay in step with ReadFromBinFile: the full fixed-size name field, then the flag
// as an unsigned integer. Returns 0 as soon as the name fails to be written.
int32_t WholeVocConstraint_WritePSAFile(Constraint* con, BinFileWriter* writer)
{
    if (BinFileWriter_WriteArray(writer, con->name, kConstraintNameSize, 1) == 0)
        return 0;
    return BinFileWriter_WriteUnsignedInt(writer, static_cast<uint32_t>(asWholeVoc(con)->singleWord));
}

// The name and the vocabulary are left out, so two constraints that differ only in these give the
// same value.
uint32_t WholeVocConstraint_ComputeCRC(Constraint* con, uint32_t)
{
    uint32_t crc = 0xFFFFFFFFu;
    crc = DVKCrc_AddInt(static_cast<uint32_t>(con->type), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(con->restrictionFlag), crc);
    return DVKCrc_AddInt(static_cast<uint32_t>(asWholeVoc(con)->singleWord), crc);
}
