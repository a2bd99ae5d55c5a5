// The linear-chain and fast decoders' test model (single-component states
// with distinct means, one or two states per phone model, optionally a
// phone model for every vocabulary phoneme) and the fast decoder's parameter
// preset, for tests, fuzz targets and benchmarks alike.
//
// Header-only, without the test framework.
#pragma once

#include "tests/support/acoustic_model_records.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace linear_chain_fixture {

// Model rows of one state per phone model, or the writer's two.
inline AcousticModelSpec modelSpec(int32_t statesPerModel)
{
    AcousticModelSpec spec;
    spec.singleComponent = true;
    spec.componentsPerState = 1;
    if (statesPerModel == 1)
        for (uint16_t s = 0; s < spec.states; ++s)
            spec.modelRows.push_back({s});
    return spec;
}

// Context-independent phone models for the vocabulary's phonemes (ids
// below 24): phoneme 0 on the silence model 0, phoneme c on model
// 1 + c mod (models - 1), whatever its neighbours.
inline AcousticModelSpec phoneModelSpec(int32_t statesPerModel)
{
    AcousticModelSpec spec = modelSpec(statesPerModel);
    if (statesPerModel != 1)
        spec.modelRows = {{0, 0}, {1, 2}, {3, 4}, {5, 6}, {7, 2}, {4, 1}};
    const auto models = static_cast<uint16_t>(spec.modelRows.size());
    constexpr uint16_t kPhonemes = 24;
    spec.tree = AcousticTreeSpec::none();  // the index alone maps phonemes
    spec.ceiling = 200;                    // a distant state costs 200, not 16000
    spec.tree.phones = kPhonemes;
    spec.triphoneIndex = true;
    for (uint16_t l = 0; l < kPhonemes; ++l)
        for (uint16_t c = 0; c < kPhonemes; ++c)
            for (uint16_t r = 0; r < kPhonemes; ++r)
                spec.triphoneIndexEntries.push_back(c == 0 ? 0 : static_cast<uint16_t>(1 + c % (models - 1)));
    return spec;
}

// Parameter words for a fast decoder: the word penalty below the beam, a
// histogram cap, bins and a word-end table; beams, window and margin so wide
// that nothing a test offers is pruned; no frame delay, no constraint trees,
// no word graph.
inline std::vector<std::pair<int, uint32_t>> fastPreset()
{
    return {
        {562, 0},     {568, 20000}, {570, 16000}, {571, 16000}, {564, 100000}, {619, 64},
        {635, 16},    {208, 16000}, {589, 30000}, {590, 0},     {581, 0},      {103, 0},
        {315, 0},     {742, 0},     {743, 0},     {582, 0},     {599, 0},
    };
}

} // namespace linear_chain_fixture
