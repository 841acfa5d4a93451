#pragma once

// Where a plate shows what the blue plate shows: an affine map of positions in the cut
// plates, pixel centres at whole numbers, rows first.

struct PlatePoint {
    double row, col;
};

// Blue position (row, col) to the plate's position (m[0][0] row + m[0][1] col +
// m[0][2], m[1][0] row + m[1][1] col + m[1][2]).
struct PlateTransform {
    double m[2][3] = {{1, 0, 0}, {0, 1, 0}};

    // The plate whose pixel (p, q) shows what blue shows at (p + rows, q + cols).
    static PlateTransform shift(double rows, double cols) {
        PlateTransform t;
        t.m[0][2] = -rows;
        t.m[1][2] = -cols;
        return t;
    }
    PlatePoint apply(double row, double col) const {
        return PlatePoint{m[0][0] * row + m[0][1] * col + m[0][2],
                          m[1][0] * row + m[1][1] * col + m[1][2]};
    }
    PlatePoint apply(PlatePoint p) const { return apply(p.row, p.col); }
};

// How a transform reads to a person, the plate against the blue one, about the blue
// point `centre`.
struct TransformFigures {
    double scale_percent;     // (plate size / blue size - 1) x 100, from the determinant
    double rotation_degrees;  // positive: the plate's picture is turned
                              // counter-clockwise as seen on the screen
    // The shift at `centre`: there the plate's pixel (p, q) shows what blue shows at
    // (p + rows, q + cols).
    double shift_rows, shift_cols;
};
TransformFigures transform_figures(const PlateTransform& t, PlatePoint centre);

// Largest distance between where `a` and `b` put the points of a rows x cols grid
// (the corners tell, both maps being affine).
double largest_difference(const PlateTransform& a, const PlateTransform& b, int rows, int cols);
