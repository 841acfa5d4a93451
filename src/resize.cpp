#include "resize.h"

#include <limits>

#include "convolution_kernel.h"
#include "error.h"
#include "image_addition.h"

namespace {

const double int_max = std::numeric_limits<int>::max();

// trunc(count x scale) as a size; raises "scale is too big" when it does not fit an int.
// A product that is not positive (or not a number) gives no pixels.
int scaled_size(double count, double scale) {
    const double product = count * scale;
    if (product >= int_max + 1.0) throw Error("scale is too big");
    if (!(product > 0)) return 0;
    return static_cast<int>(product);
}

}  // namespace

ResizeOp::ResizeOp(double scale) : scale_(scale) {}

void ResizeOp::ChangeScale(double scale) { scale_ = scale; }

Image ResizeOp::BilinearInterpolation(const Image& src) const {
    const int n = src.n_rows;
    const int m = src.n_cols;
    const int new_rows = scaled_size(n, scale_);
    const int new_cols = scaled_size(m, scale_);
    if (new_rows == n && new_cols == m) return src;

    // Doubled coordinates: pixel k has its centre at 2k + 1. When enlarging, a frame of
    // trunc(scale) pixels would sample outside the source and is left black.
    const long long offset = scale_ <= 1 ? 1 : 2 * static_cast<long long>(scale_) + 1;
    Image dst(new_rows, new_cols);
    for (long long i = offset; i <= 2LL * new_rows - offset; i += 2) {
        const double x = i / scale_;
        long long x1 = static_cast<long long>(x);
        if (x1 % 2 == 0) x1 -= 1;
        const double kx1 = ((x1 + 2) - x) * 0.5;
        const double kx2 = (x - x1) * 0.5;
        const int upper = static_cast<int>((x1 - 1) / 2);
        const int lower = static_cast<int>((x1 + 1) / 2);
        for (long long j = offset; j <= 2LL * new_cols - offset; j += 2) {
            const double y = j / scale_;
            long long y1 = static_cast<long long>(y);
            if (y1 % 2 == 0) y1 -= 1;
            const double ky1 = ((y1 + 2) - y) * 0.5;
            const double ky2 = (y - y1) * 0.5;
            const int left = static_cast<int>((y1 - 1) / 2);
            const int right = static_cast<int>((y1 + 1) / 2);
            const Pixel& p0 = src(upper, left);
            const Pixel& p1 = src(upper, right);
            const Pixel& p2 = src(lower, left);
            const Pixel& p3 = src(lower, right);
            // Along the rows first, then along the columns.
            auto blend = [&](int v0, int v1, int v2, int v3) {
                const double c1 = v0 * kx1 + v2 * kx2;
                const double c2 = v1 * kx1 + v3 * kx2;
                return TruncateToInt(c1 * ky1 + c2 * ky2);
            };
            dst(static_cast<int>((i - 1) / 2), static_cast<int>((j - 1) / 2)) =
                Pixel{blend(p0.r, p1.r, p2.r, p3.r), blend(p0.g, p1.g, p2.g, p3.g),
                      blend(p0.b, p1.b, p2.b, p3.b)};
        }
    }
    return dst;
}

Image resize(const Image& src, double scale) {
    // The result of a border of 1, the interpolation and a crop of trunc(scale) has
    // trunc((n + 2) x scale) - 2 x trunc(scale) rows, likewise columns. Both are checked
    // before any work, in double, so no size overflows on the way.
    if (!(scale > 0)) throw Error("scale is too small");
    const int addition = 1;
    const double rows = static_cast<double>(src.n_rows) + 2 * addition;
    const double cols = static_cast<double>(src.n_cols) + 2 * addition;
    const int new_rows = scaled_size(rows, scale);
    const int new_cols = scaled_size(cols, scale);
    // Both sizes fit an int, so trunc(scale) (at most half of either) does too.
    const int crop = static_cast<int>(scale);
    if (new_rows - 2 * crop <= 0 || new_cols - 2 * crop <= 0) throw Error("scale is too small");

    const Image tmp = ImageAddition(src, addition, addition);
    const ResizeOp resizeop(scale);
    const Image tmp2 = resizeop.BilinearInterpolation(tmp);
    return ImageReduction(tmp2, crop, crop);
}
