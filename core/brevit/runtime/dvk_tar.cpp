/*
 * Reads and writes archives made of a header followed by a chain of entries, each holding a name,
 * a size and the data. A handle works on a file or on memory through the same low-level calls, and
 * one stream position is shared by its sub-files. Readers find an entry by scanning the chain, or
 * by binary search once DVKTar_BuildDirectory has run; writers keep a sorted directory from the
 * start. A writer creates, writes and closes one sub-file at a time, and closing the archive puts
 * the final counts into the header. Sub-files must be closed before their archive.
 */
#include "core/brevit/runtime/dvk_tar.h"

#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_str.h"
#include "core/brevit/runtime/dvk_swap.h"

#include <algorithm>
#include <cstring>

namespace {

const char kFirstMagic[4] = {'D', 'V', 'K', '\0'};
const char kSecondMagic[4] = {'k', 't', 'r', '\0'};

// Name length, reserved word and size around the name.
constexpr uint32_t kEntryFixedBytes = 10;
// The smallest readable entry: a one-byte name and one byte of data.
constexpr uint32_t kSmallestEntry = kEntryFixedBytes + 2;
// Name bytes compared per read while scanning.
constexpr uint32_t kCompareChunk = 256;

// ---- low-level access: a file, or an image in memory ----------------------

uint32_t readRaw(DVKTar* tar, void* buffer, uint32_t count)
{
    if (tar->file != nullptr) {
        const long got = DVK_fread(buffer, 1, static_cast<long>(count), tar->file);
        return got > 0 ? static_cast<uint32_t>(got) : 0;
    }
    if (tar->memBase == nullptr || tar->memPosition >= tar->size)
        return 0;
    const uint32_t n = std::min(count, tar->size - tar->memPosition);
    std::memcpy(buffer, tar->memBase + tar->memPosition, n);
    tar->memPosition += n;
    return n;
}

// Only plain archives are ever opened, so no byte substitution applies here.
bool readExact(DVKTar* tar, void* buffer, uint32_t count)
{
    return count == 0 || readRaw(tar, buffer, count) == count;
}

bool seekTo(DVKTar* tar, int64_t offset, int whence = 0)
{
    if (tar->file != nullptr)
        return DVK_fseek(tar->file, static_cast<long>(offset), whence) == 0;
    if (tar->memBase == nullptr)
        return false;
    // An image being written ends where its writing got to.
    const int64_t end = tar->memImage != nullptr ? tar->memLength : tar->size;
    int64_t target = offset;
    if (whence == 1)
        target += tar->memPosition;
    else if (whence == 2)
        target += end;
    else if (whence != 0)
        return false;
    // In memory the position may stand at the end itself, where the next write goes, but not
    // beyond it. A refused seek leaves the position as it was.
    if (target < 0 || target > end)
        return false;
    tar->memPosition = static_cast<uint32_t>(target);
    return true;
}

int64_t tell(DVKTar* tar)
{
    if (tar->file != nullptr)
        return DVK_ftell(tar->file);
    if (tar->memBase != nullptr)
        return tar->memPosition;
    return -1;
}

// One header field, turned to the machine's byte order.
template <typename T>
bool readField(DVKTar* tar, T* value)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if (!readExact(tar, value, sizeof(T)))
        return false;
    // readHeader sets swapped from the byte-order mark, so the fields after the mark can pass
    // through here; the mark itself has to be read raw.
    if (tar->swapped)
        DVKSwap_Bytes(value, sizeof(T));
    return true;
}

// Places count bytes at the write position of an image in memory, growing
// it by doubling; false when it cannot grow.
bool writeImage(DVKTar* tar, const void* buffer, uint32_t count)
{
    const uint64_t end = static_cast<uint64_t>(tar->memPosition) + count;
    if (end > UINT32_MAX)
        return false;
    if (end > tar->memCapacity) {
        // Doubling keeps the number of copies low: at capacity 1024 a write ending at 3000 goes to
        // 2048 and then 4096. The cut to UINT32_MAX still leaves room, since end is known not to
        // exceed it.
        uint64_t capacity = std::max<uint64_t>(tar->memCapacity, 1024);
        while (capacity < end)
            capacity *= 2;
        capacity = std::min<uint64_t>(capacity, UINT32_MAX);
        // Realloc would raise; a runtime helper answers failure instead.
        auto* grown = static_cast<uint8_t*>(DVKMem_Malloc(static_cast<uint32_t>(capacity)));
        if (grown == nullptr)
            return false;
        std::memcpy(grown, tar->memImage, tar->memLength);
        DVKMem_Free(tar->memImage);
        // memBase is the same block as memImage and must move with it: seeking and telling test
        // memBase, while writing uses memImage.
        tar->memImage = grown;
        tar->memBase = grown;
        tar->memCapacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(tar->memImage + tar->memPosition, buffer, count);
    tar->memPosition = static_cast<uint32_t>(end);
    // A write that goes back to fill in a header must not shorten the image, hence the maximum.
    tar->memLength = std::max(tar->memLength, tar->memPosition);
    return true;
}

// Bytes of buffer written (all or, for a file, what the file took).
uint32_t writeRaw(DVKTar* tar, const void* buffer, uint32_t count)
{
    if (tar->memImage != nullptr)
        return writeImage(tar, buffer, count) ? count : 0;
    if (tar->file == nullptr)
        return 0;
    const long written = DVK_fwrite(buffer, 1, static_cast<long>(count), tar->file);
    return written > 0 ? static_cast<uint32_t>(written) : 0;
}

bool writeBytes(DVKTar* tar, const void* buffer, uint32_t count)
{
    if (count == 0)
        return true;
    // The failed flag is never cleared, so one short write makes DVKTar_Close and
    // DVKTar_CloseIntoImage answer 1 later, even if the caller ignored this result.
    if (writeRaw(tar, buffer, count) != count) {
        tar->failed = 1;
        return false;
    }
    return true;
}

// One header field in the archive's byte order; the caller's value is unchanged.
template <typename T>
bool writeField(DVKTar* tar, T value)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    if (tar->swapped)
        DVKSwap_Bytes(&value, sizeof(T));
    return writeBytes(tar, &value, sizeof(T));
}

// ---- header and entry headers ------------------------------------------------

bool readHeader(DVKTar* tar)
{
    if (!readExact(tar, tar->firstMagic, 4) ||
        std::memcmp(tar->firstMagic, kFirstMagic, 4) != 0)
        return false;
    if (!readExact(tar, tar->secondMagic, 4) ||
        std::memcmp(tar->secondMagic, kSecondMagic, 4) != 0)
        return false;
    if (!readExact(tar, &tar->byteOrderMark, 2))
        return false;
    // The mark reads as one value on a machine of the writer's byte order and as its reversal on
    // the other; anything else is refused. It has to be settled before the version, the first
    // field that may need swapping.
    if (tar->byteOrderMark == kDVKTarByteOrderMark)
        tar->swapped = 0;
    else if (tar->byteOrderMark == kDVKTarSwappedMark)
        tar->swapped = 1;
    else
        return false;
    if (!readField(tar, &tar->version) || (tar->version != 2 && tar->version != 3))
        return false;
    if (!readField(tar, &tar->nSubFiles) || !readField(tar, &tar->nRemoved))
        return false;
    // Version 2 has no mode word, so the mode is set to 0 first and the test below treats such an
    // archive as plain.
    tar->mode = 0;
    if (tar->version == 3 && !readField(tar, &tar->mode))
        return false;
    tar->headerLength = tar->version == 3 ? kDVKTarHeaderLengthV3 : kDVKTarHeaderLengthV2;
    if (tar->mode != 0) {
        // The substitution tables of scrambled archives are not part of this
        // program: such an archive cannot be read.
        DVKErr_Warn(__FILE__, __LINE__, "archive mode %u (scrambled) is not supported",
                    static_cast<unsigned>(tar->mode));
        return false;
    }
    return true;
}

bool writeHeader(DVKTar* tar)
{
    // Writes at the current position and gives the same length each time for a given version, so
    // closing can seek to 0 and overwrite the header in place once the counts are final.
    return writeBytes(tar, tar->firstMagic, 4) && writeBytes(tar, tar->secondMagic, 4) &&
           writeField<uint16_t>(tar, kDVKTarByteOrderMark) && writeField(tar, tar->version) &&
           writeField(tar, tar->nSubFiles) && writeField(tar, tar->nRemoved) &&
           (tar->version != 3 || writeField(tar, tar->mode));
}

// What readEntry learns about one entry. start is the offset of the entry header in the archive,
// and the data begins at start + headerLength: a three-letter name at offset 100 has a 13-byte
// header and data from 113.
struct Entry {
    uint32_t start;
    uint32_t nameLength;
    uint32_t reserved;
    uint32_t size;
    uint32_t headerLength;
    // False for a removed entry, whose first name byte is zero; also left false when readEntry
    // skips a name because its length differs from the wanted one.
    bool live;
    bool matches;  // the name equals the wanted one
    char* name;    // owned copy when asked for
};

// Reads the entry header at start and leaves the stream at the entry's data.
// With copyName the name is copied (terminated) into engine memory; otherwise
// it is compared with want. Fails on an unreadable header, an empty name or
// data, or an entry reaching past the end of the archive.
bool readEntry(DVKTar* tar, uint32_t start, const char* want, uint32_t wantLength, bool copyName,
               Entry* entry)
{
    *entry = Entry{};
    entry->start = start;
    uint16_t nameLength = 0;
    if (!seekTo(tar, start) || !readField(tar, &nameLength) || nameLength < 1)
        return false;
    entry->nameLength = nameLength;
    entry->headerLength = nameLength + kEntryFixedBytes;
    const uint64_t dataStart = static_cast<uint64_t>(start) + entry->headerLength;
    if (dataStart >= tar->size)
        return false;

    if (copyName) {
        entry->name = static_cast<char*>(DVKMem_Malloc(nameLength + 1u));
        if (entry->name == nullptr || !readExact(tar, entry->name, nameLength)) {
            DVKMem_Free(entry->name);
            entry->name = nullptr;
            return false;
        }
        entry->name[nameLength] = '\0';
        entry->live = entry->name[0] != '\0';
    } else if (nameLength != wantLength || want == nullptr) {
        if (!seekTo(tar, static_cast<int64_t>(start) + 2 + nameLength))
            return false;
    } else {
        char chunk[kCompareChunk];
        entry->matches = true;
        for (uint32_t done = 0; done < nameLength;) {
            const uint32_t n = std::min(kCompareChunk, nameLength - done);
            if (!readExact(tar, chunk, n))
                return false;
            // Removal overwrites just the first name byte, so the first chunk decides whether the
            // entry is live.
            if (done == 0)
                entry->live = chunk[0] != '\0';
            // A mismatch does not end the loop: the rest of the name still has to be read so that
            // the stream stands at the reserved word.
            if (std::memcmp(chunk, want + done, n) != 0)
                entry->matches = false;
            done += n;
        }
    }

    bool ok = readField(tar, &entry->reserved) && readField(tar, &entry->size) &&
              entry->size >= 1 && dataStart + entry->size <= tar->size;
    // On failure the copied name is freed here; the caller owns entry->name only when true is
    // returned.
    if (!ok) {
        DVKMem_Free(entry->name);
        entry->name = nullptr;
    }
    entry->matches = ok && entry->matches && entry->live;
    return ok;
}

// ---- lookup --------------------------------------------------------------------

// Index of name in the sorted directory, or where it would be inserted.
uint32_t directoryLowerBound(const DVKTar* tar, const char* name)
{
    // Finds the first name not less than the wanted one. With "a", "c" and "e", looking for "d"
    // gives 2, the place where an insertion belongs. The order is that of DVKStr_Compare, as in
    // sortDirectory, and the two must stay the same.
    uint32_t low = 0;
    uint32_t high = tar->nSubFiles;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (DVKStr_Compare(tar->dirNames[mid], name) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool directoryFind(const DVKTar* tar, const char* name, uint32_t* index)
{
    const uint32_t i = directoryLowerBound(tar, name);
    if (i >= tar->nSubFiles || DVKStr_Compare(tar->dirNames[i], name) != 0)
        return false;
    *index = i;
    return true;
}

// Circular scan of the entry chain, starting after the sub-file read last. On
// a hit the stream is at the entry's data; on a miss it is put back.
bool scanFor(DVKTar* tar, const char* name, uint32_t nameLength, Entry* entry)
{
    const int64_t saved = tell(tar);
    // Opening sub-files in archive order thus finds each at the first step when none was removed.
    // finishReadOpen sets the three values so that the first scan begins right after the header.
    uint64_t begin = static_cast<uint64_t>(tar->lastStart) + tar->lastHeaderLength + tar->lastSize;
    if (begin < tar->headerLength || begin > tar->size)
        begin = tar->headerLength;
    uint64_t position = begin;
    bool wrapped = false;
    for (;;) {
        if (wrapped && position >= begin)
            break;
        if (position >= tar->size) {
            if (wrapped)
                break;
            wrapped = true;
            position = tar->headerLength;
            continue;
        }
        // Without a readable header the place of the next entry is unknown, so the scan gives up
        // and reports a miss.
        if (!readEntry(tar, static_cast<uint32_t>(position), name, nameLength, false, entry))
            break;
        if (entry->matches)
            return true;
        position += static_cast<uint64_t>(entry->headerLength) + entry->size;
    }
    if (saved >= 0)
        seekTo(tar, saved);
    return false;
}

// Finds the live entry called name; on success the stream is at its data.
bool findEntry(DVKTar* tar, const char* name, Entry* entry)
{
    const size_t length = std::strlen(name);
    if (length == 0 || length > kDVKTarMaxNameLength)
        return false;
    if (tar->dirCapacity == 0)
        return scanFor(tar, name, static_cast<uint32_t>(length), entry);
    uint32_t index = 0;
    // The directory keeps only names and offsets, so the entry header is read again for its sizes
    // and to bring the stream to the data.
    return directoryFind(tar, name, &index) &&
           readEntry(tar, tar->dirOffsets[index], name, static_cast<uint32_t>(length), false,
                     entry) &&
           entry->matches;
}

// ---- directory ---------------------------------------------------------------

void freeDirectory(DVKTar* tar, uint32_t names)
{
    // names is the number of leading slots whose names the directory owns; slots past it are not
    // freed. Setting the capacity to 0 sends lookups back to scanning.
    if (tar->dirNames != nullptr)
        for (uint32_t i = 0; i < names; ++i)
            DVKMem_Free(tar->dirNames[i]);
    DVKMem_Free(tar->dirNames);
    DVKMem_Free(tar->dirOffsets);
    tar->dirNames = nullptr;
    tar->dirOffsets = nullptr;
    tar->dirCapacity = 0;
}

struct DirectoryEntry {
    char* name;
    uint32_t offset;
};

// Sorts the directory; false when two names are equal.
bool sortDirectory(DVKTar* tar, uint32_t count)
{
    // Names and offsets are sorted as pairs because the two arrays must stay parallel. Both are
    // written back in full even when a duplicate turns up, so freeDirectory can still free each
    // name.
    auto* pairs = static_cast<DirectoryEntry*>(DVKMem_MallocOrThrow(count * sizeof(DirectoryEntry)));
    for (uint32_t i = 0; i < count; ++i)
        pairs[i] = {tar->dirNames[i], tar->dirOffsets[i]};
    std::sort(pairs, pairs + count, [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return DVKStr_Compare(a.name, b.name) < 0;
    });
    bool unique = true;
    for (uint32_t i = 0; i < count; ++i) {
        tar->dirNames[i] = pairs[i].name;
        tar->dirOffsets[i] = pairs[i].offset;
        if (i > 0 && DVKStr_Compare(pairs[i - 1].name, pairs[i].name) == 0)
            unique = false;
    }
    DVKMem_Free(pairs);
    return unique;
}

// Grows a writable archive's directory by one step; false when memory is short.
bool growDirectory(DVKTar* tar)
{
    const uint32_t capacity = tar->dirCapacity + kDVKTarDirectoryStep;
    auto* names = static_cast<char**>(DVKMem_Calloc(capacity * sizeof(char*)));
    auto* offsets = static_cast<uint32_t*>(DVKMem_Calloc(capacity * sizeof(uint32_t)));
    // Both new arrays are in hand before either old one is released, so a failure leaves the
    // directory as it was.
    if (names == nullptr || offsets == nullptr) {
        DVKMem_Free(names);
        DVKMem_Free(offsets);
        return false;
    }
    std::memcpy(names, tar->dirNames, tar->nSubFiles * sizeof(char*));
    std::memcpy(offsets, tar->dirOffsets, tar->nSubFiles * sizeof(uint32_t));
    DVKMem_Free(tar->dirNames);
    DVKMem_Free(tar->dirOffsets);
    tar->dirNames = names;
    tar->dirOffsets = offsets;
    tar->dirCapacity = capacity;
    return true;
}

char* copyName(const char* name, size_t length)
{
    auto* copy = static_cast<char*>(DVKMem_Malloc(static_cast<uint32_t>(length) + 1));
    // Copies the terminator too, so name must have one at name[length]; the callers pass the
    // string's full length.
    if (copy != nullptr)
        std::memcpy(copy, name, length + 1);
    return copy;
}

// For handles whose opening failed: unlike DVKTar_Close it writes no header and reports nothing.
void closeAndFree(DVKTar* tar)
{
    if (tar == nullptr)
        return;
    freeDirectory(tar, tar->nSubFiles);
    if (tar->file != nullptr)
        DVK_fclose(tar->file);
    DVKMem_Free(tar->memImage);
    DVKMem_Free(tar);
}

// A zeroed handle over the file at path opened in mode, or null.
DVKTar* openFile(const char* path, const char* mode)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    DVK_FILE* file = DVK_fopen(path, mode);
    if (file == nullptr)
        return nullptr;
    auto* tar = static_cast<DVKTar*>(DVKMem_Calloc(sizeof(DVKTar)));
    if (tar == nullptr) {
        DVK_fclose(file);
        return nullptr;
    }
    tar->file = file;
    return tar;
}

// Reads the header of a freshly opened archive and points the scan at the
// first entry.
DVKTar* finishReadOpen(DVKTar* tar)
{
    if (!readHeader(tar)) {
        closeAndFree(tar);
        return nullptr;
    }
    tar->lastStart = tar->headerLength;
    tar->lastHeaderLength = 0;
    tar->lastSize = 0;
    tar->lastPosition = 0;
    return tar;
}

} // namespace

// ---- opening and closing --------------------------------------------------------

DVKTar* DVKTar_OpenForRead(const char* path)
{
    DVKTar* tar = openFile(path, "rb");
    if (tar == nullptr)
        return nullptr;
    // The size is found by seeking to the end. Offsets in an archive are 32-bit, so a longer file
    // is refused below.
    if (!seekTo(tar, 0, 2)) {
        closeAndFree(tar);
        return nullptr;
    }
    const int64_t end = tell(tar);
    if (end < 0 || end > static_cast<int64_t>(UINT32_MAX) || !seekTo(tar, 0)) {
        closeAndFree(tar);
        return nullptr;
    }
    tar->size = static_cast<uint32_t>(end);
    return finishReadOpen(tar);
}

DVKTar* DVKTar_OpenForMemoryMappedRead(uint32_t size, const void* base)
{
    if (base == nullptr)
        return nullptr;
    auto* tar = static_cast<DVKTar*>(DVKMem_Calloc(sizeof(DVKTar)));
    if (tar == nullptr)
        return nullptr;
    // The caller keeps ownership of the bytes and must hold them until the handle is closed:
    // memImage stays null, so closing frees only the handle and its directory.
    tar->memBase = static_cast<const uint8_t*>(base);
    tar->size = size;
    return finishReadOpen(tar);
}

namespace {

// Writes the header of a new archive (file or image) and makes its directory.
DVKTar* finishWriteOpen(DVKTar* tar)
{
    std::memcpy(tar->firstMagic, kFirstMagic, 4);
    std::memcpy(tar->secondMagic, kSecondMagic, 4);
    tar->byteOrderMark = kDVKTarByteOrderMark;
    tar->version = 3;
    tar->mode = static_cast<uint16_t>(BrevitParam_Word(kBrevitParamArchiveMode) & 0xFFFF);
    if (tar->mode != 0) {
        // Scrambling needs substitution tables this program does not have.
        _dvk_warning(__FILE__, __LINE__, "archive mode %u (scrambled) is not supported, %s",
                     static_cast<unsigned>(tar->mode), "writing a plain archive");
        tar->mode = 0;
    }
    tar->headerLength = kDVKTarHeaderLengthV3;
    tar->writable = 1;
    tar->dirNames = static_cast<char**>(DVKMem_Calloc(kDVKTarDirectoryStep * sizeof(char*)));
    tar->dirOffsets =
        static_cast<uint32_t*>(DVKMem_Calloc(kDVKTarDirectoryStep * sizeof(uint32_t)));
    // The header goes out now with zero counts to reserve its space; the first entry follows it,
    // and closing writes the real counts over it.
    if (tar->dirNames == nullptr || tar->dirOffsets == nullptr || !writeHeader(tar)) {
        closeAndFree(tar);
        return nullptr;
    }
    tar->dirCapacity = kDVKTarDirectoryStep;
    tar->size = tar->headerLength;
    return tar;
}

} // namespace

DVKTar* DVKTar_OpenForWrite(const char* path)
{
    DVKTar* tar = openFile(path, "wb");
    return tar != nullptr ? finishWriteOpen(tar) : nullptr;
}

DVKTar* DVKTar_OpenForMemoryWrite(void)
{
    auto* tar = static_cast<DVKTar*>(DVKMem_Calloc(sizeof(DVKTar)));
    if (tar == nullptr)
        return nullptr;
    tar->memCapacity = 1024;
    // A set memImage is what sends writes to memory, so it has to be in place before
    // finishWriteOpen writes the header.
    tar->memImage = static_cast<uint8_t*>(DVKMem_Malloc(tar->memCapacity));
    if (tar->memImage == nullptr) {
        DVKMem_Free(tar);
        return nullptr;
    }
    tar->memBase = tar->memImage;
    return finishWriteOpen(tar);
}

// Consumes the handle in every case. On success the caller owns the block and releases it with
// DVKMem_Free; on failure 1 is returned and image and size are left as they were.
int32_t DVKTar_CloseIntoImage(DVKTar* tar, uint8_t** image, uint32_t* size)
{
    if (tar == nullptr || tar->memImage == nullptr || image == nullptr || size == nullptr) {
        DVKTar_Close(tar);
        return 1;
    }
    const bool complete = seekTo(tar, 0) && writeHeader(tar) && !tar->failed && tar->nOpenSubFiles == 0;
    if (!complete) {
        DVKTar_Close(tar);
        return 1;
    }
    uint8_t* bytes = tar->memImage;
    const uint32_t length = tar->memLength;
    // The handle no longer owns the image, so closing it leaves the bytes.
    tar->memImage = nullptr;
    tar->memBase = nullptr;
    // With no file and no memory left, DVKTar_Close cannot seek to the header and answers 1; that
    // result is ignored because the header was already written above.
    DVKTar_Close(tar);
    *image = bytes;
    *size = length;
    return 0;
}

DVKTar* DVKTar_OpenForAppend(const char* /*path*/)
{
    return nullptr;
}

int32_t DVKTar_Close(DVKTar* tar)
{
    if (tar == nullptr)
        return 0;
    // The handle is freed whatever the result, so it must not be used or closed again after a 1.
    // Sub-files keep a pointer to it, which their own closing follows.
    int32_t result = 0;
    if (tar->writable && (!seekTo(tar, 0) || !writeHeader(tar)))
        result = 1;
    // A sub-file still being written has no size in its entry, which would
    // stop every later scan of the chain: the archive is not complete.
    if (tar->failed || (tar->writable && tar->nOpenSubFiles > 0))
        result = 1;
    freeDirectory(tar, tar->nSubFiles);
    if (tar->file != nullptr && DVK_fclose(tar->file) != 0)
        result = 1;
    DVKMem_Free(tar->memImage);
    DVKMem_Free(tar);
    return result;
}

int32_t DVKTar_GetNSubFiles(const DVKTar* tar)
{
    return tar != nullptr ? tar->nSubFiles : 0;
}

int32_t DVKTar_SubFileExists(DVKTar* tar, const char* name)
{
    if (tar == nullptr || name == nullptr || name[0] == '\0')
        return 0;
    // With a directory the stream is not touched; a scan moves it, so a hit puts it back.
    // lastStart stays unchanged, and the next scan still starts from the sub-file used last.
    if (tar->dirCapacity > 0) {
        uint32_t index = 0;
        return directoryFind(tar, name, &index) ? 1 : 0;
    }
    const int64_t saved = tell(tar);
    Entry entry;
    const bool found = findEntry(tar, name, &entry);
    if (found && saved >= 0)
        seekTo(tar, saved);
    return found ? 1 : 0;
}

// ---- reading sub-files ---------------------------------------------------------

DVKTarSubFile* DVKTar_SubFileOpen(DVKTar* tar, const char* name)
{
    if (tar == nullptr || name == nullptr || tar->writable)
        return nullptr;
    Entry entry;
    if (!findEntry(tar, name, &entry))
        return nullptr;
    auto* sub = static_cast<DVKTarSubFile*>(DVKMem_Calloc(sizeof(DVKTarSubFile)));
    if (sub == nullptr)
        return nullptr;
    sub->name = copyName(name, entry.nameLength);
    if (sub->name == nullptr) {
        DVKMem_Free(sub);
        return nullptr;
    }
    sub->reserved = entry.reserved;
    sub->size = entry.size;
    sub->headerLength = entry.headerLength;
    sub->tar = tar;
    sub->start = entry.start;
    sub->position = 0;
    // The stream already stands at the data, and these values record that, so the first read needs
    // no seek. They also tell the next scan where to begin.
    tar->lastStart = entry.start;
    tar->lastHeaderLength = entry.headerLength;
    tar->lastSize = entry.size;
    tar->lastPosition = 0;
    tar->nOpenSubFiles += 1;
    return sub;
}

int32_t DVKTar_SubFileRead(DVKTarSubFile* sub, void* buffer, int32_t count)
{
    if (sub == nullptr || count < 0 || (buffer == nullptr && count > 0) || sub->tar->writable)
        return -1;
    if (sub->position >= sub->size || count == 0)
        return 0;
    // A read is all or nothing: with 10 bytes and position 8, asking for 4 gives -1 and moves
    // nothing, while asking for 2 succeeds. At the end the answer is 0.
    if (sub->size - sub->position < static_cast<uint32_t>(count))
        return -1;
    DVKTar* tar = sub->tar;
    const int64_t expected = static_cast<int64_t>(sub->start) + sub->headerLength + sub->position;
    // Seek only when needed. The last read must have been this sub-file's, at its present
    // position, and the stream must truly stand there, since a lookup can move it without updating
    // lastStart or lastPosition.
    if (tar->lastStart != sub->start || tar->lastPosition != sub->position ||
        tell(tar) != expected) {
        // Another sub-file (or a lookup) moved the stream since this one read.
        if (!seekTo(tar, expected))
            return -1;
        tar->lastStart = sub->start;
        tar->lastHeaderLength = sub->headerLength;
        tar->lastSize = sub->size;
        tar->lastPosition = sub->position;
    }
    if (!readExact(tar, buffer, static_cast<uint32_t>(count))) {
        // A sub-file that still has data left is at a position below UINT32_MAX, so this value
        // cannot match it and forces the next read to seek.
        tar->lastPosition = UINT32_MAX;  // the stream position is now unknown
        return -1;
    }
    sub->position += static_cast<uint32_t>(count);
    tar->lastPosition = sub->position;
    return count;
}

int32_t DVKTar_SubFileReadAt(DVKTar* tar, const char* name, uint32_t offset, int32_t count,
                             void* buffer)
{
    if (tar == nullptr || name == nullptr || tar->writable || count < 0 ||
        (buffer == nullptr && count > 0))
        return -1;
    // Saved before the lookup, which moves the stream. Putting it back lets an open sub-file go on
    // reading without a seek.
    const int64_t saved = tell(tar);
    Entry entry;
    if (!findEntry(tar, name, &entry))
        return -1;
    // Unlike DVKTar_SubFileRead this cuts the request to what is left: 10 bytes, offset 8 and
    // count 4 give 2. An offset at or past the end gives 0, and so does a failed read, while -1
    // means a bad argument or a name that was not found.
    int32_t n = 0;
    if (offset < entry.size)
        n = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count),
                                                    entry.size - offset));
    if (n > 0) {
        const int64_t at = static_cast<int64_t>(entry.start) + entry.headerLength + offset;
        if (!seekTo(tar, at) || !readExact(tar, buffer, static_cast<uint32_t>(n)))
            n = 0;
    }
    if (saved >= 0)
        seekTo(tar, saved);
    return n;
}

uint32_t DVKTar_SubFileGetSize(const DVKTarSubFile* sub)
{
    return sub != nullptr ? sub->size : 0;
}

uint32_t DVKTar_SubFileTell(const DVKTarSubFile* sub)
{
    return sub != nullptr ? sub->position : 0;
}

// Gives the start of the entry header, not of the data, which begins headerLength bytes later.
uint32_t DVKTar_SubFileGetOffset(const DVKTarSubFile* sub)
{
    return sub != nullptr ? sub->start : 0;
}

// ---- writing sub-files ---------------------------------------------------------

DVKTarSubFile* DVKTar_SubFileCreate(DVKTar* tar, const char* name)
{
    // One sub-file at a time, because its data goes straight to the end of the archive and its
    // size is known only at closing.
    if (tar == nullptr || name == nullptr || !tar->writable || tar->nOpenSubFiles > 0)
        return nullptr;
    const size_t length = std::strlen(name);
    if (length == 0 || length > kDVKTarMaxNameLength)
        return nullptr;
    uint32_t existing = 0;
    // Two live entries of one name would make the archive unreadable.
    if (tar->nSubFiles >= 0xFFFF || directoryFind(tar, name, &existing))
        return nullptr;
    // The stream is expected at the end of the archive here: closing a sub-file returns to it, and
    // removal restores the position.
    const int64_t start = tell(tar);
    if (start < 0 || start + kEntryFixedBytes + static_cast<int64_t>(length) >
                         static_cast<int64_t>(UINT32_MAX))
        return nullptr;

    auto* sub = static_cast<DVKTarSubFile*>(DVKMem_Calloc(sizeof(DVKTarSubFile)));
    char* copy = copyName(name, length);
    if (sub == nullptr || copy == nullptr) {
        DVKMem_Free(sub);
        DVKMem_Free(copy);
        return nullptr;
    }
    sub->name = copy;
    sub->reserved = kDVKTarReservedWord;
    sub->size = 0;
    sub->headerLength = static_cast<uint32_t>(length) + kEntryFixedBytes;
    sub->tar = tar;
    sub->start = static_cast<uint32_t>(start);
    sub->position = 0;
    // The size goes out as 0 and is filled in by DVKTar_SubFileClose. A failure here has already
    // set failed through writeBytes, so the archive will close with 1.
    if (!writeField(tar, static_cast<uint16_t>(length)) ||
        !writeBytes(tar, name, static_cast<uint32_t>(length)) ||
        !writeField(tar, sub->reserved) || !writeField<uint32_t>(tar, 0)) {
        DVKMem_Free(sub->name);
        DVKMem_Free(sub);
        return nullptr;
    }
    tar->nOpenSubFiles = 1;
    return sub;
}

int32_t DVKTar_SubFileWrite(DVKTarSubFile* sub, const void* buffer, int32_t count)
{
    if (sub == nullptr || count <= 0 || buffer == nullptr || !sub->tar->writable)
        return 0;
    DVKTar* tar = sub->tar;
    // Entry offsets and sizes are 32-bit.
    const uint64_t end =
        static_cast<uint64_t>(sub->start) + sub->headerLength + sub->size + count;
    if (end > UINT32_MAX) {
        tar->failed = 1;
        return 0;
    }
    // writeRaw is called directly because a file may take only a part: the count really written is
    // added to the size and returned, and failed is set for the rest.
    const int32_t n = static_cast<int32_t>(writeRaw(tar, buffer, static_cast<uint32_t>(count)));
    if (n < count)
        tar->failed = 1;
    sub->size += static_cast<uint32_t>(n);
    sub->position += static_cast<uint32_t>(n);
    return n;
}

int32_t DVKTar_SubFileClose(DVKTarSubFile* sub)
{
    if (sub == nullptr)
        return 0;
    DVKTar* tar = sub->tar;
    int32_t result = 0;
    if (tar->writable) {
        const uint32_t length = sub->headerLength - kEntryFixedBytes;
        const int64_t end = static_cast<int64_t>(sub->start) + sub->headerLength + sub->size;
        if (sub->size == 0) {
            // Readers refuse an entry without data.
            result = 1;
        } else if (!seekTo(tar, sub->start) || !writeField(tar, static_cast<uint16_t>(length)) ||
                   !writeBytes(tar, sub->name, length) || !writeField(tar, sub->reserved) ||
                   !writeField(tar, sub->size) || !seekTo(tar, end)) {
            result = 1;
        } else if (tar->nSubFiles >= tar->dirCapacity && !growDirectory(tar)) {
            result = 1;
        } else {
            tar->size = static_cast<uint32_t>(end);
            // Insert in order, keeping both arrays parallel: adding "b" to "a" and "c" gives index
            // 1 and moves one slot up. The capacity check above made sure of the free slot this
            // needs. Until this point DVKTar_SubFileExists does not see the sub-file.
            const uint32_t index = directoryLowerBound(tar, sub->name);
            const uint32_t after = tar->nSubFiles - index;
            std::memmove(tar->dirNames + index + 1, tar->dirNames + index, after * sizeof(char*));
            std::memmove(tar->dirOffsets + index + 1, tar->dirOffsets + index,
                         after * sizeof(uint32_t));
            tar->dirNames[index] = sub->name;
            tar->dirOffsets[index] = sub->start;
            sub->name = nullptr;  // now owned by the directory
            tar->nSubFiles += 1;
        }
        if (result != 0)
            tar->failed = 1;
    }
    tar->nOpenSubFiles -= 1;
    DVKMem_Free(sub->name);
    DVKMem_Free(sub);
    return result;
}

// Marks the entry dead by zeroing the first byte of its name, just after the 2-byte length; the
// data stays in the archive and later scans step over it. A name not in the directory, such as
// that of a sub-file still being written, gives 0.
int32_t DVKTar_SubFileRemove(DVKTar* tar, const char* name)
{
    if (tar == nullptr || name == nullptr || !tar->writable || tar->dirCapacity == 0)
        return 1;
    uint32_t index = 0;
    if (!directoryFind(tar, name, &index))
        return 0;
    const int64_t saved = tell(tar);
    const char zero = '\0';
    if (saved < 0 || !seekTo(tar, static_cast<int64_t>(tar->dirOffsets[index]) + 2) ||
        !writeBytes(tar, &zero, 1) || !seekTo(tar, saved)) {
        tar->failed = 1;
        return 1;
    }
    DVKMem_Free(tar->dirNames[index]);
    // Closes the gap in both arrays: removing index 0 of 3 moves two slots down. The vacated last
    // name slot is cleared below so that it does not keep a stale pointer.
    const uint32_t after = tar->nSubFiles - index - 1;
    std::memmove(tar->dirNames + index, tar->dirNames + index + 1, after * sizeof(char*));
    std::memmove(tar->dirOffsets + index, tar->dirOffsets + index + 1, after * sizeof(uint32_t));
    tar->nSubFiles -= 1;
    tar->dirNames[tar->nSubFiles] = nullptr;
    tar->nRemoved += 1;
    return 0;
}

// ---- directory ----------------------------------------------------------------

char** DVKTar_BuildDirectory(DVKTar* tar)
{
    if (tar == nullptr)
        return nullptr;
    // The array belongs to the handle. For a writer it is shifted or replaced as sub-files are
    // added and removed, so it must not be kept across those calls.
    if (tar->dirCapacity > 0)
        return tar->dirNames;
    const uint32_t count = tar->nSubFiles;
    // Every entry takes at least kSmallestEntry bytes: a count the archive
    // cannot hold fails before anything is allocated.
    if (tar->size < tar->headerLength ||
        static_cast<uint64_t>(count) * kSmallestEntry > tar->size - tar->headerLength)
        return nullptr;
    // A reader gets just the slots it needs, and one even for no entries, since a capacity of 0
    // would mean that no directory was built.
    const uint32_t capacity =
        tar->writable ? ((count + 250) / kDVKTarDirectoryStep) * kDVKTarDirectoryStep +
                            kDVKTarDirectoryStep
                      : (count > 0 ? count : 1);
    tar->dirNames = static_cast<char**>(DVKMem_CallocOrThrow(capacity * sizeof(char*)));
    tar->dirOffsets = static_cast<uint32_t*>(DVKMem_CallocOrThrow(capacity * sizeof(uint32_t)));
    tar->dirCapacity = capacity;
    if (count == 0)
        return tar->dirNames;

    const int64_t saved = tell(tar);
    uint32_t found = 0;
    bool ok = true;
    for (uint64_t position = tar->headerLength; ok && position < tar->size;) {
        Entry entry;
        if (!readEntry(tar, static_cast<uint32_t>(position), nullptr, 0, true, &entry)) {
            ok = false;
            break;
        }
        // A live name passes to the directory, which frees it later; a removed one is freed here
        // and the walk goes on.
        if (entry.live && found < count) {
            tar->dirNames[found] = entry.name;
            tar->dirOffsets[found] = entry.start;
            ++found;
        } else {
            // A removed entry, or more live entries than the header says.
            ok = !entry.live;
            DVKMem_Free(entry.name);
        }
        position += static_cast<uint64_t>(entry.headerLength) + entry.size;
    }
    // The count must match before sorting, as sortDirectory reads that many names. A duplicate
    // name also fails the whole directory.
    ok = ok && found == count && sortDirectory(tar, count);
    if (saved >= 0)
        seekTo(tar, saved);
    if (!ok) {
        // Only the names collected so far are freed. Lookups then go on by scanning, as before
        // this call.
        freeDirectory(tar, found);
        return nullptr;
    }
    return tar->dirNames;
}
