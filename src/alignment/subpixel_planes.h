#pragma once

// The compact form of sub-pixel alignment: of the plate stack enlarged by k, only the
// channel that the matching reads (red) and the one that the composition takes (blue)
// are made, 16 bits a value, and the colour image is composed a row at a time as its
// reduction by 1 / k asks for it.

#include <array>
#include <optional>

#include "align_search.h"
#include "io.h"
#include "resize.h"

// Where the area that all three plates of a stack cover, once shifted, lies: its size,
// and the stack row and column of its first pixel in each plate, top first.
struct ComposedArea {
    int rows, cols;
    std::array<int, 3> first_row, first_col;
};

// The red and blue channels of resize(plates, k); one plane serves both when they
// are equal in every pixel.
struct EnlargedChannels {
    align_search::Plane red, blue;
};

// Those channels, or nothing when the plates hold values whose enlargement the compact
// planes cannot hold (RedRange::fits_plane); the red plane then fits the search.
std::optional<EnlargedChannels> enlarged_channels(const Image& plates, double k);

// ResizeOp(1 / k).BilinearInterpolation of the colour image that AlignFilterOp::Compose
// makes of `area` (red from plate 3, green from plate 2, blue from plate 1, each the
// plate's blue channel), taking the blue channel from `blue`.
Image reduced_composition(const align_search::Plane& blue, const ComposedArea& area, double k);
// The same taking the blue channel from the rows of resize(plates, k) (`enlarged`), for
// plates of any values.
Image reduced_composition(ResizeRows& enlarged, const ComposedArea& area, double k);
