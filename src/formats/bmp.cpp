#include "bmp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "byte_buffer.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kWriteInfoSize = 40;

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kAlphaBitfields = 6;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

bool fail(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

// Bytes of one stored row including the padding to a multiple of 4.
uint64_t row_stride(uint64_t width, int bits_per_pixel) {
    return (width * static_cast<uint64_t>(bits_per_pixel) + 31) / 32 * 4;
}

// Bytes of one stored row that hold pixels (the last row may lack its padding).
uint64_t row_payload(uint64_t width, int bits_per_pixel) {
    return (width * static_cast<uint64_t>(bits_per_pixel) + 7) / 8;
}

// A non-empty run of adjacent bits that fits in a pixel.
bool valid_mask(uint32_t mask, int bits_per_pixel) {
    if (mask == 0) return false;
    if (bits_per_pixel < 32 && (mask >> bits_per_pixel) != 0) return false;
    const uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

// One colour channel of a 16 or 32-bit pixel, widened or narrowed to 8 bits.
// Narrow fields are widened by repeating their bits (5 bits abcde give abcdeabc),
// so that an all-ones field becomes 255 and zero stays 0.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t widen[128] = {};

    explicit Channel(uint32_t m) : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {
        if (bits >= 8) return;
        for (uint32_t v = 0; v < (1u << bits); ++v) {
            uint32_t wide = 0;
            int filled = 0;
            while (filled < 8) {
                wide = wide << bits | v;
                filled += bits;
            }
            widen[v] = static_cast<uint8_t>(wide >> (filled - 8));
        }
    }

    uint8_t operator()(uint32_t pixel) const {
        const uint32_t v = (pixel & mask) >> shift;
        return bits >= 8 ? static_cast<uint8_t>(v >> (bits - 8)) : widen[v];
    }
};

// Colour table indexed by any byte; entries the file does not define are black.
struct Palette {
    uint8_t rgb[256][3] = {};
    explicit Palette(const std::vector<uint8_t>& triples) {
        const std::size_t n = std::min<std::size_t>(triples.size() / 3, 256);
        if (n != 0) std::memcpy(rgb, triples.data(), n * 3);
    }
    void put(uint8_t* out, unsigned index) const {
        out[0] = rgb[index][0];
        out[1] = rgb[index][1];
        out[2] = rgb[index][2];
    }
};

void decode_row(const uint8_t* src, const BmpHeader& h, const Palette& palette,
                const Channel* channels, uint8_t* out) {
    const int width = h.width;
    switch (h.bits_per_pixel) {
        case 24:
            for (int j = 0; j < width; ++j, src += 3, out += 3) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
            }
            break;
        case 32:
            if (h.mask[0] == 0xFF0000u && h.mask[1] == 0xFF00u && h.mask[2] == 0xFFu) {
                for (int j = 0; j < width; ++j, src += 4, out += 3) {
                    out[0] = src[2];
                    out[1] = src[1];
                    out[2] = src[0];
                }
            } else {
                for (int j = 0; j < width; ++j, src += 4, out += 3) {
                    const uint32_t v = get32(src);
                    out[0] = channels[0](v);
                    out[1] = channels[1](v);
                    out[2] = channels[2](v);
                }
            }
            break;
        case 16:
            for (int j = 0; j < width; ++j, src += 2, out += 3) {
                const uint32_t v = get16(src);
                out[0] = channels[0](v);
                out[1] = channels[1](v);
                out[2] = channels[2](v);
            }
            break;
        case 8:
            for (int j = 0; j < width; ++j, out += 3) palette.put(out, src[j]);
            break;
        case 4:
            for (int j = 0; j < width; ++j, out += 3)
                palette.put(out, (j & 1) ? src[j >> 1] & 0x0F : src[j >> 1] >> 4);
            break;
        case 1:
            for (int j = 0; j < width; ++j, out += 3)
                palette.put(out, (src[j >> 3] >> (7 - (j & 7))) & 1);
            break;
    }
}

// RLE streams are stored bottom-up; `y` counts rows from the bottom. Pixels the
// stream never sets (skipped by end-of-line, delta or end-of-bitmap) are black,
// not palette entry 0: a skipped area has no colour of its own.
bool decode_rle(const uint8_t* data, std::size_t size, const BmpHeader& h,
                const std::function<void(int row, const uint8_t* rgb)>& sink, std::string& reason) {
    const bool rle4 = h.compression == kRle4;
    const Palette palette(h.palette);
    const std::size_t width = static_cast<std::size_t>(h.width);
    const std::size_t height = static_cast<std::size_t>(h.height);
    std::vector<uint8_t> row(width * 3, 0);
    // Common writers encode whole stored rows, padding included (ImageMagick runs a
    // 70-pixel row to 72 before its end of line): pixels up to the padded row end are
    // accepted and dropped, anything further still leaves the row.
    const std::size_t limit = rle4 ? (width + 7) / 8 * 8 : (width + 3) / 4 * 4;
    std::size_t x = 0;
    std::size_t y = 0;
    const uint8_t* p = data + h.pixel_offset;
    const uint8_t* const end = data + size;

    auto next_row = [&]() {
        sink(static_cast<int>(height - 1 - y), row.data());
        std::fill(row.begin(), row.end(), 0);
        ++y;
    };
    auto put = [&](unsigned index) {
        if (x < width) palette.put(row.data() + 3 * x, index);
        ++x;
    };

    for (;;) {
        if (end - p < 2) return fail(reason, "RLE data ends before the end-of-bitmap mark");
        const unsigned count = p[0];
        const unsigned value = p[1];
        p += 2;
        if (count > 0) {  // a run of one index (RLE4: two alternating indices)
            if (y >= height || count > limit - x) return fail(reason, "RLE run leaves the row");
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {  // end of line
            if (y >= height) return fail(reason, "RLE end of line above the picture");
            next_row();
            x = 0;
        } else if (value == 1) {  // end of bitmap
            while (y < height) next_row();
            return true;
        } else if (value == 2) {  // delta: move right and up
            if (end - p < 2) return fail(reason, "RLE delta cut short");
            const unsigned dx = p[0];
            const unsigned dy = p[1];
            p += 2;
            if (y + dy >= height || dx > limit - x)
                return fail(reason, "RLE delta leaves the picture");
            for (unsigned i = 0; i < dy; ++i) next_row();
            x += dx;
        } else {  // absolute run of `value` indices, padded to a 2-byte boundary
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (static_cast<std::size_t>(end - p) < padded)
                return fail(reason, "RLE absolute run cut short");
            if (y >= height || value > limit - x) return fail(reason, "RLE run leaves the row");
            for (unsigned i = 0; i < value; ++i)
                put(rle4 ? ((i & 1) ? p[i >> 1] & 0x0F : p[i >> 1] >> 4) : p[i]);
            p += padded;
        }
    }
}

}  // namespace

bool read_bmp_header(const uint8_t* data, std::size_t size, BmpHeader& header,
                     std::string& reason) {
    header = BmpHeader{};
    if (data == nullptr || size < kFileHeaderSize + 4) return fail(reason, "file too short");
    if (data[0] != 'B' || data[1] != 'M') return fail(reason, "no BMP signature");
    const uint32_t pixel_offset = get32(data + 10);
    const uint32_t info_size = get32(data + 14);
    // 12: Windows 2 and OS/2 1.x; 16 and 64: OS/2 2.x; the others Windows 3 and later.
    if (info_size != 12 && info_size != 16 && info_size != 40 && info_size != 52 &&
        info_size != 56 && info_size != 64 && info_size != 108 && info_size != 124)
        return fail(reason, "unsupported info header size");
    if (size - kFileHeaderSize < info_size) return fail(reason, "info header cut short");

    const uint8_t* info = data + kFileHeaderSize;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bpp = 0;
    uint32_t compression = kRgb;
    uint32_t colours_used = 0;
    uint32_t entry_size = 4;
    std::optional<Resolution> resolution;
    if (info_size == 12) {  // the old core header: 16-bit sizes, 3-byte palette entries
        width = get16(info + 4);
        height = get16(info + 6);
        planes = get16(info + 8);
        bpp = get16(info + 10);
        entry_size = 3;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
            return fail(reason, "unsupported bits per pixel");
    } else {
        width = static_cast<int32_t>(get32(info + 4));
        height = static_cast<int32_t>(get32(info + 8));
        planes = get16(info + 12);
        bpp = get16(info + 14);
        // OS/2 2.x's short form stops here: no compression, a full colour table.
        if (info_size != 16) {
            compression = get32(info + 16);
            colours_used = get32(info + 32);
            // Signed, and 0 when the writer knew none: stated_resolution drops those.
            resolution = stated_resolution(static_cast<int32_t>(get32(info + 24)),
                                           static_cast<int32_t>(get32(info + 28)), kInchesPerMetre);
        }
        // OS/2 2.x's codes 3 and 4 are Huffman 1D and RLE24, not bit fields.
        if (info_size == 64 && (compression == 3 || compression == 4))
            return fail(reason, "OS/2 Huffman and RLE24 compression are not supported");
    }
    if (planes != 1) return fail(reason, "planes is not 1");
    if (width <= 0) return fail(reason, "width is not positive");
    if (height == 0 || height == INT32_MIN) return fail(reason, "height out of range");
    const bool top_down = height < 0;
    if (top_down) height = -height;

    switch (compression) {
        case kRgb:
            if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
                return fail(reason, "unsupported bits per pixel");
            break;
        case kRle8:
        case kRle4:
            if (bpp != (compression == kRle8 ? 8u : 4u))
                return fail(reason, "RLE with the wrong bits per pixel");
            // Compressed pictures are always stored bottom-up.
            if (top_down) return fail(reason, "top-down RLE");
            break;
        case kBitfields:
        case kAlphaBitfields:
            if (bpp != 16 && bpp != 32) return fail(reason, "bitfields need 16 or 32 bits");
            break;
        default:
            return fail(reason, "unsupported compression");
    }

    uint64_t headers_end = kFileHeaderSize + info_size;
    if (compression == kBitfields || compression == kAlphaBitfields) {
        const uint8_t* masks = info + 40;
        if (info_size == 40) {  // the masks follow the short header
            headers_end += compression == kAlphaBitfields ? 16 : 12;
            if (headers_end > size) return fail(reason, "bitfield masks cut short");
        }
        for (int c = 0; c < 3; ++c) header.mask[c] = get32(masks + 4 * c);
    } else if (bpp == 16) {
        header.mask[0] = 0x7C00;
        header.mask[1] = 0x03E0;
        header.mask[2] = 0x001F;
    } else if (bpp == 32) {
        header.mask[0] = 0xFF0000;
        header.mask[1] = 0x00FF00;
        header.mask[2] = 0x0000FF;
    }
    if (bpp == 16 || bpp == 32) {
        const uint32_t* m = header.mask;
        for (int c = 0; c < 3; ++c)
            if (!valid_mask(m[c], static_cast<int>(bpp)))
                return fail(reason, "bitfield mask empty, split or too wide");
        if ((m[0] & m[1]) != 0 || (m[0] & m[2]) != 0 || (m[1] & m[2]) != 0)
            return fail(reason, "bitfield masks overlap");
    }

    if (pixel_offset < headers_end) return fail(reason, "pixel data overlaps the headers");
    if (pixel_offset > size) return fail(reason, "pixel data offset past the end of the file");

    if (bpp <= 8) {
        // Fewer entries than 2^bits are allowed; indices beyond the table read as black.
        const uint32_t most = 1u << bpp;
        if (colours_used > most) return fail(reason, "colour table larger than the depth allows");
        const uint64_t room = (pixel_offset - headers_end) / entry_size;
        uint64_t entries = colours_used != 0 ? colours_used : most;
        if (entries > room) {
            if (colours_used != 0) return fail(reason, "colour table does not fit");
            entries = room;  // an unstated table size is taken as what precedes the pixels
        }
        if (entries == 0) return fail(reason, "no colour table");
        header.palette.resize(entries * 3);
        const uint8_t* table = data + headers_end;
        for (uint64_t k = 0; k < entries; ++k) {
            const uint8_t* bgr = table + k * entry_size;
            header.palette[3 * k] = bgr[2];
            header.palette[3 * k + 1] = bgr[1];
            header.palette[3 * k + 2] = bgr[0];
        }
    }

    const uint64_t available = size - pixel_offset;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (compression == kRle8 || compression == kRle4) {
        // The stream's length cannot give the picture's size: end-of-line, delta and
        // end-of-bitmap skip pixels for free. A stream is accepted only for a picture
        // its runs could fill, at most 255 pixels per 2 bytes, so a few bytes never
        // make a big picture.
        if (pixels > available / 2 * 255) return fail(reason, "RLE data too short for the picture");
    } else {
        const uint64_t needed = row_stride(static_cast<uint64_t>(width), static_cast<int>(bpp)) *
                                    static_cast<uint64_t>(height - 1) +
                                row_payload(static_cast<uint64_t>(width), static_cast<int>(bpp));
        if (needed > available)
            return fail(reason,
                        "pixel data ends " + std::to_string(needed - available) + " bytes early");
    }

    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.top_down = top_down;
    header.bits_per_pixel = static_cast<int>(bpp);
    header.compression = compression;
    header.pixel_offset = pixel_offset;
    header.info_size = info_size;
    header.resolution = resolution;
    return true;
}

bool read_bmp_pixels(const uint8_t* data, std::size_t size, const BmpHeader& header,
                     const std::function<void(int row, const uint8_t* rgb)>& sink,
                     std::string& reason) {
    if (header.width <= 0 || header.height <= 0 || header.pixel_offset > size)
        return fail(reason, "header not read from this data");
    if (header.compression == kRle8 || header.compression == kRle4)
        return decode_rle(data, size, header, sink, reason);

    const uint64_t width = static_cast<uint64_t>(header.width);
    const uint64_t height = static_cast<uint64_t>(header.height);
    const uint64_t stride = row_stride(width, header.bits_per_pixel);
    if (stride * (height - 1) + row_payload(width, header.bits_per_pixel) >
        size - header.pixel_offset)
        return fail(reason, "header not read from this data");

    const Palette palette(header.palette);
    const bool masked = header.bits_per_pixel == 16 || header.bits_per_pixel == 32;
    const uint32_t one = 1;  // stand-in masks for depths without masks
    const Channel channels[3] = {Channel(masked ? header.mask[0] : one),
                                 Channel(masked ? header.mask[1] : one),
                                 Channel(masked ? header.mask[2] : one)};
    std::vector<uint8_t> rgb(width * 3);
    // Rows are handed over in file order, so the data is read front to back.
    for (uint64_t k = 0; k < height; ++k) {
        const uint8_t* src = data + header.pixel_offset + k * stride;
        decode_row(src, header, palette, channels, rgb.data());
        sink(static_cast<int>(header.top_down ? k : height - 1 - k), rgb.data());
    }
    return true;
}

bool write_bmp_to(int width, int height, const std::function<void(int row, uint8_t* rgb)>& source,
                  const std::function<bool(const uint8_t* bytes, std::size_t count)>& sink,
                  const std::optional<Resolution>& resolution) {
    if (width <= 0 || height <= 0) return false;
    const uint64_t stride = row_stride(static_cast<uint64_t>(width), 24);
    const uint64_t image_size = stride * static_cast<uint64_t>(height);
    const uint64_t header_size = kFileHeaderSize + kWriteInfoSize;
    if (header_size + image_size > UINT32_MAX) return false;  // the size fields cannot say it

    uint8_t h[kFileHeaderSize + kWriteInfoSize] = {};
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(header_size + image_size));
    put32(h + 10, static_cast<uint32_t>(header_size));
    put32(h + 14, kWriteInfoSize);
    put32(h + 18, static_cast<uint32_t>(width));
    put32(h + 22, static_cast<uint32_t>(height));  // positive: bottom-up
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 30, kRgb);
    put32(h + 34, static_cast<uint32_t>(image_size));
    // 72 per inch when the picture's resolution is not known, as BMP files always had.
    put32(h + 38, resolution ? pixels_per_metre(resolution->x) : 2835);
    put32(h + 42, resolution ? pixels_per_metre(resolution->y) : 2835);
    if (!sink(h, sizeof h)) return false;

    // Rows go out in file order (bottom row first) through a buffer of about a
    // mebibyte, so the encoding never holds the whole file.
    const int rows_per_chunk = static_cast<int>(std::max<uint64_t>(1, (1 << 20) / stride));
    std::vector<uint8_t> chunk(static_cast<std::size_t>(stride) *
                               rows_per_chunk);  // padding stays zero
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    for (int first = 0; first < height; first += rows_per_chunk) {
        const int count = std::min(rows_per_chunk, height - first);
        for (int k = 0; k < count; ++k) {
            uint8_t* dst = chunk.data() + static_cast<std::size_t>(k) * stride;
            source(height - 1 - (first + k), dst);
            for (std::size_t j = 0; j < row_bytes; j += 3) std::swap(dst[j], dst[j + 2]);
        }
        if (!sink(chunk.data(), static_cast<std::size_t>(count) * stride)) return false;
    }
    return true;
}

std::vector<uint8_t> write_bmp(int width, int height,
                               const std::function<void(int row, uint8_t* rgb)>& source,
                               const std::optional<Resolution>& resolution) {
    std::vector<uint8_t> out;
    const bool ok = write_bmp_to(
        width, height, source,
        [&out](const uint8_t* bytes, std::size_t count) {
            out.insert(out.end(), bytes, bytes + count);
            return true;
        },
        resolution);
    if (!ok) out.clear();
    return out;
}
