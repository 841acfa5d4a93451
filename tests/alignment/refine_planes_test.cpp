// The refinement's gradient magnitude and block averages against the plain loops, bit
// for bit (the gradient at every processor level).

#include "refine_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpu_dispatch.h"

namespace {

// The reference: Sobel sums in reading order, then the square root of their squares.
std::vector<double> plain_gradient_magnitude(const std::vector<double>& in, int n, int m) {
    const int w = m + 2;
    std::vector<double> out(static_cast<std::size_t>(n) * m);
    for (int r = 0; r < n; ++r)
        for (int q = 0; q < m; ++q) {
            auto v = [&](int dr, int dq) {
                return in[static_cast<std::size_t>(r + dr) * w + q + dq];
            };
            const double gx = (v(0, 2) + 2 * v(1, 2) + v(2, 2)) - (v(0, 0) + 2 * v(1, 0) + v(2, 0));
            const double gy = (v(2, 0) + 2 * v(2, 1) + v(2, 2)) - (v(0, 0) + 2 * v(0, 1) + v(0, 2));
            out[static_cast<std::size_t>(r) * m + q] = std::sqrt(gx * gx + gy * gy);
        }
    return out;
}

// Widths below, at and past multiples of a vector, odd heights; values of many
// magnitudes, so that the sums in another order would round differently.
TEST(RefinePlanes, GradientIsThePlainLoop) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const int n : {1, 3, 7})
        for (const int m : {1, 3, 4, 5, 8, 9, 23}) {
            std::vector<double> in(static_cast<std::size_t>(n + 2) * (m + 2));
            for (double& v : in) v = unit(rng) * (unit(rng) < 0.2 ? 1e9 : 1) - 0.5;
            const std::vector<double> expected = plain_gradient_magnitude(in, n, m);
            for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
                SCOPED_TRACE(testing::Message() << n << " x " << m << " level " << level);
                const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
                std::vector<double> out;
                gradient_magnitude(in, n, m, out);
                cpu_dispatch::use_level(best);
                EXPECT_EQ(out, expected);
            }
        }
}

// The reference: each block's sum over its rows in turn, each over its columns, read
// through at().
Plane plain_block_average(const Plane& full, int f) {
    Plane p{full.rows / f, full.cols / f, {}};
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j) {
            double sum = 0;
            for (int r = f * i; r < f * i + f; ++r)
                for (int c = f * j; c < f * j + f; ++c) sum += full.at(r, c);
            p.v.push_back(static_cast<float>(sum / (f * f)));
        }
    return p;
}

// Plates read in place from a stack (the middle one, so its rows start past the first
// plate's) and levels of floats from 2^-30 to 2^30, of sizes that leave a part block
// over.
TEST(RefinePlanes, BlockAveragesAreThePlainMeans) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    Image stack(3 * 23, 17);
    for (int r = 0; r < stack.n_rows; ++r)
        for (int c = 0; c < stack.n_cols; ++c) stack.row_data(r)[c].b = sample(rng);
    Plane floats{19, 26, {}};
    for (int q = 0; q < floats.rows * floats.cols; ++q)
        floats.v.push_back(static_cast<float>(std::ldexp(unit(rng), exponent(rng))));
    for (const Plane& full : {plate_plane(stack, 1), floats})
        for (const int f : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << (full.image ? "plate" : "floats") << " f " << f);
            const Plane got = block_average(full, f), expected = plain_block_average(full, f);
            EXPECT_EQ(got.rows, expected.rows);
            EXPECT_EQ(got.cols, expected.cols);
            EXPECT_EQ(got.v, expected.v);
        }
}

}  // namespace
