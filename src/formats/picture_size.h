#pragma once

// The one size check every reader makes before it allocates a picture.

#include <cstdint>
#include <functional>
#include <string>

// Matrix<Pixel> is what io.h names Image; the readers io.cpp calls use this, so it stays
// clear of io.h.
#include "matrix.h"
#include "pixel.h"

// The largest picture read unless the user says otherwise: 2^30 pixels (32768 x 32768,
// 12 GiB as an Image), above the largest plate scans made (a 5 x 7 inch plate at
// 4800 dpi is 0.8 gigapixels).
constexpr uint64_t kDefaultPixelLimit = uint64_t{1} << 30;

// Sets the largest picture a reader accepts, in pixels (at least 1).
void set_pixel_limit(uint64_t pixels);
uint64_t pixel_limit();

// What the caller will hold beside a decoded picture of rows x cols, in bytes (an
// action's own images): counted when the picture is allocated, so that a run its
// memory cannot finish is refused before it decodes anything. None unless set.
// `with` names what makes that memory large, for the refusal ("--subpixel 8"), or "".
void plan_memory_beside_picture(std::function<double(uint64_t rows, uint64_t cols)> bytes,
                                std::string with = "");

// Allocates a height x width picture, or returns false with a reason when a side is not
// positive, does not fit an int, the picture exceeds the pixel limit, or the picture,
// the decoder's own `decoder_bytes` and the planned memory together need more than the
// process can still take (memory_ceiling.h). Nothing is allocated on refusal.
bool allocate_picture(uint64_t width, uint64_t height, Matrix<Pixel>& image, std::string& reason,
                      uint64_t decoder_bytes = 0);

// A second picture made from one already held (a turned copy): checked against the
// memory the process can still take, and nothing else.
bool allocate_second_picture(uint64_t width, uint64_t height, Matrix<Pixel>& image,
                             std::string& reason);

// Lowers the memory a picture may take below what the system can give, for callers
// that must stay small (the fuzz targets); 0 lifts the bound again.
void limit_picture_memory(uint64_t bytes);
