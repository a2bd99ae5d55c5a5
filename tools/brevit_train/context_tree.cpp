/*
 * Decides which phone contexts share an acoustic state. Frame statistics per pair of neighbours
 * are split by yes-or-no questions about phone classes into one tree per phone and position, whose
 * leaves are then numbered as states and laid out as an AcousticTreeSpec and a list of state rows.
 * Nodes keep only question indices, so the same question list, in the same order, must go to
 * growing, lookup and export. ContextTying::number has to run once the trees are filled and before
 * stateOf, treeSpec or modelRows.
 */
#include "tools/brevit_train/context_tree.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Question indices are stored in a byte, two (left, right) per class.
constexpr size_t kMostClasses = 128;
// Lies beyond the member list of a class, so asks answers no to any question about a missing
// neighbour.
constexpr uint16_t kNoNeighbour = 65535;

// The log likelihood of the frames under one diagonal Gaussian fitted to them, from counts and
// sums alone. The +1 is the average squared deviation over the variance, which is 1 for a fitted
// Gaussian.
double pooledLogLikelihood(const ContextStats& s, const std::vector<double>& floor)
{
    if (s.n <= 0)
        return 0;
    double sum = 0;
    for (size_t d = 0; d < s.sum.size(); ++d) {
        const double mean = s.sum[d] / s.n;
        // For example, 4 frames with sum 20 and square sum 120 have mean 5 and variance 30 - 25 =
        // 5. The floor keeps the logarithm finite when the frames are all alike or rounding takes
        // the difference below zero.
        const double var = std::max(s.square[d] / s.n - mean * mean, floor[d]);
        sum += std::log(2 * M_PI * var) + 1;
    }
    return -0.5 * s.n * sum;
}

bool asks(const std::vector<PhoneQuestion>& questions, int32_t q, uint16_t left, uint16_t right)
{
    // Each class gives two questions, the even index about the left neighbour and the odd one
    // about the right: question 5 asks whether the right one is in class 2.
    const std::vector<bool>& m = questions[static_cast<size_t>(q / 2)].members;
    const uint16_t subject = q % 2 == 0 ? left : right;
    return subject < m.size() && m[subject];
}

struct Grower {
    const std::map<uint32_t, ContextStats>& contexts;
    int32_t phones;
    const std::vector<PhoneQuestion>& questions;
    const TyingSettings& settings;
    TyingTree tree;

    bool yes(int32_t q, uint32_t key) const
    {
        // A key is left * phones + right, and the caller's map must be built that way: with 40
        // phones, key 125 is left 3, right 5.
        return asks(questions, q, static_cast<uint16_t>(key / static_cast<uint32_t>(phones)),
                    static_cast<uint16_t>(key % static_cast<uint32_t>(phones)));
    }

    // The child code of the subtree over keys.
    int32_t grow(const std::vector<uint32_t>& keys)
    {
        ContextStats all;
        for (uint32_t k : keys)
            all.add(contexts.at(k));
        const double before = pooledLogLikelihood(all, settings.varianceFloor);
        // Starting from minGain means a split must beat it strictly; between equal gains the
        // lowest question index wins.
        double bestGain = settings.minGain;
        int32_t best = -1;
        for (int32_t q = 0; q < static_cast<int32_t>(questions.size()) * 2; ++q) {
            ContextStats in;
            for (uint32_t k : keys)
                if (yes(q, k))
                    in.add(contexts.at(k));
            // Both sides need enough frames to estimate a state from. With a positive minimum this
            // also drops questions that put all the keys on one side.
            if (in.n < settings.minFrames || all.n - in.n < settings.minFrames)
                continue;
            // The no side is the total less the yes side, which saves a second pass over the keys.
            ContextStats out = all;
            for (size_t d = 0; d < out.sum.size(); ++d) {
                out.sum[d] -= in.sum[d];
                out.square[d] -= in.square[d];
            }
            out.n -= in.n;
            const double gain = pooledLogLikelihood(in, settings.varianceFloor) +
                                pooledLogLikelihood(out, settings.varianceFloor) - before;
            if (gain > bestGain) {
                bestGain = gain;
                best = q;
            }
        }
        // Leaves are numbered from 0 in the order they are reached, the yes side first, and
        // returned as non-negative codes.
        if (best < 0)
            return tree.leaves++;
        std::vector<uint32_t> in, out;
        for (uint32_t k : keys)
            (yes(best, k) ? in : out).push_back(k);
        const auto at = static_cast<int32_t>(tree.nodes.size());
        // The node takes its place before its children grow, so the root is node 0 and a child
        // always has a higher index than its parent.
        tree.nodes.push_back({best, 0, 0});
        const int32_t y = grow(in);
        const int32_t n = grow(out);
        // Looked up again by index, because growing the children may have moved the vector's
        // storage.
        tree.nodes[static_cast<size_t>(at)].yes = y;
        tree.nodes[static_cast<size_t>(at)].no = n;
        // Inner nodes are coded as negative indices. The root's own 0 would read as leaf 0, but no
        // node points to the root. A root with a leaf on yes and a split on no holds yes 0, no -1,
        // and node 1 then holds leaves 1 and 2.
        return -at;
    }
};

} // namespace

bool loadPhoneQuestions(const std::string& path, const std::vector<std::string>& phoneNames,
                        std::vector<PhoneQuestion>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    out.clear();
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        PhoneQuestion q;
        // Blank lines and those whose first word begins with # are skipped; otherwise the first
        // word names the class and the rest are its phones.
        if (!(words >> q.name) || q.name[0] == '#')
            continue;
        q.members.assign(phoneNames.size(), false);
        std::string phone;
        while (words >> phone) {
            const auto it = std::find(phoneNames.begin(), phoneNames.end(), phone);
            if (it == phoneNames.end()) {
                error = path + ": " + q.name + ": unknown phone \"" + phone + "\"";
                return false;
            }
            q.members[static_cast<size_t>(it - phoneNames.begin())] = true;
        }
        out.push_back(q);
    }
    // With at most 128 classes the question indices end at 255, which treeSpec relies on when it
    // narrows them to a byte. On this or an unknown phone, out keeps what was read so far.
    if (out.empty() || out.size() > kMostClasses) {
        error = path + ": between 1 and " + std::to_string(kMostClasses) + " classes";
        return false;
    }
    return true;
}

void ContextStats::add(const uint8_t* x, int32_t dim)
{
    // The first frame sets the number of dimensions; later ones must have the same.
    if (sum.empty()) {
        sum.assign(static_cast<size_t>(dim), 0);
        square.assign(static_cast<size_t>(dim), 0);
    }
    n += 1;
    for (size_t d = 0; d < static_cast<size_t>(dim); ++d) {
        sum[d] += x[d];
        square[d] += static_cast<double>(x[d]) * x[d];
    }
}

void ContextStats::add(const ContextStats& other)
{
    if (sum.empty()) {
        sum.assign(other.sum.size(), 0);
        square.assign(other.square.size(), 0);
    }
    n += other.n;
    for (size_t d = 0; d < other.sum.size(); ++d) {
        sum[d] += other.sum[d];
        square[d] += other.square[d];
    }
}

int32_t TyingTree::leafOf(const std::vector<PhoneQuestion>& questions, uint16_t left, uint16_t right) const
{
    // A tree that was never split has no nodes, just leaf 0.
    if (nodes.empty())
        return 0;
    size_t node = 0;
    for (;;) {
        const TyingNode& n = nodes[node];
        const int32_t child = asks(questions, n.question, left, right) ? n.yes : n.no;
        if (child >= 0)
            return child;
        node = static_cast<size_t>(-child);
    }
}

TyingTree growTyingTree(const std::map<uint32_t, ContextStats>& contexts, int32_t phones,
                        const std::vector<PhoneQuestion>& questions, const TyingSettings& settings)
{
    Grower g{contexts, phones, questions, settings, TyingTree{}};
    g.tree.leaves = 0;
    std::vector<uint32_t> keys;
    // The map yields keys in ascending order, so sums build up in the same order on each run.
    for (const auto& [key, stats] : contexts)
        keys.push_back(key);
    // A phone position without data still gets one leaf, so that number gives it a state.
    if (keys.empty()) {
        g.tree.leaves = 1;
        return g.tree;
    }
    // The returned code is not needed: leafOf starts at node 0, or takes leaf 0 when there are no
    // nodes.
    g.grow(keys);
    return g.tree;
}

void ContextTying::number()
{
    // Silence's and the garbage model's trees stand for their one state each.
    leafBase.assign(trees.size(), 0);
    // State 0 is silence's, so the inner phones start at 1. With 3 positions, 4 phones and inner
    // trees of 2, 1, 3, 1, 1 and 2 leaves, the bases are 1, 3, 4, 7, 8 and 9, numStates is 12 and
    // the last phone gets state 11.
    int32_t next = 1;
    for (size_t i = static_cast<size_t>(positions); i + static_cast<size_t>(positions) < trees.size(); ++i) {
        leafBase[i] = next;
        next += trees[i].leaves;
    }
    numStates = next + 1;
    for (size_t i = trees.size() - static_cast<size_t>(positions); i < trees.size(); ++i)
        leafBase[i] = numStates - 1;
}

int32_t ContextTying::stateOf(uint16_t phone, int32_t position, uint16_t left, uint16_t right,
                              const std::vector<PhoneQuestion>& questions) const
{
    if (phone == 0)
        return 0;
    if (phone >= phones - 1)
        return numStates - 1;
    // Trees are stored phone by phone, with the positions of a phone side by side.
    const size_t i = static_cast<size_t>(phone * positions + position);
    return leafBase[i] + trees[i].leafOf(questions, left, right);
}

AcousticTreeSpec ContextTying::treeSpec(const std::vector<PhoneQuestion>& questions) const
{
    AcousticTreeSpec t;
    t.phones = phones;
    t.positions = positions;
    t.maxStateId = numStates - 1;
    t.children16 = true;
    // A question's row: right neighbours at bits 0 .. P-1, left ones at P .. 2P-1.
    t.bitsPerQuestion = 2 * phones;
    // Rounded up to whole bytes: 41 phones need 82 bits, hence 11 bytes.
    t.bytesPerQuestion = (t.bitsPerQuestion + 7) / 8;
    for (size_t q = 0; q < questions.size() * 2; ++q) {
        std::vector<uint8_t> row(static_cast<size_t>(t.bytesPerQuestion), 0);
        for (int32_t p = 0; p < phones; ++p)
            if (questions[q / 2].members[static_cast<size_t>(p)]) {
                // With 40 phones, phone 3 in a left question sets bit 43, which is bit 3 of byte
                // 5.
                const int32_t bit = q % 2 == 0 ? p + phones : p;
                row[static_cast<size_t>(bit / 8)] = static_cast<uint8_t>(row[static_cast<size_t>(bit / 8)] | (1u << (bit % 8)));
            }
        t.questionBits.insert(t.questionBits.end(), row.begin(), row.end());
    }
    for (int32_t p = 0; p < phones; ++p)
        for (int32_t s = 0; s < positions; ++s) {
            if (p == 0 || p == phones - 1) {
                t.roots.push_back({0, 0, p == 0 ? 0 : numStates - 1});
                continue;
            }
            const size_t i = static_cast<size_t>(p * positions + s);
            const TyingTree& tree = trees[i];
            // A root holds the offset of its first node, its node count and its leaf base. The
            // offset is read before the nodes are appended, and child codes stay relative to their
            // own tree.
            t.roots.push_back({static_cast<int32_t>(t.no.size()), static_cast<int32_t>(tree.nodes.size()), leafBase[i]});
            for (const TyingNode& n : tree.nodes) {
                t.questionIndex.push_back(static_cast<uint8_t>(n.question));
                t.yes.push_back(static_cast<int16_t>(n.yes));
                t.no.push_back(static_cast<int16_t>(n.no));
            }
        }
    return t;
}

std::vector<std::vector<uint16_t>> ContextTying::modelRows(const std::vector<PhoneQuestion>& questions) const
{
    // The set drops the many contexts that tie to the same states and sorts the rows, so silence's
    // comes first and the last phone's last.
    std::set<std::vector<uint16_t>> rows;
    rows.insert(std::vector<uint16_t>(static_cast<size_t>(positions), 0));
    rows.insert(std::vector<uint16_t>(static_cast<size_t>(positions), static_cast<uint16_t>(numStates - 1)));
    std::vector<uint16_t> neighbours;
    for (int32_t p = 0; p < phones; ++p)
        neighbours.push_back(static_cast<uint16_t>(p));
    neighbours.push_back(kNoNeighbour);
    for (int32_t c = 1; c < phones - 1; ++c)
        for (uint16_t l : neighbours)
            for (uint16_t r : neighbours) {
                // Built for every pair of neighbours, seen in training or not, since the trees
                // answer for any pair: 40 phones give 38 * 41 * 41 = 63,878 rows before duplicates
                // go.
                std::vector<uint16_t> row;
                for (int32_t s = 0; s < positions; ++s)
                    row.push_back(static_cast<uint16_t>(stateOf(static_cast<uint16_t>(c), s, l, r, questions)));
                rows.insert(row);
            }
    return {rows.begin(), rows.end()};
}
