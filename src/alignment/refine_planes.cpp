#include "refine_planes.h"

#include <algorithm>
#include <cmath>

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
    if (p.image != nullptr)
        bicubic_run(pixels.data(), p.rows, p.cols, t, row, col, count, out);
    else
        bicubic_run(floats.data(), p.rows, p.cols, t, row, col, count, out);
}

Plane plate_plane(const Image& plates, int k) {
    const int h = plates.n_rows / 3;
    return Plane{h, plates.n_cols, {}, &plates, k * h};
}

Plane block_average(const Plane& full, int f) {
    Plane p{full.rows / f, full.cols / f, {}};
    p.v.assign(static_cast<std::size_t>(p.rows) * p.cols, 0);
    std::vector<double> sums(static_cast<std::size_t>(p.cols));
    for (int i = 0; i < p.rows; ++i) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int r = f * i; r < f * i + f; ++r)
            for (int j = 0; j < p.cols; ++j)
                for (int c = f * j; c < f * j + f; ++c) sums[j] += full.at(r, c);
        for (int j = 0; j < p.cols; ++j)
            p.v[static_cast<std::size_t>(i) * p.cols + j] = static_cast<float>(sums[j] / (f * f));
    }
    return p;
}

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
    for (int i = 0; i < 2; ++i) full.m[i][2] = f * t.m[i][2] + o - t.m[i][0] * o - t.m[i][1] * o;
    return full;
}

void gradient_magnitude(const std::vector<double>& in, int n, int m, std::vector<double>& out) {
    const int w = m + 2;
    out.resize(static_cast<std::size_t>(n) * m);
    for (int r = 0; r < n; ++r) {
        const double* a = in.data() + static_cast<std::size_t>(r) * w;
        const double* b = a + w;
        const double* c = b + w;
        for (int q = 0; q < m; ++q) {
            const double gx = (a[q + 2] + 2 * b[q + 2] + c[q + 2]) - (a[q] + 2 * b[q] + c[q]);
            const double gy = (c[q] + 2 * c[q + 1] + c[q + 2]) - (a[q] + 2 * a[q + 1] + a[q + 2]);
            out[static_cast<std::size_t>(r) * m + q] = std::sqrt(gx * gx + gy * gy);
        }
    }
}
