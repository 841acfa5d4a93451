/*
 * Reduces an affine plate transform to readable scale, rotation and shift figures, and bounds how
 * far two transforms disagree over a plate.
 */
#include "plate_transform.h"

#include <algorithm>
#include <cmath>

TransformFigures transform_figures(const PlateTransform& t, PlatePoint centre) {
    const double det = t.m[0][0] * t.m[1][1] - t.m[0][1] * t.m[1][0];
    const PlatePoint at = t.apply(centre);
    TransformFigures f;
    // The determinant is an area factor, hence the root: 1.01 on both axes gives 1.0201, so 1
    // percent.
    f.scale_percent = (std::sqrt(std::fabs(det)) - 1) * 100;
    // Equal off-diagonal terms, a symmetric shear, cancel here and add no rotation.
    f.rotation_degrees =
        std::atan2(t.m[1][0] - t.m[0][1], t.m[0][0] + t.m[1][1]) * 180 / 3.14159265358979323846;
    f.shift_rows = centre.row - at.row;
    f.shift_cols = centre.col - at.col;
    return f;
}

double largest_difference(const PlateTransform& a, const PlateTransform& b, int rows, int cols) {
    double largest = 0;
    // The difference of two affine maps is affine and its length convex, so the four corners hold
    // the maximum.
    for (const double r : {0.0, rows - 1.0})
        for (const double c : {0.0, cols - 1.0}) {
            const PlatePoint p = a.apply(r, c), q = b.apply(r, c);
            largest = std::max(largest, std::hypot(p.row - q.row, p.col - q.col));
        }
    return largest;
}
