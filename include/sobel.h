#pragma once

#include "convolution_kernel.h"

// Selects a Sobel kernel: VERTICAL responds to change across columns (right minus
// left), HORIZONTAL to change across rows (upper minus lower).
enum Orientation { VERTICAL = 0, HORIZONTAL = 1 };

class SobelFilterOp : public ConvolutionKernel {
  public:
    explicit SobelFilterOp(Orientation orientation);

  private:
    Matrix<double> weights_;
};

// Signed, unclamped derivatives of the source's size.
Image sobel_x(const Image& src);
Image sobel_y(const Image& src);

// Rows whose values all lie within this bound take plain int arithmetic.
constexpr int kSobelSafe = 1 << 27;

// One row of the op's results, for paths that stream rows: up, mid and dn are the
// source rows above, at and below it (the border's mirrored rows at the image's
// edges), each m pixels of `step` int values; out receives the m * step results.
// within_safe_range: the caller knows every value of the three rows lies within
// ±kSobelSafe; otherwise the sums are taken in 64 bits.
void SobelRow(const void* up, const void* mid, const void* dn, int m, int step,
              Orientation orientation, void* out, bool within_safe_range);
