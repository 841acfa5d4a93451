/*
 * Sharpens a picture with a 3 x 3 kernel, first by one correlation over the whole picture and, if
 * that declines, by running the operator at each pixel of a bordered copy.
 */
#include "unsharp.h"

#include "correlation.h"
#include "image_addition.h"

// The weights sum to 1 (13/3 - 4 * 2/3 - 4 * 1/6), so flat areas keep their level, up to rounding.
UnsharpFilterOp::UnsharpFilterOp(int top)
    : weights_{{-1.0 / 6, -2.0 / 3, -1.0 / 6},
               {-2.0 / 3, 13.0 / 3, -2.0 / 3},
               {-1.0 / 6, -2.0 / 3, -1.0 / 6}},
      top_(top) {
    radius = 1;
    n_rows = 3;
    n_cols = 3;
    kernel_ = &weights_;
}

Pixel UnsharpFilterOp::operator()(const Image& src) const {
    double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0;
    for (int x = 0; x < n_rows; ++x)
        for (int y = 0; y < n_cols; ++y) {
            const Pixel& p = src(x, y);
            const double w = weights_(x, y);
            sum_r += static_cast<double>(p.r) * w;
            sum_g += static_cast<double>(p.g) * w;
            sum_b += static_cast<double>(p.b) * w;
        }
    // Clamped before truncation: 255.9 stays and truncates to 255, -0.3 becomes 0.
    if (top_ == 255) {
        CutOutOfBand(sum_r, sum_g, sum_b, PIXEL_OUTOFBANDS);
    } else {
        for (double* sum : {&sum_r, &sum_g, &sum_b}) {
            // With top_ at 1023, a sum of 1023.7 passes and later truncates to 1023; 1024.0 is cut
            // here.
            if (*sum >= top_ + 1) *sum = top_;
            if (*sum < 0) *sum = 0;
        }
    }
    return Pixel{TruncateToInt(sum_r), TruncateToInt(sum_g), TruncateToInt(sum_b)};
}

Image unsharp(const Image& src) {
    const UnsharpFilterOp unsharpfilter;
    Image fast;
    // Clamping the truncated sum gives what clamping the sum before truncation gives.
    if (CorrelateMirrored(src, unsharpfilter.kernel(), fast, true)) return fast;
    // unary_map leaves the outermost pixels black, so they must fall in an added border that
    // ImageReduction removes.
    const Image tmp = ImageAddition(src, unsharpfilter.radius, unsharpfilter.radius);
    const Image tmp2 = tmp.unary_map(unsharpfilter);
    return ImageReduction(tmp2, unsharpfilter.radius, unsharpfilter.radius);
}
