#pragma once

// Resampling of moved plates onto the blue plate's grid: Keys' cubic convolution
// (a = -0.5), which passes through the samples, keeps fine grain far better than a
// bilinear blend, and is exact on a whole-pixel move.

#include <cmath>
#include <vector>

#include "io.h"
#include "mirrored_index.h"
#include "plate_transform.h"

// Weights of the samples at floor(x) - 1, floor(x), floor(x) + 1 and floor(x) + 2 for
// a position x whose fractional part is f (0 <= f < 1); they sum to 1, and f = 0 gives
// (0, 1, 0, 0). Value is a double, or a vector of doubles whose lanes each get what a
// double would.
template <typename Value>
inline void keys_weights(const Value& f, Value w[4]) {
    // Keys' kernel with a = -0.5: 1.5|t|^3 - 2.5|t|^2 + 1 within 1,
    // -0.5|t|^3 + 2.5|t|^2 - 4|t| + 2 from 1 to 2.
    const Value g = 1 - f;
    w[0] = ((-0.5 * (1 + f) + 2.5) * (1 + f) - 4) * (1 + f) + 2;
    w[1] = (1.5 * f - 2.5) * f * f + 1;
    w[2] = (1.5 * g - 2.5) * g * g + 1;
    w[3] = ((-0.5 * (1 + g) + 2.5) * (1 + g) - 4) * (1 + g) + 2;
}

// The cubic convolution of a rows x cols grid at (row, col), sample(r, c) giving the
// grid's value as a double; taps beyond the edges read the samples mirrored_index gives
// (the tool's mirrored border). The sum runs over
// the four rows in turn, each over its four columns in turn.
template <typename Sample>
double bicubic_at(const Sample& sample, int rows, int cols, double row, double col) {
    const double fr = std::floor(row), fc = std::floor(col);
    const int r0 = static_cast<int>(fr) - 1, c0 = static_cast<int>(fc) - 1;
    double wr[4], wc[4];
    keys_weights(row - fr, wr);
    keys_weights(col - fc, wc);
    const bool inside = r0 >= 0 && c0 >= 0 && r0 + 3 < rows && c0 + 3 < cols;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const int r = inside ? r0 + i : mirrored_index(r0 + i, 0, rows);
        double across = 0;
        for (int j = 0; j < 4; ++j) {
            const int c = inside ? c0 + j : mirrored_index(c0 + j, 0, cols);
            across += wc[j] * sample(r, c);
        }
        sum += wr[i] * across;
    }
    return sum;
}

// out[q] = bicubic_at of a plate_rows x plate_cols plate, given by its row pointers, at
// t(row, col + q), for q < count: of the pixels' blue components, of floats or of doubles.
// Oracle: bicubic_at at every position (PlateResample.RunsAreBicubicAtEveryPosition, at
// every processor level).
void bicubic_run(const Pixel* const* rows, int plate_rows, int plate_cols, const PlateTransform& t,
                 int row, int col, int count, double* out);
void bicubic_run(const float* const* rows, int plate_rows, int plate_cols, const PlateTransform& t,
                 int row, int col, int count, double* out);
void bicubic_run(const double* const* rows, int plate_rows, int plate_cols, const PlateTransform& t,
                 int row, int col, int count, double* out);

// A rectangle of the blue plate: its first row and column and its size.
struct BlueArea {
    int top = 0, left = 0, rows = 0, cols = 0;
};

// The largest rectangle of a rows x cols blue plate, grown inward from its edges, whose
// every pixel the transforms map into their rows x cols plates (sample positions within
// 0..rows-1 and 0..cols-1). A whole-pixel shift gives exactly the area the shifted
// plates share. Raises "image is too small to align" when nothing is left.
BlueArea covered_area(int rows, int cols, const std::vector<PlateTransform>& transforms);

// Three plates of one size, each where it lies in one image: row r of plate k begins at
// image row top[k] + r, column left[k].
struct PlateStack {
    const Image* image = nullptr;
    int rows = 0, cols = 0;
    int top[3] = {0, 0, 0}, left[3] = {0, 0, 0};
    const Pixel* row(int k, int r) const { return image->row_data(top[k] + r) + left[k]; }
};

// A stack of three plates of h = n_rows / 3 rows, one below the other.
PlateStack stacked_plates(const Image& plates);

// The colour picture of `area`: blue copied from plate 1, green and red resampled from
// plates 2 and 3 through their transforms, all from the blue component of the plates,
// each value clamped into 0..maxval and rounded to the nearest whole number (halves up).
// Each moved value is bicubic_run's (PlateResample.ComposedPictureIsBicubicAtEveryPixel).
Image compose_transformed(const PlateStack& plates, const PlateTransform& green,
                          const PlateTransform& red, const BlueArea& area, int maxval);
