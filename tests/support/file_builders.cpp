/*
 * Writes small PNG and TIFF files in memory and edits the TIFF ones. PNG files are joined from
 * big-endian chunks, with the rows compressed by zlib; TIFF files are little-endian and consist of
 * a header, one directory and a single strip of grey pixels. To read or patch a TIFF field,
 * tiff_values first locates the entry of a tag, and its result tells tiff_value and set_tiff_value
 * where the numbers lie and how wide they are.
 */
#include "support/file_builders.h"

#include <zlib.h>

#include "support/bmp_builder.h"

namespace test_support {

namespace {

void append_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

std::vector<uint8_t> png_chunk(const std::string& type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    append_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers type and data but skips the 4 length bytes in front, whereas the length
    // counts the data alone.
    const uLong crc = ::crc32(0, out.data() + 4, static_cast<uInt>(out.size() - 4));
    append_be32(out, static_cast<uint32_t>(crc));
    return out;
}

// The rows are compressed as they come, so the caller must already have put the filter byte before
// each scanline.
std::vector<uint8_t> build_png(uint32_t width, uint32_t height, int bit_depth, int colour_type,
                               const std::vector<uint8_t>& palette,
                               const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(),
                  {static_cast<uint8_t>(bit_depth), static_cast<uint8_t>(colour_type), 0, 0, 0});
    auto add = [&out](const std::vector<uint8_t>& chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    add(png_chunk("IHDR", header));
    if (!palette.empty()) add(png_chunk("PLTE", palette));
    // compressBound gives room for the worst case; compress2 then replaces packed_size with the
    // real length, to which the buffer is cut.
    uLongf packed_size = ::compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(packed_size);
    ::compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(packed_size);
    add(png_chunk("IDAT", packed));
    add(png_chunk("IEND", {}));
    return out;
}

// A strip_offset of 0 means the true position of the pixels. Another value is only written into
// the directory; the pixels stay where they are.
std::vector<uint8_t> build_grey_tiff(uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& pixels, uint32_t strip_offset,
                                     uint32_t next_directory) {
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 3 SHORT, 4 LONG
        uint32_t value;
    };
    constexpr uint32_t kEntries = 9;
    // The directory takes 2 bytes for the count, 9 x 12 for the entries and 4 for the next
    // directory's offset: 114 in all.
    const uint32_t data_offset = kTiffDirectoryOffset + 2 + 12 * kEntries + 4;
    // TIFF wants entries in ascending tag order, so a new one goes in its place and kEntries grows
    // with it.
    const Entry entries[kEntries] = {
        {256, 4, width},
        {257, 4, height},
        {258, 3, 8},  // bits per sample
        {259, 3, 1},  // no compression
        {262, 3, 1},  // min-is-black
        {273, 4, strip_offset != 0 ? strip_offset : data_offset},
        {277, 3, 1},  // samples per pixel
        {278, 4, height},
        {279, 4, static_cast<uint32_t>(pixels.size())},
    };
    std::vector<uint8_t> out(data_offset, 0);
    out[0] = 'I';
    out[1] = 'I';
    put_le(out, 2, 42, 2);
    put_le(out, 4, kTiffDirectoryOffset, 4);
    put_le(out, kTiffDirectoryOffset, kEntries, 2);
    for (uint32_t k = 0; k < kEntries; ++k) {
        const std::size_t at = kTiffDirectoryOffset + 2 + 12 * k;
        put_le(out, at, entries[k].tag, 2);
        put_le(out, at + 2, entries[k].type, 2);
        put_le(out, at + 4, 1, 4);
        // A SHORT fills the first 2 bytes of the 4-byte value field; the rest stays zero.
        put_le(out, at + 8, entries[k].value, entries[k].type == 3 ? 2 : 4);
    }
    put_le(out, data_offset - 4, next_directory, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

namespace {

uint64_t get_le(const std::vector<uint8_t>& bytes, std::size_t at, int width) {
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) v |= static_cast<uint64_t>(bytes.at(at + k)) << 8 * k;
    return v;
}

}  // namespace

// Searches the first directory only and expects little-endian data. A tag that is not there gives
// a value-initialised result.
TiffValues tiff_values(const std::vector<uint8_t>& tiff, uint16_t tag) {
    const std::size_t directory = get_le(tiff, 4, 4);
    const uint64_t entries = get_le(tiff, directory, 2);
    for (uint64_t k = 0; k < entries; ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if (get_le(tiff, entry, 2) != tag) continue;
        const uint64_t type = get_le(tiff, entry + 2, 2);
        TiffValues values;
        values.width = type == 3 ? 2 : 4;
        // A RATIONAL (type 5) is a pair of 32-bit numbers, so it counts as two values: index 0 is
        // the numerator, 1 the denominator.
        values.count = static_cast<uint32_t>(get_le(tiff, entry + 4, 4)) * (type == 5 ? 2 : 1);
        // Up to 4 bytes sit in the entry itself, beyond that it holds an offset: two SHORTs are
        // inline, three are elsewhere.
        values.at =
            uint64_t{values.count} * values.width <= 4 ? entry + 8 : get_le(tiff, entry + 8, 4);
        return values;
    }
    return {};
}

uint32_t tiff_value(const std::vector<uint8_t>& tiff, const TiffValues& values, uint32_t index) {
    return static_cast<uint32_t>(
        get_le(tiff, values.at + std::size_t{index} * values.width, values.width));
}

// Patches in place at the stored width, so the file keeps its layout; 70000 written to a SHORT is
// cut to 4464.
void set_tiff_value(std::vector<uint8_t>& tiff, const TiffValues& values, uint32_t index,
                    uint32_t value) {
    put_le(tiff, values.at + std::size_t{index} * values.width, static_cast<uint32_t>(value),
           values.width);
}

}  // namespace test_support
