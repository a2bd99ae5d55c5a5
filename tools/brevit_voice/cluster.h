// Decision-tree clustering over the 53 context features the synthesiser
// computes at run time. Items (a unit's state in one utterance) carry their
// feature bytes and the sufficient statistics of their frames; a tree is
// grown greedily, each node taking the question (a feature byte in a set of
// values) that most raises the diagonal-Gaussian log-likelihood, while the
// gain exceeds a threshold and both sides keep enough frames. Trees come out
// in the form the engine's acoustic models store ("contextVector" mode).
#pragma once

#include "tests/support/acoustic_model_records.h"

#include <array>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

// At most 32 dimensions (the statistics are kept in place).
struct ClusterItem {
    std::array<uint8_t, 53> features{};
    double count = 0;                 // frames
    std::vector<double> sum, squares; // per dimension
    double voicedCount = 0;           // pitch: voiced frames among count
};

// A question: feature byte `slot` is one of the values whose bit is set
// (bit 255 answers for an unknown feature).
struct ClusterQuestion {
    uint8_t slot = 0;
    std::array<uint64_t, 4> bits{};
    std::string name;
    bool has(int32_t v) const { return (bits[static_cast<size_t>(v) / 64] >> (v % 64)) & 1; }
};

struct ClusterSettings {
    double minFrames = 50;
    double minGain = 20;
    double varianceFloor = 1e-4;
    bool voicing = false;             // add the voicing's Bernoulli gain
    int32_t gainDims = -1;            // dimensions the gain looks at (all when negative)
    // A model stores at most 256 distinct questions over all its trees.
    std::set<int32_t>* usedQuestions = nullptr;
    size_t maxQuestions = 256;
};

// The questions: each phone class and each phone of the five phone slots,
// and thresholds and "unknown" of every count or position feature.
std::vector<ClusterQuestion> clusterQuestions(const std::vector<std::vector<std::string>>& phoneClasses);

struct ClusterTree {
    // Nodes: question index; children: >= 0 a node, < 0 leaf -(k + 1).
    std::vector<int32_t> question, no, yes;
    std::vector<std::vector<int32_t>> leafItems;   // item indices per leaf
    int32_t leaves() const { return static_cast<int32_t>(leafItems.size()); }
};

ClusterTree growTree(const std::vector<ClusterItem>& items, const std::vector<int32_t>& members,
                     const std::vector<ClusterQuestion>& questions, const ClusterSettings& settings);

// The engine's form of one tree a position (roots in position order, leaves
// numbered position by position).
AcousticTreeSpec engineTree(const std::vector<ClusterTree>& trees, const std::vector<ClusterQuestion>& questions);
