// The resampling of --refine: Keys' bicubic weights and the area of the blue plate that
// every moved plate covers.

#include "plate_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <vector>

#include "cpu_dispatch.h"
#include "plate_transform.h"
#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

// A plate scaled by `scale` and turned by `angle` radians, then moved.
PlateTransform turned_by(double scale, double angle, double rows, double cols) {
    PlateTransform t;
    t.m[0][0] = t.m[1][1] = scale * std::cos(angle);
    t.m[0][1] = -scale * std::sin(angle);
    t.m[1][0] = scale * std::sin(angle);
    t.m[0][2] = rows;
    t.m[1][2] = cols;
    return t;
}

// Keys' weights: a whole-pixel position copies its sample, every position's weights sum
// to 1, and a straight ramp is reproduced exactly (the kernel is of third order).
TEST(PlateResample, BicubicWeightsCopySamplesAndReproduceRamps) {
    double w[4];
    keys_weights(0.0, w);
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
    const PlateTransform turn = turned_by(1, 0.01, 0, 0);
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

// Runs of pixels, floats and doubles against bicubic_at at every position, bit for bit,
// at every processor level: a turned and scaled grid that runs off every edge (mirrored
// taps), whose inner runs take the fast path of four outputs sharing a band of rows.
TEST(PlateResample, RunsAreBicubicAtEveryPosition) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-10000, 100000);
    const int rows = 23, cols = 31;
    std::vector<int> plate(static_cast<std::size_t>(rows) * cols);
    for (int& v : plate) v = value(rng);
    const std::vector<Pixel> pixels = [&] {
        std::vector<Pixel> p;
        for (int v : plate) p.push_back(Pixel{-v, v / 2, v});
        return p;
    }();
    const std::vector<float> floats(plate.begin(), plate.end());
    const std::vector<double> doubles(plate.begin(), plate.end());
    const auto row_pointers = [&](const auto& values) {
        std::vector<const typename std::decay_t<decltype(values)>::value_type*> p;
        for (int r = 0; r < rows; ++r) p.push_back(values.data() + r * cols);
        return p;
    };
    const PlateTransform t = turned_by(0.97, 0.1, 1.3, -2.6);
    const auto differing = [&](const auto& rows_of) {
        int count = 0;
        for (int row = -3; row < rows + 3; ++row) {
            std::vector<double> out(cols + 9);
            bicubic_run(rows_of.data(), rows, cols, t, row, -4, cols + 9, out.data());
            for (int q = 0; q < cols + 9; ++q) {
                const PlatePoint p = t.apply(row, q - 4);
                const double expected = bicubic_at(
                    [&](int r, int c) { return static_cast<double>(plate[r * cols + c]); }, rows,
                    cols, p.row, p.col);
                count += out[q] != expected;
            }
        }
        return count;
    };
    for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
        SCOPED_TRACE(level);
        const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
        EXPECT_EQ(differing(row_pointers(pixels)), 0) << "pixels";
        EXPECT_EQ(differing(row_pointers(floats)), 0) << "floats";
        EXPECT_EQ(differing(row_pointers(doubles)), 0) << "doubles";
        cpu_dispatch::use_level(best);
    }
}

// The composition against bicubic_at at every pixel, clamped and rounded, at every
// processor level: random samples of 16 bits and beyond (clamped into 0..255 or
// 0..65535), transforms of a shift, a turn and a scale, whose edge pixels take
// mirrored taps.
TEST(PlateResample, ComposedPictureIsBicubicAtEveryPixel) {
    std::mt19937 rng(3);
    const Image plates = test_support::value_image(3 * 41, 37, -2000, 70000, false, rng);
    const PlateStack stack = stacked_plates(plates);
    const PlateTransform turned = turned_by(1.004, 0.02, 0.7, -1.3);
    const PlateTransform shifted = PlateTransform::shift(2.25, -3.5);
    const BlueArea area = covered_area(stack.rows, stack.cols, {turned, shifted});
    for (const int maxval : {255, 65535})
        for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
            SCOPED_TRACE(level);
            const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
            const Image out = compose_transformed(stack, turned, shifted, area, maxval);
            cpu_dispatch::use_level(best);
            ASSERT_EQ(out.n_rows, area.rows);
            ASSERT_EQ(out.n_cols, area.cols);
            const auto expected = [&](int k, const PlateTransform& t, int x, int y) {
                const PlatePoint p = t.apply(area.top + x, area.left + y);
                const double v = bicubic_at(
                    [&](int r, int c) { return static_cast<double>(stack.row(k, r)[c].b); },
                    stack.rows, stack.cols, p.row, p.col);
                return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(maxval)) + 0.5);
            };
            int differing = 0;
            for (int x = 0; x < area.rows; ++x)
                for (int y = 0; y < area.cols; ++y)
                    differing +=
                        out(x, y) != Pixel{expected(2, shifted, x, y), expected(1, turned, x, y),
                                           stack.row(0, area.top + x)[area.left + y].b};
            EXPECT_EQ(differing, 0);
        }
}

}  // namespace
