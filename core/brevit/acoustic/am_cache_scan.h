// Whole-array passes over the state-score cache and the frame's bytes,
// eight or sixteen entries a step where SSE2 is there (every x86-64); the
// results are those of the plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets n costs to value.
void AM_FillCosts(int16_t* costs, size_t n, int16_t value);
// The number of the n costs that differ from value.
int32_t AM_CountCostsOtherThan(const int16_t* costs, size_t n, int16_t value);
// The least of start and the n costs, as a signed 16-bit comparison.
int32_t AM_LeastCost(const int16_t* costs, size_t n, int32_t start);
// For n of at most 64 costs: bit i of the result set when cost i equals
// value, and least the least of itself and the costs that do not.
uint64_t AM_MarkCostsLeastOfOthers(const int16_t* costs, size_t n, int16_t value, int32_t* least);
// Each of the n bytes clamped as std::clamp(b, low, high) does it:
// min(max(b, low), high).
void AM_ClampBytes(uint8_t* bytes, size_t n, uint8_t low, uint8_t high);
