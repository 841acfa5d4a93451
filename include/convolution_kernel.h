#pragma once

#include "io.h"
// Every op derived from this one truncates its sums as the base does.
#include "truncate.h"

// Base of the convolution ops: a weighted sum per channel over a neighbourhood,
// applied as a correlation (weight (x, y) meets neighbourhood element (x, y)).
class ConvolutionKernel {
  public:
    int radius;  // half side of the square neighbourhood cut by unary_map
    int n_rows;  // kernel rows = neighbourhood rows read
    int n_cols;  // kernel columns = neighbourhood columns read

    virtual Pixel operator()(const Image& src) const;

    // The weights, for fast paths that compute the same sums row by row.
    const Matrix<double>& kernel() const { return *kernel_; }

    ConvolutionKernel(const ConvolutionKernel&) = delete;
    ConvolutionKernel& operator=(const ConvolutionKernel&) = delete;

  protected:
    ConvolutionKernel() : radius(0), n_rows(0), n_cols(0), kernel_(nullptr) {}
    virtual ~ConvolutionKernel() = default;

    // Not owned by the base: each derived op decides.
    const Matrix<double>* kernel_;
};
