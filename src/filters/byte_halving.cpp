#include "byte_halving.h"

#include <cstddef>
#include <vector>

#include "cpu_dispatch.h"
#include "lanes.h"
#include "mirrored_index.h"

// Why integers give the interpolation's result: with both weights 0.5 along the rows,
// u x 0.5 + l x 0.5 is exact for channels 0..255 (a multiple of 0.5 below 256), and so
// is the blend of two such values along the columns (a multiple of 0.25). The result is
// exactly (a + b + c + d) / 4, never negative, and its truncation is the integer sum
// shifted right by 2.

namespace {

// The sum of the sixteen channels at a and at b, widened.
TRICHROME_CPU_BODY void add_widened(const uint8_t* a, const uint8_t* b, Short16& sum) {
    Short16 x, y;
    TRICHROME_WIDEN_BYTES(x, a);
    TRICHROME_WIDEN_BYTES(y, b);
    sum = x + y;
}

// P(k) = up(k) + lo(k) + up(k + step) + lo(k + step) for the 32 channels from `at`.
TRICHROME_CPU_BODY void pair_sums(const uint8_t* up, const uint8_t* lo, int at, int step,
                                  Short16& p0, Short16& p1) {
    Short16 a, b, c, d;
    add_widened(up + at, lo + at, a);
    add_widened(up + at + step, lo + at + step, b);
    add_widened(up + at + 16, lo + at + 16, c);
    add_widened(up + at + 16 + step, lo + at + 16 + step, d);
    p0 = a + b;
    p1 = c + d;
}

TRICHROME_CPU_BODY void store_quarter(const Short16& sum, uint8_t* out) {
    const Bytes16 b = __builtin_convertvector(sum >> 2, Bytes16);
    TRICHROME_STORE(out, b);
}

// Sixteen output channels of a colour row from the pair sums at source channel `base`;
// `phase` picks the channels that start output pixels there (see below).
TRICHROME_CPU_BODY void colour_chunk(const uint8_t* u, const uint8_t* l, int base, int phase,
                                     uint8_t* out) {
    Short16 p0, p1, r;
    pair_sums(u, l, base, 3, p0, p1);
    if (phase == 0)
        r = __builtin_shufflevector(p0, p1, 0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20, 24, 25, 26,
                                    30);
    else if (phase == 1)
        r = __builtin_shufflevector(p0, p1, 0, 1, 5, 6, 7, 11, 12, 13, 17, 18, 19, 23, 24, 25, 29,
                                    30);
    else
        r = __builtin_shufflevector(p0, p1, 0, 4, 5, 6, 10, 11, 12, 16, 17, 18, 22, 23, 24, 28, 29,
                                    30);
    store_quarter(r, out);
}

// Output pixels from 1 on, sixteen channels a step, for as long as both source pixels
// of every channel lie inside the row: output channel j (from pixel 1) is P at source
// channel f(j) = 2 step (j / step) + j % step (from pixel 1). Returns the channels written.
TRICHROME_CPU_BODY int halve_interior_body(const uint8_t* up, const uint8_t* lo, int m, int step,
                                           uint8_t* out) {
    const uint8_t* u = up + step;
    const uint8_t* l = lo + step;
    uint8_t* o = out + step;
    // The pair sums from `base` read source channels up to base + 31 + step.
    const int end = (m - 1) * step - 32 - step;
    int done = 0;
    if (step == 3) {
        // Forty-eight output channels (sixteen pixels) from 96 source channels, in three
        // steps that start at f(0) = 0, f(16) = 31 and f(32) = 62.
        for (int base = 0; base + 62 <= end; base += 96, done += 48) {
            colour_chunk(u, l, base, 0, o + done);
            colour_chunk(u, l, base + 31, 1, o + done + 16);
            colour_chunk(u, l, base + 62, 2, o + done + 32);
        }
    } else if (step == 1) {
        for (int base = 0; base <= end; base += 32, done += 16) {
            Short16 p0, p1;
            pair_sums(u, l, base, step, p0, p1);
            const Short16 r = __builtin_shufflevector(p0, p1, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                                      22, 24, 26, 28, 30);
            store_quarter(r, o + done);
        }
    }
    return done;
}
TRICHROME_CPU_VERSIONS(int, halve_interior,
                       (const uint8_t* up, const uint8_t* lo, int m, int step, uint8_t* out),
                       (up, lo, m, step, out))

}  // namespace

void HalveBytes(int n, int m, int step, int rows, int cols, const ByteRowReader& read,
                uint8_t* out) {
    const std::size_t width = static_cast<std::size_t>(m) * step;
    std::vector<uint8_t> up_row(width), lo_row(width);
    const std::size_t out_width = static_cast<std::size_t>(cols) * step;
    for (int p = 0; p < rows; ++p) {
        // Grid rows 2p and 2p + 1 of the source extended by one mirrored row.
        const uint8_t* up = read(mirrored_index(2 * p, 1, n), up_row.data());
        const uint8_t* lo = read(mirrored_index(2 * p + 1, 1, n), lo_row.data());
        uint8_t* o = out + p * out_width;
        const std::size_t done = halve_interior(up, lo, m, step, o);
        // Pixel 0 and the pixels past the vector steps, with their mirrored neighbours.
        const auto at_edge = [&](std::size_t j) {
            const int q = static_cast<int>(j) / step, c = static_cast<int>(j) % step;
            const std::size_t a = static_cast<std::size_t>(mirrored_index(2 * q, 1, m)) * step + c;
            const std::size_t b =
                static_cast<std::size_t>(mirrored_index(2 * q + 1, 1, m)) * step + c;
            o[j] = static_cast<uint8_t>((up[a] + up[b] + lo[a] + lo[b]) >> 2);
        };
        for (std::size_t j = 0; j < out_width && j < static_cast<std::size_t>(step); ++j)
            at_edge(j);
        for (std::size_t j = step + done; j < out_width; ++j) at_edge(j);
    }
}
