#pragma once

// BMP codec working on bytes in memory. It knows nothing of Image; io.cpp maps
// its rows to Image elements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "resolution.h"

// What the header says, after every field has been checked.
struct BmpHeader {
    int width = 0;   // pixels, > 0
    int height = 0;  // pixels, > 0 (the sign of the stored height gives the row order)
    bool top_down = false;
    int bits_per_pixel = 0;
    uint32_t compression = 0;
    uint32_t pixel_offset = 0;
    uint32_t info_size = 0;
    // Colour table as R, G, B triples (paletted files only).
    std::vector<uint8_t> palette;
    // Channel masks for 16 and 32-bit files (red, green, blue).
    uint32_t mask[3] = {0, 0, 0};
    // The pixels per metre of the info header, when it has them and they are usable.
    std::optional<Resolution> resolution;
};

// Validates the file and header fields, including that the declared pixel data fits
// in `size` bytes. On failure returns false and sets `reason`. Allocates nothing
// large and prints nothing.
bool read_bmp_header(const uint8_t* data, std::size_t size, BmpHeader& header, std::string& reason);

// Decodes the pixels described by a header that read_bmp_header accepted. Calls
// sink(row, rgb) once for every row, row 0 being the top of the picture, with
// width x 3 bytes in R, G, B order; rows come in the order the file stores them.
// Pixels an RLE stream skips are black. Returns false with a reason on a defect
// found while decoding (for example bad RLE data); rows already handed over are
// then to be discarded.
bool read_bmp_pixels(const uint8_t* data, std::size_t size, const BmpHeader& header,
                     const std::function<void(int row, const uint8_t* rgb)>& sink,
                     std::string& reason);

// Encodes a 24-bit bottom-up BMP with a 40-byte info header and 4-byte row padding,
// stating `resolution` in pixels per metre, or 2835 (72 per inch) without one.
// source(row, rgb) fills width x 3 bytes (R, G, B) of row `row`, row 0 at the top.
// Returns an empty vector, without calling source, when the picture cannot be
// represented: a side not positive, or a file larger than 4 GiB - 1.
std::vector<uint8_t> write_bmp(int width, int height,
                               const std::function<void(int row, uint8_t* rgb)>& source,
                               const std::optional<Resolution>& resolution = std::nullopt);

// The same encoding handed to sink(bytes, count) piece by piece, header first, in
// pieces of about a mebibyte. Returns false as soon as sink does, and, without calling
// source or sink, when write_bmp would return an empty vector.
bool write_bmp_to(int width, int height, const std::function<void(int row, uint8_t* rgb)>& source,
                  const std::function<bool(const uint8_t* bytes, std::size_t count)>& sink,
                  const std::optional<Resolution>& resolution);
