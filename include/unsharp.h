#pragma once

#include "convolution_kernel.h"

// Fixed 3 x 3 sharpening kernel whose weights sum to 1; clamps its own results into
// 0..top (255, or 65535 for 16-bit samples).
class UnsharpFilterOp : public ConvolutionKernel {
  public:
    explicit UnsharpFilterOp(int top = 255);
    Pixel operator()(const Image& src) const override;

  private:
    Matrix<double> weights_;
    int top_;
};

Image unsharp(const Image& src);
