#include "byte_halving.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cpu_dispatch.h"
#include "reference/filters_reference.h"
#include "resize.h"
#include "support/fast_path_inputs.h"

namespace {

TEST(ByteHalving, MatchesTheReferenceResize) {
    std::mt19937 rng(31);
    // Rows of channels that end inside a vector step and just past one, both parities.
    const std::pair<int, int> sizes[] = {{1, 1},  {1, 2},  {2, 1},  {3, 3},   {5, 12},
                                         {6, 37}, {9, 38}, {4, 70}, {7, 101}, {2, 130}};
    for (auto [n, m] : sizes)
        for (int step : {3, 1})
            for (bool blocky : {false, true}) {
                Image src = test_support::value_image(n, m, 0, 255, blocky, rng);
                src(0, 0) = Pixel{255, 0, 255};
                if (step == 1)
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < m; ++j) src(i, j).g = src(i, j).b = src(i, j).r;
                const Image expected = filters_reference::resize(src, 0.5);
                ResizeRows plan(src, 0.5);
                ASSERT_TRUE(HalvesExactly(0.5, plan.rows(), plan.cols()));
                ASSERT_EQ(plan.rows(), expected.n_rows);
                ASSERT_EQ(plan.cols(), expected.n_cols);
                std::vector<uint8_t> want;
                for (int i = 0; i < expected.n_rows; ++i)
                    for (int j = 0; j < expected.n_cols; ++j) {
                        const Pixel& p = expected(i, j);
                        const int channels[] = {p.r, p.g, p.b};
                        for (int c = 0; c < step; ++c)
                            want.push_back(static_cast<uint8_t>(channels[c]));
                    }
                for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
                    const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
                    std::vector<uint8_t> out(want.size(), 7);
                    HalveBytes(
                        n, m, step, plan.rows(), plan.cols(),
                        [&](int r, uint8_t* scratch) -> const uint8_t* {
                            for (int j = 0; j < m; ++j) {
                                const Pixel& p = src(r, j);
                                const int channels[] = {p.r, p.g, p.b};
                                for (int c = 0; c < step; ++c)
                                    scratch[j * step + c] = static_cast<uint8_t>(channels[c]);
                            }
                            return scratch;
                        },
                        out.data());
                    cpu_dispatch::use_level(best);
                    EXPECT_EQ(out, want) << n << "x" << m << " step " << step << " level " << level;
                }
            }
}

TEST(ByteHalving, OnlyScalesThatSampleMidway) {
    for (double scale : {0.25, 0.5000001, 0.4999999, 0.37, 1.0, 2.0}) {
        const Image src(40, 40);
        const ResizeRows plan(src, scale);
        EXPECT_FALSE(HalvesExactly(scale, plan.rows(), plan.cols())) << scale;
    }
}

}  // namespace
