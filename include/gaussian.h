#pragma once

#include "convolution_kernel.h"

// Full (2R + 1) x (2R + 1) normalised Gaussian kernel.
class GaussianFilterOp : public ConvolutionKernel {
  public:
    GaussianFilterOp(double sigma, int Radius);

  private:
    const double sigma_;
    Matrix<double> weights_;
};

Image gaussian(const Image& src, double sigma, int radius);
