#pragma once

// The edge detector written step by step as described, without shortcuts, for
// differential tests: smoothing and Sobel are the plain loops of
// filters_reference; the gradient, suppression, thresholds and the three-pass
// hysteresis (labelling, propagation over a list of component pairs, rewrite) are
// restated here.

#include "canny.h"

namespace reference {

// The whole detector: same result or same error as CannyFilterOp::Filter.
Matrix<BoundIdentifier> canny_filter(const Image& src, int threshold1, int threshold2);

// The stages one by one.
Matrix<double> module_gradient(const Image& x_gradient, const Image& y_gradient);
Matrix<double> gradient_direction(const Image& x_gradient, const Image& y_gradient);
Matrix<double> suppression_non_maximums(const Matrix<double>& module_gradient,
                                        const Matrix<double>& gradient_direction);
Matrix<BoundIdentifier> cutting_with_thresholds(const Matrix<double>& module_gradient,
                                                int threshold1, int threshold2);
// In place; on the component-limit error m_bound is left as it came.
void bound_tracing_by_hysteresis(Matrix<BoundIdentifier>& m_bound);

}  // namespace reference
