// Oracle: the plain correlation (mirrored border, ordered double sum of each window,
// truncated), over channels 0..255 and kernels near the product of symmetric factors;
// pinned by Correlation.SeparableEstimateOfGaussianKernelsMatchesThePlainPathBitForBit
// (the estimate) and Correlation.SeparableEstimateOfPerturbedProductKernels (the
// uniform-window test).
#include "estimated_correlation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cpu_dispatch.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "truncate.h"

// Why the estimate decides the truncation.
//
// Per channel, let E(x, y) (0 <= x, y < n = 2R + 1) be the window of a pixel,
// integers in 0..255, K(x, y) >= 0 the kernel, S the result of the plain loop (the
// ordered double sum of E x K from 0.0) and S* = sum E x K exactly. The factors g(k)
// are doubles >= 0 with g(k) = g(n - 1 - k). The estimate takes the horizontal sums
// H(x) = sum over y < R of g(y) (E(x, y) + E(x, n - 1 - y)), plus g(R) E(x, R), and
// then A = sum over x < R of g(x) (H(x) + H(n - 1 - x)), plus g(R) H(R), in double
// arithmetic (unit roundoff u = 2^-53) in any order.
//
// A dot product of terms >= 0 taken in floating point is within gamma_k = k u / (1 - k u)
// of its exact value, relative to that value, where k bounds the roundings any term
// goes through. The integer pair sums are exact, so |H(x) - H*(x)| <= gamma_n H*(x)
// with H*(x) = sum g(y) E(x, y); the pair sums of the second pass add one rounding,
// still within gamma_n. With P = sum g(x) g(y) E(x, y) this gives
// |A - P| <= gamma_n (2 + gamma_n) P <= gamma_n (2 + gamma_n) 255 G^2 with G = sum g.
// Next, |P - S*| <= 255 D with D = sum |g(x) g(y) - K(x, y)|, itself at most the same
// sum over the rounded products plus u G^2. Last, the plain loop itself:
// |S - S*| <= gamma_{n^2} 255 sum K. The sum B of the three bounds is computed once per
// kernel and doubled to cover the rounding of its own computation: delta = 2B, about
// 6e-12 for a 9 x 9 Gaussian.
//
// So |A - S| < delta. With t = trunc(A) and f = A - t (exact): when
// delta <= f <= 1 - delta, S lies strictly between t and t + 1 and trunc(S) = t.
// When f < delta and t = 0, 0 <= S < 2 delta < 1 (S is a sum of terms >= 0), so
// trunc(S) = 0 too. Every other pixel is settled exactly: a window whose n x n values
// are all v has S = U(v), the ordered sum of v x K(x, y), tabulated for the 256
// values; any other window (a sum that lands within delta of an integer by chance)
// is summed in full, in the plain loop's order.

namespace {

constexpr int kBlock = 16;  // channels per register block

struct Estimate {
    int n = 0;
    std::vector<double> g;  // factors
    std::vector<double> K;  // the kernel, row-major
    double low = 0;         // a fraction in low..high decides the truncation
    double high = 0;
    int uniform[256] = {};  // results of the uniform windows
};

// delta as above, or -1 when the kernel does not qualify.
double error_bound(const Matrix<double>& kernel, const std::vector<double>& g) {
    const int n = kernel.n_rows;
    const double u = std::ldexp(1.0, -53);
    const double gamma = n * u / (1 - n * u);
    const double nn = static_cast<double>(n) * n;
    const double gamma_exact = nn * u / (1 - nn * u);
    double G = 0, D = 0, total = 0;
    for (int k = 0; k < n; ++k) {
        if (!(g[k] >= 0) || !std::isfinite(g[k]) || g[k] != g[n - 1 - k]) return -1;
        G += g[k];
    }
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const double w = kernel(x, y);
            if (!(w >= 0) || !std::isfinite(w)) return -1;
            D += std::fabs(g[x] * g[y] - w);
            total += w;
        }
    D += u * G * G;
    const double B = 255 * (gamma * (2 + gamma) * G * G + D + gamma_exact * total);
    if (!std::isfinite(B)) return -1;
    return 2 * B;
}

// The truncated sum of one window, exactly as the plain loop takes it. rows[x] is
// extended row x of the window, k its first channel.
int exact_sum(const int* const* rows, const Estimate& est, int k) {
    double sum = 0.0;
    const double* w = est.K.data();
    for (int x = 0; x < est.n; ++x)
        for (int y = 0; y < est.n; ++y) sum += static_cast<double>(rows[x][k + 3 * y]) * *w++;
    return TruncateToInt(sum);
}

// Copies count channels and converts them to doubles; false if one lies outside 0..255.
TRICHROME_CPU_BODY bool load_channels_body(const char* in, int count, int* ints, double* doubles) {
    const Lane8i zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const Lane8i top = {255, 255, 255, 255, 255, 255, 255, 255};
    Lane8i outside = zero;
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        Lane8i v;
        TRICHROME_LOAD(v, in + k * sizeof(int));
        outside |= (v < zero) | (v > top);
        TRICHROME_STORE(ints + k, v);
        Lane4i v0, v1;
        TRICHROME_LOAD(v0, in + k * sizeof(int));
        TRICHROME_LOAD(v1, in + (k + 4) * sizeof(int));
        const Lane4 d0 = __builtin_convertvector(v0, Lane4);
        const Lane4 d1 = __builtin_convertvector(v1, Lane4);
        TRICHROME_STORE(doubles + k, d0);
        TRICHROME_STORE(doubles + k + 4, d1);
    }
    bool ok = true;
    for (int t = 0; t < 8; ++t) ok = ok && outside[t] == 0;
    for (; k < count; ++k) {
        int v;
        std::memcpy(&v, in + k * sizeof(int), sizeof v);
        ok = ok && v >= 0 && v <= 255;
        ints[k] = v;
        doubles[k] = v;
    }
    return ok;
}
TRICHROME_CPU_VERSIONS(bool, load_channels, (const char* in, int count, int* ints, double* doubles),
                       (in, count, ints, doubles))

// run[k]: how many extended rows, up to the newest, hold the same value at k.
TRICHROME_CPU_BODY void track_runs_body(const int* row, const int* previous, int count, int* run) {
    const Lane8i one = {1, 1, 1, 1, 1, 1, 1, 1};
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        Lane8i a, b, r;
        TRICHROME_LOAD(a, row + k);
        TRICHROME_LOAD(b, previous + k);
        TRICHROME_LOAD(r, run + k);
        r = a == b ? r + one : one;
        TRICHROME_STORE(run + k, r);
    }
    for (; k < count; ++k) run[k] = row[k] == previous[k] ? run[k] + 1 : 1;
}
TRICHROME_CPU_VERSIONS(void, track_runs, (const int* row, const int* previous, int count, int* run),
                       (row, previous, count, run))

// One block of kBlock lanes of a symmetric sum: a = g[R] centre, then for each y < R
// in turn a += (first(y) + second(y)) g[y]. Inlined into each processor's version.
template <typename First, typename Second>
__attribute__((always_inline)) inline void symmetric_block(const double* centre, const double* g,
                                                           int R, First first, Second second,
                                                           Lane4& a0, Lane4& a1, Lane4& a2,
                                                           Lane4& a3) {
    const Lane4 wc = {g[R], g[R], g[R], g[R]};
    TRICHROME_LOAD(a0, centre);
    TRICHROME_LOAD(a1, centre + 4);
    TRICHROME_LOAD(a2, centre + 8);
    TRICHROME_LOAD(a3, centre + 12);
    a0 *= wc;
    a1 *= wc;
    a2 *= wc;
    a3 *= wc;
    for (int y = 0; y < R; ++y) {
        const double* p = first(y);
        const double* q = second(y);
        const Lane4 wl = {g[y], g[y], g[y], g[y]};
        Lane4 p0, p1, p2, p3, q0, q1, q2, q3;
        TRICHROME_LOAD(p0, p);
        TRICHROME_LOAD(p1, p + 4);
        TRICHROME_LOAD(p2, p + 8);
        TRICHROME_LOAD(p3, p + 12);
        TRICHROME_LOAD(q0, q);
        TRICHROME_LOAD(q1, q + 4);
        TRICHROME_LOAD(q2, q + 8);
        TRICHROME_LOAD(q3, q + 12);
        a0 += (p0 + q0) * wl;
        a1 += (p1 + q1) * wl;
        a2 += (p2 + q2) * wl;
        a3 += (p3 + q3) * wl;
    }
}

// out[k] = sum over y < R of g[y] (row[k + 3y] + row[k + 3(n - 1 - y)]), plus
// g[R] row[k + 3R]: channel values are integers, so the pair sums are exact.
TRICHROME_CPU_BODY void horizontal_pass_body(const double* row, const double* g, int n, int width,
                                             double* out) {
    const int R = (n - 1) / 2;
    int k = 0;
    for (; k + kBlock <= width; k += kBlock) {
        Lane4 a0, a1, a2, a3;
        symmetric_block(
            row + k + 3 * R, g, R, [&](int y) { return row + k + 3 * y; },
            [&](int y) { return row + k + 3 * (n - 1 - y); }, a0, a1, a2, a3);
        TRICHROME_STORE(out + k, a0);
        TRICHROME_STORE(out + k + 4, a1);
        TRICHROME_STORE(out + k + 8, a2);
        TRICHROME_STORE(out + k + 12, a3);
    }
    for (; k < width; ++k) {
        double a = row[k + 3 * R] * g[R];
        for (int y = 0; y < R; ++y) a += (row[k + 3 * y] + row[k + 3 * (n - 1 - y)]) * g[y];
        out[k] = a;
    }
}
TRICHROME_CPU_VERSIONS(void, horizontal_pass,
                       (const double* row, const double* g, int n, int width, double* out),
                       (row, g, n, width, out))

// The result of channel k whose estimate could not decide it. rows[x] is extended
// row x of the window, the newest last.
int settle(const int* const* rows, const int* run, const Estimate& est, int k) {
    const int* bottom = rows[est.n - 1];
    const int v = bottom[k];
    bool uniform = true;
    for (int y = 0; y < est.n && uniform; ++y)
        uniform = run[k + 3 * y] >= est.n && bottom[k + 3 * y] == v;
    return uniform ? est.uniform[v] : exact_sum(rows, est, k);
}

inline bool decided(double a, int t, const Estimate& est) {
    const double fraction = a - t;
    return (fraction >= est.low && fraction <= est.high) || a < est.low;
}

// The estimate of the block of channels from k: the vertical pass over the horizontal
// sums h[0..n-1], t = trunc(A) written out for every lane, and sure[q] marking the
// lanes of quarter q that t is right for (an estimate below delta has t = 0). True
// when it is right for all of them.
__attribute__((always_inline)) inline bool estimate_block(const double* const* h,
                                                          const Estimate& est, int k, Pixel* out,
                                                          Lane4l sure[4]) {
    const int n = est.n, R = (n - 1) / 2;
    const Lane4 low = {est.low, est.low, est.low, est.low};
    const Lane4 high = {est.high, est.high, est.high, est.high};
    Lane4 a[4];
    symmetric_block(
        h[R] + k, est.g.data(), R, [&](int x) { return h[x] + k; },
        [&](int x) { return h[n - 1 - x] + k; }, a[0], a[1], a[2], a[3]);
    for (int q = 0; q < 4; ++q) {
        const Lane4i t = __builtin_convertvector(a[q], Lane4i);
        const Lane4 f = a[q] - __builtin_convertvector(t, Lane4);
        sure[q] = ((f >= low) & (f <= high)) | (a[q] < low);
        TRICHROME_STORE(channel_bytes(out, k + 4 * q), t);
    }
    const Lane4l all = sure[0] & sure[1] & sure[2] & sure[3];
    return all[0] & all[1] & all[2] & all[3];
}

// Flat areas are where estimates land on integers: marks in uniform[l / 8][l % 8] the
// lanes of the block whose window is uniform (all n rows alike at each column, all
// columns alike), whose value is then value[l / 8][l % 8].
__attribute__((always_inline)) inline void uniform_windows(const int* bottom, const int* run, int n,
                                                           int k, Lane8i uniform[2],
                                                           Lane8i value[2]) {
    const Lane8i need = {n, n, n, n, n, n, n, n};
    const Lane8i everything = {-1, -1, -1, -1, -1, -1, -1, -1};
    TRICHROME_LOAD(value[0], bottom + k);
    TRICHROME_LOAD(value[1], bottom + k + 8);
    uniform[0] = uniform[1] = everything;
    for (int y = 0; y < n; ++y) {
        Lane8i r0, r1, b0, b1;
        TRICHROME_LOAD(r0, run + k + 3 * y);
        TRICHROME_LOAD(r1, run + k + 3 * y + 8);
        TRICHROME_LOAD(b0, bottom + k + 3 * y);
        TRICHROME_LOAD(b1, bottom + k + 3 * y + 8);
        uniform[0] &= (r0 >= need) & (b0 == value[0]);
        uniform[1] &= (r1 >= need) & (b1 == value[1]);
    }
}

// The full sums of the block's windows, lane by lane in the plain loop's order.
__attribute__((always_inline)) inline void exact_block(const int* const* rows, const Estimate& est,
                                                       int k, Lane4 sums[4]) {
    const int n = est.n;
    for (int q = 0; q < 4; ++q) sums[q] = Lane4{0, 0, 0, 0};
    const double* w = est.K.data();
    for (int x = 0; x < n; ++x) {
        const int* r = rows[x] + k;
        for (int y = 0; y < n; ++y, ++w) {
            const Lane4 wl = {*w, *w, *w, *w};
            for (int q = 0; q < 4; ++q) {
                Lane4i i;
                TRICHROME_LOAD(i, r + 3 * y + 4 * q);
                sums[q] += __builtin_convertvector(i, Lane4) * wl;
            }
        }
    }
}

// The exact fallback for the lanes the estimate left open: a uniform window from the
// table, any other by its full sum.
__attribute__((always_inline)) inline void settle_block(const int* const* rows, const Estimate& est,
                                                        int k, const Lane4l sure[4],
                                                        const Lane8i uniform[2],
                                                        const Lane8i value[2], Pixel* out) {
    int mixed = 0;  // lanes that need the full sum
    for (int l = 0; l < kBlock; ++l) mixed += sure[l / 4][l % 4] == 0 && uniform[l / 8][l % 8] == 0;
    // Windows that are not flat but land on integers all the same are mostly planar
    // ones (a symmetric kernel cancels a linear ramp): common in smooth images, so
    // when there are several, the whole block is summed at once.
    Lane4 exact[4];
    if (mixed > 1) exact_block(rows, est, k, exact);
    for (int l = 0; l < kBlock; ++l) {
        if (sure[l / 4][l % 4] != 0) continue;
        int result;
        if (uniform[l / 8][l % 8] != 0)
            result = est.uniform[value[l / 8][l % 8]];
        else if (mixed > 1)
            result = TruncateToInt(exact[l / 4][l % 4]);
        else
            result = exact_sum(rows, est, k + l);
        set_channel_at(out, k + l, result);
    }
}

// One output row from the horizontal sums h[0..n-1] of the window's rows: the
// estimate, then for what it leaves open the uniform-window test and the exact
// fallback. The phases are inlined into each processor's version.
TRICHROME_CPU_BODY void vertical_pass_body(const double* const* h, const int* const* rows,
                                           const int* run, const Estimate& est, int width,
                                           Pixel* out) {
    const int n = est.n, R = (n - 1) / 2;
    const double* g = est.g.data();
    int k = 0;
    for (; k + kBlock <= width; k += kBlock) {
        Lane4l sure[4];
        if (estimate_block(h, est, k, out, sure)) continue;
        Lane8i uniform[2], value[2];
        uniform_windows(rows[n - 1], run, n, k, uniform, value);
        settle_block(rows, est, k, sure, uniform, value, out);
    }
    for (; k < width; ++k) {
        double a = h[R][k] * g[R];
        for (int x = 0; x < R; ++x) a += (h[x][k] + h[n - 1 - x][k]) * g[x];
        const int t = static_cast<int>(a);
        set_channel_at(out, k, decided(a, t, est) ? t : settle(rows, run, est, k));
    }
}
TRICHROME_CPU_VERSIONS(void, vertical_pass,
                       (const double* const* h, const int* const* rows, const int* run,
                        const Estimate& est, int width, Pixel* out),
                       (h, rows, run, est, width, out))

}  // namespace

bool CorrelateSeparableEstimate(const Image& src, const Matrix<double>& kernel,
                                const std::vector<double>& factors, Image& dst) {
    const int rows = src.n_rows, cols = src.n_cols;
    const int n = kernel.n_rows, R = (n - 1) / 2;
    if (n != kernel.n_cols || n % 2 == 0 || n < 3 || static_cast<int>(factors.size()) != n)
        return false;
    if (rows == 0 || cols == 0 || R > rows || R > cols) return false;
    if (!src.is_contiguous()) return false;

    Estimate est;
    est.n = n;
    est.g = factors;
    const double delta = error_bound(kernel, est.g);
    if (!(delta >= 0 && delta < 0.125)) return false;
    est.low = delta;
    est.high = std::nextafter(1 - delta, 0.0);  // below 1 - delta however that rounded
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) est.K.push_back(kernel(x, y));
    for (int v = 0; v < 256; ++v) {
        double sum = 0.0;
        for (double w : est.K) sum += static_cast<double>(v) * w;
        est.uniform[v] = TruncateToInt(sum);
    }

    dst = Image(rows, cols);
    const int width = 3 * cols;
    const int ext_cols = cols + 2 * R;
    const std::size_t plane = 3 * static_cast<std::size_t>(ext_cols);
    std::vector<int> border;  // extended columns outside the source
    for (int k = 0; k < ext_cols; ++k)
        if (k < R || k >= R + cols) border.push_back(k);
    std::vector<int> ring(n * plane);                               // the window's extended rows
    std::vector<double> row(plane);                                 // the newest one as doubles
    std::vector<double> sums(n * static_cast<std::size_t>(width));  // their horizontal sums
    std::vector<int> run(plane, 1);

    auto load = [&](int ext_row) {
        int* ints = ring.data() + (ext_row % n) * plane;
        const Pixel* s = src.row_data(mirrored_index(ext_row, R, rows));
        if (!load_channels(channel_bytes(s, 0), width, ints + 3 * R, row.data() + 3 * R))
            return false;
        for (int k : border)
            for (int c = 0; c < 3; ++c) {
                const int from = 3 * R + 3 * mirrored_index(k, R, cols) + c;
                ints[3 * k + c] = ints[from];
                row[3 * k + c] = row[from];
            }
        if (ext_row > 0)
            track_runs(ints, ring.data() + ((ext_row - 1) % n) * plane, static_cast<int>(plane),
                       run.data());
        horizontal_pass(row.data(), est.g.data(), n, width, sums.data() + (ext_row % n) * width);
        return true;
    };
    for (int x = 0; x < n - 1; ++x)
        if (!load(x)) return false;
    std::vector<const double*> h(n);
    std::vector<const int*> window(n);
    for (int i = 0; i < rows; ++i) {
        if (!load(i + n - 1)) return false;
        for (int x = 0; x < n; ++x) {
            h[x] = sums.data() + ((i + x) % n) * width;
            window[x] = ring.data() + ((i + x) % n) * plane;
        }
        vertical_pass(h.data(), window.data(), run.data(), est, width, dst.row_data(i));
    }
    return true;
}
