/*
 * Hands out heap blocks through the client's allocator record and counts them both in that record
 * and in a process-wide set. Requests of every shape end in allocateBlock, which puts a small
 * header holding the user size before each block; DVKMem_Free and DVKMem_GetSize step back to that
 * header. The 2-D arrays, pointer arrays and chunked arrays are built from such blocks, so they
 * share the same limit and counts. A record must be installed before the first request, since
 * without one requests are refused, and it must be installed again when its blocks are freed. The
 * shared state is plain static data, so callers must order calls from different threads
 * themselves.
 */
#include "core/brevit/runtime/dvk_mem.h"

#include "core/brevit/runtime/dvk_err.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kMemUnitFile = "dvk_mem.cpp";
// The user pointer lies this many bytes past what the client's alloc returned, so it is 8-byte
// aligned if that block is, but 16-byte alignment does not carry over.
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kGuardSize = 0;

// The statistics kept besides each record's own.
struct Statistics {
    uint32_t currentBytes;
    uint32_t currentObjects;
    uint32_t maxBytes;
    uint32_t maxObjects;
    uint32_t totalBytes;
    uint32_t totalAllocations;
};

BrevitAllocator* s_allocator = nullptr;
// Updated on each successful allocation and each free, whichever record is installed, so it sums
// over all records.
Statistics s_global = {};
// Requests refused, under any allocator: callers that hear only "no result"
// from a component can tell a failed allocation from an empty answer.
uint32_t s_failedAllocations = 0;

struct BlockHeader {
    uint32_t size;
    uint32_t reserved;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

// A template because Statistics and BrevitAllocator share these field names without sharing a
// type. Sizes are user bytes, without the header. The totals only grow and wrap at 2^32.
template <typename Stats>
void countAllocation(Stats& stats, uint32_t size)
{
    stats.currentBytes += size;
    if (stats.currentBytes > stats.maxBytes)
        stats.maxBytes = stats.currentBytes;
    stats.currentObjects += 1;
    if (stats.currentObjects > stats.maxObjects)
        stats.maxObjects = stats.currentObjects;
    stats.totalBytes += size;
    stats.totalAllocations += 1;
}

// Lowers only the current figures: after allocating 300 bytes and freeing 100 of them,
// currentBytes is 200 while maxBytes and totalBytes stay at 300.
template <typename Stats>
void countFree(Stats& stats, uint32_t size)
{
    stats.currentBytes -= size;
    stats.currentObjects -= 1;
}

// The counts in the message come from the installed record when there is one, and leave out the
// refused request, because counting happens only after success.
[[noreturn]] void raiseAllocationFailure(uint64_t size, int line)
{
    DVKErr_Raise(kMemUnitFile, line,
                 "Error allocating memory: Request %6lu, Size %6lu, Current bytes allocated %lu, "
                 "%lu objects.",
                 static_cast<unsigned long>(DVKMem_TotalNumAllocations()),
                 static_cast<unsigned long>(size),
                 static_cast<unsigned long>(DVKMem_NumBytesAllocated()),
                 static_cast<unsigned long>(DVKMem_NumObjectsAllocated()));
}

// Common core of every heap allocation. Sizes arrive in 64 bits so that
// computed sizes (2-D arrays, chunk tables) cannot wrap below the limit.
void* allocateBlock(uint64_t size, bool zero, bool raise, int line)
{
    BrevitAllocator* record = s_allocator;
    void* block = nullptr;
    // The limit is tested while size still has 64 bits; only then is narrowing it harmless. The
    // largest accepted request plus the header is 0x7FFFFFFE, so the 32-bit sum cannot wrap.
    if (size <= kDVKMemMaxRequest && record != nullptr && record->alloc != nullptr)
        block = record->alloc(record, static_cast<uint32_t>(size) + kHeaderSize + kGuardSize);
    if (block == nullptr) {
        // Counted before raising, because the raise does not return.
        s_failedAllocations += 1;
        if (raise)
            raiseAllocationFailure(size, line);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(block);
    // Keeps the user size rather than the size given to alloc, so that a later free subtracts
    // exactly what is added here. A request of 0 bytes still gets a header and a non-null pointer.
    header->size = static_cast<uint32_t>(size);
    header->reserved = 0;
    countAllocation(*record, header->size);
    countAllocation(s_global, header->size);
    void* user = static_cast<char*>(block) + kHeaderSize;
    if (zero)
        std::memset(user, 0, static_cast<size_t>(size));
    return user;
}

// p must be the exact pointer that allocateBlock returned; null or a pointer into the middle of a
// block would yield a false header.
BlockHeader* headerOf(const void* p)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) -
                                          kHeaderSize);
}

// Builds the new block first and frees the old one last, so p is still intact if the allocation
// raises. A null p has old size 0 and acts as a fresh allocation. With zeroTail, growing from 16
// to 24 bytes copies 16 and clears the last 8.
void* reallocate(void* p, uint32_t size, bool zeroTail, int line)
{
    if (size == 0) {
        DVKMem_Free(p);
        return nullptr;
    }
    uint32_t oldSize = DVKMem_GetSize(p);
    // Both blocks are live from here until the free below, so the high-water marks include the two
    // together.
    void* block = allocateBlock(size, false, true, line);
    if (p != nullptr)
        std::memcpy(block, p, std::min(size, oldSize));
    if (zeroTail && size > oldSize)
        std::memset(static_cast<char*>(block) + oldSize, 0, size - oldSize);
    DVKMem_Free(p);
    return block;
}

// Header block of a 2-D array (four words on the 32-bit target); the row
// pointers follow it.
struct Header2D {
    // The data pointer is kept here, apart from the row pointers, so clearing and freeing still
    // work after a caller has reordered the rows.
    int32_t rows;
    int32_t columns;
    uint32_t elementSize;
    void* data;
};
// The row pointers start right after the header, so its size must keep them aligned.
static_assert(sizeof(Header2D) % alignof(void*) == 0);

Header2D* header2DOf(const void* a)
{
    return reinterpret_cast<Header2D*>(const_cast<char*>(static_cast<const char*>(a)) -
                                       sizeof(Header2D));
}

// Rows clears each row as its pointer is set, Whole clears the data block in one call; the
// resulting contents are the same.
enum class Fill2D { None, Rows, Whole };

// Makes two blocks, one for the header with the row pointers and one for the elements in row
// order, so an array with columns counts as two objects.
void* allocate2D(uint32_t elementSize, int32_t rows, int32_t columns, Fill2D fill, bool raise,
                 int line)
{
    if (rows < 1 || columns < 0)
        return nullptr;
    uint64_t headerBytes = sizeof(Header2D) + static_cast<uint64_t>(rows) * sizeof(void*);
    void* headerBlock = allocateBlock(headerBytes, false, raise, line);
    if (headerBlock == nullptr)
        return nullptr;
    auto* header = static_cast<Header2D*>(headerBlock);
    header->rows = rows;
    header->columns = columns;
    header->elementSize = elementSize;
    // Stays null for an array without columns, which tells DVKMem_2DClear and DVKMem_2DFree that
    // there is no data block.
    header->data = nullptr;
    auto** rowPointers = reinterpret_cast<void**>(header + 1);
    // The row pointers are left unset here, as no row has an element to point at.
    if (columns == 0)
        return rowPointers;
    // Rows and columns come from model files: the product is checked in 64
    // bits against the allocator's limit.
    uint64_t rowBytes = static_cast<uint64_t>(columns) * elementSize;
    uint64_t dataBytes = rowBytes * static_cast<uint64_t>(rows);
    // A row over the limit is replaced by a size that allocateBlock refuses, because its product
    // with rows could pass 64 bits. For smaller rows the product stays below 2^62. Example: 2^30
    // columns of 8 bytes make a row of 2^33 bytes, so the request becomes the limit plus 1.
    if (rowBytes > kDVKMemMaxRequest)
        dataBytes = static_cast<uint64_t>(kDVKMemMaxRequest) + 1;
    // Asked for without raising even in the raising form, so that the header block can be released
    // before the error leaves this function.
    void* data = allocateBlock(dataBytes, false, false, line);
    if (data == nullptr) {
        DVKMem_Free(headerBlock);
        if (raise)
            raiseAllocationFailure(dataBytes, line);
        return nullptr;
    }
    header->data = data;
    for (int32_t i = 0; i < rows; ++i) {
        rowPointers[i] = static_cast<char*>(data) + static_cast<size_t>(i) * rowBytes;
        if (fill == Fill2D::Rows)
            std::memset(rowPointers[i], 0, static_cast<size_t>(rowBytes));
    }
    if (fill == Fill2D::Whole)
        DVKMem_2DClear(rowPointers);
    return rowPointers;
}

// Sets the capacity of a pointer array. A smaller or equal request keeps the block and only lowers
// the recorded capacity: going from 8 to 4 moves nothing, but a later request for 6 then allocates
// anew and copies 4 pointers.
int32_t growChunksArray(void*** array, uint32_t* capacity, uint32_t newCapacity, int line)
{
    if (*array != nullptr && *capacity >= newCapacity) {
        *capacity = newCapacity;
        return 1;
    }
    // Zeroed, so the added slots are null and DVKMem_FreeChunks can pass over them.
    auto** grown = static_cast<void**>(
        allocateBlock(static_cast<uint64_t>(newCapacity) * sizeof(void*), true, false, line));
    if (grown == nullptr)
        return 0;
    if (*array != nullptr)
        std::memcpy(grown, *array, std::min(*capacity, newCapacity) * sizeof(void*));
    DVKMem_Free(*array);
    *array = grown;
    *capacity = newCapacity;
    return 1;
}

// Grows by adding chunks and, when needed, replacing the table that points to them. Existing
// chunks stay where they are, so element addresses survive growth. The caller's three variables
// are written only once nothing can fail any more.
int32_t growChunkedArray(void*** table, uint32_t* capacity, uint32_t* chunksInUse,
                         uint32_t shift, uint32_t elementSize, uint32_t elementCount, int line)
{
    // Chunks of 2^32 elements or more cannot be allocated.
    if (shift >= 32)
        return 0;
    const uint64_t chunkLength = uint64_t{1} << shift;
    // Rounds up to whole chunks, in 64 bits so the sum cannot wrap: with shift 4, 33 elements give
    // (33 + 15) >> 4 = 3 chunks.
    const uint64_t needed = (elementCount + chunkLength - 1) >> shift;
    const uint64_t chunkBytes = chunkLength * elementSize;
    void** current = *table;
    uint64_t entries = *capacity;
    bool replaced = false;
    if (current == nullptr) {
        // Without a table, a nonzero capacity is the caller's wish for the initial table size,
        // raised to needed if too small.
        entries = *capacity != 0 ? std::max<uint64_t>(needed, *capacity) : 2 * needed;
        replaced = true;
    } else if (*capacity < needed) {
        // Doubling leaves spare entries so that later growth seldom replaces the table: capacity 4
        // with 5 chunks needed becomes 10.
        entries = 2 * needed;
        replaced = true;
    }
    // The capacity is handed back in 32 bits, so a larger table could not be recorded.
    if (entries > UINT32_MAX)
        return 0;
    if (replaced) {
        current = static_cast<void**>(allocateBlock(entries * sizeof(void*), true, false, line));
        if (current == nullptr)
            return 0;
        if (*table != nullptr)
            std::memcpy(current, *table, std::min<uint64_t>(*chunksInUse, entries) * sizeof(void*));
    }
    uint32_t inUse = *chunksInUse;
    for (uint64_t i = inUse; i < needed; ++i) {
        current[i] = allocateBlock(chunkBytes, true, false, line);
        if (current[i] != nullptr)
            continue;
        // Undoes only the chunks added by this call. The slots are set back to null because, if
        // the table was not replaced, they belong to the caller's own table.
        for (uint64_t j = inUse; j < i; ++j) {
            DVKMem_Free(current[j]);
            current[j] = nullptr;
        }
        if (replaced)
            DVKMem_Free(current);
        return 0;
    }
    // The old table goes only now that every chunk exists; its chunks live on through the new one.
    if (replaced)
        DVKMem_Free(*table);
    *table = current;
    *capacity = static_cast<uint32_t>(entries);
    *chunksInUse = static_cast<uint32_t>(std::max<uint64_t>(inUse, needed));
    // The count of chunks in use never falls: a smaller elementCount frees nothing.
    return 1;
}

} // namespace

// Keeps the pointer, not a copy, so the record must outlive its use here. Blocks do not remember
// their record: free and its counts go to whichever one is installed at that time. The returned
// previous record lets a caller switch for a while and then restore it.
BrevitAllocator* DVKMem_SetMemoryAllocator(BrevitAllocator* record)
{
    BrevitAllocator* previous = s_allocator;
    s_allocator = record;
    return previous;
}

BrevitAllocator* DVKMem_GetMemoryAllocator(void)
{
    return s_allocator;
}

#define DVK_MEM_STATISTIC(name, field) \
    uint32_t name(void) { return s_allocator != nullptr ? s_allocator->field : s_global.field; }
DVK_MEM_STATISTIC(DVKMem_NumBytesAllocated, currentBytes)
DVK_MEM_STATISTIC(DVKMem_NumObjectsAllocated, currentObjects)
DVK_MEM_STATISTIC(DVKMem_MaxBytesAllocated, maxBytes)
DVK_MEM_STATISTIC(DVKMem_MaxObjectsAllocated, maxObjects)
DVK_MEM_STATISTIC(DVKMem_TotalNumBytesAllocated, totalBytes)
DVK_MEM_STATISTIC(DVKMem_TotalNumAllocations, totalAllocations)
#undef DVK_MEM_STATISTIC

uint32_t DVKMem_NumFailedAllocations(void)
{
    return s_failedAllocations;
}

// Acts on the installed record only; the process-wide maxima are left alone.
void DVKMem_ResetHighWaterMark(void)
{
    if (s_allocator != nullptr)
        BrevitAllocator_ResetHighWaterMark(s_allocator);
}

void BrevitAllocator_ResetHighWaterMark(BrevitAllocator* record)
{
    // Restarts from the current figures rather than 0, so a maximum is never below what is in use.
    record->maxBytes = record->currentBytes;
    record->maxObjects = record->currentObjects;
}

void DVKMem_FreeAllocatorBlock(BrevitAllocator* record)
{
    if (record == nullptr || record->heldBlock == nullptr)
        return;
    // The held block goes to the record's free function as it is, with no header step and no
    // change to the counts, so it must be a pointer from the record's own side and not one from
    // DVKMem_Malloc. Clearing the field makes a second call do nothing.
    record->free(record, record->heldBlock);
    record->heldBlock = nullptr;
}

void DVKMem_GetHeaderSizes(uint32_t* headerSize, uint32_t* guardSize)
{
    if (headerSize != nullptr)
        *headerSize = kHeaderSize;
    if (guardSize != nullptr)
        *guardSize = kGuardSize;
}

uint32_t DVKMem_GetSize(const void* p)
{
    return p != nullptr ? headerOf(p)->size : 0;
}

void* DVKMem_Malloc(uint32_t size)
{
    return allocateBlock(size, false, false, __LINE__);
}

void* DVKMem_MallocFileLine(uint32_t size, const char*, int)
{
    return allocateBlock(size, false, false, __LINE__);
}

void* DVKMem_Calloc(uint32_t size)
{
    return allocateBlock(size, true, false, __LINE__);
}

void* DVKMem_CallocFileLine(uint32_t size, const char*, int)
{
    return allocateBlock(size, true, false, __LINE__);
}

void* DVKMem_MallocOrThrow(uint32_t size)
{
    return allocateBlock(size, false, true, __LINE__);
}

// The caller's file and line are not used: a raised error names this source file and the line
// below. The other FileLine forms drop them too.
void* DVKMem_MallocOrThrowFileLine(uint32_t size, const char*, int)
{
    return allocateBlock(size, false, true, __LINE__);
}

void* DVKMem_CallocOrThrow(uint32_t size)
{
    return allocateBlock(size, true, true, __LINE__);
}

void* DVKMem_CallocOrThrowFileLine(uint32_t size, const char*, int)
{
    return allocateBlock(size, true, true, __LINE__);
}

void* DVKMem_Realloc(void* p, uint32_t size)
{
    return reallocate(p, size, false, __LINE__);
}

void* DVKMem_ReallocFileLine(void* p, uint32_t size, const char*, int)
{
    return reallocate(p, size, false, __LINE__);
}

void* DVKMem_ReallocZero(void* p, uint32_t size)
{
    return reallocate(p, size, true, __LINE__);
}

void* DVKMem_ReallocZeroFileLine(void* p, uint32_t size, const char*, int)
{
    return reallocate(p, size, true, __LINE__);
}

void DVKMem_Free(void* p)
{
    if (p == nullptr)
        return;
    BlockHeader* header = headerOf(p);
    // Read before the block is handed back, since the header is part of it.
    uint32_t size = header->size;
    countFree(s_global, size);
    BrevitAllocator* record = s_allocator;
    if (record == nullptr)
        return;
    countFree(*record, size);
    record->free(record, header);
}

void DVKMem_Move(void* dst, const void* src, uint32_t n)
{
    // With n of 0 both pointers may be null, which memmove itself does not allow.
    if (n > 0)
        std::memmove(dst, src, n);
}

void* DVKMem_2DMalloc(uint32_t elementSize, int32_t rows, int32_t columns)
{
    return allocate2D(elementSize, rows, columns, Fill2D::None, false, __LINE__);
}

void* DVKMem_2DMallocFileLine(uint32_t elementSize, int32_t rows, int32_t columns, const char*,
                              int)
{
    return allocate2D(elementSize, rows, columns, Fill2D::None, false, __LINE__);
}

void* DVKMem_2DCalloc(uint32_t elementSize, int32_t rows, int32_t columns)
{
    return allocate2D(elementSize, rows, columns, Fill2D::Rows, false, __LINE__);
}

void* DVKMem_2DCallocFileLine(uint32_t elementSize, int32_t rows, int32_t columns, const char*,
                              int)
{
    return allocate2D(elementSize, rows, columns, Fill2D::Rows, false, __LINE__);
}

void* DVKMem_2DCallocOrThrow(uint32_t elementSize, int32_t rows, int32_t columns)
{
    return allocate2D(elementSize, rows, columns, Fill2D::Whole, true, __LINE__);
}

void* DVKMem_2DCallocOrThrowFileLine(uint32_t elementSize, int32_t rows, int32_t columns,
                                     const char*, int)
{
    return allocate2D(elementSize, rows, columns, Fill2D::Whole, true, __LINE__);
}

void DVKMem_2DClear(void* a)
{
    if (a == nullptr)
        return;
    Header2D* header = header2DOf(a);
    // Takes the length from the data block's own header, so all rows are cleared in one go
    // whatever order the row pointers are in.
    if (header->data != nullptr)
        std::memset(header->data, 0, DVKMem_GetSize(header->data));
}

void DVKMem_2DFree(void* a)
{
    if (a == nullptr)
        return;
    Header2D* header = header2DOf(a);
    // The data goes first, because its pointer is stored in the header block freed next.
    DVKMem_Free(header->data);
    DVKMem_Free(header);
}

int32_t DVKMem_2DGetNumRows(const void* a)
{
    return a != nullptr ? header2DOf(a)->rows : 0;
}

int32_t DVKMem_2DGetNumColumns(const void* a)
{
    return a != nullptr ? header2DOf(a)->columns : 0;
}

int32_t DVKMem_GrowChunksArray(void*** array, uint32_t* capacity, uint32_t newCapacity)
{
    return growChunksArray(array, capacity, newCapacity, __LINE__);
}

int32_t DVKMem_GrowChunksArrayFileLine(void*** array, uint32_t* capacity, uint32_t newCapacity,
                                       const char*, int)
{
    return growChunksArray(array, capacity, newCapacity, __LINE__);
}

// Frees the chunks from last to first and nulls their slots, so calling it again frees nothing
// twice. The pointer array itself stays usable; null slots are allowed.
void DVKMem_FreeChunks(void** array, uint32_t count)
{
    if (array == nullptr)
        return;
    for (uint32_t i = count; i > 0; --i) {
        DVKMem_Free(array[i - 1]);
        array[i - 1] = nullptr;
    }
}

void DVKMem_FreeChunksArray(void** array, uint32_t count)
{
    DVKMem_FreeChunks(array, count);
    DVKMem_Free(array);
}

int32_t DVKMem_GrowChunkedArray(void*** table, uint32_t* capacity, uint32_t* chunksInUse,
                                uint32_t shift, uint32_t elementSize, uint32_t elementCount)
{
    return growChunkedArray(table, capacity, chunksInUse, shift, elementSize, elementCount,
                            __LINE__);
}

int32_t DVKMem_GrowChunkedArrayFileLine(void*** table, uint32_t* capacity,
                                        uint32_t* chunksInUse, uint32_t shift,
                                        uint32_t elementSize, uint32_t elementCount, const char*,
                                        int)
{
    return growChunkedArray(table, capacity, chunksInUse, shift, elementSize, elementCount,
                            __LINE__);
}

// The range is moved in pieces that cross no chunk boundary in either source or destination.
// chunkLength is a number of elements, not a shift, and both ranges must lie in chunks that exist.
void DVKMem_MoveChunkedArrayElements(void** table, uint32_t chunkLength, uint32_t elementSize,
                                     int32_t source, int32_t count, int32_t destination)
{
    if (count < 1 || chunkLength == 0)
        return;
    const int64_t length = chunkLength;
    // Finds an element's address: with chunks of 4, index 6 is element 2 of table[1].
    auto at = [&](int64_t index) {
        return static_cast<char*>(table[index / length]) + (index % length) * elementSize;
    };
    int64_t remaining = count;
    // Moving towards lower indexes goes front to back, so each source element is read before a
    // later piece overwrites it; the other branch runs backwards for the same reason.
    if (source >= destination) {
        int64_t s = source;
        int64_t d = destination;
        while (remaining > 0) {
            // Cut at whichever chunk ends first. Chunks of 4, source 3, destination 1 and count 5
            // give pieces of 1, 2 and 2.
            int64_t piece = std::min({remaining, length - s % length, length - d % length});
            // The two pieces can overlap inside one chunk, as with source 1 and destination 0, so
            // memcpy would not do.
            std::memmove(at(d), at(s), static_cast<size_t>(piece) * elementSize);
            s += piece;
            d += piece;
            remaining -= piece;
        }
    } else {
        // Back to front, from the exclusive ends.
        int64_t s = int64_t{source} + count;
        int64_t d = int64_t{destination} + count;
        while (remaining > 0) {
            // Counts the elements before each end within its chunk, giving a full chunk rather
            // than 0 at a boundary: an end of 8 with chunks of 4 gives 7 % 4 + 1 = 4. Source 1,
            // destination 3 and count 5 start from ends 6 and 8 and move pieces of 2, 2 and 1.
            int64_t piece = std::min({remaining, (s - 1) % length + 1, (d - 1) % length + 1});
            s -= piece;
            d -= piece;
            std::memmove(at(d), at(s), static_cast<size_t>(piece) * elementSize);
            remaining -= piece;
        }
    }
}

void DVKMem_InstallGuardBytes(void*) {}
void DVKMem_CheckGuardBytes(void*) {}
void DVKMem_SetAllocInfo(void*, uint32_t) {}
uint32_t DVKMem_GetAllocInfo(const void*)
{
    return 0;
}
void DVKMem_DisplayLeaks(void) {}
void DVKMem_ClearLeaks(void) {}
void DVKMem_CheckAllMemory(void) {}
void DVKMem_SetTracing(int32_t) {}
void DVKMem_DisplayStatistics(void) {}
void BrevitAllocator_DisplayStatistics(BrevitAllocator*) {}
void BrevitAllocator_DisplayShortStatistics(BrevitAllocator*) {}

// Reports that no parent was found and clears the output, so a caller does not go on with a stale
// pointer.
int32_t DVKMem_FindParentAllocation(const void*, void** parent)
{
    if (parent != nullptr)
        *parent = nullptr;
    return 0;
}

namespace {
uint32_t s_debugMallocCounter = 0xFFFFFFFFu;
}

void DVKMem_DebugMalloc(uint32_t counter)
{
    // Only recorded; 0xFFFFFFFF switches the record off.
    s_debugMallocCounter = counter;
}
