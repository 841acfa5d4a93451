#include "image_addition.h"

#include <cstdlib>

Image ImageAddition(const Image& src, int row, int col) {
    const int old_n_rows = src.n_rows;
    const int old_n_cols = src.n_cols;
    Image dst_image(old_n_rows + 2 * row, old_n_cols + 2 * col);
    for (int i = 0; i < dst_image.n_rows; ++i) {
        int x = std::abs(i - row);
        if (x >= old_n_rows) x = 2 * old_n_rows - x - 1;
        for (int j = 0; j < dst_image.n_cols; ++j) {
            int y = std::abs(j - col);
            if (y >= old_n_cols) y = 2 * old_n_cols - y - 1;
            // Strict read: a border wider than the image is an error, not a wrap.
            dst_image(i, j) = src.at(x, y);
        }
    }
    return dst_image;
}

Image ImageReduction(const Image& src, int row, int col) {
    Image dst_image(src.n_rows - 2 * row, src.n_cols - 2 * col);
    for (int i = 0; i < dst_image.n_rows; ++i)
        for (int j = 0; j < dst_image.n_cols; ++j) dst_image(i, j) = src(i + row, j + col);
    return dst_image;
}
