// The separable Gaussian: its op's weights and states, and the row-streamed entry point
// against the plain path. What it shares with the full Gaussian is in gaussian_test.cpp.
#include "gaussian_separable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "image_addition.h"
#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;

// Exposes the weights an op has built.
struct SeparableProbe : GaussianSeparableFilterOp {
    using GaussianSeparableFilterOp::GaussianSeparableFilterOp;
    const Matrix<double>* weights() const { return kernel_; }
};

TEST(GaussianSeparable, KernelWeightsAndStates) {
    SeparableProbe op(1.4, 2);
    // Nothing is built until asked for.
    EXPECT_EQ(op.radius, 2);
    EXPECT_EQ(op.n_rows, 0);
    EXPECT_EQ(op.n_cols, 0);
    EXPECT_EQ(op.weights(), nullptr);
    op.CreateHorizontalKernel();
    EXPECT_EQ(op.n_rows, 1);
    EXPECT_EQ(op.n_cols, 5);
    const double expected[] = {0.11020945604615712, 0.23691201406344845, 0.30575705978078893,
                               0.23691201406344845, 0.11020945604615712};
    for (int k = 0; k < 5; ++k) EXPECT_EQ((*op.weights())(0, k), expected[k]) << k;
    op.ChangeOrientation();
    EXPECT_EQ(op.n_rows, 5);
    EXPECT_EQ(op.n_cols, 1);
    // A rebuild restores the horizontal sizes without touching the orientation.
    op.CreateHorizontalKernel();
    EXPECT_EQ(op.n_rows, 1);
    EXPECT_EQ(op.n_cols, 5);

    SeparableProbe small(1.0, 1);
    small.CreateHorizontalKernel();
    EXPECT_EQ((*small.weights())(0, 0), 0.274068619061197);
    EXPECT_EQ((*small.weights())(0, 1), 0.45186276187760605);
    EXPECT_EQ((*small.weights())(0, 2), 0.274068619061197);
}

TEST(GaussianSeparable, OperatorSumsAlongRowOrColumn) {
    GaussianSeparableFilterOp op(1.0, 1);
    op.CreateHorizontalKernel();
    // Horizontal: the first row only. Vertical: the first column only, same weights.
    const Image n = grey_image({{0, 255, 0}, {255, 0, 255}, {0, 255, 0}});
    EXPECT_EQ(op(n), (Pixel{115, 115, 115}));
    op.ChangeOrientation();
    EXPECT_EQ(op(n), (Pixel{115, 115, 115}));
    const Image m = grey_image({{255, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(op(m), (Pixel{69, 69, 69}));
}

// The plain path, as the entry point first ran it: extend, map the op over every
// neighbourhood, once along rows and once along columns, crop.
Image PlainGaussianSeparable(const Image& src, double sigma, int radius) {
    GaussianSeparableFilterOp op(sigma, radius);
    const Image tmp = ImageAddition(src, radius, radius);
    op.CreateHorizontalKernel();
    const Image mid = tmp.curved_unary_map(op);
    op.ChangeOrientation();
    return ImageReduction(mid.curved_unary_map(op), radius, radius);
}

TEST(GaussianSeparable, StreamedPathMatchesThePlainPath) {
    std::mt19937 rng(41);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, int> kernels[] = {{1.0, 0}, {1.0, 1}, {1.4, 2}, {0.7, 3},
                                              {2.5, 5}, {0.0, 2}, {nan, 1}};
    for (const auto& [rows, cols] : test_support::kStreamedSizes)
        for (const test_support::Values& values : test_support::kValues)
            for (bool blocky : {false, true}) {
                const Image src =
                    test_support::value_image(rows, cols, values.lo, values.hi, blocky, rng);
                for (const auto& [sigma, radius] : kernels) {
                    if (radius > std::min(rows, cols)) continue;
                    std::string where;
                    EXPECT_TRUE(same_pixels(gaussian_separable(src, sigma, radius),
                                            PlainGaussianSeparable(src, sigma, radius), &where))
                        << rows << "x" << cols << " " << values.name << (blocky ? " blocky" : "")
                        << " sigma " << sigma << " radius " << radius << ": " << where;
                }
            }
}

TEST(GaussianSeparable, ViewsTakeThePlainPath) {
    std::mt19937 rng(47);
    const Image photo = test_support::random_image(20, 30, rng);
    const Image view = photo.submatrix(3, 4, 11, 17);
    ASSERT_TRUE(view.is_view());
    EXPECT_TRUE(same_pixels(gaussian_separable(view, 1.4, 2),
                            gaussian_separable(view.deep_copy(), 1.4, 2)));
}

}  // namespace
