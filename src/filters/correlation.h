#pragma once

#include "io.h"

// Fast path shared by the convolution entry points. For every pixel (i, j) of src
// and each channel it computes
//     trunc( sum over x < kernel.n_rows, y < kernel.n_cols of E(i + x, j + y) * kernel(x, y) )
// where E is src extended by (n_rows - 1) / 2 rows and (n_cols - 1) / 2 columns of
// mirrored border, the sum starting at 0.0 and taken in row-major kernel order, each
// product and each addition rounded to double. That is exactly what extending,
// running the base weighted sum over every window and cropping compute, without the
// extended image, the per-pixel views or the virtual calls. With clamp, each result
// is then clamped to 0..255 (as CheckImageOutOfBands does).
//
// Returns false (and computes nothing) when it does not apply: an empty src, a view
// (rows not contiguous), a kernel side that is not odd and positive, or a border wider
// than src, where the plain path reports its out-of-bounds error. Callers then take
// the plain path.
bool CorrelateMirrored(const Image& src, const Matrix<double>& kernel, Image& dst,
                       bool clamp = false);
