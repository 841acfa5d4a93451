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
