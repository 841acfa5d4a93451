#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Matrix<Pixel> is what io.h names Image; io.cpp calls this reader, so it stays clear of io.h.
#include "matrix.h"
#include "pixel.h"
#include "resolution.h"

// Decodes a JPEG file held in memory: baseline or progressive, greyscale, YCbCr or
// RGB, and CMYK/YCCK converted to RGB without a colour profile. An EXIF orientation
// is applied, so the picture stands as a viewer shows it. Corrupt data is refused, not
// patched over. On failure returns false with a reason and leaves image empty;
// libjpeg prints nothing. `resolution` receives the density of a JFIF header in dots
// per inch or per centimetre, none for its unit-less aspect ratio.
bool read_jpeg(const uint8_t* data, std::size_t size, Matrix<Pixel>& image,
               std::optional<Resolution>& resolution, std::string& reason);
