// The row-streamed fast paths of the separable Gaussian, Sobel and the edge
// detector against their plain paths, bit for bit: random images of odd and even
// sizes, one-pixel edges, uniform regions, and values at and beyond the bounds
// where the fast paths change their arithmetic.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "canny.h"
#include "error.h"
#include "gaussian_separable.h"
#include "image_addition.h"
#include "reference/filters_reference.h"
#include "sobel.h"
#include "support/edge_map.h"
#include "support/test_support.h"

namespace {

using test_support::same_pixels;

// The plain paths, as the entry points first ran them: extend, map the op over
// every neighbourhood, crop.
Image PlainGaussianSeparable(const Image& src, double sigma, int radius) {
    GaussianSeparableFilterOp op(sigma, radius);
    const Image tmp = ImageAddition(src, radius, radius);
    op.CreateHorizontalKernel();
    const Image mid = tmp.curved_unary_map(op);
    op.ChangeOrientation();
    return ImageReduction(mid.curved_unary_map(op), radius, radius);
}

Image PlainSobel(const Image& src, Orientation orientation) {
    const SobelFilterOp op(orientation);
    return ImageReduction(ImageAddition(src, 1, 1).unary_map(op), 1, 1);
}

// Random values in [lo, hi], in flat blocks (uniform regions with sharp edges) or
// pixel by pixel.
Image ValueImage(int rows, int cols, int lo, int hi, bool blocky, std::mt19937& rng) {
    std::uniform_int_distribution<int> value(lo, hi);
    Image image(rows, cols);
    const Pixel colours[3] = {
        {value(rng), value(rng), value(rng)}, {value(rng), value(rng), value(rng)}, {lo, hi, lo}};
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            image(i, j) =
                blocky ? colours[(i / 3 + j / 5) % 3] : Pixel{value(rng), value(rng), value(rng)};
    return image;
}

struct Values {
    const char* name;
    int lo;
    int hi;
};

// 8-bit pictures, a band around the bound of Sobel's int arithmetic, and the whole
// range of int (sums that saturate).
const Values kValues[] = {
    {"8-bit", 0, 255}, {"sobel bound", -kSobelSafe - 2, kSobelSafe + 2}, {"int", INT_MIN, INT_MAX}};

const std::pair<int, int> kSizes[] = {{1, 1},  {1, 7},  {6, 1},   {2, 2},  {3, 5},   {4, 4},
                                      {5, 33}, {8, 11}, {17, 16}, {9, 40}, {23, 70}, {2, 129}};

TEST(StreamedPaths, SeparableGaussianMatchesThePlainPath) {
    std::mt19937 rng(41);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, int> kernels[] = {{1.0, 0}, {1.0, 1}, {1.4, 2}, {0.7, 3},
                                              {2.5, 5}, {0.0, 2}, {nan, 1}};
    for (const auto& [rows, cols] : kSizes)
        for (const Values& values : kValues)
            for (bool blocky : {false, true}) {
                const Image src = ValueImage(rows, cols, values.lo, values.hi, blocky, rng);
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

TEST(StreamedPaths, SobelMatchesThePlainPath) {
    std::mt19937 rng(43);
    for (const auto& [rows, cols] : kSizes)
        for (const Values& values : kValues)
            for (bool blocky : {false, true}) {
                Image src = ValueImage(rows, cols, values.lo, values.hi, blocky, rng);
                // One row just inside the int bound, one just outside it.
                if (rows > 2) {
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

TEST(StreamedPaths, ViewsTakeThePlainPath) {
    std::mt19937 rng(47);
    const Image photo = test_support::random_image(20, 30, rng);
    const Image view = photo.submatrix(3, 4, 11, 17);
    ASSERT_TRUE(view.is_view());
    const Image copy = view.deep_copy();
    EXPECT_TRUE(same_pixels(gaussian_separable(view, 1.4, 2), gaussian_separable(copy, 1.4, 2)));
    EXPECT_TRUE(same_pixels(sobel_x(view), sobel_x(copy)));
    EXPECT_TRUE(same_pixels(sobel_y(view), sobel_y(copy)));
    EXPECT_TRUE(test_support::same_edges(CannyFilterOp(20, 60).Filter(view),
                                         CannyFilterOp(20, 60).Filter(copy)));
}

// The suppression's neighbour placed without atan2, against the angle table fed with
// atan2: every pair of responses of an 8-bit image, then larger responses, among them
// lattice points close to the table's boundaries (placed by atan2 after all).
TEST(StreamedPaths, NeighbourWithoutAtan2MatchesTheTable) {
    const auto expect_same = [](int a, int b) {
        const NeighbourOffset fast = CannyFilterOp::GradientNeighbour(a, b);
        const NeighbourOffset table = CannyFilterOp::GradientNeighbour(
            std::atan2(static_cast<double>(b), static_cast<double>(a)));
        if (fast.x_neighbor != table.x_neighbor || fast.y_neighbor != table.y_neighbor) {
            ADD_FAILURE() << "a = " << a << ", b = " << b;
            return false;
        }
        return true;
    };
    for (int a = -1020; a <= 1020; ++a)
        for (int b = -1020; b <= 1020; ++b)
            if (!expect_same(a, b)) return;
    std::mt19937 rng(53);
    std::uniform_int_distribution<int> response(-32760, 32760);
    for (int n = 0; n < 200000; ++n)
        if (!expect_same(response(rng), response(rng))) return;
    for (double q = -0.875; q <= 0.875; q += 0.25)
        for (int r = 100; r <= 32760; r += 7) {
            const double phi = q * 3.14159265;
            const int a = static_cast<int>(std::lround(r * std::cos(phi)));
            const int b = static_cast<int>(std::lround(r * std::sin(phi)));
            for (int da = -1; da <= 1; ++da)
                for (int db = -1; db <= 1; ++db)
                    if (!expect_same(a + da, b + db)) return;
        }
}

// The detector with the plain Gaussian and Sobel loops and the plain stages, which
// take any int values (its squares are summed in 64 bits).
Matrix<BoundIdentifier> PlainDetector(const Image& src, int threshold1, int threshold2) {
    const CannyFilterOp op(threshold1, threshold2);
    const Image tmp = filters_reference::gaussian_separable(src, 1.4, 2);
    const Image x = filters_reference::sobel_x(tmp);
    const Image y = filters_reference::sobel_y(tmp);
    Matrix<double> module = op.ModuleGradient(x, y);
    module = op.SuppressionNonMaximums(module, op.GradientDirection(x, y));
    Matrix<BoundIdentifier> m_bound = op.CuttingWithTresholds(module);
    op.BoundTracingByHysteresis(m_bound);
    return m_bound;
}

// Thresholds in any order, zero, and at and beyond the largest the streamed path
// takes; red values up to and beyond its bound, the large ones in a late row so
// that the streamed path has started before it gives up.
TEST(StreamedPaths, DetectorMatchesThePlainStages) {
    std::mt19937 rng(59);
    const std::pair<int, int> thresholds[] = {{50, 100},  {0, 1},  {0, 0},     {40, 40},
                                              {90, 30},   {7, 0},  {300, 301}, {46339, 46340},
                                              {2, 46341}, {-1, 20}};
    const std::pair<int, int> sizes[] = {{2, 2},  {2, 9},   {7, 2},  {5, 5},
                                         {9, 16}, {12, 31}, {40, 33}};
    const std::pair<int, int> reds[] = {{0, 255}, {-4095, 4095}, {-4096, 4095}, {0, 1000000}};
    int completed = 0;
    for (const auto& [rows, cols] : sizes)
        for (const auto& [lo, hi] : reds)
            for (bool blocky : {false, true}) {
                Image src = ValueImage(rows, cols, 0, 255, blocky, rng);
                std::uniform_int_distribution<int> red(lo, hi);
                for (int j = 0; j < cols; ++j) src(rows - 1, j).r = red(rng);
                for (const auto& [t1, t2] : thresholds) {
                    const std::string label = std::to_string(rows) + "x" + std::to_string(cols) +
                                              " red " + std::to_string(lo) + ".." +
                                              std::to_string(hi) + (blocky ? " blocky" : "") +
                                              " t=" + std::to_string(t1) + "," + std::to_string(t2);
                    Matrix<BoundIdentifier> fast, plain;
                    std::string fast_error, plain_error;
                    try {
                        fast = CannyFilterOp(t1, t2).Filter(src);
                    } catch (const Error& e) {
                        fast_error = e.what();
                    }
                    try {
                        plain = PlainDetector(src, t1, t2);
                    } catch (const Error& e) {
                        plain_error = e.what();
                    }
                    EXPECT_EQ(fast_error, plain_error) << label;
                    std::string where;
                    if (fast_error.empty() && plain_error.empty()) {
                        ++completed;
                        EXPECT_TRUE(test_support::same_edges(fast, plain, &where))
                            << label << " differs at " << where;
                    }
                }
            }
    EXPECT_GT(completed, 300);
}

TEST(StreamedPaths, RenderingOfAViewMatchesThatOfACopy) {
    const CannyFilterOp op(50, 100);
    std::mt19937 rng(61);
    Matrix<BoundIdentifier> map(9, 21);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 21; ++j) map(i, j) = static_cast<BoundIdentifier>(rng() % 3);
    const Matrix<BoundIdentifier> view = map.submatrix(1, 2, 7, 17);
    const Image rendered = op.ConvertBinToBinImage(view);
    EXPECT_TRUE(same_pixels(rendered, op.ConvertBinToBinImage(view.deep_copy())));
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 17; ++j)
            EXPECT_EQ(rendered(i, j).g, map(i + 1, j + 2) == BOUND ? 255 : 0) << i << " " << j;
}

}  // namespace
