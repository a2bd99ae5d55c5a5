/*
 * Loads phonetic decision trees from a binary file and walks them to find the tied state for a
 * phone in its context. All roots share flat node arrays, and each root names a run of nodes and a
 * base for its leaves. Loading reads the arrays in stored order, then checks every root and
 * question index, because the walks themselves test no node bounds. Lookups pick a root by phone
 * and state position, then answer one question per node until a leaf. The same question bits also
 * serve to group context phones that a centre's roots cannot tell apart, and the tables feed a
 * checksum.
 */
#include "core/brevit/acoustic/decision_tree.h"

#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstring>

namespace {

// Tied states stay below this: a larger leaf would read as a negative child.
constexpr int32_t kLeafLimit = 32768;
// This is the number of values a 16-bit id can take, so loops over the phones may cast their
// counter to uint16_t without wrapping.
constexpr int32_t kMostPhones = 65536;

// A child of zero or more is a leaf relative to the root's leafBase; a negative one is another
// node, its magnitude the offset from the root's first node. Both widths are read as signed to
// keep that distinction.
int32_t childAt(const DecisionTree* tree, const void* children, int32_t node)
{
    if (tree->children16)
        return static_cast<const int16_t*>(children)[node];
    return static_cast<const int8_t*>(children)[node];
}

// Bit n of question q; bits past the question's row read clear.
int32_t questionBit(const DecisionTree* tree, int32_t q, int32_t n)
{
    const DTQuestions& qs = tree->questions;
    if (n < 0 || n >= qs.bytesPerQuestion * 8)
        return 0;
    return (qs.bits[q * qs.bytesPerQuestion + n / 8] >> (n % 8)) & 1;
}

// An absent bit table reads as all clear, so callers need not test for optional arrays.
int32_t flagBit(const uint8_t* bits, int32_t node)
{
    return bits != nullptr && ((bits[node / 8] >> (node % 8)) & 1);
}

// Follows the children from a root until a leaf; ask(node) answers each node.
template <typename Ask>
uint16_t walk(const DecisionTree* tree, const DTRoot* root, Ask&& ask)
{
    if (root == nullptr)
        return kDTNoPhone;
    if (root->numNodes == 0)
        return root->leafBase;
    int32_t node = root->firstNode;
    for (;;) {
        const int32_t child =
            childAt(tree, ask(node) ? tree->yesChildren : tree->noChildren, node);
        if (child >= 0)
            return static_cast<uint16_t>(root->leafBase + child);
        // With firstNode 100, a child of -3 leads to node 103. Offset 0 cannot be written as a
        // negative child, and nothing needs it, since no node leads back to the root's first one.
        node = root->firstNode - child;
    }
}

// The stored count must match the one the header implies, since later code indexes the arrays by
// the header's counts. An array of the wrong length is left in the tree's field for
// DecisionTree_Delete to free.
int32_t readArray(BinFileReader* reader, uint32_t size, uint32_t count, void** array)
{
    uint32_t stored = 0;
    if (!BinFileReader_AllocateAndReadArray(reader, size, array, &stored))
        return 0;
    return stored == count;
}

// Every walk from every root ends inside the root at a leaf that is a state.
int32_t rootsAreSound(const DecisionTree* tree, int32_t numStates)
{
    // A leaf must be both a state of the model and a value that childOf can return as a
    // non-negative 16-bit number.
    const int32_t leafLimit = std::min(numStates, kLeafLimit);
    for (int32_t i = 0; i < tree->numRoots; ++i) {
        const DTRoot& root = tree->roots[i];
        if (root.firstNode < 0 || root.numNodes < 0 ||
            root.firstNode + root.numNodes > tree->numNodes)
            return 0;
        if (root.numNodes == 0 && root.leafBase >= leafLimit)
            return 0;
        for (int32_t offset = 0; offset < root.numNodes; ++offset) {
            const int32_t node = root.firstNode + offset;
            for (const void* children : {tree->noChildren, tree->yesChildren}) {
                const int32_t child = childAt(tree, children, node);
                // Inner children must point forward and stay inside the root. At offset 2 of a
                // root with 5 nodes, only -3 and -4 pass; -1 and -2 could make a walk loop, and -5
                // would leave the root.
                if (child < 0 ? (-child <= offset || -child >= root.numNodes)
                              : root.leafBase + child >= leafLimit)
                    return 0;
            }
        }
    }
    return 1;
}

// Checks what the lookups take for granted: enough roots for each phone and position, question
// rows inside the bit table, and walks that end at valid states.
int32_t isSound(const DecisionTree* tree, int32_t numStates)
{
    const DTQuestions& qs = tree->questions;
    if (tree->numPhones < 0 || tree->positionsPerPhone < 1 || qs.bytesPerQuestion < 0 ||
        qs.bitsPerQuestion < 0)
        return 0;
    // A context-vector tree is entered through phone 0 alone, so one row of roots is enough.
    // Otherwise each phone has its own row, unless the shared map below assigns rows.
    int32_t rowsPerPosition = tree->contextVector ? 1 : tree->numPhones;
    if (tree->shared && !tree->contextVector) {
        rowsPerPosition = 0;
        for (int32_t p = 0; p < tree->numPhones; ++p) {
            if (tree->sharedRootMap[p] < 0)
                return 0;
            // The highest row in use decides how many are needed: a map of 0, 0, 1 uses two rows,
            // which at 3 positions per phone takes 6 roots.
            rowsPerPosition = std::max<int32_t>(rowsPerPosition, tree->sharedRootMap[p] + 1);
        }
    }
    if (static_cast<int64_t>(tree->numRoots) <
        static_cast<int64_t>(tree->positionsPerPhone) * rowsPerPosition)
        return 0;
    // The end of each question's row must lie within the table: question 4 at 6 bytes per question
    // needs 30 bytes.
    for (int32_t node = 0; node < tree->numNodes; ++node)
        if (static_cast<int64_t>(tree->questionIndex[node] + 1) * qs.bytesPerQuestion >
            qs.totalBytes)
            return 0;
    return rootsAreSound(tree, numStates);
}

int32_t readRoots(BinFileReader* reader, DecisionTree* tree)
{
    if (tree->numRoots == 0)
        return 1;
    tree->roots = static_cast<DTRoot*>(
        DVKMem_Calloc(static_cast<uint32_t>(tree->numRoots) * sizeof(DTRoot)));
    if (tree->roots == nullptr)
        return 0;
    // Both pointers name the same array, so a change made through the writable one is seen by
    // every lookup, and only roots is freed.
    tree->rootsVolatile = tree->roots;
    for (int32_t i = 0; i < tree->numRoots; ++i) {
        DTRoot& root = tree->roots[i];
        if (!BinFileReader_ReadShort(reader, &root.firstNode) ||
            !BinFileReader_ReadShort(reader, &root.numNodes) ||
            !BinFileReader_ReadUnsignedShort(reader, &root.leafBase))
            return 0;
    }
    return 1;
}

// Reads the fields in file order, stepping over the integers that are not kept. The flags come
// before the arrays because they decide the child width and which optional arrays are present. A
// failure leaves the tree partly filled, for the caller to delete.
int32_t readTree(BinFileReader* reader, DecisionTree* tree)
{
    int32_t ignored = 0;
    unsigned char flags[3] = {};
    DTQuestions& qs = tree->questions;
    if (!BinFileReader_ReadInt(reader, &ignored) ||
        !BinFileReader_ReadInt(reader, &tree->numPhones) ||
        !BinFileReader_ReadInt(reader, &tree->maxStateId) ||
        !BinFileReader_ReadInt(reader, &ignored) ||
        !BinFileReader_ReadInt(reader, &tree->numNodes) ||
        !BinFileReader_ReadInt(reader, &tree->numRoots) ||
        !BinFileReader_ReadInt(reader, &ignored) || !BinFileReader_ReadInt(reader, &ignored) ||
        !BinFileReader_ReadInt(reader, &tree->positionsPerPhone) ||
        !BinFileReader_ReadUnsignedChar(reader, &flags[0]) ||
        !BinFileReader_ReadUnsignedChar(reader, &flags[1]) ||
        !BinFileReader_ReadUnsignedChar(reader, &flags[2]) ||
        !BinFileReader_ReadBoolean(reader, &tree->contextVector) ||
        !BinFileReader_ReadInt(reader, &ignored))
        return 0;
    tree->compressed = flags[0];
    tree->shared = flags[1];
    tree->children16 = flags[2];
    // Phones are 16-bit ids: a tree with more could not be asked about them,
    // and walks over its phones would only count through a file's claim.
    if (tree->numPhones < 0 || tree->numPhones > kMostPhones || tree->numNodes < 0 ||
        tree->numRoots < 0 || tree->numRoots > 0xFFFFFF)
        return 0;
    const uint32_t nodes = static_cast<uint32_t>(tree->numNodes);
    const uint32_t childSize = tree->children16 ? 2 : 1;
    // One bit per node, rounded up to whole bytes: 9 nodes take 2.
    const uint32_t bitBytes = (nodes + 7) / 8;
    if (!readArray(reader, childSize, nodes, &tree->noChildren) ||
        !readArray(reader, childSize, nodes, &tree->yesChildren) ||
        !readArray(reader, 1, nodes, reinterpret_cast<void**>(&tree->questionIndex)))
        return 0;
    // A context-vector tree stores a slot per node in place of the side bits, even when its
    // compressed flag is set.
    if (tree->contextVector) {
        if (!readArray(reader, 1, nodes, reinterpret_cast<void**>(&tree->contextSlots)))
            return 0;
    } else if (tree->compressed &&
               !readArray(reader, 1, bitBytes, reinterpret_cast<void**>(&tree->sideBits))) {
        return 0;
    }
    // Without the shared flag both pointers stay null: no question asks about the centre, and each
    // phone is its own row.
    if (tree->shared &&
        (!readArray(reader, 1, bitBytes, reinterpret_cast<void**>(&tree->centreBits)) ||
         !readArray(reader, 2, static_cast<uint32_t>(tree->numPhones),
                    reinterpret_cast<void**>(&tree->sharedRootMap))))
        return 0;
    if (!readRoots(reader, tree) || !BinFileReader_ReadInt(reader, &qs.totalBytes) ||
        !BinFileReader_ReadInt(reader, &qs.bitOffset) ||
        !BinFileReader_ReadInt(reader, &qs.numQuestions) ||
        !BinFileReader_ReadInt(reader, &qs.bytesPerQuestion) ||
        !BinFileReader_ReadInt(reader, &qs.bitsPerQuestion) || qs.totalBytes < 0)
        return 0;
    return readArray(reader, 1, static_cast<uint32_t>(qs.totalBytes),
                     reinterpret_cast<void**>(&qs.bits));
}

} // namespace

// A return of 1 does not promise a tree: a file with no roots loads successfully and leaves *tree
// null. On 0 everything read so far has been freed and *tree is null as well.
int32_t DecisionTree_LoadFromBinFile(BinFileReader* reader, int32_t numStates,
                                     DecisionTree** tree)
{
    *tree = nullptr;
    auto* loaded = static_cast<DecisionTree*>(DVKMem_Calloc(sizeof(DecisionTree)));
    if (loaded == nullptr)
        return 0;
    if (!readTree(reader, loaded)) {
        DecisionTree_Delete(loaded);
        return 0;
    }
    if (loaded->numRoots == 0) {
        DecisionTree_Delete(loaded);
        return 1;
    }
    if (!isSound(loaded, numStates)) {
        DecisionTree_Delete(loaded);
        return 0;
    }
    *tree = loaded;
    return 1;
}

// Frees only the bit table; the structure itself is a member of the tree.
void DTQuestions_Delete(DTQuestions* questions)
{
    if (questions == nullptr)
        return;
    DVKMem_Free(questions->bits);
    questions->bits = nullptr;
}

// Also cleans up after a failed load, where arrays not yet reached are still null from the zeroed
// allocation and DVKMem_Free has to accept them.
void DecisionTree_Delete(DecisionTree* tree)
{
    if (tree == nullptr)
        return;
    DTQuestions_Delete(&tree->questions);
    DVKMem_Free(tree->roots);
    DVKMem_Free(tree->noChildren);
    DVKMem_Free(tree->yesChildren);
    DVKMem_Free(tree->questionIndex);
    DVKMem_Free(tree->sideBits);
    DVKMem_Free(tree->contextSlots);
    DVKMem_Free(tree->centreBits);
    DVKMem_Free(tree->sharedRootMap);
    DVKMem_Free(tree);
}

// Roots are laid out in rows of positionsPerPhone. With 3 positions, position 1 of row 4 is root
// 13. The row is the phone itself, or its entry in the shared map, so phones with the same entry
// use the same roots. A null tree, or a phone or position out of range, gives -1.
int32_t DecisionTree_GetRootIndex(const DecisionTree* tree, uint16_t phone, int32_t position)
{
    if (tree == nullptr || phone >= tree->numPhones || position < 0 ||
        position >= tree->positionsPerPhone)
        return -1;
    const int32_t row =
        tree->shared && tree->sharedRootMap != nullptr ? tree->sharedRootMap[phone] : phone;
    const int32_t index = position + tree->positionsPerPhone * row;
    return index < tree->numRoots ? index : -1;
}

const DTRoot* DecisionTree_GetRoot(const DecisionTree* tree, uint16_t phone, int32_t position)
{
    const int32_t index = DecisionTree_GetRootIndex(tree, phone, position);
    return index < 0 ? nullptr : &tree->roots[index];
}

// The lookup is the same as DecisionTree_GetRoot, but the result may be written. Such writes are
// not checked again, so they must keep the rules that rootsAreSound tested at load.
DTRoot* DecisionTree_GetRootVolatile(DecisionTree* tree, uint16_t phone, int32_t position)
{
    const int32_t index = DecisionTree_GetRootIndex(tree, phone, position);
    return index < 0 ? nullptr : &tree->rootsVolatile[index];
}

// A plain question holds two phone sets in one row, right contexts from bit 0 and left contexts
// from the middle, and a match on either side answers yes. With 80 bits, phone 5 is bit 45 as left
// context and bit 5 as right. The centre phone takes no part.
int32_t DTQuestions_AskQuestion(const DecisionTree* tree, int32_t node, uint16_t left,
                                uint16_t, uint16_t right)
{
    const int32_t q = tree->questionIndex[node];
    if (left != kDTNoPhone && questionBit(tree, q, left + tree->questions.bitsPerQuestion / 2))
        return 1;
    return right != kDTNoPhone && questionBit(tree, q, right);
}

namespace {

enum class Subject { Left, Centre, Right };

// Whom a compressed question at node asks about.
Subject compressedSubject(const DecisionTree* tree, int32_t node)
{
    if (flagBit(tree->sideBits, node))
        return Subject::Left;
    if (tree->shared && flagBit(tree->centreBits, node))
        return Subject::Centre;
    return Subject::Right;
}

} // namespace

// Only one phone is asked about, so the whole row serves it and no half offset is added. An absent
// phone answers no.
int32_t DTQuestions_AskQuestionCompressedAndShared(const DecisionTree* tree, int32_t node,
                                                   uint16_t left, uint16_t centre,
                                                   uint16_t right)
{
    const Subject asked = compressedSubject(tree, node);
    const uint16_t subject =
        asked == Subject::Left ? left : (asked == Subject::Centre ? centre : right);
    return subject != kDTNoPhone && questionBit(tree, tree->questionIndex[node], subject);
}

// The centre phone picks the root, while the compressed flag picks how each node is answered. A
// null tree or an unknown centre yields kDTNoPhone, because the walk stops before asking anything.
uint16_t DecisionTree_GetLeaf(const DecisionTree* tree, uint16_t left, uint16_t centre,
                              uint16_t right, int32_t position)
{
    return walk(tree, DecisionTree_GetRoot(tree, centre, position), [&](int32_t node) {
        return tree->compressed
                   ? DTQuestions_AskQuestionCompressedAndShared(tree, node, left, centre, right)
                   : DTQuestions_AskQuestion(tree, node, left, centre, right);
    });
}

// Each node names the context slot it asks about, or slot 0 when the tree has no slot table. The
// root is looked up under phone 0.
uint16_t DecisionTree_GetLeafByContext(const DecisionTree* tree, const uint8_t* context,
                                       int32_t length, int32_t position)
{
    return walk(tree, DecisionTree_GetRoot(tree, 0, position), [&](int32_t node) {
        const int32_t slot = tree->contextSlots != nullptr ? tree->contextSlots[node] : 0;
        // A slot beyond the given context, or no context at all, counts as unknown instead of
        // being read.
        const int32_t id = slot < length && context != nullptr ? context[slot] : kDTUnknownContext;
        const int32_t last = tree->questions.bitsPerQuestion - 1;
        const int32_t q = tree->questionIndex[node];
        // The last bit of a row is the answer for an unknown value. With 40 bits, ids 0 to 38 read
        // their own bit, unknown reads bit 39, and other ids answer no, so an ordinary id cannot
        // pick up the unknown answer.
        if (id == kDTUnknownContext)
            return questionBit(tree, q, last);
        return id < last ? questionBit(tree, q, id) : 0;
    });
}

int32_t DecisionTree_GetNumPhones(const DecisionTree* tree)
{
    return tree != nullptr ? tree->numPhones : 0;
}

// Phone 0 counts as having a single position whatever the tree's setting; DecisionTree_ComputeCRC
// relies on this count too.
int32_t DecisionTree_GetNumStatePositions(const DecisionTree* tree, uint16_t phone)
{
    if (tree == nullptr)
        return 0;
    return phone == 0 ? 1 : tree->positionsPerPhone;
}

int32_t DecisionTree_GetNumNodes(const DecisionTree* tree, uint16_t phone, int32_t position)
{
    const DTRoot* root = DecisionTree_GetRoot(tree, phone, position);
    return root != nullptr ? root->numNodes : 0;
}

uint16_t DecisionTree_GetLeafBase(const DecisionTree* tree, uint16_t phone, int32_t position)
{
    const DTRoot* root = DecisionTree_GetRoot(tree, phone, position);
    return root != nullptr ? root->leafBase : kDTNoPhone;
}

namespace {

// Leaves come back as absolute states, inner nodes as negative offsets from the root: with
// leafBase 40, a stored 5 gives 45 and a stored -3 stays -3. A missing root or an offset outside
// it gives 0, which can also be a real state, so check the offset against DecisionTree_GetNumNodes
// first.
int16_t childOf(const DecisionTree* tree, const void* children, uint16_t phone,
                int32_t position, int32_t nodeOffset)
{
    const DTRoot* root = DecisionTree_GetRoot(tree, phone, position);
    if (root == nullptr || nodeOffset < 0 || nodeOffset >= root->numNodes)
        return 0;
    const int32_t child = childAt(tree, children, root->firstNode + nodeOffset);
    return static_cast<int16_t>(child < 0 ? child : root->leafBase + child);
}

} // namespace

int16_t DecisionTree_GetNoChild(const DecisionTree* tree, uint16_t phone, int32_t position,
                                int32_t nodeOffset)
{
    return childOf(tree, tree->noChildren, phone, position, nodeOffset);
}

int16_t DecisionTree_GetYesChild(const DecisionTree* tree, uint16_t phone, int32_t position,
                                 int32_t nodeOffset)
{
    return childOf(tree, tree->yesChildren, phone, position, nodeOffset);
}

// Only stores the number. The leaf check at load uses the caller's numStates and not this value.
void DecisionTree_SetMaxStateId(DecisionTree* tree, int32_t id)
{
    tree->maxStateId = id;
}

int32_t DecisionTree_GetMaxStateId(const DecisionTree* tree)
{
    return tree->maxStateId;
}

int32_t DTQuestions_GetBitOffset(const DecisionTree* tree)
{
    return tree->questions.bitOffset;
}

int32_t DTQuestions_GetNumQuestions(const DecisionTree* tree)
{
    return tree->questions.numQuestions;
}

int32_t DTQuestions_GetTotalBytes(const DecisionTree* tree)
{
    return tree->questions.totalBytes;
}

int32_t DTQuestions_GetNumBytesInQuestion(const DecisionTree* tree)
{
    return tree->questions.bytesPerQuestion;
}

int32_t DTQuestions_GetNumBitsInQuestion(const DecisionTree* tree)
{
    return tree->questions.bitsPerQuestion;
}

// The result depends on the order of the additions, so moving or adding one changes the checksum
// of every tree it touches. Roots are visited by phone and position, which means that roots shared
// by several phones are added once for each. A null tree gives the starting value.
uint32_t DecisionTree_ComputeCRC(const DecisionTree* tree)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (tree == nullptr)
        return crc;
    for (int32_t phone = 0; phone < tree->numPhones; ++phone) {
        const int32_t positions = DecisionTree_GetNumStatePositions(tree, static_cast<uint16_t>(phone));
        crc = DVKCrc_AddInt(static_cast<uint32_t>(positions), crc);
        for (int32_t position = 0; position < positions; ++position) {
            // Root indexes grow with the position: past the first missing
            // root every later one is missing too.
            const DTRoot* root = DecisionTree_GetRoot(tree, static_cast<uint16_t>(phone), position);
            if (root == nullptr)
                break;
            crc = DVKCrc_AddInt(static_cast<uint32_t>(static_cast<int32_t>(root->numNodes)), crc);
            crc = DVKCrc_AddInt(root->leafBase, crc);
            crc = DVKCrc_AddInt(static_cast<uint32_t>(static_cast<int32_t>(root->firstNode)), crc);
        }
    }
    const int32_t childSize = tree->children16 ? 2 : 1;
    const int32_t bitBytes = (tree->numNodes + 7) / 8;
    crc = DVKCrc_AddArray(tree->noChildren, childSize, tree->numNodes, crc);
    crc = DVKCrc_AddArray(tree->yesChildren, childSize, tree->numNodes, crc);
    crc = DVKCrc_AddArray(tree->questionIndex, 1, tree->numNodes, crc);
    crc = DVKCrc_AddArray(tree->questions.bits, 1, tree->questions.totalBytes, crc);
    // This is the condition under which readTree loads the side bits; in other trees the table is
    // absent.
    if (tree->compressed && !tree->contextVector)
        crc = DVKCrc_AddArray(tree->sideBits, 1, bitBytes, crc);
    if (tree->shared) {
        crc = DVKCrc_AddArray(tree->centreBits, 1, bitBytes, crc);
        crc = DVKCrc_AddArray(tree->sharedRootMap, 2, tree->numPhones, crc);
    }
    return crc;
}

namespace {

constexpr int32_t kQuestionRows = 256;   // question indexes are bytes

// The question rows that nodes under centre's roots for the first positions
// ask of one side. Roots of one centre may cover the same nodes: each node
// is asked once.
int32_t rowsAskedOf(const DecisionTree* tree, uint16_t centre, int32_t positions, int32_t side,
                    uint8_t* rows)
{
    constexpr int32_t kMostPositions = 64;
    struct Range {
        int32_t first, end;
    };
    Range ranges[kMostPositions];
    int32_t count = 0;
    // The cap keeps the ranges inside the fixed array, and a position count of zero or less leaves
    // no range at all.
    positions = std::min({positions, tree->positionsPerPhone, kMostPositions});
    for (int32_t position = 0; position < positions; ++position) {
        const DTRoot* root = DecisionTree_GetRoot(tree, centre, position);
        if (root != nullptr && root->numNodes > 0)
            ranges[count++] = {root->firstNode, root->firstNode + root->numNodes};
    }
    // Sorting by first node lets one marker, done, skip overlaps. For runs 10 to 20 and 15 to 25,
    // ends excluded, the second resumes at node 20; a run wholly inside an earlier one adds
    // nothing.
    std::sort(ranges, ranges + count, [](const Range& a, const Range& b) { return a.first < b.first; });
    bool seen[kQuestionRows] = {};
    int32_t done = 0;   // nodes below this were asked already
    for (int32_t r = 0; r < count; ++r) {
        for (int32_t node = std::max(ranges[r].first, done); node < ranges[r].end; ++node) {
            // A plain question asks both sides; a compressed one its subject.
            if (tree->compressed) {
                const Subject asked = compressedSubject(tree, node);
                // Questions about the centre match neither side and are skipped: the centre is
                // fixed here, so their answer is the same for every context phone.
                if (asked != (side == kDTLeftContext ? Subject::Left : Subject::Right))
                    continue;
            }
            seen[tree->questionIndex[node]] = true;
        }
        done = std::max(done, ranges[r].end);
    }
    // Each row is listed once, in rising order, however many nodes ask it, so rows never needs
    // more than kQuestionRows entries.
    int32_t numRows = 0;
    for (int32_t q = 0; q < kQuestionRows; ++q)
        if (seen[q])
            rows[numRows++] = static_cast<uint8_t>(q);
    return numRows;
}

} // namespace

// Phones that answer every question asked of this side alike take the same path at these
// positions, so they can share a class. Fills classOf[p] for p below count and returns the number
// of classes, 0 for an empty range or -1 on failure. classOf is written only on success.
int32_t DecisionTree_GroupContextPhones(const DecisionTree* tree, uint16_t centre, int32_t positions,
                                        int32_t side, int32_t count, uint16_t* classOf)
{
    if (count <= 0)
        return 0;
    // 65535 is no phone, which no question answers yes.
    if (count > kDTNoPhone)
        return -1;
    uint8_t rows[kQuestionRows];
    const int32_t numRows = rowsAskedOf(tree, centre, positions, side, rows);
    // A plain question keeps its left-context phones in its upper half.
    const int32_t offset =
        !tree->compressed && side == kDTLeftContext ? tree->questions.bitsPerQuestion / 2 : 0;
    // A phone's answers to the rows, one bit a row, in as few words as hold them.
    const int32_t words = std::max(1, (numRows + 63) / 64);
    const auto n = static_cast<uint32_t>(count);
    auto* signatures = static_cast<uint64_t*>(DVKMem_Calloc(n * static_cast<uint32_t>(words) * 8));
    auto* ids = static_cast<uint16_t*>(DVKMem_Calloc(n * sizeof(uint16_t)));
    if (signatures == nullptr || ids == nullptr) {
        DVKMem_Free(signatures);
        DVKMem_Free(ids);
        return -1;
    }
    auto signatureOf = [&](uint16_t p) { return signatures + static_cast<size_t>(p) * static_cast<size_t>(words); };
    for (int32_t p = 0; p < count; ++p) {
        uint64_t* signature = signatureOf(static_cast<uint16_t>(p));
        for (int32_t r = 0; r < numRows; ++r)
            if (questionBit(tree, rows[r], p + offset))
                signature[r / 64] |= uint64_t{1} << (r % 64);
    }
    auto same = [&](uint16_t a, uint16_t b) {
        return std::equal(signatureOf(a), signatureOf(a) + words, signatureOf(b));
    };
    // Phones in ids, each finding the first phone of its signature in an
    // open table (twice the phones, a power of two): classes come numbered
    // by first phone.
    uint32_t slots = 2;
    // 100 phones get 256 slots. At least half the table stays empty, which is what ends the
    // probing loop below, and the power of two lets a mask wrap the slot number.
    while (slots < 2 * n)
        slots *= 2;
    auto* table = static_cast<uint16_t*>(DVKMem_Calloc(slots * sizeof(uint16_t)));
    if (table == nullptr) {
        DVKMem_Free(signatures);
        DVKMem_Free(ids);
        return -1;
    }
    // Zero can mark a free slot because phones are stored one higher. The limit on count keeps the
    // largest stored value at 65535, which still fits 16 bits.
    constexpr uint16_t kEmpty = 0;   // slots hold phone + 1
    int32_t classes = 0;
    for (int32_t p = 0; p < count; ++p) {
        const uint64_t* signature = signatureOf(static_cast<uint16_t>(p));
        uint64_t hash = 0;
        for (int32_t w = 0; w < words; ++w)
            hash = (hash ^ signature[w]) * 0x9E3779B97F4A7C15ull;
        uint32_t slot = static_cast<uint32_t>(hash >> 32) & (slots - 1);
        // The hash only chooses where to start. Full signatures are compared, so two phones whose
        // hashes collide still get separate classes.
        while (table[slot] != kEmpty && !same(static_cast<uint16_t>(table[slot] - 1), static_cast<uint16_t>(p)))
            slot = (slot + 1) & (slots - 1);
        // A free slot means that the signature is new and opens the next class. Signatures A, B,
        // A, C, B give classes 0, 1, 0, 2, 1.
        if (table[slot] == kEmpty) {
            table[slot] = static_cast<uint16_t>(p + 1);
            ids[p] = static_cast<uint16_t>(classes++);
        } else {
            ids[p] = ids[table[slot] - 1];
        }
    }
    std::copy(ids, ids + count, classOf);
    DVKMem_Free(table);
    DVKMem_Free(signatures);
    DVKMem_Free(ids);
    return classes;
}
