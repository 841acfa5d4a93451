#include "align.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "autocontrast.h"
#include "canny.h"
#include "error.h"
#include "gray_world.h"
#include "io.h"
#include "reference/align_reference.h"
#include "resize.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

using test_support::error_of;
using test_support::same_pixels;

// A smooth random landscape with fine grain: blobs of about `blob` pixels that survive
// the pyramid's shrinking, plus noise that makes every position distinct.
Matrix<int> texture_field(int rows, int cols, std::mt19937& rng, int blob = 8) {
    std::uniform_int_distribution<int> coarse_value(20, 235);
    std::uniform_int_distribution<int> grain(-12, 12);
    const int grid_rows = rows / blob + 2;
    const int grid_cols = cols / blob + 2;
    std::vector<int> grid(static_cast<std::size_t>(grid_rows) * grid_cols);
    for (int& v : grid) v = coarse_value(rng);
    Matrix<int> field(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int gi = i / blob, gj = j / blob;
            const double fy = static_cast<double>(i % blob) / blob;
            const double fx = static_cast<double>(j % blob) / blob;
            const auto at = [&](int r, int c) { return grid[r * grid_cols + c]; };
            const double top = at(gi, gj) * (1 - fx) + at(gi, gj + 1) * fx;
            const double bottom = at(gi + 1, gj) * (1 - fx) + at(gi + 1, gj + 1) * fx;
            field(i, j) =
                std::clamp(static_cast<int>(top * (1 - fy) + bottom * fy) + grain(rng), 0, 255);
        }
    return field;
}

// Grey plate cut from the field at (row, col).
Image cut(const Matrix<int>& field, int row, int col, int rows, int cols) {
    Image plate(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int v = field.at(row + i, col + j);
            plate(i, j) = Pixel{v, v, v};
        }
    return plate;
}

// The three plates stacked top to bottom; `extra` black rows are added at the end.
Image stack(const Image& p1, const Image& p2, const Image& p3, int extra = 0) {
    const int h = p1.n_rows;
    Image image(3 * h + extra, p1.n_cols);
    const Image* plates[3] = {&p1, &p2, &p3};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < p1.n_cols; ++j) image(k * h + i, j) = (*plates[k])(i, j);
    return image;
}

// Plates of h x m whose pictures show the field displaced so that the aligning shifts
// are s2 and s3 (plate pixel (p, q) shows plate 1 at (p + rows, q + cols)).
Image shifted_stack(const Matrix<int>& field, int h, int m, Shift s2, Shift s3, int margin) {
    return stack(cut(field, margin, margin, h, m),
                 cut(field, margin + s2.rows, margin + s2.cols, h, m),
                 cut(field, margin + s3.rows, margin + s3.cols, h, m));
}

bool channels_equal(const Image& image) {
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            const Pixel& p = image(i, j);
            if (p.r != p.g || p.g != p.b) return false;
        }
    return true;
}

TEST(AlignFilter, PyramidLevelsFollowTheLargerPlateSide) {
    struct Case {
        int side;
        std::vector<PyramidLevel> levels;
    };
    const std::vector<Case> cases = {
        {1000, {{0.3, 20, 0}, {0.6, 2, 2}, {1, 5, 1 / 0.6}}},
        {1200, {{0.25, 20, 0}, {0.5, 2, 2}, {1, 2, 2}, {1, 3, 1}}},
        {301, {{300.0 / 301, 20, 0}, {1, 5, 1 / (300.0 / 301)}}},
        {300, {{1, 20, 0}, {1, 3, 1}}},
        {30, {{1, 20, 0}, {1, 3, 1}}},
        {3200, {{0.09375, 20, 0}, {0.1875, 2, 2}, {0.375, 2, 2}, {0.75, 2, 2}, {1, 5, 1 / 0.75}}},
    };
    const AlignFilterOp op;
    for (const Case& c : cases) {
        SCOPED_TRACE("largest side " + std::to_string(c.side));
        const std::vector<PyramidLevel> levels = op.PyramidLevels(c.side);
        ASSERT_EQ(levels.size(), c.levels.size());
        for (std::size_t k = 0; k < levels.size(); ++k) {
            EXPECT_EQ(levels[k].scale, c.levels[k].scale) << "level " << k;
            EXPECT_EQ(levels[k].range, c.levels[k].range) << "level " << k;
            EXPECT_EQ(levels[k].scale_koef, c.levels[k].scale_koef) << "level " << k;
        }
    }
}

TEST(AlignFilter, ConstantsAreTheFixedOnes) {
    const AlignFilterOp op;
    EXPECT_EQ(op.largest_size, 300);
    EXPECT_EQ(op.compression_ratio, 2);
    EXPECT_EQ(op.starting_range, 20);
}

TEST(AlignFilter, IdenticalTexturedPlatesStayInPlace) {
    std::mt19937 rng(11);
    const Matrix<int> field = texture_field(70, 90, rng);
    const Image plate = cut(field, 0, 0, 70, 90);
    const Image dst = AlignFilterOp().Filter(stack(plate, plate, plate));
    ASSERT_EQ(dst.n_rows, 70);
    ASSERT_EQ(dst.n_cols, 90);
    EXPECT_TRUE(same_pixels(dst, plate));
}

TEST(AlignFilter, UniformImageTakesTheFirstCandidateOnEveryPass) {
    const Image src = test_support::uniform_image(90, 30, Pixel{77, 77, 77});
    const AlignFilterOp op;
    // Full size with range 20: every candidate scores 0, the first one wins.
    Shift s2(0, 0), s3(0, 0);
    op.Matching(src, 20, s2, s3);
    EXPECT_EQ(s2.rows, -20);
    EXPECT_EQ(s2.cols, -20);
    EXPECT_EQ(s3.rows, -20);
    EXPECT_EQ(s3.cols, -20);
    // Second full-size pass with range 3 around (-20, -20).
    op.Matching(src, 3, s2, s3);
    EXPECT_EQ(s2.rows, -3);
    EXPECT_EQ(s3.cols, -3);

    const Image dst = op.Filter(src);
    EXPECT_TRUE(same_pixels(dst, test_support::uniform_image(7, 7, Pixel{77, 77, 77})));
    Shift r2(0, 0), r3(0, 0);
    align_reference::Filter(src, &r2, &r3);
    EXPECT_EQ(r2.rows, -23);
    EXPECT_EQ(r2.cols, -23);
    EXPECT_EQ(r3.rows, -23);
    EXPECT_EQ(r3.cols, -23);
}

TEST(AlignFilter, PlatesOf101RowsStartAt33And67AndSkipTheRest) {
    std::mt19937 rng(5);
    const Matrix<int> field = texture_field(33, 40, rng);
    // Red (what the search compares) is the same texture on every plate; blue (what
    // the composition reads) tells the plates apart.
    Image src(101, 40);
    for (int i = 0; i < 101; ++i)
        for (int j = 0; j < 40; ++j) {
            const int local = i < 33 ? i : (i < 67 ? i - 33 : i - 67);
            src(i, j) = Pixel{local < 33 ? field.at(local, j) : 0, 0, i * 2 + j};
        }
    Image noisy = src.deep_copy();
    for (int j = 0; j < 40; ++j) {
        noisy(66, j) = Pixel{255, 255, 255};
        noisy(100, j) = Pixel{0, 9, 255};
    }
    const Image dst = AlignFilterOp().Filter(src);
    ASSERT_EQ(dst.n_rows, 33);
    ASSERT_EQ(dst.n_cols, 40);
    for (int x = 0; x < 33; ++x)
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(dst(x, y), (Pixel{src(67 + x, y).b, src(33 + x, y).b, src(x, y).b}))
                << x << ", " << y;
    EXPECT_TRUE(same_pixels(AlignFilterOp().Filter(noisy), dst));
}

TEST(AlignFilter, PlateMovedDownThreeRows) {
    std::mt19937 rng(3);
    const Matrix<int> field = texture_field(80, 60, rng);
    const int h = 60, m = 50;
    // Plate 2 pixel (p, q) equals plate 1 pixel (p - 3, q).
    const Image src = shifted_stack(field, h, m, Shift(-3, 0), Shift(0, 0), 5);
    Shift s2(0, 0), s3(0, 0);
    align_reference::Filter(src, &s2, &s3);
    EXPECT_EQ(s2.rows, -3);
    EXPECT_EQ(s2.cols, 0);
    const Image dst = AlignFilterOp().Filter(src);
    EXPECT_EQ(dst.n_rows, h - 3);
    EXPECT_EQ(dst.n_cols, m);
    EXPECT_TRUE(channels_equal(dst));
}

TEST(AlignFilter, PyramidRecoversShiftsInEveryDirection) {
    // Larger side 320: a shrunk level with range 20, then full size with range 5.
    std::mt19937 rng(21);
    const int h = 120, m = 320, margin = 30;
    const Matrix<int> field = texture_field(h + 2 * margin, m + 2 * margin, rng, 12);
    struct Case {
        Shift s2, s3;
    };
    for (const Case& c :
         {Case{Shift(-13, 7), Shift(9, -17)}, Case{Shift(22, 25), Shift(-25, -4)}}) {
        // Any other shift would leave the channels of the textured output unequal.
        const Image dst = AlignFilterOp().Filter(shifted_stack(field, h, m, c.s2, c.s3, margin));
        EXPECT_TRUE(channels_equal(dst));
        EXPECT_EQ(dst.n_rows,
                  h - std::max({0, c.s2.rows, c.s3.rows}) + std::min({0, c.s2.rows, c.s3.rows}));
        EXPECT_EQ(dst.n_cols,
                  m - std::max({0, c.s2.cols, c.s3.cols}) + std::min({0, c.s2.cols, c.s3.cols}));
    }
}

// Production against the literal reference on random textured stacks of many shapes:
// rows that are no multiple of 3, landscape and portrait plates, pyramids of one to
// four levels, shifts that the search finds and shifts beyond its reach.
TEST(AlignFilter, AgreesWithReference) {
    std::mt19937 rng(2024);
    struct Case {
        int h, m, extra;
        Shift s2, s3;
        int blob;
    };
    const std::vector<Case> cases = {
        {40, 52, 1, Shift(2, -3), Shift(-4, 1), 4},
        {61, 35, 2, Shift(0, 0), Shift(5, 5), 3},
        {90, 120, 0, Shift(-8, 11), Shift(13, -2), 6},
        {330, 40, 1, Shift(7, 1), Shift(-9, 0), 8},
        {45, 620, 2, Shift(-1, 30), Shift(3, -26), 10},
        {50, 60, 0, Shift(24, -24), Shift(-22, 23), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " x " + std::to_string(c.m));
        const int margin = 32;
        const Matrix<int> field = texture_field(c.h + 2 * margin, c.m + 2 * margin, rng, c.blob);
        const Image plates = shifted_stack(field, c.h, c.m, c.s2, c.s3, margin);
        // Rows beyond 3h hold noise that only the geometry decides to skip or use.
        Image image(3 * c.h + c.extra, c.m);
        for (int i = 0; i < image.n_rows; ++i)
            for (int j = 0; j < c.m; ++j)
                image(i, j) =
                    i < 3 * c.h ? plates(i, j) : Pixel{static_cast<int>(rng() % 256), 1, 2};
        std::string where;
        EXPECT_TRUE(
            same_pixels(AlignFilterOp().Filter(image), align_reference::Filter(image), &where))
            << where;
    }
}

TEST(AlignFilter, SearchStepsAgreeWithReference) {
    std::mt19937 rng(7);
    const AlignFilterOp op;
    for (int round = 0; round < 6; ++round) {
        const int h = 30 + static_cast<int>(rng() % 20);
        const int m = 30 + static_cast<int>(rng() % 30);
        const Image src = test_support::random_image(3 * h + static_cast<int>(rng() % 3), m, rng);
        const int range = 1 + static_cast<int>(rng() % 6);
        const int r2 = static_cast<int>(rng() % 9) - 4, c2 = static_cast<int>(rng() % 9) - 4;
        const int r3 = static_cast<int>(rng() % 9) - 4, c3 = static_cast<int>(rng() % 9) - 4;
        Shift a2(r2, c2), a3(r3, c3), b2(r2, c2), b3(r3, c3);
        op.Matching(src, range, a2, a3);
        align_reference::Matching(src, range, b2, b3);
        EXPECT_EQ(a2, b2);
        EXPECT_EQ(a3, b3);
        // Rectangles at arbitrary places, one inside the other's plate band.
        const Shift a = op.RootMeanSquareDeviation(src, range, 3, 2, h + 1, 4, h - 6, m - 8);
        const Shift b =
            align_reference::RootMeanSquareDeviation(src, range, 3, 2, h + 1, 4, h - 6, m - 8);
        EXPECT_EQ(a, b);
    }
}

TEST(AlignFilter, ReadsAViewLikeTheImageItShows) {
    std::mt19937 rng(8);
    const Matrix<int> field = texture_field(120, 80, rng);
    const Image big = shifted_stack(field, 36, 60, Shift(2, -1), Shift(-3, 2), 10);
    Image padded(big.n_rows + 4, big.n_cols + 6);
    for (int i = 0; i < big.n_rows; ++i)
        for (int j = 0; j < big.n_cols; ++j) padded(i + 2, j + 3) = big(i, j);
    const Image view = padded.submatrix(2, 3, big.n_rows, big.n_cols);
    EXPECT_TRUE(same_pixels(AlignFilterOp().Filter(view), AlignFilterOp().Filter(big)));
}

// Plates too small for the search window, or a common area without rows or columns.
TEST(AlignFilter, TooSmallImagesAreRejected) {
    const std::string too_small = "image is too small to align";
    struct Case {
        int rows, cols;
        int out_rows, out_cols;  // 0: rejected
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0},
        {2, 50, 0, 0},
        {50, 0, 0, 0},
        // h = 20: no room for range 20 at the first pass.
        {60, 40, 0, 0},
        {120, 20, 0, 0},
        // h = 21 or 23: the first pass fits, the second (centre -20, range 3) does not.
        {63, 40, 0, 0},
        {69, 40, 0, 0},
        {120, 23, 0, 0},
        // h = 24: both passes fit, one row and column of common area is left.
        {72, 24, 1, 1},
        {74, 40, 1, 17},
        {120, 24, 17, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        const Image src = test_support::uniform_image(c.rows, c.cols, Pixel{50, 60, 70});
        if (c.out_rows == 0) {
            EXPECT_EQ(error_of([&] { AlignFilterOp().Filter(src); }), too_small);
        } else {
            const Image dst = AlignFilterOp().Filter(src);
            EXPECT_EQ(dst.n_rows, c.out_rows);
            EXPECT_EQ(dst.n_cols, c.out_cols);
        }
    }

    // The search steps refuse windows that leave an empty overlap or leave the image.
    const Image src = test_support::uniform_image(90, 40, Pixel{1, 2, 3});
    const AlignFilterOp op;
    Shift far(-11, 0), near(0, 0);
    EXPECT_EQ(error_of([&] { op.Matching(src, 20, near, far); }), too_small);
    EXPECT_EQ(error_of([&] { op.RootMeanSquareDeviation(src, 5, 0, 0, 30, 0, 5, 20); }), too_small);
    EXPECT_EQ(error_of([&] { op.RootMeanSquareDeviation(src, 3, 0, 0, 70, 0, 30, 20); }),
              too_small);
    EXPECT_EQ(error_of([&] { op.RootMeanSquareDeviation(src, 3, 0, -1, 30, 0, 30, 20); }),
              too_small);
}

TEST(AlignFilter, EmptyCommonAreaIsRejected) {
    // Row ramps over a fixed column pattern: plate 2 matches best 23 rows down, plate 3
    // 23 rows up, so the plates share no row although each search window fits.
    const int h = 30, m = 30;
    Image src(3 * h, m);
    const int moves[3] = {0, 23, -23};
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < h; ++p)
            for (int q = 0; q < m; ++q) {
                const int v = 5 * (p + moves[k]) + (q * 37) % 101;
                src(k * h + p, q) = Pixel{v, v, v};
            }
    Shift s2(0, 0), s3(0, 0);
    const AlignFilterOp op;
    op.Matching(src, 20, s2, s3);
    EXPECT_EQ(s2.rows, 20);
    EXPECT_EQ(s3.rows, -20);
    EXPECT_EQ(error_of([&] { op.Filter(src); }), "image is too small to align");
}

}  // namespace
