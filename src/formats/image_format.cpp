/*
 * Tells a picture's format by comparing its leading bytes with fixed signatures; null, short or
 * unmatched data gives UNKNOWN, and nothing after the signature is checked.
 */
#include "image_format.h"

#include <cstring>

namespace {

// The length is passed in because the TIFF signatures contain a zero byte, where strlen would
// stop.
bool starts_with(const uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

ImageFormat detect_format(const uint8_t* data, std::size_t size) {
    if (data == nullptr) return ImageFormat::UNKNOWN;
    if (starts_with(data, size, "BM", 2)) return ImageFormat::BMP;
    if (starts_with(data, size, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::PNG;
    if (starts_with(data, size, "\xFF\xD8\xFF", 3)) return ImageFormat::JPEG;
    // Byte order mark, then 42 (classic) or 43 (BigTIFF) in that order.
    if (starts_with(data, size, "II*\0", 4) || starts_with(data, size, "MM\0*", 4) ||
        starts_with(data, size, "II+\0", 4) || starts_with(data, size, "MM\0+", 4))
        return ImageFormat::TIFF;
    return ImageFormat::UNKNOWN;
}
