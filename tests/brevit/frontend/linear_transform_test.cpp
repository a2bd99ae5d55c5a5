/*
 * Checks the step that turns 16-bit features into bytes: scale or multiply by a row, add an
 * offset, round, shift right and clip to 0..255. Transforms are loaded from generated records, one
 * or two per record, and applied to inputs whose outputs are worked out by hand or by a 64-bit
 * reference. The reference is compared at every SIMD level the machine offers. The last test
 * breaks one rule of a valid record at a time and expects the loader to return nothing.
 */
#include "core/brevit/frontend/linear_transform.h"
#include "core/brevit/frontend/fe_simd.h"

#include "tests/brevit/frontend/frontend_test_util.h"

#include <cstdint>
#include <random>
#include <vector>

namespace {

class LinearTransformTest : public FrontEndTest {
protected:
    LinearTransform* load(const frontend_model::OutputTransforms& record, LinearTransform** second)
    {
        // The lambda adds the third argument that loadRecord does not pass. Capturing by reference
        // is fine because loadRecord calls it before returning.
        return loadRecord("bld0", record, [&](DVKTar* tar, const char* prefix) {
            return LinearTransform_LoadFromBinFile(tar, prefix, second);
        });
    }
};

TEST_F(LinearTransformTest, DiagonalRowsScaleAndClip)
{
    frontend_model::OutputTransforms record;
    record.first = frontend_model::makeDiagonalTransform(3);
    LinearTransform* second = nullptr;
    LinearTransform* t = load(record, &second);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(second, nullptr);
    // out = (1024 x + 512 + (128 << 10)) >> 10 = x + 128, clipped to 0..255.
    const int16_t x[3] = {-500, 10, 500};
    // -500 + 128 = -372 clips to 0, 10 + 128 stays 138, and 500 + 128 = 628 clips to 255.
    uint8_t out[3];
    LinearTransform_Apply(t, x, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 138);
    EXPECT_EQ(out[2], 255);
    int16_t scales[3];
    int32_t shift = 0;
    LinearTransform_GetScales(t, scales, &shift);
    EXPECT_EQ(shift, 10);
    EXPECT_EQ(scales[2], 1024);
    LinearTransform_Destroy(t);
}

// The diagonal outputs as the record defines them, in 64 bits.
uint8_t diagonalOutput(const frontend_model::LinearTransform& r, const int16_t* x, int32_t j)
{
    // The total shift must be at least 1, since the rounding term is 1 << (s - 1).
    const int32_t s = r.shiftA + r.shiftB;
    // The row picks the scale, the offset and the input alike; j only says where the output goes.
    const int32_t row = r.rowIndex[static_cast<size_t>(j)];
    // The offset is multiplied by a power of two instead of shifted, as it may be negative. At s =
    // 30 and offset shift 0 that term reaches 2^45 in size, far past 32 bits.
    const int64_t v = (int64_t{r.matrix[static_cast<size_t>(row)][0]} * x[row] + (int64_t{1} << (s - 1)) +
                       int64_t{r.offsets[static_cast<size_t>(row)]} * (int64_t{1} << (s - r.offsetShift))) >>
                      s;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Diagonal transforms of every total shift, offset shift and sign, with
// extreme scales, offsets and inputs (-32768 among them), outputs in row
// order (eight at a time with a part step) and out of it, at every level:
// every output as the 64-bit sum gives it.
TEST_F(LinearTransformTest, DiagonalOutputsMatchTheWideSumAtEveryShift)
{
    // The level is set outside the transform and would carry over into later tests, so it is put
    // back at the end.
    const int32_t saved = FESimd_Level();
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    const int16_t edges[] = {-32768, -32767, -1, 0, 1, 32767};
    for (int32_t s = 1; s <= 30; ++s) {
        for (const int32_t offsetShift : {0, s / 2, s}) {
            for (const bool inOrder : {false, true}) {
                frontend_model::OutputTransforms record;
                frontend_model::LinearTransform& r = record.first;
                // 19 rows make two steps of eight and a rest of three. The other shape has more
                // outputs than rows, so some rows serve twice.
                r.numRows = inOrder ? 19 : 9;
                r.numOutputs = inOrder ? 19 : 12;
                r.numDiagonal = r.numRows;
                // The total is split over both shifts, for example 7 into 3 and 4, so that a
                // loader or kernel using just one of them fails.
                r.shiftA = s / 2;
                r.shiftB = s - s / 2;
                r.offsetShift = offsetShift;
                // Out of order, steps of 5 modulo 9 give 0, 5, 1, 6, 2, 7, 3, 8, 4 and then 0, 5,
                // 1 again, so each row is used.
                for (int32_t j = 0; j < r.numOutputs; ++j)
                    r.rowIndex.push_back(inOrder ? j : (j * 5) % r.numRows);
                for (int32_t i = 0; i < r.numRows; ++i) {
                    // The scales take the edge values in reverse, which pairs opposite extremes:
                    // row 0 has offset -32768 with scale 32767, row 5 the other way round.
                    r.offsets.push_back(i < 6 ? edges[i] : static_cast<int16_t>(any16(random)));
                    r.matrix.push_back({i < 6 ? edges[5 - i] : static_cast<int16_t>(any16(random))});
                }
                LinearTransform* second = nullptr;
                LinearTransform* t = load(record, &second);
                ASSERT_NE(t, nullptr) << s;
                // The first six trials rotate the edge values so that each of the first six rows
                // meets each of them. In trial 1 row 5 multiplies -32768 by -32768, the largest
                // product there is, 2^30.
                for (int32_t trial = 0; trial < 40; ++trial) {
                    std::vector<int16_t> x(static_cast<size_t>(r.numRows));
                    for (int32_t i = 0; i < r.numRows; ++i)
                        x[static_cast<size_t>(i)] =
                            trial < 6 ? edges[(trial + i) % 6] : static_cast<int16_t>(any16(random));
                    for (int32_t level = kFESimdScalar; level <= FESimd_MaxLevel(); ++level) {
                        FESimd_SetLevel(level);
                        std::vector<uint8_t> out(static_cast<size_t>(r.numOutputs));
                        LinearTransform_Apply(t, x.data(), out.data());
                        for (int32_t j = 0; j < r.numOutputs; ++j)
                            ASSERT_EQ(out[static_cast<size_t>(j)], diagonalOutput(r, x.data(), j))
                                << "shift " << s << ", offset shift " << offsetShift << ", trial " << trial
                                << ", output " << j << ", level " << level << (inOrder ? ", in order" : "");
                    }
                }
                LinearTransform_Destroy(t);
            }
        }
    }
    FESimd_SetLevel(saved);
}

TEST_F(LinearTransformTest, FullRowsAndASecondTransform)
{
    frontend_model::OutputTransforms record;
    record.first.numOutputs = 2;
    record.first.rowLength = 2;
    record.first.numRows = 2;
    record.first.shiftA = 1;
    record.first.shiftB = 0;
    // The swapped index shows that outputs follow rowIndex and not the order of the stored rows.
    record.first.rowIndex = {1, 0};
    record.first.offsets = {0, 10};
    record.first.matrix = {{1, 1}, {2, -1}};
    record.hasSecond = true;
    record.second = frontend_model::makeDiagonalTransform(2);
    LinearTransform* second = nullptr;
    LinearTransform* t = load(record, &second);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(second, nullptr);
    const int16_t x[2] = {40, 20};
    uint8_t out[2];
    // By hand, output 0 is (60 + 1 + 20) >> 1 = 40 and output 1 is (60 + 1) >> 1 = 30.
    LinearTransform_Apply(t, x, out);
    EXPECT_EQ(out[0], (2 * 40 - 20 + 1 + (10 << 1)) >> 1);  // row 1
    EXPECT_EQ(out[1], (40 + 20 + 1) >> 1);                  // row 0
    LinearTransform_Apply(second, x, out);
    EXPECT_EQ(out[0], 168);
    EXPECT_NE(LinearTransform_ComputeCRC(t), LinearTransform_ComputeCRC(second));
    // The two transforms are destroyed separately; freeing the first does not free the second.
    LinearTransform_Destroy(t);
    LinearTransform_Destroy(second);
}

TEST_F(LinearTransformTest, LoadingRefusesInconsistentTransforms)
{
    using Mutate = void (*)(frontend_model::OutputTransforms&);
    struct Case {
        const char* name;
        Mutate mutate;
    } const cases[] = {
        {"row index past the rows", [](frontend_model::OutputTransforms& t) { t.first.rowIndex[1] = 3; }},
        {"negative row index", [](frontend_model::OutputTransforms& t) { t.first.rowIndex[0] = -1; }},
        {"row index count", [](frontend_model::OutputTransforms& t) { t.first.rowIndex.pop_back(); }},
        {"offsets count", [](frontend_model::OutputTransforms& t) { t.first.offsets.pop_back(); }},
        {"matrix rows", [](frontend_model::OutputTransforms& t) { t.first.matrix.pop_back(); }},
        {"row length 0", [](frontend_model::OutputTransforms& t) { t.first.rowLength = 0; }},
        {"total shift 0", [](frontend_model::OutputTransforms& t) {
             t.first.shiftA = 0;
             t.first.shiftB = 0;
         }},
        {"shifts far out of range", [](frontend_model::OutputTransforms& t) {
             // Each shift fits in 32 bits but their sum, 4000000000, does not, so a check of the
             // sum alone could be fooled by the overflow.
             t.first.shiftA = 2000000000;
             t.first.shiftB = 2000000000;
         }},
        {"offset shift above the total", [](frontend_model::OutputTransforms& t) { t.first.offsetShift = 11; }},
        {"more diagonal rows than rows", [](frontend_model::OutputTransforms& t) { t.first.numDiagonal = 4; }},
        {"second transform broken", [](frontend_model::OutputTransforms& t) {
             t.hasSecond = true;
             // The first transform is valid here, so the loader has to give it up again when the
             // second one fails.
             t.second = frontend_model::makeDiagonalTransform(2);
             t.second.offsets.clear();
         }},
    };
    for (const Case& c : cases) {
        frontend_model::OutputTransforms record;
    // The start is a valid transform of three rows with a total shift of 10, so a row index of 3,
    // an offset shift of 11 and 4 diagonal rows are each one past the limit.
    record.first = frontend_model::makeDiagonalTransform(3);
        c.mutate(record);
        LinearTransform* second = nullptr;
        LinearTransform* t = load(record, &second);
        EXPECT_EQ(t, nullptr) << c.name;
        EXPECT_EQ(second, nullptr) << c.name;
        LinearTransform_Destroy(t);
    }
}

} // namespace
