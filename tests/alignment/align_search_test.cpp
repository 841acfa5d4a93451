/*
 * Checks the plate shift search from its smallest part upwards: the sum of squared differences,
 * the scaled red plane it reads, the search at one level, then the whole filter. Results are
 * compared for equality with a plain loop, with the full resize or with align_reference, because a
 * slightly different sum can pick another shift. The generators have fixed seeds, so a failing
 * case repeats, but an extra draw in a test changes the inputs of the cases after it. Much of the
 * input is chosen for ties, negative values and values too wide for the narrow sums, where two
 * correct-looking searches would part first.
 */
#include "align_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "align.h"
#include "reference/align_reference.h"
#include "resize.h"
#include "support/test_support.h"

namespace {

using align_search::LevelRows;
using align_search::Plane;

// The expected value, one term at a time. Each product is formed in int and only the sum is
// 64-bit, so the inputs must stay close together; the test below keeps them within 255, a square
// of at most 65025.
int64_t plain_squared_differences(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int64_t sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return sum;
}

TEST(AlignSearch, SquaredDifferenceSumIsExact) {
    std::mt19937 rng(1);
    // Short rows, rows with a tail, and rows long enough to flush the 32-bit lanes.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {1000, 8192 * 8 + 3, 8192 * 16 + 37, 3 * 8192 * 16 + 5})
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        // A base from -300 to 299 puts the 256 possible values below zero, above 255 or across
        // either limit, while two of them never differ by more than 255.
        const int lo = static_cast<int>(rng() % 600) - 300;
        std::uniform_int_distribution<int> value(lo, lo + 255);
        std::vector<int16_t> a(n), b(n);
        for (std::size_t k = 0; k < n; ++k) {
            a[k] = static_cast<int16_t>(value(rng));
            b[k] = static_cast<int16_t>(value(rng));
        }
        // The kernels are also run one by one, since the plain call need not exercise them all on
        // this machine.
        const auto kernels = align_search::squared_difference_sum_kernels();
        EXPECT_EQ(align_search::squared_difference_sum(a.data(), b.data(), n),
                  plain_squared_differences(a, b));
        for (const auto kernel : kernels)
            EXPECT_EQ(kernel(a.data(), b.data(), n), plain_squared_differences(a, b));
        // The largest differences throughout, both signs.
        for (std::size_t k = 0; k < n; ++k) {
            // The differences are -255 at k = 0, 3, 6 and +255 elsewhere, so each term is 65025
            // whatever its sign. At the longest length, 393221, the total is 25569195525, far
            // beyond 32 bits.
            a[k] = static_cast<int16_t>(k % 3 == 0 ? lo : lo + 255);
            b[k] = static_cast<int16_t>(k % 3 == 0 ? lo + 255 : lo);
        }
        for (const auto kernel : kernels)
            EXPECT_EQ(kernel(a.data(), b.data(), n), static_cast<int64_t>(n) * 255 * 255);
    }
}

TEST(AlignSearch, ScaledRedPlaneIsTheRedOfTheResize) {
    std::mt19937 rng(2);
    struct Values {
        int lo, hi;
    };
    // Grey values, values above 0, anything 16 bits take, values below 0.
    for (const Values v :
         {Values{0, 255}, Values{37, 255}, Values{-16384, 16383}, Values{-300, -45}}) {
        // Sides of 20 to 59 are small enough that a scale near 1 is a real edge case: 20 rows at
        // 300/301 come to 19.93, and whether the size is kept depends on the rounding.
        const int rows = 20 + static_cast<int>(rng() % 40);
        const int cols = 20 + static_cast<int>(rng() % 40);
        const Image image = test_support::random_image(rows, cols, rng, v.lo, v.hi);
        const align_search::RedRange range = align_search::red_range(image);
        ASSERT_TRUE(range.fits_plane());
        for (double scale :
             {0.09375, 0.1875, 0.3, 0.5, 0.6, 0.75, 300.0 / 301, 1.0, 1.05, 1.5, 2.0}) {
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + " scale " +
                         std::to_string(scale));
            const Image expected = ResizeOp(scale).BilinearInterpolation(image);
            const Plane plane = align_search::scaled_red_plane(image, scale);
            // From a plane of the same values, as the sub-pixel pyramid makes its levels.
            const Plane from_plane =
                align_search::scaled_red_plane(align_search::scaled_red_plane(image, 1.0), scale);
            ASSERT_EQ(from_plane.rows, plane.rows);
            ASSERT_EQ(from_plane.cols, plane.cols);
            // Compares the two planes as single blocks of rows times cols values, which relies on
            // the rows lying one after another without padding.
            EXPECT_TRUE(std::equal(plane.values.data(),
                                   plane.values.data() + std::size_t(plane.rows) * plane.cols,
                                   from_plane.values.data()));
            // The size prediction must agree with what the resize really produced, in both
            // dimensions at once.
            EXPECT_EQ(keeps_size(image.n_rows, image.n_cols, scale),
                      expected.n_rows == rows && expected.n_cols == cols);
            ASSERT_EQ(plane.rows, expected.n_rows);
            ASSERT_EQ(plane.cols, expected.n_cols);
            int lo = plane.row(0)[0], hi = lo;
            for (int r = 0; r < plane.rows; ++r)
                for (int c = 0; c < plane.cols; ++c) {
                    ASSERT_EQ(plane.row(r)[c], expected(r, c).r) << r << ", " << c;
                    lo = std::min<int>(lo, plane.row(r)[c]);
                    hi = std::max<int>(hi, plane.row(r)[c]);
                }
            // The black frame of an enlargement is no blend.
            if (scale <= 1) {
                EXPECT_LE(hi - lo, range.blend_spread());
            }
        }
    }
    const auto range_of = [](Pixel p) {
        return align_search::red_range(test_support::uniform_image(3, 3, p));
    };
    // The accepted reds run from -16384 to 16383, and these two lie one step outside. Green and
    // blue have no say, as the third check shows.
    EXPECT_FALSE(range_of(Pixel{16384, 0, 0}).fits_plane());
    EXPECT_FALSE(range_of(Pixel{-16385, 0, 0}).fits_plane());
    EXPECT_TRUE(range_of(Pixel{0, 99999, -99999}).fits_plane());
    // A uniform red of 7 still has a spread of 1, which leaves room for a blend that truncates
    // toward zero to 6; likewise -7 may become -6. At 0 there is nothing to lose.
    EXPECT_EQ(range_of(Pixel{7, 0, 0}).blend_spread(), 1);
    EXPECT_EQ(range_of(Pixel{-7, 0, 0}).blend_spread(), 1);
    EXPECT_EQ(range_of(Pixel{0, 5, 5}).blend_spread(), 0);
}

// Exact mean squared differences of every candidate, to tell whether the minimum is shared.
int tied_minima(const Image& src, int range, int h, int m, int plate_start) {
    // A negative sum means no candidate has been seen yet; real sums are never below 0.
    long long best_s = -1, best_area = 1;
    int ties = 0;
    for (int i = -range; i <= range; ++i)
        for (int j = -range; j <= range; ++j) {
            // Only the overlap counts. At i = 2 the first plate is read from its row 2 and the
            // other from its row 0; at i = -2 it is the reverse. The range must stay below h and
            // m, or the area would reach 0.
            const int height = h - std::abs(i), width = m - std::abs(j);
            long long s = 0;
            for (int x = 0; x < height; ++x)
                for (int y = 0; y < width; ++y) {
                    const long long d =
                        src(std::max(i, 0) + x, std::max(j, 0) + y).r -
                        src(plate_start + std::max(-i, 0) + x, std::max(-j, 0) + y).r;
                    s += d * d;
                }
            const long long area = static_cast<long long>(height) * width;
            // Compares the means s / area by cross-multiplying, so that equality is exact. Sums of
            // 20 over 100 pixels and 16 over 80 tie, as 20 * 80 = 16 * 100.
            if (best_s < 0 || s * best_area < best_s * area) {
                best_s = s;
                best_area = area;
                ties = 1;
            } else if (s * best_area == best_s * area) {
                ++ties;
            }
        }
    // A minimum of 0 is not reported as a tie: all its terms are 0, so the order of adding them
    // cannot change the sum.
    return best_s > 0 ? ties : 0;
}

// Small plates of two or three grey levels: exact ties of the mean at the minimum are
// common, and among tied candidates the extended-precision sums, which add the same
// terms in different orders, decide.
TEST(AlignSearch, TiesAtTheMinimumAgreeWithReference) {
    std::mt19937 rng(3);
    const AlignFilterOp op;
    int rounds_with_ties = 0;
    for (int round = 0; round < 1000; ++round) {
        const int h = 5 + static_cast<int>(rng() % 6);
        const int m = 5 + static_cast<int>(rng() % 6);
        const int levels = 2 + static_cast<int>(rng() % 2);
        const Image src = test_support::random_image(3 * h, m, rng, 100, 100 + levels - 1);
        const int range = 1 + static_cast<int>(rng() % 3);
        const Shift a = op.RootMeanSquareDeviation(src, range, 0, 0, h, 0, h, m);
        const Shift b = align_reference::RootMeanSquareDeviation(src, range, 0, 0, h, 0, h, m);
        ASSERT_EQ(a, b) << round;
        if (tied_minima(src, range, h, m, h) > 1) ++rounds_with_ties;
    }
    // Guards the test itself: without enough tied rounds, agreement would say nothing about how
    // ties are settled.
    EXPECT_GT(rounds_with_ties, 40);
}

// Identical plates of a pattern with period 2 along the columns: every even column
// shift matches perfectly, the odd ones score equal amounts per overlap.
TEST(AlignSearch, PeriodicPlatesAgreeWithReference) {
    const int h = 24, m = 30;
    Image src(3 * h, m);
    for (int i = 0; i < 3 * h; ++i)
        for (int j = 0; j < m; ++j) {
            // The i % h makes the three plates identical. The small row term repeats every 3 rows,
            // so row shifts of 3 match perfectly too, and the choice among perfect matches must be
            // the reference's.
            const int v = (j % 2 == 0 ? 40 : 200) + (i % h) % 3;
            src(i, j) = Pixel{v, v, v};
        }
    const AlignFilterOp op;
    for (int range : {1, 2, 3, 5}) {
        Shift a2(0, 1), a3(2, -1), b2(0, 1), b3(2, -1);
        op.Matching(src, range, a2, a3);
        align_reference::Matching(src, range, b2, b3);
        EXPECT_EQ(a2, b2);
        EXPECT_EQ(a3, b3);
    }
    Shift r2(0, 0), r3(0, 0);
    EXPECT_TRUE(test_support::same_pixels(op.Filter(src), align_reference::Filter(src, &r2, &r3)));
}

// Values more than 255 apart (in 16 bits or beyond) are searched term by term.
TEST(AlignSearch, WideValuesAgreeWithReference) {
    std::mt19937 rng(4);
    const AlignFilterOp op;
    struct Case {
        int lo, hi;
    };
    // 0..256 is the narrowest case that can exceed a difference of 255, and 0..40000 does not fit
    // 16 bits.
    for (const Case& c : {Case{-1000, 1000}, Case{0, 256}, Case{-20000, 20000}, Case{0, 40000}}) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
        const int h = 20 + static_cast<int>(rng() % 10), m = 20 + static_cast<int>(rng() % 10);
        const Image src = test_support::random_image(3 * h, m, rng, c.lo, c.hi);
        Shift a2(1, -2), a3(-1, 0), b2(1, -2), b3(-1, 0);
        op.Matching(src, 3, a2, a3);
        align_reference::Matching(src, 3, b2, b3);
        EXPECT_EQ(a2, b2);
        EXPECT_EQ(a3, b3);
    }
    // Grey plates whose last rows jump beyond the integer sums' reach.
    const int h = 30, m = 26;
    Image src = test_support::random_image(3 * h, m, rng, 0, 255);
    // Row 59, the last of the second plate, gets reds of 900 to 925 while the rest stay within
    // 0..255, so wide differences appear in only a small part of the data.
    for (int j = 0; j < m; ++j) src(2 * h - 1, j).r = 900 + j;
    const Shift a = op.RootMeanSquareDeviation(src, 4, 2, 1, h + 1, 3, h - 3, m - 5);
    const Shift b = align_reference::RootMeanSquareDeviation(src, 4, 2, 1, h + 1, 3, h - 3, m - 5);
    EXPECT_EQ(a, b);
}

// The whole pyramid on textured plates whose values leave 0..255: negative values blend
// differently under truncation toward zero, and wide ones take the term-by-term search.
TEST(AlignSearch, PyramidOutsideTheGreyRangeAgreesWithReference) {
    std::mt19937 rng(5);
    for (int scale_up : {1, 150, 250}) {
        SCOPED_TRACE(scale_up);
        const int h = 36, m = 305;
        Image src(3 * h, m);
        const Image noise = test_support::random_image(3 * h, m, rng, -3, 3);
        for (int i = 0; i < 3 * h; ++i)
            for (int j = 0; j < m; ++j) {
                const int local = i % h;
                // Blocks of 9 by 11 pixels at five levels from -80 to 80, plus noise that differs
                // between plates, give -83..83. Times 150 the reds reach 12450 and still fit a
                // plane; times 250 they reach 20750 and do not.
                const int v = ((local / 9 + j / 11) % 5 - 2) * 40 + noise(i, j).r;
                src(i, j) = Pixel{v * scale_up, v, -v};
            }
        EXPECT_TRUE(
            test_support::same_pixels(AlignFilterOp().Filter(src), align_reference::Filter(src)));
    }
}

// A level read from the rows of an image and the same level as a plane.
TEST(AlignSearch, ImageRowsAndPlaneRowsAgree) {
    std::mt19937 rng(6);
    const Image image = test_support::random_image(3 * 40, 50, rng, 60, 90);
    const Plane plane = align_search::scaled_red_plane(image, 1.0);
    for (int range : {1, 4, 9}) {
        // The numeric arguments all differ, so two of them exchanged on one path can show up as a
        // different shift.
        const auto a = align_search::best_shift(LevelRows(image), range, 3, 2, 41, 5, 36, 44);
        const auto b = align_search::best_shift(LevelRows(plane), range, 3, 2, 41, 5, 36, 44);
        const Shift c = align_reference::RootMeanSquareDeviation(image, range, 3, 2, 41, 5, 36, 44);
        EXPECT_EQ(Shift(a.rows, a.cols), c);
        EXPECT_EQ(Shift(b.rows, b.cols), c);
    }
}

}  // namespace
