#include "image_addition.h"

#include "mirrored_index.h"

namespace {

// The first extended index, from 0, whose mirrored index falls outside 0..n-1
// (|k - border| >= 2n), or -1 when there is none.
long long first_bad_index(long long border, long long n) {
    if (border >= 2 * n) return 0;
    if (border > n) return border + 2 * n;
    return -1;
}

// A border wider than the image fails at the first position of the scan whose
// mirrored index falls outside: found directly, without building the extended
// image, whose size may not even fit an int.
void check_border(const Image& src, int row_border, int col_border) {
    const long long n = src.n_rows, m = src.n_cols;
    const long long row = row_border, col = col_border;
    if (n + 2LL * row == 0 || m + 2LL * col == 0) return;  // nothing is read at all
    const long long bad_i = first_bad_index(row, n), bad_j = first_bad_index(col, m);
    if (bad_i < 0 && bad_j < 0) return;
    // A bad column shows up in row 0 already; otherwise the first bad row fails at column 0.
    long long i = bad_j >= 0 ? 0 : bad_i;
    long long j = bad_j >= 0 && first_bad_index(row, n) != 0 ? bad_j : 0;
    (void)src.at(static_cast<int>(mirrored_index(i, row, n)),
                 static_cast<int>(mirrored_index(j, col, m)));
}

}  // namespace

Image ImageAddition(const Image& src, int row, int col) {
    const int old_n_rows = src.n_rows;
    const int old_n_cols = src.n_cols;
    check_border(src, row, col);
    Image dst_image(old_n_rows + 2 * row, old_n_cols + 2 * col);
    for (int i = 0; i < dst_image.n_rows; ++i) {
        const int x = mirrored_index(i, row, old_n_rows);
        // Strict read: a border wider than the image is an error, not a wrap.
        for (int j = 0; j < dst_image.n_cols; ++j)
            dst_image(i, j) = src.at(x, mirrored_index(j, col, old_n_cols));
    }
    return dst_image;
}

Image ImageReduction(const Image& src, int row, int col) {
    Image dst_image(src.n_rows - 2 * row, src.n_cols - 2 * col);
    for (int i = 0; i < dst_image.n_rows; ++i)
        for (int j = 0; j < dst_image.n_cols; ++j) dst_image(i, j) = src(i + row, j + col);
    return dst_image;
}
