// Oracle: the loops of tests/reference/filters_reference.cpp (bilinear and resize), over
// grey and colour values 0..255 and scales from 0.3 to 3; pinned by
// FiltersReference.RandomImagesBitForBit.
#include "resize.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "cpu_dispatch.h"
#include "error.h"
#include "image_addition.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "truncate.h"

namespace {

const double int_max = std::numeric_limits<int>::max();

using Sample = BilinearSample;

// column[k] = upper[k] x near + lower[k] x far over count channels: the blend along the
// rows, before the one along the columns.
TRICHROME_CPU_BODY void blend_rows_body(const char* upper, const char* lower, double near,
                                        double far, int count, double* column) {
    const Lane4 n4 = {near, near, near, near}, f4 = {far, far, far, far};
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        Lane4i u, l;
        TRICHROME_LOAD(u, upper + k * sizeof(int));
        TRICHROME_LOAD(l, lower + k * sizeof(int));
        const Lane4 v =
            __builtin_convertvector(u, Lane4) * n4 + __builtin_convertvector(l, Lane4) * f4;
        TRICHROME_STORE(column + k, v);
    }
    for (; k < count; ++k) {
        int u, l;
        std::memcpy(&u, upper + k * sizeof(int), sizeof u);
        std::memcpy(&l, lower + k * sizeof(int), sizeof l);
        column[k] = u * near + l * far;
    }
}
TRICHROME_CPU_VERSIONS(void, blend_rows,
                       (const char* upper, const char* lower, double near, double far, int count,
                        double* column),
                       (upper, lower, near, far, count, column))

// out pixel q = trunc(column[left] x near + column[left + 1] x far) per channel. Each
// pixel is one vector of four lanes (the fourth is the next pixel's red, written again
// right after); the last pixel of the row goes alone, so no store passes the row.
// column must hold one double past its last pixel.
TRICHROME_CPU_BODY void blend_columns_body(const double* column, const Sample* cols, int count,
                                           Pixel* out) {
    for (int q = 0; q + 1 < count; ++q) {
        const Sample& s = cols[q];
        const Lane4 n4 = {s.near, s.near, s.near, s.near}, f4 = {s.far, s.far, s.far, s.far};
        Lane4 a, b;
        TRICHROME_LOAD(a, column + 3 * s.index);
        TRICHROME_LOAD(b, column + 3 * s.index + 3);
        Lane4i t;
        truncate_lanes(a * n4 + b * f4, t);
        TRICHROME_STORE(channel_bytes(out, 3 * static_cast<std::size_t>(q)), t);
    }
    if (count > 0) {
        const Sample& s = cols[count - 1];
        const double* a = column + 3 * s.index;
        out[count - 1] = Pixel{TruncateToInt(a[0] * s.near + a[3] * s.far),
                               TruncateToInt(a[1] * s.near + a[4] * s.far),
                               TruncateToInt(a[2] * s.near + a[5] * s.far)};
    }
}
TRICHROME_CPU_VERSIONS(void, blend_columns,
                       (const double* column, const Sample* cols, int count, Pixel* out),
                       (column, cols, count, out))

// Four outputs a vector.
TRICHROME_CPU_BODY void blend_channel_columns_body(const double* blend, const Sample* samples,
                                                   int count, int16_t* out) {
    int q = 0;
    for (; q + 4 <= count; q += 4) {
        const Sample* s = samples + q;
        const Lane4 a = {blend[s[0].index], blend[s[1].index], blend[s[2].index],
                         blend[s[3].index]};
        const Lane4 b = {blend[s[0].index + 1], blend[s[1].index + 1], blend[s[2].index + 1],
                         blend[s[3].index + 1]};
        const Lane4 n4 = {s[0].near, s[1].near, s[2].near, s[3].near};
        const Lane4 f4 = {s[0].far, s[1].far, s[2].far, s[3].far};
        Lane4i t;
        truncate_lanes(a * n4 + b * f4, t);
        for (int l = 0; l < 4; ++l) out[q + l] = static_cast<int16_t>(t[l]);
    }
    for (; q < count; ++q) {
        const Sample& s = samples[q];
        out[q] = static_cast<int16_t>(
            TruncateToInt(blend[s.index] * s.near + blend[s.index + 1] * s.far));
    }
}

}  // namespace

TRICHROME_CPU_VERSIONS(void, blend_channel_columns,
                       (const double* blend, const BilinearSample* samples, int count,
                        int16_t* out),
                       (blend, samples, count, out))

std::vector<BilinearSample> bilinear_samples(double scale, int first, int count) {
    std::vector<BilinearSample> out(count < 0 ? 0 : count);
    for (int p = 0; p < count; ++p) {
        const long long i = 2LL * (first + p) + 1;
        const double x = i / scale;
        long long x1 = static_cast<long long>(x);
        if (x1 % 2 == 0) x1 -= 1;
        out[p] =
            BilinearSample{static_cast<int>((x1 - 1) / 2), ((x1 + 2) - x) * 0.5, (x - x1) * 0.5};
    }
    return out;
}

int bilinear_frame(double scale) { return scale <= 1 ? 0 : static_cast<int>(scale); }

bool keeps_size(int n, int m, double scale) {
    return scaled_size(n, scale) == n && scaled_size(m, scale) == m;
}

bool HalvesExactly(double scale, int rows, int cols) {
    if (bilinear_frame(scale) != 0) return false;
    for (const int count : {rows, cols}) {
        const std::vector<BilinearSample> samples = bilinear_samples(scale, 0, count);
        for (int p = 0; p < count; ++p)
            if (samples[p].index != 2 * p || samples[p].near != 0.5 || samples[p].far != 0.5)
                return false;
    }
    return true;
}

int scaled_size(double count, double scale) {
    const double product = count * scale;
    if (product >= int_max + 1.0) throw Error("scale is too big");
    if (!(product > 0)) return 0;
    return static_cast<int>(product);
}

BilinearRows::BilinearRows(const Image& src, int border, double scale, int first_row, int rows,
                           int first_col, int cols)
    : BilinearRows([&src](int r) { return src.row_data(r); }, src.n_rows, src.n_cols, border, scale,
                   first_row, rows, first_col, cols) {}

BilinearRows::BilinearRows(PixelRows src_rows, int n, int m, int border, double scale,
                           int first_row, int rows, int first_col, int cols)
    : src_rows_(std::move(src_rows)),
      n_(n),
      m_(m),
      border_(border),
      row_samples_(bilinear_samples(scale, first_row, rows)),
      col_samples_(bilinear_samples(scale, first_col, cols)),
      // The blended grid row, with a spare double for the vector reads of its last column.
      column_(3 * (static_cast<std::size_t>(m) + 2 * border) + 1) {}

void BilinearRows::Row(int p, Pixel* out) {
    const int n = n_, m = m_;
    const int border = border_;
    const int grid_cols = m + 2 * border;
    const Sample& s = row_samples_[p];
    // Both rows are asked for before either is read: they lie within one row of each other.
    const Pixel* upper = src_rows_(mirrored_index(s.index, border, n));
    const Pixel* lower = src_rows_(mirrored_index(s.index + 1, border, n));
    double* column = column_.data();
    blend_rows(channel_bytes(upper, 0), channel_bytes(lower, 0), s.near, s.far, 3 * m,
               column + 3 * border);
    for (int k = 0; k < border; ++k)
        for (const int g : {k, grid_cols - 1 - k}) {
            const Pixel& u = upper[mirrored_index(g, border, m)];
            const Pixel& l = lower[mirrored_index(g, border, m)];
            column[3 * g] = u.r * s.near + l.r * s.far;
            column[3 * g + 1] = u.g * s.near + l.g * s.far;
            column[3 * g + 2] = u.b * s.near + l.b * s.far;
        }
    blend_columns(column, col_samples_.data(), static_cast<int>(col_samples_.size()), out);
}

void BilinearRows::ChannelRow(int p, int Pixel::*channel, int16_t* out) {
    const int n = n_, m = m_;
    const int border = border_;
    const Sample& s = row_samples_[p];
    const Pixel* upper = src_rows_(mirrored_index(s.index, border, n));
    const Pixel* lower = src_rows_(mirrored_index(s.index + 1, border, n));
    // Row() blends each lane as u x near + l x far, then the columns the same way and
    // truncates as TruncateToInt: here the same expressions on one channel's values.
    double* column = column_.data();
    for (int g = 0; g < m + 2 * border; ++g) {
        const int c = g >= border && g < m + border ? g - border : mirrored_index(g, border, m);
        column[g] = upper[c].*channel * s.near + lower[c].*channel * s.far;
    }
    blend_channel_columns(column, col_samples_.data(), static_cast<int>(col_samples_.size()), out);
}

ResizeOp::ResizeOp(double scale) : scale_(scale) {}

void ResizeOp::ChangeScale(double scale) { scale_ = scale; }

Image ResizeOp::BilinearInterpolation(const Image& src) const {
    if (keeps_size(src.n_rows, src.n_cols, scale_)) return src;
    // The row loops read whole rows of a matrix of its own.
    if (!src.is_contiguous()) return BilinearInterpolation(src.deep_copy());
    return bilinear_interpolation([&](int r) { return src.row_data(r); }, src.n_rows, src.n_cols,
                                  scale_);
}

Image bilinear_interpolation(const PixelRows& src_rows, int n, int m, double scale) {
    const int new_rows = scaled_size(n, scale);
    const int new_cols = scaled_size(m, scale);
    Image dst(new_rows, new_cols);
    if (keeps_size(n, m, scale)) {
        for (int r = 0; r < n; ++r) std::memcpy(dst.row_data(r), src_rows(r), sizeof(Pixel) * m);
        return dst;
    }
    // Doubled coordinates: pixel k has its centre at 2k + 1. When enlarging, a frame of
    // trunc(scale) pixels would sample outside the source and is left black.
    const int frame = bilinear_frame(scale);
    const int rows = new_rows - 2 * frame, cols = new_cols - 2 * frame;
    if (rows > 0 && cols > 0) {
        BilinearRows interpolation(src_rows, n, m, 0, scale, frame, rows, frame, cols);
        for (int p = 0; p < rows; ++p) interpolation.Row(p, dst.row_data(frame + p) + frame);
    }
    return dst;
}

int ResizeRows::Plan(int n, int m, double scale) {
    // The result of a border of 1, the interpolation and a crop of trunc(scale) has
    // trunc((n + 2) x scale) - 2 x trunc(scale) rows, likewise columns. Both are checked
    // before any work, in double, so no size overflows on the way.
    if (!(scale > 0)) throw Error("scale is too small");
    const int addition = 1;
    const double rows = static_cast<double>(n) + 2 * addition;
    const double cols = static_cast<double>(m) + 2 * addition;
    const int new_rows = scaled_size(rows, scale);
    const int new_cols = scaled_size(cols, scale);
    // Both sizes fit an int, so trunc(scale) (at most half of either) does too.
    const int crop = static_cast<int>(scale);
    rows_ = new_rows - 2 * crop;
    cols_ = new_cols - 2 * crop;
    if (rows_ <= 0 || cols_ <= 0) throw Error("scale is too small");
    // A result that no 24-bit BMP can hold (its size field has 32 bits) is refused
    // before minutes of work rather than after.
    const std::uint64_t row_bytes = (3 * static_cast<std::uint64_t>(cols_) + 3) & ~std::uint64_t{3};
    if (54 + static_cast<std::uint64_t>(rows_) * row_bytes > 4294967295u)
        throw Error("scale is too big");
    return crop;
}

void ResizeRows::Stream(PixelRows src, int n, int m, double scale, int crop) {
    // Interpolated straight into the cropped result: the border is read through
    // mirrored indices and the cropped frame is never computed. An unchanged size
    // (scale 1, or just above it for a small image) leaves the extended source, whose
    // crop by 1 is the source itself.
    if (scaled_size(n + 2.0, scale) == n + 2 && scaled_size(m + 2.0, scale) == m + 2) {
        unchanged_ = std::move(src);
        return;
    }
    interpolation_.emplace(std::move(src), n, m, 1, scale, crop, rows_, crop, cols_);
}

ResizeRows::ResizeRows(const Image& src, double scale) {
    const int crop = Plan(src.n_rows, src.n_cols, scale);
    if (src.n_rows == 0 || src.n_cols == 0 || !src.is_contiguous()) {
        // No source pixel to mirror (the border fails as it always did), or a view.
        const int addition = 1;
        const Image tmp = ImageAddition(src, addition, addition);
        whole_ = ImageReduction(ResizeOp(scale).BilinearInterpolation(tmp), crop, crop);
        return;
    }
    Stream(rows_of(src), src.n_rows, src.n_cols, scale, crop);
}

ResizeRows::ResizeRows(PixelRows src, int n, int m, double scale) {
    Stream(std::move(src), n, m, scale, Plan(n, m, scale));
}

void ResizeRows::Row(int p, Pixel* out) {
    if (interpolation_) {
        interpolation_->Row(p, out);
        return;
    }
    // The source itself, or a whole result of its own (an ImageReduction copy), both
    // with contiguous rows.
    const Pixel* row = unchanged_ ? unchanged_(p) : whole_.row_data(p);
    std::memcpy(out, row, sizeof(Pixel) * cols_);
}

void ResizeRows::ChannelRow(int p, int Pixel::*channel, int16_t* out) {
    if (interpolation_) {
        interpolation_->ChannelRow(p, channel, out);
        return;
    }
    const Pixel* row = unchanged_ ? unchanged_(p) : whole_.row_data(p);
    for (int q = 0; q < cols_; ++q) out[q] = static_cast<int16_t>(row[q].*channel);
}

Image resize(const Image& src, double scale) {
    ResizeRows rows(src, scale);
    if (rows.whole() != nullptr) return *rows.whole();
    Image dst(rows.rows(), rows.cols());
    for (int p = 0; p < rows.rows(); ++p) rows.Row(p, dst.row_data(p));
    return dst;
}
