// The front-end block of "btt0": its records, checksum and release.
// Language packs are downloaded, so the loader refuses tables the front end
// would read past: a break tree asking beyond its window, pronunciation
// symbols naming phones the model lacks.
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/lm_dtree.h"
#include "core/brevit/search/lm_index_table.h"
#include "core/brevit/search/lm_rewrite.h"
#include "core/brevit/search/table_read.h"
#include "core/brevit/synthesis/cep_tts_front_end.h"
#include "core/brevit/synthesis/cep_tts_rule_block.h"
#include "core/brevit/synthesis/tts.h"

#include <initializer_list>

namespace {

// Fills scattered fields from consecutive stored shorts, so the order of the pointer array is the
// stored order. The first failed read stops the loop, and the fields after it keep the values they
// had.
bool readShorts(BinFileReader* reader, uint16_t* const* fields, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        if (!BinFileReader_ReadUnsignedShort(reader, fields[k]))
            return false;
    return true;
}

bool readInts(BinFileReader* reader, int32_t* const* fields, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        if (!BinFileReader_ReadInt(reader, fields[k]))
            return false;
    return true;
}

// Every symbol of the pronunciation table is 0, a stress or syllable mark,
// or a phone of the model.
bool pronSymbolsInRange(const LMRewrite* table, const TTS* owner, int32_t maxPhoneId)
{
    // A table without ids may leave its data out whatever length it states:
    // nothing can be looked up in it.
    if (table == nullptr || table->data == nullptr)
        return true;
    // With a highest phone id of 40, symbol 40 passes, while 41 passes only if it is the
    // separator, the end symbol or one of the owner's two marks.
    for (int32_t k = 0; k < table->dataLength; ++k) {
        const uint16_t s = table->data[k];
        if (s == kLMRewriteSeparator || s == kLMRewriteEnd || s <= maxPhoneId)
            continue;
        // Without an owner no marks are known, so any other symbol above the highest phone id
        // refuses the table.
        if (owner == nullptr || (s != owner->headerShorts[0] && s != owner->headerShorts[1]))
            return false;
    }
    return true;
}

// Depends on the window and the counts that Load has already put into the front end. Results are
// stored there before they are judged, so a false return leaves a partial record whose pieces
// Delete can release.
bool readTables(BinFileReader* reader, CepTTSFrontEnd* f)
{
    void* classes = nullptr;
    void* costs = nullptr;
    // Positions count from 0: with a window of 8 the tree may ask up to 7, and one that asks 8 is
    // refused here.
    if ((f->tagRewrites = LMRewrite_Read(reader)) == nullptr ||
        (f->breakTree = LMDTree_LoadFromBinFile(reader)) == nullptr ||
        LMDTree_GetMaxContextPosition(f->breakTree) >= f->breakWindow)
        return false;
    const bool read = TableRead_Array(reader, 1, f->breakClassCount, true, &classes);
    // Stored before the result is tested, so that an array left behind by a failed read still has
    // an owner.
    f->breakClasses = static_cast<uint8_t*>(classes);
    if (!read)
        return false;
    // At 0 or below no cost bytes are read and the pointer stays null. A length of 10 reads 11
    // entries, for 0 to 10; the sum is made in 64 bits because the largest int32 length plus one
    // would overflow.
    if (f->phraseCostLength > 0) {
        const bool costsRead = TableRead_Array(reader, 1, int64_t{f->phraseCostLength} + 1, true, &costs);
        f->phraseCosts = static_cast<uint8_t*>(costs);
        if (!costsRead)
            return false;
    }
    if ((f->posClassTable = LMIndexTable_Read(reader)) == nullptr)
        return false;
    int32_t rules = 0;
    if (!BinFileReader_ReadBoolean(reader, &rules))
        return false;
    if (rules != 0 &&
        (f->rules = CepTTSRuleBlock_Load(reader, f->ruleSymbolCount, f->phones->maxPhoneId)) == nullptr)
        return false;
    // The record closes with a flag that must be present and zero; a set flag fails the load even
    // though the tables were read.
    int32_t more = 0;
    return BinFileReader_ReadBoolean(reader, &more) && more == 0;
}

} // namespace

// The pronunciation symbols are checked first, while there is nothing to release. Owner, phones
// and vocabulary are kept as borrowed pointers.
CepTTSFrontEnd* CepTTSFrontEnd_Load(BinFileReader* reader, const TTS* owner,
                                    const CepTTSPhoneFields* phones, Voc* vocabulary)
{
    if (reader == nullptr || phones == nullptr ||
        !pronSymbolsInRange(phones->pronToPhoneRewrites, owner, phones->maxPhoneId))
        return nullptr;
    auto* f = static_cast<CepTTSFrontEnd*>(DVKMem_Calloc(sizeof(CepTTSFrontEnd)));
    if (f == nullptr)
        return nullptr;
    f->owner = owner;
    f->phones = phones;
    f->vocabulary = vocabulary;
    uint16_t* const tags[] = {&f->punctuationTagA, &f->punctuationTagB, &f->defaultTag};
    // The array order is the stored order, with the class count fourth, ahead of the phrase
    // numbers. The count given to readInts has to follow any change here.
    int32_t* const ints[] = {&f->breakWindow,         &f->tagHistory,       &f->tagBeam,
                             &f->breakClassCount,     &f->phraseSplitSyllables,
                             &f->phraseMaxSyllables,  &f->phraseCostLength, &f->phraseCostSlope,
                             &f->pieceCostWeight,     &f->pieceCostOffset};
    uint16_t* markers[kCepTTSMarkerCount];
    for (int32_t k = 0; k < kCepTTSMarkerCount; ++k)
        markers[k] = &f->markers[k];
    // The chain follows the stored layout and stops at the first failure. Window and class count
    // are checked before readTables, which compares tree positions with the one and sizes an array
    // by the other. A window of 256 passes, 257 does not.
    const bool ok = readShorts(reader, tags, 3) && readInts(reader, ints, 10) &&
                    f->breakWindow >= 0 && f->breakWindow <= kCepTTSMostBreakWindow && f->breakClassCount >= 0 &&
                    BinFileReader_ReadUnsignedShort(reader, &f->accentClass) &&
                    BinFileReader_ReadInt(reader, &f->ruleSymbolCount) &&
                    readShorts(reader, markers, kCepTTSMarkerCount) && readTables(reader, f);
    if (!ok) {
        CepTTSFrontEnd_Delete(f);
        return nullptr;
    }
    return f;
}

// Order and width of the items are part of the result: moving one changes the checksum of the same
// data. The class count enters through the length of its array, not as a value.
uint32_t CepTTSFrontEnd_ComputeCRC(const CepTTSFrontEnd* f)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint16_t tag : {f->punctuationTagA, f->punctuationTagB, f->defaultTag})
        crc = DVKCrc_AddValue(tag, 2, crc);
    for (int32_t v : {f->breakWindow, f->tagHistory, f->tagBeam, f->phraseSplitSyllables,
                      f->phraseMaxSyllables, f->phraseCostLength, f->phraseCostSlope,
                      f->pieceCostWeight, f->pieceCostOffset})
        crc = DVKCrc_AddValue(static_cast<uint32_t>(v), 4, crc);
    crc = DVKCrc_AddValue(f->accentClass, 2, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(f->ruleSymbolCount), 4, crc);
    for (uint16_t m : f->markers)
        crc = DVKCrc_AddValue(m, 2, crc);
    crc = DVKCrc_AddValue(LMRewrite_ComputeCRC(f->tagRewrites), 4, crc);
    crc = DVKCrc_AddValue(LMDTree_ComputeCRC(f->breakTree, 0xFFFFFFFFu), 4, crc);
    crc = DVKCrc_AddValue(DVKCrc_AddArray(f->breakClasses, 1, f->breakClassCount, 0xFFFFFFFFu), 4, crc);
    // An absent cost table adds nothing at all, not a zero; the rule block below is treated the
    // same way.
    if (f->phraseCostLength > 0)
        crc = DVKCrc_AddValue(DVKCrc_AddArray(f->phraseCosts, 1, f->phraseCostLength + 1, 0xFFFFFFFFu), 4,
                              crc);
    crc = DVKCrc_AddValue(LMIndexTable_ComputeCRC(f->posClassTable), 4, crc);
    if (f->rules != nullptr)
        crc = DVKCrc_AddValue(CepTTSRuleBlock_ComputeCRC(f->rules), 4, crc);
    return crc;
}

// Also takes the half-read record of a failed load, where tables not yet reached are still null
// from the zeroed allocation. The borrowed pointers are left alone.
void CepTTSFrontEnd_Delete(CepTTSFrontEnd* f)
{
    if (f == nullptr)
        return;
    LMRewrite_Delete(f->tagRewrites);
    LMDTree_Delete(f->breakTree);
    DVKMem_Free(f->breakClasses);
    DVKMem_Free(f->phraseCosts);
    LMIndexTable_Delete(f->posClassTable);
    CepTTSRuleBlock_Delete(f->rules);
    DVKMem_Free(f);
}
