#pragma once

// Plain per-channel loops, one per filter, each computing every output pixel as the
// filter defines it, with no shared code beyond Matrix element access. Fast paths are checked
// against these bit for bit.

#include <vector>

#include "io.h"

namespace filters_reference {

// Channel c (0 red, 1 green, 2 blue) of a pixel.
int channel(const Pixel& p, int c);

// Normalised (2R + 1) x (2R + 1) Gaussian weights, built group by group.
Matrix<double> gaussian_kernel(double sigma, int radius);
// Normalised one-row Gaussian weights w(0..2R).
std::vector<double> separable_kernel(double sigma, int radius);

Image gaussian(const Image& src, double sigma, int radius);
Image gaussian_separable(const Image& src, double sigma, int radius);
// Signed and unclamped.
Image sobel_x(const Image& src);
Image sobel_y(const Image& src);
Image unsharp(const Image& src);
// Any odd-sided kernel, sums truncated (saturating beyond int, NaN to 0), unclamped.
Image custom(const Image& src, const Matrix<double>& kernel);
Image gray_world(const Image& src);
Image autocontrast(const Image& src, double fraction);
// The interpolation alone (no border, no crop).
Image bilinear(const Image& src, double scale);
// Border of 1, interpolation, crop of trunc(scale).
Image resize(const Image& src, double scale);

}  // namespace filters_reference
