/*
 * Hands out picture rows by pointer, either from an image's storage or from a small ring of
 * buffers filled on demand.
 */
#include "pixel_rows.h"

#include <utility>

PixelRows rows_of(const Image& src) {
    return [&src](int r) { return src.row_data(r); };
}

MadeRows::MadeRows(int cols, int kept, std::function<void(int r, Pixel* out)> make)
    : cols_(static_cast<std::size_t>(cols)),
      make_(std::move(make)),
      rows_(cols_ * static_cast<std::size_t>(kept)),
      made_(static_cast<std::size_t>(kept), -1) {}

const Pixel* MadeRows::operator()(int r) {
    // With 3 places, row 7 lands in place 1 and displaces row 4; zero places would divide by zero.
    const std::size_t place = static_cast<std::size_t>(r) % made_.size();
    Pixel* row = rows_.data() + place * cols_;
    if (made_[place] != r) {
        make_(r, row);
        made_[place] = r;
    }
    return row;
}
