#pragma once

#include <string>

enum class OutputFormat { BMP, PNG, TIFF, JPEG };

// The format an output file is written in, from its name's extension, whatever its
// case: .png, .tif or .tiff, .jpg or .jpeg; every other name, no extension
// included, gets a BMP.
OutputFormat output_format_of(const std::string& path);
