#pragma once

#include <vector>

#include "io.h"

// The results of CorrelateMirrored (without clamping) for a square kernel of
// nonnegative weights that is separable up to rounding, kernel(x, y) close to
// factors[x] x factors[y], such as the full Gaussian: every pixel is estimated with two
// one-dimensional passes in double precision, and only those whose estimate lies too
// close to an integer to be sure of its truncation are computed exactly (a uniform
// window from a table, anything else with the full ordered sum).
//
// Returns false, with dst unspecified, when it does not apply: a channel outside
// 0..255, a kernel that is not square, odd and at least 3 x 3, factors that do not
// match its side, are negative or are not symmetric (factors[k] = factors[n - 1 - k]),
// weights that are negative or too far from the product of the factors, an empty src,
// a border wider than src, or a src that is not contiguous (a view). Callers then take
// CorrelateMirrored.
bool CorrelateSeparableEstimate(const Image& src, const Matrix<double>& kernel,
                                const std::vector<double>& factors, Image& dst);
