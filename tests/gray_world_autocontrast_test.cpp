#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autocontrast.h"
#include "gray_world.h"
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

// Output of v under the map that sends lower to 0 and upper to 255.
int stretched(int v, double lower, double upper) {
    const double k = 255 / (upper - lower);
    const int out = static_cast<int>(v * k + -k * lower);
    return out < 0 ? 0 : (out > 255 ? 255 : out);
}

TEST(AutoContrast, BoundsLieOneLevelBeyond) {
    // Levels 50..200 with fraction 0: bounds 49 and 201.
    const Image span = grey_image({{50, 120, 200}, {60, 70, 199}});
    const Image out = autocontrast(span, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(out(i, j).r, stretched(span(i, j).r, 49, 201)) << i << "," << j;
    EXPECT_EQ(out(0, 0).g, 1);
    // A span of 0..255 is returned unchanged.
    const Image full = grey_image({{0, 13, 255}});
    EXPECT_TRUE(same_pixels(autocontrast(full, 0.0), full));
}

TEST(AutoContrast, FlatImages) {
    EXPECT_TRUE(same_pixels(autocontrast(uniform_image(2, 3, Pixel{100, 100, 100}), 0.0),
                            uniform_image(2, 3, Pixel{127, 127, 127})));
    EXPECT_TRUE(
        same_pixels(autocontrast(uniform_image(2, 3, Pixel{}), 0.0), uniform_image(2, 3, Pixel{})));
    EXPECT_TRUE(same_pixels(autocontrast(uniform_image(2, 3, Pixel{255, 255, 255}), 0.0),
                            uniform_image(2, 3, Pixel{255, 255, 255})));
    const Image empty = autocontrast(Image(4, 0), 0.1);
    EXPECT_EQ(empty.n_rows, 4);
    EXPECT_EQ(empty.n_cols, 0);
}

TEST(AutoContrast, FractionOneOrMoreInverts) {
    std::mt19937 rng(2);
    const Image src = test_support::random_image(4, 5, rng);
    for (double fraction : {1.0, 1.5, 1e300}) {
        const Image out = autocontrast(src, fraction);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(out(i, j),
                          (Pixel{255 - src(i, j).r, 255 - src(i, j).g, 255 - src(i, j).b}));
    }
}

TEST(AutoContrast, CutCountIgnoresOutliers) {
    // 10 pixels, fraction 0.25: cut count 2. Two dark and two bright outliers are
    // skipped; the walks stop at levels 30 and 90 (running totals 3).
    const Image src = grey_image({{0, 5, 30, 40, 50}, {60, 70, 90, 250, 255}});
    const Image out = autocontrast(src, 0.25);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(out(0, j).r, stretched(src(0, j).r, 29, 91)) << j;
    // Colour pixels: the level comes from brightness, the same map serves every channel.
    Image colour(1, 2);
    colour(0, 0) = Pixel{255, 0, 0};  // level 54
    colour(0, 1) = Pixel{0, 0, 255};  // level 18
    const Image c = autocontrast(colour, 0.0);
    EXPECT_EQ(c(0, 0), (Pixel{255, 0, 0}));
    EXPECT_EQ(c(0, 1), (Pixel{0, 0, 255}));
}

TEST(AutoContrast, GreyPixelsFallInTheirOwnLevel) {
    // Every grey (v, v, v) has level v; in plain double 43, 86, 91, 167, 172, 182, 187
    // and 233 would land one level low and move the lower bound.
    for (int v = 1; v < 255; ++v) {
        const Image src = grey_image({{v, 255}});
        ASSERT_EQ(autocontrast(src, 0.0)(0, 0).r, stretched(v, v - 1, 255)) << v;
    }
}

TEST(AutoContrast, FastLevelsMatchExtendedPrecisionForEveryColour) {
    const BrightnessLevels levels;
    long long wrong = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                wrong += levels(r, g, b) != BrightnessLevel(Pixel{r, g, b});
    EXPECT_EQ(wrong, 0);
    for (const Pixel& p : {Pixel{-1, 0, 0}, Pixel{256, 256, 256}, Pixel{300, -40, 7},
                           Pixel{2147483647, 2147483647, 2147483647}, Pixel{-2147483647 - 1, 5, 5}})
        EXPECT_EQ(levels(p.r, p.g, p.b), BrightnessLevel(p)) << p.r << "," << p.g << "," << p.b;
}

// Whole-image fast paths against the per-pixel loops, which a view of the image takes,
// with channels far outside 0..255 (where the clamping and saturation must agree).
// Uniform images whose channels stand 1:2:3 catch a mean taken with a reciprocal
// (v x (1 / count) in place of v / count).
TEST(GrayWorldAutoContrast, FastPathsMatchThePerPixelLoops) {
    std::mt19937 rng(5);
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 1}, {5, 7}, {6, 13}, {9, 4}};
    const std::pair<int, int> ranges[] = {{0, 255}, {-400, 700}, {-2000000000, 2000000000}};
    std::vector<std::pair<Image, std::string>> inputs;
    for (auto [rows, cols] : sizes)
        for (auto [lo, hi] : ranges)
            inputs.emplace_back(test_support::random_image(rows, cols, rng, lo, hi),
                                std::to_string(lo) + ".." + std::to_string(hi));
    for (auto [rows, cols] : sizes)
        for (int v : {5, 10, 33, 85})
            inputs.emplace_back(uniform_image(rows, cols, Pixel{v, 2 * v, 3 * v}),
                                "uniform 1:2:3 of " + std::to_string(v));
    for (const auto& [src, what] : inputs) {
        const Image view = src.submatrix(0, 0, src.n_rows, src.n_cols);
        ASSERT_TRUE(view.is_view());
        EXPECT_TRUE(same_pixels(gray_world(src), gray_world(view)))
            << src.n_rows << "x" << src.n_cols << " " << what;
        for (double fraction : {0.0, 0.2})
            EXPECT_TRUE(same_pixels(autocontrast(src, fraction), autocontrast(view, fraction)))
                << src.n_rows << "x" << src.n_cols << " " << what << " " << fraction;
    }
}

}  // namespace
