// Acoustic model files for tests, benchmarks and fuzz seeds: an AcousticModelSpec (sizes, covariance
// type, storage form, optional blocks) becomes the list of typed records of a
// model sub-file, each named by the loading step it belongs to ("5.numStates",
// "29.means"), so a test can change, drop or cut records before writing them
// into an archive. Values the description leaves open are seeded; what follows from
// the sizes (offsets, row counts, sorted model-to-state rows) is derived.
// acoustic_model_writer.h writes them into a test's fixture archive.
//
// Header-only: it calls the engine runtime, which the shared support library
// does not link.
#pragma once

#include "core/brevit/runtime/bin_file_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// One typed record: a 4-byte word, a counted array or a counted string.
struct AcousticRecord {
    // Kind picks the payload that write() reads: word for Word, bytes with elementSize for Array,
    // text for String. The other fields of a record are ignored.
    enum Kind { Word, Array, String };
    std::string name;
    Kind kind = Word;
    int32_t word = 0;
    // Starts at 1, so count() divides by a nonzero number even for word and string records.
    uint32_t elementSize = 1;
    std::vector<uint8_t> bytes;
    std::string text;

    // Whole elements only: 6 bytes with elementSize 2 give 3. Bytes trimmed by hand to a partial
    // element lower the count by rounding down.
    uint32_t count() const { return static_cast<uint32_t>(bytes.size() / elementSize); }
};

// An ordered, editable list of records. The order of the vector is the order of writing, and names
// serve lookup only; write() does not put them in the file. Names are not checked for duplicates,
// and a lookup finds the first match.
class AcousticModelRecords {
public:
    std::vector<AcousticRecord> records;

    void word(const std::string& name, int32_t value)
    {
        AcousticRecord r;
        r.name = name;
        r.word = value;
        records.push_back(r);
    }

    // Copies the raw memory of the elements in host byte order, so T must be trivially copyable.
    // Of the type only its size is kept; signedness is lost.
    template <typename T>
    void array(const std::string& name, const std::vector<T>& values)
    {
        AcousticRecord r;
        r.name = name;
        r.kind = AcousticRecord::Array;
        r.elementSize = sizeof(T);
        r.bytes.resize(values.size() * sizeof(T));
        // data() of an empty vector may be null, and memcpy must not get a null pointer even for
        // zero bytes.
        if (!values.empty())
            std::memcpy(r.bytes.data(), values.data(), r.bytes.size());
        records.push_back(r);
    }

    void string(const std::string& name, const std::string& text)
    {
        AcousticRecord r;
        r.name = name;
        r.kind = AcousticRecord::String;
        r.text = text;
        records.push_back(r);
    }

    bool has(const std::string& name) const { return find(name) != records.size(); }

    // Throws std::out_of_range for a name that is not there.
    size_t index(const std::string& name) const
    {
        // find() returns records.size() when nothing matches; here that becomes an exception, so a
        // mistyped name in a test fails at once instead of editing nothing.
        const size_t i = find(name);
        if (i == records.size())
            throw std::out_of_range("no record " + name);
        return i;
    }

    // The reference points into the vector, so adding or dropping records afterwards invalidates
    // it.
    AcousticRecord& at(const std::string& name) { return records.at(index(name)); }

    // Replaces a word record's value.
    AcousticModelRecords& set(const std::string& name, int32_t value)
    {
        // The kind is not changed or checked. On an array or string record this sets a field that
        // write() ignores, and the file stays the same.
        at(name).word = value;
        return *this;
    }

    // Replaces an array record's elements (element size from T).
    template <typename T>
    AcousticModelRecords& setArray(const std::string& name, const std::vector<T>& values)
    {
        // The kind stays as it was, so the record must already be an array. A different T also
        // changes the element size written: uint8_t values put in place of uint16_t ones give a
        // file with one-byte elements.
        AcousticRecord& r = at(name);
        r.elementSize = sizeof(T);
        r.bytes.resize(values.size() * sizeof(T));
        if (!values.empty())
            std::memcpy(r.bytes.data(), values.data(), r.bytes.size());
        return *this;
    }

    // Removes the first record of that name, so the next record moves up into its place in the
    // stream. Throws like index() when the name is not there.
    AcousticModelRecords& drop(const std::string& name)
    {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(index(name)));
        return *this;
    }

    // Keeps the first count records.
    AcousticModelRecords& cut(size_t count)
    {
        // Without the minimum, a count beyond the end would make resize() append default records,
        // which are words of value 0.
        records.resize(std::min(count, records.size()));
        return *this;
    }

    // Writes the records in order; true only when the writer returned 1 for each of them.
    bool write(BinFileWriter* w) const
    {
        // Once ok is false, the && in each case skips the writer call, so nothing more is written
        // after the first failure although the loop runs on.
        bool ok = true;
        for (const AcousticRecord& r : records) {
            switch (r.kind) {
            case AcousticRecord::Word:
                ok = ok && BinFileWriter_WriteInt(w, r.word) == 1;
                break;
            case AcousticRecord::Array:
                // An empty array is still a record: the writer is called with a null pointer and
                // count 0, so the records after it keep their place.
                ok = ok && BinFileWriter_WriteArray(w, r.bytes.empty() ? nullptr : r.bytes.data(),
                                                    r.count(), r.elementSize) == 1;
                break;
            case AcousticRecord::String:
                // Only a character pointer is passed, without a length, so the text must not
                // contain a zero byte.
                ok = ok && BinFileWriter_WriteString(w, r.text.c_str()) == 1;
                break;
            }
        }
        return ok;
    }

private:
    // Linear search for the first record of that name. The size of the list means not found, which
    // has() and index() both rely on.
    size_t find(const std::string& name) const
    {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].name == name)
                return i;
        return records.size();
    }
};

// The stored state-tying tree. Roots are (first node, node count, leaf base).
struct AcousticTreeSpec {
    // Above 0 this also sets the phoneme count in acousticModelRecords(); at 0 three phonemes are
    // assumed there.
    int32_t phones = 0;
    int32_t positions = 1;
    int32_t maxStateId = 0;
    bool compressed = false;
    bool shared = false;
    // Chooses the element size of the child arrays: 16 bits as held here, or 8 bits through
    // narrow().
    bool children16 = false;
    // Takes precedence over compressed in append(): slots are then written and sideBits are not.
    bool contextVector = false;
    // Parallel arrays with one entry per node, as is questionIndex. append() takes the node count
    // from no alone, so the lengths must be kept equal by hand.
    std::vector<int16_t> no, yes;
    std::vector<uint8_t> questionIndex;
    std::vector<uint8_t> slots;        // context-vector mode
    std::vector<uint8_t> sideBits;     // compressed questions
    std::vector<uint8_t> centreBits;   // shared roots
    std::vector<int16_t> sharedMap;
    // The fixtures below hold one root per phone and position, or per shared phone and position: 3
    // x 2 = 6 in tree A, 2 x 2 = 4 in tree B and 1 x 2 = 2 in tree C.
    std::vector<std::array<int32_t, 3>> roots;
    // Divides the size of questionBits to give the question count, so the two must change
    // together.
    int32_t bytesPerQuestion = 1;
    int32_t bitsPerQuestion = 8;
    int32_t bitOffset = 0;
    std::vector<uint8_t> questionBits;

    // No roots: the model has no tree.
    static AcousticTreeSpec none() { return AcousticTreeSpec{}; }

    // Three phones, two positions, plain questions over 8-bit rows.
    static AcousticTreeSpec treeA()
    {
        AcousticTreeSpec t;
        t.phones = 3;
        t.positions = 2;
        t.maxStateId = 7;
        // A root with n nodes has n + 1 leaves, and the leaf bases follow from that. The third
        // root has 1 node and base 1, so it takes ids 1 and 2 and the next root starts at 3. The
        // fifth has 2 nodes and base 4, takes 4 to 6, and the last root starts at 7, which is
        // maxStateId.
        t.roots = {{0, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 0, 3}, {1, 2, 4}, {0, 0, 7}};
        t.questionIndex = {0, 1, 0};
        t.no = {0, -1, 1};
        t.yes = {1, 0, 2};
        // Two one-byte rows make two questions, which covers the largest questionIndex, 1.
        t.questionBits = {0x24, 0x40};
        return t;
    }

    // Compressed questions over 3-bit rows, shared roots, 16-bit children.
    static AcousticTreeSpec treeB()
    {
        AcousticTreeSpec t;
        t.phones = 3;
        t.positions = 2;
        t.maxStateId = 4;
        t.compressed = true;
        t.shared = true;
        // The children below would fit 8 bits too; the flag makes this tree use the 16-bit form
        // that tree A does not.
        t.children16 = true;
        // Phones 1 and 2 share entry 1, so three phones need roots for only two.
        t.sharedMap = {0, 1, 1};
        // The third root has 2 nodes and base 1, so its leaves take ids 1 to 3 and the last root
        // starts at 4, which is maxStateId.
        t.roots = {{0, 0, 0}, {0, 0, 0}, {0, 2, 1}, {0, 0, 4}};
        t.questionIndex = {0, 1};
        t.no = {0, 1};
        t.yes = {-1, 2};
        t.sideBits = {0x02};
        t.centreBits = {0x01};
        t.bitsPerQuestion = 3;
        t.questionBits = {0x04, 0x02};
        return t;
    }

    // Context-vector form: one phone, two positions.
    static AcousticTreeSpec treeC()
    {
        AcousticTreeSpec t;
        t.phones = 1;
        t.positions = 2;
        t.maxStateId = 20;
        t.contextVector = true;
        // The leaf bases leave a gap: the first root has three leaves from 10 on, and the second
        // starts at 20.
        t.roots = {{0, 2, 10}, {0, 0, 20}};
        t.questionIndex = {0, 1};
        t.no = {0, 1};
        t.yes = {-1, 2};
        t.slots = {1, 0};
        t.questionBits = {0x81, 0x04};
        return t;
    }

    // Adds the step 30 records: fourteen words, the node arrays, the optional arrays, three words
    // per root and last the question table. Which optional arrays appear must agree with the flags
    // written just before them. A tree without roots still gets its words and empty arrays, only
    // without root records.
    void append(AcousticModelRecords& r) const
    {
        const int32_t nodes = static_cast<int32_t>(no.size());
        r.word("30.leading", phones);
        r.word("30.phones", phones);
        r.word("30.maxStateId", maxStateId);
        r.word("30.reserved1", 0);
        r.word("30.nodes", nodes);
        r.word("30.rootCount", static_cast<int32_t>(roots.size()));
        r.word("30.reserved2", 0);
        r.word("30.reserved3", 0);
        r.word("30.positions", positions);
        r.word("30.compressed", compressed);
        r.word("30.shared", shared);
        r.word("30.children16", children16);
        r.word("30.contextVector", contextVector);
        r.word("30.reserved4", 0);
        // Both forms use the same two names, so a test can address the children without knowing
        // their width.
        if (children16) {
            r.array("30.no", no);
            r.array("30.yes", yes);
        } else {
            r.array("30.no", narrow(no));
            r.array("30.yes", narrow(yes));
        }
        r.array("30.questionIndex", questionIndex);
        if (contextVector)
            r.array("30.slots", slots);
        else if (compressed)
            r.array("30.sideBits", sideBits);
        if (shared) {
            r.array("30.centreBits", centreBits);
            r.array("30.sharedMap", sharedMap);
        }
        for (size_t i = 0; i < roots.size(); ++i) {
            const std::string n = "30.root" + std::to_string(i);
            r.word(n + ".first", roots[i][0]);
            r.word(n + ".count", roots[i][1]);
            r.word(n + ".base", roots[i][2]);
        }
        r.word("30.totalBytes", static_cast<int32_t>(questionBits.size()));
        r.word("30.bitOffset", bitOffset);
        // Derived, so the count fits the table: 2 bytes at 1 byte per question give 2. The test
        // for a positive divisor lets a spec write bytesPerQuestion 0 without dividing by zero
        // here.
        r.word("30.questions",
               bytesPerQuestion > 0 ? static_cast<int32_t>(questionBits.size()) / bytesPerQuestion
                                    : 0);
        r.word("30.bytesPerQuestion", bytesPerQuestion);
        r.word("30.bitsPerQuestion", bitsPerQuestion);
        r.array("30.questionBits", questionBits);
    }

private:
    // Keeps the low 8 bits of each child, so values must lie in -128 to 127: 200 would become -56.
    // Trees with larger children need children16.
    static std::vector<int8_t> narrow(const std::vector<int16_t>& v)
    {
        std::vector<int8_t> out;
        for (int16_t x : v)
            out.push_back(static_cast<int8_t>(x));
        return out;
    }
};

// How component means (and their weights) are stored.
enum class AcousticStorage { Bytes, InnerProduct, HareTurtle };

// The vector quantization block of step 31. The tables are written as given, without a check
// against codebookSize, elementCount or norms, so a test that fills them must keep the sizes in
// step.
struct AcousticVQSpec {
    int32_t codebookSize = 2;
    int32_t elementCount = 8;      // codeword bytes (32-bit words x 4 with inner-product VQ)
    bool clustered = false;
    bool innerProduct = false;
    int32_t norms = 4;             // inner-product VQ: 16-bit norms
    int32_t offset = 0;
    int32_t multiplier = 1;
    int32_t shift = 0;
    // Given tables; the defaults above are used when empty.
    std::vector<int32_t> dimensionBounds, codewordBounds, codebookOffsets;
    std::vector<uint8_t> codebook;     // bytes (four per word with inner-product VQ)
    std::vector<uint16_t> normTable;
    std::vector<uint8_t> labels;       // streams per component

    // Six streams of four dimensions with 256 codewords each (24 dimensions),
    // the form of the packed precompute; codebook and labels left to fill.
    static AcousticVQSpec sixStreamsOfFour(bool innerProduct, bool clustered)
    {
        AcousticVQSpec v;
        v.codebookSize = 6;
        // 6 streams x 256 codewords x 4 bytes = 6144 bytes.
        v.elementCount = 6 * 256 * 4;
        v.innerProduct = innerProduct;
        v.clustered = clustered;
        v.norms = 0;   // computed at load from the packed codewords
        // Seven entries for six streams, since stream k runs from entry k up to entry k + 1. The
        // last entries are the totals: 24 dimensions, 1536 codewords and 6144 bytes, the same as
        // elementCount.
        for (int32_t k = 0; k <= 6; ++k) {
            v.dimensionBounds.push_back(4 * k);
            v.codewordBounds.push_back(256 * k);
            v.codebookOffsets.push_back(1024 * k);
        }
        return v;
    }
};

// The input of acousticModelRecords(), which reads it and does not change it. The defaults form a
// consistent small model: 8 states to match tree A's largest id 7, 2 components each, 36
// dimensions, one weight row per component. Fields are not checked against each other, so a test
// can describe an inconsistent file on purpose, but must otherwise change dependent fields
// together.
struct AcousticModelSpec {
    bool noParameters = false;
    int32_t states = 8;
    int32_t componentsPerState = 2;
    std::vector<uint32_t> offsets;     // derived from componentsPerState when empty
    bool offsets32 = false;
    // One component per state, with no offsets record written. A given offsets vector still
    // decides components(), so leave it empty here.
    bool singleComponent = false;
    int32_t dim = 36;
    int32_t scoringDim = -1;           // dim when negative
    int32_t covType = 4;
    AcousticStorage storage = AcousticStorage::Bytes;
    bool fourBitMeans = false;
    bool fourBitWeights = false;
    bool byteWeights = false;
    bool laplacian = false;
    bool threshold = false;
    bool backoff = false;
    int32_t nonEst = 0;
    bool companions = true;            // inner-product companions
    // Words per component in the vector array. 18 fits the default dimension: 2 x ((36 + 3) / 4) =
    // 2 x 9. It is not derived, so it has to change with dim.
    int32_t htLength = 18;
    int32_t scoredStates = -1;         // states when negative
    int32_t firstAdaptableState = 0;
    int32_t multiplier = 100;
    int32_t partialThreshold = 0;
    int32_t backoffPenalty = 0;
    int32_t rounding = 128;
    int32_t shift = 6;
    int16_t ceiling = 16000;
    int32_t distanceCeiling = 32767;
    uint8_t lowFeature = 0;
    uint8_t highFeature = 255;
    uint8_t minConverted = 0;
    uint8_t maxConverted = 255;
    bool conversion = false;
    int32_t conversionShift = 0;
    int32_t conversionOffset = 0;
    uint16_t silenceState = 0;
    uint16_t silenceModel = 0;
    uint16_t fillerState = 65535;
    bool hasFiller = false;
    bool silenceUsesFiller = false;
    int16_t garbageOffset = 0;
    bool warpIndexSet = false;
    int32_t warpIndex = 0;
    uint32_t modelConstant1 = 0x12345678;
    uint32_t modelConstant2 = 0x9ABCDEF0;
    bool secondConstant = false;
    bool modelOption = false;
    bool adaptable = false;
    // Adaptation words: MAP enable, the fixed-point weight of one frame,
    // the posterior weight table indexed by score difference, the largest
    // inverse variance, the variance scale, restriction to base states and
    // filler accumulation.
    bool mapEnable = false;
    int32_t countUnit = 5;
    // Its size is written in step 14 and its elements in step 28, both from this vector.
    std::vector<uint16_t> posteriorWeights = {0, 1, 2};
    uint16_t largestInvVariance = 77;
    int32_t varianceScale = 1;
    bool baseStatesOnly = false;
    bool fillerAccumulation = false;
    bool daMode = false;
    bool phonemeRecognition = true;
    // The seeded values depend only on this and on how many draws come before them, so equal specs
    // give equal records.
    uint32_t seed = 1;

    // Values; seeded when empty. Means: K x mean-row stride bytes (or the
    // inner-product / Hare-Turtle words); weights: rows x stride elements.
    std::vector<uint8_t> means;
    // A given vector is written whatever covType says; only the seeded fallback follows varRows().
    std::vector<uint32_t> weights;
    // One per weight row, not per component: with covType 3 that is one per state.
    std::vector<int32_t> constants;
    std::vector<std::vector<uint16_t>> modelRows;  // derived from tree A when empty
    // Hare/Turtle arrays and inner-product companions; seeded when empty.
    std::vector<uint32_t> htValues, htVectors, htWeights;
    // The first list is written only with companions set, the second only with threshold set, and
    // neither for a Laplacian model; otherwise their records are empty.
    std::vector<int32_t> companions1, companions2;

    // Optional blocks.
    bool unscaling = false;
    bool tiedTable = false;
    bool triphoneIndex = false;
    // Full-table entries; a pattern of state (model) ids when empty.
    std::vector<uint16_t> tiedTableEntries;
    std::vector<uint16_t> triphoneIndexEntries;
    // Phoneme names; "sil", "ph1", "ph2", ... when empty.
    std::vector<std::string> phonemeNames;
    bool componentBytes = false;
    bool stateBytes = false;
    int32_t auxLength = 0;
    bool vq = false;
    AcousticVQSpec vqSpec;
    bool mllr = false;
    // Negative writes no extra records. From 0 up it is the count word, and the array that follows
    // has one element more.
    int32_t mllrExtra = -1;
    // The MLLR block: prior weight numerator and denominator, class count,
    // prior on, identity prior, inverse regression, a class per state
    // (signed bytes; class 1 for every state when empty).
    int32_t mllrNumerator = 1;
    int32_t mllrDenominator = 2;
    int32_t mllrClassCount = 3;
    bool mllrPrior = false;
    bool mllrIdentityPrior = false;
    int32_t mllrInverse = 4;
    // The MLLR-applied byte: a factory model with no transform writes false.
    bool mllrApplied = true;
    std::vector<int8_t> mllrClasses;            // with parameter word 700: the extra array's count - 1
    bool dynamicSilence = false;
    bool addedModels = false;
    // Added phones follow the phonemes; each gets the row of its added
    // states after the trained rows, and the scored states cover them.
    int32_t addedPhones = 2;
    int32_t addedBase = -1;            // the phoneme count when negative
    // Inclusive. A value below the base gives no added phones, and the count of added states is
    // held at 0.
    int32_t addedLast = -1;            // base + addedPhones - 1 when negative
    // False leaves the added states counted in scoredStates but writes no model rows for them.
    bool addedRows = true;
    bool shortlist = false;
    int32_t shortlistClusters = 2;
    std::vector<uint8_t> shortlistCentroids;   // clusters x dimension; seeded when empty
    std::vector<uint8_t> shortlistEntries;     // clusters x ceil(states / 2); 0x10 when empty
    std::vector<uint8_t> silenceInitialMean;   // 60 in every dimension when empty
    std::vector<uint8_t> silenceCurrentMean;   // 50 in every dimension when empty
    AcousticTreeSpec tree = AcousticTreeSpec::treeA();

    // Given offsets win over the other fields because their last entry is the total. Otherwise the
    // count is states, or states x componentsPerState: 8 x 2 = 16 with the defaults.
    int32_t components() const
    {
        if (!offsets.empty())
            return static_cast<int32_t>(offsets.back());
        return singleComponent ? states : states * componentsPerState;
    }
    // Bytes per mean row. Two 4-bit values share a byte and an odd last one takes a byte of its
    // own: dimension 25 gives 13.
    int32_t meanStride() const { return fourBitMeans ? (dim + 1) / 2 : dim; }
    int32_t varStride() const { return fourBitWeights ? (dim + 1) / 2 : dim; }
    // Weight rows by covariance type: one for the whole model, one per state or one per component.
    // Other types, 5 among them, have no rows, and so no seeded weights or constants.
    int32_t varRows() const
    {
        switch (covType) {
        case 2:
            return 1;
        case 3:
            return states;
        case 4:
            return components();
        default:
            return 0;
        }
    }
};

namespace acoustic_writer_detail {

// A linear congruential generator. Unsigned arithmetic wraps by definition, so the sequence is the
// same on every platform. The low bits of such a generator repeat quickly, so the low 8 are
// dropped and 24 bits returned. From state 1 the new state is 1103527590 and the result 4310654.
inline uint32_t next(uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFFFF;
}

inline std::vector<std::vector<uint16_t>> defaultRows(int32_t states)
{
    std::vector<std::vector<uint16_t>> rows = {{0, 0}, {1, 3}, {2, 3}, {4, 7}, {5, 7}, {6, 7}};
    // Folds the ids into the given state count, and the maximum avoids a remainder by 0. With 4
    // states {4, 7} becomes {0, 3} and {5, 7} becomes {1, 3}, which is already there; the caller
    // removes such duplicates.
    for (auto& row : rows)
        for (auto& s : row)
            s = static_cast<uint16_t>(s % std::max(states, 1));
    return rows;
}

} // namespace acoustic_writer_detail

// The records of one model sub-file.
inline AcousticModelRecords acousticModelRecords(const AcousticModelSpec& spec)
{
    using namespace acoustic_writer_detail;
    AcousticModelRecords r;
    // One running seed for the whole function. Supplying weights, constants or means skips their
    // draws and so changes the values seeded after them; inserting a new draw does the same for
    // every later one.
    uint32_t seed = spec.seed;
    // With this set the sub-file consists of this one word.
    r.word("2.noParameters", spec.noParameters);
    if (spec.noParameters)
        return r;
    const int32_t S = spec.states;
    const int32_t K = spec.components();
    const int32_t D = spec.dim;
    const int32_t M = spec.meanStride();
    const bool ip = spec.storage == AcousticStorage::InnerProduct;
    const bool ht = spec.storage == AcousticStorage::HareTurtle;
    std::vector<std::vector<uint16_t>> rows =
        spec.modelRows.empty() ? defaultRows(S) : spec.modelRows;
    // Sorting comes first because std::unique removes only neighbouring duplicates. With 4 states
    // the six default rows shrink to four.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Taken from the first row after sorting, so all rows must have the same length.
    const int32_t perModel = rows.empty() ? 2 : static_cast<int32_t>(rows[0].size());
    // Added phones start after the phonemes. With tree A and two added phones the base is 3, the
    // last 3 + 2 - 1 = 4, and the added states number 2 x 2 = 4.
    const int32_t addedBase =
        spec.addedBase >= 0 ? spec.addedBase : (spec.tree.phones > 0 ? spec.tree.phones : 3);
    const int32_t addedLast = spec.addedLast >= 0 ? spec.addedLast : addedBase + spec.addedPhones - 1;
    const int32_t addedStates = spec.addedModels ? perModel * std::max(addedLast - addedBase + 1, 0) : 0;
    // Appended after the sort, so they stay behind the trained rows. The state ids go on from S:
    // with 8 states the two added rows are {8, 9} and {10, 11}.
    if (spec.addedModels && spec.addedRows)
        for (int32_t p = addedBase; p <= addedLast; ++p) {
            std::vector<uint16_t> row;
            for (int32_t s = 0; s < perModel; ++s)
                row.push_back(static_cast<uint16_t>(S + perModel * (p - addedBase) + s));
            rows.push_back(row);
        }
    // Covers trained and added states unless given: 8 + 4 = 12 in that example.
    const int32_t scored = spec.scoredStates < 0 ? S + addedStates : spec.scoredStates;

    // The flags of step 3 announce blocks that come much later: mllr step 32, vq step 31,
    // shortlist step 35 and addedModels step 34. Each is written under the same spec field as its
    // block, so changing a flag with set() alone makes the file contradict itself.
    r.word("3.mllr", spec.mllr);
    r.word("3.adaptable", spec.adaptable);
    // Some record names differ from the spec field they carry. This one holds mapEnable,
    // 14.adaptationValue holds countUnit, 15.globalVariance holds largestInvVariance, 18.sixth
    // holds fillerAccumulation and 21.flag holds baseStatesOnly.
    r.word("3.fastDecoderOption", spec.mapEnable);
    r.word("3.vq", spec.vq);
    r.word("3.daMode", spec.daMode);
    r.word("3.shortlist", spec.shortlist);
    r.word("3.phonemeRecognition", spec.phonemeRecognition);
    r.word("3.addedModels", spec.addedModels);
    r.word("3.modelOption", spec.modelOption);
    r.word("3.innerProduct", ip);
    r.word("3.hareTurtle", ht);
    r.word("4.fastDecoderValue", 3);
    r.word("4.nonEst", spec.nonEst);
    r.word("4.threshold", spec.threshold);
    r.word("4.backoff", spec.backoff);
    r.word("5.multiplier", spec.multiplier);
    r.word("5.partialThreshold", spec.partialThreshold);
    r.word("5.backoffPenalty", spec.backoffPenalty);
    r.word("5.numStates", S);
    r.word("5.scoredStates", scored);
    r.word("5.firstAdaptableState", spec.firstAdaptableState);
    // Fixed values tied to no spec field; a test that needs others changes the record with set().
    r.word("6.value1", 11);
    r.word("6.value2", 12);
    r.word("6.value3", 13);
    r.word("6.statesPerModel", perModel);
    r.word("6.featureDim", D);
    r.word("6.scoringDim", spec.scoringDim < 0 ? D : spec.scoringDim);
    r.word("7.fourBitMeans", spec.fourBitMeans);
    r.word("7.fourBitWeights", spec.fourBitWeights);
    r.word("7.byteWeights", spec.byteWeights);
    r.word("8.meanStride", M);
    r.word("8.varStride", spec.varStride());
    // Words per row at four byte-sized dimensions each, rounded up: 36 gives 9 and 37 gives 10.
    // Written for every storage form.
    r.word("8.ipStride", (D + 3) / 4);
    r.word("8.htLength", ht ? spec.htLength : 0);
    r.word("9.ceiling", spec.ceiling);
    r.word("9.distanceCeiling", spec.distanceCeiling);
    r.word("9.components", K);
    r.word("10.varRows", spec.varRows());
    r.word("10.rounding", spec.rounding);
    r.word("10.shift", spec.shift);
    r.word("10.invVarScale", spec.varianceScale);
    r.word("11.covType", spec.covType);
    r.word("12.tiedStateOption", spec.tiedTable);
    r.word("12.fullTiedTable", spec.tiedTable);
    // Must equal the element count of 25.fullTiedTable, so both places make the same choice
    // between the given entries and 27 per state position, 54 for rows of two states.
    r.word("12.fullTiedTableLength",
           !spec.tiedTable ? 0
           : spec.tiedTableEntries.empty() ? 27 * perModel
                                           : static_cast<int32_t>(spec.tiedTableEntries.size()));
    r.word("13.triphoneIndex", spec.triphoneIndex);
    // The same pairing with 25.triphoneIndex, whose default has 27 entries.
    r.word("13.triphoneIndexLength",
           !spec.triphoneIndex ? 0
           : spec.triphoneIndexEntries.empty()
               ? 27
               : static_cast<int32_t>(spec.triphoneIndexEntries.size()));
    // Counted after duplicates are removed and added rows appended, so that this times
    // statesPerModel is the length of 26.modelToState: 6 x 2 = 12 by default.
    r.word("13.phoneModels", static_cast<int32_t>(rows.size()));
    r.word("13.silenceState", spec.silenceState);
    r.word("13.silenceModel", spec.silenceModel);
    r.word("13.specialPhoneme", 0);
    r.word("13.specialStateCount", 1);
    r.word("14.modelConstant1", static_cast<int32_t>(spec.modelConstant1));
    r.word("14.adaptationValue", spec.countUnit);
    r.word("14.phoneListCount", static_cast<int32_t>(spec.posteriorWeights.size()));
    r.word("15.frameFlag", 0);
    r.word("15.bestScore", 0);
    r.word("15.bestState", 65535);
    r.word("15.laplacian", spec.laplacian);
    r.word("15.crcFlag", 1);
    r.word("15.globalVariance", spec.largestInvVariance);
    r.word("16.lowFeature", spec.lowFeature);
    r.word("16.highFeature", spec.highFeature);
    r.word("16.minConverted", spec.minConverted);
    r.word("16.maxConverted", spec.maxConverted);
    r.word("17.conversion", spec.conversion);
    r.word("17.spare", 9);
    r.word("17.conversionShift", spec.conversionShift);
    r.word("17.conversionOffset", spec.conversionOffset);
    r.word("18.filler", spec.hasFiller);
    r.word("18.companions", spec.companions);
    r.word("18.stateBytes", spec.stateBytes);
    r.word("18.unscaling", spec.unscaling);
    r.word("18.featureMask", 0);
    r.word("18.sixth", spec.fillerAccumulation);
    r.word("19.value", 21);
    r.word("19.phonemes", spec.tree.phones > 0 ? spec.tree.phones : 3);
    r.word("19.auxLength", spec.auxLength);
    r.word("19.unscalingShift", spec.unscaling ? 4 : 0);
    r.word("19.unscalingOffset", spec.unscaling ? 8 : 0);
    r.word("19.unscalingValue", 0);
    if (spec.unscaling) {
        std::vector<int32_t> base(static_cast<size_t>(D)), scale(static_cast<size_t>(D));
        for (int32_t d = 0; d < D; ++d) {
            // Both tables differ in every dimension, for example 30 and 4 at dimension 3, so
            // reading the wrong dimension changes the result.
            base[static_cast<size_t>(d)] = d * 10;
            scale[static_cast<size_t>(d)] = d + 1;
        }
        r.array("20.unscaleBase", base);
        r.array("20.unscaleScale", scale);
    }
    r.word("21.fillerState", spec.fillerState);
    r.word("21.dynamicSilence", spec.dynamicSilence);
    r.word("21.silenceUsesFiller", spec.silenceUsesFiller);
    r.word("21.garbageOffset", spec.garbageOffset);
    r.word("21.flag", spec.baseStatesOnly);
    r.word("21.warpIndexSet", spec.warpIndexSet);
    r.word("21.warpIndex", spec.warpIndex);
    r.word("21.secondConstant", spec.secondConstant);
    r.word("21.singleComponent", spec.singleComponent);
    // The cast keeps the bit pattern. The default has its top bit set, so the word is negative as
    // an int32_t but has the same bits in the file.
    r.word("21.modelConstant2", static_cast<int32_t>(spec.modelConstant2));
    r.word("21.componentBytes", spec.componentBytes);
    r.word("21.offsets32", spec.offsets32);
    // step 22
    if (!spec.singleComponent) {
        // One entry more than there are states: state s owns the components from entry s up to
        // entry s + 1, and the last entry is the total. The defaults give 0, 2, 4 and so on up to
        // 16.
        std::vector<uint32_t> offsets = spec.offsets;
        if (offsets.empty())
            for (int32_t s = 0; s <= S; ++s)
                offsets.push_back(static_cast<uint32_t>(s * spec.componentsPerState));
        if (spec.offsets32) {
            r.array("22.offsets", offsets);
        } else {
            // Entries above 65535 lose their high bits here, so larger models need offsets32.
            std::vector<uint16_t> narrow(offsets.begin(), offsets.end());
            r.array("22.offsets", narrow);
        }
    }
    // step 23, 24
    const int32_t rowCount = spec.varRows();
    // Elements, not dimensions: 16 rows x 36 = 576 by default, and 16 x 18 = 288 when two 4-bit
    // weights share an element.
    const int32_t n = spec.covType == 5 ? 0 : rowCount * spec.varStride();
    // Seeded weights are at least 1, so no element is zero; the upper end is 15 for 4-bit weights
    // and 255 otherwise.
    std::vector<uint32_t> weights = spec.weights;
    if (weights.empty())
        for (int32_t i = 0; i < n; ++i)
            weights.push_back(1 + next(seed) % (spec.fourBitWeights ? 15 : 255));
    // Three records are written and at most one has elements: 32-bit words for a Laplacian
    // inner-product model, else 16-bit or byte weights. The empty ones still take their place in
    // the file. The Hare/Turtle form omits all three, since its weights belong to step 29.
    if (!ht) {
        std::vector<uint16_t> w16;
        std::vector<uint8_t> w8;
        std::vector<uint32_t> w32;
        if (ip && spec.laplacian)
            w32 = weights;
        else if (!spec.byteWeights)
            w16.assign(weights.begin(), weights.end());
        else
            w8.assign(weights.begin(), weights.end());
        r.array("23.invVar16", w16);
        r.array("23.invVarByte", w8);
        r.array("23.var32", w32);
    }
    // One constant from 0 to 999 for each weight row. Covariance type 5 without given constants
    // writes an empty array.
    std::vector<int32_t> constants = spec.constants;
    if (constants.empty() && spec.covType != 5)
        for (int32_t i = 0; i < rowCount; ++i)
            constants.push_back(static_cast<int32_t>(next(seed) % 1000));
    r.array("24.rowConstants", constants);
    // step 25 to 28
    if (spec.tiedTable) {
        // The default cycles through the state ids, which needs at least one state for the
        // remainder.
        std::vector<uint16_t> table(static_cast<size_t>(27 * perModel));
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<uint16_t>(i % static_cast<size_t>(S));
        r.array("25.fullTiedTable", spec.tiedTableEntries.empty() ? table : spec.tiedTableEntries);
    }
    if (spec.triphoneIndex) {
        // Cycles through the row numbers, so each default entry names an existing model row.
        std::vector<uint16_t> index(27);
        for (size_t i = 0; i < index.size(); ++i)
            index[i] = static_cast<uint16_t>(i % rows.size());
        r.array("25.triphoneIndex",
                spec.triphoneIndexEntries.empty() ? index : spec.triphoneIndexEntries);
    }
    // Row after row: the states of model m start at element m x statesPerModel.
    std::vector<uint16_t> flat;
    for (const auto& row : rows)
        flat.insert(flat.end(), row.begin(), row.end());
    r.array("26.modelToState", flat);
    const int32_t phonemes = spec.tree.phones > 0 ? spec.tree.phones : 3;
    r.word("27.nameCount", phonemes);
    r.word("27.value1", 1);
    r.word("27.value2", 2);
    r.word("27.short", 3);
    r.word("27.word", 4);
    // Given names are used from the front and the rest get defaults, so a list shorter than the
    // phoneme count is filled up and extra names are ignored.
    for (int32_t p = 0; p < phonemes; ++p)
        r.string("27.name" + std::to_string(p),
                 p < static_cast<int32_t>(spec.phonemeNames.size())
                     ? spec.phonemeNames[static_cast<size_t>(p)]
                     : (p == 0 ? "sil" : "ph" + std::to_string(p)));
    r.array("28.phoneList", spec.posteriorWeights);
    if (spec.componentBytes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(K));
        for (auto& b : bytes)
            b = static_cast<uint8_t>(next(seed));
        r.array("28.componentBytes", bytes);
    }
    if (spec.stateBytes)
        r.array("28.stateBytes", std::vector<uint8_t>(static_cast<size_t>(S), 7));
    // Written even for length 0, then as an empty array.
    r.array("28.aux", std::vector<int32_t>(static_cast<size_t>(spec.auxLength), 3));
    // step 29
    const size_t meanBytes = static_cast<size_t>(K) * static_cast<size_t>(M);
    // Seeded bytes are 0 to 199 for byte means. A 4-bit row may use the whole range, as each byte
    // holds two means.
    std::vector<uint8_t> means = spec.means;
    if (means.empty())
        for (size_t i = 0; i < meanBytes; ++i)
            means.push_back(static_cast<uint8_t>(next(seed) % (spec.fourBitMeans ? 256 : 200)));
    // Given means are padded with zeros or cut to K rows, so the array always fits the sizes
    // written in steps 8 and 9.
    means.resize(meanBytes);
    // The same bytes viewed as words in host byte order, with rows end to end. A row starts on a
    // word boundary only when the stride is a multiple of 4, as with 24 dimensions at 4 bits: 12
    // bytes, 3 words. Bytes left over after the last whole word are dropped.
    std::vector<uint32_t> words(meanBytes / 4);
    if (!words.empty())
        std::memcpy(words.data(), means.data(), words.size() * 4);
    if (ht) {
        // Drawn even when the spec gives its own arrays, so the shortlist centroids seeded later
        // do not depend on that.
        std::vector<uint32_t> values(static_cast<size_t>(K)), vectors;
        for (auto& v : values)
            v = next(seed);
        // The mask leaves a value of 0 to 255 in each 16-bit half of the word, since a word holds
        // two products side by side.
        for (int32_t i = 0; i < K * spec.htLength; ++i)
            vectors.push_back(next(seed) & 0x00FF00FF);
        // Four equal byte weights per word, each 1 to 15: a 3 becomes 0x03030303.
        std::vector<uint32_t> weightWords(meanBytes / 4);
        for (auto& w : weightWords)
            w = 0x01010101u * (1 + next(seed) % 15);
        r.array("29.htValues", spec.htValues.empty() ? values : spec.htValues);
        r.array("29.htVectors", spec.htVectors.empty() ? vectors : spec.htVectors);
        r.array("29.htWeights", spec.htWeights.empty() ? weightWords : spec.htWeights);
    } else if (ip) {
        r.array("29.ipMeans", words);
        // Both records are written in any case; these conditions only decide whether they have
        // elements. AdaptedParametersSpec::sizedFor() repeats them and has to change with them.
        const bool first = spec.companions && !spec.laplacian;
        const bool second = spec.threshold && !spec.laplacian;
        std::vector<int32_t> c32;
        std::vector<int16_t> c16;
        for (int32_t i = 0; i < K; ++i) {
            c32.push_back(static_cast<int32_t>(next(seed) % 10000));
            c16.push_back(static_cast<int16_t>(next(seed) % 1000));
        }
        // Without given companions both lists fall back to the same numbers. They stay below
        // 10000, so they also fit the 16-bit form used with 4-bit means.
        std::vector<int32_t> given1 = spec.companions1.empty() ? c32 : spec.companions1;
        std::vector<int32_t> given2 = spec.companions2.empty() ? c32 : spec.companions2;
        if (spec.fourBitMeans) {
            // Given companions are narrowed to 16 bits and must not exceed 32767. A full sum of
            // squares for 24 dimensions of 4-bit means is at most 24 x 225 = 5400.
            const std::vector<int16_t> n1(given1.begin(), given1.end());
            const std::vector<int16_t> n2(given2.begin(), given2.end());
            r.array("29.companions1", first ? n1 : std::vector<int16_t>{});
            r.array("29.companions2", second ? n2 : std::vector<int16_t>{});
        } else {
            r.array("29.companions1", first ? given1 : std::vector<int32_t>{});
            r.array("29.companions2", second ? given2 : std::vector<int32_t>{});
        }
    } else {
        r.array("29.means", means);
    }
    // Called for models without a tree too, so step 30 is always present.
    spec.tree.append(r);
    // step 31
    if (spec.vq) {
        const AcousticVQSpec& v = spec.vqSpec;
        r.word("31.codebookSize", v.codebookSize);
        r.word("31.second", v.innerProduct ? v.norms : 0);
        r.word("31.elementCount", v.elementCount);
        r.word("31.flag1", 0);
        r.word("31.flag2", 0);
        r.word("31.flag3", 0);
        r.word("31.value", 0);
        r.word("31.flag4", 0);
        r.word("31.clustered", v.clustered);
        r.word("31.innerProductVQ", v.innerProduct);
        r.word("31.offset", v.offset);
        r.word("31.multiplier", v.multiplier);
        r.word("31.shift", v.shift);
        if (v.innerProduct) {
            // elementCount is in bytes, hence the division by 4. A shorter codebook overwrites
            // only the front and the filler words stay behind it; a longer one is cut.
            std::vector<uint32_t> words(static_cast<size_t>(v.elementCount / 4), 0x01020304u);
            if (!v.codebook.empty())
                std::memcpy(words.data(), v.codebook.data(), std::min(words.size() * 4, v.codebook.size()));
            r.array("31.codewords", words);
            // The fallback has norms elements, which is none for sixStreamsOfFour(). A given table
            // should have as many elements as the count written in 31.second.
            r.array("31.norms", v.normTable.empty() ? std::vector<uint16_t>(static_cast<size_t>(v.norms), 9) : v.normTable);
        } else {
            r.array("31.codewords", v.codebook.empty() ? std::vector<uint8_t>(static_cast<size_t>(v.elementCount), 5)
                                                       : v.codebook);
        }
        // Default bounds of one unit per stream: 0, 1, 2 for a codebookSize of 2. The same list
        // serves all three tables.
        std::vector<int32_t> bounds;
        for (int32_t i = 0; i <= v.codebookSize; ++i)
            bounds.push_back(i);
        r.array("31.dimensionBounds", v.dimensionBounds.empty() ? bounds : v.dimensionBounds);
        r.array("31.codewordBounds", v.codewordBounds.empty() ? bounds : v.codewordBounds);
        r.array("31.codebookOffsets", v.codebookOffsets.empty() ? bounds : v.codebookOffsets);
        // One byte per stream and component, all 0 by default: 2 x 16 = 32 labels for the default
        // sizes.
        r.array("31.labels", v.labels.empty() ? std::vector<uint8_t>(static_cast<size_t>(v.codebookSize) *
                                                                         static_cast<size_t>(K), 0)
                                              : v.labels);
    }
    // step 32
    if (spec.mllr) {
        r.word("32.value1", spec.mllrNumerator);
        r.word("32.value2", spec.mllrDenominator);
        r.word("32.value3", spec.mllrClassCount);
        r.word("32.flag1", spec.mllrPrior);
        r.word("32.twoClasses", 0);
        r.word("32.flag3", spec.mllrIdentityPrior);
        r.word("32.value4", spec.mllrInverse);
        r.word("32.applied", spec.mllrApplied);
        r.word("32.featureFlag1", 0);
        r.word("32.flagB", 0);
        r.word("32.flagC", 0);
        r.word("32.featureFlag2", 0);
        // The default is unsigned and given classes are signed, but both are one-byte elements, so
        // the records have the same form.
        if (spec.mllrClasses.empty())
            r.array("32.classes", std::vector<uint8_t>(static_cast<size_t>(S), 1));
        else
            r.array("32.classes", spec.mllrClasses);
        // A value of 2 writes the count 2 and then three elements.
        if (spec.mllrExtra >= 0) {
            r.word("32.extraCount", spec.mllrExtra);
            r.array("32.extra", std::vector<int32_t>(static_cast<size_t>(spec.mllrExtra) + 1, 2));
        }
    }
    // step 33
    if (spec.dynamicSilence) {
        r.word("33.ringWriteIndex", 0);
        r.word("33.ringSize", 0);
        r.word("33.shift", 2);
        // The current and initial means default to different values, so a mix-up of the two shows.
        // Given vectors are written as they are and should have one byte per dimension.
        r.array("33.currentMean", spec.silenceCurrentMean.empty() ? std::vector<uint8_t>(static_cast<size_t>(D), 50)
                                                                  : spec.silenceCurrentMean);
        r.array("33.initialMean", spec.silenceInitialMean.empty() ? std::vector<uint8_t>(static_cast<size_t>(D), 60)
                                                                  : spec.silenceInitialMean);
        r.array("33.values", std::vector<uint16_t>(static_cast<size_t>(D), 1));
    }
    if (spec.addedModels) {
        // First and last added phone, both inclusive: 3 and 4 for tree A with two added phones.
        r.word("34.value1", addedBase);
        r.word("34.value2", addedLast);
    }
    // step 35
    if (spec.shortlist) {
        const int32_t clusters = spec.shortlistClusters;
        // Half a byte per state, rounded up: 8 states take 4 bytes and 9 take 5.
        const int32_t rowLength = (S + 1) / 2;
        r.word("35.centroidLength", D);
        r.word("35.clusters", clusters);
        r.word("35.rowLength", rowLength);
        r.array("35.entries", spec.shortlistEntries.empty()
                                  ? std::vector<uint8_t>(static_cast<size_t>(clusters * rowLength), 0x10)
                                  : spec.shortlistEntries);
        std::vector<uint8_t> centroids = spec.shortlistCentroids;
        // Remembered before the loop, because the vector stops being empty after the first push
        // and a test inside the loop would end the seeding there.
        const bool seeded = centroids.empty();
        for (int32_t i = 0; seeded && i < clusters * D; ++i)
            centroids.push_back(static_cast<uint8_t>(next(seed)));
        r.array("35.centroids", centroids);
    }
    return r;
}

// The adapted-parameter sub-file ("bamp0", "bamp1", "bamp2") record by
// record, each named by its place in the file ("1.adapted", "2.ipMeans",
// "13.phoneMarks"): the adapted flag, when adapted the arrays of the model's
// mean form, with added phones their eight arrays, then the warp flag, the
// warp index and the MLLR word. An array left empty is written with count 0.
struct AdaptedParametersSpec {
    // Off means that the arrays of the mean form are left out by adaptedParameterRecords(), even
    // when they are filled.
    bool adapted = false;
    AcousticStorage storage = AcousticStorage::Bytes;
    std::vector<uint8_t> means;                     // byte form
    std::vector<uint32_t> ipMeans;                  // inner-product form
    std::vector<int16_t> first16, second16;
    std::vector<int32_t> first32, second32;
    std::vector<uint32_t> htValues, htVectors;      // Hare/Turtle form
    bool addedModels = false;
    std::vector<uint32_t> addedIpMeans;
    std::vector<uint8_t> addedMeans;
    std::vector<int32_t> addedFirst32, addedSecond32;
    std::vector<int16_t> addedFirst16, addedSecond16;
    // Bit sets: one bit for each phone id from 0 to the last added phone, and one for each added
    // state.
    std::vector<uint8_t> phoneMarks, stateMarks;
    int32_t warpIndexSet = 0;
    int32_t warpIndex = 0;
    int32_t mllrApplied = 0;

    // Every array the model's file holds, zeroed and sized as the model
    // keeps it; not adapted.
    static AdaptedParametersSpec sizedFor(const AcousticModelSpec& model)
    {
        AdaptedParametersSpec a;
        a.storage = model.storage;
        const size_t K = static_cast<size_t>(model.components());
        // Words per mean row. Byte means take four dimensions to a word, 9 words for 36; 4-bit
        // means count 3 words whatever the dimension, which is 24 values.
        const size_t words = static_cast<size_t>(model.fourBitMeans ? 3 : (model.dim + 3) / 4);
        // A model that is not adaptable gets companion arrays of length 0, even where the
        // conditions below ask for them.
        const size_t constants = model.adaptable ? K : 0;
        const bool first = model.companions && !model.laplacian;
        const bool second = model.threshold && !model.laplacian;
        // Fills v with n zeros, or empties it when the array does not belong to this form.
        const auto sized = [](auto& v, bool present, size_t n) { v.assign(present ? n : 0, 0); };
        switch (model.storage) {
        case AcousticStorage::Bytes:
            a.means.assign(K * static_cast<size_t>(model.meanStride()), 0);
            break;
        case AcousticStorage::InnerProduct:
            a.ipMeans.assign(K * words, 0);
            // Only one width is filled: 16 bits with 4-bit means, 32 bits with byte means, as in
            // the model file.
            sized(a.first16, first && model.fourBitMeans, constants);
            sized(a.second16, second && model.fourBitMeans, constants);
            sized(a.first32, first && !model.fourBitMeans, constants);
            sized(a.second32, second && !model.fourBitMeans, constants);
            break;
        case AcousticStorage::HareTurtle:
            a.htValues.assign(K, 0);
            a.htVectors.assign(K * static_cast<size_t>(model.htLength), 0);
            break;
        }
        a.addedModels = model.addedModels;
        if (model.addedModels) {
            // The same derivation of base and last as in acousticModelRecords(); the two must
            // agree or the added arrays will not fit the model.
            const int32_t base = model.addedBase >= 0 ? model.addedBase : (model.tree.phones > 0 ? model.tree.phones : 3);
            const int32_t last = model.addedLast >= 0 ? model.addedLast : base + model.addedPhones - 1;
            // 2 is the row length of defaultRows(), which the model uses when no rows are given.
            const size_t perModel = model.modelRows.empty() ? 2 : model.modelRows[0].size();
            const size_t states = perModel * static_cast<size_t>(std::max(last - base + 1, 0));
            const bool ip = model.storage == AcousticStorage::InnerProduct;
            sized(a.addedIpMeans, ip, states * words);
            // The Hare/Turtle form lands here too, so its added means are plain bytes.
            sized(a.addedMeans, !ip, states * static_cast<size_t>(model.meanStride()));
            // Unlike the trained companions, these depend on neither adaptable, companions nor
            // laplacian, and there is one per added state.
            sized(a.addedFirst32, ip && !model.fourBitMeans, states);
            sized(a.addedSecond32, ip && !model.fourBitMeans && model.threshold, states);
            sized(a.addedFirst16, ip && model.fourBitMeans, states);
            sized(a.addedSecond16, ip && model.fourBitMeans && model.threshold, states);
            // The last phone id needs its own bit, hence the + 1 after the division: id 7 gives 1
            // byte and id 8 gives 2.
            a.phoneMarks.assign(static_cast<size_t>(last) / 8 + 1, 0);
            // A count rather than a last id, so it is rounded up: 4 added states give 1 byte and 9
            // give 2.
            a.stateMarks.assign((states + 7) / 8, 0);
        }
        return a;
    }
};

// Turns the spec into records in file order. Straight from sizedFor() the spec is not adapted, so
// without added phones only four words come out: the flag and the three at the end.
inline AcousticModelRecords adaptedParameterRecords(const AdaptedParametersSpec& spec)
{
    AcousticModelRecords r;
    r.word("1.adapted", spec.adapted);
    if (spec.adapted) {
        // The number in a name is its place, and the forms reuse the numbers: place 2 is
        // 2.ipMeans, 2.htValues or 2.means, so a test has to look up the name of its own form.
        switch (spec.storage) {
        case AcousticStorage::InnerProduct:
            r.array("2.ipMeans", spec.ipMeans);
            r.array("3.first16", spec.first16);
            r.array("4.second16", spec.second16);
            r.array("5.first32", spec.first32);
            r.array("6.second32", spec.second32);
            break;
        case AcousticStorage::HareTurtle:
            r.array("2.htValues", spec.htValues);
            r.array("3.htVectors", spec.htVectors);
            break;
        case AcousticStorage::Bytes:
            r.array("2.means", spec.means);
            break;
        }
    }
    // Independent of the adapted flag: a model with added phones writes all eight arrays either
    // way, those of the other form with count 0.
    if (spec.addedModels) {
        r.array("7.addedIpMeans", spec.addedIpMeans);
        r.array("8.addedMeans", spec.addedMeans);
        r.array("9.addedFirst32", spec.addedFirst32);
        r.array("10.addedSecond32", spec.addedSecond32);
        r.array("11.addedFirst16", spec.addedFirst16);
        r.array("12.addedSecond16", spec.addedSecond16);
        r.array("13.phoneMarks", spec.phoneMarks);
        r.array("14.stateMarks", spec.stateMarks);
    }
    r.word("15.warpIndexSet", spec.warpIndexSet);
    r.word("16.warpIndex", spec.warpIndex);
    r.word("17.mllrApplied", spec.mllrApplied);
    return r;
}

// Writes the records as the sub-file prefix + tag of a writable archive;
// true when every record was written and the sub-file completed.
inline bool writeAcousticRecords(DVKTar* tar, const AcousticModelRecords& records,
                                 const char* tag = "ba0", const char* prefix = nullptr)
{
    // A null prefix is handed on as it is. Without a writer there is nothing to finish, so the
    // function stops here.
    BinFileWriter* writer = BinFileWriter_Create(tar, tag, prefix);
    if (writer == nullptr)
        return false;
    const bool ok = records.write(writer);
    // The delete stands first so that it runs even after a failed write. With the operands
    // swapped, && would skip it and the writer would not be released.
    return BinFileWriter_Delete(writer) == 0 && ok;
}
