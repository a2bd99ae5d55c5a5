/*
 * Stores word histories as a tree linked backwards: a node holds a word and the index of the node
 * before it, so histories with a common start share nodes. ResultGraph_AddNode merges a history
 * met again into its node, found through an open-addressed hash table or, when that is absent or
 * too full, by a scan. Nodes are only appended until ResultGraph_Reset, so a parent has a lower
 * index than its children; the scan and the search by words rely on this. The path functions walk
 * from a node back to the first word and fill their arrays from the end.
 */
#include "core/brevit/search/result_graph.h"

#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstring>


namespace {

constexpr uint32_t kChunkLength = 1u << kResultGraphChunkShift;
// All ones, so a table is emptied a byte at a time.
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
// Every index above this ends a backward walk.
constexpr uint32_t kLastIndex = 0xFFFFFFFDu;
constexpr uint32_t kFlagBit = kResultGraphFlagBit;
// The largest hash a graph grows to by itself: the hash-bits word's bound.
constexpr uint32_t kMaxHashSize = 1u << 24;
// A best node reported without a score of its own.
constexpr int32_t kUnscoredBest = kResultGraphNoScore - 50000;

// The two key words pack four fields. From the bottom, low has 10 bits of sub-position and 22 bits
// of member; high has the member's top 3 bits, 18 bits of state and 10 bits of constraint, and the
// flag bit is handled apart. So low 0x1401 with high 1 means sub-position 1 and member 5 + (1 <<
// 22) = 4194309.
uint32_t constraintOf(uint32_t high) { return (high >> 21) & 0x3FF; }
uint32_t stateOf(uint32_t high) { return (high >> 3) & 0x3FFFF; }
uint32_t memberOf(const ResultGraphNode& n) { return (n.low >> 10) | ((n.high & 7) << 22); }
uint32_t subPositionOf(uint32_t low) { return low & 0x3FF; }

void emptyHash(ResultGraph* g)
{
    if (g->hash != nullptr)
        std::memset(g->hash, 0xFF, size_t{g->hashSize} * sizeof(uint32_t));
}

// A history met again keeps its lower score and that score's end frame.
void keepLower(ResultGraphNode& n, int16_t score, int16_t frame)
{
    // Strictly lower, so of two equal scores the first keeps its end frame. The key fields are not
    // touched, which keeps the node findable in its slot.
    if (n.score > score) {
        n.score = score;
        n.endFrame = frame;
    }
}

// Every word end of every frame asks for its node, so the key is mixed in a
// few multiplications rather than byte by byte.
uint32_t hashOf(const ResultGraph* g, uint32_t parent, uint16_t word, uint32_t low, uint32_t high)
{
    uint32_t keyHigh = 0;
    uint32_t keyLow = 0;
    // The hash must tell apart no more than ResultGraph_Matches does, or a history could miss its
    // equal and be stored twice. Full mode takes both words with the flag bit, masked mode drops
    // that bit, and with neither set the parent and word alone decide.
    if (g->fullActiveId != 0) {
        keyHigh = high;
        keyLow = low;
    } else if (g->maskedActiveId != 0) {
        keyHigh = high & ~kFlagBit;
        keyLow = low;
    }
    // Parent and word fill 48 bits without overlapping.
    uint64_t x = (uint64_t{parent} << 16 | word) * 0x9E3779B97F4A7C15ull;
    x ^= (uint64_t{keyHigh} << 32 | keyLow) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    // The upper half is the better mixed part of a product, and callers keep only its low bits as
    // the slot number.
    return static_cast<uint32_t>(x >> 32);
}

// Every node again under its key, in a table just made larger.
void rehash(ResultGraph* g)
{
    // The new table comes straight from DVKMem_Malloc and must hold empty marks before the first
    // probe.
    emptyHash(g);
    const uint32_t mask = g->hashSize - 1;
    // A table too small for every node is not probed (hashUsable), so it
    // never has to hold them all.
    const int64_t room = int64_t{g->hashSize} - 1;
    // Goes oldest first, as insertion did, which the newest-first removal in ResultGraph_Reset
    // depends on. One slot stays empty, so the probe below ends.
    for (int32_t i = 0; i < g->count && i < room; ++i) {
        const ResultGraphNode& n = *ResultGraph_Node(g, static_cast<uint32_t>(i));
        uint32_t at = hashOf(g, n.parent, n.word, n.low, n.high) & mask;
        while (g->hash[at] != kEmptySlot)
            at = (at + 1) & mask;
        g->hash[at] = static_cast<uint32_t>(i);
    }
}

bool hashUsable(const ResultGraph* g)
{
    if (g->hash == nullptr)
        return false;
    // A negative reserve counts as none: else a full table is probed for ever.
    const int32_t reserve = static_cast<int32_t>(BrevitParam_Word(kBrevitParamNodeHashReserve));
    // With 1024 slots and a reserve of 24, the table serves while the count is below 1000; from
    // then on ResultGraph_AddNode scans. Even with no reserve the count is below the slots here,
    // so a probe meets an empty one.
    const int64_t limit = static_cast<int64_t>(g->hashSize) - (reserve > 0 ? reserve : 0);
    return static_cast<int64_t>(g->count) < limit;
}

// Writes the path of node into the outputs, oldest first; newer is the node
// just newer than node on the path (kResultGraphNone when node is the newest).
int32_t readPath(const ResultGraph* g, uint32_t node, uint32_t newer, int32_t length,
                 uint16_t* words, uint32_t* states, uint8_t* startFlags, uint32_t* members,
                 int16_t* endFrames, uint8_t* flags)
{
    int32_t i = length - 1;
    for (uint32_t at = node; at <= kLastIndex && i >= 0; --i) {
        const ResultGraphNode& n = *ResultGraph_Node(g, at);
        words[i] = n.word;
        if (states != nullptr)
            states[i] = stateOf(n.high);
        if (startFlags != nullptr)
            startFlags[i] = subPositionOf(n.low) == 0 ? 1 : 0;
        if (endFrames != nullptr)
            endFrames[i] = n.endFrame;
        // Only ones are written, so the caller must hand in a cleared array.
        if (flags != nullptr && (n.high & kFlagBit) != 0)
            flags[i] = 1;
        if (members != nullptr) {
            uint32_t member = memberOf(n);
            // A node at sub-position 0 takes the member of the next newer node when that one is at
            // sub-position 1 and differs. With member 12 here and 31 there, 31 is reported.
            if (subPositionOf(n.low) == 0 && newer <= kLastIndex) {
                const ResultGraphNode& m = *ResultGraph_Node(g, newer);
                if (subPositionOf(m.low) == 1 && memberOf(m) != member)
                    member = memberOf(m);
            }
            members[i] = member & 0xFFFF;
        }
        newer = at;
        at = n.parent;
    }
    if (endFrames != nullptr && length > 0) {
        if (endFrames[0] == 0)
            endFrames[0] = 1;
        for (int32_t k = 0; k + 1 < length; ++k)
            if (endFrames[k] >= endFrames[k + 1])
                endFrames[k] = static_cast<int16_t>(endFrames[k + 1] - 1);
    }
    return length;
}

int32_t pathLength(const ResultGraph* g, uint32_t node)
{
    int32_t length = 0;
    // Ends at the first parent above kLastIndex; the count includes node itself.
    for (uint32_t at = node; at <= kLastIndex; at = ResultGraph_Node(g, at)->parent)
        ++length;
    return length;
}

// Skips the newest nodes of a path that is too long; newer receives the last
// node skipped.
uint32_t skipNewest(const ResultGraph* g, uint32_t node, int32_t skip, uint32_t* newer)
{
    *newer = kResultGraphNone;
    // For a path of 7 words and room for 5, skip is 2: the oldest five remain and newer is the
    // sixth word's node, which readPath may need for the fifth word's member.
    for (; skip > 0 && node <= kLastIndex; --skip) {
        *newer = node;
        node = ResultGraph_Node(g, node)->parent;
    }
    return node;
}

}  // namespace

ResultGraph* ResultGraph_Create(int32_t maximumNodes)
{
    auto* g = static_cast<ResultGraph*>(DVKMem_Calloc(sizeof(ResultGraph)));
    if (g == nullptr)
        return nullptr;
    g->bestNode = kResultGraphNone;
    g->bestScore = kResultGraphNoScore;
    // The limit is rounded up to whole chunks, so somewhat more nodes than asked may fit. No chunk
    // is allocated yet. A maximum of 0 or less leaves no capacity, and the first insertion
    // overflows.
    const int64_t maximum = maximumNodes > 0 ? maximumNodes : 0;
    g->chunkCapacity = static_cast<uint32_t>((maximum + kChunkLength - 1) / kChunkLength);
    const int32_t bits = static_cast<int32_t>(BrevitParam_Word(kBrevitParamNodeHashBits));
    // Below 1 there is no table and insertions scan. 29 bits need 2,147,483,648 bytes, which the
    // 32-bit size can still hold; 30 bits need twice that and creation fails.
    if (bits >= 1) {
        // Sizes formed in 64 bits: a table that cannot be addressed fails creation.
        const uint64_t bytes = bits < 32 ? (uint64_t{1} << bits) * sizeof(uint32_t) : UINT64_MAX;
        if (bytes > 0xFFFFFFFFull) {
            DVKMem_Free(g);
            return nullptr;
        }
        g->hash = static_cast<uint32_t*>(DVKMem_Malloc(static_cast<uint32_t>(bytes)));
        if (g->hash == nullptr) {
            DVKMem_Free(g);
            return nullptr;
        }
        // A power of two, because hashSize - 1 is used as the mask for slot numbers.
        g->hashSize = uint32_t{1} << bits;
        emptyHash(g);
    }
    return g;
}

void ResultGraph_Delete(ResultGraph* graph)
{
    if (graph == nullptr)
        return;
    if (graph->chunks != nullptr)
        DVKMem_FreeChunksArray(graph->chunks, graph->chunksAllocated);
    DVKMem_Free(graph->hash);
    DVKMem_Free(graph);
}

// Only the pointer is kept, and ResultGraph_Delete does not free it.
void ResultGraph_SetVocabulary(ResultGraph* graph, Voc* voc) { graph->voc = voc; }

void ResultGraph_Reset(ResultGraph* graph)
{
    if (graph->hash != nullptr) {
        // A command's pass leaves a few dozen nodes in a table of thousands of
        // slots: each is emptied where it lies, newest first, so the older
        // nodes an insertion probed past are still in place when it is found
        // again. A node the table never took ends its probe at an empty slot.
        if (int64_t{graph->count} * 8 <= graph->hashSize) {
            // With 4096 slots, up to 512 nodes are removed singly; from 513 on the whole table is
            // refilled. Each slot is found by hashing the stored node again, so its key fields and
            // the graph's modes must be those it was inserted with.
            const uint32_t mask = graph->hashSize - 1;
            for (int32_t i = graph->count - 1; i >= 0; --i) {
                const ResultGraphNode& n = *ResultGraph_Node(graph, static_cast<uint32_t>(i));
                for (uint32_t at = hashOf(graph, n.parent, n.word, n.low, n.high) & mask;
                     graph->hash[at] != kEmptySlot; at = (at + 1) & mask)
                    if (graph->hash[at] == static_cast<uint32_t>(i)) {
                        graph->hash[at] = kEmptySlot;
                        break;
                    }
            }
        } else {
            emptyHash(graph);
        }
    }
    // The chunks stay allocated for the next pass, whose nodes overwrite the old ones, so indices
    // held from before no longer count.
    graph->count = 0;
    ResultGraph_ClearBest(graph);
    graph->overflow = 0;
}

void ResultGraph_ResetWithModes(ResultGraph* graph, int32_t fullFlag, int32_t maskedFlag)
{
    // The reset has to come first: it finds the slots to empty by hashing under the old modes, and
    // the new modes could lead it elsewhere.
    ResultGraph_Reset(graph);
    graph->fullActiveId = fullFlag;
    graph->maskedActiveId = maskedFlag;
}

void ResultGraph_ClearBest(ResultGraph* graph)
{
    graph->bestNode = kResultGraphNone;
    graph->bestScore = kResultGraphNoScore;
}

void ResultGraph_UpdateBest(ResultGraph* graph, uint32_t node, int32_t score)
{
    // On a tie the earlier node stays. After a clear, a score at or above kResultGraphNoScore is
    // not taken either.
    if (score < graph->bestScore) {
        graph->bestNode = node;
        graph->bestScore = score;
    }
}

int32_t ResultGraph_HasBest(const ResultGraph* graph) { return graph->bestNode != kResultGraphNone ? 1 : 0; }

void ResultGraph_GetBest(const ResultGraph* graph, uint32_t* node, int32_t* score)
{
    *node = graph->bestNode;
    *score = graph->bestScore;
}

int32_t ResultGraph_GetOverflow(const ResultGraph* graph) { return graph->overflow; }

uint16_t ResultGraph_GetWord(const ResultGraph* graph, uint32_t node)
{
    // Unlike ResultGraph_GetNodeWord this does no test, so node must be the index of a stored
    // node.
    return ResultGraph_Node(graph, node)->word;
}

uint16_t ResultGraph_GetNodeWord(const ResultGraph* graph, uint32_t node)
{
    // A missing node and a flagged one give the same answer, 65534.
    if (node > kLastIndex)
        return 65534;
    const ResultGraphNode& n = *ResultGraph_Node(graph, node);
    return (n.high & kFlagBit) != 0 ? 65534 : n.word;
}

void ResultGraph_GetNodeActiveId(const ResultGraph* graph, uint32_t node, uint32_t* low,
                                 uint32_t* high)
{
    // Only this one value is tested; anything else must be the index of a stored node.
    if (node == kResultGraphNone) {
        *low = 0;
        *high = 0;
        return;
    }
    const ResultGraphNode& n = *ResultGraph_Node(graph, node);
    *low = n.low;
    *high = n.high & ~kFlagBit;
}

int32_t ResultGraph_RaiseMaximum(ResultGraph* graph, int32_t maximumNodes)
{
    const uint64_t nodes = maximumNodes > 0 ? static_cast<uint64_t>(maximumNodes) : 0;
    const uint64_t chunks = (nodes + kChunkLength - 1) / kChunkLength;
    // The capacity is never lowered. When it already suffices, the call just clears the overflow
    // mark.
    if (chunks <= graph->chunkCapacity) {
        graph->overflow = 0;
        return 1;
    }
    // Twice the nodes in slots keeps probes short, up to the largest table
    // the hash-bits word may ask for; past it the graph scans.
    uint32_t hashSize = graph->hashSize;
    uint32_t* hash = nullptr;
    if (graph->hash != nullptr) {
        // From 1024 slots, 3000 nodes lead to 8192, the first doubling not below 6000. The new
        // memory is obtained before the graph is changed, so a return of 0 leaves it as it was.
        while (hashSize < 2 * nodes && hashSize < kMaxHashSize)
            hashSize <<= 1;
        if (hashSize != graph->hashSize &&
            (hash = static_cast<uint32_t*>(DVKMem_Malloc(hashSize * sizeof(uint32_t)))) == nullptr)
            return 0;
    }
    if (graph->chunks != nullptr) {
        auto** table = static_cast<void**>(DVKMem_Calloc(static_cast<uint32_t>(chunks * sizeof(void*))));
        if (table == nullptr) {
            DVKMem_Free(hash);
            return 0;
        }
        // Only the chunk pointers move to the larger table; the nodes keep their index and
        // address.
        for (uint32_t i = 0; i < graph->chunksAllocated; ++i)
            table[i] = graph->chunks[i];
        DVKMem_Free(graph->chunks);
        graph->chunks = table;
    }
    graph->chunkCapacity = static_cast<uint32_t>(chunks);
    graph->overflow = 0;
    if (hash != nullptr) {
        DVKMem_Free(graph->hash);
        graph->hash = hash;
        graph->hashSize = hashSize;
        // The new table and size must be in place first, since slot numbers follow from the size.
        rehash(graph);
    }
    return 1;
}

uint32_t ResultGraph_AddNode(ResultGraph* graph, uint32_t parent, uint16_t word, uint32_t low,
                             uint32_t high, int32_t flag, int16_t score, int16_t frame)
{
    // Done before the lookup because in full mode the flag is part of the key. A flag bit that the
    // caller left in high is overridden.
    high = flag != 0 ? (high | kFlagBit) : (high & ~kFlagBit);
    uint32_t found = kResultGraphNone;
    uint32_t* slot = nullptr;
    if (hashUsable(graph)) {
        const uint32_t mask = graph->hashSize - 1;
        for (uint32_t at = hashOf(graph, parent, word, low, high) & mask;; at = (at + 1) & mask) {
            const uint32_t index = graph->hash[at];
            if (index == kEmptySlot) {
                // The slot is only remembered here and filled once the node is stored, so a failed
                // growth leaves no entry for a node that does not exist.
                slot = &graph->hash[at];
                break;
            }
            if (ResultGraph_Matches(graph, *ResultGraph_Node(graph, index), parent, word, low, high)) {
                found = index;
                break;
            }
        }
    } else {
        // A history can only extend an older node.
        const int64_t stop = parent <= kLastIndex ? int64_t{parent} : -1;
        // A match has the same parent and therefore a higher index than it: with parent 40 and 100
        // nodes the scan covers 99 down to 41. For a first word it runs down to node 0.
        for (int64_t i = int64_t{graph->count} - 1; i > stop; --i) {
            const ResultGraphNode& n = *ResultGraph_Node(graph, static_cast<uint32_t>(i));
            if (ResultGraph_Matches(graph, n, parent, word, low, high)) {
                found = static_cast<uint32_t>(i);
                break;
            }
        }
    }
    // Merging comes ahead of the test for room, so a full graph can still lower the scores of
    // histories it holds.
    if (found != kResultGraphNone) {
        keepLower(*ResultGraph_Node(graph, found), score, frame);
        return found;
    }
    const uint32_t index = static_cast<uint32_t>(graph->count);
    // The chunks needed for index + 1 nodes. If a chunk held 256 nodes, index 255 would need 1 and
    // index 256 would need 2.
    const uint64_t needed = (uint64_t{index} + 1 + kChunkLength - 1) >> kResultGraphChunkShift;
    if (int64_t{graph->count} + 1 >= 0x7FFFFFFF || needed > graph->chunkCapacity ||
        DVKMem_GrowChunkedArray(&graph->chunks, &graph->chunkCapacity, &graph->chunksAllocated,
                                kResultGraphChunkShift, sizeof(ResultGraphNode), index + 1) == 0) {
        graph->overflow = 1;
        return kResultGraphNone;
    }
    ResultGraphNode& n = *ResultGraph_Node(graph, index);
    n.parent = parent;
    n.word = word;
    n.low = low;
    n.high = high;
    n.score = score;
    n.endFrame = frame;
    graph->count += 1;
    if (slot != nullptr)
        *slot = index;
    return index;
}

uint32_t ResultGraph_FindHistory(const ResultGraph* graph, int32_t n, const uint16_t* words)
{
    uint32_t expected = kResultGraphNone;
    int32_t k = 0;
    // One forward pass is enough because children lie after their parents. For the words 7 9 it
    // takes the first 7 without a parent, say node 3, then the first later 9 whose parent is 3. An
    // n of 0 or less finds nothing.
    for (int32_t i = 0; i < graph->count && k < n; ++i) {
        const ResultGraphNode& node = *ResultGraph_Node(graph, static_cast<uint32_t>(i));
        if (node.word == words[k] && node.parent == expected) {
            ++k;
            expected = static_cast<uint32_t>(i);
            if (k == n)
                return expected;
        }
    }
    return kResultGraphNone;
}

int32_t ResultGraph_GetPath(const ResultGraph* graph, uint32_t node, uint16_t* words,
                            uint32_t* states, uint8_t* startFlags, uint32_t* members,
                            int16_t* endFrames, uint8_t* flags, int32_t maximum,
                            int32_t* constraint)
{
    if (node > kLastIndex)
        return 0;
    // Taken from the node asked for, even if the path is cut below; ResultGraph_GetBestPath takes
    // it from the newest node it keeps.
    if (constraint != nullptr)
        *constraint = static_cast<int32_t>(constraintOf(ResultGraph_Node(graph, node)->high));
    const int32_t length = pathLength(graph, node);
    uint32_t newer = kResultGraphNone;
    const uint32_t from = length > maximum ? skipNewest(graph, node, length - maximum, &newer) : node;
    if (from > kLastIndex)
        return 0;
    return readPath(graph, from, newer, length > maximum ? maximum : length, words, states, startFlags,
                    members, endFrames, flags);
}

int32_t ResultGraph_GetBestPath(const ResultGraph* graph, uint16_t* words, uint32_t* states,
                                uint32_t* members, uint8_t* startFlags, int16_t* endFrames,
                                int32_t maximum, int32_t* count, int32_t* score, uint32_t* node,
                                int32_t flagsWanted, uint8_t* flags, int32_t* constraint)
{
    *node = graph->bestNode;
    if (graph->bestNode > kLastIndex || graph->count == 0) {
        *score = kResultGraphNoScore;
        *count = 0;
        return 0;
    }
    *score = graph->bestScore == kResultGraphNoScore ? kUnscoredBest : graph->bestScore;
    const int32_t length = pathLength(graph, graph->bestNode);
    *count = length;
    // The count given out is the full length even when the path is cut, so the caller can see the
    // room it needed. The arrays then hold the oldest maximum words and the result is 0.
    const bool cut = length > maximum;
    uint32_t newer = kResultGraphNone;
    const uint32_t from = cut ? skipNewest(graph, graph->bestNode, length - maximum, &newer) : graph->bestNode;
    if (from > kLastIndex)
        return 0;
    if (constraint != nullptr)
        *constraint = static_cast<int32_t>(constraintOf(ResultGraph_Node(graph, from)->high));
    const int32_t kept = cut ? maximum : length;
    readPath(graph, from, newer, kept, words, states, startFlags, members, endFrames, nullptr);
    // Zeros are written here as well as ones, so this array needs no clearing beforehand. On an
    // uncut path the newest word's flag is reported as 0 whatever the node holds.
    if (flagsWanted != 0 && flags != nullptr) {
        int32_t i = kept - 1;
        for (uint32_t at = from; at <= kLastIndex && i >= 0; --i, at = ResultGraph_Node(graph, at)->parent)
            flags[i] = (ResultGraph_Node(graph, at)->high & kFlagBit) != 0 ? 1 : 0;
        if (!cut && kept > 0)
            flags[kept - 1] = 0;
    }
    return cut ? 0 : 1;
}

uint32_t ResultGraph_ComputeCRC(const ResultGraph* graph)
{
    uint32_t crc = DVKCrc_AddValue(static_cast<uint32_t>(graph->count), 4, 0xFFFFFFFFu);
    crc = DVKCrc_AddValue(graph->bestNode, 4, crc);
    crc = DVKCrc_AddValue(static_cast<uint32_t>(graph->bestScore), 4, crc);
    // Nodes go in by index, so the same histories added in another order give another value. The
    // hash table itself is not included.
    for (int32_t i = 0; i < graph->count; ++i) {
        const ResultGraphNode& n = *ResultGraph_Node(graph, static_cast<uint32_t>(i));
        crc = DVKCrc_AddValue(n.parent, 4, crc);
        crc = DVKCrc_AddValue(n.word, 2, crc);
        crc = DVKCrc_AddPair(n.low, n.high, crc);
        crc = DVKCrc_AddValue(static_cast<uint16_t>(n.score), 2, crc);
        crc = DVKCrc_AddValue(static_cast<uint16_t>(n.endFrame), 2, crc);
    }
    // A reset keeps the chunks, so a larger pass earlier on can change the value for equal nodes.
    crc = DVKCrc_AddValue(graph->chunksAllocated, 4, crc);
    crc = DVKCrc_AddValue(graph->chunkCapacity, 4, crc);
    return DVKCrc_AddValue(static_cast<uint32_t>(graph->fullActiveId), 4, crc);
}
