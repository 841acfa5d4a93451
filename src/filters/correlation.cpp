// Oracle: the plain path (ImageAddition, ConvolutionKernel's sum over every window,
// ImageReduction, the 0..255 clamp when asked), over channels 0..255 and up to +-2e9
// with real, dyadic and large weights; pinned by Correlation.MatchesThePlainPathBitForBit.
#include "correlation.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "cpu_dispatch.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "pixel_bytes.h"
#include "tap_sums.h"
#include "truncate.h"

// Rows are handled as flat runs of channels: output channel k of a row (pixel k / 3,
// channel k % 3) is the sum over the taps (x, y) of weight(x, y) x extended row
// i + x at channel k + 3y. Vectors run along k, so every lane is one channel of one
// pixel with its own sums; pixels are read and written in place, with no planar copy.

namespace {

constexpr int kBlock = 32;  // channels per register block

// The extended image, one row at a time.
struct Extension {
    const Image& src;
    int row_border, col_border;
    std::vector<int> column;          // source column of every extended column
    std::vector<int> border_columns;  // the extended columns outside the source

    Extension(const Image& image, int rows, int cols)
        : src(image), row_border(rows), col_border(cols), column(image.n_cols + 2 * cols) {
        for (int k = 0; k < static_cast<int>(column.size()); ++k) {
            column[k] = mirrored_index(k, col_border, src.n_cols);
            if (k < col_border || k >= col_border + src.n_cols) border_columns.push_back(k);
        }
    }
    int width() const { return 3 * static_cast<int>(column.size()); }  // channels per row

    // The source row that extended row ext_row shows.
    const Pixel* source_row(int ext_row) const {
        return src.row_data(mirrored_index(ext_row, row_border, src.n_rows));
    }
    // Extended row ext_row as ints.
    void row(int ext_row, int* out) const {
        const Pixel* s = source_row(ext_row);
        std::memcpy(out + 3 * col_border, s, sizeof(Pixel) * src.n_cols);
        for (int k : border_columns) std::memcpy(out + 3 * k, s + column[k], sizeof(Pixel));
    }
};

// ---- Double path: the sums exactly as the plain loop takes them.

// Truncates four sums (and clamps them to 0..255 when asked) into out.
inline void store_sums(const Lane4& sum, bool clamp, char* out) {
    Lane4i v;
    if (clamp)
        truncate_lanes(sum, v, 0, 255);
    else
        truncate_lanes(sum, v);
    TRICHROME_STORE(out, v);
}

inline int finish(double sum, bool clamp) {
    const int v = TruncateToInt(sum);
    if (!clamp) return v;
    return v >= 256 ? 255 : (v < 0 ? 0 : v);
}

TRICHROME_CPU_BODY void correlate_row_double_body(const double* const* rows, const Tap* taps,
                                                  int tap_count, int width, bool clamp,
                                                  Pixel* out) {
    int k = 0;
    for (; k + kBlock <= width; k += kBlock) {
        Lane4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        add_taps_32(rows, taps, tap_count, k, a0, a1, a2, a3, a4, a5, a6, a7);
        store_sums(a0, clamp, channel_bytes(out, k));
        store_sums(a1, clamp, channel_bytes(out, k + 4));
        store_sums(a2, clamp, channel_bytes(out, k + 8));
        store_sums(a3, clamp, channel_bytes(out, k + 12));
        store_sums(a4, clamp, channel_bytes(out, k + 16));
        store_sums(a5, clamp, channel_bytes(out, k + 20));
        store_sums(a6, clamp, channel_bytes(out, k + 24));
        store_sums(a7, clamp, channel_bytes(out, k + 28));
    }
    for (; k < width; ++k) {
        double sum = 0.0;
        for (int t = 0; t < tap_count; ++t)
            sum += rows[taps[t].row][taps[t].offset + k] * taps[t].weight;
        set_channel_at(out, k, finish(sum, clamp));
    }
}
TRICHROME_CPU_VERSIONS(void, correlate_row_double,
                       (const double* const* rows, const Tap* taps, int tap_count, int width,
                        bool clamp, Pixel* out),
                       (rows, taps, tap_count, width, clamp, out))

void correlate_double(const Extension& ext, const std::vector<Tap>& taps, int kh, bool clamp,
                      Image& dst) {
    const int n = dst.n_rows, width = 3 * dst.n_cols;
    const std::size_t plane = static_cast<std::size_t>(ext.width());
    std::vector<double> ring(static_cast<std::size_t>(kh) * plane);
    auto load = [&](int ext_row) {
        double* row = ring.data() + (ext_row % kh) * plane;
        const Pixel* s = ext.source_row(ext_row);
        channels_to_doubles(s, 3 * static_cast<std::size_t>(dst.n_cols), row + 3 * ext.col_border);
        for (int k : ext.border_columns)
            for (int c = 0; c < 3; ++c) row[3 * k + c] = channel_at(s, 3 * ext.column[k] + c);
    };
    for (int x = 0; x < kh - 1; ++x) load(x);
    std::vector<const double*> rows(kh);
    for (int i = 0; i < n; ++i) {
        load(i + kh - 1);
        for (int x = 0; x < kh; ++x) rows[x] = ring.data() + ((i + x) % kh) * plane;
        correlate_row_double(rows.data(), taps.data(), static_cast<int>(taps.size()), width, clamp,
                             dst.row_data(i));
    }
}

// ---- Integer path, for weights that are all multiples of one power of two.
//
// With every weight w = q / 2^e (q an integer) and every channel within +-limit, where
// limit x sum |q| < 2^31: each product and each partial sum of the plain loop is a
// multiple of 2^-e below 2^31 in magnitude, which a double holds exactly. The plain
// sum is then exactly N / 2^e with N = sum q x v, and its truncation is N / 2^e
// rounded toward zero, whatever order N is summed in. So taps with equal q are
// added first and multiplied once.

struct IntegerKernel {
    int shift = 0;            // e
    int limit = 0;            // largest channel magnitude the sums allow
    std::vector<int> weight;  // q of each group of taps
    std::vector<int> first;   // first tap of each group, and one past the last
    std::vector<Tap> taps;    // grouped by weight; Tap::weight unused
};

bool integer_kernel(const std::vector<Tap>& taps, IntegerKernel& out) {
    for (int e = 0; e <= 30; ++e) {
        double total = 0;
        bool whole = true;
        for (const Tap& t : taps) {
            const double q = std::ldexp(t.weight, e);
            if (!(std::fabs(q) <= 1 << 30) || q != std::trunc(q)) {
                whole = false;
                break;
            }
            total += std::fabs(q);
        }
        if (!whole) continue;
        if (total > 2147483647.0) return false;
        out.shift = e;
        out.limit = total == 0 ? 2147483647 : static_cast<int>(2147483647.0 / total);
        std::vector<Tap> pending = taps;
        while (!pending.empty()) {
            const double w = pending.front().weight;
            out.weight.push_back(static_cast<int>(std::ldexp(w, e)));
            out.first.push_back(static_cast<int>(out.taps.size()));
            std::vector<Tap> rest;
            for (const Tap& t : pending) (t.weight == w ? out.taps : rest).push_back(t);
            pending.swap(rest);
        }
        out.first.push_back(static_cast<int>(out.taps.size()));
        return true;
    }
    return false;
}

// Truncates N / 2^shift toward zero, then clamps to 0..255 when asked.
inline int integer_result(int sum, int shift, bool clamp) {
    const int v = (sum + ((sum >> 31) & ((1 << shift) - 1))) >> shift;
    if (!clamp) return v;
    return v > 255 ? 255 : (v < 0 ? 0 : v);
}

TRICHROME_CPU_BODY void correlate_row_integer_body(const int* const* rows,
                                                   const IntegerKernel& kernel, int width,
                                                   bool clamp, Pixel* out) {
    const int groups = static_cast<int>(kernel.weight.size());
    const Tap* taps = kernel.taps.data();
    const int shift = kernel.shift;
    const Lane8i round = {(1 << shift) - 1, (1 << shift) - 1, (1 << shift) - 1, (1 << shift) - 1,
                          (1 << shift) - 1, (1 << shift) - 1, (1 << shift) - 1, (1 << shift) - 1};
    const Lane8i zero = {0, 0, 0, 0, 0, 0, 0, 0};
    int k = 0;
    for (; k + kBlock <= width; k += kBlock) {
        Lane8i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int g = 0; g < groups; ++g) {
            Lane8i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
            for (int t = kernel.first[g]; t < kernel.first[g + 1]; ++t) {
                const int* p = rows[taps[t].row] + taps[t].offset + k;
                Lane8i v0, v1, v2, v3;
                TRICHROME_LOAD(v0, p);
                TRICHROME_LOAD(v1, p + 8);
                TRICHROME_LOAD(v2, p + 16);
                TRICHROME_LOAD(v3, p + 24);
                a0 += v0;
                a1 += v1;
                a2 += v2;
                a3 += v3;
            }
            const int q = kernel.weight[g];
            s0 += a0 * q;
            s1 += a1 * q;
            s2 += a2 * q;
            s3 += a3 * q;
        }
        const Lane8i sums[4] = {s0, s1, s2, s3};
        for (int u = 0; u < 4; ++u) {
            Lane8i v = (sums[u] + ((sums[u] >> 31) & round)) >> shift;
            if (clamp) limit_lanes(v, 0, 255);
            TRICHROME_STORE(channel_bytes(out, k + 8 * u), v);
        }
    }
    for (; k < width; ++k) {
        int sum = 0;
        for (int g = 0; g < groups; ++g) {
            int a = 0;
            for (int t = kernel.first[g]; t < kernel.first[g + 1]; ++t)
                a += rows[taps[t].row][taps[t].offset + k];
            sum += a * kernel.weight[g];
        }
        set_channel_at(out, k, integer_result(sum, shift, clamp));
    }
}
TRICHROME_CPU_VERSIONS(void, correlate_row_integer,
                       (const int* const* rows, const IntegerKernel& kernel, int width, bool clamp,
                        Pixel* out),
                       (rows, kernel, width, clamp, out))

// False, with dst partly written, when a channel exceeds the kernel's limit.
bool correlate_integer(const Extension& ext, const IntegerKernel& kernel, int kh, bool clamp,
                       Image& dst) {
    const int n = dst.n_rows, width = 3 * dst.n_cols;
    const std::size_t plane = static_cast<std::size_t>(ext.width());
    std::vector<int> ring(static_cast<std::size_t>(kh) * plane);
    auto load = [&](int ext_row) {
        int* row = ring.data() + (ext_row % kh) * plane;
        ext.row(ext_row, row);
        // The border repeats channels of the source row.
        return channels_within(ext.source_row(ext_row), 3 * static_cast<std::size_t>(dst.n_cols),
                               kernel.limit);
    };
    for (int x = 0; x < kh - 1; ++x)
        if (!load(x)) return false;
    std::vector<const int*> rows(kh);
    for (int i = 0; i < n; ++i) {
        if (!load(i + kh - 1)) return false;
        for (int x = 0; x < kh; ++x) rows[x] = ring.data() + ((i + x) % kh) * plane;
        correlate_row_integer(rows.data(), kernel, width, clamp, dst.row_data(i));
    }
    return true;
}

}  // namespace

bool CorrelateMirrored(const Image& src, const Matrix<double>& kernel, Image& dst, bool clamp) {
    const int n = src.n_rows, m = src.n_cols;
    const int kh = kernel.n_rows, kw = kernel.n_cols;
    const int row_border = (kh - 1) / 2, col_border = (kw - 1) / 2;
    if (kh <= 0 || kw <= 0 || kh % 2 == 0 || kw % 2 == 0) return false;
    if (n == 0 || m == 0 || row_border > n || col_border > m) return false;
    if (!src.is_contiguous()) return false;
    dst = Image(n, m);

    // Row-major order: the order of the plain loop's additions.
    std::vector<Tap> taps;
    for (int x = 0; x < kh; ++x)
        for (int y = 0; y < kw; ++y)
            if (kernel(x, y) != 0) taps.push_back(Tap{x, 3 * y, kernel(x, y)});

    const Extension ext(src, row_border, col_border);
    IntegerKernel integer;
    if (integer_kernel(taps, integer) && correlate_integer(ext, integer, kh, clamp, dst))
        return true;
    correlate_double(ext, taps, kh, clamp, dst);
    return true;
}
