#pragma once

// NumPy pictures and the core's Image: the checks an array passes before any work, and
// the copies both ways. Checks and allocations run with the GIL held; the copies run
// without it, reading only what the checks took from the array.

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "io.h"
#include "pixel_rows.h"
#include "scan_rows.h"

namespace py = pybind11;

// A checked picture array: H x W (grey) or H x W x 3 (red, green, blue), uint8 or
// uint16, any strides (views included). `array` keeps the memory alive.
struct PictureArray {
    py::array array;
    const char* origin = nullptr;  // element (0, 0[, 0])
    int rows = 0, cols = 0;
    bool grey = false;
    int bits = 8;                                              // 8 for uint8, 16 for uint16
    py::ssize_t row_step = 0, col_step = 0, channel_step = 0;  // in bytes
};

// Checks `image` (`what` names it in messages): TypeError unless it is a NumPy array of
// uint8 (or uint16 when `deep_allowed`), ValueError unless it is H x W or H x W x 3 with
// at least one pixel and sides that fit an int.
PictureArray picture_array(const py::handle& image, const char* what, bool deep_allowed);

// Row `row` of the picture on the 8-bit levels of an Image (as image_of gives it) into
// `out`, cols pixels. No GIL needed.
void load_row(const PictureArray& picture, int row, Pixel* out);

// Row `row` of an 8-bit picture's channels, cols x 3 bytes (red, green, blue) or cols
// bytes when grey, as a ByteRowReader gives it: the array's own row when its bytes lie
// so, else copied into scratch. No GIL needed.
const uint8_t* byte_row(const PictureArray& picture, int row, uint8_t* scratch);

// The rows of the picture as load_row gives them, converted as the core's operations
// ask for them: the last four are kept, as many as any of them holds at once. The
// picture is never held whole as an Image. No GIL needed.
MadeRows picture_rows(const PictureArray& picture);

// The rows of the picture as load_row gives them, for a reader that walks a few places
// at once (the alignment's match scores walk two plates side by side): the last `kept`
// rows asked for are kept, the one asked for least recently replaced. No GIL needed.
class KeptRows {
  public:
    explicit KeptRows(const PictureArray& picture, int kept = 4);
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

    // The picture as the alignment reads it; this object must outlive it.
    ScanRows scan();

  private:
    const Pixel* row(int r);

    const PictureArray& picture_;
    std::vector<Pixel> rows_;
    std::vector<int> made_;                 // the row each place holds, -1 for none
    std::vector<unsigned long long> used_;  // when each place was last asked for
    unsigned long long now_ = 0;
};

// The picture on the 8-bit levels of an Image: uint8 as it is, uint16 reduced as the
// readers reduce 16-bit files (sample_level); grey as equal red, green and blue.
Image image_of(const PictureArray& picture);

// The samples of a uint16 picture as they are (grey as equal red, green and blue): the
// 16-bit channels that DeepImage holds. No GIL needed.
Image samples_of(const PictureArray& picture);

// A new C-contiguous H x W x 3 uint16 array of a picture of 16-bit channels (clamped
// into 0..65535, as a 16-bit file gets them); takes the GIL as it needs.
py::array_t<uint16_t> deep_array_of(const Image& image);

// A new C-contiguous uint8 array of rows x cols pixels, H x W when `grey`. GIL held.
py::array_t<uint8_t> new_picture(int rows, int cols, bool grey);

// Row `row` of the pixels at `bytes` (as new_picture lays them out, `cols` pixels a row)
// from `cols` pixels: the low 8 bits of each channel, as a file gets them; the red
// channel alone when grey. No GIL needed.
void store_row(uint8_t* bytes, int cols, int row, const Pixel* pixels, bool grey);

// Each sample of a uint8 picture replaced by table[sample], into `bytes` laid out as
// new_picture lays out the picture's kind. No GIL needed.
void map_levels(const PictureArray& picture, const uint8_t* table, uint8_t* bytes);

// A new array of the image (see new_picture and store_row); takes the GIL as it needs.
py::array_t<uint8_t> array_of(const Image& image, bool grey);
