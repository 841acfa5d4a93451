#pragma once

// A scan as the alignment reads it: a row at a time, whoever holds it. The program's
// input is an Image, whose own rows are read; the Python module's array is converted a
// row at a time as the rows are asked for, so that the scan never exists whole as an
// Image (three ints a pixel) beside it.

#include "io.h"
#include "pixel_rows.h"

struct ScanRows {
    int n_rows = 0;
    int n_cols = 0;
    // Row r (0 .. n_rows - 1), n_cols pixels, valid until another row is asked for.
    PixelRows row;
};

// The rows of an image, a view's included; valid as long as the image.
ScanRows scan_rows(const Image& image);

// The scan whole, for the rare reader that needs it so.
Image whole_image(const ScanRows& scan);

// The 8-bit levels of a picture of 16-bit channels (reduced_to_8_bits), each row
// reduced when it is asked for, so that they never exist whole beside the picture.
class LevelRows {
  public:
    explicit LevelRows(const Image& deep);
    // Valid as long as this object and the picture.
    ScanRows scan() { return ScanRows{n_rows_, n_cols_, rows_.rows()}; }

  private:
    int n_rows_, n_cols_;
    MadeRows rows_;
};
