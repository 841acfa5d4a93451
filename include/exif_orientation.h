#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Pictures as the matrix of pixels that io.h names Image: io.h reads files through these.
#include "matrix.h"
#include "pixel.h"

// The EXIF Orientation (1..8) stated in the payload of a JPEG APP1 segment ("Exif\0\0"
// and a TIFF structure), or 1 (as stored) when it states none or is damaged.
int exif_orientation(const uint8_t* app1, std::size_t size);

// The picture turned and mirrored as `orientation` asks, so that row 0 is the top a
// viewer shows. Orientations 5 to 8 swap the sides and need a second picture: false,
// with a reason, when there is no memory for it.
bool apply_orientation(Matrix<Pixel>& image, int orientation, std::string& reason);
