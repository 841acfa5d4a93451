/*
 * Pins the kernel weights and the integer pixel results of the Gaussian blur, for the full
 * two-dimensional form and the separable one side by side. GaussianProbe opens the op's weights
 * for direct comparison, while the image tests go through gaussian and gaussian_separable. Results
 * are truncated to int, and the separable form truncates after each of its two passes, so the same
 * input has a slightly different expected image for each.
 */
#include "gaussian.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "error.h"
#include "gaussian_separable.h"
#include "support/test_support.h"

namespace {

using test_support::grey_image;
using test_support::same_pixels;
using test_support::uniform_image;

// Exposes the weights an op has built.
struct GaussianProbe : GaussianFilterOp {
    using GaussianFilterOp::GaussianFilterOp;
    // Dereferences straight after construction, with no build call in between, so the op must have
    // set kernel_ in its constructor.
    const Matrix<double>& weights() const { return *kernel_; }
};

// A black square with one white pixel at size / 2; an odd size puts it in the exact centre, so the
// blur must come out symmetric.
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
            // Indices run 0..8 around centre 4, so 8 - x is the mirrored row. Equality is exact,
            // not approximate.
            EXPECT_EQ(w(x, y), w(8 - x, y));
            EXPECT_EQ(w(x, y), w(x, 8 - y));
        }
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(Gaussian, BrightPixelIsSpread) {
    // Each output is 255 times one weight, truncated: 255 * 0.2042 = 52.07 gives 52, 255 * 0.1238
    // = 31.6 gives 31, 255 * 0.0751 = 19.2 gives 19.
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

TEST(Gaussian, SeparableBrightPixelLosesToIntermediateTruncation) {
    // The first pass leaves 69, 115, 69 in the dot's row. The second gives 115 * 0.4519 = 51.96,
    // cut to 51, and 69 * 0.2741 = 18.9, cut to 18, each one below the full kernel.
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
                    // Black has no level below it, so both bounds meet at 0 and the result must be
                    // exact.
                    EXPECT_GE(out(i, j).g, v == 0 ? 0 : v - 1);
                }
    }
}

TEST(Gaussian, RadiusUpToImageSize) {
    // The mirrored border can be as wide as the image, not wider.
    std::mt19937 rng(3);
    // Three rows are the limit here: the five columns could hold a border of 4.
    const Image src = test_support::random_image(3, 5, rng);
    EXPECT_EQ(gaussian(src, 1.0, 3).n_rows, 3);
    EXPECT_EQ(gaussian_separable(src, 1.0, 3).n_cols, 5);
    EXPECT_THROW(gaussian(src, 1.0, 4), Error);
    EXPECT_THROW(gaussian_separable(src, 1.0, 4), Error);
}

}  // namespace
