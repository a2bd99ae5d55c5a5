// Sums of scaled rows, the one inner loop of MLLR's scatters and of the
// transform's application to every mean.
#pragma once

#include <cstddef>
#include <cstdint>

// Elements a row is read and written to: n rounded up to whole vectors.
constexpr size_t AM_MLLRPaddedLength(size_t n) { return (n + 3) & ~size_t{3}; }

// out[j] += coef[k * coefStride] * rows[k * rowStride + j] for k = 0 .. count - 1
// and j < n: each term multiplied, then added, the terms of every element in
// k order, so the result is the plain loop's to the bit. out and every row
// are touched up to AM_MLLRPaddedLength(n): the caller pads them.
void AM_MLLRAddScaledRows(double* out, size_t n, const double* coef, size_t coefStride, const double* rows,
                          size_t rowStride, size_t count);

// The same without the wide registers, for a processor without them (and
// for the test that holds both to the plain loop).
void AM_MLLRAddScaledRowsPortable(double* out, size_t n, const double* coef, size_t coefStride, const double* rows,
                                  size_t rowStride, size_t count);

// A transformed mean in bytes: out[d] = clamp(trunc(clamp(y[d] + b[d] + add[d]
// + 0.5, -1, 256)), lo, hi) for d < n, add[d] read as 0.0 when add is null
// (a value that is no number gives lo); y, b and add are read up to
// AM_MLLRPaddedLength(n).
void AM_MLLRRoundMean(const double* y, const double* b, const double* add, int32_t lo, int32_t hi, uint8_t* out,
                      size_t n);
void AM_MLLRRoundMeanPortable(const double* y, const double* b, const double* add, int32_t lo, int32_t hi,
                              uint8_t* out, size_t n);
