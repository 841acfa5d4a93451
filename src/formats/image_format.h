#pragma once

#include <cstddef>
#include <cstdint>

// The formats a picture is read from, told apart by their first bytes, never by the
// file's name.
enum class ImageFormat { UNKNOWN, BMP, PNG, JPEG, TIFF };

ImageFormat detect_format(const uint8_t* data, std::size_t size);
