#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exif_orientation.h"
#include "picture_size.h"
#include "pixel_bytes.h"
#include "sample_levels.h"

namespace {

// Deflate never expands more than 1032 times (a 258-byte match in two bits), so
// compressed data shorter than this fraction of the rows cannot fill the picture.
constexpr uint64_t kDeflateMaxRatio = 1032;
// Larger sides are refused by libpng before anything is allocated.
constexpr png_uint_32 kMaxSide = 1000000;
// Ancillary chunks are never kept; this bounds what any one of them may claim.
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;

// What libpng reads from and what it says. Plain data only: libpng leaves a failed
// call by longjmp, past any destructor.
struct Session {
    const uint8_t* data;
    std::size_t size;
    std::size_t at;
    char error[200];
    char warning[200];
};

void on_error(png_structp png, png_const_charp message) {
    auto* s = static_cast<Session*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message) {
    auto* s = static_cast<Session*>(png_get_error_ptr(png));
    std::snprintf(s->warning, sizeof s->warning, "%s", message);
}

void read_from_memory(png_structp png, png_bytep out, std::size_t count) {
    auto* s = static_cast<Session*>(png_get_io_ptr(png));
    if (count > s->size - s->at) png_error(png, "file ends early");
    std::memcpy(out, s->data + s->at, count);
    s->at += count;
}

// Total length of the IDAT chunks, walking the chunk list as far as it is intact.
uint64_t image_data_length(const uint8_t* data, std::size_t size) {
    uint64_t total = 0;
    std::size_t at = 8;
    while (size - at >= 12) {
        const uint32_t length = static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 |
                                data[at + 2] << 8 | data[at + 3];
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += length;
        if (length > size - at - 12) break;
        at += 12 + length;
    }
    return total;
}

struct Header {
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int colour_type;
    int interlace;
    int channels;
    std::size_t row_bytes;
    int palette_size;
    png_colorp palette;
    std::optional<Resolution> resolution;
};

bool read_header(png_structp png, png_infop info, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.width, &h.height, &h.bit_depth, &h.colour_type, &h.interlace,
                 nullptr, nullptr);
    h.channels = png_get_channels(png, info);
    h.row_bytes = png_get_rowbytes(png, info);
    h.palette_size = 0;
    h.palette = nullptr;
    if (h.colour_type == PNG_COLOR_TYPE_PALETTE)
        png_get_PLTE(png, info, &h.palette, &h.palette_size);
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    h.resolution.reset();
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER)
        h.resolution = stated_resolution(x, y, kInchesPerMetre);
    return true;
}

// Reads the rows into `raw` (all rows when interlaced, else one at a time) and hands
// each finished row to the image. Every buffer is allocated by the caller.
bool read_rows(png_structp png, png_infop info, const Header& h, const uint8_t (*palette)[3],
               uint8_t* raw, png_bytep* row_pointers, uint16_t* samples, uint8_t* rgb,
               Matrix<Pixel>& image, Matrix<Pixel>* deep) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const ColourModel model = h.colour_type == PNG_COLOR_TYPE_PALETTE  ? ColourModel::PALETTE
                              : (h.colour_type & PNG_COLOR_MASK_COLOR) ? ColourModel::RGB
                                                                       : ColourModel::GREY;
    const std::size_t width = h.width;
    const std::size_t count = width * static_cast<std::size_t>(h.channels);
    auto deliver = [&](png_uint_32 i, const uint8_t* row) {
        unpack_samples(row, count, h.bit_depth, false, samples);
        samples_to_rgb(samples, width, h.channels, h.bit_depth, model, palette, rgb);
        bytes_to_channels(rgb, 3 * width, image.row_data(static_cast<int>(i)));
        if (deep != nullptr)
            samples_to_deep(samples, width, h.channels, model, deep->row_data(static_cast<int>(i)));
    };
    if (h.interlace != PNG_INTERLACE_NONE) {
        png_read_image(png, row_pointers);
        for (png_uint_32 i = 0; i < h.height; ++i) deliver(i, row_pointers[i]);
    } else {
        for (png_uint_32 i = 0; i < h.height; ++i) {
            png_read_row(png, raw, nullptr);
            deliver(i, raw);
        }
    }
    // The rest of the file too: a stream cut after the pixels is still a damaged file.
    // An eXIf chunk may follow the pixels.
    png_read_end(png, info);
    return true;
}

// libpng explains an error in the warning before it ("Image width exceeds user limit in
// IHDR" before "Invalid IHDR data").
std::string said(const Session& s, const char* otherwise) {
    if (s.error[0] != '\0')
        return s.warning[0] != '\0' ? std::string(s.error) + " (" + s.warning + ")" : s.error;
    if (s.warning[0] != '\0') return s.warning;
    return otherwise;
}

}  // namespace

bool read_png(const uint8_t* data, std::size_t size, Matrix<Pixel>& image,
              std::optional<Resolution>& resolution, std::string& reason, Matrix<Pixel>* deep) {
    image = Matrix<Pixel>();
    resolution.reset();
    if (deep != nullptr) *deep = Matrix<Pixel>();
    Session session{data, size, 0, {}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, on_error, on_warning);
    if (png == nullptr) {
        reason = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        reason = "out of memory";
        return false;
    }
    png_set_read_fn(png, &session, read_from_memory);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Every ancillary chunk but tRNS, eXIf and pHYs is skipped unread: no other changes a
    // pixel, the way the picture is shown or the size of its pixels.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kKept[] = {'e', 'X', 'I', 'f', '\0', 'p', 'H', 'Y', 's', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kKept, 2);

    bool ok = false;
    Header h{};
    if (!read_header(png, info, h)) {
        reason = said(session, "damaged PNG header");
    } else if (uint64_t{h.height} * (h.row_bytes + 1) >
               kDeflateMaxRatio * image_data_length(data, size)) {
        reason = "image data too short for a " + std::to_string(h.width) + " x " +
                 std::to_string(h.height) + " picture";
    } else if (allocate_picture(h.width, h.height, image, reason,
                                h.interlace != PNG_INTERLACE_NONE ? h.row_bytes * h.height : 0)) {
        uint8_t palette[256][3] = {};
        for (int k = 0; k < h.palette_size && k < 256; ++k) {
            palette[k][0] = h.palette[k].red;
            palette[k][1] = h.palette[k].green;
            palette[k][2] = h.palette[k].blue;
        }
        const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
        std::vector<uint8_t> raw(h.row_bytes * (interlaced ? h.height : 1));
        std::vector<png_bytep> rows(interlaced ? h.height : 0);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = raw.data() + i * h.row_bytes;
        std::vector<uint16_t> samples(std::size_t{h.width} * h.channels);
        std::vector<uint8_t> rgb(std::size_t{h.width} * 3);
        Matrix<Pixel>* samples_kept = h.bit_depth == 16 ? deep : nullptr;
        ok = (samples_kept == nullptr ||
              allocate_second_picture(h.width, h.height, *samples_kept, reason)) &&
             read_rows(png, info, h, palette, raw.data(), rows.data(), samples.data(), rgb.data(),
                       image, samples_kept);
        if (!ok && reason.empty()) reason = said(session, "damaged PNG data");
        png_bytep exif = nullptr;
        png_uint_32 exif_size = 0;
        int orientation = 1;
        if (ok && png_get_eXIf_1(png, info, &exif_size, &exif) != 0) {
            orientation = exif_tiff_orientation(exif, exif_size);
            ok = apply_orientation(image, orientation, reason) &&
                 (samples_kept == nullptr || apply_orientation(*samples_kept, orientation, reason));
        }
        if (ok) resolution = oriented_resolution(h.resolution, orientation);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) image = Matrix<Pixel>();
    if (!ok && deep != nullptr) *deep = Matrix<Pixel>();
    return ok;
}
