// A tree model over many phonemes, as large as a model may have: each
// centre's root asks three compressed questions (two of the left phone, one
// of the right) out of eight rows that split the phones by their id modulo 8,
// and ends in four leaves, each its own one-state phone model. Loading it
// with the context record's words builds the record over every context.
#pragma once

#include "tests/support/acoustic_model_records.h"

#include <cstdint>

inline AcousticModelSpec wideTreeModel(int32_t phonemes)
{
    constexpr int32_t kRows = 8;
    AcousticTreeSpec t;
    t.phones = phonemes;
    t.positions = 1;
    t.compressed = true;
    t.children16 = true;
    t.bitsPerQuestion = phonemes;
    t.bytesPerQuestion = (phonemes + 7) / 8;
    t.questionBits.assign(static_cast<size_t>(kRows * t.bytesPerQuestion), 0);
    for (int32_t p = 0; p < phonemes; ++p) {
        uint8_t& byte = t.questionBits[static_cast<size_t>((p % kRows) * t.bytesPerQuestion + p / 8)];
        byte = static_cast<uint8_t>(byte | (1u << (p % 8)));
    }
    AcousticModelSpec spec;
    for (int32_t c = 0; c < phonemes; ++c) {
        // Node 0 asks of the left; yes goes on to node 1 (right), no to node 2
        // (left); each of those ends in two leaves.
        t.roots.push_back({3 * c, 3, 4 * c});
        t.no.insert(t.no.end(), {-2, 0, 2});
        t.yes.insert(t.yes.end(), {-1, 1, 3});
        t.questionIndex.insert(t.questionIndex.end(),
                               {static_cast<uint8_t>(c % kRows), static_cast<uint8_t>((c + 3) % kRows),
                                static_cast<uint8_t>((c + 5) % kRows)});
        for (uint16_t leaf = 0; leaf < 4; ++leaf)
            spec.modelRows.push_back({static_cast<uint16_t>(4 * c + leaf)});
    }
    // Side bits: nodes 0 and 2 of each root ask of the left phone.
    const int32_t nodes = 3 * phonemes;
    t.sideBits.assign(static_cast<size_t>((nodes + 7) / 8), 0);
    for (int32_t n = 0; n < nodes; ++n)
        if (n % 3 != 1)
            t.sideBits[static_cast<size_t>(n / 8)] = static_cast<uint8_t>(t.sideBits[static_cast<size_t>(n / 8)] | (1u << (n % 8)));
    t.maxStateId = 4 * phonemes - 1;
    spec.dim = 4;
    spec.states = 4 * phonemes;
    spec.singleComponent = true;
    spec.tree = t;
    return spec;
}
