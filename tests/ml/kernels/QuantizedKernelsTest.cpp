/*
 * Checks the kernels that multiply and unpack matrices of 4-bit and 8-bit codes, and the float
 * kernels beside them. Small hand-packed matrices fix the bit layout with known numbers; random
 * ones compare the vector paths with the portable path, and batched, threaded or joined products
 * with single ones. The float functions are held against sgemm or double-precision formulas.
 * pack() builds the matrices and paths() lists what this processor can run. Results are compared
 * exactly where the arithmetic is the same and within a tolerance where sums may be rounded in
 * another order.
 */
#include "ml/kernels/QuantizedKernels.h"
#include "ml/kernels/Blas.h"
#include "ml/kernels/FloatKernels.h"
#include "ml/kernels/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// A bf16 is the upper half of a 32-bit float: 0.5f is 0x3f000000, which leaves 0x3f00.
constexpr std::uint16_t kHalf = 0x3f00;     // bf16 0.5
constexpr std::uint16_t kMinusOne = 0xbf80; // bf16 -1.0
constexpr std::uint16_t kTwo = 0x4000;      // bf16 2.0
constexpr std::uint16_t kZero = 0x0000;

// The matrix holds bare pointers into the three vectors, so it is valid as long as they live and
// are not resized. Moving a Packed keeps the vectors' buffers and thus the pointers; in a copy the
// matrix would still point into the source.
struct Packed {
    std::vector<std::uint32_t> words;
    std::vector<std::uint16_t> scales;
    std::vector<std::uint16_t> biases;
    QuantizedMatrix matrix;
};

// Turns a layout into the shapes fromShapes expects: 64 columns at 4 bits in groups of 32 give 8
// words and 2 scales a row. The vectors' lengths are not checked here, so callers must pass rows
// times those counts.
Packed pack(std::int64_t rows, std::int64_t columns, int bits, int groupSize,
            std::vector<std::uint32_t> words, std::vector<std::uint16_t> scales,
            std::vector<std::uint16_t> biases) {
    Packed p{std::move(words), std::move(scales), std::move(biases), {}};
    std::string error;
    const auto m =
        QuantizedMatrix::fromShapes(rows, columns * bits / 32, rows, columns / groupSize, groupSize, &error);
    EXPECT_TRUE(m) << error;
    p.matrix = m.value_or(QuantizedMatrix{});
    // The pointers are taken from p's own vectors after the move, since the parameters are empty
    // by then.
    p.matrix.words = p.words.data();
    p.matrix.scales = p.scales.data();
    p.matrix.biases = p.biases.data();
    return p;
}

// The portable path is in the list on any processor; the others join where the processor has the
// instructions. A loop over this list therefore covers less on an older machine without failing.
std::vector<KernelPath> paths() {
    std::vector<KernelPath> all{KernelPath::Portable};
    if (simdAvailable())
        all.push_back(KernelPath::Simd);
    if (wideAvailable())
        all.push_back(KernelPath::Wide);
    return all;
}

TEST(QuantizedMatrix, TakesItsBitWidthFromTheShapes) {
    struct Case {
        std::int64_t rows, wordColumns, scaleRows, scaleColumns;
        int groupSize;
        int bits; // 0: refused
    };
    // The bit width is the words' bits over the columns: 192 · 32 / (24 · 64) = 4. 191 words give
    // 3.98, so they are refused. The last case would come out at a valid 8 bits, 2^35 over 2^32,
    // so it takes a limit on the size to refuse it.
    const Case cases[] = {
        {1536, 192, 1536, 24, 64, 4},   // 1,536 columns in 192 words
        {1536, 384, 1536, 24, 64, 8},   // the same at 8 bits
        {10, 128, 10, 8, 128, 4},       //
        {10, 96, 10, 24, 32, 4},        //
        {1536, 96, 1536, 24, 64, 0},    // 2 bits
        {1536, 288, 1536, 24, 64, 0},   // 6 bits
        {1536, 191, 1536, 24, 64, 0},   // not a whole number of bits
        {1536, 192, 1535, 24, 64, 0},   // scales for other rows
        {1536, 192, 1536, 24, 48, 0},   // unknown group size
        {0, 192, 0, 24, 64, 0},         // empty
        {-4, 192, -4, 24, 64, 0},       //
        {8, 1 << 30, 8, 1 << 26, 64, 0} // absurdly wide
    };
    for (const Case& c : cases) {
        std::string error;
        const auto m = QuantizedMatrix::fromShapes(c.rows, c.wordColumns, c.scaleRows, c.scaleColumns,
                                                   c.groupSize, &error);
        SCOPED_TRACE(std::to_string(c.wordColumns) + " words, " + std::to_string(c.scaleColumns) + " groups");
        if (c.bits == 0) {
            EXPECT_FALSE(m);
            EXPECT_FALSE(error.empty());
        } else {
            ASSERT_TRUE(m) << error;
            EXPECT_EQ(m->bits, c.bits);
            // The column count follows from the groups, 24 · 64 = 1,536, because the words alone
            // do not tell it without the bit width.
            EXPECT_EQ(m->columns, c.scaleColumns * c.groupSize);
        }
    }
}

// Codes are read lowest bits first, each group with its own scale and bias.
TEST(QuantizedKernels, ReadHandPackedWords) {
    // One row of 64 columns at 4 bits, two groups of 32: codes 0..15 twice, then 15..0 twice.
    std::vector<std::uint32_t> words4 = {0x76543210, 0xfedcba98, 0x76543210, 0xfedcba98,
                                         0x89abcdef, 0x01234567, 0x89abcdef, 0x01234567};
    // The two groups get different scales and biases, so using the first group's pair for the
    // second shows at once: column 32 would give 6.5 and not 30.
    Packed four = pack(1, 64, 4, 32, words4, {kHalf, kTwo}, {kMinusOne, kZero});
    // One row of 32 columns at 8 bits: codes 1, 2, 3, 4, 200, 0, 0, 255, then zeros.
    std::vector<std::uint32_t> words8(8, 0);
    // Lowest byte first, 0x04030201 reads as 1, 2, 3, 4, and 0xff0000c8 as 200, 0, 0, 255.
    words8[0] = 0x04030201;
    words8[1] = 0xff0000c8;
    Packed eight = pack(1, 32, 8, 32, words8, {kHalf}, {kMinusOne});

    for (KernelPath path : paths()) {
        SCOPED_TRACE(path == KernelPath::Portable ? "portable" : path == KernelPath::Simd ? "SIMD" : "wide");
        std::vector<float> w(64);
        dequantizeRows(four.matrix, 0, 1, w.data(), path);
        EXPECT_EQ(w[0], -1.0f);  // 0.5·0 − 1
        EXPECT_EQ(w[1], -0.5f);  // 0.5·1 − 1
        EXPECT_EQ(w[8], 3.0f);   // 0.5·8 − 1
        EXPECT_EQ(w[15], 6.5f);  // 0.5·15 − 1
        EXPECT_EQ(w[16], -1.0f); // the second word pair repeats
        EXPECT_EQ(w[32], 30.0f); // 2·15 + 0
        EXPECT_EQ(w[39], 16.0f); // 2·8
        EXPECT_EQ(w[47], 0.0f);  // 2·0

        float y = 0.0f;
        std::vector<float> x(64, 0.0f);
        x[9] = 1.0f;  // 0.5·9 − 1 = 3.5
        x[40] = 2.0f; // 2·(2·7) = 28
        quantizedMatVec(four.matrix, x.data(), &y, 0, 1, path);
        EXPECT_FLOAT_EQ(y, 31.5f);
        std::fill(x.begin(), x.end(), 1.0f);
        // y still holds 31.5 from the call before. The expected 88 + 480 = 568 has no trace of it,
        // so the product must overwrite its output and not add to it.
        quantizedMatVec(four.matrix, x.data(), &y, 0, 1, path);
        // Σ(0.5q − 1) over 0..15 twice, plus Σ 2q over 15..0 twice.
        EXPECT_FLOAT_EQ(y, 2 * (0.5f * 120 - 16) + 2 * 2 * 120.0f);

        std::vector<float> v(32);
        dequantizeRows(eight.matrix, 0, 1, v.data(), path);
        // Code 200 gives 0.5·200 − 1 = 99 and code 255 gives 126.5. A kernel that took bytes as
        // signed would get negative codes for both.
        EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 9),
                  (std::vector<float>{-0.5f, 0.0f, 0.5f, 1.0f, 99.0f, -1.0f, -1.0f, 126.5f, -1.0f}));
    }
}

// The AVX2 and AVX-512 kernels and the portable ones agree on random matrices of every supported
// layout, in widths of whole 512-bit steps and not.
TEST(QuantizedKernels, SimdAgreesWithPortable) {
    if (!simdAvailable())
        GTEST_SKIP() << "this processor lacks AVX2 with FMA: only the portable kernels run here";
    // The fixed seed gives the same matrices on each run, so a failing row can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> word;
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Keeps the upper 16 bits of a float, which cuts the mantissa instead of rounding it. The
    // values stay within ±0.1.
    auto bf16 = [&] {
        float f = value(random) * 0.1f;
        std::uint32_t bits;
        __builtin_memcpy(&bits, &f, sizeof bits);
        return std::uint16_t(bits >> 16);
    };
    for (KernelPath path : paths()) {
        if (path == KernelPath::Portable)
            continue;
        for (int bits : {4, 8}) {
            for (int groupSize : {32, 64, 128}) {
                // At 4 bits 384 columns fill three 512-bit steps and 320 fill two and a half, so
                // the remainder code runs too. 320 is no multiple of 128 and is skipped for that
                // group size.
                for (std::int64_t columns : {384, 2176, 320}) {
                    if (columns % groupSize != 0)
                        continue;
                    SCOPED_TRACE(std::string(path == KernelPath::Simd ? "SIMD, " : "wide, ") +
                                 std::to_string(bits) + " bits, group " + std::to_string(groupSize) + ", " +
                                 std::to_string(columns) + " columns");
                    // 37 is odd and prime, so a kernel that takes several rows at once is left
                    // with some over.
                    const std::int64_t rows = 37;
                    std::vector<std::uint32_t> words(std::size_t(rows * columns * bits / 32));
                    for (auto& w : words)
                        w = word(random);
                    std::vector<std::uint16_t> scales(std::size_t(rows * columns / groupSize)),
                        biases(scales.size());
                    for (std::size_t i = 0; i < scales.size(); ++i) {
                        scales[i] = bf16();
                        biases[i] = bf16();
                    }
                    Packed p = pack(rows, columns, bits, groupSize, words, scales, biases);
                    std::vector<float> x(static_cast<std::size_t>(columns));
                    for (float& v : x)
                        v = value(random);
                    std::vector<float> portable(rows), simd(rows);
                    quantizedMatVec(p.matrix, x.data(), portable.data(), 0, rows, KernelPath::Portable);
                    quantizedMatVec(p.matrix, x.data(), simd.data(), 0, rows, path);
                    // The paths add up the products in different orders and round differently. The
                    // 1 in the tolerance keeps it from shrinking to nothing for a row whose sum is
                    // close to zero.
                    for (std::int64_t r = 0; r < rows; ++r)
                        EXPECT_NEAR(simd[r], portable[r], 1e-3f * (1.0f + std::fabs(portable[r])))
                            << "row " << r;
                    std::vector<float> dp(std::size_t(rows * columns)), ds(dp.size());
                    dequantizeRows(p.matrix, 0, rows, dp.data(), KernelPath::Portable);
                    dequantizeRows(p.matrix, 0, rows, ds.data(), path);
                    // Equality can be exact here. A scale has 8 significant bits and a code at
                    // most 8, so their product fits a float without rounding, and the one rounding
                    // in adding the bias is the same with or without FMA.
                    EXPECT_EQ(dp, ds);
                }
            }
        }
    }
}

// A batch through sgemm on dequantised tiles, and rows split among threads, equal one mat-vec per
// input, across tile edges.
TEST(QuantizedKernels, BatchProductMatchesMatVec) {
    std::string error;
    const Blas* blas = Blas::get(&error);
    ASSERT_TRUE(blas) << error;
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> word;
    const std::int64_t rows = 600, columns = 128, n = 5;
    // Eight 4-bit codes fit a word, so 600 rows of 128 columns take 9,600 words.
    std::vector<std::uint32_t> words(std::size_t(rows * columns / 8));
    for (auto& w : words)
        w = word(random);
    // 0x3c00 is 2^-7 in bf16 and 0xbc00 its negative, so the weights are (code − 1) / 128. A row
    // has two groups of 64 columns, hence rows · 2 entries.
    std::vector<std::uint16_t> scales(std::size_t(rows * 2), 0x3c00), biases(std::size_t(rows * 2), 0xbc00);
    Packed p = pack(rows, columns, 4, 64, words, scales, biases);
    std::vector<float> x(std::size_t(n * columns));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& v : x)
        v = value(random);
    std::vector<float> batch(std::size_t(n * rows)), scratch;
    // The result holds the inputs one after another, 600 values each, so row r of input i is at i
    // · 600 + r. The scratch vector goes in empty; the call sizes it.
    quantizedMatMul(*blas, p.matrix, x.data(), n, batch.data(), scratch);
    ThreadPool pool(3);
    for (std::int64_t i = 0; i < n; ++i) {
        std::vector<float> single(rows), pooled(rows);
        quantizedMatVec(p.matrix, x.data() + i * columns, single.data());
        quantizedMatVec(pool, p.matrix, x.data() + i * columns, pooled.data());
        // Threads divide the rows, not the sum within a row, so the additions run in the same
        // order and the results match bit for bit. The sgemm batch may add in another order and
        // gets a tolerance.
        EXPECT_EQ(pooled, single) << "rows split among threads give the same products";
        for (std::int64_t r = 0; r < rows; ++r)
            EXPECT_NEAR(batch[std::size_t(i * rows + r)], single[r], 1e-4f * (1.0f + std::fabs(single[r])))
                << "input " << i << " row " << r;
    }
}

// Products run as one job, two on one input and one on another of another width, give what each
// gives alone, and hand every row to the finishing step once.
TEST(QuantizedKernels, ProductsInOneJobMatchEachAlone) {
    std::mt19937 random(13);
    std::uniform_int_distribution<std::uint32_t> word;
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Draws from the generator shared with input(), so the contents depend on the order of the
    // calls below.
    auto matrix = [&](std::int64_t rows, std::int64_t columns, int groupSize) {
        std::vector<std::uint32_t> words(std::size_t(rows * columns / 8));
        for (auto& w : words)
            w = word(random);
        const std::size_t groups = std::size_t(rows * columns / groupSize);
        return pack(rows, columns, 4, groupSize, words, std::vector<std::uint16_t>(groups, 0x3c00),
                    std::vector<std::uint16_t>(groups, 0xbc00));
    };
    auto input = [&](std::int64_t columns) {
        std::vector<float> x(static_cast<std::size_t>(columns));
        for (float& v : x)
            v = value(random);
        return x;
    };
    // The row counts are far apart, so the job cannot split all three products alike, and c
    // differs from the others in width and group size too.
    const Packed a = matrix(700, 256, 64), b = matrix(40, 256, 64), c = matrix(520, 128, 32);
    const std::vector<float> x = input(256), z = input(128);
    std::vector<std::vector<float>> together = {std::vector<float>(700), std::vector<float>(40),
                                                std::vector<float>(520)};
    // Worker threads raise these counters without a lock. That works as long as a row goes to one
    // call, since the threads then touch different elements.
    std::vector<std::vector<int>> finished = {std::vector<int>(700), std::vector<int>(40),
                                              std::vector<int>(520)};
    ThreadPool pool(3);
    // The finishing step gets the product's position in this list and a half-open range of its
    // rows, possibly in several pieces.
    quantizedMatVecs(pool,
                     {{&a.matrix, x.data(), together[0].data()},
                      {&b.matrix, x.data(), together[1].data()},
                      {&c.matrix, z.data(), together[2].data()}},
                     [&](std::size_t index, std::int64_t begin, std::int64_t end) {
                         for (std::int64_t r = begin; r < end; ++r)
                             ++finished[index][std::size_t(r)];
                     });
    const std::vector<std::pair<const Packed*, const float*>> alone = {
        {&a, x.data()}, {&b, x.data()}, {&c, z.data()}};
    for (std::size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE("product " + std::to_string(i));
        std::vector<float> expected(together[i].size());
        quantizedMatVec(alone[i].first->matrix, alone[i].second, expected.data());
        EXPECT_EQ(together[i], expected);
        // All ones means that no row was left out, which would show as 0, or handed over again,
        // which would show as 2.
        EXPECT_EQ(finished[i], std::vector<int>(finished[i].size(), 1));
    }
}

// The float mat-vec of one-token steps: both paths, odd widths, against sgemm.
TEST(FloatKernels, MatVecMatchesSgemm) {
    std::string error;
    const Blas* blas = Blas::get(&error);
    ASSERT_TRUE(blas) << error;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    ThreadPool pool(4);
    // 512 is a multiple of the vector widths, 37 leaves 5 columns after four steps of 8, and a
    // width of 1 is all remainder.
    for (std::int64_t columns : {512, 37, 1}) {
        const std::int64_t rows = 301;
        std::vector<float> w(std::size_t(rows * columns));
        std::vector<float> x(static_cast<std::size_t>(columns));
        for (float& v : w)
            v = value(random);
        for (float& v : x)
            v = value(random);
        std::vector<float> expected(rows);
        // x is passed as a matrix of one row and multiplied by the transpose of w, which gives the
        // dot product of x with each row of w. The factor 0.0f makes the call ignore what the
        // output held before.
        blas->multiplyTransposed(1, int(rows), int(columns), x.data(), int(columns), w.data(), int(columns),
                                 0.0f, expected.data(), int(rows));
        for (KernelPath path : paths()) {
            SCOPED_TRACE(std::to_string(columns) +
                         (path == KernelPath::Simd ? " columns, SIMD" : " columns, portable"));
            std::vector<float> y(rows);
            floatMatVec(pool, w.data(), x.data(), y.data(), rows, columns, path);
            for (std::int64_t r = 0; r < rows; ++r)
                EXPECT_NEAR(y[r], expected[r], 1e-4f * (1.0f + std::fabs(expected[r]))) << "row " << r;
        }
    }
}

// The soft cap of the logits and the gated GELU, both on the vector tanh: near the double-precision
// functions across the range, the cap odd and never beyond itself, on both paths past the vectors'
// width.
TEST(FloatKernels, SoftcapAndGeluFollowTanh) {
    const float cap = 30.0f;
    std::vector<float> values = {0.0f, 1e-30f, -1e-6f, 0.5f, -12.0f, 30.0f, -30.5f, 89.0f, 1e4f, -3e38f};
    for (float x = -200.0f; x <= 200.0f; x += 0.37f)
        values.push_back(x);
    std::vector<float> factors(values.size());
    // The factors run from 1.5 down to -1.5 in seven steps, zero among them. As 7 shares no
    // divisor with a vector width of 8 or 16, a given lane meets all of them in turn.
    for (std::size_t i = 0; i < factors.size(); ++i)
        factors[i] = 1.5f - float(i % 7) * 0.5f;
    for (KernelPath path : paths()) {
        SCOPED_TRACE(path == KernelPath::Portable ? "portable" : "SIMD");
        // softcap works in place, so each path gets a fresh copy of the inputs.
        std::vector<float> capped = values;
        softcap(capped.data(), std::int64_t(capped.size()), cap, path);
        std::vector<float> gated(values.begin(), values.end() - 1); // -3e38 cubed is not finite
        geluGate(gated.data(), factors.data(), std::int64_t(gated.size()), path);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double x = values[i];
            EXPECT_NEAR(capped[i], std::tanh(x / cap) * cap, 3e-7 * cap) << values[i];
            // The tolerance above would let a result slip past the cap by 9e-6; this check does
            // not.
            EXPECT_LE(std::fabs(capped[i]), cap) << values[i];
            // signbit also tells 0.0 from -0.0, which a plain comparison treats as equal.
            EXPECT_EQ(std::signbit(capped[i]), std::signbit(values[i])) << values[i];
            if (i >= gated.size())
                continue;
            // The tanh form of GELU, with 0.79788… as the square root of 2/π. It is computed in
            // double so that its own rounding stays far below the tolerance.
            const double gelu = 0.5 * x * (1.0 + std::tanh(0.7978845608028654 * (x + 0.044715 * x * x * x)));
            EXPECT_NEAR(gated[i], gelu * factors[i], 1e-6 * (1.0 + std::fabs(x * factors[i]))) << values[i];
        }
    }
}

// The attention's softmax numerators and the speech model's erf GELU: near double precision on both
// paths, rows shorter than, equal to and past the vectors' width, scores spread far beyond exp's range.
TEST(FloatKernels, SoftmaxNumeratorsAndErfGeluFollowDoublePrecision) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> score(-40.0f, 40.0f);
    // Against vectors of 8 floats, 7 falls short, 8 fits, 13 leaves 5 over and 1,500 leaves 4
    // after 187 steps.
    for (std::int64_t count : {1, 7, 8, 13, 1500}) {
        std::vector<float> row(static_cast<std::size_t>(count));
        for (float& v : row)
            v = score(random);
        const float scale = 0.125f;
        // The scores are taken relative to the highest one, so the largest numerator is 1 and exp
        // cannot overflow. A score 16 below the peak gives exp(0.125 · −16) = 0.135.
        const double peak = *std::max_element(row.begin(), row.end());
        for (KernelPath path : paths()) {
            SCOPED_TRACE(std::to_string(count) +
                         (path == KernelPath::Portable ? " scores, portable" : " scores, SIMD"));
            std::vector<float> numerators = row;
            // The call replaces the scores by the numerators and returns their sum; it does not
            // divide by it.
            const float sum = softmaxNumerators(numerators.data(), count, scale, path);
            double expected = 0.0;
            for (std::int64_t i = 0; i < count; ++i) {
                const double e = std::exp(scale * (row[std::size_t(i)] - peak));
                expected += e;
                EXPECT_NEAR(numerators[std::size_t(i)], e, 1e-6 * e + 1e-30) << row[std::size_t(i)];
            }
            // Up to 1,500 rounded numerators are added in float, so the sum gets a wider tolerance
            // than a single numerator.
            EXPECT_NEAR(sum, expected, 1e-5 * expected);
        }
    }
    // At ±1e4 erf has long reached ±1, so the result should be x itself or zero; the tiny values
    // test the region around zero.
    std::vector<float> values = {0.0f, 1e-30f, -1e-6f, 0.5f, -0.5f, 3.0f, -3.0f, 12.0f, -12.0f, 1e4f, -1e4f};
    for (float x = -9.0f; x <= 9.0f; x += 0.013f)
        values.push_back(x);
    for (KernelPath path : paths()) {
        SCOPED_TRACE(path == KernelPath::Portable ? "portable" : "SIMD");
        std::vector<float> gelu = values;
        geluErf(gelu.data(), std::int64_t(gelu.size()), path);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double x = values[i];
            // The exact GELU by erf, not the tanh form. The tolerance grows with |x| because the
            // result does: at x = 3 it is 1.2e-6.
            EXPECT_NEAR(gelu[i], 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))), 3e-7 * (1.0 + std::fabs(x)))
                << values[i];
        }
    }
}

} // namespace
