// The direct refinement on planes drawn from one smooth pattern through known
// transforms: found from a start off by half a pixel, and the start kept where the
// plate has nothing to match.

#include "direct_refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A smooth pattern with detail in every direction.
double pattern(double row, double col) {
    return 100 + 40 * std::sin(0.21 * row + 0.05 * col) * std::cos(0.17 * col - 0.04 * row) +
           25 * std::sin(0.09 * row - 0.13 * col + 1.3);
}

// A rows x cols plane of the pattern at t's inverse of each position: the plate that
// shows at t(q) what the pattern shows at q.
Plane drawn(int rows, int cols, const PlateTransform& t) {
    const double det = t.m[0][0] * t.m[1][1] - t.m[0][1] * t.m[1][0];
    Plane p{rows, cols, {}};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double dr = r - t.m[0][2], dc = c - t.m[1][2];
            const double qr = (t.m[1][1] * dr - t.m[0][1] * dc) / det;
            const double qc = (t.m[0][0] * dc - t.m[1][0] * dr) / det;
            p.v.push_back(static_cast<float>(pattern(qr, qc)));
        }
    return p;
}

PlateTransform affine(double a, double b, double c, double d, double e, double f) {
    PlateTransform t;
    t.m[0][0] = a;
    t.m[0][1] = b;
    t.m[0][2] = c;
    t.m[1][0] = d;
    t.m[1][1] = e;
    t.m[1][2] = f;
    return t;
}

TEST(DirectRefine, FindsKnownTransformsAndKeepsTheStartOnAFlatPlate) {
    const int rows = 180, cols = 220;
    const Plane blue = drawn(rows, cols, PlateTransform());
    std::vector<RefineWindow> windows;
    for (int top : {12, 72, 132})
        for (int left : {12, 82, 152}) windows.push_back(RefineWindow{top, left, 40, 50});
    const double turn = 0.006;  // about a third of a degree
    struct Case {
        StepModel model;
        PlateTransform truth;
    };
    for (const Case& c :
         {Case{StepModel::similarity, affine(1.004, -turn, 1.7, turn, 1.004, -2.2)},
          Case{StepModel::affine, affine(0.996, 0.003, -1.2, -0.002, 1.005, 0.8)}}) {
        SCOPED_TRACE(static_cast<int>(c.model));
        const Plane plate = drawn(rows, cols, c.truth);
        PlateTransform start = c.truth;
        start.m[0][2] += 0.4;
        start.m[1][2] -= 0.3;
        start.m[0][0] += 0.002;  // 0.4 pixel more at the far corner
        start.m[1][1] += 0.002;
        const DirectFit fit = refine_directly(blue, plate, start, windows, c.model, 10, 0.001);
        EXPECT_GT(fit.steps, 0);
        EXPECT_GT(fit.score, fit.start_score);
        EXPECT_LE(largest_difference(fit.transform, c.truth, rows, cols), 0.01);
    }
    Plane flat = blue;
    for (float& v : flat.v) v = 90;
    const PlateTransform start = affine(1, 0, 0.5, 0, 1, -0.5);
    const DirectFit fit = refine_directly(blue, flat, start, windows, StepModel::affine, 10, 0.001);
    EXPECT_EQ(fit.steps, 0);
    EXPECT_EQ(fit.score, -1);
    EXPECT_EQ(largest_difference(fit.transform, start, rows, cols), 0);
}

}  // namespace
