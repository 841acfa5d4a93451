#include "gaussian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "error.h"
#include "gaussian_separable.h"
#include "image_addition.h"
#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

// Exposes the weights an op has built.
struct GaussianProbe : GaussianFilterOp {
    using GaussianFilterOp::GaussianFilterOp;
    const Matrix<double>& weights() const { return *kernel_; }
};

struct SeparableProbe : GaussianSeparableFilterOp {
    using GaussianSeparableFilterOp::GaussianSeparableFilterOp;
    const Matrix<double>* weights() const { return kernel_; }
};

Image bright_dot(int size) {
    std::vector<std::vector<int>> rows(size, std::vector<int>(size, 0));
    rows[size / 2][size / 2] = 255;
    return grey_image(rows);
}

TEST(Gaussian, FullKernelWeightsSigma1Radius1) {
    const GaussianProbe op(1.0, 1);
    EXPECT_EQ(op.radius, 1);
    EXPECT_EQ(op.n_rows, 3);
    EXPECT_EQ(op.n_cols, 3);
    const Matrix<double>& w = op.weights();
    EXPECT_EQ(w(1, 1), 0.2041799555716581);
    for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {1, 2}, {2, 1}})
        EXPECT_EQ(w(r, c), 0.12384140315297397);
    for (auto [r, c] : {std::pair{0, 0}, {0, 2}, {2, 0}, {2, 2}})
        EXPECT_EQ(w(r, c), 0.07511360795411151);
}

TEST(Gaussian, FullKernelIsSymmetricAndNormalised) {
    // Every one of the eight cells of a group gets the same value, and the weights sum
    // to 1 (within doubles).
    const GaussianProbe op(1.7, 4);
    const Matrix<double>& w = op.weights();
    double sum = 0;
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 9; ++y) {
            sum += w(x, y);
            EXPECT_GT(w(x, y), 0);
            EXPECT_EQ(w(x, y), w(y, x));
            EXPECT_EQ(w(x, y), w(8 - x, y));
            EXPECT_EQ(w(x, y), w(x, 8 - y));
        }
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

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

TEST(Gaussian, BrightPixelIsSpread) {
    const Image out = gaussian(bright_dot(7), 1.0, 1);
    const Image expected = grey_image({{0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 19, 31, 19, 0, 0},
                                       {0, 0, 31, 52, 31, 0, 0},
                                       {0, 0, 19, 31, 19, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0}});
    std::string where;
    EXPECT_TRUE(same_pixels(out, expected, &where)) << where;
}

TEST(GaussianSeparable, BrightPixelLosesToIntermediateTruncation) {
    const Image out = gaussian_separable(bright_dot(7), 1.0, 1);
    const Image expected = grey_image({{0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 18, 31, 18, 0, 0},
                                       {0, 0, 31, 51, 31, 0, 0},
                                       {0, 0, 18, 31, 18, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0}});
    std::string where;
    EXPECT_TRUE(same_pixels(out, expected, &where)) << where;
}

TEST(Gaussian, RadiusZeroAndUniformImages) {
    std::mt19937 rng(7);
    const Image src = test_support::random_image(5, 6, rng);
    EXPECT_TRUE(same_pixels(gaussian(src, 0.2, 0), src));
    EXPECT_TRUE(same_pixels(gaussian_separable(src, 0.2, 0), src));
    // Inexact weights and truncation: a uniform value comes out at itself or one below.
    for (int v : {0, 1, 77, 128, 255}) {
        for (const Image& out : {gaussian(uniform_image(6, 5, Pixel{v, v, v}), 1.3, 3),
                                 gaussian_separable(uniform_image(6, 5, Pixel{v, v, v}), 1.3, 3)})
            for (int i = 0; i < out.n_rows; ++i)
                for (int j = 0; j < out.n_cols; ++j) {
                    EXPECT_LE(out(i, j).g, v);
                    EXPECT_GE(out(i, j).g, v == 0 ? 0 : v - 1);
                }
    }
}

TEST(Gaussian, RadiusUpToImageSize) {
    // The mirrored border can be as wide as the image, not wider.
    std::mt19937 rng(3);
    const Image src = test_support::random_image(3, 5, rng);
    EXPECT_EQ(gaussian(src, 1.0, 3).n_rows, 3);
    EXPECT_EQ(gaussian_separable(src, 1.0, 3).n_cols, 5);
    EXPECT_THROW(gaussian(src, 1.0, 4), Error);
    EXPECT_THROW(gaussian_separable(src, 1.0, 4), Error);
}

// ---- The row-streamed path of the separable Gaussian against the plain one.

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

TEST(StreamedPaths, SeparableGaussianMatchesThePlainPath) {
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

TEST(StreamedPaths, SeparableGaussianViewsTakeThePlainPath) {
    std::mt19937 rng(47);
    const Image photo = test_support::random_image(20, 30, rng);
    const Image view = photo.submatrix(3, 4, 11, 17);
    ASSERT_TRUE(view.is_view());
    EXPECT_TRUE(same_pixels(gaussian_separable(view, 1.4, 2),
                            gaussian_separable(view.deep_copy(), 1.4, 2)));
}

}  // namespace
