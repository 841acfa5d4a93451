#pragma once

// The grids the refinement measures on: a plate of the stack read in place, or its
// block averages, with the resampling, the level conversions and the gradient that
// the tile matching and the direct refinement share.

#include <cstddef>
#include <vector>

#include "io.h"
#include "plate_resample.h"
#include "plate_transform.h"

// A grid of values: a plate of the stack itself, read where it lies (full size, where
// only the windows measured are read), or values of its own stored row-major as float
// (block averages). All arithmetic on them is in double.
struct Plane {
    int rows = 0, cols = 0;
    std::vector<float> v;          // its own values; empty when it reads `image`
    const Image* image = nullptr;  // the stack whose blue component it reads, from row `top`
    int top = 0;
    double at(int r, int c) const {
        if (image != nullptr) return image->row_data(top + r)[c].b;
        return v[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                 static_cast<std::size_t>(c)];
    }
};

// The row pointers of a plane, as bicubic_run reads it: of the stack's pixels or of its
// own floats (one of the two is filled).
struct PlaneRows {
    std::vector<const Pixel*> pixels;
    std::vector<const float*> floats;
    explicit PlaneRows(const Plane& p);
    // bicubic_at of the plane at t(row, col + q) into out[q], q < count.
    void resample(const Plane& p, const PlateTransform& t, int row, int col, int count,
                  double* out) const;
};

// Plate k of a stack of three plates of n_rows / 3 rows, read in place: the stack must
// outlive the plane.
Plane plate_plane(const Image& plates, int k);

// Means of f x f blocks; level pixel (i, j) has its centre at full-size position
// (f i + (f - 1) / 2, f j + (f - 1) / 2) (of the plane's own positions, when it is
// itself a level). Each block's sum runs over its rows in turn, each over its columns.
// Oracle: that plain loop reading at() (RefinePlanes.BlockAveragesAreThePlainMeans).
Plane block_average(const Plane& full, int f);

// A full-size transform as a transform between the positions of a level of factor f,
// and a level's position or transform back at full size.
PlateTransform at_level(const PlateTransform& t, int f);
PlatePoint to_full(PlatePoint p, int f);
PlateTransform from_level(const PlateTransform& t, int f);

// Sobel gradient magnitude of an n x m window from its values with one more on every
// side ((n + 2) x (m + 2), row-major).
// Oracle: the plain loop over rows and columns, sqrt of gx^2 + gy^2 with the sums in
// reading order (RefinePlanes.GradientIsThePlainLoop, at every processor level).
void gradient_magnitude(const std::vector<double>& in, int n, int m, std::vector<double>& out);
