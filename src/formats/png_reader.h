#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Matrix<Pixel> is what io.h names Image; io.cpp calls this reader, so it stays clear of io.h.
#include "matrix.h"
#include "pixel.h"
#include "resolution.h"

// Decodes a PNG file held in memory: every colour type and bit depth, interlaced or
// not. Gamma, colour profiles and transparency are ignored. On failure returns false
// with a reason and leaves image empty; libpng prints nothing. With `deep`, a 16-bit
// file also gives its samples at 16 bits there (samples_to_deep); *deep is left empty
// for any other depth. `resolution` receives what a pHYs chunk in pixels per metre
// states, none for its unit-less aspect ratio.
bool read_png(const uint8_t* data, std::size_t size, Matrix<Pixel>& image,
              std::optional<Resolution>& resolution, std::string& reason,
              Matrix<Pixel>* deep = nullptr);
