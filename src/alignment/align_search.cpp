// Oracle: the literal loops of tests/reference/align_reference.cpp, over every value a
// 16-bit plane holds and beyond; pinned by AlignFilter.AgreesWithReference and the
// AlignSearch tests against the reference.
#include "align_search.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>

#include "cpu_dispatch.h"
#include "error.h"
#include "resize.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ALIGN_SEARCH_X86 1
#endif

namespace align_search {

namespace {

const Pixel* pixel_row(const Image& image, int row) { return image.row_data(row); }

int64_t squared_difference_sum_plain(const int16_t* a, const int16_t* b, std::size_t n) {
    int64_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const int d = a[k] - b[k];
        sum += d * d;
    }
    return sum;
}

#ifdef ALIGN_SEARCH_X86
// madd adds two squares of at most 255^2 each into a 32-bit lane: 8192 such steps stay
// below 2^31, so the lanes go to 64 bits after every block of 8192.
constexpr std::size_t kStepsPerBlock = 8192;

// One kernel per vector width, written once: d = a - b in 16-bit lanes, madd adds
// the squares of neighbouring lanes into 32-bit lanes, which go to the 64-bit sum
// after each block.
#define TRICHROME_SSD_KERNEL(name, isa, lanes16, vec, zero, load, sub, madd, add, store)           \
    __attribute__((target(isa))) int64_t name(const int16_t* a, const int16_t* b, std::size_t n) { \
        int64_t sum = 0;                                                                           \
        std::size_t k = 0;                                                                         \
        while (n - k >= (lanes16)) {                                                               \
            const std::size_t stop =                                                               \
                k + std::min(kStepsPerBlock, (n - k) / (lanes16)) * (lanes16);                     \
            vec acc = zero();                                                                      \
            for (; k < stop; k += (lanes16)) {                                                     \
                const vec d = sub(load(a + k), load(b + k));                                       \
                acc = add(acc, madd(d, d));                                                        \
            }                                                                                      \
            alignas(sizeof(vec)) int32_t lanes[sizeof(vec) / sizeof(int32_t)];                     \
            store(lanes, acc);                                                                     \
            for (int32_t lane : lanes) sum += lane;                                                \
        }                                                                                          \
        return sum + squared_difference_sum_plain(a + k, b + k, n - k);                            \
    }

inline __m128i load128(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store128(int32_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
TRICHROME_SSD_KERNEL(squared_difference_sum_sse2, "sse2", 8, __m128i, _mm_setzero_si128, load128,
                     _mm_sub_epi16, _mm_madd_epi16, _mm_add_epi32, store128)

__attribute__((target("avx2"))) inline __m256i load256(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void store256(int32_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
TRICHROME_SSD_KERNEL(squared_difference_sum_avx2, "avx2", 16, __m256i, _mm256_setzero_si256,
                     load256, _mm256_sub_epi16, _mm256_madd_epi16, _mm256_add_epi32, store256)

TRICHROME_SSD_KERNEL(squared_difference_sum_avx512, "avx512bw", 32, __m512i, _mm512_setzero_si512,
                     _mm512_loadu_si512, _mm512_sub_epi16, _mm512_madd_epi16, _mm512_add_epi32,
                     _mm512_store_si512)

#undef TRICHROME_SSD_KERNEL
#endif

}  // namespace

namespace {

// Least and greatest of value(element) over an n x m grid whose row r is row(r).
template <typename RowOf, typename Value>
RedRange range_of(int n, int m, const RowOf& row, const Value& value) {
    if (n <= 0 || m <= 0) return RedRange{};
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
    for (int r = 0; r < n; ++r) {
        const auto elements = row(r);
        for (int c = 0; c < m; ++c) {
            const int v = value(elements[c]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    return RedRange{lo, hi};
}

}  // namespace

RedRange channel_range(const Image& image, int Pixel::*channel) {
    return range_of(
        image.n_rows, image.n_cols, [&](int r) { return pixel_row(image, r); },
        [channel](const Pixel& p) { return p.*channel; });
}

RedRange red_range(const Image& image) { return channel_range(image, &Pixel::r); }

RedRange red_range(const Plane& plane) {
    return range_of(
        plane.rows, plane.cols, [&](int r) { return plane.row(r); },
        [](int16_t v) { return static_cast<int>(v); });
}

namespace {

// blend[k] = upper[k] x near + lower[k] x far: the expression of the general loop below
// (a 16-bit value converts to double exactly), a plain loop that each processor's version
// vectorises.
TRICHROME_CPU_BODY void blend_plane_rows_body(const int16_t* upper, const int16_t* lower,
                                              double near, double far, std::size_t count,
                                              double* blend) {
    for (std::size_t k = 0; k < count; ++k)
        blend[k] = static_cast<double>(upper[k]) * near + static_cast<double>(lower[k]) * far;
}
TRICHROME_CPU_VERSIONS(void, blend_plane_rows,
                       (const int16_t* upper, const int16_t* lower, double near, double far,
                        std::size_t count, double* blend),
                       (upper, lower, near, far, count, blend))

// Step for step ResizeOp::BilinearInterpolation on the red values of an n x m grid
// whose row r is row(r) (Pixels or 16-bit values), through the same samples.
template <typename RowOf>
Plane scaled_plane(int n, int m, const RowOf& row, double scale) {
    Plane plane;
    plane.rows = scaled_size(n, scale);
    plane.cols = scaled_size(m, scale);
    plane.values = Matrix<int16_t>(plane.rows, plane.cols);
    // Same size: the grid itself.
    if (plane.rows == n && plane.cols == m) {
        for (int r = 0; r < n; ++r) {
            const auto src = row(r);
            int16_t* dst = plane.values.row_data(r);
            for (int c = 0; c < m; ++c) dst[c] = static_cast<int16_t>(red_value(src[c]));
        }
        return plane;
    }
    // An enlargement leaves a black frame.
    const int frame = bilinear_frame(scale);
    if (frame > 0)
        std::fill_n(plane.values.data(), static_cast<std::size_t>(plane.rows) * plane.cols,
                    int16_t{0});
    const int rows = plane.rows - 2 * frame, cols = plane.cols - 2 * frame;
    if (rows <= 0 || cols <= 0) return plane;

    // Each output pixel blends two grid columns of the two grid rows around it; the
    // blend along the rows depends on the grid column only, so it is made once per grid
    // column in use and shared by the output columns, whose samples index `used` (the
    // right neighbour is the next).
    std::vector<BilinearSample> columns;
    std::vector<int> used;
    for (const BilinearSample& s : bilinear_samples(scale, frame, cols)) {
        // Grid columns come in ascending order.
        if (used.empty() || used.back() != s.index) used.push_back(s.index);
        columns.push_back(BilinearSample{static_cast<int>(used.size()) - 1, s.near, s.far});
        used.push_back(s.index + 1);
    }
    // From a shrink by 1/2 on every grid column is in use: those blends are then a plain
    // loop over the two rows.
    bool contiguous = true;
    for (std::size_t k = 1; k < used.size(); ++k)
        contiguous = contiguous && used[k] == used[k - 1] + 1;
    std::vector<double> blend(used.size());
    // The blend along the rows of the grid columns in use: a plain loop over two plane
    // rows when those columns are contiguous.
    const auto blend_grid_rows = [&](const auto upper, const auto lower, const BilinearSample& s) {
        if constexpr (std::is_same_v<decltype(upper), const int16_t* const>) {
            if (contiguous) {
                blend_plane_rows(upper + used.front(), lower + used.front(), s.near, s.far,
                                 used.size(), blend.data());
                return;
            }
        }
        for (std::size_t k = 0; k < used.size(); ++k)
            blend[k] = red_value(upper[used[k]]) * s.near + red_value(lower[used[k]]) * s.far;
    };
    const std::vector<BilinearSample> row_samples = bilinear_samples(scale, frame, rows);
    for (int p = 0; p < rows; ++p) {
        const BilinearSample& s = row_samples[static_cast<std::size_t>(p)];
        blend_grid_rows(row(s.index), row(s.index + 1), s);
        blend_channel_columns(blend.data(), columns.data(), cols,
                              plane.values.row_data(frame + p) + frame);
    }
    return plane;
}

}  // namespace

Plane scaled_red_plane(const Image& image, double scale) {
    return scaled_plane(
        image.n_rows, image.n_cols, [&](int r) { return pixel_row(image, r); }, scale);
}

Plane scaled_red_plane(const Plane& plane, double scale) {
    return scaled_plane(
        plane.rows, plane.cols, [&](int r) { return plane.row(r); }, scale);
}

const int16_t* LevelRows::segment(int r, int col, int count, int16_t* buffer) const {
    if (plane_) return plane_->row(r) + col;
    const Pixel* src = pixel_row(*image_, r) + col;
    for (int c = 0; c < count; ++c) buffer[c] = static_cast<int16_t>(src[c].r);
    return buffer;
}

std::vector<SquaredDifferenceSum> squared_difference_sum_kernels() {
    std::vector<SquaredDifferenceSum> kernels;
#ifdef ALIGN_SEARCH_X86
    if (__builtin_cpu_supports("avx512bw")) kernels.push_back(squared_difference_sum_avx512);
    if (__builtin_cpu_supports("avx2")) kernels.push_back(squared_difference_sum_avx2);
    kernels.push_back(squared_difference_sum_sse2);
#endif
    kernels.push_back(squared_difference_sum_plain);
    return kernels;
}

int64_t squared_difference_sum(const int16_t* a, const int16_t* b, std::size_t n) {
    static const SquaredDifferenceSum kernel = squared_difference_sum_kernels().front();
    return kernel(a, b, n);
}

namespace {

// Walks the rows of B top to bottom with the 2 range + 1 rows of A that candidates pair
// with the current one (A row b + i for B row b), each row fetched once.
class RowWindow {
  public:
    RowWindow(const LevelRows& level, int range, int first_row, int first_col, int second_row,
              int second_col, int row_size, int col_size, bool track_spread)
        : track_spread_(track_spread),
          level_(level),
          range_(range),
          side_(2 * range + 1),
          first_row_(first_row),
          first_col_(first_col),
          second_row_(second_row),
          second_col_(second_col),
          row_size_(row_size),
          col_size_(col_size),
          buffer_(static_cast<std::size_t>(side_ + 1) * col_size),
          a_rows_(static_cast<std::size_t>(side_)) {}

    // Moves to B row b (0, 1, 2, ... in turn) and returns it.
    const int16_t* advance(int b) {
        for (int a = b == 0 ? 0 : b + range_; a <= std::min(b + range_, row_size_ - 1); ++a) {
            const std::size_t slot = static_cast<std::size_t>(a % side_);
            a_rows_[slot] = level_.segment(first_row_ + a, first_col_, col_size_,
                                           buffer_.data() + slot * col_size_);
            note(a_rows_[slot]);
        }
        const int16_t* b_row =
            level_.segment(second_row_ + b, second_col_, col_size_,
                           buffer_.data() + static_cast<std::size_t>(side_) * col_size_);
        note(b_row);
        return b_row;
    }
    // Largest difference between the values of the rows fetched so far (when tracked).
    int spread() const { return track_spread_ ? hi_ - lo_ : 0; }
    // A row a, within range of the current B row.
    const int16_t* a_row(int a) const { return a_rows_[static_cast<std::size_t>(a % side_)]; }

  private:
    void note(const int16_t* row) {
        if (!track_spread_) return;
        int lo = lo_, hi = hi_;
        for (int y = 0; y < col_size_; ++y) {
            lo = std::min<int>(lo, row[y]);
            hi = std::max<int>(hi, row[y]);
        }
        lo_ = lo;
        hi_ = hi;
    }

    const bool track_spread_;
    const LevelRows& level_;
    const int range_, side_;
    const int first_row_, first_col_, second_row_, second_col_, row_size_, col_size_;
    std::vector<int16_t> buffer_;
    std::vector<const int16_t*> a_rows_;
    int lo_ = std::numeric_limits<int>::max();
    int hi_ = std::numeric_limits<int>::min();
};

}  // namespace

namespace {

// Every candidate (i, j) of a search within -range..range, with its overlap area and
// its exact integer sum of squared differences S.
class CandidateSums {
  public:
    CandidateSums(int range, int row_size, int col_size)
        : range_(range),
          side_(2 * range + 1),
          row_size_(row_size),
          col_size_(col_size),
          sums_(static_cast<std::size_t>(side_) * side_, 0) {}
    int range() const { return range_; }
    int64_t& at(int i, int j) { return sums_[index(i, j)]; }
    int64_t at(int i, int j) const { return sums_[index(i, j)]; }
    long long area(int i, int j) const {
        return static_cast<long long>(row_size_ - std::abs(i)) * (col_size_ - std::abs(j));
    }

  private:
    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>(i + range_) * side_ + static_cast<std::size_t>(j + range_);
    }
    int range_, side_, row_size_, col_size_;
    std::vector<int64_t> sums_;
};

// A candidate still in the running, with its score summed term by term.
struct Contender {
    int i, j;
    long double deviation;
    double term[256];  // fl(d^2 / area) by |d|
};

// Phase 1: the integer sums of every candidate, one walk over the rows. Nothing when the
// values fetched lie more than 255 apart, beyond what the integer sums hold.
std::optional<CandidateSums> integer_sums(const LevelRows& level, int range, int first_row,
                                          int first_col, int second_row, int second_col,
                                          int row_size, int col_size) {
    CandidateSums sums(range, row_size, col_size);
    // Rows are checked only when the level's values are not known to lie close enough.
    RowWindow window(level, range, first_row, first_col, second_row, second_col, row_size, col_size,
                     level.spread() > 255);
    for (int b = 0; b < row_size; ++b) {
        const int16_t* b_row = window.advance(b);
        if (window.spread() > 255) return std::nullopt;
        for (int i = std::max(-range, -b); i <= std::min(range, row_size - 1 - b); ++i) {
            const int16_t* a_row = window.a_row(b + i);
            for (int j = -range; j <= range; ++j) {
                const int q = std::max(0, -j);
                sums.at(i, j) += squared_difference_sum(
                    a_row + q + j, b_row + q, static_cast<std::size_t>(col_size - std::abs(j)));
            }
        }
    }
    return sums;
}

// Candidate (i, j) pairs rectangle-local A row b + i with B row b and A column q + j
// with B column q. Its score E, the sum over the overlap of fl(d^2 / area) in extended
// precision, is close to the exact mean T = S / area of the integer sum of squares S:
//   each term carries a relative error of at most u (unit roundoff of double), and
//   recursive summation of N <= area non-negative terms adds at most
//   gamma(N - 1) = (N - 1) v / (1 - (N - 1) v) <= 4/3 area v of their sum (v the unit
//   roundoff of long double, area v <= 1/8 here), so |E - T| <= (u + 2 area v) T.
// rho below is four times that bound; the spare three quarters cover the rounding of the
// few operations that compute the bounds themselves.
long double relative_error_bound(long long area) {
    return 4 * area * std::numeric_limits<long double>::epsilon() +
           2 * std::numeric_limits<double>::epsilon();
}

// Phase 2: the bounds. A candidate whose lower bound T (1 - rho) lies above the least
// upper bound T' (1 + rho') of any candidate scores strictly more than the minimum, so
// it can be neither the minimum nor, with ties going to the earliest candidate, the one
// picked. The others, in scan order, are the contenders; all candidates are when a
// bound is too loose to hold (`bounds_hold` false).
std::vector<Contender> contenders(const CandidateSums& sums, bool& bounds_hold) {
    const int range = sums.range();
    long double least_upper = std::numeric_limits<long double>::infinity();
    bounds_hold = true;
    for (int i = -range; i <= range; ++i)
        for (int j = -range; j <= range; ++j) {
            const long long area = sums.area(i, j);
            const long double rho = relative_error_bound(area);
            if (rho > 0.0625L) bounds_hold = false;
            least_upper =
                std::min(least_upper, static_cast<long double>(sums.at(i, j)) / area * (1 + rho));
        }
    std::vector<Contender> out;
    for (int i = -range; i <= range; ++i)
        for (int j = -range; j <= range; ++j) {
            const long long area = sums.area(i, j);
            if (bounds_hold &&
                static_cast<long double>(sums.at(i, j)) / area * (1 - relative_error_bound(area)) >
                    least_upper)
                continue;
            Contender c;
            c.i = i;
            c.j = j;
            c.deviation = 0;
            for (int d = 0; d < 256; ++d)
                c.term[d] = static_cast<double>(d * d) / static_cast<double>(area);
            out.push_back(c);
        }
    return out;
}

// Phase 3: each contender's score summed term by term as literal_search sums it, row
// after row, each row from left to right. Without any difference every term is an exact
// 0 and nothing needs summing.
void sum_terms(const LevelRows& level, const CandidateSums& sums, int first_row, int first_col,
               int second_row, int second_col, int row_size, int col_size,
               std::vector<Contender>& contenders) {
    const bool any_difference = std::any_of(contenders.begin(), contenders.end(),
                                            [&](const Contender& c) { return sums.at(c.i, c.j); });
    if (!any_difference) return;
    RowWindow window(level, sums.range(), first_row, first_col, second_row, second_col, row_size,
                     col_size, false);
    for (int b = 0; b < row_size; ++b) {
        const int16_t* b_row = window.advance(b);
        for (Contender& c : contenders) {
            const int a = b + c.i;
            if (a < 0 || a >= row_size || sums.at(c.i, c.j) == 0) continue;
            const int q = std::max(0, -c.j);
            const int16_t* x = window.a_row(a) + q + c.j;
            const int16_t* y = b_row + q;
            const int width = col_size - std::abs(c.j);
            long double sum = c.deviation;
            for (int k = 0; k < width; ++k) sum += c.term[std::abs(x[k] - y[k])];
            c.deviation = sum;
        }
    }
}

// Phase 4: the search's own strict comparison, in scan order, from the starting 100000.
Offset least_deviation(const std::vector<Contender>& contenders) {
    long double minimal_deviation = 100000;
    Offset picture_shift{0, 0};
    for (const Contender& c : contenders)
        if (c.deviation < minimal_deviation) {
            minimal_deviation = c.deviation;
            picture_shift = Offset{c.i, c.j};
        }
    return picture_shift;
}

}  // namespace

Offset best_shift(const LevelRows& level, int range, int first_row, int first_col, int second_row,
                  int second_col, int row_size, int col_size) {
    const std::optional<CandidateSums> sums = integer_sums(
        level, range, first_row, first_col, second_row, second_col, row_size, col_size);
    if (!sums) {
        std::vector<int16_t> buffers(2 * static_cast<std::size_t>(level.cols()));
        return literal_search(
            [&](int r, int k) {
                return level.segment(r, 0, level.cols(), buffers.data() + k * level.cols());
            },
            range, first_row, first_col, second_row, second_col, row_size, col_size);
    }
    bool bounds_hold = false;
    std::vector<Contender> in_running = contenders(*sums, bounds_hold);
    // A lone contender holds the minimum; it is picked when its score lies below the
    // starting 100000, which its upper bound settles without summing.
    if (in_running.size() == 1 && bounds_hold) {
        const Contender& c = in_running.front();
        const long long area = sums->area(c.i, c.j);
        if (static_cast<long double>(sums->at(c.i, c.j)) / area * (1 + relative_error_bound(area)) <
            100000)
            return Offset{c.i, c.j};
    }
    sum_terms(level, *sums, first_row, first_col, second_row, second_col, row_size, col_size,
              in_running);
    return least_deviation(in_running);
}

}  // namespace align_search
