#pragma once

#include "convolution_kernel.h"

// Fixed 3 x 3 sharpening kernel whose weights sum to 1; clamps its own results.
class UnsharpFilterOp : public ConvolutionKernel {
  public:
    UnsharpFilterOp();
    Pixel operator()(const Image& src) const override;

  private:
    Matrix<double> weights_;
};

Image unsharp(const Image& src);
