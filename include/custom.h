#pragma once

#include "convolution_kernel.h"

// Applies a user kernel unchanged; borrows it.
class CustomFilterOp : public ConvolutionKernel {
  public:
    explicit CustomFilterOp(const Matrix<double>& kernel);
    Pixel operator()(const Image& src) const override;
};

// The --custom action: mirrored border, correlation, clamp to 0..255, crop.
Image custom(const Image& src, const Matrix<double>& kernel);
