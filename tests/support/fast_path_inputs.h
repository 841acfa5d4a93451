#pragma once

// Inputs for the fast paths against their plain paths, bit for bit: random images of
// odd and even sizes, one-pixel edges, uniform regions, and values at and beyond the
// bounds where the fast paths change their arithmetic.

#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io.h"
#include "sobel.h"

namespace test_support {

// Random values in [lo, hi], in flat blocks (uniform regions with sharp edges) or
// pixel by pixel.
Image value_image(int rows, int cols, int lo, int hi, bool blocky, std::mt19937& rng);

struct Values {
    const char* name;
    int lo;
    int hi;
};

// 8-bit pictures, a band around the bound of Sobel's int arithmetic, and the whole
// range of int (sums that saturate).
inline constexpr Values kValues[] = {
    {"8-bit", 0, 255}, {"sobel bound", -kSobelSafe - 2, kSobelSafe + 2}, {"int", INT_MIN, INT_MAX}};

// Sizes of the row-streamed paths' images: one pixel up, both parities.
inline constexpr std::pair<int, int> kStreamedSizes[] = {{1, 1},   {1, 7},  {6, 1},   {2, 2},
                                                         {3, 5},   {4, 4},  {5, 33},  {8, 11},
                                                         {17, 16}, {9, 40}, {23, 70}, {2, 129}};

// Images for the whole-image fast paths against the per-pixel loops, each with a label:
// random ones with channels in 0..255 and far outside it (where the clamping and
// saturation must agree), and uniform ones whose channels stand 1:2:3 (a mean taken
// with a reciprocal, v x (1 / count) in place of v / count, misses some of them).
std::vector<std::pair<Image, std::string>> whole_image_inputs();

}  // namespace test_support
