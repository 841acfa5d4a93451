#pragma once

// Makes a test scan from a colour photograph: three grey plates (blue, green, red
// of the photo, top to bottom), each inside a dark frame on a light margin, with
// plates 2 and 3 moved by known amounts, mild noise and brightness differences.

#include <string>

#include "io.h"

struct ScanOptions {
    // How far the pictures of plates 2 and 3 are moved against plate 1, in pixels
    // (rows down, columns right); fractions are resampled bilinearly.
    double plate2_rows = 5;
    double plate2_cols = -3;
    double plate3_rows = 11;
    double plate3_cols = 4;
    unsigned seed = 1;
    // Standard deviation of the added noise, in grey levels.
    double noise = 2.0;
    // Largest gain and offset differences between the plates' exposures.
    double gain_spread = 0.06;
    double offset_spread = 6.0;
};

// The scan; plates get the photo's size less a border on every side wide enough
// for the largest move, so every plate shows scene content throughout.
Image make_scan(const Image& photo, const ScanOptions& options);

// The true moves and the shifts that undo them, as written beside a scan.
std::string describe_truth(const ScanOptions& options, const std::string& photo_name);
