#include "correlation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convolution_kernel.h"

namespace {

// Four doubles, one per pixel: lanes are different pixels, so every pixel keeps its
// own summation order. Element-wise IEEE multiply and add, no contraction.
typedef double Lane4 __attribute__((vector_size(32)));

constexpr int kChunk = 16;
int Pixel::*const kChannels[3] = {&Pixel::r, &Pixel::g,
                                  &Pixel::b};  // pixels per register block: four Lane4 accumulators

// Unaligned load of four doubles into a lane (a macro-free inline copy: a function
// returning Lane4 would change its ABI between the clones).
#define TRICHROME_LOAD4(dst, src) std::memcpy(&(dst), (src), sizeof(Lane4))

// The index the mirrored border reads: top/left mirror about the first element
// without repeating it, bottom/right repeat the last one.
inline int mirror(int k, int border, int n) {
    int x = std::abs(k - border);
    if (x >= n) x = 2 * n - x - 1;
    return x;
}

// One channel of one output row. rows[x] points at the extended row i + x of that
// channel; out receives the truncated sums for columns 0..width-1.
__attribute__((target_clones("avx2", "default"))) void correlate_row(const double* const* rows,
                                                                     const double* weights, int kh,
                                                                     int kw, int width, int* out) {
    int j = 0;
    for (; j + kChunk <= width; j += kChunk) {
        Lane4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
        const double* w = weights;
        for (int x = 0; x < kh; ++x) {
            const double* p = rows[x] + j;
            for (int y = 0; y < kw; ++y, ++p) {
                const double wv = *w++;
                const Lane4 wl = {wv, wv, wv, wv};
                Lane4 v0, v1, v2, v3;
                TRICHROME_LOAD4(v0, p);
                TRICHROME_LOAD4(v1, p + 4);
                TRICHROME_LOAD4(v2, p + 8);
                TRICHROME_LOAD4(v3, p + 12);
                a0 += v0 * wl;
                a1 += v1 * wl;
                a2 += v2 * wl;
                a3 += v3 * wl;
            }
        }
        const Lane4 acc[4] = {a0, a1, a2, a3};
        for (int t = 0; t < kChunk; ++t) out[j + t] = TruncateToInt(acc[t / 4][t % 4]);
    }
    for (; j < width; ++j) {
        double sum = 0.0;
        const double* w = weights;
        for (int x = 0; x < kh; ++x) {
            const double* p = rows[x] + j;
            for (int y = 0; y < kw; ++y) sum += p[y] * *w++;
        }
        out[j] = TruncateToInt(sum);
    }
}

}  // namespace

bool CorrelateMirrored(const Image& src, const Matrix<double>& kernel, Image& dst) {
    const int n = src.n_rows, m = src.n_cols;
    const int kh = kernel.n_rows, kw = kernel.n_cols;
    const int row_border = (kh - 1) / 2, col_border = (kw - 1) / 2;
    if (kh <= 0 || kw <= 0 || kh % 2 == 0 || kw % 2 == 0) return false;
    if (n == 0 || m == 0 || row_border > n || col_border > m) return false;
    if (src.is_view() || src.row_stride() != m) return false;
    dst = Image(n, m);

    std::vector<double> weights(static_cast<std::size_t>(kh) * kw);
    for (int x = 0; x < kh; ++x)
        for (int y = 0; y < kw; ++y) weights[static_cast<std::size_t>(x) * kw + y] = kernel(x, y);

    // Source column of every extended column.
    const int ext_width = m + 2 * col_border;
    std::vector<int> column(ext_width);
    for (int k = 0; k < ext_width; ++k) column[k] = mirror(k, col_border, m);

    // Ring of the kh extended rows in use, one plane of doubles per channel.
    const std::size_t plane = static_cast<std::size_t>(ext_width);
    std::vector<double> ring(static_cast<std::size_t>(kh) * 3 * plane);
    auto slot = [&](int ext_row, int channel) {
        return ring.data() + (static_cast<std::size_t>(ext_row % kh) * 3 + channel) * plane;
    };
    auto load_row = [&](int ext_row) {
        const Pixel* s = src.data() + static_cast<std::size_t>(mirror(ext_row, row_border, n)) * m;
        double* r = slot(ext_row, 0);
        double* g = slot(ext_row, 1);
        double* b = slot(ext_row, 2);
        for (int k = 0; k < ext_width; ++k) {
            const Pixel& p = s[column[k]];
            r[k] = p.r;
            g[k] = p.g;
            b[k] = p.b;
        }
    };
    for (int x = 0; x < kh - 1; ++x) load_row(x);

    std::vector<const double*> rows(kh);
    std::vector<int> sums(m);
    for (int i = 0; i < n; ++i) {
        load_row(i + kh - 1);
        Pixel* out = dst.data() + static_cast<std::size_t>(i) * m;
        for (int channel = 0; channel < 3; ++channel) {
            for (int x = 0; x < kh; ++x) rows[x] = slot(i + x, channel);
            correlate_row(rows.data(), weights.data(), kh, kw, m, sums.data());
            int Pixel::*const member = kChannels[channel];
            for (int j = 0; j < m; ++j) out[j].*member = sums[j];
        }
    }
    return true;
}
