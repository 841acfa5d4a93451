#include "autocontrast.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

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

// The whole-image fast path against the per-pixel loop, which a view of the image takes.
TEST(AutoContrast, FastPathsMatchThePerPixelLoops) {
    for (const auto& [src, what] : test_support::whole_image_inputs()) {
        const Image view = src.submatrix(0, 0, src.n_rows, src.n_cols);
        ASSERT_TRUE(view.is_view());
        for (double fraction : {0.0, 0.2})
            EXPECT_TRUE(same_pixels(autocontrast(src, fraction), autocontrast(view, fraction)))
                << what << " " << fraction;
    }
}

}  // namespace
