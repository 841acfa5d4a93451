#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "resolution.h"

// What a TIFF file holds: width x height pixels of `samples` samples (3: RGB; 1:
// grey, black at 0) of `bits` bits each (8 or 16; 16-bit samples in the machine's
// byte order, as libtiff takes them), stored in strips.
struct TiffLayout {
    int width = 0;
    int height = 0;
    int samples = 3;
    int bits = 8;
    // Lossless compression with a horizontal predictor; false stores the samples as
    // they are, as scanners do.
    bool compressed = true;
    // Stated in pixels per inch when known; none writes no resolution tags.
    std::optional<Resolution> resolution;
};

// Fills the samples of row `row` (width x samples x bits / 8 bytes), row 0 at the top.
using SampleRowSource = std::function<void(int row, uint8_t* samples)>;

// Writes a TIFF picture into fd, a new, empty, seekable file, rows asked for from
// the top one at a time. The file stays open. False when the layout is unusable or
// a write fails. The library never prints.
bool write_tiff_to(int fd, const TiffLayout& layout, const SampleRowSource& source);
