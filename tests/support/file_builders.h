#pragma once

// Small PNG and TIFF files put together byte by byte, for the cases no writer makes:
// a 1-bit palette, sizes no real file has, broken tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A PNG chunk: length, type, data, CRC.
std::vector<uint8_t> png_chunk(const std::string& type, const std::vector<uint8_t>& data);

// A whole PNG: IHDR, then PLTE when `palette` (R, G, B bytes) is not empty, one IDAT
// holding `rows` (each row its filter byte and packed samples) deflated, IEND.
std::vector<uint8_t> build_png(uint32_t width, uint32_t height, int bit_depth, int colour_type,
                               const std::vector<uint8_t>& palette,
                               const std::vector<uint8_t>& rows);

// A little-endian TIFF of one 8-bit greyscale strip: `width` x `height` declared, the
// strip at `strip_offset` (0: right after the directory) holding `pixels`, and
// `next_directory` as the directory's link (0: none).
std::vector<uint8_t> build_grey_tiff(uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& pixels, uint32_t strip_offset = 0,
                                     uint32_t next_directory = 0);

// Offset of the first directory of build_grey_tiff's files.
constexpr uint32_t kTiffDirectoryOffset = 8;

// Where the values of `tag` lie in the first directory of a little-endian classic TIFF:
// their offset, their count and the bytes of each (2 SHORT, 4 LONG; a RATIONAL is two
// LONGs, numerator and denominator, so value 2k + 1 is the kth denominator); all 0
// when the directory has no such tag.
struct TiffValues {
    std::size_t at = 0;
    uint32_t count = 0;
    int width = 0;
};
TiffValues tiff_values(const std::vector<uint8_t>& tiff, uint16_t tag);

// Value `index` of those values, and the same rewritten.
uint32_t tiff_value(const std::vector<uint8_t>& tiff, const TiffValues& values, uint32_t index);
void set_tiff_value(std::vector<uint8_t>& tiff, const TiffValues& values, uint32_t index,
                    uint32_t value);

}  // namespace test_support
