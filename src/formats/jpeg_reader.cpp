#include "jpeg_reader.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "exif_orientation.h"
#include "picture_size.h"
#include "pixel_bytes.h"
#include "sample_levels.h"

namespace {

// A progressive file may split its data into any number of scans, each one more pass
// over the whole picture: more than real files use is refused, so decoding time stays
// bounded.
constexpr int kMaxScans = 256;

// libjpeg's state plus what it says. Plain data only: a failure leaves by longjmp.
struct Session {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

Session& session_of(j_common_ptr cinfo) { return *reinterpret_cast<Session*>(cinfo); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
    Session& s = session_of(cinfo);
    cinfo->err->format_message(cinfo, s.message);
    std::longjmp(s.jump, 1);
}

// Level -1 is a warning about the data: a decoder that goes on would fill in what is
// missing, so a damaged file is refused instead. A few warnings lose no pixel.
void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC ||
        code == JWRN_JFIF_MAJOR)
        return;
    on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        Session& s = session_of(cinfo);
        std::snprintf(s.message, sizeof s.message, "more than %d scans", kMaxScans);
        std::longjmp(s.jump, 1);
    }
}

struct Header {
    unsigned width;
    unsigned height;
    int components;
    J_COLOR_SPACE space;
    bool arithmetic;
    bool adobe;
    int orientation;
    std::optional<Resolution> resolution;
};

bool read_header(Session& s, const uint8_t* data, std::size_t size, Header& h) {
    if (setjmp(s.jump)) return false;
    jpeg_create_decompress(&s.cinfo);
    s.cinfo.progress = &s.progress;
    jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&s.cinfo, TRUE);
    h.width = s.cinfo.image_width;
    h.height = s.cinfo.image_height;
    h.components = s.cinfo.num_components;
    h.space = s.cinfo.jpeg_color_space;
    h.arithmetic = s.cinfo.arith_code;
    h.adobe = s.cinfo.saw_Adobe_marker;
    h.resolution.reset();
    if (s.cinfo.saw_JFIF_marker && (s.cinfo.density_unit == 1 || s.cinfo.density_unit == 2))
        h.resolution = stated_resolution(s.cinfo.X_density, s.cinfo.Y_density,
                                         s.cinfo.density_unit == 1 ? 1 : kInchesPerCentimetre);
    h.orientation = 1;
    for (jpeg_saved_marker_ptr m = s.cinfo.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && h.orientation == 1)
            h.orientation = exif_orientation(m->data, m->data_length);
    return true;
}

bool read_rows(Session& s, const Header& h, uint8_t* samples, uint8_t* rgb, Matrix<Pixel>& image) {
    if (setjmp(s.jump)) return false;
    jpeg_decompress_struct& c = s.cinfo;
    switch (h.space) {
        case JCS_GRAYSCALE:
            c.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            c.out_color_space = JCS_CMYK;
            break;
        default:
            c.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&c);
    const std::size_t width = c.output_width;
    const int channels = c.output_components;
    while (c.output_scanline < c.output_height) {
        const JDIMENSION row = c.output_scanline;
        JSAMPROW rows[1] = {samples};
        if (jpeg_read_scanlines(&c, rows, 1) != 1) return false;
        const uint8_t* out = samples;
        if (channels == 1) {
            for (std::size_t j = 0; j < width; ++j)
                rgb[3 * j] = rgb[3 * j + 1] = rgb[3 * j + 2] = samples[j];
            out = rgb;
        } else if (channels == 4) {
            // Adobe's files store the inks inverted.
            const unsigned flip = h.adobe ? 255 : 0;
            for (std::size_t j = 0; j < width; ++j) {
                const uint8_t* p = samples + 4 * j;
                for (int k = 0; k < 3; ++k)
                    rgb[3 * j + k] =
                        static_cast<uint8_t>(light_through_inks(p[k] ^ flip, p[3] ^ flip));
            }
            out = rgb;
        }
        bytes_to_channels(out, 3 * width, image.row_data(static_cast<int>(row)));
    }
    jpeg_finish_decompress(&c);
    return true;
}

// A file of several scans (progressive, or baseline with its components apart) keeps
// the coefficients of the whole picture while it decodes: two bytes a sample, the
// picture padded to whole blocks.
uint64_t whole_image_coefficients(j_decompress_ptr cinfo) {
    if (!jpeg_has_multiple_scans(cinfo)) return 0;
    return (uint64_t{cinfo->image_width} + 15) / 8 * 8 *
           ((uint64_t{cinfo->image_height} + 15) / 8 * 8) *
           static_cast<uint64_t>(cinfo->num_components) * 2;
}

}  // namespace

bool read_jpeg(const uint8_t* data, std::size_t size, Matrix<Pixel>& image,
               std::optional<Resolution>& resolution, std::string& reason) {
    image = Matrix<Pixel>();
    resolution.reset();
    // Large and plain: kept off the stack, zeroed.
    std::vector<Session> holder(1);
    Session& s = holder[0];
    s.cinfo.err = jpeg_std_error(&s.err);
    s.err.error_exit = on_error;
    s.err.emit_message = on_message;
    s.progress.progress_monitor = on_progress;

    bool ok = false;
    Header h{};
    if (!read_header(s, data, size, h)) {
        reason = s.message;
    } else if (h.arithmetic) {
        reason = "arithmetic-coded JPEG files are not supported";
    } else if (h.space != JCS_GRAYSCALE && h.space != JCS_YCbCr && h.space != JCS_RGB &&
               h.space != JCS_CMYK && h.space != JCS_YCCK) {
        reason = "JPEG files of " + std::to_string(h.components) +
                 " components in an unknown colour space are not supported";
    } else if ((uint64_t{h.width} + 7) / 8 * ((uint64_t{h.height} + 7) / 8) > 8 * uint64_t{size}) {
        // Huffman coding spends at least one bit on every 8 x 8 block of the first scan.
        reason = "image data too short for a " + std::to_string(h.width) + " x " +
                 std::to_string(h.height) + " picture";
    } else if (allocate_picture(h.width, h.height, image, reason,
                                whole_image_coefficients(&s.cinfo))) {
        // Beyond the picture itself, libjpeg needs at most two bytes per sample (the
        // coefficients of a progressive file) and its row buffers.
        s.cinfo.mem->max_memory_to_use = static_cast<long>(
            std::min<uint64_t>(8 * uint64_t{h.width} * h.height + (64 << 20), LONG_MAX));
        std::vector<uint8_t> samples(std::size_t{h.width} * 4);
        std::vector<uint8_t> rgb(std::size_t{h.width} * 3);
        ok = read_rows(s, h, samples.data(), rgb.data(), image) &&
             apply_orientation(image, h.orientation, reason);
        if (!ok && reason.empty()) reason = s.message;
        if (ok) resolution = oriented_resolution(h.resolution, h.orientation);
    }
    jpeg_destroy_decompress(&s.cinfo);
    if (!ok) image = Matrix<Pixel>();
    return ok;
}
