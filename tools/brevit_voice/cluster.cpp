/*
 * Grows binary trees that cluster items by yes/no questions on their context features, then packs
 * them into the engine's tables. clusterQuestions lists the candidates, growTree splits a set of
 * items greedily by the gain in likelihood, and engineTree lays the trees end to end. Trees name a
 * question by its index, so growTree and engineTree must be given the same list in the same order.
 * A usedQuestions set passed to several growTree calls carries the limit on distinct questions
 * from one tree to the next.
 */
#include "tools/brevit_voice/cluster.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// At most this many dimensions: statistics live in place, so the tens of
// thousands a node needs cost no allocation.
constexpr size_t kMaxDims = 32;

struct Stats {
    double n = 0, voiced = 0;
    size_t dims = 0;
    std::array<double, kMaxDims> s{}, q{};
    explicit Stats(size_t d = 0) : dims(d) {}
    void add(const ClusterItem& it)
    {
        n += it.count;
        voiced += it.voicedCount;
        for (size_t d = 0; d < dims; ++d) {
            s[d] += it.sum[d];
            q[d] += it.squares[d];
        }
    }
    void add(const Stats& o)
    {
        n += o.n;
        voiced += o.voiced;
        for (size_t d = 0; d < dims; ++d) {
            s[d] += o.s[d];
            q[d] += o.q[d];
        }
    }
    // o must be part of this set. Rounding may leave a tiny negative variance, which the floor in
    // likelihood catches.
    Stats minus(const Stats& o) const
    {
        Stats r(dims);
        r.n = n - o.n;
        r.voiced = voiced - o.voiced;
        for (size_t d = 0; d < dims; ++d) {
            r.s[d] = s[d] - o.s[d];
            r.q[d] = q[d] - o.q[d];
        }
        return r;
    }
    // Log-likelihood of the data under its own Gaussian (and Bernoulli).
    double likelihood(const ClusterSettings& c) const
    {
        double l = 0;
        // The Gaussian counts the frames with values (voiced frames for pitch).
        const double frames = c.voicing ? voiced : n;
        // The 2 pi term is left out: it grows with the frame count alone and cancels when a split
        // is compared with its parent. gainDims limits the sum to the first dimensions; a negative
        // value takes them all.
        if (frames > 0)
            for (size_t d = 0; d < dims && (c.gainDims < 0 || d < static_cast<size_t>(c.gainDims)); ++d) {
                const double mean = s[d] / frames;
                const double var = std::max(c.varianceFloor, q[d] / frames - mean * mean);
                l -= 0.5 * frames * std::log(var);
            }
        if (c.voicing && n > 0) {
            // The clamp avoids log(0) where a node is wholly voiced or unvoiced. 100 frames, half
            // voiced, score about -69; a split that separates them perfectly scores about 0, a
            // gain of 69.
            const double p = std::clamp(voiced / n, 1e-6, 1 - 1e-6);
            l += voiced * std::log(p) + (n - voiced) * std::log(1 - p);
        }
        return l;
    }
};

} // namespace

std::vector<ClusterQuestion> clusterQuestions(const std::vector<std::vector<std::string>>& phoneClasses)
{
    std::vector<ClusterQuestion> out;
    // Phone slots: 0-4 (two before, the phone, two after) and 25 (the
    // syllable's vowel).
    std::map<std::string, std::vector<int32_t>> classes;
    // Phone ids start at 1; value 0 is the pause, which gets its own question below.
    for (size_t p = 0; p < phoneClasses.size(); ++p)
        for (const std::string& c : phoneClasses[p])
            classes[c].push_back(static_cast<int32_t>(p + 1));
    // The order counts: growTree keeps the earlier of two questions with equal gain, so those on
    // the phone itself come first.
    for (uint8_t slot : {2, 1, 3, 0, 4, 25}) {
        ClusterQuestion pause;
        pause.slot = slot;
        pause.bits[0] = 1;
        pause.name = "f" + std::to_string(slot) + "=pau";
        out.push_back(pause);
        for (const auto& [name, members] : classes) {
            ClusterQuestion q;
            q.slot = slot;
            for (int32_t m : members)
                q.bits[static_cast<size_t>(m) / 64] |= 1ull << (m % 64);
            q.name = "f" + std::to_string(slot) + "=" + name;
            out.push_back(q);
        }
        for (size_t p = 0; p < phoneClasses.size(); ++p) {
            ClusterQuestion q;
            q.slot = slot;
            const int32_t m = static_cast<int32_t>(p + 1);
            q.bits[static_cast<size_t>(m) / 64] |= 1ull << (m % 64);
            q.name = "f" + std::to_string(slot) + "=#" + std::to_string(m);
            out.push_back(q);
        }
    }
    // Counts and positions: "at most v" for small v, and "unknown".
    for (uint8_t slot = 5; slot < 53; ++slot) {
        if (slot == 25)
            continue;
        // Bits 0 to v are set: v = 2 gives 7. Values from 9 to 254 answer no to each question on
        // their slot and so are not told apart by it.
        for (int32_t v = 0; v <= 8; ++v) {
            ClusterQuestion q;
            q.slot = slot;
            for (int32_t k = 0; k <= v; ++k)
                q.bits[0] |= 1ull << k;
            q.name = "f" + std::to_string(slot) + "<=" + std::to_string(v);
            out.push_back(q);
        }
        ClusterQuestion unknown;
        unknown.slot = slot;
        unknown.bits[3] = 1ull << 63;
        unknown.name = "f" + std::to_string(slot) + "=na";
        out.push_back(unknown);
    }
    return out;
}

ClusterTree growTree(const std::vector<ClusterItem>& items, const std::vector<int32_t>& members,
                     const std::vector<ClusterQuestion>& questions, const ClusterSettings& settings)
{
    // Taken from the first item, so the others need at least as many values; those past kMaxDims
    // are ignored.
    const size_t dims = items.empty() ? 0 : std::min(kMaxDims, items[0].sum.size());
    ClusterTree tree;
    // Grows the node for these items; returns its child reference.
    std::function<int32_t(const std::vector<int32_t>&)> grow = [&](const std::vector<int32_t>& node) -> int32_t {
        Stats all(dims);
        for (int32_t i : node)
            all.add(items[static_cast<size_t>(i)]);
        const double base = all.likelihood(settings);
        // Per slot, the statistics of each value that occurs, in value order.
        double bestGain = settings.minGain;
        int32_t best = -1;
        std::vector<std::vector<std::pair<int32_t, Stats>>> byValue(53);
        std::vector<bool> filled(53, false);
        for (size_t qi = 0; qi < questions.size(); ++qi) {
            const ClusterQuestion& q = questions[qi];
            if (settings.usedQuestions != nullptr && settings.usedQuestions->size() >= settings.maxQuestions &&
                settings.usedQuestions->count(static_cast<int32_t>(qi)) == 0)
                continue;
            // Items are summed by value once a slot, so a question then costs a pass over the
            // values that occur instead of the items.
            if (!filled[q.slot]) {
                std::array<int16_t, 256> where;
                where.fill(-1);
                auto& values = byValue[q.slot];
                for (int32_t i : node) {
                    const uint8_t v = items[static_cast<size_t>(i)].features[q.slot];
                    if (where[v] < 0) {
                        where[v] = static_cast<int16_t>(values.size());
                        values.emplace_back(v, Stats(dims));
                    }
                    values[static_cast<size_t>(where[v])].second.add(items[static_cast<size_t>(i)]);
                }
                std::sort(values.begin(), values.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                filled[q.slot] = true;
            }
            Stats yes(dims);
            for (const auto& [v, stats] : byValue[q.slot])
                if (q.has(v))
                    yes.add(stats);
            const Stats no = all.minus(yes);
            // With voicing each side also needs voiced frames: minFrames = 40 asks for 40 frames
            // and 10 voiced ones.
            const double frames = settings.voicing ? std::min(yes.voiced, no.voiced) : std::min(yes.n, no.n);
            if (std::min(yes.n, no.n) < settings.minFrames || frames < settings.minFrames / 4)
                continue;
            const double gain = yes.likelihood(settings) + no.likelihood(settings) - base;
            if (gain > bestGain) {
                bestGain = gain;
                best = static_cast<int32_t>(qi);
            }
        }
        // Leaves are returned as -1, -2 and so on, nodes as 0 and up, so the sign tells them
        // apart; leaf c sits at leafItems[-c - 1].
        if (best < 0) {
            tree.leafItems.push_back(node);
            return -static_cast<int32_t>(tree.leafItems.size());
        }
        // The node takes its place before its children, which makes the root node 0 and gives each
        // child a higher index than its parent.
        const int32_t index = static_cast<int32_t>(tree.question.size());
        if (settings.usedQuestions != nullptr)
            settings.usedQuestions->insert(best);
        tree.question.push_back(best);
        tree.no.push_back(0);
        tree.yes.push_back(0);
        std::vector<int32_t> yesItems, noItems;
        const ClusterQuestion& q = questions[static_cast<size_t>(best)];
        for (int32_t i : node)
            (q.has(items[static_cast<size_t>(i)].features[q.slot]) ? yesItems : noItems).push_back(i);
        const int32_t noChild = grow(noItems);
        const int32_t yesChild = grow(yesItems);
        // Set by index after both calls, since the recursion appends to these vectors and may move
        // them.
        tree.no[static_cast<size_t>(index)] = noChild;
        tree.yes[static_cast<size_t>(index)] = yesChild;
        return index;
    };
    grow(members);
    return tree;
}

AcousticTreeSpec engineTree(const std::vector<ClusterTree>& trees, const std::vector<ClusterQuestion>& questions)
{
    AcousticTreeSpec t;
    t.phones = 1;
    t.positions = static_cast<int32_t>(trees.size());
    t.contextVector = true;
    t.bytesPerQuestion = 32;
    t.bitsPerQuestion = 256;
    // Questions used, each stored once.
    std::map<int32_t, uint8_t> used;
    // Nodes and leaves are numbered on from tree to tree. A tree of 3 nodes and 4 leaves followed
    // by a lone leaf gives roots {0, 3, 0} and {3, 0, 4} and a maxStateId of 4.
    int32_t firstNode = 0, leafBase = 0;
    for (const ClusterTree& tree : trees) {
        const int32_t nodes = static_cast<int32_t>(tree.question.size());
        if (nodes == 0) {
            // A lone leaf: no nodes, the root is the leaf.
            t.roots.push_back({firstNode, 0, leafBase});
        } else {
            t.roots.push_back({firstNode, nodes, leafBase});
        }
        // Node 2 becomes -2; leaf references -1 and -3 become 0 and 2. Node 0 is the root and no
        // node's child, so it cannot clash with leaf 0.
        auto child = [&](int32_t c) {
            // Engine: negative is a node offset within the root, else a leaf.
            return static_cast<int16_t>(c >= 0 ? -c : -c - 1);
        };
        for (int32_t n = 0; n < nodes; ++n) {
            const int32_t q = tree.question[static_cast<size_t>(n)];
            if (used.count(q) == 0) {
                // Ids are given in order of first use and shared by the trees. They are a byte, so
                // the trees together may use at most 256 different questions.
                const uint8_t id = static_cast<uint8_t>(used.size());
                used[q] = id;
                const ClusterQuestion& cq = questions[static_cast<size_t>(q)];
                // Lowest bit first: value 70 is bit 6 of byte 8.
                for (int32_t byte = 0; byte < 32; ++byte) {
                    uint8_t b = 0;
                    for (int32_t bit = 0; bit < 8; ++bit)
                        if (cq.has(byte * 8 + bit))
                            b = static_cast<uint8_t>(b | (1u << bit));
                    t.questionBits.push_back(b);
                }
            }
            t.questionIndex.push_back(used[q]);
            t.slots.push_back(questions[static_cast<size_t>(q)].slot);
            t.no.push_back(child(tree.no[static_cast<size_t>(n)]));
            t.yes.push_back(child(tree.yes[static_cast<size_t>(n)]));
        }
        firstNode += nodes;
        leafBase += tree.leaves();
    }
    t.maxStateId = leafBase - 1;
    // Both are totals over the trees, so no child reference is larger; up to 120 each fits a
    // signed byte.
    t.children16 = firstNode > 120 || leafBase > 120;
    return t;
}
