#pragma once

#include "io.h"

// Truncates a weighted sum toward zero. Sums beyond the range of int saturate and
// a sum that is not a number becomes 0, so no conversion is undefined.
inline int TruncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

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
