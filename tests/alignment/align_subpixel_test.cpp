// Sub-pixel matching on compact planes of the enlarged red and blue channels against
// the whole enlarged stack held as an Image.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "align.h"
#include "resize.h"
#include "support/test_support.h"

namespace {

// The stack enlarged whole, searched and composed, the composition brought back.
Image whole_stack(const Image& plates, double k, PlateShifts& shifts) {
    const AlignFilterOp op;
    const Image enlarged = resize(plates, k);
    shifts = op.FindShifts(enlarged);
    return ResizeOp(1 / k).BilinearInterpolation(op.Compose(enlarged, shifts.second, shifts.third));
}

// Plates of random texture within lo..hi, both reached; grey ones have red = green =
// blue in every pixel.
Image plates_of(int rows, int cols, int lo, int hi, bool grey, unsigned seed) {
    std::mt19937 rng(seed);
    Image plates = test_support::random_image(rows, cols, rng, lo, hi);
    plates(0, 0) = Pixel{lo, lo, lo};
    plates(rows - 1, cols - 1) = Pixel{hi, hi, hi};
    if (grey)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) plates(r, c).g = plates(r, c).b = plates(r, c).r;
    return plates;
}

TEST(AlignSubpixel, CompactPlanesAgreeWithTheWholeEnlargedStack) {
    struct Case {
        std::string name;
        Image plates;
        double k;
    };
    const std::vector<Case> cases = {
        // Separate red and blue planes; the blue one composes the result.
        {"colour k 2", plates_of(96, 41, 0, 255, false, 1), 2.0},
        {"colour k 1.5", plates_of(75, 50, 0, 255, false, 2), 1.5},
        // One plane serves both channels.
        {"grey k 3", plates_of(66, 33, 0, 255, true, 3), 3.0},
        {"grey k 2.5", plates_of(90, 31, 0, 255, true, 4), 2.5},
        // Sizes unchanged, or barely changed, by the factor.
        {"colour k 1", plates_of(120, 60, 0, 255, false, 5), 1.0},
        {"colour k 0.99999", plates_of(120, 60, 0, 255, false, 6), 0.99999},
        // The limits of the compact planes, and values beyond them (the whole stack).
        {"at the plane limits", plates_of(66, 30, -16384, 16383, false, 7), 2.0},
        {"beyond the planes", plates_of(66, 30, -20000, 20000, false, 8), 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlateShifts expected_shifts, shifts;
        Image expected, result;
        // A search that runs out of plate fails the same way on both.
        const std::string error =
            test_support::error_of([&] { expected = whole_stack(c.plates, c.k, expected_shifts); });
        EXPECT_EQ(test_support::error_of([&] {
                      result = subpixel_match_and_compose(c.plates.deep_copy(), c.k, shifts);
                  }),
                  error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(shifts.second, expected_shifts.second);
        EXPECT_EQ(shifts.third, expected_shifts.third);
        std::string where;
        EXPECT_TRUE(test_support::same_pixels(result, expected, &where)) << where;
    }
}

}  // namespace
