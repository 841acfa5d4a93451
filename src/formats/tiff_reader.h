#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Matrix<Pixel> is what io.h names Image; io.cpp calls this reader, so it stays clear of io.h.
#include "matrix.h"
#include "pixel.h"
#include "resolution.h"

// Decodes the first image of a TIFF or BigTIFF file held in memory: strips or tiles;
// no compression, LZW, Deflate, PackBits or JPEG; contiguous or separate planes; 1, 2,
// 4, 8 or 16 bits per sample; greyscale (either polarity), RGB (YCbCr too when
// JPEG-compressed) or a palette. Anything else (floating-point or 32-bit samples,
// CMYK, Lab, ...) is refused with a reason, as is a file whose directories loop. On
// failure returns false with a reason and leaves image empty; libtiff prints nothing.
// With `deep`, a file of 16-bit samples (not a palette) also gives them at 16 bits there
// (samples_to_deep); *deep is left empty for any other file. `resolution` receives
// XResolution and YResolution in pixels per inch or per centimetre (ResolutionUnit,
// inches when absent), none when either is missing or the unit is none.
bool read_tiff(const uint8_t* data, std::size_t size, Matrix<Pixel>& image,
               std::optional<Resolution>& resolution, std::string& reason,
               Matrix<Pixel>* deep = nullptr);
