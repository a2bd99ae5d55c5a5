// A vector-quantised form of a trained acoustic model: the features cut into
// streams of consecutive dimensions, each stream's codebook learnt by k-means
// over the components' means in that stream, and every component labelled by
// its nearest codeword in each stream. The engine then scores each codeword
// once a frame and a component as the sum of its codewords' scores.
#pragma once

#include "tests/support/acoustic_model_records.h"

#include <cstdint>
#include <vector>

struct VQCodebooks {
    std::vector<int32_t> dimensionBounds;   // streams + 1: each stream's first dimension
    std::vector<int32_t> codewordBounds;    // streams + 1: each stream's first codeword
    std::vector<int32_t> codebookOffsets;   // streams + 1: each stream's first codebook byte
    std::vector<uint8_t> codebook;          // codewords, a stream's width of bytes each
    std::vector<uint8_t> labels;            // streams per component
};

// Codebooks over means (components x dim bytes) in the metric the weights
// give (one per dimension): streams as even as the dimension allows, at
// most codewords (1..256) a stream, fewer where a stream has fewer distinct
// means (each then its own codeword). Deterministic for a seed.
VQCodebooks buildVQCodebooks(const std::vector<uint8_t>& means, int32_t dim, const std::vector<uint32_t>& weights,
                             int32_t streams, int32_t codewords, uint32_t seed);

// Gives the model a VQ block of streams x codewords. The engine weighs
// every codeword score by the first weight row, so that row becomes the
// components' pooled inverse variances (their geometric mean per
// dimension), with its component's constant moved to match; the block's
// scale turns the summed scores into the kernels' costs.
void addVQBlock(AcousticModelSpec& model, int32_t streams, int32_t codewords);
