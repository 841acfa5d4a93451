#include "unsharp.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

TEST(Unsharp, WorkedPixels) {
    const Image dot = grey_image(
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
    std::vector<std::vector<int>> expected(5, std::vector<int>(5, 0));
    expected[2][2] = 255;
    EXPECT_TRUE(same_pixels(unsharp(dot), grey_image(expected)));

    const Image lone = grey_image({{40, 40, 40}, {40, 100, 40}, {40, 40, 40}});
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
            const bool frame = i == 0 || j == 0 || i == 5 || j == 7;
            EXPECT_EQ(bare(i, j), frame ? Pixel{} : full(i, j)) << i << "," << j;
        }
}

}  // namespace
