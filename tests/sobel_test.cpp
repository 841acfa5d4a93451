/*
 * Checks the Sobel gradients on small images worked out by hand, then the fast row-streamed
 * sobel_x and sobel_y against the plain path of extending, mapping SobelFilterOp and cropping.
 * Results are signed and unclamped, so values such as -1020 are expected. The comparison covers
 * several sizes and value ranges, including values on both sides of the kSobelSafe bound, and
 * views into a larger image.
 */
#include "sobel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "error.h"
#include "image_addition.h"
#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

// The weights 1, 2, 1 on one side add up to 4, so a step of 255 gives 4 x 255 = 1020. In sobel_y
// the upper row counts as positive, so an image that gets brighter downwards gives -1020.
TEST(Sobel, StepAcrossColumnsAndRows) {
    const Image columns = grey_image({{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}});
    EXPECT_TRUE(
        same_pixels(sobel_x(columns),
                    grey_image({{0, 1020, 1020, 0}, {0, 1020, 1020, 0}, {0, 1020, 1020, 0}})));
    EXPECT_TRUE(same_pixels(sobel_y(columns), uniform_image(3, 4, Pixel{})));

    const Image rows = grey_image({{0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}});
    EXPECT_TRUE(same_pixels(
        sobel_y(rows),
        grey_image({{0, 0, 0}, {-1020, -1020, -1020}, {-1020, -1020, -1020}, {0, 0, 0}})));
    EXPECT_TRUE(same_pixels(sobel_x(rows), uniform_image(4, 3, Pixel{})));
}

// The two ends are treated differently: the gradient across the first column or row is zero for
// any image, while the last one can be non-zero.
TEST(Sobel, FirstColumnAndRowAreZeroLastOnesAreNot) {
    std::mt19937 rng(11);
    const Image src = test_support::random_image(6, 7, rng);
    const Image gx = sobel_x(src);
    const Image gy = sobel_y(src);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(gx(i, 0), Pixel{}) << i;
    for (int j = 0; j < 7; ++j) EXPECT_EQ(gy(0, j), Pixel{}) << j;
    // Last column: the right neighbour is the column itself.
    const Image ramp = grey_image({{0, 10, 30}});
    // Column 2 gives 30 - 10 = 20. The only row also stands in for the missing ones above and
    // below, so the weights add up to 4 and the result is 80.
    EXPECT_EQ(sobel_x(ramp)(0, 2).r, 4 * 20);
    EXPECT_EQ(sobel_x(grey_image({{9}}))(0, 0), Pixel{});
}

TEST(Sobel, OpWeightsAndOrientationCheck) {
    // Correlation, not convolution: the right-hand column carries the positive weights.
    const SobelFilterOp op(VERTICAL);
    EXPECT_EQ(op.radius, 1);
    // A single non-zero pixel picks out one weight: the top right is 1 here, and the middle left
    // below is -2, as 2 x -2 = -4.
    EXPECT_EQ(op(grey_image({{0, 0, 1}, {0, 0, 0}, {0, 0, 0}})), (Pixel{1, 1, 1}));
    EXPECT_EQ(op(grey_image({{0, 0, 0}, {2, 0, 0}, {0, 0, 0}})), (Pixel{-4, -4, -4}));
    const SobelFilterOp hop(HORIZONTAL);
    // For HORIZONTAL the top middle weight is 2 and the bottom left one is -1.
    EXPECT_EQ(hop(grey_image({{0, 1, 0}, {0, 0, 0}, {0, 0, 0}})), (Pixel{2, 2, 2}));
    EXPECT_EQ(hop(grey_image({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}})), (Pixel{-1, -1, -1}));
    try {
        // The value 2 names no orientation, so the constructor must throw and FAIL is reached only
        // if it does not.
        SobelFilterOp bad(static_cast<Orientation>(2));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Wrong orientation in sobel filter.");
    }
}

// ---- The row-streamed path against the plain one.

// The plain path, as the entry points first ran it: extend, map the op over every
// neighbourhood, crop.
Image PlainSobel(const Image& src, Orientation orientation) {
    // The extension by 1 matches the radius of the op, so each source pixel has a full 3 x 3
    // neighbourhood; the crop by 1 brings back the source size.
    const SobelFilterOp op(orientation);
    return ImageReduction(ImageAddition(src, 1, 1).unary_map(op), 1, 1);
}

TEST(Sobel, StreamedPathMatchesThePlainPath) {
    std::mt19937 rng(43);
    for (const auto& [rows, cols] : test_support::kStreamedSizes)
        for (const test_support::Values& values : test_support::kValues)
            for (bool blocky : {false, true}) {
                Image src =
                    test_support::value_image(rows, cols, values.lo, values.hi, blocky, rng);
                // One row just inside the int bound, one just outside it.
                if (rows > 2) {
                    // With more than two rows, the first and the last are not neighbours, so a
                    // single image holds both a row within the bound and one beyond it. The bound
                    // is tried with both signs.
                    src(0, 0) = Pixel{kSobelSafe, -kSobelSafe, 0};
                    src(rows - 1, cols - 1) = Pixel{0, kSobelSafe + 1, 0};
                }
                for (Orientation orientation : {VERTICAL, HORIZONTAL}) {
                    const Image fast = orientation == VERTICAL ? sobel_x(src) : sobel_y(src);
                    std::string where;
                    EXPECT_TRUE(same_pixels(fast, PlainSobel(src, orientation), &where))
                        << rows << "x" << cols << " " << values.name << (blocky ? " blocky" : "")
                        << " orientation " << orientation << ": " << where;
                }
            }
}

TEST(Sobel, ViewsTakeThePlainPath) {
    std::mt19937 rng(47);
    const Image photo = test_support::random_image(20, 30, rng);
    const Image view = photo.submatrix(3, 4, 11, 17);
    // Makes sure the source really is a view, as otherwise the comparison with its own copy would
    // show nothing.
    ASSERT_TRUE(view.is_view());
    const Image copy = view.deep_copy();
    EXPECT_TRUE(same_pixels(sobel_x(view), sobel_x(copy)));
    EXPECT_TRUE(same_pixels(sobel_y(view), sobel_y(copy)));
}

}  // namespace
