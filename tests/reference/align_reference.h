#pragma once

// Plain, step-by-step pyramid matcher: the search and composition written as
// literally as possible, element access through Matrix only, its pyramid made by the
// reference interpolation. The production matcher must give the same results.

#include "align.h"

namespace align_reference {

Shift RootMeanSquareDeviation(const Image& src, int range, int first_picture_row,
                              int first_picture_col, int second_picture_row, int second_picture_col,
                              int row_size, int col_size);

void Matching(const Image& src, int range, Shift& second_picture_shift, Shift& third_picture_shift);

// The pyramid loop and the composition; the final shifts are handed back too.
Image Filter(const Image& src, Shift* second_shift = nullptr, Shift* third_shift = nullptr);

// Sub-pixel mode on a cut plate stack: the stack enlarged by k as --resize enlarges
// (mirrored border of 1, interpolation, crop of trunc(k)), matched and composed, the
// result interpolated by 1 / k.
Image FilterOnFinerGrid(const Image& plates, double k);

}  // namespace align_reference
