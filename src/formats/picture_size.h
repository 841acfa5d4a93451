#pragma once

// The one size check every reader makes before it allocates a picture.

#include <cstdint>
#include <string>

// Matrix<Pixel> is what io.h names Image; the readers io.cpp calls use this, so it stays
// clear of io.h.
#include "matrix.h"
#include "pixel.h"

// Allocates a height x width picture, or returns false with a reason when a side is not
// positive, does not fit an int, or the picture needs more memory than the system can
// still give. Nothing is allocated on refusal.
bool allocate_picture(uint64_t width, uint64_t height, Matrix<Pixel>& image, std::string& reason);

// Lowers the memory a picture may take below what the system can give, for callers
// that must stay small (the fuzz targets); 0 lifts the bound again.
void limit_picture_memory(uint64_t bytes);
