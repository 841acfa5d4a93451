// Oracle: the plain path (ImageAddition, the op over every window, ImageReduction), over
// 8-bit values, values about +-kSobelSafe and the whole int range; pinned by
// Sobel.StreamedPathMatchesThePlainPath.
#include "sobel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "cpu_dispatch.h"
#include "error.h"
#include "image_addition.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "pixel_bytes.h"

SobelFilterOp::SobelFilterOp(Orientation orientation) {
    switch (orientation) {
        case VERTICAL:
            weights_ = Matrix<double>{{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
            break;
        case HORIZONTAL:
            weights_ = Matrix<double>{{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}};
            break;
        default:
            throw Error("Wrong orientation in sobel filter.");
    }
    radius = 1;
    n_rows = 3;
    n_cols = 3;
    kernel_ = &weights_;
}

// Why integers give the op's result: every weight is 0, ±1 or ±2, so each product of
// an int channel with its weight is an exact double, and the sum of nine of them stays
// below 2^34 in magnitude, far inside the 2^53 where doubles hold every integer. The
// double sum is therefore the exact integer sum (a zero sum possibly as -0.0, which
// truncates to 0), and TruncateToInt of it saturates that integer to the range of int.
// With every value within ±kSobelSafe, the integer sum and all its partial sums stay
// within ±2^30, so plain int arithmetic computes it without saturation.

namespace {

int load(const unsigned char* p, int t) {
    int v;
    std::memcpy(&v, p + static_cast<std::size_t>(t) * sizeof(int), sizeof v);
    return v;
}

void store(unsigned char* p, int t, int v) {
    std::memcpy(p + static_cast<std::size_t>(t) * sizeof(int), &v, sizeof v);
}

// Pixel j of a row, every channel, its sum taken in Sum: int where every value lies
// within +-kSobelSafe, long long otherwise, then saturated to int as TruncateToInt
// saturates the op's double sum. The border supplies the neighbours of the first and
// last pixels.
template <typename Sum>
void sobel_pixel(const unsigned char* up, const unsigned char* mid, const unsigned char* dn, int m,
                 int step, Orientation orientation, int j, unsigned char* out) {
    const int l = mirrored_index(j - 1, 0, m), r = mirrored_index(j + 1, 0, m);
    const auto at = [](const unsigned char* p, int t) -> Sum { return load(p, t); };
    for (int c = 0; c < step; ++c) {
        const int tl = l * step + c, tj = j * step + c, tr = r * step + c;
        Sum value;
        if (orientation == VERTICAL)
            value = (at(up, tr) - at(up, tl)) + 2 * (at(mid, tr) - at(mid, tl)) +
                    (at(dn, tr) - at(dn, tl));
        else
            value = (at(up, tl) - at(dn, tl)) + 2 * (at(up, tj) - at(dn, tj)) +
                    (at(up, tr) - at(dn, tr));
        store(out, tj,
              static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max())));
    }
}

TRICHROME_CPU_BODY void sobel_interior_body(const unsigned char* up, const unsigned char* mid,
                                            const unsigned char* dn, int m, int step,
                                            Orientation orientation, unsigned char* out) {
    // Values of pixels 1 .. m - 2.
    const int begin = step, end = (m - 1) * step;
    const std::size_t s = static_cast<std::size_t>(step) * sizeof(int);
    int t = begin;
    if (orientation == VERTICAL) {
        for (; t + 8 <= end; t += 8) {
            const std::size_t o = static_cast<std::size_t>(t) * sizeof(int);
            Lane8i ul, ur, ml, mr, dl, dr;
            TRICHROME_LOAD(ul, up + o - s);
            TRICHROME_LOAD(ur, up + o + s);
            TRICHROME_LOAD(ml, mid + o - s);
            TRICHROME_LOAD(mr, mid + o + s);
            TRICHROME_LOAD(dl, dn + o - s);
            TRICHROME_LOAD(dr, dn + o + s);
            const Lane8i v = (ur - ul) + 2 * (mr - ml) + (dr - dl);
            TRICHROME_STORE(out + o, v);
        }
        for (; t < end; ++t)
            store(out, t,
                  (load(up, t + step) - load(up, t - step)) +
                      2 * (load(mid, t + step) - load(mid, t - step)) +
                      (load(dn, t + step) - load(dn, t - step)));
    } else {
        for (; t + 8 <= end; t += 8) {
            const std::size_t o = static_cast<std::size_t>(t) * sizeof(int);
            Lane8i ul, uc, ur, dl, dc, dr;
            TRICHROME_LOAD(ul, up + o - s);
            TRICHROME_LOAD(uc, up + o);
            TRICHROME_LOAD(ur, up + o + s);
            TRICHROME_LOAD(dl, dn + o - s);
            TRICHROME_LOAD(dc, dn + o);
            TRICHROME_LOAD(dr, dn + o + s);
            const Lane8i v = (ul - dl) + 2 * (uc - dc) + (ur - dr);
            TRICHROME_STORE(out + o, v);
        }
        for (; t < end; ++t)
            store(out, t,
                  (load(up, t - step) - load(dn, t - step)) + 2 * (load(up, t) - load(dn, t)) +
                      (load(up, t + step) - load(dn, t + step)));
    }
}
TRICHROME_CPU_VERSIONS(void, sobel_interior,
                       (const unsigned char* up, const unsigned char* mid, const unsigned char* dn,
                        int m, int step, Orientation orientation, unsigned char* out),
                       (up, mid, dn, m, step, orientation, out))

Image sobel(const Image& src, Orientation orientation) {
    const SobelFilterOp sobelfilter(orientation);
    const int n = src.n_rows, m = src.n_cols;
    if (n > 0 && m > 0 && src.is_contiguous()) {
        Image dst(n, m);
        const auto row = [&](int i) {
            return reinterpret_cast<const unsigned char*>(src.row_data(i));
        };
        // Each source row is checked once, when it first comes into a window.
        std::vector<signed char> safe(static_cast<std::size_t>(n), -1);
        const auto is_safe = [&](int i) {
            if (safe[i] < 0)
                safe[i] =
                    channels_within(src.row_data(i), 3 * static_cast<std::size_t>(m), kSobelSafe);
            return safe[i] != 0;
        };
        for (int i = 0; i < n; ++i) {
            const int u = mirrored_index(i - 1, 0, n), d = mirrored_index(i + 1, 0, n);
            unsigned char* out = reinterpret_cast<unsigned char*>(dst.row_data(i));
            SobelRow(row(u), row(i), row(d), m, 3, orientation, out,
                     is_safe(d) && is_safe(i) && is_safe(u));
        }
        return dst;
    }
    // The plain path: extend, map the op over every neighbourhood, crop.
    const Image tmp = ImageAddition(src, sobelfilter.radius, sobelfilter.radius);
    const Image tmp2 = tmp.unary_map(sobelfilter);
    return ImageReduction(tmp2, sobelfilter.radius, sobelfilter.radius);
}

}  // namespace

void SobelRow(const void* up, const void* mid, const void* dn, int m, int step,
              Orientation orientation, void* out, bool within_safe_range) {
    const auto* u = static_cast<const unsigned char*>(up);
    const auto* c = static_cast<const unsigned char*>(mid);
    const auto* d = static_cast<const unsigned char*>(dn);
    auto* o = static_cast<unsigned char*>(out);
    if (!within_safe_range) {
        for (int j = 0; j < m; ++j) sobel_pixel<long long>(u, c, d, m, step, orientation, j, o);
        return;
    }
    sobel_pixel<int>(u, c, d, m, step, orientation, 0, o);
    if (m > 2) sobel_interior(u, c, d, m, step, orientation, o);
    if (m > 1) sobel_pixel<int>(u, c, d, m, step, orientation, m - 1, o);
}

Image sobel_x(const Image& src) { return sobel(src, VERTICAL); }

Image sobel_y(const Image& src) { return sobel(src, HORIZONTAL); }
