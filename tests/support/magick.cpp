/*
 * Runs ImageMagick through the shell and turns its printed output into the values that tests
 * compare against. Both queries go through shell_output, which records a test failure but still
 * returns the text, so they have to cope with empty or partial output themselves.
 */
#include "support/magick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/test_support.h"

namespace test_support {

std::string shell_output(const std::string& command) {
    const RunResult result = run_shell(command);
    EXPECT_EQ(result.status, 0) << command;
    return result.out;
}

Image magick_image(const std::string& path, const std::string& options) {
    const std::string first = "'" + path + "[0]' " + options;
    std::istringstream size(shell_output("convert " + first + " -format '%w %h' info:"));
    int width = 0;
    int height = 0;
    size >> width >> height;
    const std::string rgb =
        shell_output("convert " + first + " -alpha off -depth 16 -endian MSB rgb:-");
    // Two bytes for each of three samples makes 6 per pixel. A failed command leaves the sizes at
    // 0 or the data short, and the caller gets an empty image.
    if (width <= 0 || height <= 0 || rgb.size() != 6u * width * height) return Image();
    Image image(height, width);
    auto level = [&](std::size_t k) {
        const unsigned v =
            static_cast<uint8_t>(rgb[2 * k]) << 8 | static_cast<uint8_t>(rgb[2 * k + 1]);
        // The 16-bit level 32896 (128 x 257) becomes 128.
        return static_cast<int>(std::lround(v * 255.0 / 65535.0));
    };
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const std::size_t k = 3 * (static_cast<std::size_t>(i) * width + j);
            image(i, j) = Pixel{level(k), level(k + 1), level(k + 2)};
        }
    return image;
}

std::optional<Resolution> magick_resolution(const std::string& path) {
    std::istringstream said(shell_output("identify -format '%U %x %y' '" + path + "[0]'"));
    std::string unit;
    double x = 0, y = 0;
    said >> unit >> x >> y;
    if (unit == "PixelsPerInch") return Resolution{x, y};
    // 1 inch is 2.54 cm, so 100 per centimetre becomes 254 per inch.
    if (unit == "PixelsPerCentimeter") return Resolution{x * 2.54, y * 2.54};
    return std::nullopt;
}

}  // namespace test_support
