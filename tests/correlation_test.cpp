#include "correlation.h"

#include <gtest/gtest.h>

#include "custom.h"
#include "image_addition.h"
#include "support/test_support.h"

namespace {

// The plain path: extend, run the base weighted sum over every window, crop.
Image plain_correlation(const Image& src, const Matrix<double>& kernel) {
    const int row = (kernel.n_rows - 1) / 2, col = (kernel.n_cols - 1) / 2;
    const CustomFilterOp op(kernel);
    return ImageReduction(ImageAddition(src, row, col).curved_unary_map(op), row, col);
}

Matrix<double> random_kernel(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> weight(-2.0, 2.0);
    Matrix<double> k(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) k(i, j) = weight(rng);
    return k;
}

TEST(Correlation, MatchesThePlainPathBitForBit) {
    std::mt19937 rng(11);
    struct Size {
        int rows, cols;
    };
    const Size images[] = {{1, 1}, {1, 37}, {23, 1}, {2, 2}, {17, 16}, {16, 33}, {31, 64}};
    const Size kernels[] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}, {5, 5}, {9, 9}, {3, 7}};
    for (const Size& s : images)
        for (const Size& k : kernels) {
            if ((k.rows - 1) / 2 > s.rows || (k.cols - 1) / 2 > s.cols) continue;
            const Image src = test_support::random_image(s.rows, s.cols, rng);
            const Matrix<double> kernel = random_kernel(k.rows, k.cols, rng);
            Image fast;
            ASSERT_TRUE(CorrelateMirrored(src, kernel, fast));
            std::string where;
            EXPECT_TRUE(test_support::same_pixels(fast, plain_correlation(src, kernel), &where))
                << s.rows << "x" << s.cols << " kernel " << k.rows << "x" << k.cols << ": "
                << where;
        }
}

TEST(Correlation, UniformAreasAndExactTies) {
    // Weights that sum to 1 inexactly put uniform areas right at an integer: the
    // truncation must see the very same rounding as the plain sum.
    const Matrix<double> third{
        {1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
    for (int v : {0, 1, 3, 77, 128, 255}) {
        const Image src = test_support::uniform_image(20, 21, Pixel{v, 255 - v, v / 2});
        Image fast;
        ASSERT_TRUE(CorrelateMirrored(src, third, fast));
        EXPECT_TRUE(test_support::same_pixels(fast, plain_correlation(src, third))) << v;
    }
}

TEST(Correlation, RefusesBordersWiderThanTheImage) {
    Image out;
    const Matrix<double> seven{{1}, {1}, {1}, {1}, {1}, {1}, {1}};
    const Matrix<double> five{{1}, {1}, {1}, {1}, {1}};
    EXPECT_FALSE(CorrelateMirrored(test_support::uniform_image(2, 9, Pixel{}), seven, out));
    EXPECT_TRUE(CorrelateMirrored(test_support::uniform_image(2, 9, Pixel{}), five, out));
}

}  // namespace
