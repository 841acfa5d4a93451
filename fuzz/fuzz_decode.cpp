// Decodes arbitrary bytes as any format the load path reads. Either the bytes are
// refused (no image, a reason of one non-empty line), or the image has pixels, every
// channel in 0..255, and decoding the same bytes again gives the same image.
// FUZZ_FORMAT=png, jpeg or tiff keeps a run to that one decoder: other inputs are
// skipped, so that a run's time and coverage are that decoder's alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_format.h"
#include "io.h"
#include "picture_size.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

ImageFormat chosen_format() {
    const char* name = std::getenv("FUZZ_FORMAT");
    if (name == nullptr || *name == '\0') return ImageFormat::UNKNOWN;
    if (std::strcmp(name, "png") == 0) return ImageFormat::PNG;
    if (std::strcmp(name, "jpeg") == 0) return ImageFormat::JPEG;
    if (std::strcmp(name, "tiff") == 0) return ImageFormat::TIFF;
    std::abort();  // a misspelt name would fuzz nothing
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const ImageFormat only = chosen_format();
    if (only != ImageFormat::UNKNOWN && detect_format(data, size) != only) return 0;
    // Pictures are bounded by their files' sizes, yet a few kilobytes may still
    // declare gigabytes of pixels; the fuzzer's memory is smaller than a machine's.
    limit_picture_memory(uint64_t{64} << 20);
    Image image;
    std::string reason;
    if (!decode_image(data, size, image, reason)) {
        check(image.n_rows == 0 && image.n_cols == 0);
        check(!reason.empty());
        return 0;
    }
    check(image.n_rows > 0 && image.n_cols > 0);
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            const Pixel& p = image(i, j);
            check(p.r >= 0 && p.r <= 255 && p.g >= 0 && p.g <= 255 && p.b >= 0 && p.b <= 255);
        }
    Image again;
    check(decode_image(data, size, again, reason));
    check(again.n_rows == image.n_rows && again.n_cols == image.n_cols);
    for (int i = 0; i < image.n_rows; ++i)
        check(std::memcmp(&again(i, 0), &image(i, 0), sizeof(Pixel) * image.n_cols) == 0);
    return 0;
}
