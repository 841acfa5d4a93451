#include "jpeg_writer.h"

#include <cmath>
#include <csetjmp>
#include <vector>

// jpeglib.h needs FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

constexpr int kQuality = 95;
constexpr std::size_t kBufferSize = 1 << 18;

// libjpeg reports a failure by calling error_exit, which must not return: it jumps
// back into encode(). Messages are dropped: the tool prints nothing of its libraries'.
struct ErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr c) {
    std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

// The encoded bytes gather in a buffer that goes to the sink whenever it fills.
struct Destination {
    jpeg_destination_mgr mgr;
    const ByteSink* sink;
    std::vector<uint8_t> buffer;
};

Destination& destination_of(j_compress_ptr c) { return *reinterpret_cast<Destination*>(c->dest); }

void start_buffer(j_compress_ptr c) {
    Destination& d = destination_of(c);
    d.mgr.next_output_byte = d.buffer.data();
    d.mgr.free_in_buffer = d.buffer.size();
}

boolean pass_full_buffer(j_compress_ptr c) {
    Destination& d = destination_of(c);
    if (!(*d.sink)(d.buffer.data(), d.buffer.size()))
        c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
    start_buffer(c);
    return TRUE;
}

void pass_last_bytes(j_compress_ptr c) {
    Destination& d = destination_of(c);
    const std::size_t count = d.buffer.size() - d.mgr.free_in_buffer;
    if (count != 0 && !(*d.sink)(d.buffer.data(), count))
        c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
}

// Every libjpeg call that may jump back to the setjmp is made here, where no object
// needs destroying. The row source may throw; the caller's guard then frees libjpeg's
// structures.
bool encode(jpeg_compress_struct& c, ErrorManager& errors, int width, int height,
            const std::optional<Resolution>& resolution, const RgbRowSource& source, uint8_t* row) {
    if (setjmp(errors.jump)) return false;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    // Full-resolution chroma (4:4:4): every component samples every pixel.
    for (int k = 0; k < c.num_components; ++k) {
        c.comp_info[k].h_samp_factor = 1;
        c.comp_info[k].v_samp_factor = 1;
    }
    // Without one, libjpeg's default: no unit, square pixels.
    if (resolution) {
        c.density_unit = 1;  // dots per inch
        c.X_density = static_cast<UINT16>(std::lround(resolution->x));
        c.Y_density = static_cast<UINT16>(std::lround(resolution->y));
    }
    jpeg_start_compress(&c, TRUE);
    JSAMPROW rows[1] = {row};
    while (c.next_scanline < c.image_height) {
        source(static_cast<int>(c.next_scanline), row);
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

bool create(jpeg_compress_struct& c, ErrorManager& errors) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_compress(&c);
    return true;
}

// Destroying a zeroed or half-created structure is safe: libjpeg frees only what its
// memory manager holds.
struct JpegGuard {
    jpeg_compress_struct c{};
    ~JpegGuard() { jpeg_destroy_compress(&c); }
};

}  // namespace

bool write_jpeg_to(int width, int height, const RgbRowSource& source, const ByteSink& sink,
                   const std::optional<Resolution>& resolution) {
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return false;
    ErrorManager errors;
    JpegGuard guard;
    guard.c.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = on_error;
    errors.mgr.emit_message = on_message;
    errors.mgr.output_message = on_output;
    if (!create(guard.c, errors)) return false;

    Destination destination;
    destination.mgr.init_destination = start_buffer;
    destination.mgr.empty_output_buffer = pass_full_buffer;
    destination.mgr.term_destination = pass_last_bytes;
    destination.sink = &sink;
    destination.buffer.resize(kBufferSize);
    guard.c.dest = &destination.mgr;

    std::vector<uint8_t> row(3 * static_cast<std::size_t>(width));
    return encode(guard.c, errors, width, height, resolution, source, row.data());
}
