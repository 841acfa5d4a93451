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
// Raises "scale is too small" / "scale is too big" when the result would have no
// pixels or would not fit the sizes of a matrix.
Image resize(const Image& src, double scale);
