#pragma once

// Summaries of the rows or the columns of an area of a picture, one channel at a time:
// what the plate finder and the trim read to tell margins, frames and blank bands
// (plain lines) from picture.

#include <vector>

#include "canny.h"
#include "io.h"
#include "scan_rows.h"

// A line is plain when this share of it lies within kPlainTolerance levels of its
// median: margins, frames, blank bands and labels' backgrounds are, a smudge across
// part of a separator leaves them so, and pictures seldom are.
constexpr int kPlainTolerance = 20;
constexpr double kPlainShare = 0.6;

struct LineProfile {
    std::vector<int> level;    // median, on the 8-bit scale
    std::vector<double> mean;  // mean, on the 8-bit scale
    std::vector<char> plain;
};

// Each row of `area`, over the area's columns (every `column_step`-th from its first), of
// the channel `channel` (values clamped into 0..255).
LineProfile row_profile(const ScanRows& src, const PlateFrame& area, int Pixel::*channel,
                        int column_step = 1);
// Each column of `area`, over the area's rows.
LineProfile column_profile(const ScanRows& src, const PlateFrame& area, int Pixel::*channel);
