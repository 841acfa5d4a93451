#pragma once

// Short vectors for the row-wise fast paths. A lane is one pixel channel, so every
// channel keeps its own order of operations; the operators are element-wise IEEE
// arithmetic (the build forbids contraction into fused multiply-adds), which gives
// bit for bit what the same expression gives on one double.
//
// Pixel rows are read and written through memcpy on their bytes: a row of Pixel is
// 3 x n_cols ints in a row, red, green, blue.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel.h"

typedef double Lane2 __attribute__((vector_size(16)));
typedef double Lane4 __attribute__((vector_size(32)));
// One 512-bit register; narrower targets split each operation, with the same results,
// but keep the vector in memory (TRICHROME_CPU_VERSIONS_WIDTHS runs such loops there on
// narrower vectors).
typedef double Lane8 __attribute__((vector_size(64)));
typedef int Lane2i __attribute__((vector_size(8)));
typedef int Lane4i __attribute__((vector_size(16)));
typedef int Lane8i __attribute__((vector_size(32)));
typedef long long Lane4l __attribute__((vector_size(32)));  // masks of Lane4 comparisons
typedef short Short8 __attribute__((vector_size(16)));
typedef short Short16 __attribute__((vector_size(32)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

// The double vector of W lanes and the int vector of as many.
template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    typedef Lane2 Doubles;
    typedef Lane2i Ints;
};
template <>
struct Lanes<4> {
    typedef Lane4 Doubles;
    typedef Lane4i Ints;
};
template <>
struct Lanes<8> {
    typedef Lane8 Doubles;
    typedef Lane8i Ints;
};

static_assert(sizeof(Pixel) == 3 * sizeof(int), "a row of pixels is a row of ints");

// Unaligned loads and stores. Macros rather than functions: a function taking or
// returning a vector would change its calling convention between processor versions.
#define TRICHROME_LOAD(dst, src) std::memcpy(&(dst), (src), sizeof(dst))
#define TRICHROME_STORE(dst, src) std::memcpy((dst), &(src), sizeof(src))

// Channel k of a row of pixels (pixel k / 3, channel k % 3), through its bytes.
inline int channel_at(const Pixel* row, std::size_t k) {
    int v;
    std::memcpy(&v, reinterpret_cast<const char*>(row) + k * sizeof(int), sizeof v);
    return v;
}
inline void set_channel_at(Pixel* row, std::size_t k, int v) {
    std::memcpy(reinterpret_cast<char*>(row) + k * sizeof(int), &v, sizeof v);
}
inline const char* channel_bytes(const Pixel* row, std::size_t k) {
    return reinterpret_cast<const char*>(row) + k * sizeof(int);
}
inline char* channel_bytes(Pixel* row, std::size_t k) {
    return reinterpret_cast<char*>(row) + k * sizeof(int);
}

// Every lane of v = x, bit for bit (a negative zero included).
template <typename Lanes, typename Value>
inline void fill_lanes(Lanes& v, Value x) {
    for (std::size_t i = 0; i < sizeof v / sizeof x; ++i) v[i] = x;
}

// Every lane of v, int or double, limited to lo..hi; a lane that is not a number
// becomes 0 first. Vectors go by reference, so that the calling convention does not
// change between processor versions where a call is not inlined.
template <typename Lanes, typename Value>
inline void limit_lanes(Lanes& v, Value lo, Value hi) {
    const Lanes zero = {};
    const Lanes low = zero + lo, high = zero + hi;
    v = v == v ? v : zero;
    v = v > low ? v : low;
    v = v < high ? v : high;
}

// out = TruncateToInt (truncate.h) of every lane of x, then limited to lo..hi (whole
// numbers within the range of int). Limiting first gives the same, and leaves the
// conversion nothing out of its range.
template <typename Doubles, typename Ints>
inline void truncate_lanes(const Doubles& x, Ints& out, double lo = -2147483648.0,
                           double hi = 2147483647.0) {
    Doubles s = x;
    limit_lanes(s, lo, hi);
    out = __builtin_convertvector(s, Ints);
}

// The sixteen bytes at p, zero-extended into 16-bit lanes. Interleaved with zero bytes
// (the low byte first on a little-endian processor) rather than converted: compilers
// make the interleave one widening load, the conversion four instructions.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "16-bit lanes from bytes, low first");
#define TRICHROME_WIDEN_BYTES(dst, p)                                                             \
    do {                                                                                          \
        Bytes16 widen_b_;                                                                         \
        TRICHROME_LOAD(widen_b_, (p));                                                            \
        const Bytes16 widen_z_ = {};                                                              \
        const Bytes32 widen_w_ = __builtin_shufflevector(                                         \
            widen_b_, widen_z_, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16, 8, 16, 9, \
            16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16);                                  \
        std::memcpy(&(dst), &widen_w_, sizeof(dst));                                              \
    } while (0)
