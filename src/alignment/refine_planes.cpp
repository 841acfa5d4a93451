/*
 * Provides the grids of the refinement and the operations on them. A plane either points into the
 * plate stack or owns floats, and the code that reads its samples asks `image` which of the two it
 * is. Block averages make the coarser levels; their pixel centres are offset from the full-size
 * ones by half a block less half a pixel, which the conversions between levels carry. The gradient
 * has a scalar loop and an AVX2 one, which leaves the columns short of a full vector to the scalar
 * loop.
 */
#include "refine_planes.h"

#include <algorithm>
#include <cmath>

#include "cpu_dispatch.h"
#include "lanes.h"

#ifdef TRICHROME_CPU_X86_64
#include <immintrin.h>
#endif

// The pointers reach into the stack or into p's own vector, so they hold only while that storage
// stays in place; a copy of p keeps its floats elsewhere.
PlaneRows::PlaneRows(const Plane& p) {
    for (int r = 0; r < p.rows; ++r) {
        if (p.image != nullptr)
            pixels.push_back(p.image->row_data(p.top + r));
        else
            floats.push_back(p.v.data() + static_cast<std::size_t>(r) * p.cols);
    }
}

void PlaneRows::resample(const Plane& p, const PlateTransform& t, int row, int col, int count,
                         double* out) const {
    // p must be the plane these pointers were made from: its `image` chooses the list, and the
    // other list is empty.
    if (p.image != nullptr)
        bicubic_run(pixels.data(), p.rows, p.cols, t, row, col, count, out);
    else
        bicubic_run(floats.data(), p.rows, p.cols, t, row, col, count, out);
}

Plane plate_plane(const Image& plates, int k) {
    // The division drops rows beyond a multiple of three: 10 rows give h = 3 and plates starting
    // at rows 0, 3 and 6, with row 9 in none.
    const int h = plates.n_rows / 3;
    return Plane{h, plates.n_cols, {}, &plates, k * h};
}

namespace {

// Adds the samples of one row into the sums of its blocks of f columns, each block's in
// the order of its columns.
template <typename Sample, typename Value>
void add_row(const Sample* row, const Value& value, int f, std::vector<double>& sums) {
    for (std::size_t j = 0; j < sums.size(); ++j)
        for (int c = 0; c < f; ++c)
            sums[j] += value(row[j * static_cast<std::size_t>(f) + static_cast<std::size_t>(c)]);
}

}  // namespace

Plane block_average(const Plane& full, int f) {
    // Only whole blocks count: 7 rows at f = 2 give 3 level rows, and the last full row is left
    // out.
    Plane p{full.rows / f, full.cols / f, {}};
    p.v.assign(static_cast<std::size_t>(p.rows) * p.cols, 0);
    std::vector<double> sums(static_cast<std::size_t>(p.cols));
    for (int i = 0; i < p.rows; ++i) {
        std::fill(sums.begin(), sums.end(), 0.0);
        // A row pointer a row rather than at() a sample: this pass reads every pixel of
        // the full-size plates.
        for (int r = f * i; r < f * i + f; ++r) {
            if (full.image != nullptr)
                add_row(
                    full.image->row_data(full.top + r),
                    [](const Pixel& s) { return static_cast<double>(s.b); }, f, sums);
            else
                add_row(
                    full.v.data() + static_cast<std::size_t>(r) * full.cols,
                    [](float s) { return static_cast<double>(s); }, f, sums);
        }
        for (int j = 0; j < p.cols; ++j)
            p.v[static_cast<std::size_t>(i) * p.cols + j] = static_cast<float>(sums[j] / (f * f));
    }
    return p;
}

// Level position l lies at f l + o in full size, so a map A x + s becomes (A (f l + o) + s - o) /
// f: the matrix stays and only the shift changes. For f = 2 (o = 0.5) and a pure shift of -4, that
// is (0.5 - 4 - 0.5) / 2 = -2.
PlateTransform at_level(const PlateTransform& t, int f) {
    const double o = 0.5 * (f - 1);
    PlateTransform l = t;
    for (int i = 0; i < 2; ++i) l.m[i][2] = (t.m[i][0] * o + t.m[i][1] * o + t.m[i][2] - o) / f;
    return l;
}

PlatePoint to_full(PlatePoint p, int f) {
    const double o = 0.5 * (f - 1);
    return PlatePoint{f * p.row + o, f * p.col + o};
}

PlateTransform from_level(const PlateTransform& t, int f) {
    const double o = 0.5 * (f - 1);
    PlateTransform full = t;
    // The formula of at_level solved for the full-size shift, so the two undo each other up to
    // rounding: -2 at f = 2 gives 2 x -2 + 0.5 - 0.5 = -4.
    for (int i = 0; i < 2; ++i) full.m[i][2] = f * t.m[i][2] + o - t.m[i][0] * o - t.m[i][1] * o;
    return full;
}

namespace {

// One row of the gradient from column `from` on, one value at a time.
TRICHROME_CPU_BODY void gradient_row(const double* a, const double* b, const double* c, int from,
                                     int m, double* out) {
    // Output column q is centred on input column q + 1, because the input has a margin; the reads
    // end at column m + 1, the last of the row.
    for (int q = from; q < m; ++q) {
        const double gx = (a[q + 2] + 2 * b[q + 2] + c[q + 2]) - (a[q] + 2 * b[q] + c[q]);
        const double gy = (c[q] + 2 * c[q + 1] + c[q + 2]) - (a[q] + 2 * a[q + 1] + a[q + 2]);
        out[q] = std::sqrt(gx * gx + gy * gy);
    }
}

#ifdef TRICHROME_CPU_X86_64
// Four columns a vector, one column a lane: each lane is the expression above on its
// own values, and the vector square root rounds as the scalar one does.
__attribute__((target("avx2"))) void gradient_rows_avx2(const double* in, int n, int m,
                                                        double* out) {
    const int w = m + 2;
    const Lane4 zero = {};
    const Lane4 two = zero + 2;
    for (int r = 0; r < n; ++r) {
        const double* a = in + static_cast<std::size_t>(r) * w;
        const double* b = a + w;
        const double* c = b + w;
        double* o = out + static_cast<std::size_t>(r) * m;
        int q = 0;
        // The furthest load ends at column q + 5, still inside the m + 2 of a row while q + 4 <=
        // m. For m = 10 the vectors cover columns 0 to 7 and gradient_row does 8 and 9.
        for (; q + 4 <= m; q += 4) {
            Lane4 a0, a1, a2, b0, b2, c0, c1, c2;
            TRICHROME_LOAD(a0, a + q);
            TRICHROME_LOAD(a1, a + q + 1);
            TRICHROME_LOAD(a2, a + q + 2);
            TRICHROME_LOAD(b0, b + q);
            TRICHROME_LOAD(b2, b + q + 2);
            TRICHROME_LOAD(c0, c + q);
            TRICHROME_LOAD(c1, c + q + 1);
            TRICHROME_LOAD(c2, c + q + 2);
            const Lane4 gx = (a2 + two * b2 + c2) - (a0 + two * b0 + c0);
            const Lane4 gy = (c0 + two * c1 + c2) - (a0 + two * a1 + a2);
            const Lane4 g = _mm256_sqrt_pd(gx * gx + gy * gy);
            TRICHROME_STORE(o + q, g);
        }
        gradient_row(a, b, c, q, m, o);
    }
}
#endif

}  // namespace

void gradient_magnitude(const std::vector<double>& in, int n, int m, std::vector<double>& out) {
    const int w = m + 2;
    out.resize(static_cast<std::size_t>(n) * m);
#ifdef TRICHROME_CPU_X86_64
    if (cpu_dispatch::level() >= cpu_dispatch::AVX2) {
        gradient_rows_avx2(in.data(), n, m, out.data());
        return;
    }
#endif
    for (int r = 0; r < n; ++r) {
        const double* a = in.data() + static_cast<std::size_t>(r) * w;
        gradient_row(a, a + w, a + 2 * w, 0, m, out.data() + static_cast<std::size_t>(r) * m);
    }
}
