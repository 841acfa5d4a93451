#pragma once

// The exhaustive search of AlignFilterOp on compact planes of the red component,
// the only component the matching reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io.h"

namespace align_search {

// A displacement of rectangle B against rectangle A: B's pixel (p, q) lines up with A's
// pixel (p + rows, q + cols).
struct Offset {
    int rows;
    int cols;
    bool operator==(const Offset&) const = default;
};

// One channel of an image, row-major, in 16 bits: the red components that the
// matching reads, or the blue ones that sub-pixel mode composes from.
struct Plane {
    int rows = 0;
    int cols = 0;
    // Matrix storage: a big plane comes on populated huge pages, which spares the
    // page faults of fresh memory; a plane's creator writes every value.
    Matrix<int16_t> values;
    const int16_t* row(int r) const { return values.row_data(r); }
};

// Least and greatest red component of an image (both 0 for no pixels).
struct RedRange {
    int lo = 0;
    int hi = 0;
    // True when 16 bits hold every value and every bilinear blend of them.
    bool fits_plane() const { return lo >= -16384 && hi <= 16383; }
    // Where bilinear blends of the values lie. A blend is a convex combination, off
    // through rounding by far less than 1, truncated toward zero: it stays within
    // lo..hi except that it may fall to lo - 1 when lo > 0, or rise to hi + 1 when
    // hi < 0 (never both).
    RedRange blends() const { return RedRange{lo > 0 ? lo - 1 : lo, hi < 0 ? hi + 1 : hi}; }
    // How far apart two bilinear blends of the values can be.
    int blend_spread() const { return blends().hi - blends().lo; }
};

// The range of one channel of `image` (contiguous rows).
RedRange channel_range(const Image& image, int Pixel::*channel);
// The range of the red components of `image` (contiguous rows).
RedRange red_range(const Image& image);
// The range of the values of a plane.
RedRange red_range(const Plane& plane);

// The red component of ResizeOp(scale).BilinearInterpolation(image), the same
// arithmetic on that component alone. `image` has contiguous rows, its RedRange fits
// a plane.
Plane scaled_red_plane(const Image& image, double scale);
// The same on the values of a plane.
Plane scaled_red_plane(const Plane& plane, double scale);

// The red component of one pyramid level, row by row: a plane, or an image (contiguous
// rows, its RedRange fits a plane) whose rows are read as they are needed, which spares
// a copy. `spread`, when known, bounds the difference of any two values.
class LevelRows {
  public:
    static constexpr int kUnknownSpread = 1 << 30;
    explicit LevelRows(const Plane& plane, int spread = kUnknownSpread)
        : plane_(&plane), spread_(spread) {}
    explicit LevelRows(const Image& image, int spread = kUnknownSpread)
        : image_(&image), spread_(spread) {}
    int rows() const { return plane_ ? plane_->rows : image_->n_rows; }
    int cols() const { return plane_ ? plane_->cols : image_->n_cols; }
    int spread() const { return spread_; }
    // Values col .. col + count - 1 of row r: straight from a plane, or copied into
    // buffer (count values) from an image.
    const int16_t* segment(int r, int col, int count, int16_t* buffer) const;

  private:
    const Plane* plane_ = nullptr;
    const Image* image_ = nullptr;
    int spread_;
};

// AlignFilterOp::RootMeanSquareDeviation on a level. The caller has checked that both
// rectangles lie inside the level and that every candidate keeps an overlap.
Offset best_shift(const LevelRows& level, int range, int first_row, int first_col, int second_row,
                  int second_col, int row_size, int col_size);

// Sum of squared differences of two rows of n values whose differences lie in
// -255..255, exact in 64 bits.
int64_t squared_difference_sum(const int16_t* a, const int16_t* b, std::size_t n);

// Every implementation of squared_difference_sum this processor runs, the one in use
// first, so that each can be checked against the others.
using SquaredDifferenceSum = int64_t (*)(const int16_t*, const int16_t*, std::size_t);
std::vector<SquaredDifferenceSum> squared_difference_sum_kernels();

inline long long red_value(const Pixel& p) { return p.r; }
inline long long red_value(int16_t v) { return v; }

// The literal search: every candidate's score summed term by term, in extended
// precision. For values that spread too far for the integer sums of best_shift.
// row_of(r, k) points at row r (k = 0 for rectangle A, 1 for B: the two rows in use
// may live in separate buffers).
template <typename RowOf>
Offset literal_search(RowOf row_of, int range, int first_row, int first_col, int second_row,
                      int second_col, int row_size, int col_size) {
    long double minimal_deviation = 100000;
    Offset picture_shift{0, 0};
    for (int i = -range; i <= range; ++i) {
        const int a_row = first_row + std::max(i, 0);
        const int b_row = second_row + std::max(-i, 0);
        const int height = row_size - std::abs(i);
        for (int j = -range; j <= range; ++j) {
            const int a_col = first_col + std::max(j, 0);
            const int b_col = second_col + std::max(-j, 0);
            const int width = col_size - std::abs(j);
            const double area = static_cast<double>(static_cast<long long>(height) * width);
            long double new_deviation = 0;
            for (int x = 0; x < height; ++x) {
                const auto a = row_of(a_row + x, 0) + a_col;
                const auto b = row_of(b_row + x, 1) + b_col;
                for (int y = 0; y < width; ++y) {
                    const long long d = red_value(a[y]) - red_value(b[y]);
                    new_deviation += static_cast<double>(d * d) / area;
                }
            }
            if (new_deviation < minimal_deviation) {
                minimal_deviation = new_deviation;
                picture_shift = Offset{i, j};
            }
        }
    }
    return picture_shift;
}

}  // namespace align_search
