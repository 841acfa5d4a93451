/*
 * Checks the Sobel and unsharp filters against hand-computed pixels, both through the whole-image
 * functions, which keep the source size, and through the bare operators on a single 3x3
 * neighbourhood. Seeded random images cover what must hold for arbitrary content: the zero first
 * column and row of Sobel, and the bare unsharp operator agreeing with unsharp away from the
 * frame.
 */
#include <gtest/gtest.h>

#include "error.h"
#include "sobel.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

TEST(Sobel, StepAcrossColumnsAndRows) {
    // The weights 1, 2, 1 sum to 4, so a step of 255 gives 1020, unclamped. The top and bottom
    // rows give it too; a black border would leave them at 3 x 255 = 765.
    const Image columns = grey_image({{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}});
    EXPECT_TRUE(
        same_pixels(sobel_x(columns),
                    grey_image({{0, 1020, 1020, 0}, {0, 1020, 1020, 0}, {0, 1020, 1020, 0}})));
    EXPECT_TRUE(same_pixels(sobel_y(columns), uniform_image(3, 4, Pixel{})));

    // sobel_y takes the upper row minus the lower one, so dark above bright is negative: 4 x (0 -
    // 255) = -1020.
    const Image rows = grey_image({{0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}});
    EXPECT_TRUE(same_pixels(
        sobel_y(rows),
        grey_image({{0, 0, 0}, {-1020, -1020, -1020}, {-1020, -1020, -1020}, {0, 0, 0}})));
    EXPECT_TRUE(same_pixels(sobel_x(rows), uniform_image(4, 3, Pixel{})));
}

TEST(Sobel, FirstColumnAndRowAreZeroLastOnesAreNot) {
    std::mt19937 rng(11);
    const Image src = test_support::random_image(6, 7, rng);
    const Image gx = sobel_x(src);
    const Image gy = sobel_y(src);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gx(i, 0), Pixel{}) << i;
    for (int j = 0; j < 7; ++j) EXPECT_EQ(gy(0, j), Pixel{}) << j;
    // Last column: the right neighbour is the column itself.
    const Image ramp = grey_image({{0, 10, 30}});
    // The right side is 30 itself and the left is 10; the single row also stands in for the rows
    // above and below, so the full weight 4 applies: 80.
    EXPECT_EQ(sobel_x(ramp)(0, 2).r, 4 * 20);
    EXPECT_EQ(sobel_x(grey_image({{9}}))(0, 0), Pixel{});
}

TEST(Sobel, OpWeightsAndOrientationCheck) {
    // Correlation, not convolution: the right-hand column carries the positive weights.
    const SobelFilterOp op(VERTICAL);
    EXPECT_EQ(op.radius, 1);
    EXPECT_EQ(op(grey_image({{0, 0, 1}, {0, 0, 0}, {0, 0, 0}})), (Pixel{1, 1, 1}));
    EXPECT_EQ(op(grey_image({{0, 0, 0}, {2, 0, 0}, {0, 0, 0}})), (Pixel{-4, -4, -4}));
    const SobelFilterOp hop(HORIZONTAL);
    EXPECT_EQ(hop(grey_image({{0, 1, 0}, {0, 0, 0}, {0, 0, 0}})), (Pixel{2, 2, 2}));
    EXPECT_EQ(hop(grey_image({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}})), (Pixel{-1, -1, -1}));
    try {
        // The cast gets a value that is neither orientation past the type check, so the
        // constructor itself has to throw.
        SobelFilterOp bad(static_cast<Orientation>(2));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Wrong orientation in sobel filter.");
    }
}

TEST(Unsharp, WorkedPixels) {
    const Image dot = grey_image(
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
    std::vector<std::vector<int>> expected(5, std::vector<int>(5, 0));
    expected[2][2] = 255;
    EXPECT_TRUE(same_pixels(unsharp(dot), grey_image(expected)));

    const Image lone = grey_image({{40, 40, 40}, {40, 100, 40}, {40, 40, 40}});
    // The centre weighs about 4.33 and its eight neighbours about -3.33 together: 433 - 133 = 300,
    // clamped to 255.
    EXPECT_EQ(unsharp(lone)(1, 1), (Pixel{255, 255, 255}));
    // Weights sum to 1 only approximately: uniform values drop by at most one.
    EXPECT_EQ(unsharp(uniform_image(3, 3, Pixel{1, 0, 128}))(1, 1), (Pixel{0, 0, 127}));
}

TEST(Unsharp, ClampsBeforeTruncating) {
    const UnsharpFilterOp op;
    // 260 is clamped to 255; 255.67 is not clamped and truncates to 255.
    EXPECT_EQ(op(grey_image({{0, 0, 0}, {0, 60, 0}, {0, 0, 0}})), (Pixel{255, 255, 255}));
    Image m(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = Pixel{0, 3, 0};
    // Red and blue are zero around the centre and so show its weight alone: 10 x 4.33 and 59 x
    // 4.33. Green has a zero centre and shows only the neighbours: 3 x -3.33.
    m(1, 1) = Pixel{10, 0, 59};
    // Channels separately: red 43.3, green -10 (clamped to 0), blue 255.67.
    EXPECT_EQ(op(m), (Pixel{43, 0, 255}));
}

TEST(Unsharp, BareOpOnUnextendedImage) {
    // Without a border the outer frame stays black; the interior matches unsharp.
    std::mt19937 rng(5);
    const Image src = test_support::random_image(6, 8, rng);
    const Image bare = src.unary_map(UnsharpFilterOp());
    const Image full = unsharp(src);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j) {
            // With radius 1 on a 6x8 image, rows 0 and 5 and columns 0 and 7 have no complete
            // neighbourhood.
            const bool frame = i == 0 || j == 0 || i == 5 || j == 7;
            EXPECT_EQ(bare(i, j), frame ? Pixel{} : full(i, j)) << i << "," << j;
        }
}

}  // namespace
