// The accumulators of a run of columns stay in registers while every
// scaled row is added: the scatters and the transform's application spent
// most of their time loading and storing the sums once per row. Only the
// loop order changes; each element still adds its terms one by one in the
// order of the rows, multiplied first (no fused multiply-add), so the
// results are those of the plain loop.
#include "core/brevit/acoustic/am_mllr_rows.h"

#include "core/brevit/acoustic/am_simd.h"

#include <algorithm>
#include <cstring>

// The four-lane forms run where the acoustic kernels run at AVX2 or above.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define AM_MLLR_ROWS_X86 1
#endif

namespace {

typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));
typedef int32_t IntPair __attribute__((vector_size(8)));
typedef int32_t IntQuad __attribute__((vector_size(16)));

// Accumulators per run of columns: with the broadcast factor and a loaded
// row piece they fill the 16 vector registers.
constexpr int kMaxBlocks = 12;

template <typename V, int Blocks>
inline __attribute__((always_inline)) void addRun(double* out, const double* coef, size_t coefStride,
                                                  const double* rows, size_t rowStride, size_t count)
{
    constexpr size_t kLanes = sizeof(V) / sizeof(double);
    V acc[Blocks];
#pragma GCC unroll 12
    for (int b = 0; b < Blocks; ++b)
        std::memcpy(&acc[b], out + b * kLanes, sizeof(V));
    for (size_t k = 0; k < count; ++k) {
        // One factor in every lane (set lane by lane: no vector crosses a call).
        V c;
#pragma GCC unroll 4
        for (size_t l = 0; l < kLanes; ++l)
            c[l] = coef[k * coefStride];
        const double* row = rows + k * rowStride;
#pragma GCC unroll 12
        for (int b = 0; b < Blocks; ++b) {
            V x;
            std::memcpy(&x, row + b * kLanes, sizeof(V));
            acc[b] += x * c;
        }
    }
#pragma GCC unroll 12
    for (int b = 0; b < Blocks; ++b)
        std::memcpy(out + b * kLanes, &acc[b], sizeof(V));
}

template <typename V>
inline __attribute__((always_inline)) void addRows(double* out, size_t n, const double* coef, size_t coefStride,
                                                   const double* rows, size_t rowStride, size_t count)
{
    constexpr size_t kLanes = sizeof(V) / sizeof(double);
    const size_t padded = AM_MLLRPaddedLength(n);
    for (size_t at = 0; at < padded; at += kLanes * kMaxBlocks) {
        // padded is whole quads, so every run is whole vectors.
        const size_t blocks = std::min(padded - at, kLanes * kMaxBlocks) / kLanes;
        double* o = out + at;
        const double* r = rows + at;
        switch (blocks) {
#define AM_MLLR_RUN(B)                                                                                                 \
    case B:                                                                                                            \
        addRun<V, B>(o, coef, coefStride, r, rowStride, count);                                                        \
        break;
            AM_MLLR_RUN(1)
            AM_MLLR_RUN(2)
            AM_MLLR_RUN(3)
            AM_MLLR_RUN(4)
            AM_MLLR_RUN(5)
            AM_MLLR_RUN(6)
            AM_MLLR_RUN(7)
            AM_MLLR_RUN(8)
            AM_MLLR_RUN(9)
            AM_MLLR_RUN(10)
            AM_MLLR_RUN(11)
            AM_MLLR_RUN(12)
#undef AM_MLLR_RUN
        default:
            break;
        }
    }
}

template <typename V, typename Ints>
inline __attribute__((always_inline)) void roundMean(const double* y, const double* b, const double* add, int32_t lo,
                                                     int32_t hi, uint8_t* out, size_t n)
{
    constexpr size_t kLanes = sizeof(V) / sizeof(double);
    V low, high, half, zero;
    Ints ilo, ihi;
#pragma GCC unroll 4
    for (size_t l = 0; l < kLanes; ++l) {
        low[l] = -1.0;
        high[l] = 256.0;
        half[l] = 0.5;
        zero[l] = 0.0;
        ilo[l] = lo;
        ihi[l] = hi;
    }
    for (size_t d = 0; d < n; d += kLanes) {
        V a, c, x = zero;
        std::memcpy(&a, y + d, sizeof(V));
        std::memcpy(&c, b + d, sizeof(V));
        if (add != nullptr)
            std::memcpy(&x, add + d, sizeof(V));
        V v = ((a + c) + x) + half;
        // As std::clamp; a value that is no number passes both tests and
        // lands on the range's low end (converted as -1 meanwhile, so the
        // conversion stays defined).
        v = v < low ? low : v;
        v = high < v ? high : v;
        const Ints none = __builtin_convertvector(v != v, Ints);
        v = v == v ? v : low;
        Ints r = __builtin_convertvector(v, Ints);
        r = r < ilo ? ilo : r;
        r = ihi < r ? ihi : r;
        r = none != 0 ? ilo : r;
        for (size_t l = 0; l < kLanes && d + l < n; ++l)
            out[d + l] = static_cast<uint8_t>(r[l]);
    }
}

#if defined(AM_MLLR_ROWS_X86)
__attribute__((target("avx"))) void roundMeanWide(const double* y, const double* b, const double* add, int32_t lo,
                                                  int32_t hi, uint8_t* out, size_t n)
{
    roundMean<Quad, IntQuad>(y, b, add, lo, hi, out, n);
}

__attribute__((target("avx"))) void addRowsWide(double* out, size_t n, const double* coef, size_t coefStride,
                                                const double* rows, size_t rowStride, size_t count)
{
    addRows<Quad>(out, n, coef, coefStride, rows, rowStride, count);
}

// Lowering the kernels' level for a test or a bench lowers these too.
bool wideRegisters() { return AMSimd_Level() >= kAMSimdAVX2; }
#endif

} // namespace

void AM_MLLRAddScaledRowsPortable(double* out, size_t n, const double* coef, size_t coefStride, const double* rows,
                                  size_t rowStride, size_t count)
{
    addRows<Pair>(out, n, coef, coefStride, rows, rowStride, count);
}

void AM_MLLRAddScaledRows(double* out, size_t n, const double* coef, size_t coefStride, const double* rows,
                          size_t rowStride, size_t count)
{
#if defined(AM_MLLR_ROWS_X86)
    if (wideRegisters()) {
        addRowsWide(out, n, coef, coefStride, rows, rowStride, count);
        return;
    }
#endif
    AM_MLLRAddScaledRowsPortable(out, n, coef, coefStride, rows, rowStride, count);
}

void AM_MLLRRoundMeanPortable(const double* y, const double* b, const double* add, int32_t lo, int32_t hi,
                              uint8_t* out, size_t n)
{
    roundMean<Pair, IntPair>(y, b, add, lo, hi, out, n);
}

void AM_MLLRRoundMean(const double* y, const double* b, const double* add, int32_t lo, int32_t hi, uint8_t* out,
                      size_t n)
{
#if defined(AM_MLLR_ROWS_X86)
    if (wideRegisters()) {
        roundMeanWide(y, b, add, lo, hi, out, n);
        return;
    }
#endif
    AM_MLLRRoundMeanPortable(y, b, add, lo, hi, out, n);
}
