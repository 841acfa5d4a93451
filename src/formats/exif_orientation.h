#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Matrix<Pixel> is what io.h names Image; the readers io.cpp calls use this, so it stays
// clear of io.h.
#include "matrix.h"
#include "pixel.h"

// The EXIF Orientation (1..8) stated in the payload of a JPEG APP1 segment ("Exif\0\0"
// and a TIFF structure), or 1 (as stored) when it states none or is damaged.
int exif_orientation(const uint8_t* app1, std::size_t size);

// The same from the TIFF structure alone (what a PNG eXIf chunk holds).
int exif_tiff_orientation(const uint8_t* tiff, std::size_t length);

// The picture turned and mirrored as `orientation` asks, so that row 0 is the top a
// viewer shows; orientations 5 to 8 swap the sides. Every orientation but 1 is made
// in a second picture: false, with a reason, when there is no memory for it.
bool apply_orientation(Matrix<Pixel>& image, int orientation, std::string& reason);
