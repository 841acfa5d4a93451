// Decodes arbitrary bytes as any format the load path reads. Either the bytes are
// refused (no image, a reason of one non-empty line), or the image has pixels, every
// channel in 0..255, and decoding the same bytes again gives the same image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io.h"
#include "picture_size.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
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
