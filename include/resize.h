#pragma once

#include "io.h"

// Bilinear scaling on a grid of doubled coordinates (pixel k has its centre at 2k + 1).
class ResizeOp {
  public:
    explicit ResizeOp(double scale);
    ResizeOp(const ResizeOp&) = delete;
    ResizeOp& operator=(const ResizeOp&) = delete;

    void ChangeScale(double scale);
    // Returns src itself (shared storage) when the size does not change.
    Image BilinearInterpolation(const Image& src) const;

  private:
    double scale_;
};

// The --resize action: border of 1, interpolation, crop of trunc(scale).
// Raises "scale is too small" when the result would have no pixels, and "scale is too
// big" when it would not fit the sizes of a matrix or a 24-bit BMP file (2^32 - 1
// bytes at most), before any work.
Image resize(const Image& src, double scale);
