#include "sobel.h"

#include "error.h"
#include "correlation.h"
#include "image_addition.h"

SobelFilterOp::SobelFilterOp(Orientation orientation) {
    switch (orientation) {
        case VERTICAL:
            weights_ = Matrix<double>{{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
            break;
        case HORIZONTAL:
            weights_ = Matrix<double>{{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}};
            break;
        default:
            throw Error("Wrong orientation in sobel filter.");
    }
    radius = 1;
    n_rows = 3;
    n_cols = 3;
    kernel_ = &weights_;
}

namespace {

Image sobel(const Image& src, Orientation orientation) {
    const SobelFilterOp sobelfilter(orientation);
    Image fast;
    if (CorrelateMirrored(src, sobelfilter.kernel(), fast)) return fast;
    const Image tmp = ImageAddition(src, sobelfilter.radius, sobelfilter.radius);
    const Image tmp2 = tmp.unary_map(sobelfilter);
    return ImageReduction(tmp2, sobelfilter.radius, sobelfilter.radius);
}

}  // namespace

Image sobel_x(const Image& src) { return sobel(src, VERTICAL); }

Image sobel_y(const Image& src) { return sobel(src, HORIZONTAL); }
