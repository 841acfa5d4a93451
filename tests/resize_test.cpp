/*
 * Checks the size and pixels of resized images, the scales that are refused and with which
 * message, and the interpolation step on its own. resize() works on the source with a border of
 * one pixel and crops the result, while ResizeOp::BilinearInterpolation does neither, so the same
 * scale gives different sizes and edges through the two. Results are compared with hand-worked
 * values or with the plain loops of filters_reference, and refusals are checked both as thrown
 * errors and through the tool.
 */
#include "resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#include "error.h"
#include "reference/filters_reference.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

// Turns the outcome into one string, so a test can compare it directly whether or not resize
// throws. An exception of another type is not caught and fails the test.
std::string error_text(double scale, const Image& src) {
    try {
        resize(src, scale);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(Resize, ResultSizesIncludeTheBorder) {
    std::mt19937 rng(1);
    const Image src = test_support::random_image(10, 10, rng);
    const struct {
        double scale;
        int size;
    } cases[] = {{0.5, 6}, {2, 20}, {1.5, 16}, {1, 10}, {0.1, 1}, {3.7, 38}};
    for (const auto& c : cases) {
        const Image out = resize(src, c.scale);
        EXPECT_EQ(out.n_rows, c.size) << c.scale;
        EXPECT_EQ(out.n_cols, c.size) << c.scale;
    }
    // At scale 1 the pixels themselves must come back, not just the size.
    EXPECT_TRUE(same_pixels(resize(src, 1), src));
}

// Interpolation alone leaves a black frame when enlarging. Here 5 x 7 grows to 7 x 9 with the
// border and to 14 x 18 when doubled, and cropping 2 on each side removes the frame and leaves 10
// x 14.
TEST(Resize, EnlargedResultHasNoBlackFrame) {
    const Image out = resize(uniform_image(5, 7, Pixel{9, 100, 250}), 2);
    EXPECT_TRUE(same_pixels(out, uniform_image(10, 14, Pixel{9, 100, 250})));
}

TEST(Resize, BadScales) {
    const Image src = uniform_image(10, 10, Pixel{1, 2, 3});
    // With the border the image has 12 rows, and 12 x 0.05 = 0.6 truncates to none. Negative zero,
    // NaN and minus infinity must give the same message.
    for (double scale :
         {0.0, -1.0, -0.0, 0.05, std::nan(""), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(error_text(scale, src), "scale is too small") << scale;
    // 12 x 0.0834 truncates to 1 row: just enough.
    EXPECT_EQ(resize(src, 0.0834).n_rows, 1);
    // 12 x 2e8 is 2.4e9, already more than a 32-bit int can hold; infinity must be refused in the
    // same way.
    for (double scale : {2e8, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(error_text(scale, src), "scale is too big") << scale;
    // A one-pixel image resized: small scales leave nothing, 1 keeps it.
    EXPECT_EQ(error_text(0.3, grey_image({{5}})), "scale is too small");
    // The border makes the single pixel 3 x 3: 3 x 0.3 = 0.9 leaves no row, 3 x 0.34 = 1.02 leaves
    // one.
    EXPECT_EQ(resize(grey_image({{5}}), 0.34).n_rows, 1);
}

TEST(Resize, ResultsNoBmpCanHoldAreRefusedAtOnce) {
    // 600 x 400 by 80: 32160 rows of 48160 pixels, 4.6 GB as a 24-bit BMP (the limit
    // is 2^32 - 1 bytes). Refused before anything is allocated or computed.
    const Image photo = uniform_image(400, 600, Pixel{1, 2, 3});
    EXPECT_EQ(error_text(80, photo), "scale is too big");
    // A single pixel would become 40000 x 40000, which at 3 bytes a pixel is 4.8 GB, so the limit
    // depends on the result and not on the source.
    EXPECT_EQ(error_text(40000, grey_image({{5}})), "scale is too big");
}

// Through the tool: status 1, the report, no output file.
TEST(Resize, ToolRefusesScalesWithoutResult) {
    const std::string photo = test_support::source_path("tests/data/coffee.bmp");
    test_support::TempDir dir;
    for (auto [scale, text] : {std::pair{"0", "scale is too small"},
                               {"-2", "scale is too small"},
                               {"0.001", "scale is too small"},
                               {"1e7", "scale is too big"}}) {
        const test_support::RunResult run =
            test_support::run_tool({photo, dir.file("out.bmp"), "--resize", scale}, "tool");
        EXPECT_EQ(run.status, 1) << scale;
        EXPECT_EQ(run.err, test_support::error_report(text, "tool")) << scale;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp"))) << scale;
    }
}

TEST(Resize, ViewsMatchTheReference) {
    std::mt19937 rng(8);
    const Image src = test_support::random_image(10, 12, rng);
    // A 7 x 9 window whose top left corner is row 1, column 2 of the source. The copy below holds
    // the same pixels on their own, so a read that strays outside the window into the larger image
    // shows up as a difference.
    const Image view = src.submatrix(1, 2, 7, 9);
    Image part(7, 9);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 9; ++j) part(i, j) = src(i + 1, j + 2);
    for (double scale : {0.5, 1.0, 1.7, 2.0}) {
        EXPECT_TRUE(same_pixels(resize(view, scale), filters_reference::resize(part, scale)))
            << scale;
        EXPECT_TRUE(same_pixels(ResizeOp(scale).BilinearInterpolation(view),
                                filters_reference::bilinear(part, scale)))
            << scale;
    }
}

TEST(Resize, BilinearHalvingTakesTheMeanOfFour) {
    const Image src =
        grey_image({{10, 21, 0, 0}, {30, 40, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 254}});
    // Fractions are cut off, not rounded: 254.75 has to give 254.
    const Image out = ResizeOp(0.5).BilinearInterpolation(src);
    // (10 + 21 + 30 + 40) / 4 = 25.25; (255 x 3 + 254) / 4 = 254.75.
    EXPECT_TRUE(same_pixels(out, grey_image({{25, 0}, {0, 254}})));
}

// 12 x 1.05 = 12.6 truncates to 12, so the size does not change and the result is the source's own
// storage. A caller that wants separate pixels has to take a deep copy.
TEST(Resize, BilinearAtUnchangedSizeSharesTheSource) {
    std::mt19937 rng(4);
    const Image src = test_support::random_image(12, 12, rng);
    const Image out = ResizeOp(1.05).BilinearInterpolation(src);
    EXPECT_TRUE(out.shares_storage_with(src));
}

TEST(Resize, BilinearEnlargingLeavesAFrameAndChangeScaleServesAgain) {
    ResizeOp op(2);
    const Image out = op.BilinearInterpolation(uniform_image(4, 5, Pixel{7, 7, 7}));
    ASSERT_EQ(out.n_rows, 8);
    ASSERT_EQ(out.n_cols, 10);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 10; ++j) {
            // Doubling 4 x 5 gives 8 x 10 with a zero frame two pixels wide, as wide as the
            // factor: rows 0, 1, 6 and 7 and columns 0, 1, 8 and 9. This is the frame that
            // resize() crops away.
            const bool frame = i < 2 || i >= 6 || j < 2 || j >= 8;
            EXPECT_EQ(out(i, j), frame ? Pixel{} : (Pixel{7, 7, 7})) << i << "," << j;
        }
    op.ChangeScale(0.5);
    EXPECT_TRUE(same_pixels(op.BilinearInterpolation(uniform_image(4, 6, Pixel{3, 3, 3})),
                            uniform_image(2, 3, Pixel{3, 3, 3})));
    // Products that truncate to nothing give an empty image.
    op.ChangeScale(0.1);
    // 4 x 0.1 = 0.4 truncates to no rows. The bare interpolation returns an empty image here,
    // where resize() throws.
    EXPECT_EQ(op.BilinearInterpolation(uniform_image(4, 6, Pixel{})).n_rows, 0);
}

}  // namespace
