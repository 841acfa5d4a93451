/*
 * Hands out an image's rows on request, as they are or reduced to 8 bits, and gathers such rows
 * back into an Image.
 */
#include "scan_rows.h"

#include <algorithm>

ScanRows scan_rows(const Image& image) {
    return ScanRows{image.n_rows, image.n_cols, rows_of(image)};
}

LevelRows::LevelRows(const Image& deep)
    : n_rows_(deep.n_rows), n_cols_(deep.n_cols), rows_(deep.n_cols, 1, [&deep](int r, Pixel* out) {
          reduce_row_to_8_bits(&deep(r, 0), deep.n_cols, out);
      }) {}

Image whole_image(const ScanRows& scan) {
    Image image(scan.n_rows, scan.n_cols);
    for (int i = 0; i < scan.n_rows; ++i) {
        const Pixel* row = scan.row(i);
        // Copied at once, since the pointer need not stay valid past the next request for a row.
        std::copy(row, row + scan.n_cols, image.row_data(i));
    }
    return image;
}
