#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "matrix.h"
#include "pixel.h"
#include "resolution.h"

// Row 0 is the top of the picture, column 0 its left.
using Image = Matrix<Pixel>;

enum Scopes { PIXEL_OVERFLOW = 0, PIXEL_UNDERFLOW = 1, PIXEL_OUTOFBANDS = 2 };

// Clamps r, g, b in place: 256 or more becomes 255, below 0 becomes 0, as scopes selects.
template <typename comparable_type>
void CutOutOfBand(comparable_type& r, comparable_type& g, comparable_type& b, Scopes scopes) {
    if (scopes == PIXEL_OVERFLOW || scopes == PIXEL_OUTOFBANDS) {
        if (r >= 256) r = 255;
        if (g >= 256) g = 255;
        if (b >= 256) b = 255;
    }
    if (scopes == PIXEL_UNDERFLOW || scopes == PIXEL_OUTOFBANDS) {
        if (r < 0) r = 0;
        if (g < 0) g = 0;
        if (b < 0) b = 0;
    }
}

// A picture's samples at the depth of its file when that is more than 8 bits: `bits` 16,
// every channel 0..65535, the Image of 8-bit levels being their reduction
// (reduced_to_8_bits). For any other file `image` stays empty and `bits` 8.
struct DeepImage {
    Image image;
    int bits = 8;
};

// Decodes a BMP, PNG, JPEG or TIFF file held in memory, its format told by its first
// bytes (what load_image does after reading the file); false, with image left empty
// and the reason in plain words, when they are not a picture it can read. With `deep`,
// a 16-bit PNG or TIFF also gives its samples there (else *deep is left empty). With
// `resolution`, the resolution the file states goes there (none when it states none,
// or figures no picture has: resolution.h).
bool decode_image(const uint8_t* data, std::size_t size, Image& image, std::string& reason,
                  Image* deep = nullptr, std::optional<Resolution>* resolution = nullptr);

// Reads a picture file, or standard input for "-"; raises "Error reading file <path>"
// on any defect, with the reason beside it (Error::reason). With `resolution`, as
// decode_image.
Image load_image(const std::string& path, std::optional<Resolution>* resolution = nullptr);
// The same, keeping the samples of a 16-bit PNG or TIFF in *deep as well.
Image load_image(const std::string& path, DeepImage& deep,
                 std::optional<Resolution>* resolution = nullptr);

// The 8-bit levels of a picture of 16-bit channels, each reduced as a 16-bit file is
// read: round(v x 255 / 65535) (sample_levels.h); channels outside 0..65535 are first
// clamped into it.
Image reduced_to_8_bits(const Image& deep);
// The same for `count` pixels of one row.
// Oracle: sample_level of each channel clamped into 0..65535
// (Io.ReducedRowIsEachSampleLevel, at every processor level).
void reduce_row_to_8_bits(const Pixel* deep, int count, Pixel* levels);

// Writes the picture in the format its name asks for (output_format.h) through
// write_file_atomically (atomic_file.h), or a 24-bit BMP to standard output for "-";
// raises "Error writing file <path>" on failure, leaving any existing file untouched.
// Every format states `resolution` when there is one; without one a BMP states 72
// pixels per inch, as it always did, and the other formats none.
void save_image(const Image& im, const std::string& path,
                const std::optional<Resolution>& resolution = std::nullopt);

// Writes a picture of 16-bit channels (0..65535; others are clamped into it): PNG and TIFF
// get 16 bits a sample, every other format (BMP, JPEG, "-") the 8-bit levels of
// reduced_to_8_bits. Same file, resolution and errors as save_image.
void save_deep_image(const Image& im, const std::string& path,
                     const std::optional<Resolution>& resolution = std::nullopt);

// Whether a picture written to `path` keeps 16 bits a sample (PNG and TIFF).
bool keeps_16_bits(const std::string& path);

// Writes a picture given a row at a time: row(i, out) fills the n_cols pixels of row i
// (rows are asked for in any order). Same file, resolution and errors as save_image.
void save_rows(int n_rows, int n_cols, const std::function<void(int row, Pixel* out)>& row,
               const std::string& path, const std::optional<Resolution>& resolution = std::nullopt);

// Clamps every channel of src into 0..255, in place (seen through shared storage).
void CheckImageOutOfBands(Image& src);
