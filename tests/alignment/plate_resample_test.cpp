// The resampling of --refine: Keys' bicubic weights and the area of the blue plate that
// every moved plate covers.

#include "plate_resample.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plate_transform.h"
#include "support/test_support.h"

namespace {

// Keys' weights: a whole-pixel position copies its sample, every position's weights sum
// to 1, and a straight ramp is reproduced exactly (the kernel is of third order).
TEST(PlateResample, BicubicWeightsCopySamplesAndReproduceRamps) {
    double w[4];
    keys_weights(0, w);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[3], 0);
    for (double f : {0.1, 0.25, 0.5, 0.8}) {
        keys_weights(f, w);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-15);
        EXPECT_NEAR(-w[0] + w[2] + 2 * w[3], f, 1e-15);
    }
    // Mirrored taps at the edges: a constant stays constant everywhere.
    const auto seven = [](int, int) { return 7.0; };
    EXPECT_NEAR(bicubic_at(seven, 3, 3, -0.4, 2.3), 7, 1e-12);
}

// The covered area: a whole-pixel shift gives the area the shifted plates share, as the
// plain composition does; a turn takes a little more off every side.
TEST(PlateResample, CoveredAreaOfShiftsAndTurns) {
    const BlueArea a =
        covered_area(100, 80, {PlateTransform::shift(3, -2), PlateTransform::shift(-1, 4)});
    EXPECT_EQ(a.top, 3);
    EXPECT_EQ(a.left, 4);
    EXPECT_EQ(a.rows, 100 - 3 - 1);
    EXPECT_EQ(a.cols, 80 - 4 - 2);
    PlateTransform turn;
    const double angle = 0.01;
    turn.m[0][0] = turn.m[1][1] = std::cos(angle);
    turn.m[0][1] = -std::sin(angle);
    turn.m[1][0] = std::sin(angle);
    const BlueArea b = covered_area(100, 80, {turn});
    for (const int r : {b.top, b.top + b.rows - 1})
        for (const int c : {b.left, b.left + b.cols - 1}) {
            const PlatePoint p = turn.apply(r, c);
            EXPECT_TRUE(p.row >= 0 && p.row <= 99 && p.col >= 0 && p.col <= 79);
        }
    EXPECT_GE(b.rows, 97);
    EXPECT_GE(b.cols, 97 - 20);
    EXPECT_EQ(test_support::error_of([] { covered_area(10, 10, {PlateTransform::shift(10, 0)}); }),
              "image is too small to align");
}

}  // namespace
