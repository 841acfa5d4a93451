/*
 * Weighs a window of pixels by the kernel, unflipped, from the window's own (0, 0).
 */
#include "convolution_kernel.h"

Pixel ConvolutionKernel::operator()(const Image& src) const {
    double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0;
    for (int x = 0; x < n_rows; ++x)
        for (int y = 0; y < n_cols; ++y) {
            const Pixel& p = src(x, y);
            const double w = (*kernel_)(x, y);
            sum_r += static_cast<double>(p.r) * w;
            sum_g += static_cast<double>(p.g) * w;
            sum_b += static_cast<double>(p.b) * w;
        }
    // Truncating only the finished sums keeps fractions: 1 x 0.5 twice gives 1, not 0.
    return Pixel{TruncateToInt(sum_r), TruncateToInt(sum_g), TruncateToInt(sum_b)};
}
