#include "byte_correlation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "cpu_dispatch.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "tap_sums.h"
#include "truncate.h"

// Why integer sums give the plain path's bytes, for kernels whose weights are all
// multiples of one power of two, w_t = q_t / 2^e with integers q_t and 255 x sum |q_t|
// below 2^31: every product of a channel (0..255) with a weight, and every partial sum of
// the plain loop, is a multiple of 2^-e below 2^31 in magnitude, which a double holds
// exactly. The plain sum is then exactly N / 2^e with N = sum q_t v_t, whatever order N
// is summed in, and the result is clamp(trunc(N / 2^e)) = min(max(N, 0), 2^(8 + e) - 1)
// shifted right by e. So taps of equal q are added first and multiplied once, in 16-bit
// lanes where 255 x sum |q_t| and 2^(8 + e) - 1 fit them, in 32-bit lanes otherwise.
//
// Other weights (the unsharp kernel's thirds and sixths, say) are summed in doubles, the
// plain loop's products in its order, on rows converted to doubles once. An integer
// estimate that leaves only sums close to an integer to the doubles does not pay there:
// a symmetric kernel whose weights sum to 1 puts a linear ramp, and a flat area, exactly
// on an integer, and pictures are full of both.

namespace {

// The plan as the row loops read it.
struct Sums {
    const Tap* taps;  // plain order
    int tap_count;
    const Tap* grouped;
    const int* first;
    const int* weight;
    int groups;
    int shift;
};

inline uint8_t clamped(int v) { return static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v)); }

TRICHROME_CPU_BODY void widen(const uint8_t* p, Lane8i& low, Lane8i& high) {
    Short16 s;
    TRICHROME_WIDEN_BYTES(s, p);
    low = __builtin_convertvector(__builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7), Lane8i);
    high = __builtin_convertvector(__builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15),
                                   Lane8i);
}

TRICHROME_CPU_BODY void store_bytes(const Lane8i& low, const Lane8i& high, uint8_t* out) {
    const Short8 s0 = __builtin_convertvector(low, Short8);
    const Short8 s1 = __builtin_convertvector(high, Short8);
    const Short16 s =
        __builtin_shufflevector(s0, s1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Bytes16 b = __builtin_convertvector(s, Bytes16);
    TRICHROME_STORE(out, b);
}

TRICHROME_CPU_BODY void add_bytes(const uint8_t* p, Short16& a) {
    Short16 b;
    TRICHROME_WIDEN_BYTES(b, p);
    a += b;
}

TRICHROME_CPU_BODY void store_narrow(Short16 sum, int shift, uint8_t* out) {
    limit_lanes(sum, static_cast<short>(0), static_cast<short>((256 << shift) - 1));
    const Bytes16 b = __builtin_convertvector(sum >> shift, Bytes16);
    TRICHROME_STORE(out, b);
}

// 64 channels from k (16 when `one`), in 16-bit lanes. Named accumulators, so that they
// live in registers.
TRICHROME_CPU_BODY void narrow_block(const uint8_t* const* rows, const Sums& s, int k, bool one,
                                     uint8_t* out) {
    const Short16 zero = {};
    Short16 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int g = 0; g < s.groups; ++g) {
        Short16 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int t = s.first[g]; t < s.first[g + 1]; ++t) {
            const uint8_t* p = rows[s.grouped[t].row] + s.grouped[t].offset + k;
            add_bytes(p, a0);
            if (one) continue;
            add_bytes(p + 16, a1);
            add_bytes(p + 32, a2);
            add_bytes(p + 48, a3);
        }
        Short16 q;
        fill_lanes(q, static_cast<short>(s.weight[g]));
        s0 += a0 * q;
        s1 += a1 * q;
        s2 += a2 * q;
        s3 += a3 * q;
    }
    store_narrow(s0, s.shift, out + k);
    if (one) return;
    store_narrow(s1, s.shift, out + k + 16);
    store_narrow(s2, s.shift, out + k + 32);
    store_narrow(s3, s.shift, out + k + 48);
}

// 16 channels from k, in 32-bit lanes.
TRICHROME_CPU_BODY void wide_block(const uint8_t* const* rows, const Sums& s, int k, uint8_t* out) {
    const Lane8i zero = {0, 0, 0, 0, 0, 0, 0, 0};
    Lane8i s0 = zero, s1 = zero;
    for (int g = 0; g < s.groups; ++g) {
        Lane8i a0 = zero, a1 = zero;
        for (int t = s.first[g]; t < s.first[g + 1]; ++t) {
            Lane8i low, high;
            widen(rows[s.grouped[t].row] + s.grouped[t].offset + k, low, high);
            a0 += low;
            a1 += high;
        }
        s0 += a0 * s.weight[g];
        s1 += a1 * s.weight[g];
    }
    limit_lanes(s0, 0, (256 << s.shift) - 1);
    limit_lanes(s1, 0, (256 << s.shift) - 1);
    store_bytes(s0 >> s.shift, s1 >> s.shift, out + k);
}

TRICHROME_CPU_BODY void integer_row_body(const uint8_t* const* rows, const Sums& s, bool narrow,
                                         int width, uint8_t* out) {
    int k = 0;
    if (narrow) {
        for (; k + 64 <= width; k += 64) narrow_block(rows, s, k, false, out);
        for (; k + 16 <= width; k += 16) narrow_block(rows, s, k, true, out);
    } else {
        for (; k + 16 <= width; k += 16) wide_block(rows, s, k, out);
    }
    for (; k < width; ++k) {
        int sum = 0;
        for (int g = 0; g < s.groups; ++g) {
            int a = 0;
            for (int t = s.first[g]; t < s.first[g + 1]; ++t)
                a += rows[s.grouped[t].row][s.grouped[t].offset + k];
            sum += a * s.weight[g];
        }
        out[k] = clamped(std::max(sum, 0) >> s.shift);
    }
}
TRICHROME_CPU_VERSIONS(void, integer_row,
                       (const uint8_t* const* rows, const Sums& s, bool narrow, int width,
                        uint8_t* out),
                       (rows, s, narrow, width, out))

TRICHROME_CPU_BODY void store_doubles(const Lane4& a0, const Lane4& a1, const Lane4& a2,
                                      const Lane4& a3, uint8_t* out) {
    Lane4i r0, r1, r2, r3;
    truncate_lanes(a0, r0, 0, 255);
    truncate_lanes(a1, r1, 0, 255);
    truncate_lanes(a2, r2, 0, 255);
    truncate_lanes(a3, r3, 0, 255);
    store_bytes(__builtin_shufflevector(r0, r1, 0, 1, 2, 3, 4, 5, 6, 7),
                __builtin_shufflevector(r2, r3, 0, 1, 2, 3, 4, 5, 6, 7), out);
}

// The plain sums over rows of doubles, 32 channels a block in eight named accumulators.
TRICHROME_CPU_BODY void double_row_body(const double* const* rows, const Sums& s, int width,
                                        uint8_t* out) {
    int k = 0;
    for (; k + 32 <= width; k += 32) {
        Lane4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        add_taps_32(rows, s.taps, s.tap_count, k, a0, a1, a2, a3, a4, a5, a6, a7);
        store_doubles(a0, a1, a2, a3, out + k);
        store_doubles(a4, a5, a6, a7, out + k + 16);
    }
    for (; k < width; ++k) {
        double sum = 0.0;
        for (int t = 0; t < s.tap_count; ++t)
            sum += rows[s.taps[t].row][s.taps[t].offset + k] * s.taps[t].weight;
        out[k] = clamped(TruncateToInt(sum));
    }
}
TRICHROME_CPU_VERSIONS(void, double_row,
                       (const double* const* rows, const Sums& s, int width, uint8_t* out),
                       (rows, s, width, out))

TRICHROME_CPU_BODY void bytes_to_doubles_body(const uint8_t* bytes, std::size_t count,
                                              double* out) {
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        Lane8i low, high;
        widen(bytes + k, low, high);
        const Lane4 d0 =
            __builtin_convertvector(__builtin_shufflevector(low, low, 0, 1, 2, 3), Lane4);
        const Lane4 d1 =
            __builtin_convertvector(__builtin_shufflevector(low, low, 4, 5, 6, 7), Lane4);
        const Lane4 d2 =
            __builtin_convertvector(__builtin_shufflevector(high, high, 0, 1, 2, 3), Lane4);
        const Lane4 d3 =
            __builtin_convertvector(__builtin_shufflevector(high, high, 4, 5, 6, 7), Lane4);
        TRICHROME_STORE(out + k, d0);
        TRICHROME_STORE(out + k + 4, d1);
        TRICHROME_STORE(out + k + 8, d2);
        TRICHROME_STORE(out + k + 12, d3);
    }
    for (; k < count; ++k) out[k] = bytes[k];
}
TRICHROME_CPU_VERSIONS(void, bytes_to_doubles,
                       (const uint8_t* bytes, std::size_t count, double* out), (bytes, count, out))

}  // namespace

ByteCorrelation::ByteCorrelation(const Matrix<double>& kernel)
    : kernel_rows_(kernel.n_rows), kernel_cols_(kernel.n_cols) {
    if (kernel_rows_ <= 0 || kernel_cols_ <= 0 || kernel_rows_ % 2 == 0 || kernel_cols_ % 2 == 0)
        return;
    odd_ = true;
    // A zero weight adds a signed zero to the plain sum, which changes no truncated result.
    for (int x = 0; x < kernel_rows_; ++x)
        for (int y = 0; y < kernel_cols_; ++y)
            if (kernel(x, y) != 0) taps_.push_back(KernelTap{x, y, kernel(x, y)});
    // The smallest e that makes every weight a whole multiple of 2^-e.
    std::vector<int> q;
    for (int e = 0; e <= 22 && shift_ < 0; ++e) {
        q.clear();
        double total = 0;
        for (const KernelTap& t : taps_) {
            const double scaled = std::ldexp(t.weight, e);
            if (!(std::fabs(scaled) <= 1 << 23) || scaled != std::trunc(scaled)) break;
            q.push_back(static_cast<int>(scaled));
            total += std::fabs(scaled);
        }
        if (q.size() < taps_.size()) continue;
        if (255 * total > 2147483647.0) break;
        shift_ = e;
        narrow_ = 255 * total <= 32767 && e <= 7;
    }
    if (shift_ < 0) return;
    // Taps of equal weight are added first and multiplied once.
    std::vector<bool> taken(taps_.size(), false);
    for (std::size_t t = 0; t < taps_.size(); ++t) {
        if (taken[t]) continue;
        group_weight_.push_back(q[t]);
        group_first_.push_back(static_cast<int>(grouped_.size()));
        for (std::size_t u = t; u < taps_.size(); ++u)
            if (!taken[u] && q[u] == q[t]) {
                taken[u] = true;
                grouped_.push_back(taps_[u]);
            }
    }
    group_first_.push_back(static_cast<int>(grouped_.size()));
}

bool ByteCorrelation::Applies(int n, int m) const {
    return odd_ && n > 0 && m > 0 && (kernel_rows_ - 1) / 2 <= n && (kernel_cols_ - 1) / 2 <= m;
}

void ByteCorrelation::Run(int n, int m, int step, const ByteRowReader& read, uint8_t* out) const {
    const int kh = kernel_rows_;
    const int row_border = (kh - 1) / 2, col_border = (kernel_cols_ - 1) / 2;
    const int ext_cols = m + 2 * col_border;
    const std::size_t row_channels = static_cast<std::size_t>(ext_cols) * step;
    const std::size_t width = static_cast<std::size_t>(m) * step;
    std::vector<int> border_columns;
    for (int k = 0; k < ext_cols; ++k)
        if (k < col_border || k >= col_border + m) border_columns.push_back(k);
    // Extended row ext_row of the picture into row (row_channels bytes).
    const auto extended_row = [&](int ext_row, uint8_t* row) {
        const std::size_t s = static_cast<std::size_t>(step);
        uint8_t* inside = row + col_border * s;
        const uint8_t* source = read(mirrored_index(ext_row, row_border, n), inside);
        if (source != inside) std::memcpy(inside, source, width);
        for (int k : border_columns)
            std::memcpy(row + k * s, row + (col_border + mirrored_index(k, col_border, m)) * s, s);
    };

    const auto ring_taps = [&](const std::vector<KernelTap>& taps) {
        std::vector<Tap> in_rows;
        for (const KernelTap& t : taps) in_rows.push_back(Tap{t.row, t.column * step, t.weight});
        return in_rows;
    };
    const std::vector<Tap> taps = ring_taps(taps_), grouped = ring_taps(grouped_);
    const Sums sums{taps.data(),
                    static_cast<int>(taps.size()),
                    grouped.data(),
                    group_first_.data(),
                    group_weight_.data(),
                    static_cast<int>(group_weight_.size()),
                    shift_};

    // The last kh extended rows, in turn: ring row r holds extended rows r, r + kh, ...
    // As bytes for the integer sums, as doubles otherwise.
    const bool integer = shift_ >= 0;
    std::vector<uint8_t> bytes((integer ? kh : 1) * row_channels);
    std::vector<double> doubles(integer ? 0 : kh * row_channels);
    const auto load = [&](int ext_row) {
        const std::size_t place = static_cast<std::size_t>(ext_row % kh) * row_channels;
        if (integer) {
            extended_row(ext_row, bytes.data() + place);
        } else {
            extended_row(ext_row, bytes.data());
            bytes_to_doubles(bytes.data(), row_channels, doubles.data() + place);
        }
    };
    for (int x = 0; x < kh - 1; ++x) load(x);
    std::vector<const uint8_t*> byte_rows(kh);
    std::vector<const double*> double_rows(kh);
    for (int i = 0; i < n; ++i) {
        load(i + kh - 1);
        uint8_t* result = out + i * width;
        for (int x = 0; x < kh; ++x) {
            const std::size_t place = static_cast<std::size_t>((i + x) % kh) * row_channels;
            if (integer)
                byte_rows[x] = bytes.data() + place;
            else
                double_rows[x] = doubles.data() + place;
        }
        if (integer)
            integer_row(byte_rows.data(), sums, narrow_, static_cast<int>(width), result);
        else
            double_row(double_rows.data(), sums, static_cast<int>(width), result);
    }
}
