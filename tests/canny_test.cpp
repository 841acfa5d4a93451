/*
 * Tests the Canny edge detector from its stages up to the command-line action. Small hand-made
 * matrices pin down the gradient, suppression, thresholds, rendering and frame search, where the
 * expected value can be worked out by hand. The whole filter is then run against two slower
 * detectors, a literal reference and a chain of the plain stages, and must agree with them in
 * every pixel and also in the message of any Error raised. Random inputs come from generators with
 * fixed seeds, so a failure can be repeated.
 */
#include "canny.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "error.h"
#include "reference/canny_reference.h"
#include "reference/filters_reference.h"
#include "support/edge_map.h"
#include "support/fast_path_inputs.h"
#include "support/test_support.h"

namespace {

using test_support::edge_map;
using test_support::edge_text;
using test_support::same_edges;
using test_support::value_image;

// Gradient images whose red components are the given responses; green and blue
// carry other values that must not be used.
struct Response {
    // The response a goes into the x image and b into the y image, so the expected angle is
    // atan2(b, a).
    int a;
    int b;
};

// Replaces both images with one-row images holding one response per column. The spare channels
// differ from the red one, so reading them would show: {3, 4} gives the x pixel (3, 3, -4) and the
// y pixel (4, 0, 250).
void GradientImages(const std::vector<Response>& responses, Image& x, Image& y) {
    const int n = static_cast<int>(responses.size());
    x = Image(1, n);
    y = Image(1, n);
    for (int j = 0; j < n; ++j) {
        x(0, j) = Pixel{responses[j].a, responses[j].b ^ 7, ~responses[j].a};
        y(0, j) = Pixel{responses[j].b, responses[j].a ^ 3, 250};
    }
}

TEST(Canny, GradientMagnitudeAndAngleFromTheRedResponses) {
    struct Case {
        Response r;
        double module;
        double direction;
    };
    // Results are compared exactly, with no tolerance. {3, 4} gives sqrt(9 + 16) = 5, and 1020,
    // the largest Sobel response of 8-bit values (4 * 255), gives 2 * 1020 * 1020 = 2080800 under
    // the root.
    const std::vector<Case> cases = {
        {{3, 4}, 5.0, 0.9272952180016122},
        {{-3, 4}, 5.0, 2.214297435588181},
        {{4, 3}, 5.0, 0.6435011087932844},  // atan2(b, a), not atan2(a, b)
        {{0, 0}, 0.0, 0.0},
        {{-5, 0}, 5.0, 3.141592653589793},  // pointing left: +pi
        {{0, 7}, 7.0, 1.5707963267948966},
        {{0, -7}, 7.0, -1.5707963267948966},
        {{1020, -1020}, std::sqrt(2080800.0), -0.7853981633974483},
        {{1, 1}, std::sqrt(2.0), 0.7853981633974483},
        // The largest sum of squares, 2^63, still exact.
        {{INT_MIN, INT_MIN}, std::sqrt(9223372036854775808.0), -2.356194490192345},
    };
    // All cases share one image, so column k of each result belongs to case k.
    std::vector<Response> responses;
    for (const Case& c : cases) responses.push_back(c.r);
    Image x, y;
    GradientImages(responses, x, y);
    const CannyFilterOp op(50, 100);
    const Matrix<double> module = op.ModuleGradient(x, y);
    const Matrix<double> direction = op.GradientDirection(x, y);
    ASSERT_EQ(module.n_rows, 1);
    ASSERT_EQ(module.n_cols, static_cast<int>(cases.size()));
    ASSERT_EQ(direction.n_cols, static_cast<int>(cases.size()));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE("a = " + std::to_string(cases[k].r.a) +
                     ", b = " + std::to_string(cases[k].r.b));
        EXPECT_EQ(module(0, k), cases[k].module);
        EXPECT_EQ(direction(0, k), cases[k].direction);
    }
}

// Suppression at one probed pixel: magnitudes are 1 except the probe and the
// given neighbours; every direction is 0 except the probe's.
struct Probe {
    int rows;
    int cols;
    int i;
    int j;
    double angle;
    std::vector<std::pair<std::pair<int, int>, double>> others;  // ((row, col), magnitude)
};

// Returns what suppression leaves at the probed pixel: its own magnitude if it survives, 0 if not.
// The background of 1 is weaker than the default probe of 10, so a zero can come from the listed
// neighbours alone.
double SuppressedProbe(const Probe& p, double probe_value = 10.0) {
    Matrix<double> module(p.rows, p.cols);
    Matrix<double> direction(p.rows, p.cols);
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j) {
            module(i, j) = 1.0;
            direction(i, j) = 0.0;
        }
    module(p.i, p.j) = probe_value;
    direction(p.i, p.j) = p.angle;
    // Written last, so a listed neighbour replaces the background value set above.
    for (const auto& [at, value] : p.others) module(at.first, at.second) = value;
    const CannyFilterOp op(50, 100);
    return op.SuppressionNonMaximums(module, direction)(p.i, p.j);
}

// Angles are divided by this before they are compared with the band limits. It falls short of pi
// by about 3.6e-9, so the tests must use the same digits to land on a limit exactly.
constexpr double kDivisor = 3.14159265;

// The smallest angle whose quotient by the divisor reaches `bound`.
double FirstAngleAtOrAbove(double bound) {
    // The product is rounded and may miss the limit by a few representable values. The first loop
    // climbs until the quotient reaches the bound, the second steps back while the value before it
    // still does; together they leave the smallest such double.
    double angle = bound * kDivisor;
    while (angle / kDivisor < bound) angle = std::nextafter(angle, 10.0);
    while (std::nextafter(angle, -10.0) / kDivisor >= bound) angle = std::nextafter(angle, -10.0);
    return angle;
}

// Row and column steps from the probed pixel to a neighbour. An offset and its opposite name the
// same line, and the checks below do not tell them apart.
struct Offset {
    int dr;
    int dc;
};

// For an angle, the probe is suppressed by a stronger neighbour exactly at the
// offset the band names or its opposite, and by no other neighbour.
void ExpectBand(double angle, Offset a, const std::string& label) {
    // Tries the eight neighbours one at a time, each with 20 against the probe's 10.
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            if (dr == 0 && dc == 0) continue;
            // The probe sits at the centre of a 5 x 5 matrix, so no neighbour falls in row 0 or
            // column 0, which suppression leaves out.
            const Probe p{5, 5, 2, 2, angle, {{{2 + dr, 2 + dc}, 20.0}}};
            const bool on_line = (dr == a.dr && dc == a.dc) || (dr == -a.dr && dc == -a.dc);
            EXPECT_EQ(SuppressedProbe(p), on_line ? 0.0 : 10.0)
                << label << " angle " << angle << " neighbour (" << dr << ", " << dc << ")";
        }
}

// Probes each band at its lowest angle, at the double just below it and in its middle, so a limit
// that is shifted or has the wrong side inclusive fails.
TEST(Canny, SuppressionOfEachAngleBandComparesAlongItsOwnLine) {
    struct Band {
        double lower;  // inclusive; the band runs up to the previous entry's lower bound
        Offset a;
    };
    // Bounds are fractions of the divisor, in falling order. An upward angle of pi / 2 has the
    // quotient 0.5, which lies from 0.375 up to 0.625 and so is compared along (-1, 0).
    const std::vector<Band> bands = {
        {0.875, {0, -1}}, {0.625, {-1, -1}}, {0.375, {-1, 0}}, {0.125, {-1, 1}},
        {-0.125, {0, 1}}, {-0.375, {1, 1}},  {-0.625, {1, 0}}, {-0.875, {1, -1}},
    };
    // Below the last bound the bands wrap round to the leftward direction, the same line as the
    // first entry.
    const Offset below_all{0, -1};
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const std::string label = "band from " + std::to_string(bands[k].lower);
        const double first = FirstAngleAtOrAbove(bands[k].lower);
        ExpectBand(first, bands[k].a, label + " (lowest angle)");
        // One step below a band's lower bound belongs to the next entry: just under 0.875 the line
        // is (-1, -1), no longer (0, -1).
        const Offset lower = k + 1 < bands.size() ? bands[k + 1].a : below_all;
        ExpectBand(std::nextafter(first, -10.0), lower, label + " (just below)");
        // The first band has no entry above it, so 1.0 closes it and its middle is (0.875 + 1) / 2
        // = 0.9375.
        const double upper = k == 0 ? 1.0 : bands[k - 1].lower;
        ExpectBand((bands[k].lower + upper) / 2 * kDivisor, bands[k].a, label + " (middle)");
    }
    // The divisor is not full-precision pi: a leftward gradient (angle exactly pi)
    // lands just above 1, and -pi just below -1; both take the last row.
    ExpectBand(std::atan2(0.0, -1.0), {0, -1}, "pi");
    ExpectBand(-std::atan2(0.0, -1.0), {0, -1}, "-pi");
    // 0.875 of the divisor is below 0.875 of pi, and already in the last band.
    EXPECT_LT(FirstAngleAtOrAbove(0.875), 0.875 * 3.141592653589793);
}

// A pixel survives only if it is strictly greater than the neighbours it is compared with. The
// results go to a separate matrix, so the order in which pixels are visited cannot matter.
TEST(Canny, SuppressionTiesSuppressBothPixelsAndInputsAreCompared) {
    const CannyFilterOp op(50, 100);
    Matrix<double> direction(3, 6);
    Matrix<double> module(3, 6);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) {
            direction(i, j) = 0.0;  // compares left and right
            module(i, j) = 0.0;
        }
    // Two equal neighbours on the compared line: 5 is not greater than 5 from either side.
    module(1, 2) = 5.0;
    module(1, 3) = 5.0;
    Matrix<double> out = op.SuppressionNonMaximums(module, direction);
    EXPECT_EQ(out(1, 2), 0.0);
    EXPECT_EQ(out(1, 3), 0.0);  // compared with the input 5, not the suppressed 0

    // With the tie broken, 6 beats the 5 on its left and survives, while the 5 now loses to it.
    module(1, 3) = 6.0;
    out = op.SuppressionNonMaximums(module, direction);
    EXPECT_EQ(out(1, 2), 0.0);
    EXPECT_EQ(out(1, 3), 6.0);
    EXPECT_EQ(module(1, 2), 5.0);  // the input is left alone
}

// Row 0 and column 0 are skipped as neighbours even when they hold far larger values, whereas the
// last row and column do count. Pixels in row 0 or column 0 can still be suppressed by a neighbour
// further in.
TEST(Canny, SuppressionNeverTakesRowZeroOrColumnZeroAsNeighbours) {
    const double up = std::atan2(1.0, 0.0);     // (-1, 0)
    const double down = std::atan2(-1.0, 0.0);  // (+1, 0)
    struct Case {
        const char* name;
        Probe probe;
        double expected;
    };
    // In row0_diagonal_reads_row1 the angle is -pi / 4, quotient about -0.25, so the line is (1,
    // 1): from (0, 2) it reaches (1, 3), whose 100 suppresses the probe, and its other end lies
    // outside the matrix. In row1_other_side_still_compared the 10 at (2, 2) suppresses by
    // equality, although the 100 in row 0 is ignored.
    const std::vector<Case> cases = {
        {"row1_neighbour_in_row0_ignored", {3, 5, 1, 2, up, {{{0, 2}, 100.0}}}, 10.0},
        {"row1_other_side_still_compared",
         {3, 5, 1, 2, up, {{{0, 2}, 100.0}, {{2, 2}, 10.0}}},
         0.0},
        {"neighbour_in_last_row_compared", {3, 5, 1, 2, down, {{{2, 2}, 10.0}}}, 0.0},
        {"column1_neighbour_in_column0_ignored", {4, 4, 2, 1, 0.0, {{{2, 0}, 100.0}}}, 10.0},
        {"neighbour_in_last_column_compared", {4, 4, 2, 2, 0.0, {{{2, 3}, 11.0}}}, 0.0},
        {"row0_horizontal_line_has_no_neighbour",
         {3, 5, 0, 2, 0.0, {{{0, 1}, 100.0}, {{0, 3}, 100.0}}},
         10.0},
        {"column0_vertical_line_has_no_neighbour",
         {5, 3, 2, 0, up, {{{1, 0}, 100.0}, {{3, 0}, 100.0}}},
         10.0},
        {"row0_diagonal_reads_row1", {3, 5, 0, 2, std::atan2(-1.0, 1.0), {{{1, 3}, 100.0}}}, 0.0},
        {"one_pixel", {1, 1, 0, 0, 0.0, {}}, 10.0},
    };
    for (const Case& c : cases) EXPECT_EQ(SuppressedProbe(c.probe), c.expected) << c.name;
}

// A magnitude of at least t2 is BOUND; otherwise one above t1 is UNKNOWN, and the rest are
// NOTBOUND. With the thresholds 100 and 50 the order shows: 70 is not above 100, yet it is BOUND
// because it reaches 50.
TEST(Canny, ThresholdsLowIsNotBoundHighIsBoundAndTheHighTestWins) {
    struct Case {
        int t1;
        int t2;
        double grad;
        BoundIdentifier expected;
    };
    const std::vector<Case> cases = {
        {50, 100, 0.0, NOTBOUND},      {50, 100, 49.99, NOTBOUND},
        {50, 100, 50.0, NOTBOUND},     {50, 100, std::nextafter(50.0, 99.0), UNKNOWN},
        {50, 100, 99.999999, UNKNOWN}, {50, 100, 100.0, BOUND},
        {50, 100, 1442.5, BOUND},      {0, 1, 0.0, NOTBOUND},
        {0, 1, 0.5, UNKNOWN},          {100, 50, 70.0, BOUND},  // overlapping thresholds
        {100, 50, 40.0, NOTBOUND},     {100, 50, 120.0, BOUND},
    };
    for (const Case& c : cases) {
        const CannyFilterOp op(c.t1, c.t2);
        // Two pixels with the same value, so the second must be classified like the first.
        Matrix<double> grad(1, 2);
        grad(0, 0) = c.grad;
        grad(0, 1) = c.grad;
        const Matrix<BoundIdentifier> m = op.CuttingWithTresholds(grad);
        EXPECT_EQ(m(0, 0), c.expected) << c.t1 << " " << c.t2 << " " << c.grad;
        EXPECT_EQ(m(0, 1), c.expected);
    }
}

TEST(Canny, UniformImagesHaveNoEdgesAndRenderBlack) {
    // (Below 2 rows or columns the smoothing's border cannot be built.)
    for (const auto& [rows, cols] : {std::pair{2, 2}, {2, 3}, {8, 8}, {17, 10}})
        for (int value : {0, 128, 255}) {
            const Image src = test_support::uniform_image(rows, cols, Pixel{value, value, value});
            // The lowest pair of thresholds used on a flat image: a gradient of 0 is not above 0,
            // so the whole map stays unmarked.
            const Matrix<BoundIdentifier> m = CannyFilterOp(0, 1).Filter(src);
            EXPECT_EQ(edge_text(m),
                      std::vector<std::string>(static_cast<std::size_t>(rows),
                                               std::string(static_cast<std::size_t>(cols), '.')));
            EXPECT_TRUE(test_support::same_pixels(
                canny(src, 0, 1), test_support::uniform_image(rows, cols, Pixel{0, 0, 0})));
        }
}

TEST(Canny, OutlinesABrightSquare) {
    // A one-pixel ramp (20, 110, 200) around the square puts the gradient's
    // maximum on the ramp alone; a bare step would give two equal pixels across
    // the border, which suppress each other.
    Image src = test_support::uniform_image(40, 40, Pixel{20, 20, 20});
    for (int i = 10; i < 30; ++i)
        for (int j = 10; j < 30; ++j) {
            // The outermost pixels of the square, rows and columns 10 and 29, form the ramp.
            const bool ring = i == 10 || i == 29 || j == 10 || j == 29;
            src(i, j) = ring ? Pixel{110, 110, 110} : Pixel{200, 200, 200};
        }
    const Matrix<BoundIdentifier> m = CannyFilterOp(50, 100).Filter(src);
    std::vector<int> side_hits(4, 0);  // top, bottom, left, right
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            if (m(i, j) != BOUND) continue;
            // Every edge pixel lies on the ramp or next to it.
            const int di = std::min(std::abs(i - 10), std::abs(i - 29));
            const int dj = std::min(std::abs(j - 10), std::abs(j - 29));
            const bool near_row = di <= 1 && j >= 9 && j <= 30;
            const bool near_col = dj <= 1 && i >= 9 && i <= 30;
            EXPECT_TRUE(near_row || near_col) << "(" << i << ", " << j << ")";
            // Near a corner a pixel can count for a horizontal and a vertical side at once.
            if (near_row) ++side_hits[i < 20 ? 0 : 1];
            if (near_col) ++side_hits[j < 20 ? 2 : 3];
        }
    // A side is 20 pixels long, so 16 hits leave room for a few gaps, such as near the corners.
    for (int hits : side_hits) EXPECT_GE(hits, 16);
}

// A clean step has two pixels of equal magnitude across it: both are suppressed,
// so only the corners survive.
TEST(Canny, ACleanStepSuppressesItselfAlongStraightSides) {
    Image src = test_support::uniform_image(40, 40, Pixel{20, 20, 20});
    for (int i = 10; i < 30; ++i)
        for (int j = 10; j < 30; ++j) src(i, j) = Pixel{200, 200, 200};
    const Matrix<BoundIdentifier> m = CannyFilterOp(50, 100).Filter(src);
    // k runs from 14 to 25, four pixels clear of the corners at 10 and 29, where edges may
    // survive. across covers three pixels on either side of the step between 9 and 10, and
    // swapping the indices checks the left side and the top with the same loop.
    for (int k = 14; k < 26; ++k)
        for (int across = 7; across <= 12; ++across) {
            EXPECT_EQ(m(k, across), NOTBOUND) << k << " " << across;
            EXPECT_EQ(m(across, k), NOTBOUND) << across << " " << k;
        }
}

TEST(Canny, RenderingBoundIsWhiteEverythingElseBlack) {
    const CannyFilterOp op(50, 100);
    const Pixel w{255, 255, 255}, k{0, 0, 0};
    // An undecided pixel, written '?', is drawn black like a non-edge; only B turns white.
    EXPECT_TRUE(test_support::same_pixels(op.ConvertBinToBinImage(edge_map({"B.?", ".BB"})),
                                          Image{{w, k, k}, {k, w, w}}));
    EXPECT_TRUE(test_support::same_pixels(op.ConvertBinToBinImage(edge_map({"BB", "BB", "BB"})),
                                          test_support::uniform_image(3, 2, w)));
    // An empty map gives an empty image rather than an error.
    EXPECT_EQ(op.ConvertBinToBinImage(Matrix<BoundIdentifier>(0, 0)).n_rows, 0);
}

// Frame search -------------------------------------------------------------

// A map with `counts[k]` edge pixels in column first + k (rows from `row0`), and a
// decoy: a full column of edges in rows outside [row0, row_end) that must not count.
Matrix<BoundIdentifier> ColumnCounts(const std::vector<int>& counts, int first, int row0,
                                     int row_end, int rows, int cols) {
    // Starts from a map without edges; the counts and the decoy are then drawn into it. A count
    // must fit between row0 and row_end, or part of it would lie in rows that are not searched.
    Matrix<BoundIdentifier> m = edge_map(std::vector<std::string>(
        static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), '.')));
    for (std::size_t k = 0; k < counts.size(); ++k)
        for (int r = 0; r < counts[k]; ++r) m(row0 + r, first + static_cast<int>(k)) = BOUND;
    // The decoy goes into the strip's second column, whose own count is 0 in the cases below. For
    // 20 rows and the range 4 to 13 it has 11 edges, more than the largest count of 8, so a search
    // that ignored the row range would pick it. If the range covers all rows, nothing is drawn.
    for (int r = 0; r < rows; ++r)
        if (r < row0 || r >= row_end) m(r, first + 1) = BOUND;
    return m;
}

// Turns columns into rows, so the cases written for the vertical search serve the horizontal one
// too.
Matrix<BoundIdentifier> Transpose(const Matrix<BoundIdentifier>& m) {
    Matrix<BoundIdentifier> t(m.n_cols, m.n_rows);
    for (int i = 0; i < m.n_rows; ++i)
        for (int j = 0; j < m.n_cols; ++j) t(j, i) = m(i, j);
    return t;
}

TEST(Canny, FrameSearchPicksTheInnerOfTheTwoStrongestLines) {
    struct Case {
        const char* name;
        std::vector<int> counts;
        // False returns the higher index of the two lines, the inner one for a left or top border;
        // true returns the lower, the inner one for a right or bottom border.
        bool flag;
        int expected;  // index within the strip
    };
    // The first peak is the largest count, and the second the largest nonzero count at least 6
    // away from it. In two_lines_10_apart the peaks are 2 and 12, so the left search gives 12 and
    // the right one 2. Without a second peak its index stays 0: single_line_left gives max(3, 0) =
    // 3 and single_line_right min(3, 0) = 0. In equal_first_peak_lowest_left the first peak must
    // be 2: from 4, index 9 would be only 5 away and would not qualify.
    const std::vector<Case> cases = {
        {"two_lines_10_apart_left", {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, false, 12},
        {"two_lines_10_apart_right", {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}, true, 2},
        {"strongest_second_nearer_border_left", {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}, false, 12},
        {"strongest_second_nearer_border_right", {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}, true, 2},
        {"lines_3_apart_are_one_line", {0, 0, 5, 0, 0, 4, 0, 0, 0, 0}, false, 2},
        {"lines_3_apart_then_a_third", {0, 0, 5, 0, 0, 4, 0, 0, 0, 3}, false, 9},
        {"distance_6_is_a_second_line", {0, 0, 5, 0, 0, 0, 0, 0, 1, 0}, false, 8},
        {"distance_5_is_not", {0, 0, 5, 0, 0, 0, 0, 1, 0, 0}, false, 2},
        {"single_line_left", {0, 0, 0, 6, 0, 0}, false, 3},
        {"single_line_right", {0, 0, 0, 6, 0, 0}, true, 0},
        {"empty_strip_left", {0, 0, 0, 0}, false, 0},
        {"empty_strip_right", {0, 0, 0, 0}, true, 0},
        // Equal counts: the first peak is the lowest maximum...
        {"equal_first_peak_lowest_right", {0, 0, 4, 0, 4, 0, 0, 0, 0, 3, 0}, true, 2},
        {"equal_first_peak_lowest_left", {0, 0, 4, 0, 4, 0, 0, 0, 0, 3, 0}, false, 9},
        // ...and the second the lowest qualifying maximum.
        {"equal_second_peak_lowest", {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4}, false, 10},
    };
    const CannyFilterOp op(50, 100);
    for (const Case& c : cases) {
        const int size = static_cast<int>(c.counts.size());
        // The strip starts away from the map's edge, so a result counted from the strip instead of
        // from the whole map would be off by first.
        const int first = 3, row0 = 4, row_end = 4 + 9;
        const Matrix<BoundIdentifier> m =
            ColumnCounts(c.counts, first, row0, row_end, 20, first + size + 2);
        EXPECT_EQ(op.FindingVerticalBound(m, first, first + size, c.flag, row0, row_end),
                  first + c.expected)
            << c.name;
        // Rows are searched the same way, counting over all columns.
        const Matrix<BoundIdentifier> full =
            ColumnCounts(c.counts, first, 0, 20, 20, first + size + 2);
        const Matrix<BoundIdentifier> t = Transpose(full);
        EXPECT_EQ(op.FindingHorizontalBound(t, first, first + size, c.flag), first + c.expected)
            << c.name << " (rows)";
    }
}

// When the end does not lie beyond the start, the start comes back unchanged. The map is full of
// edges, so a search that read outside its range would have something to find.
TEST(Canny, FrameSearchGivesTheFirstIndexOfAnEmptyRange) {
    const CannyFilterOp op(50, 100);
    const Matrix<BoundIdentifier> m = edge_map({"BBBB", "BBBB", "BBBB"});
    EXPECT_EQ(op.FindingVerticalBound(m, 2, 2, false, 0, 3), 2);
    EXPECT_EQ(op.FindingVerticalBound(m, 3, 1, true, 0, 3), 3);
    EXPECT_EQ(op.FindingHorizontalBound(m, 1, 1, false), 1);
    EXPECT_EQ(op.FindingHorizontalBound(m, 2, 0, true), 2);
    // Rows outside the counted range do not count: nothing is found.
    EXPECT_EQ(op.FindingVerticalBound(m, 1, 4, false, 2, 2), 1);
}

// Whole detector against the literal one -----------------------------------

struct DetectorOutcome {
    // What one run produced: either a map, or the fact and the text of an Error. When raised is
    // true the map keeps its default value and means nothing.
    bool raised = false;
    std::string message;
    Matrix<BoundIdentifier> map;
};

// Runs the callable and turns an Error into data, so that failing alike can be compared as well as
// succeeding alike. An exception that is not an Error passes through and fails the test.
template <typename Detector>
DetectorOutcome RunDetector(Detector detector) {
    DetectorOutcome outcome;
    try {
        outcome.map = detector();
    } catch (const Error& e) {
        outcome.raised = true;
        outcome.message = e.what();
    }
    return outcome;
}

// Returns true when the detector raised.
bool ExpectSameAsReference(const Image& src, int t1, int t2, const std::string& label) {
    const DetectorOutcome fast = RunDetector([&] { return CannyFilterOp(t1, t2).Filter(src); });
    const DetectorOutcome literal =
        RunDetector([&] { return reference::canny_filter(src, t1, t2); });
    EXPECT_EQ(fast.raised, literal.raised) << label << ": " << fast.message << literal.message;
    EXPECT_EQ(fast.message, literal.message) << label;
    std::string where;
    // Maps are compared only if both runs finished; if just one raised, the checks above have
    // already reported it.
    if (!fast.raised && !literal.raised) {
        EXPECT_TRUE(same_edges(fast.map, literal.map, &where)) << label << " differs at " << where;
    }
    return fast.raised;
}

// Random rectangles over a background, with a little noise: edges of every
// direction and strength rather than pure noise.
Image BlockImage(int rows, int cols, std::mt19937& rng) {
    // Draws come from the caller's generator in a fixed order, since braced initialisers are
    // evaluated from left to right. The same seed therefore gives the same picture.
    std::uniform_int_distribution<int> value(0, 255), noise(-6, 6);
    Image src = test_support::uniform_image(rows, cols, Pixel{value(rng), value(rng), value(rng)});
    std::uniform_int_distribution<int> blocks(1, 6);
    const int count = blocks(rng);
    for (int b = 0; b < count; ++b) {
        std::uniform_int_distribution<int> r(0, rows - 1), c(0, cols - 1);
        // The corners are drawn independently and may come in either order, hence the min and max
        // below. Equal values give a strip one pixel wide.
        const int r0 = r(rng), r1 = r(rng), c0 = c(rng), c1 = c(rng);
        const Pixel p{value(rng), value(rng), value(rng)};
        for (int i = std::min(r0, r1); i <= std::max(r0, r1); ++i)
            for (int j = std::min(c0, c1); j <= std::max(c0, c1); ++j) src(i, j) = p;
    }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            Pixel& p = src(i, j);
            // Noise is clamped to keep the image 8-bit: 252 + 6 becomes 255, not 258.
            p = Pixel{std::clamp(p.r + noise(rng), 0, 255), std::clamp(p.g + noise(rng), 0, 255),
                      std::clamp(p.b + noise(rng), 0, 255)};
        }
    return src;
}

TEST(Canny, RandomImagesMatchTheLiteralDetector) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> threshold(0, 359);
    const std::vector<std::pair<int, int>> sizes = {{1, 1},   {1, 7},   {2, 2},   {2, 3},  {3, 4},
                                                    {4, 3},   {5, 5},   {7, 9},   {8, 8},  {9, 6},
                                                    {16, 15}, {31, 40}, {48, 64}, {65, 33}};
    int raised = 0, completed = 0;
    for (int n = 0; n < 240; ++n) {
        const auto [rows, cols] = sizes[static_cast<std::size_t>(n) % sizes.size()];
        const Image src =
            n % 2 ? BlockImage(rows, cols, rng) : test_support::random_image(rows, cols, rng);
        // Ensures t1 < t2 before the detectors are called: 7 and 7 become 7 and 8, while 90 and 30
        // are swapped.
        int t1 = threshold(rng), t2 = threshold(rng);
        if (t1 == t2) ++t2;
        if (t1 > t2) std::swap(t1, t2);
        const std::string label = std::to_string(rows) + "x" + std::to_string(cols) + " #" +
                                  std::to_string(n) + " t=" + std::to_string(t1) + "," +
                                  std::to_string(t2);
        (ExpectSameAsReference(src, t1, t2, label) ? raised : completed)++;
    }
    // Both outcomes must really occur, or the test could pass without having compared an error or
    // a finished map.
    EXPECT_GT(raised, 5);  // tiny images run into the component limit
    EXPECT_GT(completed, 150);
}

TEST(Canny, PhotographMatchesTheLiteralDetector) {
    const Image photo = load_image(test_support::source_path("tests/data/coffee.bmp"));
    ASSERT_EQ(photo.n_rows, 400);
    ASSERT_EQ(photo.n_cols, 600);
    struct Cut {
        // The top left corner of the cut, then its size.
        int row, col, rows, cols;
    };
    const std::vector<Cut> cuts = {
        {0, 0, 400, 600}, {37, 101, 101, 77}, {200, 300, 64, 64}, {5, 9, 3, 5}, {100, 100, 1, 1}};
    for (const Cut& cut : cuts) {
        // submatrix gives a view of the photograph; the copy owns its pixels, so the cut is not
        // kept from the streamed path as a view would be.
        const Image src = photo.submatrix(cut.row, cut.col, cut.rows, cut.cols).deep_copy();
        for (const auto& [t1, t2] : {std::pair{50, 100}, {10, 30}, {120, 250}}) {
            const std::string label = std::to_string(cut.rows) + "x" + std::to_string(cut.cols) +
                                      " t=" + std::to_string(t1) + "," + std::to_string(t2);
            ExpectSameAsReference(src, t1, t2, label);
        }
    }
}

// Streamed paths against the plain stages ---------------------------------------

// The suppression's neighbour placed without atan2, against the angle table fed with
// atan2: every pair of responses of an 8-bit image, then larger responses, among them
// lattice points close to the table's boundaries (placed by atan2 after all).
TEST(Canny, StreamedNeighbourWithoutAtan2MatchesTheTable) {
    // Compares the two overloads, one taking the integer responses and one the angle. It returns
    // false on a mismatch so that the loops can stop at the first, rather than report up to about
    // four million pairs.
    const auto expect_same = [](int a, int b) {
        const NeighbourOffset fast = CannyFilterOp::GradientNeighbour(a, b);
        const NeighbourOffset table = CannyFilterOp::GradientNeighbour(
            std::atan2(static_cast<double>(b), static_cast<double>(a)));
        if (fast.x_neighbor != table.x_neighbor || fast.y_neighbor != table.y_neighbor) {
            ADD_FAILURE() << "a = " << a << ", b = " << b;
            return false;
        }
        return true;
    };
    // 1020 is 4 * 255, the largest Sobel response of 8-bit values in either direction, so these
    // loops cover every pair such an image can give.
    for (int a = -1020; a <= 1020; ++a)
        for (int b = -1020; b <= 1020; ++b)
            if (!expect_same(a, b)) return;
    std::mt19937 rng(53);
    // 32760 is the largest Sobel response for values within 4095 of zero: 4 * (4095 + 4095).
    std::uniform_int_distribution<int> response(-32760, 32760);
    for (int n = 0; n < 200000; ++n)
        if (!expect_same(response(rng), response(rng))) return;
    // Walks along the eight boundary angles. The step of 0.25 is exact in binary, so q takes each
    // bound without error and the last one, 0.875, is included.
    for (double q = -0.875; q <= 0.875; q += 0.25)
        for (int r = 100; r <= 32760; r += 7) {
            const double phi = q * 3.14159265;
            // Rounding puts the point within a pixel of the boundary ray, and the 3 x 3 block
            // around it then takes in points on both sides, where a wrong comparison would pick
            // the other neighbour.
            const int a = static_cast<int>(std::lround(r * std::cos(phi)));
            const int b = static_cast<int>(std::lround(r * std::sin(phi)));
            for (int da = -1; da <= 1; ++da)
                for (int db = -1; db <= 1; ++db)
                    if (!expect_same(a + da, b + db)) return;
        }
}

// The detector with the plain Gaussian and Sobel loops and the plain stages, which
// take any int values (its squares are summed in 64 bits).
Matrix<BoundIdentifier> PlainDetector(const Image& src, int threshold1, int threshold2) {
    const CannyFilterOp op(threshold1, threshold2);
    // The smoothing arguments have to agree with those of Filter, or the maps would differ for
    // reasons unrelated to streaming.
    const Image tmp = filters_reference::gaussian_separable(src, 1.4, 2);
    const Image x = filters_reference::sobel_x(tmp);
    const Image y = filters_reference::sobel_y(tmp);
    Matrix<double> module = op.ModuleGradient(x, y);
    // Directions are used by the suppression alone; from here on module holds the thinned
    // magnitudes.
    module = op.SuppressionNonMaximums(module, op.GradientDirection(x, y));
    Matrix<BoundIdentifier> m_bound = op.CuttingWithTresholds(module);
    // Changes the map in place and settles the UNKNOWN pixels. It may raise the component limit's
    // Error, which the caller catches and compares.
    op.BoundTracingByHysteresis(m_bound);
    return m_bound;
}

// Thresholds in any order, zero, and at and beyond the largest the streamed path
// takes; red values up to and beyond its bound, the large ones in a late row so
// that the streamed path has started before it gives up.
TEST(Canny, StreamedDetectorMatchesThePlainStages) {
    std::mt19937 rng(59);
    // 46340 is the largest integer whose square fits in a signed 32-bit int: 46340 squared is
    // 2147395600, while 46341 squared is 2147488281, beyond 2147483647.
    const std::pair<int, int> thresholds[] = {{50, 100},  {0, 1},  {0, 0},     {40, 40},
                                              {90, 30},   {7, 0},  {300, 301}, {46339, 46340},
                                              {2, 46341}, {-1, 20}};
    const std::pair<int, int> sizes[] = {{2, 2},  {2, 9},   {7, 2},  {5, 5},
                                         {9, 16}, {12, 31}, {40, 33}};
    // The second range ends on the bound and the third passes it by one, so the switch between the
    // paths is tried from both sides.
    const std::pair<int, int> reds[] = {{0, 255}, {-4095, 4095}, {-4096, 4095}, {0, 1000000}};
    int completed = 0;
    for (const auto& [rows, cols] : sizes)
        for (const auto& [lo, hi] : reds)
            for (bool blocky : {false, true}) {
                Image src = value_image(rows, cols, 0, 255, blocky, rng);
                std::uniform_int_distribution<int> red(lo, hi);
                // Only the red values of the last row are redrawn; the rest of the image stays
                // 8-bit.
                for (int j = 0; j < cols; ++j) src(rows - 1, j).r = red(rng);
                for (const auto& [t1, t2] : thresholds) {
                    const std::string label = std::to_string(rows) + "x" + std::to_string(cols) +
                                              " red " + std::to_string(lo) + ".." +
                                              std::to_string(hi) + (blocky ? " blocky" : "") +
                                              " t=" + std::to_string(t1) + "," + std::to_string(t2);
                    Matrix<BoundIdentifier> fast, plain;
                    // An empty string means that no Error was raised, so the comparison below
                    // covers both whether a run failed and why.
                    std::string fast_error, plain_error;
                    try {
                        fast = CannyFilterOp(t1, t2).Filter(src);
                    } catch (const Error& e) {
                        fast_error = e.what();
                    }
                    try {
                        plain = PlainDetector(src, t1, t2);
                    } catch (const Error& e) {
                        plain_error = e.what();
                    }
                    EXPECT_EQ(fast_error, plain_error) << label;
                    std::string where;
                    if (fast_error.empty() && plain_error.empty()) {
                        ++completed;
                        EXPECT_TRUE(test_support::same_edges(fast, plain, &where))
                            << label << " differs at " << where;
                    }
                }
            }
    // There are 7 * 4 * 2 * 10 = 560 combinations, and more than 300 must finish in both
    // detectors, so that agreement does not rest mainly on matching errors.
    EXPECT_GT(completed, 300);
}

TEST(Canny, DetectorViewsTakeThePlainPath) {
    std::mt19937 rng(47);
    const Image photo = test_support::random_image(20, 30, rng);
    const Image view = photo.submatrix(3, 4, 11, 17);
    // Without this the two runs below might take the same path, and their agreement would show
    // nothing.
    ASSERT_TRUE(view.is_view());
    EXPECT_TRUE(same_edges(CannyFilterOp(20, 60).Filter(view),
                           CannyFilterOp(20, 60).Filter(view.deep_copy())));
}

TEST(Canny, RenderingOfAViewMatchesThatOfACopy) {
    const CannyFilterOp op(50, 100);
    std::mt19937 rng(61);
    Matrix<BoundIdentifier> map(9, 21);
    // Mixes the three states, so edges, undecided pixels and non-edges all occur inside the view.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 21; ++j) map(i, j) = static_cast<BoundIdentifier>(rng() % 3);
    // The view is 17 columns wide inside rows of 21, so its rows do not follow each other directly
    // in memory.
    const Matrix<BoundIdentifier> view = map.submatrix(1, 2, 7, 17);
    const Image rendered = op.ConvertBinToBinImage(view);
    EXPECT_TRUE(test_support::same_pixels(rendered, op.ConvertBinToBinImage(view.deep_copy())));
    // Checked against the original map as well, because a mistake common to the view and its copy
    // would escape the comparison above. Pixel (0, 0) of the view is (1, 2) of the map.
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 17; ++j)
            EXPECT_EQ(rendered(i, j).g, map(i + 1, j + 2) == BOUND ? 255 : 0) << i << " " << j;
}

// The action end to end --------------------------------------------------------

TEST(Canny, ActionWritesTheRenderedEdgeMap) {
    test_support::TempDir dir;
    const Image photo = load_image(test_support::source_path("tests/data/coffee.bmp"));
    const Image src = photo.submatrix(120, 200, 90, 131).deep_copy();
    save_image(src, dir.file("in.bmp"));
    // Runs the tool on files, so reading, argument parsing, detection and writing are all covered.
    const auto result =
        test_support::run_tool({dir.file("in.bmp"), dir.file("out.bmp"), "--canny", "50", "100"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Image out = load_image(dir.file("out.bmp"));
    // The file must hold exactly what the library call gives for the same picture and thresholds.
    EXPECT_TRUE(test_support::same_pixels(out, canny(src, 50, 100)));
    // Counts white pixels, because two entirely black images would also have matched.
    int white = 0;
    for (int i = 0; i < out.n_rows; ++i)
        for (int j = 0; j < out.n_cols; ++j) white += out(i, j) == Pixel{255, 255, 255};
    EXPECT_GT(white, 0);
}

TEST(Canny, ActionReportsTheComponentLimitAndWritesNothing) {
    // A tiny picture with a weak edge: the hysteresis table is too small for it.
    std::mt19937 rng(5);
    // Stays at zero rows until a picture is found, which is also the loop's signal to go on.
    Image src;
    for (int attempt = 0; attempt < 1000 && src.n_rows == 0; ++attempt) {
        Image candidate = test_support::random_image(2, 3, rng);
        try {
            // Called only to see whether it raises; the map it returns is dropped. A picture that
            // makes it raise is kept and ends the search.
            reference::canny_filter(candidate, 50, 100);
        } catch (const Error&) {
            src = candidate;
        }
    }
    ASSERT_GT(src.n_rows, 0) << "no tiny picture found that reaches the limit";
    test_support::TempDir dir;
    save_image(src, dir.file("in.bmp"));
    const auto result =
        test_support::run_tool({dir.file("in.bmp"), dir.file("out.bmp"), "--canny", "50", "100"});
    // The limit must end in exit status 1 and the exact message.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, test_support::error_report(
                              "Too many components, change max_components_amount in program."));
    // A failed run must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
}

}  // namespace
