#include "byte_correlation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cpu_dispatch.h"
#include "custom.h"
#include "image_addition.h"
#include "sobel.h"
#include "support/fast_path_inputs.h"
#include "unsharp.h"

namespace {

// The plain path: extend, the base weighted sum over every window, clamp, crop.
Image plain_clamped(const Image& src, const Matrix<double>& kernel) {
    const int row = (kernel.n_rows - 1) / 2, col = (kernel.n_cols - 1) / 2;
    const CustomFilterOp op(kernel);
    Image sums = ImageAddition(src, row, col).curved_unary_map(op);
    CheckImageOutOfBands(sums);
    return ImageReduction(sums, row, col);
}

// The picture's channels as bytes, `step` a pixel (grey: the red channel alone).
std::vector<uint8_t> bytes_of(const Image& image, int step) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            const Pixel& p = image(i, j);
            for (int c = 0; c < step; ++c)
                bytes.push_back(static_cast<uint8_t>(c == 0 ? p.r : c == 1 ? p.g : p.b));
        }
    return bytes;
}

// Ramps of every slope 0..3 along rows and columns: symmetric kernels whose weights sum
// to a whole number put their sums right on an integer there.
Image ramp_image(int rows, int cols) {
    Image image(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            image(i, j) = Pixel{(i + 3 * j) % 256, (2 * i + j) % 256, (255 - 3 * i) & 255};
    return image;
}

struct Case {
    const char* name;
    Matrix<double> kernel;
};

Matrix<double> random_kernel(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    Matrix<double> k(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) k(i, j) = real(rng);
    return k;
}

// Integer sums in 16 and 32-bit lanes, and doubles.
std::vector<Case> cases() {
    const double third = 1.0 / 3;
    std::mt19937 rng(5);
    return {
        {"sobel x", SobelFilterOp(VERTICAL).kernel()},
        {"sobel y", SobelFilterOp(HORIZONTAL).kernel()},
        {"sharpen", Matrix<double>{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}},
        {"binomial / 16",
         Matrix<double>{{0.0625, 0.125, 0.0625}, {0.125, 0.25, 0.125}, {0.0625, 0.125, 0.0625}}},
        {"one", Matrix<double>{{1}}},
        {"zeros", Matrix<double>{{0, 0, 0}}},
        {"large quarters", Matrix<double>{{-300, 0, 301.25}, {-2, 1, 2}, {7, 0, -9}}},
        {"unsharp", UnsharpFilterOp().kernel()},
        {"box of thirds", Matrix<double>{{third, third, third}}},
        {"sums beyond 32 bits", Matrix<double>{{1e7, -1e7, 1e7}}},
        {"reals 3x3", random_kernel(3, 3, rng)},
        {"reals 5x7", random_kernel(5, 7, rng)},
    };
}

TEST(ByteCorrelation, MatchesThePlainPathBitForBit) {
    std::mt19937 rng(23);
    const std::pair<int, int> sizes[] = {{1, 1},  {1, 17},  {17, 1}, {2, 3},
                                         {5, 40}, {13, 33}, {4, 6},  {3, 70}};
    for (const Case& c : cases()) {
        const ByteCorrelation fast(c.kernel);
        for (auto [rows, cols] : sizes) {
            if ((c.kernel.n_rows - 1) / 2 > rows || (c.kernel.n_cols - 1) / 2 > cols) {
                EXPECT_FALSE(fast.Applies(rows, cols)) << c.name;
                continue;
            }
            ASSERT_TRUE(fast.Applies(rows, cols));
            std::vector<Image> images = {
                ramp_image(rows, cols), test_support::value_image(rows, cols, 0, 255, true, rng),
                test_support::value_image(rows, cols, 0, 255, false, rng),
                test_support::value_image(rows, cols, 250, 255, false, rng),
                test_support::value_image(rows, cols, 0, 3, false, rng)};
            for (const Image& colour : images)
                for (int step : {3, 1}) {
                    Image src = colour;
                    if (step == 1)  // grey: equal channels
                        for (int i = 0; i < rows; ++i)
                            for (int j = 0; j < cols; ++j)
                                src(i, j) = Pixel{src(i, j).r, src(i, j).r, src(i, j).r};
                    const std::vector<uint8_t> in = bytes_of(src, step);
                    const std::vector<uint8_t> expected =
                        bytes_of(plain_clamped(src, c.kernel), step);
                    const std::size_t width = static_cast<std::size_t>(cols) * step;
                    for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
                        const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
                        std::vector<uint8_t> out(in.size(), 7);
                        fast.Run(
                            rows, cols, step,
                            [&](int r, uint8_t* scratch) -> const uint8_t* {
                                // Half the rows in place, half copied.
                                if (r % 2 == 0) return in.data() + r * width;
                                std::copy(in.begin() + r * width, in.begin() + (r + 1) * width,
                                          scratch);
                                return scratch;
                            },
                            out.data());
                        cpu_dispatch::use_level(best);
                        EXPECT_EQ(out, expected) << c.name << " " << rows << "x" << cols << " step "
                                                 << step << " level " << level;
                    }
                }
        }
    }
}

TEST(ByteCorrelation, LeavesEvenSidesAndWideBordersToThePlainPath) {
    EXPECT_FALSE(ByteCorrelation(Matrix<double>{{1, 1}}).Applies(5, 5));
    const ByteCorrelation seven(Matrix<double>{{1}, {1}, {1}, {1}, {1}, {1}, {1}});
    EXPECT_FALSE(seven.Applies(2, 9));
    EXPECT_TRUE(seven.Applies(3, 9));
}

}  // namespace
