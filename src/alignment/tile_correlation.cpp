#include "tile_correlation.h"

#include "cpu_dispatch.h"
#include "lanes.h"

namespace {

// Eight displacements a pass, in two vectors of four lanes, one displacement a lane:
// six independent sums, which keep the adds' latency covered. Each lane adds its
// products in the tile's pixel order, as one double would.
TRICHROME_CPU_BODY void tile_sums_body(const double* tile, int side, const double* window, int wide,
                                       int count, double* s, double* q, double* p) {
    for (int d0 = 0; d0 < count; d0 += 8) {
        const Lane4 zero = {};
        Lane4 s0 = zero, s1 = zero, q0 = zero, q1 = zero, p0 = zero, p1 = zero;
        for (int r = 0; r < side; ++r) {
            const double* g = tile + static_cast<long>(r) * side;
            const double* m = window + static_cast<long>(r) * wide + d0;
            for (int c = 0; c < side; ++c) {
                const Lane4 gc = {g[c], g[c], g[c], g[c]};
                Lane4 a, b;
                TRICHROME_LOAD(a, m + c);
                TRICHROME_LOAD(b, m + c + 4);
                s0 += a;
                s1 += b;
                q0 += a * a;
                q1 += b * b;
                p0 += gc * a;
                p1 += gc * b;
            }
        }
        for (int k = 0; k < 8 && d0 + k < count; ++k) {
            s[d0 + k] = k < 4 ? s0[k] : s1[k - 4];
            q[d0 + k] = k < 4 ? q0[k] : q1[k - 4];
            p[d0 + k] = k < 4 ? p0[k] : p1[k - 4];
        }
    }
}

}  // namespace

TRICHROME_CPU_VERSIONS(void, tile_sums,
                       (const double* tile, int side, const double* window, int wide, int count,
                        double* s, double* q, double* p),
                       (tile, side, window, wide, count, s, q, p))
