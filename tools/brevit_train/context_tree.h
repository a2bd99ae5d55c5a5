// Context-dependent phone states tied by phonetic decision trees: for each
// speech phone and state position a tree asks about the left and right
// neighbours and its leaves are the tied states. Trees are grown greedily by
// the gain in single-Gaussian log-likelihood of the frames the contexts
// pool, never leaving a leaf with fewer frames than asked.
#pragma once

#include "tests/support/acoustic_model_records.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A class of phones a question asks a neighbour to be in.
struct PhoneQuestion {
    std::string name;
    std::vector<bool> members;   // by phone id
};

// Reads the committed question list (a class name then its phones per
// line); false with a message on an unknown phone or more classes than the
// stored tree can index.
bool loadPhoneQuestions(const std::string& path, const std::vector<std::string>& phoneNames,
                        std::vector<PhoneQuestion>& out, std::string& error);

// Pooled frames of one context: count, sums and sums of squares.
struct ContextStats {
    double n = 0;
    std::vector<double> sum, square;
    void add(const uint8_t* x, int32_t dim);
    void add(const ContextStats& other);
};

// One tree in the stored tree's node form: a child >= 0 is a leaf index, a
// negative child -k the node at offset k. Question q asks the left
// neighbour about class q / 2 when q is even, the right one when odd.
struct TyingNode {
    int32_t question = 0;
    int32_t yes = 0, no = 0;
};

struct TyingTree {
    std::vector<TyingNode> nodes;   // empty: the root is leaf 0
    int32_t leaves = 1;
    // The leaf a context reaches; neighbours outside the phone set answer no.
    int32_t leafOf(const std::vector<PhoneQuestion>& questions, uint16_t left, uint16_t right) const;
};

struct TyingSettings {
    double minFrames = 100;   // least frames in a leaf
    double minGain = 200;     // least log-likelihood gain of a split, nats
    std::vector<double> varianceFloor;
};

// Keys of the contexts map: left * phones + right.
TyingTree growTyingTree(const std::map<uint32_t, ContextStats>& contexts, int32_t phones,
                        const std::vector<PhoneQuestion>& questions, const TyingSettings& settings);

// The trees of every speech phone (1 .. phones - 2) and position, with the
// tied states numbered phone by phone from 1; silence is state 0 and the
// garbage model the last.
struct ContextTying {
    int32_t phones = 0, positions = 2;
    std::vector<TyingTree> trees;      // phone * positions + position
    std::vector<int32_t> leafBase;     // the same index
    int32_t numStates = 0;

    void number();
    int32_t stateOf(uint16_t phone, int32_t position, uint16_t left, uint16_t right,
                    const std::vector<PhoneQuestion>& questions) const;
    // The stored tree and every model (row of tied states) a context can
    // reach, neighbours outside the phone set included.
    AcousticTreeSpec treeSpec(const std::vector<PhoneQuestion>& questions) const;
    std::vector<std::vector<uint16_t>> modelRows(const std::vector<PhoneQuestion>& questions) const;
};
