#include "gray_world.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

TEST(GrayWorld, ZeroChannelBecomesTheTargetMean) {
    // Means r 0, g 60, b 90: target 50; gains inf, 5/6, 5/9.
    Image src(1, 2);
    src(0, 0) = Pixel{0, 30, 90};
    src(0, 1) = Pixel{0, 90, 90};
    const Image out = gray_world(src);
    EXPECT_EQ(out(0, 0), (Pixel{50, 25, 50}));
    EXPECT_EQ(out(0, 1), (Pixel{50, 75, 50}));
}

TEST(GrayWorld, BlackGreyClampAndEmpty) {
    EXPECT_TRUE(
        same_pixels(gray_world(uniform_image(3, 4, Pixel{})), uniform_image(3, 4, Pixel{})));
    EXPECT_TRUE(same_pixels(gray_world(grey_image({{77}})), grey_image({{77}})));
    // Means r 100, g 10, b 10: target 40, gain 4 on green and blue.
    Image src(1, 2);
    src(0, 0) = Pixel{100, 0, 20};
    src(0, 1) = Pixel{100, 20, 0};
    const Image out = gray_world(src);
    EXPECT_EQ(out(0, 0), (Pixel{40, 0, 80}));
    Image bright(1, 2);
    bright(0, 0) = Pixel{250, 200, 10};
    bright(0, 1) = Pixel{250, 200, 70};
    EXPECT_EQ(gray_world(bright)(0, 1).b, 255);
    const Image empty = gray_world(Image(0, 3));
    EXPECT_EQ(empty.n_rows, 0);
    EXPECT_EQ(empty.n_cols, 3);
}

TEST(GrayWorld, RunningMeansNotSums) {
    // The running mean of 1/3-steps lands on a value a plain sum/count would not: the
    // exact double result decides the truncation of every pixel.
    std::mt19937 rng(17);
    const Image src = test_support::random_image(9, 11, rng);
    double aver[3] = {0, 0, 0};
    for (int x = 0; x < 9; ++x) {
        double row[3] = {0, 0, 0};
        for (int y = 0; y < 11; ++y) {
            const int v[3] = {src(x, y).r, src(x, y).g, src(x, y).b};
            for (int c = 0; c < 3; ++c) row[c] = row[c] * (y / (y + 1.0)) + v[c] / (y + 1.0);
        }
        for (int c = 0; c < 3; ++c) aver[c] = aver[c] * (x / (x + 1.0)) + row[c] / (x + 1.0);
    }
    const double average = (aver[0] + aver[1] + aver[2]) / 3;
    const Image out = gray_world(src);
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 11; ++y) {
            const int r = static_cast<int>(src(x, y).r * (average / aver[0]));
            EXPECT_EQ(out(x, y).r, r > 255 ? 255 : r);
        }
}

// The whole-image fast path against the per-pixel loop, which a view of the image takes.
TEST(GrayWorld, FastPathsMatchThePerPixelLoops) {
    for (const auto& [src, what] : test_support::whole_image_inputs()) {
        const Image view = src.submatrix(0, 0, src.n_rows, src.n_cols);
        ASSERT_TRUE(view.is_view());
        EXPECT_TRUE(same_pixels(gray_world(src), gray_world(view))) << what;
    }
}

}  // namespace
