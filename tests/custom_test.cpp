#include "custom.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;

const Image kSource = grey_image({{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}});

TEST(Custom, HandWorkedKernels) {
    struct Case {
        const char* name;
        Matrix<double> kernel;
        Image source;
        Image expected;
    };
    const double third = 1.0 / 3.0;
    const Case cases[] = {
        {"identity", Matrix<double>{{1}}, kSource, kSource},
        // 1 at the top-left moves the picture down-right; row/column 0 read the mirror (index 1).
        {"shift", Matrix<double>{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, kSource,
         grey_image({{60, 50, 60, 70}, {20, 10, 20, 30}, {60, 50, 60, 70}})},
        // Average with left and right neighbours; the right edge repeats the last column.
        {"row average", Matrix<double>{{third, third, third}}, grey_image({{1, 5, 10, 20}}),
         grey_image({{3, 5, 11, 16}})},
        // Zero-sum kernel: uniform areas give 0 and negative sums clamp to 0.
        {"zero sum", Matrix<double>{{-1, 0, 1}}, grey_image({{5, 5, 5, 9, 1}}),
         grey_image({{0, 0, 4, 0, 0}})},
        {"double and clamp", Matrix<double>{{2}}, grey_image({{200, 100}}),
         grey_image({{255, 200}})},
        // A 1 x 1 image is extended to 3 x 3 copies of itself.
        {"3x3 on one pixel", Matrix<double>{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.25}},
         grey_image({{10}}), grey_image({{42}})},
    };
    for (const Case& c : cases) {
        std::string where;
        EXPECT_TRUE(same_pixels(custom(c.source, c.kernel), c.expected, &where))
            << c.name << ": " << where;
    }
}

TEST(Custom, ChannelsAreIndependentAndSumsSaturate) {
    Image src(1, 1);
    src(0, 0) = Pixel{1, 100, 255};
    const Image out = custom(src, Matrix<double>{{-1e300}});
    EXPECT_EQ(out(0, 0), (Pixel{0, 0, 0}));
    const Image big = custom(src, Matrix<double>{{1e300}});
    EXPECT_EQ(big(0, 0), (Pixel{255, 255, 255}));
}

}  // namespace
