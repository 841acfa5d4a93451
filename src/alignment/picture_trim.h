#pragma once

// --trim: the part of a composed picture where all three plates show picture, without
// the remnants of frames and margins that a plate's cut leaves along its edges.

#include <array>

#include "canny.h"
#include "io.h"
#include "scan_rows.h"

// A band along an edge is a remnant when its mean differs from the picture just inside
// by more than this many levels.
constexpr double kRemnantStep = 6;

// The rectangle of `composed` (its own pixels) inside the remnants along its four edges
// in each of red, green and blue: the intersection of the three channels' clean areas.
// A remnant is a run of plain lines (line_profile.h) from the edge inwards whose level
// differs from the lines just inside, and up to three blurred lines beside it. Raises
// "nothing is left after trimming" when no pixel is left.
PlateFrame trim_area(const ScanRows& composed);

// The rectangle that all three areas (in one picture's pixels) cover.
PlateFrame common_area(const std::array<PlateFrame, 3>& areas);

// The pixels of `area` of src as an image of their own.
Image crop(const Image& src, const PlateFrame& area);
