// The match score of two plates at a shift, and the warning line built from it.

#include "match_score.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gaussian_separable.h"
#include "io.h"
#include "support/test_support.h"

namespace {

// A grey picture with structure at several scales: blurred noise plus fine grain.
Image scene(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    const Image blobs = gaussian_separable(test_support::random_image(rows, cols, rng), 2.0, 6);
    Image grey(rows, cols);
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int v = std::clamp((blobs.at(i, j).r - 128) * 4 + 128 + grain(rng), 0, 255);
            grey(i, j) = Pixel{v, v, v};
        }
    return grey;
}

// Plates of h x m cut from `picture`: plate k shows the picture from (row_k, col_k) on,
// with each value mapped through gain and offset.
struct Cut {
    int row, col;
    double gain = 1, offset = 0;
};

// Plate k (0, 1, 2) of a stack of three plates of n / 3 rows each.
PlateFrame plate(const Image& stack, int k) {
    const int h = stack.n_rows / 3;
    return PlateFrame{k == 2 ? (2 * stack.n_rows) / 3 : k * h, 0, h, stack.n_cols};
}

// The score of plate k of a stack against plate 0.
double score(const Image& stack, int k, const Shift& shift) {
    return match_score(scan_rows(stack), plate(stack, 0), plate(stack, k), shift);
}

Image stack_of(const Image& picture, int h, int m, const Cut (&cuts)[3]) {
    Image stack(3 * h, m);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < m; ++j) {
                const Pixel& p = picture.at(cuts[k].row + i, cuts[k].col + j);
                const auto map = [&](int v) {
                    return std::clamp(static_cast<int>(v * cuts[k].gain + cuts[k].offset), 0, 255);
                };
                stack(k * h + i, j) = Pixel{map(p.r), map(p.g), map(p.b)};
            }
    return stack;
}

TEST(MatchScore, HighAtTheTrueShiftOnlyAndBlindToExposure) {
    const Image picture = scene(120, 140, 3);
    const int h = 90, m = 100;
    // Plate 2 shows the picture 4 rows lower and 3 columns further left than plate 1:
    // its pixel (p, q) is plate 1's (p - 4, q + 3), so the shift is (-4, 3). Plate 3 is
    // plate 1 exposed differently.
    const Image stack = stack_of(picture, h, m, {{10, 10}, {6, 13, 1.0, 0}, {10, 10, 0.6, 40}});
    EXPECT_NEAR(score(stack, 1, Shift(-4, 3)), 1.0, 1e-9);
    EXPECT_NEAR(score(stack, 2, Shift(0, 0)), 1.0, 0.01);
    EXPECT_LT(score(stack, 1, Shift(0, 0)), 0.3);
    EXPECT_LT(score(stack, 1, Shift(-4, 9)), 0.3);
}

TEST(MatchScore, NearZeroForUnrelatedPlates) {
    const Image a = scene(60, 80, 1), b = scene(60, 80, 2), c = scene(60, 80, 5);
    Image stack(180, 80);
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 80; ++j) {
            stack(i, j) = a.at(i, j);
            stack(60 + i, j) = b.at(i, j);
            stack(120 + i, j) = c.at(i, j);
        }
    for (const Shift& s : {Shift(0, 0), Shift(5, -7), Shift(-20, 30)}) {
        EXPECT_LT(std::abs(score(stack, 1, s)), 0.15);
        EXPECT_LT(std::abs(score(stack, 2, s)), 0.15);
    }
}

TEST(MatchScore, ColourPlatesCountTheirWorstChannel) {
    const Image picture = scene(80, 80, 7), other = scene(80, 80, 8);
    Image stack(3 * 80, 80);
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 80; ++j) {
            const int v = picture.at(i, j).r, w = other.at(i, j).r;
            stack(i, j) = Pixel{v, v, v};
            // Red and green agree with plate 1, blue shows something else.
            stack(80 + i, j) = Pixel{v, v, w};
            stack(160 + i, j) = Pixel{v, v, v};
        }
    EXPECT_LT(score(stack, 1, Shift(0, 0)), 0.15);
    EXPECT_NEAR(score(stack, 2, Shift(0, 0)), 1.0, 1e-9);
}

TEST(MatchScore, ZeroWithoutStructureOrRoomToMeasure) {
    const Image flat = test_support::uniform_image(60, 40, Pixel{90, 90, 90});
    EXPECT_EQ(score(flat, 1, Shift(0, 0)), 0.0);
    const Image picture = scene(40, 40, 4);
    // Plate 2 shows plate 1 moved up by 5 rows: shift (5, 0).
    const Image stack = stack_of(picture, 10, 30, {{0, 0}, {5, 0}, {0, 0}});
    // Overlaps of 4 rows or 4 columns leave no room for blur and derivative.
    EXPECT_EQ(score(stack, 1, Shift(6, 0)), 0.0);
    EXPECT_EQ(score(stack, 1, Shift(0, -26)), 0.0);
    EXPECT_EQ(score(stack, 1, Shift(40, 40)), 0.0);
    EXPECT_NEAR(score(stack, 1, Shift(5, 0)), 1.0, 1e-9);
    // Plates reaching outside the image.
    EXPECT_EQ(match_score(scan_rows(stack), PlateFrame{0, 0, 10, 30}, PlateFrame{21, 0, 10, 30},
                          Shift(0, 0)),
              0.0);
    EXPECT_EQ(match_score(scan_rows(stack), PlateFrame{0, 1, 10, 30}, PlateFrame{10, 0, 10, 30},
                          Shift(0, 0)),
              0.0);
    // A view is read the same as storage of its own.
    const Image whole = stack_of(picture, 12, 32, {{0, 0}, {0, 0}, {0, 0}});
    EXPECT_EQ(score(whole.submatrix(0, 1, 36, 30), 1, Shift(0, 0)),
              score(whole.submatrix(0, 1, 36, 30).deep_copy(), 1, Shift(0, 0)));
}

TEST(MatchScore, WarningOnlyBelowTheThresholdNamingTheLowerScore) {
    const std::string tail =
        "): if this is a three-plate scan, say where its plates lie with --plates";
    struct Case {
        double second, third;
        std::string warning;
    };
    const Case cases[] = {
        {0.9, 0.18, "the plates match poorly (score 0.18" + tail},
        {0.0449, 0.6, "the plates match poorly (score 0.04" + tail},
        {-0.001, 0.1, "the plates match poorly (score 0.00" + tail},
        {-0.3, -0.2, "the plates match poorly (score -0.30" + tail},
        {kPoorMatchScore, 0.9, ""},
        {0.95, 0.9, ""},
    };
    for (const Case& c : cases) {
        AlignmentRecord record;
        record.second_score = c.second;
        record.third_score = c.third;
        EXPECT_EQ(poor_match_warning(record), c.warning);
        EXPECT_EQ(poor_match(record), !c.warning.empty());
    }
    // Plates the user placed: the warning says so rather than pointing to --plates.
    AlignmentRecord given;
    given.second_score = 0.1;
    given.third_score = 0.8;
    given.plates_found_by = "given";
    EXPECT_EQ(poor_match_warning(given),
              "the plates match poorly (score 0.10) where --plates puts them");
}

}  // namespace
