/*
 * Loads a compressed word list from a binary file and gives either a whole list or null. The
 * header is read and checked before the body, because the body's array reads take their expected
 * lengths from it. What is read is hung on one MWLCompressStatic as it arrives, so that a failure
 * half way leaves one object to release. Once the tables agree with each other, an MWLCompress is
 * put round them, a pass over the records notes where each begins, and the dynamic part is added
 * last.
 */
#include "core/brevit/lexicon/mwl_compress.h"
#include "core/brevit/lexicon/mwl_compress_record.h"
#include "core/brevit/lexicon/mwl_shared.h"
#include "core/brevit/lexicon/mwl1.h"
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/dvk_language.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstring>

namespace {

bool readInt(BinFileReader* r, int32_t* v) { return BinFileReader_ReadInt(r, v) == 1; }
bool readU32(BinFileReader* r, uint32_t* v) { return BinFileReader_ReadUnsignedInt(r, v) == 1; }
bool readU16(BinFileReader* r, uint16_t* v) { return BinFileReader_ReadUnsignedShort(r, v) == 1; }

// An array that is either absent (empty) or of exactly count elements;
// count below 0 takes any length and gives it in *length.
template <typename T>
bool readArray(BinFileReader* r, T** array, int32_t count, int32_t* length = nullptr)
{
    void* a = nullptr;
    uint32_t n = 0;
    if (BinFileReader_AllocateAndReadArray(r, sizeof(T), &a, &n) != 1)
        return false;
    // A length of 0 passes whatever count asks for, so arrays that have to be there are tested for
    // null later, in readBody.
    if (n != 0 && count >= 0 && n != static_cast<uint32_t>(count)) {
        DVKMem_Free(a);
        return false;
    }
    *array = static_cast<T*>(a);
    if (length != nullptr)
        *length = static_cast<int32_t>(n);
    return true;
}

bool inRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// The fields carry no tags, so the order of the reads is the file format: moving one shifts every
// value after it. Nothing is judged here; headerSound does that next.
bool readHeader(MWLCompressStatic* s, BinFileReader* r)
{
    if (!readInt(r, &s->wordCount) || !readInt(r, &s->classWidth) || !readInt(r, &s->posWidth) ||
        !readInt(r, &s->affixWidth) || !readInt(r, &s->semanticWidth) ||
        !readArray(r, &s->wordClasses, 256) || !readArray(r, &s->pronClasses, 256) ||
        !readInt(r, &s->offsetCount))
        return false;
    for (int32_t* v : {&s->maxSurface, &s->maxSpoken, &s->maxMaster, &s->maxRecog, &s->classBase,
                       &s->classDefault, &s->unigramBase, &s->unigramDefault, &s->posBase,
                       &s->affixBase, &s->semanticBase, &s->maxProns, &s->phonemeEnd,
                       &s->blockShift})
        if (!readInt(r, v))
            return false;
    if (!readU16(r, &s->maxRecogPhoneme) || !readInt(r, &s->phonemeWidth) ||
        !readU16(r, &s->boundaryPhoneme) || !readU16(r, &s->maxMasterPhoneme) ||
        !readU16(r, &s->marker) || !readInt(r, &s->spokenIndexLength))
        return false;
    for (uint32_t* v : {&s->recogSetCRC, &s->masterSetCRC, &s->semanticSetCRC, &s->clingSetCRC,
                        &s->staticCRC})
        if (!readU32(r, v))
            return false;
    if (!readInt(r, &s->surfaceEncoding) || !readInt(r, &s->spokenEncoding))
        return false;
    int32_t first = 0, window = 0;
    if (!readInt(r, &first) || !readInt(r, &window))
        return false;
    // Both are read signed and kept unsigned: a stored -1 becomes 4294967295, which headerSound
    // refuses for currentWindow through its upper bound alone.
    s->spokenState.defaultWindow = static_cast<uint32_t>(first);
    s->spokenState.currentWindow = static_cast<uint32_t>(window);
    for (uint32_t& o : s->spokenState.windowOffsets) {
        int32_t v = 0;
        if (!readInt(r, &v))
            return false;
        o = static_cast<uint32_t>(v);
    }
    std::memset(s->language, 0, sizeof s->language);
    if (BinFileReader_ReadArray(r, s->language, 1, 8) != 1)
        return false;
    // Derived from the language, not stored, yet it decides the record layout: decodeHead reads a
    // spelling code only when it is set.
    s->nonCJK = Language_IsNonCJKLanguage(s->language) ? 1 : 0;
    return readInt(r, &s->tokenizeType) && readInt(r, &s->genderLength);
}

// The sizes every lookup and every caller's buffer rely on.
bool headerSound(const MWLCompressStatic* s)
{
    const int64_t n = s->wordCount;
    const int32_t k = s->offsetCount;
    // A negative offsetCount must not reach readBody, where readArray would take it as leave to
    // accept any length.
    if (n < 0 || k < 0 || !inRange(s->blockShift, 0, kMWLCompressMostShift))
        return false;
    if (n > 0) {
        if (k < 1)
            return false;
        // There is one offset more than there are blocks, and only the last block may be partly
        // filled. With blockShift 2 and 5 words, offsetCount must be 3: 5 is above 1 * 4 and at
        // most 2 * 4. The 64-bit arithmetic keeps the products from overflowing.
        const int64_t block = int64_t{1} << s->blockShift;
        if (!(n > (k - 2) * block && n <= (k - 1) * block))
            return false;
    } else if (k > 1) {
        return false;
    }
    // Raw values are put together in 32 bits, hence at most 4 bytes. Values from phonemeEnd up
    // close a pron, so one must remain within the width: with one byte and phonemeEnd 255, only
    // 255 itself closes, sharing nothing.
    if (!inRange(s->classWidth, 0, 4) || !inRange(s->affixWidth, 0, 4) ||
        !inRange(s->semanticWidth, 0, 4) || !inRange(s->posWidth, 0, 2) ||
        !inRange(s->phonemeWidth, 1, 2) || s->phonemeEnd < 1 ||
        s->phonemeEnd > (s->phonemeWidth == 1 ? 255 : 65535))
        return false;
    for (int32_t e : {s->surfaceEncoding, s->spokenEncoding})
        if (e < 1 || e > 5)
            return false;
    if (s->spokenState.currentWindow > 7 || s->genderLength < 0 || s->spokenIndexLength < 0 ||
        s->spokenIndexLength > s->wordCount)
        return false;
    for (int32_t v : {s->maxSurface, s->maxSpoken, s->maxMaster, s->maxRecog, s->maxProns})
        if (v < 0 || v > 65535)
            return false;
    return true;
}

// Offsets of a code book ascend inside its bytes; every code of the class
// table has its string.
bool bookSound(const uint8_t* classes, const uint16_t* offsets, int32_t length)
{
    bool coded = false;
    for (int32_t b = 0; b < 256; ++b)
        coded = coded || classes[b] == 2;
    // Without a byte of class 2 the cursor never looks into the book, so its tables may be absent.
    if (!coded)
        return true;
    // The 257th offset closes the string of byte 255. As it equals the book's length and the
    // offsets never descend, every string lies inside the book.
    if (offsets == nullptr || offsets[256] != length)
        return false;
    for (int32_t b = 0; b < 256; ++b)
        if (offsets[b] > offsets[b + 1])
            return false;
    return true;
}

// Each array goes straight into s, so whatever was read before a failure is released with s by the
// caller.
bool readBody(MWLCompressStatic* s, BinFileReader* r)
{
    const int32_t k = s->offsetCount;
    int32_t streamLength = 0;
    if (!readArray(r, &s->blockOffsets, k) || !readArray(r, &s->stream, -1, &streamLength) ||
        !readArray(r, &s->bookWOffsets, 257) || !readArray(r, &s->bookW, -1, &s->bookWLength) ||
        !readArray(r, &s->bookPOffsets, 257) || !readArray(r, &s->bookP, -1, &s->bookPLength) ||
        !readInt(r, &s->rewriteFlag))
        return false;
    // The rewrite rules are in the file only when the flag is set; otherwise rules stays null from
    // the zeroed allocation.
    if (s->rewriteFlag != 0) {
        s->rules = PhoneRewrite_Read(r);
        if (s->rules == nullptr)
            return false;
    }
    if (!readArray(r, &s->genders, s->genderLength) ||
        BinFileReader_ReadAndAllocateStringArray(r, &s->names, &s->nameCount) != 1 ||
        !readInt(r, &s->spokenIndexFlag))
        return false;
    if (s->spokenIndexFlag != 0 && !readArray(r, &s->spokenIndex, s->spokenIndexLength + 1))
        return false;
    // Block offsets ascend inside the stream and the last is its length.
    if (k > 0) {
        // The last offset serves as the end of the last block, which is where MWLCompressCursor_At
        // takes a cursor's limit from.
        if (s->blockOffsets == nullptr || s->blockOffsets[k - 1] != static_cast<uint32_t>(streamLength))
            return false;
        for (int32_t b = 1; b < k; ++b)
            if (s->blockOffsets[b - 1] > s->blockOffsets[b])
                return false;
    } else if (streamLength != 0) {
        return false;
    }
    if (s->wordClasses == nullptr || s->pronClasses == nullptr ||
        !bookSound(s->wordClasses, s->bookWOffsets, s->bookWLength) ||
        !bookSound(s->pronClasses, s->bookPOffsets, s->bookPLength))
        return false;
    // Names are counted from phoneme 0 up to and including maxMasterPhoneme, so a maximum of 40
    // needs 41 of them.
    if (s->nameCount != s->maxMasterPhoneme + 1 || (s->genderLength > 0 && s->genders == nullptr))
        return false;
    if (s->spokenIndexFlag != 0) {
        if (s->spokenIndex == nullptr && s->spokenIndexLength + 1 > 0 && s->wordCount > 0)
            return false;
        // Each entry checked here must be the id of a static word, below wordCount.
        for (int32_t i = 0; s->spokenIndex != nullptr && i < s->spokenIndexLength; ++i)
            if (s->spokenIndex[i] >= static_cast<uint32_t>(s->wordCount))
                return false;
    }
    return true;
}

} // namespace

// Takes a partly filled object too, as the loader hands it over after a failed read. The rewrite
// rules go with it, so nothing may use them afterwards.
void MWLCompress_DeleteStatic(MWLCompressStatic* s)
{
    if (s == nullptr)
        return;
    if (s->names != nullptr) {
        // The strings go before the array that holds their pointers.
        for (int32_t i = 0; i < s->nameCount; ++i)
            DVKMem_Free(s->names[i]);
        DVKMem_Free(s->names);
    }
    DVKMem_Free(s->wordClasses);
    DVKMem_Free(s->pronClasses);
    DVKMem_Free(s->stream);
    DVKMem_Free(s->blockOffsets);
    DVKMem_Free(s->bookWOffsets);
    DVKMem_Free(s->bookW);
    DVKMem_Free(s->bookPOffsets);
    DVKMem_Free(s->bookP);
    if (s->rules != nullptr)
        PhoneRewrite_Delete(s->rules);
    DVKMem_Free(s->spokenIndex);
    DVKMem_Free(s->recordStarts);
    DVKMem_Free(s->genders);
    DVKMem_Free(s);
}

MWL* MWLCompress_CreateFromBinFile(DVKTar* tar, const char* prefix, const PG* generator,
                                   const POS* posModel)
{
    BinFileReader* reader = BinFileReader_Create(tar, kMWLSubFileTag, prefix);
    if (reader == nullptr)
        return nullptr;
    MWLCompressStatic* s = static_cast<MWLCompressStatic*>(DVKMem_Calloc(sizeof(MWLCompressStatic)));
    if (s == nullptr) {
        BinFileReader_Delete(reader);
        return nullptr;
    }
    // The short circuit keeps the order: no body is read under a header that failed its check.
    const bool read = readHeader(s, reader) && headerSound(s) && readBody(s, reader);
    // The reader is no longer needed whether or not the read succeeded, so it is released before
    // the two cases part.
    BinFileReader_Delete(reader);
    s->owner = 1;
    MWLCompress* l = nullptr;
    if (read)
        l = static_cast<MWLCompress*>(DVKMem_Calloc(sizeof(MWLCompress)));
    // Covers both a refused file and a failed allocation. No list holds s yet, so it is deleted
    // directly; later failures go through MWL_Delete.
    if (l == nullptr) {
        MWLCompress_DeleteStatic(s);
        return nullptr;
    }
    l->base.ops = sMasterWordListCompressBase;
    l->s = s;
    // Only the pointers are kept, so generator and posModel must stay valid for as long as the
    // list uses them.
    l->generator = generator;
    l->posModel = posModel;
    // The list gets its own copies of the maxima, as the load pass may raise them to what the
    // records really hold.
    l->maxSurface = s->maxSurface;
    l->maxSpoken = s->maxSpoken;
    l->maxRecog = s->maxRecog;
    l->maxMaster = s->maxMaster;
    MWLShared_SurfaceCoder(s->language, &l->surfaceState);
    // Every record takes at least one byte of the stream.
    const uint32_t streamLength = s->offsetCount > 0 ? s->blockOffsets[s->offsetCount - 1] : 0;
    // A word count larger than the stream cannot be true, so no memory is asked for on its word;
    // recordStarts then stays null and the load fails below. The extra entry is for the end of the
    // last record.
    if (static_cast<uint32_t>(s->wordCount) <= streamLength)
        s->recordStarts = static_cast<uint32_t*>(DVKMem_Malloc((static_cast<uint32_t>(s->wordCount) + 1) * 4));
    if (s->recordStarts == nullptr || !MWLCompress_CheckAndMeasure(l)) {
        MWL_Delete(&l->base);
        return nullptr;
    }
    // Made last, so that it is built only over a stream whose records have passed the load pass.
    l->dynamic = MWLDynamic_Create(s->wordCount, s->maxProns, s->maxRecogPhoneme, s->maxMasterPhoneme,
                                   s->rules, s->nonCJK, s->surfaceEncoding, s->language, generator,
                                   s->marker, s->staticCRC);
    if (l->dynamic == nullptr) {
        MWL_Delete(&l->base);
        return nullptr;
    }
    return &l->base;
}
