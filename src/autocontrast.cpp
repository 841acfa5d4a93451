// Oracle: the per-pixel loops of Filter (which a view takes), over channels 0..255,
// -400..700 and +-2e9; pinned by AutoContrast.FastPathsMatchThePerPixelLoops.
#include "autocontrast.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "cpu_dispatch.h"
#include "lanes.h"
#include "truncate.h"

namespace {

const int brightness_size = 256;

// Number of pixels to ignore at each end: pixels x fraction, truncated. Every count
// of -1 or below makes both walks stop at once, so -1 stands for all of them.
long long cut_count(long long pixels, double fraction) {
    const double cut = static_cast<double>(pixels) * fraction;
    if (!(cut > -1)) return -1;
    return static_cast<long long>(cut);
}

// The dark and bright bounds of a histogram of `levels` levels with `cut` pixels left
// out at each end: each lies one level beyond the level at which its walk stops.
void histogram_bounds(const long long* histogram, int levels, long long cut, double& lower_bound,
                      double& upper_bound) {
    lower_bound = levels - 1;
    long long total = 0;
    for (int i = 0; i < levels; ++i) {
        total += histogram[i];
        if (total > cut) {
            lower_bound = i == 0 ? 0 : i - 1;
            break;
        }
    }
    upper_bound = 0;
    total = 0;
    for (int i = levels - 1; i >= 0; --i) {
        total += histogram[i];
        if (total > cut) {
            upper_bound = i == levels - 1 ? levels - 1 : i + 1;
            break;
        }
    }
}

// v x k + d, truncated and clamped to 0..255, for count channels.
TRICHROME_CPU_BODY void stretch_body(const char* in, std::size_t count, double k, double d,
                                     char* out) {
    const Lane4 k4 = {k, k, k, k}, d4 = {d, d, d, d};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Lane4i v, t;
        TRICHROME_LOAD(v, in + i * sizeof(int));
        truncate_lanes(__builtin_convertvector(v, Lane4) * k4 + d4, t, 0, 255);
        TRICHROME_STORE(out + i * sizeof(int), t);
    }
    for (; i < count; ++i) {
        int v;
        std::memcpy(&v, in + i * sizeof(int), sizeof v);
        int r = TruncateToInt(v * k + d), g = 0, b = 0;
        CutOutOfBand(r, g, b, PIXEL_OUTOFBANDS);
        std::memcpy(out + i * sizeof(int), &r, sizeof r);
    }
}
TRICHROME_CPU_VERSIONS(void, stretch,
                       (const char* in, std::size_t count, double k, double d, char* out),
                       (in, count, k, d, out))

}  // namespace

// The weighted sum is kept in extended precision and truncated from there: in plain
// double some grey pixels (v, v, v) land just below v and would fall one level too low.
int BrightnessLevel(const Pixel& p) {
    const long double w_r = 0.2125, w_g = 0.7154, w_b = 0.0721;
    const long double p_brightness = w_r * p.r + w_g * p.g + w_b * p.b;
    // Only channels outside 0..255 could leave 0..255; keep the index valid anyway.
    if (!(p_brightness >= 0)) return 0;
    if (p_brightness >= brightness_size - 1) return brightness_size - 1;
    return static_cast<int>(p_brightness);
}

// BrightnessLevels: the level of a pixel with every channel in 0..255, without
// extended precision.
//
// With N = 2125 r + 7154 g + 721 b (an exact integer), the weighted sum with the
// decimal weights is N / 10000. The double weights differ from the decimal ones by
// at most half an ulp (2^-56, 2^-54, 2^-57), so their exact sum is within 255 x 2^-53
// of N / 10000; the extended sum adds at most two roundings of 2^-64 relative to a
// value below 256, since the products of a double weight and an 8-bit channel are
// exact in it. In all, within 3e-14 of N / 10000. When N is not a multiple of 10000,
// N / 10000 is at least 1e-4 away from every integer, and the extended sum truncates
// to N / 10000 (integer division). Multiples of 10000 (every grey pixel, and about
// one other pixel in 10000) take the extended sum itself; grey pixels from a table.
BrightnessLevels::BrightnessLevels() {
    for (int v = 0; v < brightness_size; ++v) grey_[v] = BrightnessLevel(Pixel{v, v, v});
}

AutoContrastFilterOp::AutoContrastFilterOp(double fraction)
    : fraction_(fraction > 1 ? 1 : fraction) {}

ContrastStretch AutoContrastFilterOp::StretchOf(const long long* histogram, int levels,
                                                long long pixels) const {
    const long long cut = cut_count(pixels, fraction_);

    double lower_bound, upper_bound;
    histogram_bounds(histogram, levels, cut, lower_bound, upper_bound);

    ContrastStretch map{1, 0};
    if (lower_bound != upper_bound) {
        map.k = (levels - 1) / (upper_bound - lower_bound);
        map.d = -map.k * lower_bound;
    }
    return map;
}

ContrastStretch AutoContrastFilterOp::Stretch(const PixelRows& src, int n, int m) const {
    // Four histograms in turn, so that a run of one level does not wait on itself.
    static const BrightnessLevels levels;
    long long part[4][brightness_size] = {};
    for (int x = 0; x < (m > 0 ? n : 0); ++x) {
        const Pixel* p = src(x);
        for (int y = 0; y < m; ++y) ++part[y & 3][levels(p[y].r, p[y].g, p[y].b)];
    }
    long long histogram[brightness_size];
    for (int i = 0; i < brightness_size; ++i)
        histogram[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
    return StretchOf(histogram, brightness_size, static_cast<long long>(n) * m);
}

void AutoContrastFilterOp::Apply(const ContrastStretch& map, const Pixel* in, std::size_t count,
                                 Pixel* out) const {
    if (count > 0) stretch(channel_bytes(in, 0), 3 * count, map.k, map.d, channel_bytes(out, 0));
}

Image AutoContrastFilterOp::Filter(const Image& src) const {
    Image dst(src.n_rows, src.n_cols);
    if (src.is_contiguous()) {
        const ContrastStretch map = Stretch(rows_of(src), src.n_rows, src.n_cols);
        Apply(map, src.data(), static_cast<std::size_t>(src.n_rows) * src.n_cols, dst.data());
        return dst;
    }
    long long histogram[brightness_size] = {};
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) ++histogram[BrightnessLevel(src(x, y))];
    const ContrastStretch map =
        StretchOf(histogram, brightness_size, static_cast<long long>(src.n_rows) * src.n_cols);
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) {
            const Pixel& p = src(x, y);
            int r = TruncateToInt(p.r * map.k + map.d);
            int g = TruncateToInt(p.g * map.k + map.d);
            int b = TruncateToInt(p.b * map.k + map.d);
            CutOutOfBand(r, g, b, PIXEL_OUTOFBANDS);
            dst(x, y) = Pixel{r, g, b};
        }
    return dst;
}

int DeepBrightnessLevel(const Pixel& p) {
    // The decimal weights exactly, in integers: a grey pixel (v, v, v) is level v.
    const long long N = 2125LL * p.r + 7154LL * p.g + 721LL * p.b;
    if (N <= 0) return 0;
    return static_cast<int>(std::min<long long>(N / 10000, kDeepTop));
}

Image AutoContrastFilterOp::Filter(const Image& src, int top) const {
    if (top != kDeepTop) return Filter(src);
    std::vector<long long> histogram(kDeepTop + 1);
    for (int x = 0; x < (src.n_cols > 0 ? src.n_rows : 0); ++x) {
        const Pixel* row = &src(x, 0);
        for (int y = 0; y < src.n_cols; ++y) ++histogram[DeepBrightnessLevel(row[y])];
    }
    const ContrastStretch map =
        StretchOf(histogram.data(), kDeepTop + 1, static_cast<long long>(src.n_rows) * src.n_cols);
    Image dst(src.n_rows, src.n_cols);
    const auto level = [&](int v) {
        return std::clamp(TruncateToInt(v * map.k + map.d), 0, kDeepTop);
    };
    for (int x = 0; x < (src.n_cols > 0 ? src.n_rows : 0); ++x) {
        const Pixel* from = &src(x, 0);
        Pixel* to = dst.row_data(x);
        for (int y = 0; y < src.n_cols; ++y)
            to[y] = Pixel{level(from[y].r), level(from[y].g), level(from[y].b)};
    }
    return dst;
}

Image autocontrast(const Image& src, double fraction) {
    const AutoContrastFilterOp autocontrastfilter(fraction);
    return autocontrastfilter.Filter(src);
}
