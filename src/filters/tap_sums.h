#pragma once

// The weighted sums of a correlation over rows of doubles, as the plain loop takes them:
// one tap after another in the kernel's order, each product and each addition rounded
// to double. Lanes run along the channels of a row, so every lane keeps its own order.

#include "cpu_dispatch.h"
#include "lanes.h"

// A nonzero weight and where it reads: row `row` of the rows handed over, from channel
// `offset` on. (A zero weight adds a signed zero to a finite sum, which changes no
// truncated result, so it is left out.)
struct Tap {
    int row;
    int offset;
    double weight;
};

// Adds the taps' products for the 32 channels from k into eight accumulators (named, so
// that they live in registers once inlined into a per-processor loop).
TRICHROME_CPU_BODY void add_taps_32(const double* const* rows, const Tap* taps, int tap_count,
                                    int k, Lane4& a0, Lane4& a1, Lane4& a2, Lane4& a3, Lane4& a4,
                                    Lane4& a5, Lane4& a6, Lane4& a7) {
    for (int t = 0; t < tap_count; ++t) {
        const double* p = rows[taps[t].row] + taps[t].offset + k;
        Lane4 w;
        fill_lanes(w, taps[t].weight);
        Lane4 v0, v1, v2, v3, v4, v5, v6, v7;
        TRICHROME_LOAD(v0, p);
        TRICHROME_LOAD(v1, p + 4);
        TRICHROME_LOAD(v2, p + 8);
        TRICHROME_LOAD(v3, p + 12);
        TRICHROME_LOAD(v4, p + 16);
        TRICHROME_LOAD(v5, p + 20);
        TRICHROME_LOAD(v6, p + 24);
        TRICHROME_LOAD(v7, p + 28);
        a0 += v0 * w;
        a1 += v1 * w;
        a2 += v2 * w;
        a3 += v3 * w;
        a4 += v4 * w;
        a5 += v5 * w;
        a6 += v6 * w;
        a7 += v7 * w;
    }
}
