#include "plate_resample.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "cpu_dispatch.h"
#include "error.h"
#include "lanes.h"

BlueArea covered_area(int rows, int cols, const std::vector<PlateTransform>& transforms) {
    const char* const too_small = "image is too small to align";
    // Rows top..bottom and columns left..right, both ends included.
    int top = 0, bottom = rows - 1, left = 0, right = cols - 1;
    // The plates' rectangles are convex and the maps affine: a rectangle lies inside
    // when its corners do. Each corner outside moves the side that brings it back the
    // most; sides only move inward, so this ends.
    bool moved = true;
    while (moved) {
        if (top > bottom || left > right) throw Error(too_small);
        moved = false;
        for (const PlateTransform& t : transforms) {
            // Each side can only pull its corners back when the map keeps directions.
            if (!(t.m[0][0] > 0.5 && t.m[1][1] > 0.5)) throw Error(too_small);
            for (int corner = 0; corner < 4; ++corner) {
                const PlatePoint p = t.apply(corner < 2 ? top : bottom, corner % 2 ? right : left);
                // Steps of whole pixels, at least one, of the side that moves p most.
                const auto steps = [](double excess, double rate) {
                    return std::max(1, static_cast<int>(std::ceil(excess / rate)));
                };
                if (p.row < 0) {
                    top += steps(-p.row, t.m[0][0]);
                } else if (p.row > rows - 1) {
                    bottom -= steps(p.row - (rows - 1), t.m[0][0]);
                } else if (p.col < 0) {
                    left += steps(-p.col, t.m[1][1]);
                } else if (p.col > cols - 1) {
                    right -= steps(p.col - (cols - 1), t.m[1][1]);
                } else {
                    continue;
                }
                moved = true;
                if (top > bottom || left > right) throw Error(too_small);
            }
        }
    }
    return BlueArea{top, left, bottom - top + 1, right - left + 1};
}

PlateStack stacked_plates(const Image& plates) {
    PlateStack stack;
    stack.image = &plates;
    stack.rows = plates.n_rows / 3;
    stack.cols = plates.n_cols;
    for (int k = 0; k < 3; ++k) stack.top[k] = k * stack.rows;
    return stack;
}

namespace {

// A plate's sample as a double: the blue component of a pixel, a float or a double.
inline double sample_value(const Pixel& p) { return p.b; }
inline double sample_value(float v) { return v; }
inline double sample_value(double v) { return v; }

typedef long long Lane2l __attribute__((vector_size(16)));
typedef float Lane4f __attribute__((vector_size(16)));

// Whether every lane of a Lane4i comparison's mask is set (a macro, as vectors do not
// cross function calls); read as two halves, which stays in registers.
#define TRICHROME_ALL_LANES(mask) \
    ((__builtin_bit_cast(Lane2l, mask)[0] & __builtin_bit_cast(Lane2l, mask)[1]) == -1)

// out[q] = bicubic_at of the plate of `rows` (its row pointers) at t(row, col + q), for
// q < count. Four neighbouring outputs go together, one a lane, when all their taps lie
// inside the plate: each lane takes the steps of bicubic_at on its own values (position,
// floor, weights, the sums in the same order), so it gives the same bits. Outputs near
// the edges, whose taps are mirrored, go one by one through bicubic_at itself.
template <typename Sample>
TRICHROME_CPU_BODY void bicubic_run_body(const Sample* const* rows, int plate_rows, int plate_cols,
                                         const PlateTransform& t, int row, int col, int count,
                                         double* out) {
    const auto one = [&](double r, double c) {
        return bicubic_at([rows](int y, int x) { return sample_value(rows[y][x]); }, plate_rows,
                          plate_cols, r, c);
    };
    int q = 0;
    const Lane4 zero = {};
    for (; q + 4 <= count; q += 4) {
        const double c = col + q;
        const Lane4 cols = {c, c + 1, c + 2, c + 3};
        const double r = row;
        const Lane4 pr = t.m[0][0] * r + t.m[0][1] * cols + t.m[0][2];
        const Lane4 pc = t.m[1][0] * r + t.m[1][1] * cols + t.m[1][2];
        // floor, exactly: truncation toward zero, one less where that rose.
        Lane4i ir = __builtin_convertvector(pr, Lane4i), ic = __builtin_convertvector(pc, Lane4i);
        Lane4 fr = __builtin_convertvector(ir, Lane4), fc = __builtin_convertvector(ic, Lane4);
        fr = fr > pr ? fr - 1 : fr;
        fc = fc > pc ? fc - 1 : fc;
        const Lane4i r0 = __builtin_convertvector(fr, Lane4i) - 1;
        const Lane4i c0 = __builtin_convertvector(fc, Lane4i) - 1;
        const Lane4i inside = (r0 >= 0) & (c0 >= 0) & (r0 + 3 < plate_rows) & (c0 + 3 < plate_cols);
        if (!TRICHROME_ALL_LANES(inside)) {
            for (int l = 0; l < 4; ++l) out[q + l] = one(pr[l], pc[l]);
            continue;
        }
        Lane4 wr[4], wc[4];
        keys_weights<Lane4>(pr - fr, wr);
        keys_weights<Lane4>(pc - fc, wc);
        Lane4 sum = zero;
        const Lane4i steps = {0, 1, 2, 3};
        const Lane4i one_band = (r0 == r0[0]) & (c0 == c0[0] + steps);
        if (TRICHROME_ALL_LANES(one_band)) {
            // The usual case: the four outputs read one band of rows, each its taps one
            // column right of the last's. Tap j of the four lanes is samples j..j+3 of the
            // row: four overlapping loads of doubles or floats, or the seven blue
            // components of pixels read once and shuffled. Every lane still sums its own
            // taps in the same order.
            for (int i = 0; i < 4; ++i) {
                const Sample* p = rows[r0[0] + i] + c0[0];
                Lane4 across = zero;
                if constexpr (std::is_same_v<Sample, double>) {
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j) {
                        Lane4 v;
                        TRICHROME_LOAD(v, p + j);
                        across += wc[j] * v;
                    }
                } else if constexpr (std::is_same_v<Sample, float>) {
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j) {
                        Lane4f v;
                        TRICHROME_LOAD(v, p + j);
                        across += wc[j] * __builtin_convertvector(v, Lane4);
                    }
                } else {
                    const Lane4i a = {p[0].b, p[1].b, p[2].b, p[3].b};
                    const Lane4i b = {p[4].b, p[5].b, p[6].b, p[6].b};
                    const Lane4 low = __builtin_convertvector(a, Lane4);
                    const Lane4 high = __builtin_convertvector(b, Lane4);
                    across += wc[0] * low;
                    across += wc[1] * __builtin_shufflevector(low, high, 1, 2, 3, 4);
                    across += wc[2] * __builtin_shufflevector(low, high, 2, 3, 4, 5);
                    across += wc[3] * __builtin_shufflevector(low, high, 3, 4, 5, 6);
                }
                sum += wr[i] * across;
            }
            TRICHROME_STORE(out + q, sum);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const Sample* p0 = rows[r0[0] + i] + c0[0];
            const Sample* p1 = rows[r0[1] + i] + c0[1];
            const Sample* p2 = rows[r0[2] + i] + c0[2];
            const Sample* p3 = rows[r0[3] + i] + c0[3];
            Lane4 across = zero;
            for (int j = 0; j < 4; ++j) {
                const Lane4 v = {sample_value(p0[j]), sample_value(p1[j]), sample_value(p2[j]),
                                 sample_value(p3[j])};
                across += wc[j] * v;
            }
            sum += wr[i] * across;
        }
        TRICHROME_STORE(out + q, sum);
    }
    for (; q < count; ++q) {
        const PlatePoint p = t.apply(row, col + q);
        out[q] = one(p.row, p.col);
    }
}

TRICHROME_CPU_BODY void bicubic_pixel_run_body(const Pixel* const* rows, int plate_rows,
                                               int plate_cols, const PlateTransform& t, int row,
                                               int col, int count, double* out) {
    bicubic_run_body(rows, plate_rows, plate_cols, t, row, col, count, out);
}

TRICHROME_CPU_BODY void bicubic_float_run_body(const float* const* rows, int plate_rows,
                                               int plate_cols, const PlateTransform& t, int row,
                                               int col, int count, double* out) {
    bicubic_run_body(rows, plate_rows, plate_cols, t, row, col, count, out);
}

TRICHROME_CPU_BODY void bicubic_double_run_body(const double* const* rows, int plate_rows,
                                                int plate_cols, const PlateTransform& t, int row,
                                                int col, int count, double* out) {
    bicubic_run_body(rows, plate_rows, plate_cols, t, row, col, count, out);
}

}  // namespace

TRICHROME_CPU_VERSIONS(void, bicubic_pixel_run,
                       (const Pixel* const* rows, int plate_rows, int plate_cols,
                        const PlateTransform& t, int row, int col, int count, double* out),
                       (rows, plate_rows, plate_cols, t, row, col, count, out))
TRICHROME_CPU_VERSIONS(void, bicubic_float_run,
                       (const float* const* rows, int plate_rows, int plate_cols,
                        const PlateTransform& t, int row, int col, int count, double* out),
                       (rows, plate_rows, plate_cols, t, row, col, count, out))

TRICHROME_CPU_VERSIONS(void, bicubic_double_run,
                       (const double* const* rows, int plate_rows, int plate_cols,
                        const PlateTransform& t, int row, int col, int count, double* out),
                       (rows, plate_rows, plate_cols, t, row, col, count, out))

void bicubic_run(const Pixel* const* rows, int plate_rows, int plate_cols, const PlateTransform& t,
                 int row, int col, int count, double* out) {
    bicubic_pixel_run(rows, plate_rows, plate_cols, t, row, col, count, out);
}

void bicubic_run(const float* const* rows, int plate_rows, int plate_cols, const PlateTransform& t,
                 int row, int col, int count, double* out) {
    bicubic_float_run(rows, plate_rows, plate_cols, t, row, col, count, out);
}

void bicubic_run(const double* const* rows, int plate_rows, int plate_cols, const PlateTransform& t,
                 int row, int col, int count, double* out) {
    bicubic_double_run(rows, plate_rows, plate_cols, t, row, col, count, out);
}

namespace {

// The blue components of one moved plate as doubles, for the composition: its taps then
// load four neighbouring values at once, where a row of pixels holds them 12 bytes
// apart and as ints. Only the band of rows that one blue row's taps reach is held, in a
// ring, each row converted when the band first reaches it.
class DoubleRows {
  public:
    DoubleRows(const PlateStack& plates, int k, const PlateTransform& t, const BlueArea& area)
        : plates_(plates),
          k_(k),
          t_(t),
          area_(area),
          rows_(static_cast<std::size_t>(plates.rows), nullptr) {
        int band = 1;
        for (int x = 0; x < area.rows; ++x) {
            const auto [lo, hi] = reach(area.top + x);
            band = std::max(band, hi - lo + 1);
        }
        slots_ = std::min(band, plates.rows);
        held_.assign(static_cast<std::size_t>(slots_), -1);
        values_.resize(static_cast<std::size_t>(slots_) * static_cast<std::size_t>(plates.cols));
    }

    // The row pointers, every row that blue row `row`'s taps read among them.
    const double* const* rows_for(int row) {
        const auto [lo, hi] = reach(row);
        for (int r = lo; r <= hi; ++r) {
            const int m = mirrored_index(r, 0, plates_.rows);
            if (m >= 0 && m < plates_.rows && rows_[static_cast<std::size_t>(m)] == nullptr)
                convert(m);
        }
        return rows_.data();
    }

  private:
    // The plate rows, before mirroring, that the taps of blue row `row` may read: a row
    // beyond each end of bicubic_at's four for safety. They are one band, within the
    // ring's size, so the mirrored rows too are distinct modulo it.
    std::pair<int, int> reach(int row) const {
        const double a = t_.apply(row, area_.left).row;
        const double b = t_.apply(row, area_.left + area_.cols - 1).row;
        return {static_cast<int>(std::floor(std::min(a, b))) - 2,
                static_cast<int>(std::floor(std::max(a, b))) + 3};
    }

    void convert(int r) {
        const std::size_t slot = static_cast<std::size_t>(r % slots_);
        if (held_[slot] >= 0) rows_[static_cast<std::size_t>(held_[slot])] = nullptr;
        held_[slot] = r;
        double* to = values_.data() + slot * static_cast<std::size_t>(plates_.cols);
        const Pixel* from = plates_.row(k_, r);
        for (int c = 0; c < plates_.cols; ++c) to[c] = from[c].b;
        rows_[static_cast<std::size_t>(r)] = to;
    }

    const PlateStack& plates_;
    int k_;
    const PlateTransform& t_;
    const BlueArea& area_;
    int slots_ = 1;
    std::vector<const double*> rows_;  // the converted rows, nullptr for the others
    std::vector<int> held_;            // the row each slot holds, -1 for none
    std::vector<double> values_;
};

}  // namespace

Image compose_transformed(const PlateStack& plates, const PlateTransform& green,
                          const PlateTransform& red, const BlueArea& area, int maxval) {
    DoubleRows green_rows(plates, 1, green, area), red_rows(plates, 2, red, area);
    Image dst(area.rows, area.cols);
    std::vector<double> g(static_cast<std::size_t>(area.cols)), r(g.size());
    // Rounded rather than truncated: truncation would darken the moved plates by half a
    // level against the copied blue one.
    const auto level = [maxval](double v) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(maxval)) + 0.5);
    };
    for (int x = 0; x < area.rows; ++x) {
        bicubic_run(green_rows.rows_for(area.top + x), plates.rows, plates.cols, green,
                    area.top + x, area.left, area.cols, g.data());
        bicubic_run(red_rows.rows_for(area.top + x), plates.rows, plates.cols, red, area.top + x,
                    area.left, area.cols, r.data());
        const Pixel* blue = plates.row(0, area.top + x) + area.left;
        Pixel* out = dst.row_data(x);
        for (int y = 0; y < area.cols; ++y) out[y] = Pixel{level(r[y]), level(g[y]), blue[y].b};
    }
    return dst;
}
