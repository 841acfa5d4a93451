// Oracle: the per-pixel loops of Filter (which a view takes), over channels 0..255,
// -400..700 and +-2e9; pinned by GrayWorld.FastPathsMatchThePerPixelLoops.
#include "gray_world.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu_dispatch.h"
#include "lanes.h"
#include "truncate.h"

namespace {

// Scales one channel value by its gain. A gain of +infinity (channel mean 0, target
// positive) gives the target itself; 0/0 (an all-black image) gives 0.
int balanced(int v, double gain, double average) {
    const double double_infinity = std::numeric_limits<double>::max();
    if (gain > double_infinity) return TruncateToInt(average);
    if (std::isnan(gain)) return 0;
    return TruncateToInt(static_cast<double>(v) * gain);
}

// One pixel balanced, clamped to 0..255.
Pixel balanced_pixel(const Pixel& p, const GrayWorldGains& gains) {
    int r = balanced(p.r, gains.k_r, gains.average);
    int g = balanced(p.g, gains.k_g, gains.average);
    int b = balanced(p.b, gains.k_b, gains.average);
    CutOutOfBand(r, g, b, PIXEL_OUTOFBANDS);
    return Pixel{r, g, b};
}

// The target and the gains from the three channel means.
GrayWorldGains gains_of(double aver_r, double aver_g, double aver_b) {
    const double average = (aver_r + aver_g + aver_b) / 3;
    return GrayWorldGains{average, average / aver_r, average / aver_g, average / aver_b};
}

// The running mean of every row, channel by channel, as the plain loop takes it:
// mean = mean x (y / (y + 1)) + v / (y + 1) for y = 0, 1, ... Lanes are the red, green
// and blue of one row (the fourth is idle), and four rows run side by side so that
// their divisions overlap; every row keeps its own order. means gets 3 per row.
TRICHROME_CPU_BODY void row_means_body(const Pixel* const* src, int rows, int cols,
                                       const double* keep, const double* count, double* means) {
    // The last pixel of a row is read as three ints: a four-int read could pass the row.
    // Each read has a fixed size, so that it is one load: a size chosen at run time
    // makes it a call to a byte copy through the stack.
#define TRICHROME_PIXEL(v, row, y)                                                \
    Lane4i v = {0, 0, 0, 0};                                                      \
    {                                                                             \
        const char* p = channel_bytes(src[row], 3 * static_cast<std::size_t>(y)); \
        if ((y) + 1 < cols)                                                       \
            std::memcpy(&v, p, sizeof(Lane4i));                                   \
        else                                                                      \
            std::memcpy(&v, p, sizeof(Pixel));                                    \
    }
    int x = 0;
    for (; x + 4 <= rows; x += 4) {
        Lane4 m0 = {0, 0, 0, 0}, m1 = m0, m2 = m0, m3 = m0;
        for (int y = 0; y < cols; ++y) {
            const Lane4 k = {keep[y], keep[y], keep[y], keep[y]};
            const Lane4 c = {count[y], count[y], count[y], count[y]};
            TRICHROME_PIXEL(v0, x, y)
            TRICHROME_PIXEL(v1, x + 1, y)
            TRICHROME_PIXEL(v2, x + 2, y)
            TRICHROME_PIXEL(v3, x + 3, y)
            m0 = m0 * k + __builtin_convertvector(v0, Lane4) / c;
            m1 = m1 * k + __builtin_convertvector(v1, Lane4) / c;
            m2 = m2 * k + __builtin_convertvector(v2, Lane4) / c;
            m3 = m3 * k + __builtin_convertvector(v3, Lane4) / c;
        }
        const Lane4 m[4] = {m0, m1, m2, m3};
        for (int r = 0; r < 4; ++r)
            for (int ch = 0; ch < 3; ++ch) means[3 * (x + r) + ch] = m[r][ch];
    }
    for (; x < rows; ++x) {
        Lane4 m0 = {0, 0, 0, 0};
        for (int y = 0; y < cols; ++y) {
            const Lane4 k = {keep[y], keep[y], keep[y], keep[y]};
            const Lane4 c = {count[y], count[y], count[y], count[y]};
            TRICHROME_PIXEL(v0, x, y)
            m0 = m0 * k + __builtin_convertvector(v0, Lane4) / c;
        }
        for (int ch = 0; ch < 3; ++ch) means[3 * x + ch] = m0[ch];
    }
#undef TRICHROME_PIXEL
}
TRICHROME_CPU_VERSIONS(void, row_means,
                       (const Pixel* const* src, int rows, int cols, const double* keep,
                        const double* count, double* means),
                       (src, rows, cols, keep, count, means))

// v x gain, truncated and clamped to 0..255, for count channels in the order red,
// green, blue; every gain finite.
TRICHROME_CPU_BODY void scale_channels_body(const char* in, std::size_t count, const double* gain,
                                            char* out) {
    const double r = gain[0], g = gain[1], b = gain[2];
    // Four pixels are twelve channels: three vectors of the gains in turn.
    const Lane4 g0 = {r, g, b, r}, g1 = {g, b, r, g}, g2 = {b, r, g, b};
    std::size_t i = 0;
#define TRICHROME_SCALE(offset, gains)                                        \
    {                                                                         \
        Lane4i v, t;                                                          \
        TRICHROME_LOAD(v, in + (i + offset) * sizeof(int));                   \
        truncate_lanes(__builtin_convertvector(v, Lane4) * gains, t, 0, 255); \
        TRICHROME_STORE(out + (i + offset) * sizeof(int), t);                 \
    }
    for (; i + 12 <= count; i += 12) {
        TRICHROME_SCALE(0, g0)
        TRICHROME_SCALE(4, g1)
        TRICHROME_SCALE(8, g2)
    }
#undef TRICHROME_SCALE
    for (; i < count; ++i) {
        int v;
        std::memcpy(&v, in + i * sizeof(int), sizeof v);
        int x = TruncateToInt(static_cast<double>(v) * gain[i % 3]), y = 0, z = 0;
        CutOutOfBand(x, y, z, PIXEL_OUTOFBANDS);
        std::memcpy(out + i * sizeof(int), &x, sizeof x);
    }
}
TRICHROME_CPU_VERSIONS(void, scale_channels,
                       (const char* in, std::size_t count, const double* gain, char* out),
                       (in, count, gain, out))

}  // namespace

Image GrayWorldFilterOp::Filter(const Image& src) const { return Filter(src, 255); }

GrayWorldGains GrayWorldFilterOp::Gains(const PixelRows& src, int n, int m) const {
    // Running means rather than sums, row by row.
    std::vector<double> keep(m), count(m);
    for (int y = 0; y < m; ++y) {
        keep[y] = static_cast<double>(y) / (y + 1);
        count[y] = static_cast<double>(y) + 1;
    }
    double aver_r = 0, aver_g = 0, aver_b = 0;
    for (int first = 0; first < n; first += 4) {
        const int block = std::min(4, n - first);
        const Pixel* rows[4];
        for (int r = 0; r < block; ++r) rows[r] = src(first + r);
        double means[3 * 4];
        row_means(rows, block, m, keep.data(), count.data(), means);
        for (int r = 0; r < block; ++r) {
            const int x = first + r;
            const double row_keep = static_cast<double>(x) / (x + 1);
            const double row_count = static_cast<double>(x) + 1;
            aver_r = aver_r * row_keep + means[3 * r] / row_count;
            aver_g = aver_g * row_keep + means[3 * r + 1] / row_count;
            aver_b = aver_b * row_keep + means[3 * r + 2] / row_count;
        }
    }
    return gains_of(aver_r, aver_g, aver_b);
}

void GrayWorldFilterOp::Balance(const GrayWorldGains& gains, const Pixel* in, std::size_t count,
                                Pixel* out) const {
    if (std::isfinite(gains.k_r) && std::isfinite(gains.k_g) && std::isfinite(gains.k_b)) {
        const double k[3] = {gains.k_r, gains.k_g, gains.k_b};
        if (count > 0) scale_channels(channel_bytes(in, 0), 3 * count, k, channel_bytes(out, 0));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = balanced_pixel(in[i], gains);
}

Image GrayWorldFilterOp::Filter(const Image& src, int top) const {
    const bool contiguous = src.is_contiguous();
    GrayWorldGains gains;
    if (contiguous && src.n_rows > 0 && src.n_cols > 0) {
        gains = Gains(rows_of(src), src.n_rows, src.n_cols);
    } else {
        // Running means rather than sums, row by row.
        double aver_r = 0, aver_g = 0, aver_b = 0;
        for (int x = 0; x < src.n_rows; ++x) {
            double row_r = 0, row_g = 0, row_b = 0;
            for (int y = 0; y < src.n_cols; ++y) {
                const Pixel& p = src(x, y);
                const double keep = static_cast<double>(y) / (y + 1);
                const double count = static_cast<double>(y) + 1;
                row_r = row_r * keep + p.r / count;
                row_g = row_g * keep + p.g / count;
                row_b = row_b * keep + p.b / count;
            }
            const double keep = static_cast<double>(x) / (x + 1);
            const double count = static_cast<double>(x) + 1;
            aver_r = aver_r * keep + row_r / count;
            aver_g = aver_g * keep + row_g / count;
            aver_b = aver_b * keep + row_b / count;
        }
        gains = gains_of(aver_r, aver_g, aver_b);
    }

    Image dst(src.n_rows, src.n_cols);
    if (top != 255) {
        const auto level = [&gains, top](int v, double gain) {
            return std::clamp(balanced(v, gain, gains.average), 0, top);
        };
        for (int x = 0; x < (src.n_cols > 0 ? src.n_rows : 0); ++x) {
            const Pixel* from = &src(x, 0);
            Pixel* to = dst.row_data(x);
            for (int y = 0; y < src.n_cols; ++y)
                to[y] = Pixel{level(from[y].r, gains.k_r), level(from[y].g, gains.k_g),
                              level(from[y].b, gains.k_b)};
        }
        return dst;
    }
    if (contiguous) {
        Balance(gains, src.data(), static_cast<std::size_t>(src.n_rows) * src.n_cols, dst.data());
        return dst;
    }
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) dst(x, y) = balanced_pixel(src(x, y), gains);
    return dst;
}

Image gray_world(const Image& src) {
    const GrayWorldFilterOp grayworldfilter;
    return grayworldfilter.Filter(src);
}
