#pragma once

#include <type_traits>

#include "zero_bytes_are_default.h"

// One pixel: red, green, blue. Values may leave 0..255 while a filter works.
struct Pixel {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

template <>
struct zero_bytes_are_default<Pixel> : std::true_type {};
