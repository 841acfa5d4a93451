/*
 * Reads the orientation number out of EXIF data and rearranges a decoded picture to match. The
 * JPEG entry point strips a six-byte prefix and leaves the rest to the TIFF parser, which scans
 * the first directory for one entry. Whatever cannot be read becomes 1, for which
 * apply_orientation leaves the picture as stored.
 */
#include "exif_orientation.h"

#include <cstring>

#include "picture_size.h"

int exif_orientation(const uint8_t* app1, std::size_t size) {
    if (size < 6 || std::memcmp(app1, "Exif\0\0", 6) != 0) return 1;
    return exif_tiff_orientation(app1 + 6, size - 6);
}

int exif_tiff_orientation(const uint8_t* tiff, std::size_t length) {
    if (length < 8) return 1;
    bool little = false;
    if (std::memcmp(tiff, "II*\0", 4) == 0)
        little = true;
    else if (std::memcmp(tiff, "MM\0*", 4) != 0)
        return 1;
    auto get = [&](std::size_t at, int bytes) {
        uint32_t v = 0;
        // Builds the number in the file's byte order: the bytes 01 12 give 0x0112 in an MM file
        // and 0x1201 in an II file.
        for (int k = 0; k < bytes; ++k)
            v |= static_cast<uint32_t>(tiff[at + k]) << 8 * (little ? k : bytes - 1 - k);
        return v;
    };
    const uint32_t ifd = get(4, 4);
    // The length is at least 8 here, so the subtraction cannot wrap, and the two-byte entry count
    // lies inside the data.
    if (ifd > length - 2) return 1;
    const uint32_t entries = get(ifd, 2);
    for (uint32_t k = 0; k < entries; ++k) {
        const std::size_t at = ifd + 2 + std::size_t{12} * k;
        if (at + 12 > length) return 1;
        // Tag 0x0112, one SHORT, held in the entry itself.
        if (get(at, 2) == 0x0112 && get(at + 2, 2) == 3 && get(at + 4, 4) == 1) {
            // A SHORT fills the first two bytes of the four-byte value field, so reading all four
            // would give 65536 times the value in an MM file.
            const uint32_t v = get(at + 8, 2);
            return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
    }
    return 1;
}

bool apply_orientation(Matrix<Pixel>& image, int orientation, std::string& reason) {
    if (orientation < 2 || orientation > 8) return true;
    const int h = image.n_rows;
    const int w = image.n_cols;
    const bool swaps = orientation >= 5;
    Matrix<Pixel> out;
    if (!allocate_second_picture(static_cast<uint64_t>(swaps ? h : w),
                                 static_cast<uint64_t>(swaps ? w : h), out, reason))
        return false;
    const Matrix<Pixel>& src = image;
    for (int i = 0; i < out.n_rows; ++i)
        for (int j = 0; j < out.n_cols; ++j) {
            // Each output pixel (i, j) fetches its source (r, c). With orientation 6 and a stored
            // picture 3 wide and 2 high, the output has 3 rows of 2, and out(0, 0) comes from row
            // 1, column 0, the stored bottom left.
            int r = i, c = j;
            switch (orientation) {
                case 2:
                    c = w - 1 - j;
                    break;  // mirrored left to right
                case 3:
                    r = h - 1 - i, c = w - 1 - j;
                    break;  // turned half way
                case 4:
                    r = h - 1 - i;
                    break;  // mirrored top to bottom
                case 5:
                    r = j, c = i;
                    break;  // transposed
                case 6:
                    r = h - 1 - j, c = i;
                    break;  // needs a quarter turn clockwise
                case 7:
                    r = h - 1 - j, c = w - 1 - i;
                    break;  // transversed
                case 8:
                    r = j, c = w - 1 - i;
                    break;  // needs a quarter turn anticlockwise
            }
            out(i, j) = src.at(r, c);
        }
    image = out;
    return true;
}
