#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "atomic_file.h"
#include "bmp.h"
#include "byte_buffer.h"
#include "cpu_dispatch.h"
#include "encoder.h"
#include "error.h"
#include "image_format.h"
#include "jpeg_reader.h"
#include "jpeg_writer.h"
#include "lanes.h"
#include "output_format.h"
#include "picture_size.h"
#include "pixel_bytes.h"
#include "png_reader.h"
#include "png_writer.h"
#include "sample_levels.h"
#include "standard_streams.h"
#include "tiff_reader.h"
#include "tiff_writer.h"

namespace {

// Reads a whole regular file, or standard input for "-"; false, with the reason, for
// anything else (directories, devices, fifos) or when the system refuses.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
    if (is_standard_stream(path)) return read_standard_input(bytes, reason);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        reason = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        reason = std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode))
        reason = "not a regular file";
    ok = ok && S_ISREG(info.st_mode);
    if (ok) {
        bytes = zeroed_bytes(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {  // the file shrank or failed under us
                reason = got < 0 ? std::strerror(errno) : "file shrank while being read";
                ok = false;
            } else {
                done += static_cast<std::size_t>(got);
            }
        }
    }
    ::close(fd);
    return ok;
}

bool decode_bmp(const uint8_t* data, std::size_t size, Image& image,
                std::optional<Resolution>& resolution, std::string& reason) {
    BmpHeader header;
    if (!read_bmp_header(data, size, header, reason) ||
        !allocate_picture(static_cast<uint64_t>(header.width), static_cast<uint64_t>(header.height),
                          image, reason))
        return false;
    const std::size_t width = static_cast<std::size_t>(header.width);
    resolution = header.resolution;
    return read_bmp_pixels(
        data, size, header,
        [&](int row, const uint8_t* rgb) {
            bytes_to_channels(rgb, 3 * width, image.row_data(row));
        },
        reason);
}

}  // namespace

bool decode_image(const uint8_t* data, std::size_t size, Image& image, std::string& reason,
                  Image* deep, std::optional<Resolution>* resolution) {
    image = Image();
    if (deep != nullptr) *deep = Image();
    std::optional<Resolution> stated;
    reason.clear();
    bool ok = false;
    switch (detect_format(data, size)) {
        case ImageFormat::BMP:
            ok = decode_bmp(data, size, image, stated, reason);
            break;
        case ImageFormat::PNG:
            ok = read_png(data, size, image, stated, reason, deep);
            break;
        case ImageFormat::JPEG:
            ok = read_jpeg(data, size, image, stated, reason);
            break;
        case ImageFormat::TIFF:
            ok = read_tiff(data, size, image, stated, reason, deep);
            break;
        case ImageFormat::UNKNOWN:
            reason = size == 0 ? "empty file" : "not a BMP, PNG, JPEG or TIFF file";
            break;
    }
    if (!ok) image = Image();
    if (!ok && deep != nullptr) *deep = Image();
    if (resolution != nullptr) *resolution = ok ? stated : std::nullopt;
    return ok;
}

namespace {

Image load_picture(const std::string& path, Image* deep, std::optional<Resolution>* resolution) {
    std::vector<uint8_t> bytes;
    Image image;
    std::string reason;
    bool ok = false;
    try {
        ok = read_file(path, bytes, reason) &&
             decode_image(bytes.data(), bytes.size(), image, reason, deep, resolution);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    if (!ok) {
        // One line of plain words, whatever a library said.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        if (reason.empty()) reason = "unreadable file";
        throw Error("Error reading file " + path, reason);
    }
    return image;
}

// A channel of a 16-bit picture as a sample: clamped into 0..65535.
unsigned sample_of(int v) { return static_cast<unsigned>(std::clamp(v, 0, 65535)); }

}  // namespace

Image load_image(const std::string& path, std::optional<Resolution>* resolution) {
    return load_picture(path, nullptr, resolution);
}

Image load_image(const std::string& path, DeepImage& deep, std::optional<Resolution>* resolution) {
    Image image = load_picture(path, &deep.image, resolution);
    deep.bits = deep.image.n_rows > 0 ? 16 : 8;
    return image;
}

namespace {

typedef unsigned Lane8u __attribute__((vector_size(32)));

// The channels of `count` pixels, read and written as ints, each
// sample_level(sample_of(v), 16). Eight a vector: round(v x 255 / 65535) is
// round(v / 257), that is x / 257 for x = v + 128 (no value lies halfway), and for
// 128 <= x <= 65663 that is (x x 65281) >> 24. 65281 / 2^24 exceeds 1 / 257 by
// 1 / (257 x 2^24), which adds less than 2^-16 to x / 257, whose fraction is at least
// 1 / 257 short of the next whole number; and x x 65281 stays below 2^32.
TRICHROME_CPU_BODY void reduce_row_body(const Pixel* deep, int count, Pixel* levels) {
    const std::size_t n = 3 * static_cast<std::size_t>(count);
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        Lane8i v;
        TRICHROME_LOAD(v, channel_bytes(deep, k));
        limit_lanes(v, 0, 65535);
        const Lane8u x = __builtin_convertvector(v, Lane8u) + 128;
        const Lane8i level = __builtin_convertvector((x * 65281) >> 24, Lane8i);
        TRICHROME_STORE(channel_bytes(levels, k), level);
    }
    for (; k < n; ++k) set_channel_at(levels, k, sample_level(sample_of(channel_at(deep, k)), 16));
}

}  // namespace

TRICHROME_CPU_VERSIONS(void, reduce_row, (const Pixel* deep, int count, Pixel* levels),
                       (deep, count, levels))

void reduce_row_to_8_bits(const Pixel* deep, int count, Pixel* levels) {
    reduce_row(deep, count, levels);
}

Image reduced_to_8_bits(const Image& deep) {
    Image image(deep.n_rows, deep.n_cols);
    for (int i = 0; i < deep.n_rows; ++i)
        reduce_row_to_8_bits(&deep(i, 0), deep.n_cols, image.row_data(i));
    return image;
}

namespace {

// Encodes the picture into fd in the format the output's name asks for; `bits` 16 (PNG
// and TIFF only) has the source fill uint16_t samples in this machine's byte order.
bool encode_into(int fd, OutputFormat format, int n_rows, int n_cols, const RgbRowSource& source,
                 int bits, const std::optional<Resolution>& resolution) {
    const ByteSink sink = [fd](const uint8_t* bytes, std::size_t count) {
        return write_all(fd, bytes, count);
    };
    switch (format) {
        case OutputFormat::PNG:
            return bits == 16 ? write_png16_to(n_cols, n_rows, source, sink, resolution)
                              : write_png_to(n_cols, n_rows, source, sink, resolution);
        case OutputFormat::JPEG:
            return write_jpeg_to(n_cols, n_rows, source, sink, resolution);
        case OutputFormat::TIFF:
            return write_tiff_to(fd, TiffLayout{n_cols, n_rows, 3, bits, true, resolution}, source);
        case OutputFormat::BMP:
            break;
    }
    return write_bmp_to(n_cols, n_rows, source, sink, resolution);
}

// Encodes n_rows x n_cols pixels, source(row, rgb) giving the bytes of each row, and
// writes them atomically, or to standard output (output_target_of). A picture needs at
// least one pixel: an empty result is refused, not faked; so is one too large for the
// format.
void write_picture(int n_rows, int n_cols, const RgbRowSource& source, const std::string& path,
                   const std::optional<Resolution>& resolution, int bits = 8) {
    const OutputTarget target = output_target_of(path);
    const std::string failure = "Error writing file " + path;
    if (n_rows <= 0 || n_cols <= 0) throw Error(failure, "the picture has no pixels");
    const auto encode = [&](int fd) {
        return encode_into(fd, target.format, n_rows, n_cols, source, bits, resolution);
    };
    std::string reason;
    const bool ok = target.standard_output ? write_standard_output(encode, &reason)
                                           : write_file_atomically(path, encode, &reason);
    if (ok) return;
    // An encoder that refuses a picture sets no errno.
    if (reason.empty())
        reason = "a " + std::to_string(n_cols) + " x " + std::to_string(n_rows) +
                 " picture cannot be written as " + format_name(target.format);
    throw Error(failure, reason);
}

}  // namespace

void save_image(const Image& im, const std::string& path,
                const std::optional<Resolution>& resolution) {
    // The pixels of a row are contiguous, in a view too.
    write_picture(
        im.n_rows, im.n_cols,
        [&](int row, uint8_t* rgb) {
            channels_to_bytes(&im(row, 0), 3 * static_cast<std::size_t>(im.n_cols), rgb);
        },
        path, resolution);
}

bool keeps_16_bits(const std::string& path) {
    const OutputFormat format = output_target_of(path).format;
    return format == OutputFormat::PNG || format == OutputFormat::TIFF;
}

void save_deep_image(const Image& im, const std::string& path,
                     const std::optional<Resolution>& resolution) {
    if (!keeps_16_bits(path)) {
        save_image(reduced_to_8_bits(im), path, resolution);
        return;
    }
    write_picture(
        im.n_rows, im.n_cols,
        [&](int row, uint8_t* bytes) {
            const Pixel* pixels = &im(row, 0);
            for (int j = 0; j < im.n_cols; ++j) {
                const uint16_t rgb[3] = {static_cast<uint16_t>(sample_of(pixels[j].r)),
                                         static_cast<uint16_t>(sample_of(pixels[j].g)),
                                         static_cast<uint16_t>(sample_of(pixels[j].b))};
                std::memcpy(bytes + 6 * static_cast<std::size_t>(j), rgb, sizeof rgb);
            }
        },
        path, resolution, 16);
}

void save_rows(int n_rows, int n_cols, const std::function<void(int row, Pixel* out)>& row,
               const std::string& path, const std::optional<Resolution>& resolution) {
    std::vector<Pixel> pixels(n_cols > 0 ? static_cast<std::size_t>(n_cols) : 0);
    write_picture(
        n_rows, n_cols,
        [&](int i, uint8_t* rgb) {
            row(i, pixels.data());
            channels_to_bytes(pixels.data(), 3 * pixels.size(), rgb);
        },
        path, resolution);
}

void CheckImageOutOfBands(Image& src) {
    if (src.is_contiguous() && src.data() != nullptr) {
        clamp_channels(src.data(), 3 * static_cast<std::size_t>(src.n_rows) * src.n_cols);
        return;
    }
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) {
            Pixel& p = src(x, y);
            CutOutOfBand(p.r, p.g, p.b, PIXEL_OUTOFBANDS);
        }
}
