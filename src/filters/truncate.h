#pragma once

// Truncates a weighted sum toward zero. Sums beyond the range of int saturate and
// a sum that is not a number becomes 0, so no conversion is undefined.
inline int TruncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}
