/*
 * Applies a caller's kernel to an image; the plain path adds a border, maps the operator over it,
 * clamps and cuts the border off.
 */
#include "custom.h"

#include "correlation.h"
#include "image_addition.h"

CustomFilterOp::CustomFilterOp(const Matrix<double>& kernel) {
    radius = 0;
    n_rows = kernel.n_rows;
    n_cols = kernel.n_cols;
    // Only the address is kept: the kernel must outlive this operator.
    kernel_ = &kernel;
}

Pixel CustomFilterOp::operator()(const Image& src) const {
    return ConvolutionKernel::operator()(src);
}

Image custom(const Image& src, const Matrix<double>& kernel) {
    Image fast;
    if (CorrelateMirrored(src, kernel, fast, true)) return fast;
    // The plain path: it also reports a border wider than the image.
    const int row = (kernel.n_rows - 1) / 2;
    // A 3 x 5 kernel gives row 1 and col 2.
    const int col = (kernel.n_cols - 1) / 2;
    const CustomFilterOp customfilter(kernel);
    const Image tmp = ImageAddition(src, row, col);
    Image tmp2 = tmp.curved_unary_map(customfilter);
    CheckImageOutOfBands(tmp2);
    return ImageReduction(tmp2, row, col);
}
