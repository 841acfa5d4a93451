#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Pictures as the matrix of pixels that io.h names Image: io.h reads files through these.
#include "matrix.h"
#include "pixel.h"

// Decodes a PNG file held in memory: every colour type and bit depth, interlaced or
// not. Gamma, colour profiles and transparency are ignored. On failure returns false
// with a reason and leaves image empty; libpng prints nothing.
bool read_png(const uint8_t* data, std::size_t size, Matrix<Pixel>& image, std::string& reason);
