// The direct refinement's window sums against the plain loop, bit for bit, for every
// step model and at every processor level.

#include "window_sums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cpu_dispatch.h"

namespace {

// The reference: every sum added one pixel at a time, in reading order.
WindowSums plain_window_sums(const double* plate, const double* blue, int rows, int cols, int top,
                             int left, const StepFrame& frame, int freedoms) {
    // The plate carries a border of one pixel on every side, so its rows are cols + 2 apart, while
    // blue has no border and its rows are cols apart. For cols = 7 the strides are 9 and 7.
    const int wide = cols + 2;
    WindowSums s;
    double j[kMostFreedoms];
    for (int r = 0; r < rows; ++r) {
        // Skips the border column: with cols = 7 and r = 0 the three pointers start at plate
        // elements 1, 10 and 19.
        const double* above = plate + static_cast<std::size_t>(r) * wide + 1;
        const double* at = above + wide;
        const double* below = at + wide;
        const double* b_row = blue + static_cast<std::size_t>(r) * cols;
        const double y = (top + r - frame.row) / frame.unit;
        for (int c = 0; c < cols; ++c) {
            const double b = b_row[c], p = at[c];
            s.n += 1;
            s.b += b;
            s.p += p;
            s.bb += b * b;
            s.pp += p * p;
            s.bp += b * p;
            if (freedoms == 0) continue;
            // Central differences reach one pixel outside the window, which is what the border is
            // for: at c = 0, at[c - 1] is a border pixel.
            const double dr = 0.5 * (below[c] - above[c]);
            const double dc = 0.5 * (at[c + 1] - at[c - 1]);
            const double x = (left + c - frame.col) / frame.unit;
            j[0] = dr;
            j[1] = dc;
            // After the two shifts, four freedoms add a common scaling and a rotation about the
            // frame's origin; six let each axis vary with y and x on its own. Two freedoms stop at
            // the shifts.
            if (freedoms == 4) {
                j[2] = dr * y + dc * x;
                j[3] = dc * y - dr * x;
            } else if (freedoms == 6) {
                j[2] = dr * y;
                j[3] = dr * x;
                j[4] = dc * y;
                j[5] = dc * x;
            }
            for (int a = 0; a < freedoms; ++a) {
                s.j[a] += j[a];
                // Sums the upper triangle alone, 10 of the 16 products for four freedoms.
                for (int k = a; k < freedoms; ++k) s.jj[a][k] += j[a] * j[k];
                s.jb[a] += j[a] * b;
                s.jp[a] += j[a] * p;
            }
        }
    }
    // The lower triangle is filled by copying, since the comparison by bytes covers it too.
    for (int a = 0; a < freedoms; ++a)
        for (int k = 0; k < a; ++k) s.jj[a][k] = s.jj[k][a];
    return s;
}

// Odd window sizes, every step model, values of many magnitudes so that sums in
// another order would round differently; every field compared by its bits.
TEST(WindowSums, AreThePlainLoop) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0, 1);
    const StepFrame frame{151.5, 97.5, 160};
    for (const int rows : {1, 3, 11})
        for (const int cols : {1, 2, 7, 13})
            for (const int freedoms : {0, 2, 4, 6}) {
                std::vector<double> plate(static_cast<std::size_t>(rows + 2) * (cols + 2));
                std::vector<double> blue(static_cast<std::size_t>(rows) * cols);
                for (double& v : plate) v = unit(rng) * (unit(rng) < 0.2 ? 1e7 : 1);
                for (double& v : blue) v = unit(rng) * (unit(rng) < 0.2 ? 1e7 : 1);
                const int top = 40 + rows, left = 200 - cols;
                const WindowSums expected = plain_window_sums(plate.data(), blue.data(), rows, cols,
                                                              top, left, frame, freedoms);
                for (const cpu_dispatch::Level level : cpu_dispatch::levels()) {
                    SCOPED_TRACE(testing::Message() << rows << " x " << cols << ", " << freedoms
                                                    << " freedoms, level " << level);
                    // The level returned here is put back before the check, so later tests run as
                    // they would have without this one.
                    const cpu_dispatch::Level best = cpu_dispatch::use_level(level);
                    const WindowSums s = window_sums(plate.data(), blue.data(), rows, cols, top,
                                                     left, frame, freedoms);
                    cpu_dispatch::use_level(best);
                    // Comparing bytes tells 0.0 from -0.0, which == on doubles would not.
                    EXPECT_EQ(std::memcmp(&s, &expected, sizeof s), 0);
                }
            }
}

}  // namespace
