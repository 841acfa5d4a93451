#include "gaussian_separable.h"

#include <cmath>

#include "image_addition.h"

GaussianSeparableFilterOp::GaussianSeparableFilterOp(double sigma, int Radius)
    : horizontal_(true), sigma_(sigma), weights_() {
    // The kernel is built on demand by CreateHorizontalKernel; until then the sides
    // stay 0 and curved_unary_map refuses the op.
    radius = Radius;
}

void GaussianSeparableFilterOp::CreateHorizontalKernel() {
    const int R = radius;
    n_rows = 1;
    n_cols = 2 * R + 1;
    weights_ = Matrix<double>(1, 2 * R + 1);
    kernel_ = &weights_;
    const double koef = -((sigma_ + sigma_) * sigma_);
    double summ = 0;
    for (int y = R; y >= 1; --y) {
        const long long squared = static_cast<long long>(y) * y;
        const double number = std::exp(static_cast<double>(squared) / koef);
        weights_(0, R + y) = number;
        weights_(0, R - y) = number;
        summ += number + number;
    }
    weights_(0, R) = 1;
    const double norm_coef = 1 / (summ + 1);
    for (int y = -R; y <= R; ++y) weights_(0, R + y) *= norm_coef;
}

void GaussianSeparableFilterOp::ChangeOrientation() {
    horizontal_ = !horizontal_;
    const int rows = n_rows;
    n_rows = n_cols;
    n_cols = rows;
}

Pixel GaussianSeparableFilterOp::operator()(const Image& src) const {
    double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0;
    // One row of weights serves both orientations, indexed by the offset along the pass.
    const int length = horizontal_ ? n_cols : n_rows;
    for (int k = 0; k < length; ++k) {
        const Pixel& p = horizontal_ ? src(0, k) : src(k, 0);
        const double w = (*kernel_)(0, k);
        sum_r += static_cast<double>(p.r) * w;
        sum_g += static_cast<double>(p.g) * w;
        sum_b += static_cast<double>(p.b) * w;
    }
    return Pixel{TruncateToInt(sum_r), TruncateToInt(sum_g), TruncateToInt(sum_b)};
}

Image gaussian_separable(const Image& src, double sigma, int radius) {
    // The border comes first: a radius beyond the image's size fails there, before a
    // kernel of that radius is built.
    const Image tmp = ImageAddition(src, radius, radius);
    GaussianSeparableFilterOp gaussseparablefilter(sigma, radius);
    gaussseparablefilter.CreateHorizontalKernel();
    // Each horizontal result is truncated to int, so the vertical pass sums integers.
    const Image mid = tmp.curved_unary_map(gaussseparablefilter);
    gaussseparablefilter.ChangeOrientation();
    const Image tmp2 = mid.curved_unary_map(gaussseparablefilter);
    return ImageReduction(tmp2, radius, radius);
}
