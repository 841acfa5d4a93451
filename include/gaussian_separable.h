#pragma once

#include "convolution_kernel.h"

// One row of 2R + 1 normalised Gaussian weights, applied along rows and then,
// after ChangeOrientation, along columns.
class GaussianSeparableFilterOp : public ConvolutionKernel {
  public:
    GaussianSeparableFilterOp(double sigma, int Radius);
    void CreateHorizontalKernel();
    void ChangeOrientation();
    Pixel operator()(const Image& src) const override;

  private:
    bool horizontal_;
    const double sigma_;
    Matrix<double> weights_;
};

// Two passes with the horizontal result truncated to int in between.
Image gaussian_separable(const Image& src, double sigma, int radius);
