// Alignment of the corpus to its units: one left-to-right HMM of S states a
// unit, a diagonal Gaussian a phone and state over the band log-amplitudes,
// started from an even split of each utterance between its edge pauses
// (found by level) and refined by Viterbi alignment and re-estimation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AlignInput {
    std::vector<uint16_t> phones;                 // a unit: its phone (0 the pause)
    const std::vector<std::vector<double>>* obs;  // a frame: its observation
};

// Per utterance, per unit and state, the frames it holds (each at least 1);
// empty for an utterance shorter than its states.
using Segmentation = std::vector<std::vector<int32_t>>;

std::vector<Segmentation> alignCorpus(const std::vector<AlignInput>& corpus, int32_t states, int32_t phones,
                                      int32_t iterations, int32_t threads,
                                      const std::function<void(int32_t, double)>& progress);
