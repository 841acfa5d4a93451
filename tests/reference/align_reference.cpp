/*
 * Aligns three plates stacked vertically in one scan and merges them into a colour image. Filter
 * shrinks the whole stack, lets Matching measure the second and third plate against the first, and
 * carries the shifts to larger scales as starting guesses until it has matched at full size.
 * Matching turns a guess into two overlapping windows and leaves the search to
 * RootMeanSquareDeviation. Only the area covered by all three plates reaches the result.
 */
#include "reference/align_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "reference/filters_reference.h"

namespace align_reference {

// Scores each shift by the mean squared difference of the r channel over the overlap; no root is
// taken, which leaves the order unchanged. Shift (2, 0) pairs row 2 of the first window with row 0
// of the second, (-2, 0) the reverse.
Shift RootMeanSquareDeviation(const Image& src, int range, int first_picture_row,
                              int first_picture_col, int second_picture_row, int second_picture_col,
                              int row_size, int col_size) {
    long double minimal_deviation = 100000;
    Shift picture_shift(0, 0);
    for (int i = -range; i <= range; ++i) {
        for (int j = -range; j <= range; ++j) {
            int first_row, second_row, first_col, second_col;
            if (i >= 0) {
                first_row = first_picture_row + i;
                second_row = second_picture_row;
            } else {
                first_row = first_picture_row;
                second_row = second_picture_row - i;
            }
            if (j >= 0) {
                first_col = first_picture_col + j;
                second_col = second_picture_col;
            } else {
                first_col = first_picture_col;
                second_col = second_picture_col - j;
            }
            // range must stay below row_size and col_size, because an overlap without pixels sums
            // to 0 and would win.
            const int height = row_size - std::abs(i);
            const int width = col_size - std::abs(j);
            const int area = height * width;
            long double new_deviation = 0;
            for (int x = 0; x < height; ++x)
                for (int y = 0; y < width; ++y) {
                    const int difference =
                        src(first_row + x, first_col + y).r - src(second_row + x, second_col + y).r;
                    const double term = static_cast<double>(difference * difference) / area;
                    new_deviation += term;
                }
            // The strict comparison keeps the first of equal candidates: lowest i, then lowest j.
            if (new_deviation < minimal_deviation) {
                minimal_deviation = new_deviation;
                picture_shift = Shift(i, j);
            }
        }
    }
    return picture_shift;
}

// On entry the shifts are guesses; on return they hold only the correction, which the caller adds.
// With n = 30 and R = -2 the first window starts at row 0 and the second at row 12, both 8 rows
// high.
void Matching(const Image& src, int range, Shift& second_picture_shift,
              Shift& third_picture_shift) {
    const int n = src.n_rows;
    const int m = src.n_cols;
    const int h = n / 3;
    {
        const int R = second_picture_shift.rows;
        const int C = second_picture_shift.cols;
        second_picture_shift =
            RootMeanSquareDeviation(src, range, std::max(R, 0), std::max(C, 0), h + std::max(-R, 0),
                                    std::max(-C, 0), h - std::abs(R), m - std::abs(C));
    }
    {
        const int R = third_picture_shift.rows;
        const int C = third_picture_shift.cols;
        third_picture_shift = RootMeanSquareDeviation(
            src, range, std::max(R, 0), std::max(C, 0), (2 * n) / 3 + std::max(-R, 0),
            std::max(-C, 0), h - std::abs(R), m - std::abs(C));
    }
}

Image Filter(const Image& src, Shift* second_shift, Shift* third_shift) {
    const AlignFilterOp constants;
    const int n = src.n_rows;
    const int m = src.n_cols;
    const int h = n / 3;
    Shift second_picture_shift(0, 0);
    Shift third_picture_shift(0, 0);
    const int largest_side_size = std::max(h, m);
    double scale = static_cast<double>(constants.largest_size) / largest_side_size;
    if (scale > 1) scale = 1;
    int range = constants.starting_range;
    double scale_koef = 0;
    bool last_time = false;
    for (;;) {
        const Image tmp_image = filters_reference::bilinear(src, scale);
        Shift new_second_picture_shift(static_cast<int>(second_picture_shift.rows * scale_koef),
                                       static_cast<int>(second_picture_shift.cols * scale_koef));
        Shift new_third_picture_shift(static_cast<int>(third_picture_shift.rows * scale_koef),
                                      static_cast<int>(third_picture_shift.cols * scale_koef));
        Matching(tmp_image, range, new_second_picture_shift, new_third_picture_shift);
        // The correction counts from the scaled guess, so that is added back. Shift 3 with factor
        // 1.5 is guessed as 4; a correction of 1 gives 1 + 4.5 = 5.5, stored as 5.
        second_picture_shift.rows = static_cast<int>(new_second_picture_shift.rows +
                                                     second_picture_shift.rows * scale_koef);
        second_picture_shift.cols = static_cast<int>(new_second_picture_shift.cols +
                                                     second_picture_shift.cols * scale_koef);
        third_picture_shift.rows =
            static_cast<int>(new_third_picture_shift.rows + third_picture_shift.rows * scale_koef);
        third_picture_shift.cols =
            static_cast<int>(new_third_picture_shift.cols + third_picture_shift.cols * scale_koef);
        if (last_time) break;
        if (scale * constants.compression_ratio <= 1) {
            range = constants.compression_ratio;
            scale_koef = constants.compression_ratio;
            scale = scale * constants.compression_ratio;
        } else {
            // Another regular step would pass full size, so the last pass goes straight to scale
            // 1. From scale 0.4 the factor is 2.5 and the range 2 * 3 + 1 = 7.
            scale_koef = 1 / scale;
            scale = 1;
            range = 2 * static_cast<int>(std::ceil(scale_koef)) + 1;
            last_time = true;
        }
    }
    if (second_shift) *second_shift = second_picture_shift;
    if (third_shift) *third_shift = third_picture_shift;

    const Shift& s2 = second_picture_shift;
    const Shift& s3 = third_picture_shift;
    // The 0 stands for the first plate, which does not move. With h = 100 and row shifts 3 and -2
    // the result has 95 rows, and its row 0 comes from plate rows 3, 0 and 5.
    const int max_row_shift = std::max({0, s2.rows, s3.rows});
    const int max_col_shift = std::max({0, s2.cols, s3.cols});
    const int min_row_shift = std::min({0, s2.rows, s3.rows});
    const int min_col_shift = std::min({0, s2.cols, s3.cols});
    const int row_size = h - max_row_shift + min_row_shift;
    const int col_size = m - max_col_shift + min_col_shift;
    Image dst_image(row_size, col_size);
    for (int x = 0; x < row_size; ++x)
        for (int y = 0; y < col_size; ++y) {
            const int plate1 = src(x + max_row_shift, y + max_col_shift).b;
            const int plate2 = src(h + x + max_row_shift - s2.rows, y + max_col_shift - s2.cols).b;
            const int plate3 =
                src((2 * n) / 3 + x + max_row_shift - s3.rows, y + max_col_shift - s3.cols).b;
            dst_image(x, y) = Pixel{plate3, plate2, plate1};
        }
    return dst_image;
}

// One pixel of shift on the enlarged stack is 1 / k of a source pixel, so k = 4 matches in quarter
// pixels.
Image FilterOnFinerGrid(const Image& plates, double k) {
    return filters_reference::bilinear(Filter(filters_reference::resize(plates, k)), 1 / k);
}

}  // namespace align_reference
