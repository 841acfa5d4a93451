#pragma once

#include <type_traits>

// True when an all-zero byte pattern is the default value of T, so that zeroed
// pages need no further initialisation.
template <typename T>
struct zero_bytes_are_default : std::is_trivially_default_constructible<T> {};
