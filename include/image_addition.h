#pragma once

#include <cstdlib>

#include "io.h"

// The source index read at position k (from 0) of an axis of n elements extended by
// `border` on each side: the start mirrors about the first element without repeating
// it, the end repeats the last one. It falls outside 0..n-1, before any bounds test,
// when the border is wider than the axis.
inline long long mirrored_index(long long k, long long border, long long n) {
    long long x = std::llabs(k - border);
    if (x >= n) x = 2 * n - x - 1;
    return x;
}
// The same for axes and borders that fit an int with the border no wider than the axis.
inline int mirrored_index(int k, int border, int n) {
    return static_cast<int>(mirrored_index(
        static_cast<long long>(k), static_cast<long long>(border), static_cast<long long>(n)));
}

// Copy of src enlarged by `row` mirrored rows at the top and bottom and `col`
// mirrored columns at each side. Top/left mirror about the first row without
// repeating it; bottom/right repeat the last row.
Image ImageAddition(const Image& src, int row, int col);

// Copy of src with `row` rows cut at the top and bottom and `col` columns at each side.
Image ImageReduction(const Image& src, int row, int col);
