#include "correlation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "custom.h"
#include "estimated_correlation.h"
#include "gaussian.h"
#include "image_addition.h"
#include "support/test_support.h"

namespace {

using test_support::same_pixels;

// The plain path: extend, run the base weighted sum over every window, crop.
Image plain_correlation(const Image& src, const Matrix<double>& kernel) {
    const int row = (kernel.n_rows - 1) / 2, col = (kernel.n_cols - 1) / 2;
    const CustomFilterOp op(kernel);
    return ImageReduction(ImageAddition(src, row, col).curved_unary_map(op), row, col);
}

Image clamped(Image image) {
    CheckImageOutOfBands(image);
    return image;
}

struct Size {
    int rows, cols;
};

// Weights of three kinds: any doubles (the double path), multiples of one power of
// two, zeros among them (the integer path), and integers large enough that ordinary
// channels exceed what the integer sums allow (the integer path gives way).
enum class Weights { kReal, kDyadic, kLarge };

Matrix<double> random_kernel(Size s, Weights kind, std::mt19937& rng) {
    std::uniform_real_distribution<double> real(-2.0, 2.0);
    std::uniform_int_distribution<int> small(-20, 20), exponent(0, 12);
    const int e = exponent(rng);
    Matrix<double> k(s.rows, s.cols);
    for (int i = 0; i < s.rows; ++i)
        for (int j = 0; j < s.cols; ++j) {
            if (kind == Weights::kReal) k(i, j) = real(rng);
            if (kind == Weights::kDyadic) k(i, j) = std::ldexp(small(rng), -e);
            if (kind == Weights::kLarge) k(i, j) = small(rng) * 1048576.0;
        }
    return k;
}

TEST(Correlation, MatchesThePlainPathBitForBit) {
    std::mt19937 rng(11);
    const Size images[] = {{1, 1}, {1, 37}, {23, 1}, {2, 2}, {17, 16}, {16, 33}, {31, 64}};
    const Size kernels[] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}, {5, 5}, {9, 9}, {3, 7}};
    // Channels as a BMP gives them, and far outside that (negative, or beyond what the
    // integer sums of a 5 x 5 kernel allow).
    const std::pair<int, int> ranges[] = {{0, 255}, {-300000, 300000}, {-2000000000, 2000000000}};
    for (Weights kind : {Weights::kReal, Weights::kDyadic, Weights::kLarge})
        for (const Size& s : images)
            for (const Size& k : kernels)
                for (auto [lo, hi] : ranges) {
                    if ((k.rows - 1) / 2 > s.rows || (k.cols - 1) / 2 > s.cols) continue;
                    const Image src = test_support::random_image(s.rows, s.cols, rng, lo, hi);
                    const Matrix<double> kernel = random_kernel(k, kind, rng);
                    const Image plain = plain_correlation(src, kernel);
                    for (bool clamp : {false, true}) {
                        Image fast;
                        ASSERT_TRUE(CorrelateMirrored(src, kernel, fast, clamp));
                        std::string where;
                        EXPECT_TRUE(same_pixels(fast, clamp ? clamped(plain) : plain, &where))
                            << s.rows << "x" << s.cols << " kernel " << k.rows << "x" << k.cols
                            << " kind " << static_cast<int>(kind) << " channels " << lo << ".."
                            << hi << (clamp ? " clamped" : "") << ": " << where;
                    }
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
        EXPECT_TRUE(same_pixels(fast, plain_correlation(src, third))) << v;
    }
}

TEST(Correlation, RefusesBordersWiderThanTheImage) {
    Image out;
    const Matrix<double> seven{{1}, {1}, {1}, {1}, {1}, {1}, {1}};
    const Matrix<double> five{{1}, {1}, {1}, {1}, {1}};
    EXPECT_FALSE(CorrelateMirrored(test_support::uniform_image(2, 9, Pixel{}), seven, out));
    EXPECT_TRUE(CorrelateMirrored(test_support::uniform_image(2, 9, Pixel{}), five, out));
}

// ---- The estimate of a separable kernel and its exact settling.

Image from_channels(int rows, int cols, const std::function<int(int, int, int)>& value) {
    Image image(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            image(i, j) = Pixel{value(i, j, 0), value(i, j, 1), value(i, j, 2)};
    return image;
}

// Images whose sums land on integers or right beside them: flat areas, planar ramps
// (a symmetric kernel cancels a linear ramp, so the exact sum is the centre value),
// sharp steps between flat areas, flat areas with sparse one-level specks, two-level
// noise; and plain noise. Sizes from one pixel up, both parities, with rows of
// channels that end inside a register block.
std::vector<Image> adversarial_images() {
    std::mt19937 rng(7);
    std::vector<Image> images;
    const Size sizes[] = {{1, 1}, {1, 6}, {7, 1}, {2, 3}, {6, 5}, {12, 17}, {19, 40}};
    for (const Size& s : sizes) images.push_back(test_support::random_image(s.rows, s.cols, rng));
    for (int v : {0, 1, 128, 254, 255})
        images.push_back(test_support::uniform_image(13, 22, Pixel{v, 255 - v, v / 3}));
    for (int slope : {1, 2, 3}) {
        images.push_back(from_channels(24, 30, [=](int i, int j, int c) {
            return std::clamp(20 + c * 60 + slope * i - (slope - 1) * j, 0, 255);
        }));
    }
    images.push_back(
        from_channels(17, 26, [](int i, int j, int c) { return ((i / 5 + j / 7 + c) % 3) * 127; }));
    std::bernoulli_distribution speck(0.02), coin(0.5);
    images.push_back(
        from_channels(21, 33, [&](int, int, int c) { return 100 + c + (speck(rng) ? 1 : 0); }));
    images.push_back(from_channels(15, 18, [&](int, int, int) { return coin(rng) ? 255 : 0; }));
    // A horizontal step (40 above, 80 below): under the binomial kernel a window with
    // one row of 40 sums to exactly 70, and must not pass for a uniform window of 80.
    images.push_back(from_channels(12, 20, [](int i, int, int) { return i < 6 ? 40 : 80; }));
    return images;
}

std::vector<double> factors_of(const Matrix<double>& kernel) {
    const int R = (kernel.n_rows - 1) / 2;
    std::vector<double> f(kernel.n_cols);
    for (int k = 0; k < kernel.n_cols; ++k) f[k] = kernel(R, k) / std::sqrt(kernel(R, R));
    return f;
}

TEST(Correlation, SeparableEstimateOfGaussianKernelsMatchesThePlainPathBitForBit) {
    const std::vector<Image> images = adversarial_images();
    // Usual radii, far weights next to nothing (sigma 0.3, radius 5), a nearly flat
    // kernel (sigma 5, radius 2), and a wide one.
    const std::pair<double, int> kernels[] = {{1.5, 4}, {0.5, 2}, {1.0, 3},
                                              {0.3, 5}, {5.0, 2}, {2.0, 6}};
    for (auto [sigma, R] : kernels) {
        const GaussianFilterOp op(sigma, R);
        const std::vector<double> factors = factors_of(op.kernel());
        for (const Image& src : images) {
            if (R > src.n_rows || R > src.n_cols) continue;
            Image fast;
            ASSERT_TRUE(CorrelateSeparableEstimate(src, op.kernel(), factors, fast));
            std::string where;
            EXPECT_TRUE(same_pixels(fast, plain_correlation(src, op.kernel()), &where))
                << "sigma " << sigma << " radius " << R << " on " << src.n_rows << "x" << src.n_cols
                << ": " << where;
        }
    }
}

TEST(Correlation, SeparableEstimateOfPerturbedProductKernels) {
    // Random symmetric factors, and weights a few ulps away from their products.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> factor(0.0, 1.0), wobble(-4e-16, 4e-16);
    const std::vector<Image> images = adversarial_images();
    // First the binomial kernel {1, 2, 1}/4 x {1, 2, 1}/4 with its exact products.
    std::vector<std::vector<double>> factor_sets = {{0.25, 0.5, 0.25}};
    for (int R : {1, 2, 3}) {
        const int n = 2 * R + 1;
        std::vector<double> f(n);
        for (int k = 0; k <= R; ++k) f[k] = f[n - 1 - k] = factor(rng) / n;
        factor_sets.push_back(f);
    }
    for (std::size_t set = 0; set < factor_sets.size(); ++set) {
        const std::vector<double>& f = factor_sets[set];
        const int n = static_cast<int>(f.size()), R = (n - 1) / 2;
        Matrix<double> kernel(n, n);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                kernel(x, y) = f[x] * f[y] * (set == 0 ? 1 : 1 + wobble(rng));
        for (const Image& src : images) {
            if (R > src.n_rows || R > src.n_cols) continue;
            Image fast;
            ASSERT_TRUE(CorrelateSeparableEstimate(src, kernel, f, fast));
            EXPECT_TRUE(same_pixels(fast, plain_correlation(src, kernel)))
                << "radius " << R << " on " << src.n_rows << "x" << src.n_cols;
        }
    }
}

TEST(Correlation, SeparableEstimateRefusesWhatItCannotVouchFor) {
    const GaussianFilterOp op(1.0, 2);
    const std::vector<double> factors = factors_of(op.kernel());
    const Image ok = test_support::uniform_image(6, 6, Pixel{1, 2, 3});
    Image out;
    EXPECT_TRUE(CorrelateSeparableEstimate(ok, op.kernel(), factors, out));
    // Channels outside 0..255.
    for (int v : {-1, 256}) {
        Image bad = ok.deep_copy();
        bad(5, 4).g = v;
        EXPECT_FALSE(CorrelateSeparableEstimate(bad, op.kernel(), factors, out)) << v;
    }
    // Factors that are not symmetric, and a kernel that is not their product.
    std::vector<double> skewed = factors;
    skewed[0] *= 1.5;
    EXPECT_FALSE(CorrelateSeparableEstimate(ok, op.kernel(), skewed, out));
    Matrix<double> other = op.kernel().deep_copy();
    other(0, 1) += 0.2;
    EXPECT_FALSE(CorrelateSeparableEstimate(ok, other, factors, out));
    // A negative weight, and a border wider than the image.
    Matrix<double> negative = op.kernel().deep_copy();
    negative(2, 2) = -negative(2, 2);
    EXPECT_FALSE(CorrelateSeparableEstimate(ok, negative, factors, out));
    const GaussianFilterOp wide(1.0, 7);
    EXPECT_FALSE(CorrelateSeparableEstimate(ok, wide.kernel(), factors_of(wide.kernel()), out));
}

}  // namespace
