// Oracle: the plain path (ImageAddition, the op's horizontal then vertical pass over
// every window, ImageReduction), over 8-bit values, values about +-2^27 and the whole
// int range; pinned by GaussianSeparable.StreamedPathMatchesThePlainPath.
#include "gaussian_separable.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "cpu_dispatch.h"
#include "image_addition.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "pixel_bytes.h"

GaussianSeparableFilterOp::GaussianSeparableFilterOp(double sigma, int Radius)
    : horizontal_(true), sigma_(sigma), weights_() {
    // The kernel is built on demand by CreateHorizontalKernel; until then the sides
    // stay 0 and curved_unary_map refuses the op.
    radius = Radius;
}

void GaussianSeparableFilterOp::CreateHorizontalKernel() {
    const int R = radius;
    n_rows = 1;
    n_cols = 2 * R + 1;
    weights_ = Matrix<double>(1, 2 * R + 1);
    kernel_ = &weights_;
    const double koef = -((sigma_ + sigma_) * sigma_);
    double summ = 0;
    for (int y = R; y >= 1; --y) {
        const long long squared = static_cast<long long>(y) * y;
        const double number = std::exp(static_cast<double>(squared) / koef);
        weights_(0, R + y) = number;
        weights_(0, R - y) = number;
        summ += number + number;
    }
    weights_(0, R) = 1;
    const double norm_coef = 1 / (summ + 1);
    for (int y = -R; y <= R; ++y) weights_(0, R + y) *= norm_coef;
}

void GaussianSeparableFilterOp::ChangeOrientation() {
    horizontal_ = !horizontal_;
    const int rows = n_rows;
    n_rows = n_cols;
    n_cols = rows;
}

Pixel GaussianSeparableFilterOp::operator()(const Image& src) const {
    double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0;
    // One row of weights serves both orientations, indexed by the offset along the pass.
    const int length = horizontal_ ? n_cols : n_rows;
    for (int k = 0; k < length; ++k) {
        const Pixel& p = horizontal_ ? src(0, k) : src(k, 0);
        const double w = (*kernel_)(0, k);
        sum_r += static_cast<double>(p.r) * w;
        sum_g += static_cast<double>(p.g) * w;
        sum_b += static_cast<double>(p.b) * w;
    }
    return Pixel{TruncateToInt(sum_r), TruncateToInt(sum_g), TruncateToInt(sum_b)};
}

namespace {

// Eight vectors in flight, each one register wide at the level compiled (W doubles):
// 8 W values per block, each lane one value with its own summation order.
constexpr int kVectors = 8;

// acc[u] = the sums over k of w[k] times the values from (row) + u W (row an expression
// of k), started from the first product rather than from 0.0: 0.0 + x is x except for
// x = -0.0, and a sum that differs only in the sign of a zero truncates alike.
#define TRICHROME_BLOCK(row)                                             \
    Doubles acc[kVectors];                                               \
    {                                                                    \
        int k = 0;                                                       \
        const double* p = (row);                                         \
        Doubles w0;                                                      \
        fill_lanes(w0, w[0]);                                            \
        _Pragma("GCC unroll 8") for (int u = 0; u < kVectors; ++u) {     \
            Doubles v;                                                   \
            TRICHROME_LOAD(v, p + u * W);                                \
            acc[u] = v * w0;                                             \
        }                                                                \
        for (k = 1; k < taps; ++k) {                                     \
            p = (row);                                                   \
            Doubles wk;                                                  \
            fill_lanes(wk, w[k]);                                        \
            _Pragma("GCC unroll 8") for (int u = 0; u < kVectors; ++u) { \
                Doubles v;                                               \
                TRICHROME_LOAD(v, p + u * W);                            \
                acc[u] += v * wk;                                        \
            }                                                            \
        }                                                                \
    }

// out[t] = TruncateToInt(sum over k of w[k] * ext[t + k * step]), kept as a double
// (exact: an int), for t < n.
template <int W>
TRICHROME_CPU_BODY void horizontal_sums_body(const double* ext, int step, const double* w, int taps,
                                             int n, double* out) {
    typedef typename Lanes<W>::Doubles Doubles;
    typedef typename Lanes<W>::Ints Ints;
    int t = 0;
    for (; t + kVectors * W <= n; t += kVectors * W) {
        TRICHROME_BLOCK(ext + t + k * step);
#pragma GCC unroll 8
        for (int u = 0; u < kVectors; ++u) {
            Ints i;
            truncate_lanes(acc[u], i);
            const Doubles r = __builtin_convertvector(i, Doubles);
            TRICHROME_STORE(out + t + u * W, r);
        }
    }
    for (; t < n; ++t) {
        double sum = ext[t] * w[0];
        for (int k = 1; k < taps; ++k) sum += ext[t + k * step] * w[k];
        out[t] = TruncateToInt(sum);
    }
}
TRICHROME_CPU_VERSIONS_WIDTHS(void, horizontal_sums,
                              (const double* ext, int step, const double* w, int taps, int n,
                               double* out),
                              (ext, step, w, taps, n, out))

// out[t] = TruncateToInt(sum over k of w[k] * rows[k][t]) for t < n, written as ints
// to the bytes at out.
template <int W>
TRICHROME_CPU_BODY void vertical_sums_body(const double* const* rows, const double* w, int taps,
                                           int n, unsigned char* out) {
    typedef typename Lanes<W>::Doubles Doubles;
    typedef typename Lanes<W>::Ints Ints;
    int t = 0;
    for (; t + kVectors * W <= n; t += kVectors * W) {
        TRICHROME_BLOCK(rows[k] + t);
#pragma GCC unroll 8
        for (int u = 0; u < kVectors; ++u) {
            Ints r;
            truncate_lanes(acc[u], r);
            TRICHROME_STORE(out + static_cast<std::size_t>(t + u * W) * sizeof(int), r);
        }
    }
    for (; t < n; ++t) {
        double sum = rows[0][t] * w[0];
        for (int k = 1; k < taps; ++k) sum += rows[k][t] * w[k];
        const int value = TruncateToInt(sum);
        std::memcpy(out + static_cast<std::size_t>(t) * sizeof(int), &value, sizeof value);
    }
}
TRICHROME_CPU_VERSIONS_WIDTHS(void, vertical_sums,
                              (const double* const* rows, const double* w, int taps, int n,
                               unsigned char* out),
                              (rows, w, taps, n, out))

#undef TRICHROME_BLOCK

// out[j] = the red value of the j-th pixel stored at bytes, as a double, for j < m;
// *lo and *hi take in the smallest and largest of them.
TRICHROME_CPU_BODY void widen_red_body(const unsigned char* bytes, int m, double* out, int* lo,
                                       int* hi) {
    Lane4i low = {*lo, *lo, *lo, *lo};
    Lane4i high = {*hi, *hi, *hi, *hi};
    int j = 0;
    // Four pixels are 12 ints; their red values are ints 0, 3, 6 and 9.
    for (; j + 4 <= m; j += 4) {
        Lane4i v[3];
        TRICHROME_LOAD(v, bytes + static_cast<std::size_t>(j) * sizeof(Pixel));
        const Lane4i first = __builtin_shufflevector(v[0], v[1], 0, 3, 6, 7);
        const Lane4i red = __builtin_shufflevector(first, v[2], 0, 1, 2, 5);
        low = red < low ? red : low;
        high = red > high ? red : high;
        const Lane4 d = __builtin_convertvector(red, Lane4);
        TRICHROME_STORE(out + j, d);
    }
    int l = *lo, h = *hi;
    for (int k = 0; k < 4; ++k) {
        l = low[k] < l ? low[k] : l;
        h = high[k] > h ? high[k] : h;
    }
    for (; j < m; ++j) {
        int v;
        std::memcpy(&v, bytes + static_cast<std::size_t>(j) * sizeof(Pixel), sizeof v);
        l = v < l ? v : l;
        h = v > h ? v : h;
        out[j] = v;
    }
    *lo = l;
    *hi = h;
}
TRICHROME_CPU_VERSIONS(void, widen_red,
                       (const unsigned char* bytes, int m, double* out, int* lo, int* hi),
                       (bytes, m, out, lo, hi))

}  // namespace

GaussianSeparableRows::GaussianSeparableRows(const Image& src, const Matrix<double>& weights,
                                             bool red_only)
    : GaussianSeparableRows(rows_of(src), src.n_rows, src.n_cols, weights, red_only) {}

GaussianSeparableRows::GaussianSeparableRows(PixelRows src, int n, int m,
                                             const Matrix<double>& weights, bool red_only)
    : src_(std::move(src)),
      n_(n),
      m_(m),
      radius_((weights.n_cols - 1) / 2),
      taps_(weights.n_cols),
      channels_(red_only ? 1 : 3),
      values_(m * channels_),
      weights_(static_cast<std::size_t>(taps_)),
      extended_(static_cast<std::size_t>(m + 2 * radius_) * channels_),
      horizontal_(static_cast<std::size_t>(taps_) * values_),
      window_(static_cast<std::size_t>(taps_)),
      smallest_(INT_MAX),
      largest_(INT_MIN) {
    for (int k = 0; k < taps_; ++k) weights_[k] = weights(0, k);
    // The first result row needs the horizontal sums of extended rows 0 to 2R.
    for (int a = 0; a + 1 < taps_; ++a) HorizontalRow(a);
}

bool GaussianSeparableRows::Suits(const Image& src, int radius) {
    return Suits(src.n_rows, src.n_cols, radius) && src.is_contiguous();
}

bool GaussianSeparableRows::Suits(int n, int m, int radius) {
    return n > 0 && m > 0 && radius >= 0 && radius <= n && radius <= m;
}

void GaussianSeparableRows::HorizontalRow(int ext_row) {
    const int m = m_;
    const int c = channels_;
    const Pixel* row = src_(mirrored_index(ext_row, radius_, n_));
    double* middle = extended_.data() + static_cast<std::size_t>(radius_) * c;
    // A row of pixels is 3m ints in a row; read them as such.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    if (c == 1)
        widen_red(bytes, m, middle, &smallest_, &largest_);
    else
        channels_to_doubles(row, static_cast<std::size_t>(values_), middle);
    // Mirrored ends, copied from the converted middle.
    for (int e = 0; e < radius_; ++e) {
        const int left = mirrored_index(e, radius_, m),
                  right = mirrored_index(m + radius_ + e, radius_, m);
        for (int ch = 0; ch < c; ++ch) {
            extended_[static_cast<std::size_t>(e) * c + ch] = middle[left * c + ch];
            extended_[static_cast<std::size_t>(m + radius_ + e) * c + ch] = middle[right * c + ch];
        }
    }
    double* out = horizontal_.data() + static_cast<std::size_t>(ext_row % taps_) * values_;
    horizontal_sums(extended_.data(), c, weights_.data(), taps_, values_, out);
}

void GaussianSeparableRows::NextRow(void* out) {
    const int g = next_row_++;
    HorizontalRow(g + taps_ - 1);
    for (int k = 0; k < taps_; ++k)
        window_[k] = horizontal_.data() + static_cast<std::size_t>((g + k) % taps_) * values_;
    vertical_sums(window_.data(), weights_.data(), taps_, values_,
                  static_cast<unsigned char*>(out));
}

Image gaussian_separable(const Image& src, double sigma, int radius) {
    GaussianSeparableFilterOp gaussseparablefilter(sigma, radius);
    if (GaussianSeparableRows::Suits(src, radius)) {
        gaussseparablefilter.CreateHorizontalKernel();
        Image dst(src.n_rows, src.n_cols);
        GaussianSeparableRows rows(src, gaussseparablefilter.kernel(), false);
        for (int i = 0; i < src.n_rows; ++i) rows.NextRow(dst.row_data(i));
        return dst;
    }
    // The plain path: extend, map each pass over every neighbourhood, crop.
    // The border comes first: a radius beyond the image's size fails there, before a
    // kernel of that radius is built.
    const Image tmp = ImageAddition(src, radius, radius);
    gaussseparablefilter.CreateHorizontalKernel();
    // Each horizontal result is truncated to int, so the vertical pass sums integers.
    const Image mid = tmp.curved_unary_map(gaussseparablefilter);
    gaussseparablefilter.ChangeOrientation();
    const Image tmp2 = mid.curved_unary_map(gaussseparablefilter);
    return ImageReduction(tmp2, radius, radius);
}
