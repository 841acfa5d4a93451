#pragma once

// ImageMagick as an independent decoder and writer of test files.

#include <optional>
#include <string>

#include "io.h"

namespace test_support {

// Standard output of a shell command; the calling test fails when the command does.
std::string shell_output(const std::string& command);

// ImageMagick's decoding of the first image of a file (after `options`, e.g.
// "-auto-orient"), alpha dropped, each 16-bit sample brought to 8 bits by
// round(v x 255 / 65535): the levels the readers must deliver.
Image magick_image(const std::string& path, const std::string& options = "");

// ImageMagick's reading of the resolution a file states, in pixels per inch; none when
// it finds no unit.
std::optional<Resolution> magick_resolution(const std::string& path);

}  // namespace test_support
