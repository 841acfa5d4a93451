#pragma once

// Pictures read a row at a time, whoever holds them: an image's own rows, or rows made
// as they are asked for (converted from other storage, composed from plates).

#include <cstdint>
#include <functional>
#include <vector>

#include "io.h"

// Row r (0 .. n - 1) of an n x m picture given a row at a time: m pixels in a row. A
// reader says how many rows it holds at once; MadeRows keeps as many as asked.
using PixelRows = std::function<const Pixel*(int r)>;

// Row `row` of a picture of 8-bit channels: its pixels' channels in order, `step` a
// pixel (3 for colour, 1 for grey). Returns the row where it lies, when it lies so, or
// else `scratch` with the row written into it; either stays valid until the next call
// with the same scratch.
using ByteRowReader = std::function<const uint8_t*(int row, uint8_t* scratch)>;

// The rows of an image whose rows are contiguous (Image::is_contiguous): its own
// storage, valid as long as the image.
PixelRows rows_of(const Image& src);

// Rows made by `make` (row r into `cols` pixels) when they are asked for, `kept` of
// them kept: row r in place r % kept, made again only when another row has taken that
// place. Any `kept` consecutive rows are then valid at once, and so are two rows next
// to each other when kept >= 2.
class MadeRows {
  public:
    MadeRows(int cols, int kept, std::function<void(int r, Pixel* out)> make);
    MadeRows(const MadeRows&) = delete;
    MadeRows& operator=(const MadeRows&) = delete;

    const Pixel* operator()(int r);
    // These rows as PixelRows; this object must outlive them.
    PixelRows rows() {
        return [this](int r) { return (*this)(r); };
    }

  private:
    std::size_t cols_;
    std::function<void(int, Pixel*)> make_;
    std::vector<Pixel> rows_;
    std::vector<int> made_;  // the row each place holds, -1 for none
};
