#pragma once

#include <string>

enum class OutputFormat { BMP, PNG, TIFF, JPEG };

// The format an output file is written in, from its name's extension, whatever its
// case: .png, .tif or .tiff, .jpg or .jpeg; every other name, no extension
// included, gets a BMP.
OutputFormat output_format_of(const std::string& path);

// Where a picture goes and in which format.
struct OutputTarget {
    OutputFormat format = OutputFormat::BMP;
    // "-" (a BMP) and "png:-", "tif:-", "tiff:-", "jpg:-", "jpeg:-", "bmp:-".
    bool standard_output = false;
    // For a name whose extension names no image format: it gets a BMP, and this says so.
    std::string warning;
};

// The target of an output name. Raises "Error writing file <path>", with the reason,
// when the extension names an image format that is not written (.webp, .gif, ...).
OutputTarget output_target_of(const std::string& path);

// The format's name in messages: "BMP", "PNG", "TIFF", "JPEG".
const char* format_name(OutputFormat format);
