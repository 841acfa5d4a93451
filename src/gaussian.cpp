#include "gaussian.h"

#include <cmath>
#include <vector>

#include "correlation.h"
#include "estimated_correlation.h"
#include "image_addition.h"

GaussianFilterOp::GaussianFilterOp(double sigma, int Radius)
    : sigma_(sigma), weights_(2 * Radius + 1, 2 * Radius + 1) {
    const int R = Radius;
    radius = R;
    n_rows = 2 * R + 1;
    n_cols = 2 * R + 1;
    kernel_ = &weights_;
    Matrix<double>& k = weights_;
    const double koef = -((sigma_ + sigma_) * sigma_);
    // Squared distances as integers, divided as doubles.
    auto weight = [koef](long long squared) {
        return std::exp(static_cast<double>(squared) / koef);
    };
    double summ = 0;
    // One exp per group of symmetric cells: eight off the axes and diagonals...
    for (int x = R; x >= 1; --x)
        for (int y = x - 1; y >= 1; --y) {
            const double number =
                weight(static_cast<long long>(x) * x + static_cast<long long>(y) * y);
            k(R + x, R + y) = number;
            k(R + y, R + x) = number;
            k(R + x, R - y) = number;
            k(R + y, R - x) = number;
            k(R - y, R - x) = number;
            k(R - x, R - y) = number;
            k(R - y, R + x) = number;
            k(R - x, R + y) = number;
            summ += number * 8;
        }
    // ...four on the diagonals...
    for (int x = R; x >= 1; --x) {
        const double number = weight(2 * static_cast<long long>(x) * x);
        k(R + x, R + x) = number;
        k(R - x, R - x) = number;
        k(R - x, R + x) = number;
        k(R + x, R - x) = number;
        summ += number * 4;
    }
    // ...and four on the axes.
    for (int x = R; x >= 1; --x) {
        const double number = weight(static_cast<long long>(x) * x);
        k(R + x, R) = number;
        k(R - x, R) = number;
        k(R, R + x) = number;
        k(R, R - x) = number;
        summ += number * 4;
    }
    k(R, R) = 1;
    const double norm_coef = 1 / (summ + 1);
    for (int x = -R; x <= R; ++x)
        for (int y = -R; y <= R; ++y) k(R + x, R + y) *= norm_coef;
}

namespace {

// One-dimensional factors whose products approach the kernel: weight (x, y) is
// exp((x^2 + y^2) / koef) x norm, about f(x) x f(y) with f(k) = weight(R, k) / sqrt(norm).
std::vector<double> separable_factors(const Matrix<double>& kernel) {
    const int R = (kernel.n_rows - 1) / 2;
    const double root = std::sqrt(kernel(R, R));
    std::vector<double> f(kernel.n_cols);
    for (int k = 0; k < kernel.n_cols; ++k) f[k] = kernel(R, k) / root;
    return f;
}

}  // namespace

Image gaussian(const Image& src, double sigma, int radius) {
    if (radius <= src.n_rows && radius <= src.n_cols) {
        const GaussianFilterOp gaussfilter(sigma, radius);
        Image fast;
        // A 3 x 3 kernel costs the direct sums no more than the estimate does.
        if (radius >= 2 &&
            CorrelateSeparableEstimate(src, gaussfilter.kernel(),
                                       separable_factors(gaussfilter.kernel()), fast))
            return fast;
        if (CorrelateMirrored(src, gaussfilter.kernel(), fast)) return fast;
    }
    // The border comes first: a radius beyond the image's size fails there, before a
    // kernel of that radius is built.
    const Image tmp = ImageAddition(src, radius, radius);
    const GaussianFilterOp gaussfilter(sigma, radius);
    const Image tmp2 = tmp.unary_map(gaussfilter);
    return ImageReduction(tmp2, radius, radius);
}
