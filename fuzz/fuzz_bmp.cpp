// Decodes arbitrary BMP bytes through the image load path. Either the bytes are refused
// (a read error, no image), or the image has the size the header declares, and it
// survives a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmp.h"
#include "image_format.h"
#include "io.h"

namespace {

uint32_t le(const uint8_t* p, int size) {
    uint32_t v = 0;
    for (int k = size - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Other formats are fuzz_decode's.
    if (detect_format(data, size) != ImageFormat::BMP) return 0;
    Image image;
    std::string reason;
    if (!decode_image(data, size, image, reason)) {
        check(image.n_rows == 0 && image.n_cols == 0);
        return 0;
    }
    // The declared size, read here independently of the reader.
    check(size >= 26);
    const bool core = le(data + 14, 4) == 12;
    long long width = le(data + 18, 2);
    long long height = le(data + 20, 2);
    if (!core) {
        width = static_cast<int32_t>(le(data + 18, 4));
        height = static_cast<int32_t>(le(data + 22, 4));
    }
    if (height < 0) height = -height;
    check(image.n_cols == width && image.n_rows == height);
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            const Pixel& p = image(i, j);
            check(p.r >= 0 && p.r <= 255 && p.g >= 0 && p.g <= 255 && p.b >= 0 && p.b <= 255);
        }

    const std::vector<uint8_t> copy =
        write_bmp(image.n_cols, image.n_rows, [&](int row, uint8_t* rgb) {
            for (int j = 0; j < image.n_cols; ++j) {
                const Pixel& p = image(row, j);
                rgb[3 * j] = static_cast<uint8_t>(p.r);
                rgb[3 * j + 1] = static_cast<uint8_t>(p.g);
                rgb[3 * j + 2] = static_cast<uint8_t>(p.b);
            }
        });
    Image again;
    check(decode_image(copy.data(), copy.size(), again, reason));
    check(again.n_rows == image.n_rows && again.n_cols == image.n_cols);
    for (int i = 0; i < image.n_rows; ++i)
        check(std::memcmp(&again(i, 0), &image(i, 0), sizeof(Pixel) * image.n_cols) == 0);
    return 0;
}
