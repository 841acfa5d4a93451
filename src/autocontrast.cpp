#include "autocontrast.h"

#include "convolution_kernel.h"

namespace {

const int brightness_size = 256;

// Brightness level of a pixel. The weighted sum is kept in extended precision and
// truncated from there: in plain double some grey pixels (v, v, v) land just below v
// and would fall one level too low.
int brightness_level(const Pixel& p) {
    const long double w_r = 0.2125, w_g = 0.7154, w_b = 0.0721;
    const long double p_brightness = w_r * p.r + w_g * p.g + w_b * p.b;
    // Only channels outside 0..255 could leave 0..255; keep the index valid anyway.
    if (!(p_brightness >= 0)) return 0;
    if (p_brightness >= brightness_size - 1) return brightness_size - 1;
    return static_cast<int>(p_brightness);
}

// Number of pixels to ignore at each end: pixels x fraction, truncated. Every count
// of -1 or below makes both walks stop at once, so -1 stands for all of them.
long long cut_count(long long pixels, double fraction) {
    const double cut = static_cast<double>(pixels) * fraction;
    if (!(cut > -1)) return -1;
    return static_cast<long long>(cut);
}

}  // namespace

AutoContrastFilterOp::AutoContrastFilterOp(double fraction)
    : fraction_(fraction > 1 ? 1 : fraction) {}

Image AutoContrastFilterOp::Filter(const Image& src) const {
    long long histogram[brightness_size] = {};
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) ++histogram[brightness_level(src(x, y))];

    const long long cut = cut_count(static_cast<long long>(src.n_rows) * src.n_cols, fraction_);

    // Each bound lies one level beyond the level at which its walk stops.
    double lower_bound = brightness_size - 1;
    long long total = 0;
    for (int i = 0; i < brightness_size; ++i) {
        total += histogram[i];
        if (total > cut) {
            lower_bound = i == 0 ? 0 : i - 1;
            break;
        }
    }
    double upper_bound = 0;
    total = 0;
    for (int i = brightness_size - 1; i >= 0; --i) {
        total += histogram[i];
        if (total > cut) {
            upper_bound = i == brightness_size - 1 ? brightness_size - 1 : i + 1;
            break;
        }
    }

    double k = 1, d = 0;
    if (lower_bound != upper_bound) {
        k = 255 / (upper_bound - lower_bound);
        d = -k * lower_bound;
    }

    Image dst(src.n_rows, src.n_cols);
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) {
            const Pixel& p = src(x, y);
            int r = TruncateToInt(p.r * k + d);
            int g = TruncateToInt(p.g * k + d);
            int b = TruncateToInt(p.b * k + d);
            CutOutOfBand(r, g, b, PIXEL_OUTOFBANDS);
            dst(x, y) = Pixel{r, g, b};
        }
    return dst;
}

Image autocontrast(const Image& src, double fraction) {
    const AutoContrastFilterOp autocontrastfilter(fraction);
    return autocontrastfilter.Filter(src);
}
