#pragma once

// Builds BMP files field by field, for decoding tests and for broken files.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "io.h"

namespace test_support {

struct BmpFields {
    uint32_t info_size = 40;  // 12, 16, 40, 52, 56, 64, 108 or 124 (or anything, to break it)
    int32_t width = 1;
    int32_t height = 1;  // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    // Channel masks: after a 40-byte header, inside larger ones.
    std::vector<uint32_t> masks;
    // Colour table as R, G, B; stored B, G, R (and a zero byte unless the header is 12 bytes).
    std::vector<std::array<uint8_t, 3>> palette;
    uint32_t gap = 0;                      // bytes between the tables and the pixel data
    std::vector<uint8_t> pixels;           // stored pixel data, as it goes in the file
    std::optional<uint32_t> pixel_offset;  // overrides the computed offset
};

std::vector<uint8_t> build_bmp(const BmpFields& fields);

// Stored rows for an image at 24 bits (B, G, R, rows padded to 4 bytes), in the
// order the file keeps them.
std::vector<uint8_t> stored_rows_24(const Image& image, bool top_down);

// Packs rows of palette indices (row 0 at the top) at 1, 4 or 8 bits, padded to 4
// bytes, in the order the file keeps them.
std::vector<uint8_t> stored_indices(const std::vector<std::vector<int>>& rows, int bits,
                                    bool top_down);

void put_le(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, int size);

}  // namespace test_support
