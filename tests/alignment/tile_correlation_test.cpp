// The refinement's tile correlation sums against the plain loop, bit for bit, at every
// processor level.

#include "tile_correlation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cpu_dispatch.h"

namespace {

// Counts of displacements below, at and past a multiple of eight; tiles of one pixel
// and more; values of many magnitudes, so that a sum in another order would differ.
TEST(TileCorrelation, SumsAreThePlainLoops) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const int side : {1, 5, 13})
        for (const int count : {1, 5, 8, 9, 29}) {
            const int wide = side + count - 1;
            std::vector<double> tile(static_cast<std::size_t>(side) * side);
            std::vector<double> window(static_cast<std::size_t>(side) * wide + 7);
            for (double& v : tile) v = unit(rng) * 1e3;
            for (double& v : window) v = unit(rng) * (unit(rng) < 0.1 ? 1e6 : 1);
            std::vector<double> s(count), q(count), p(count);
            for (int d = 0; d < count; ++d)
                for (int r = 0; r < side; ++r)
                    for (int c = 0; c < side; ++c) {
                        const double v = window[static_cast<std::size_t>(r) * wide + c + d];
                        s[d] += v;
                        q[d] += v * v;
                        p[d] += tile[static_cast<std::size_t>(r) * side + c] * v;
                    }
            for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
                SCOPED_TRACE(testing::Message() << side << " " << count << " level " << level);
                const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
                std::vector<double> fs(count), fq(count), fp(count);
                tile_sums(tile.data(), side, window.data(), wide, count, fs.data(), fq.data(),
                          fp.data());
                cpu_dispatch::use_level(best);
                EXPECT_EQ(fs, s);
                EXPECT_EQ(fq, q);
                EXPECT_EQ(fp, p);
            }
        }
}

}  // namespace
