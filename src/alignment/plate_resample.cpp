#include "plate_resample.h"

#include <algorithm>
#include <cmath>

#include "error.h"

BlueArea covered_area(int rows, int cols, const std::vector<PlateTransform>& transforms) {
    const char* const too_small = "image is too small to align";
    // Rows top..bottom and columns left..right, both ends included.
    int top = 0, bottom = rows - 1, left = 0, right = cols - 1;
    // The plates' rectangles are convex and the maps affine: a rectangle lies inside
    // when its corners do. Each corner outside moves the side that brings it back the
    // most; sides only move inward, so this ends.
    bool moved = true;
    while (moved) {
        if (top > bottom || left > right) throw Error(too_small);
        moved = false;
        for (const PlateTransform& t : transforms) {
            // Each side can only pull its corners back when the map keeps directions.
            if (!(t.m[0][0] > 0.5 && t.m[1][1] > 0.5)) throw Error(too_small);
            for (int corner = 0; corner < 4; ++corner) {
                const PlatePoint p = t.apply(corner < 2 ? top : bottom, corner % 2 ? right : left);
                // Steps of whole pixels, at least one, of the side that moves p most.
                const auto steps = [](double excess, double rate) {
                    return std::max(1, static_cast<int>(std::ceil(excess / rate)));
                };
                if (p.row < 0) {
                    top += steps(-p.row, t.m[0][0]);
                } else if (p.row > rows - 1) {
                    bottom -= steps(p.row - (rows - 1), t.m[0][0]);
                } else if (p.col < 0) {
                    left += steps(-p.col, t.m[1][1]);
                } else if (p.col > cols - 1) {
                    right -= steps(p.col - (cols - 1), t.m[1][1]);
                } else {
                    continue;
                }
                moved = true;
                if (top > bottom || left > right) throw Error(too_small);
            }
        }
    }
    return BlueArea{top, left, bottom - top + 1, right - left + 1};
}

Image compose_transformed(const Image& plates, const PlateTransform& green,
                          const PlateTransform& red, const BlueArea& area, int maxval) {
    const int h = plates.n_rows / 3, w = plates.n_cols;
    Image dst(area.rows, area.cols);
    const auto resampled = [&](int plate, const PlateTransform& t, int x, int y) {
        const int first = plate * h;
        const PlatePoint p = t.apply(area.top + x, area.left + y);
        const double v = bicubic_at(
            [&](int r, int c) { return static_cast<double>(plates.row_data(first + r)[c].b); }, h,
            w, p.row, p.col);
        // Rounded rather than truncated: truncation would darken the moved plates by
        // half a level against the copied blue one.
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(maxval)) + 0.5);
    };
    for (int x = 0; x < area.rows; ++x) {
        const Pixel* blue = plates.row_data(area.top + x) + area.left;
        Pixel* out = dst.row_data(x);
        for (int y = 0; y < area.cols; ++y)
            out[y] = Pixel{resampled(2, red, x, y), resampled(1, green, x, y), blue[y].b};
    }
    return dst;
}
