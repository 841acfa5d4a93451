#pragma once

#include <cstdlib>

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
// With no border, k = -1 and k = n give the neighbours just outside the axis.
inline int mirrored_index(int k, int border, int n) {
    return static_cast<int>(mirrored_index(
        static_cast<long long>(k), static_cast<long long>(border), static_cast<long long>(n)));
}
