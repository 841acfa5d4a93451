/*
 * Assembles BMP files in memory for decoding tests. The functions for stored rows turn an image or
 * palette indices into padded pixel bytes, and build_bmp puts the headers, masks, palette and gap
 * in front of them. Header fields are written as given, so a test can describe a broken file;
 * offsets and sizes that are not given come from the buffer's length as it grows, which fixes the
 * order of the steps.
 */
#include "support/bmp_builder.h"

#include <algorithm>

namespace test_support {

// Overwrites bytes that must already exist, since at() throws instead of growing the vector. Bits
// above size bytes are dropped: 0x12345 in 2 bytes becomes 45 23.
void put_le(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, int size) {
    for (int k = 0; k < size; ++k) bytes.at(at + k) = static_cast<uint8_t>(value >> (8 * k));
}

std::vector<uint8_t> build_bmp(const BmpFields& f) {
    const bool short_header = f.info_size == 12 || f.info_size == 16;
    // The file header takes 14 bytes, so the info header starts there. Other sizes below 40 still
    // get 40 bytes, which leaves room for the fixed fields written below.
    std::vector<uint8_t> out(
        14 + (short_header ? f.info_size : std::max<uint32_t>(f.info_size, 40)), 0);
    out[0] = 'B';
    out[1] = 'M';
    put_le(out, 14, f.info_size, 4);
    // The 12-byte header holds width and height in 16 bits each, which moves planes and bits 4
    // bytes forward.
    if (f.info_size == 12) {
        put_le(out, 18, static_cast<uint32_t>(f.width), 2);
        put_le(out, 20, static_cast<uint32_t>(f.height), 2);
        put_le(out, 22, f.planes, 2);
        put_le(out, 24, f.bits, 2);
    } else {
        put_le(out, 18, static_cast<uint32_t>(f.width), 4);
        put_le(out, 22, static_cast<uint32_t>(f.height), 4);
        put_le(out, 26, f.planes, 2);
        put_le(out, 28, f.bits, 2);
    }
    if (!short_header) {
        put_le(out, 30, f.compression, 4);
        put_le(out, 34, static_cast<uint32_t>(f.pixels.size()), 4);
        put_le(out, 38, 2835, 4);
        put_le(out, 42, 2835, 4);
        put_le(out, 46, f.colours_used, 4);
    }
    // Offset 54 is 14 + 40: just behind a 40-byte header, where room must be added first, but
    // inside a larger one.
    if (f.info_size == 40) out.resize(out.size() + 4 * f.masks.size());
    for (std::size_t k = 0; k < f.masks.size(); ++k) put_le(out, 54 + 4 * k, f.masks[k], 4);
    for (const auto& rgb : f.palette) {
        out.push_back(rgb[2]);
        out.push_back(rgb[1]);
        out.push_back(rgb[0]);
        if (f.info_size != 12) out.push_back(0);
    }
    out.resize(out.size() + f.gap, 0xEE);
    // Must run before the pixels are appended, while the length still equals their offset; the
    // total size has to wait until afterwards.
    put_le(out, 10, f.pixel_offset.value_or(static_cast<uint32_t>(out.size())), 4);
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
    put_le(out, 2, static_cast<uint32_t>(out.size()), 4);
    return out;
}

namespace {

void pad_row(std::vector<uint8_t>& row) {
    while (row.size() % 4 != 0) row.push_back(0);
}

std::vector<uint8_t> in_file_order(const std::vector<std::vector<uint8_t>>& rows, bool top_down) {
    std::vector<uint8_t> out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& row = rows[top_down ? k : rows.size() - 1 - k];
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

std::vector<uint8_t> stored_rows_24(const Image& image, bool top_down) {
    std::vector<std::vector<uint8_t>> rows;
    for (int i = 0; i < image.n_rows; ++i) {
        std::vector<uint8_t> row;
        for (int j = 0; j < image.n_cols; ++j) {
            const Pixel& p = image(i, j);
            row.insert(row.end(), {static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.r)});
        }
        pad_row(row);
        rows.push_back(row);
    }
    return in_file_order(rows, top_down);
}

std::vector<uint8_t> stored_indices(const std::vector<std::vector<int>>& rows, int bits,
                                    bool top_down) {
    std::vector<std::vector<uint8_t>> stored;
    for (const auto& indices : rows) {
        std::vector<uint8_t> row((indices.size() * bits + 7) / 8, 0);
        for (std::size_t j = 0; j < indices.size(); ++j) {
            const std::size_t bit = j * bits;  // from the most significant bit of each byte
            // At 4 bits, index 0 is shifted by 4 into the high half and index 1 by 0 into the low
            // half. An index wider than bits would spill into its neighbour.
            row[bit / 8] |= static_cast<uint8_t>(indices[j] << (8 - bits - bit % 8));
        }
        pad_row(row);
        stored.push_back(row);
    }
    return in_file_order(stored, top_down);
}

}  // namespace test_support
