#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <vector>

namespace {

// libpng reports a failure by calling this, which must not return; the jump lands in
// encode(). Warnings are dropped: the tool prints nothing of its libraries'.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void put_bytes(png_structp png, png_bytep bytes, png_size_t count) {
    const ByteSink& sink = *static_cast<const ByteSink*>(png_get_io_ptr(png));
    if (!sink(bytes, count)) png_error(png, "write failed");
}

void flush(png_structp) {}

// Every libpng call that may jump back to the setjmp is made here, where no object
// needs destroying. The row source may throw; the caller's guard then frees libpng's
// structures.
bool encode(png_structp png, png_infop info, int width, int height, int bits,
            const std::optional<Resolution>& resolution, const RgbRowSource& source, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (resolution)
        png_set_pHYs(png, info, pixels_per_metre(resolution->x), pixels_per_metre(resolution->y),
                     PNG_RESOLUTION_METER);
    // Chosen for speed by measurement (docs/performance.md): one cheap filter and
    // Huffman coding alone, a quarter faster than the usual fastest settings for
    // files of the same size or a few per cent larger. Still lossless.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    // Larger IDAT chunks: fewer calls of the sink.
    png_set_compression_buffer_size(png, 1 << 18);
    png_write_info(png, info);
    // The file holds 16-bit samples big-endian.
    if (bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    for (int i = 0; i < height; ++i) {
        source(i, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

struct PngGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngGuard() { png_destroy_write_struct(&png, &info); }
};

bool write_png_at(int bits, int width, int height, const RgbRowSource& source, const ByteSink& sink,
                  const std::optional<Resolution>& resolution) {
    if (width <= 0 || height <= 0) return false;
    PngGuard guard;
    guard.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (guard.png == nullptr) return false;
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr) return false;
    // The format allows sides up to 2^31 - 1; libpng's default limit is 10^6.
    png_set_user_limits(guard.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_write_fn(guard.png, const_cast<ByteSink*>(&sink), put_bytes, flush);
    std::vector<uint8_t> row(3 * static_cast<std::size_t>(width) * (bits / 8));
    return encode(guard.png, guard.info, width, height, bits, resolution, source, row.data());
}

}  // namespace

bool write_png_to(int width, int height, const RgbRowSource& source, const ByteSink& sink,
                  const std::optional<Resolution>& resolution) {
    return write_png_at(8, width, height, source, sink, resolution);
}

bool write_png16_to(int width, int height, const RgbRowSource& source, const ByteSink& sink,
                    const std::optional<Resolution>& resolution) {
    return write_png_at(16, width, height, source, sink, resolution);
}
