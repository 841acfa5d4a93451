#include "align.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "autocontrast.h"
#include "canny.h"
#include "error.h"
#include "gray_world.h"
#include "resize.h"
#include "unsharp.h"

namespace {

const char* const kTooSmall = "image is too small to align";

// The search loops walk whole rows through plain pointers; a view is first copied
// into storage of its own so that its rows are contiguous and inside the storage.
Image contiguous(const Image& src) { return src.is_view() ? src.deep_copy() : src; }

const Pixel* row_of(const Image& image, int row) {
    return image.data() + static_cast<std::size_t>(row) * image.row_stride();
}

// Plate 2 or 3 against plate 1 with its search centre (R, C): every candidate within
// the range must keep an overlap of at least one row and one column, or an empty
// overlap would count as a perfect match.
void check_window(int plate_rows, int plate_cols, const Shift& centre, int range) {
    if (plate_rows - std::abs(centre.rows) - range <= 0 ||
        plate_cols - std::abs(centre.cols) - range <= 0)
        throw Error(kTooSmall);
}

}  // namespace

AlignFilterOp::AlignFilterOp() : largest_size(300), compression_ratio(2), starting_range(20) {}

std::vector<PyramidLevel> AlignFilterOp::PyramidLevels(int largest_side_size) const {
    double scale = static_cast<double>(largest_size) / static_cast<double>(largest_side_size);
    if (scale > 1) scale = 1;
    int range = starting_range;
    double scale_koef = 0;
    bool last_time = false;
    std::vector<PyramidLevel> levels;
    for (;;) {
        levels.push_back(PyramidLevel{scale, range, scale_koef});
        if (last_time) break;
        if (scale * compression_ratio <= 1) {
            range = compression_ratio;
            scale_koef = compression_ratio;
            scale = scale * compression_ratio;
        } else {
            scale_koef = 1 / scale;
            scale = 1;
            range = 2 * static_cast<int>(std::ceil(scale_koef)) + 1;
            last_time = true;
        }
    }
    return levels;
}

Shift AlignFilterOp::RootMeanSquareDeviation(const Image& src, int range, int first_picture_row,
                                             int first_picture_col, int second_picture_row,
                                             int second_picture_col, int row_size,
                                             int col_size) const {
    // Both rectangles must lie inside the image and every candidate must overlap.
    const auto inside = [&](int row, int col) {
        return row >= 0 && col >= 0 && static_cast<long long>(row) + row_size <= src.n_rows &&
               static_cast<long long>(col) + col_size <= src.n_cols;
    };
    if (row_size - range <= 0 || col_size - range <= 0 ||
        !inside(first_picture_row, first_picture_col) ||
        !inside(second_picture_row, second_picture_col))
        throw Error(kTooSmall);
    const Image image = contiguous(src);

    long double minimal_deviation = 100000;
    Shift picture_shift(0, 0);
    for (int i = -range; i <= range; ++i) {
        const int a_row = i >= 0 ? first_picture_row + i : first_picture_row;
        const int b_row = i >= 0 ? second_picture_row : second_picture_row - i;
        const int height = row_size - std::abs(i);
        for (int j = -range; j <= range; ++j) {
            const int a_col = j >= 0 ? first_picture_col + j : first_picture_col;
            const int b_col = j >= 0 ? second_picture_col : second_picture_col - j;
            const int width = col_size - std::abs(j);
            const double area = static_cast<double>(static_cast<long long>(height) * width);
            // Mean squared difference of the red components, divided term by term and
            // summed in extended precision.
            long double new_deviation = 0;
            for (int x = 0; x < height; ++x) {
                const Pixel* a = row_of(image, a_row + x) + a_col;
                const Pixel* b = row_of(image, b_row + x) + b_col;
                for (int y = 0; y < width; ++y) {
                    const long long d = static_cast<long long>(a[y].r) - b[y].r;
                    new_deviation += static_cast<double>(d * d) / area;
                }
            }
            if (new_deviation < minimal_deviation) {
                minimal_deviation = new_deviation;
                picture_shift = Shift(i, j);
            }
        }
    }
    return picture_shift;
}

void AlignFilterOp::Matching(const Image& src, int range, Shift& second_picture_shift,
                             Shift& third_picture_shift) const {
    const int n = src.n_rows;
    const int m = src.n_cols;
    const int h = n / 3;
    check_window(h, m, second_picture_shift, range);
    check_window(h, m, third_picture_shift, range);

    const auto search = [&](int plate_start, const Shift& centre) {
        const int r = centre.rows;
        const int c = centre.cols;
        return RootMeanSquareDeviation(src, range, std::max(r, 0), std::max(c, 0),
                                       plate_start + std::max(-r, 0), std::max(-c, 0),
                                       h - std::abs(r), m - std::abs(c));
    };
    second_picture_shift = search(h, second_picture_shift);
    third_picture_shift = search((2 * n) / 3, third_picture_shift);
}

Image AlignFilterOp::Filter(const Image& src_in) const {
    const Image src = contiguous(src_in);
    const int n = src.n_rows;
    const int m = src.n_cols;
    const int h = n / 3;
    // No plate at all: the first level's search window could not fit either.
    if (h <= 0 || m <= 0) throw Error(kTooSmall);

    Shift second_picture_shift(0, 0);
    Shift third_picture_shift(0, 0);
    const std::vector<PyramidLevel> levels = PyramidLevels(std::max(h, m));
    ResizeOp resizeop(levels.front().scale);
    for (const PyramidLevel& level : levels) {
        resizeop.ChangeScale(level.scale);
        const Image tmp_image = resizeop.BilinearInterpolation(src);
        const double k = level.scale_koef;
        Shift new_second_picture_shift(static_cast<int>(second_picture_shift.rows * k),
                                       static_cast<int>(second_picture_shift.cols * k));
        Shift new_third_picture_shift(static_cast<int>(third_picture_shift.rows * k),
                                      static_cast<int>(third_picture_shift.cols * k));
        Matching(tmp_image, level.range, new_second_picture_shift, new_third_picture_shift);
        second_picture_shift =
            Shift(static_cast<int>(new_second_picture_shift.rows + second_picture_shift.rows * k),
                  static_cast<int>(new_second_picture_shift.cols + second_picture_shift.cols * k));
        third_picture_shift =
            Shift(static_cast<int>(new_third_picture_shift.rows + third_picture_shift.rows * k),
                  static_cast<int>(new_third_picture_shift.cols + third_picture_shift.cols * k));
    }

    // The area that all three plates cover.
    const Shift& s2 = second_picture_shift;
    const Shift& s3 = third_picture_shift;
    const int max_row_shift = std::max({0, s2.rows, s3.rows});
    const int max_col_shift = std::max({0, s2.cols, s3.cols});
    const int min_row_shift = std::min({0, s2.rows, s3.rows});
    const int min_col_shift = std::min({0, s2.cols, s3.cols});
    const long long row_size = static_cast<long long>(h) - max_row_shift + min_row_shift;
    const long long col_size = static_cast<long long>(m) - max_col_shift + min_col_shift;
    if (row_size <= 0 || col_size <= 0) throw Error(kTooSmall);

    const int third_start = (2 * n) / 3;
    Image dst_image(static_cast<int>(row_size), static_cast<int>(col_size));
    for (int x = 0; x < dst_image.n_rows; ++x) {
        const Pixel* plate1 = row_of(src, x + max_row_shift) + max_col_shift;
        const Pixel* plate2 =
            row_of(src, h + x + max_row_shift - s2.rows) + max_col_shift - s2.cols;
        const Pixel* plate3 =
            row_of(src, third_start + x + max_row_shift - s3.rows) + max_col_shift - s3.cols;
        for (int y = 0; y < dst_image.n_cols; ++y)
            dst_image(x, y) = Pixel{plate3[y].b, plate2[y].b, plate1[y].b};
    }
    return dst_image;
}

Image align(const Image& src, std::string postprocessing, double fraction, bool subpix,
            double subpixel_k) {
    // A scan of fewer than three rows holds no plate, and the edge detector's smoothing
    // needs a few rows and columns to mirror its border into.
    if (src.n_rows < 3 || src.n_cols < 3) throw Error(kTooSmall);
    const CannyFilterOp cannyfilter(50, 100);
    const Matrix<BoundIdentifier> m_bound = cannyfilter.Filter(src);
    Image tmp = cannyfilter.ConvertBinToImage(src, m_bound);
    // Sub-pixel mode matches on a grid subpixel_k times finer, without the border
    // extension of --resize: the black frame of the enlargement takes part.
    if (subpix) tmp = ResizeOp(subpixel_k).BilinearInterpolation(tmp);

    Image dst_image = AlignFilterOp().Filter(tmp);
    if (subpix) {
        dst_image = ResizeOp(1 / subpixel_k).BilinearInterpolation(dst_image);
        // A composed area of a pixel or two can vanish on the way back.
        if (dst_image.n_rows <= 0 || dst_image.n_cols <= 0) throw Error(kTooSmall);
    }

    if (postprocessing == "--gray-world") return GrayWorldFilterOp().Filter(dst_image);
    // Straight over the aligned image: the outermost pixels stay as unary_map leaves them.
    if (postprocessing == "--unsharp") return dst_image.unary_map(UnsharpFilterOp());
    if (postprocessing == "--autocontrast") return AutoContrastFilterOp(fraction).Filter(dst_image);
    return dst_image;
}
