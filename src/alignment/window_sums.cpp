/*
 * Walks a window once and gathers the sums of the two gradients, of the plate's derivatives and of
 * their products. window_sums starts from a zeroed WindowSums and passes it through the processor
 * dispatch to a switch, which picks the sums_of made for that number of freedoms, so the tests on
 * F inside the pixel loop are on constants. Most sums stay in vector lanes during the walk and are
 * spread into the struct's fields at the end.
 */
#include "window_sums.h"

#include "cpu_dispatch.h"
#include "lanes.h"

namespace {

// The sums kept in vectors, one sum a lane, each lane adding its own products in the
// pixels' order: the derivatives in two vectors (j0..j3, then j4 j5 and two lanes of
// zero), every row of jj likewise in full (the lanes below the diagonal are left
// unread), and b, p, b b, p p in one more.
template <int F>
TRICHROME_CPU_BODY void sums_of(const double* plate, const double* blue, int rows, int cols,
                                int top, int left, const StepFrame& frame, WindowSums& s) {
    constexpr int kHalves = F > 4 ? 2 : 1;
    const Lane4 zero = {};
    Lane4 first = zero, sj[2] = {zero, zero}, sjb[2] = {zero, zero}, sjp[2] = {zero, zero};
    Lane4 sjj[kMostFreedoms][2];
    for (int a = 0; a < kMostFreedoms; ++a) sjj[a][0] = sjj[a][1] = zero;
    const int wide = cols + 2;
    for (int r = 0; r < rows; ++r) {
        // Starts past the left margin, so that c counts window columns and at[c - 1] and at[c + 1]
        // stay inside the row at both edges.
        const double* above = plate + static_cast<long>(r) * wide + 1;
        const double* at = above + wide;
        const double* below = at + wide;
        const double* b_row = blue + static_cast<long>(r) * cols;
        // Positions are taken against the frame, not the window: top = 120, r = 5, frame.row = 100
        // and unit = 50 give y = 0.5.
        const double y = (top + r - frame.row) / frame.unit;
        for (int c = 0; c < cols; ++c) {
            const double b = b_row[c], p = at[c];
            // n and bp are added straight onto s, while the vector sums overwrite their fields, so
            // s must arrive zeroed.
            s.n += 1;
            const Lane4 v = {b, p, b * b, p * p};
            first += v;
            s.bp += b * p;
            if (F == 0) continue;
            const double dr = 0.5 * (below[c] - above[c]);
            const double dc = 0.5 * (at[c + 1] - at[c - 1]);
            const double x = (left + c - frame.col) / frame.unit;
            // Eight entries, though at most six carry derivatives, since the two loads below read
            // all eight.
            double j[8] = {dr, dc, 0, 0, 0, 0, 0, 0};
            if (F == 4) {
                j[2] = dr * y + dc * x;
                j[3] = dc * y - dr * x;
            } else if (F == 6) {
                j[2] = dr * y;
                j[3] = dr * x;
                j[4] = dc * y;
                j[5] = dc * x;
            }
            Lane4 jv[2];
            TRICHROME_LOAD(jv[0], j);
            TRICHROME_LOAD(jv[1], j + 4);
            const Lane4 bv = zero + b, pv = zero + p;
            for (int h = 0; h < kHalves; ++h) {
                sj[h] += jv[h];
                sjb[h] += jv[h] * bv;
                sjp[h] += jv[h] * pv;
            }
            for (int a = 0; a < F; ++a) {
                const Lane4 ja = zero + j[a];
                for (int h = 0; h < kHalves; ++h) sjj[a][h] += ja * jv[h];
            }
        }
    }
    s.b = first[0];
    s.p = first[1];
    s.bb = first[2];
    s.pp = first[3];
    for (int a = 0; a < F; ++a) {
        // Freedom a sits in lane a % 4 of vector a / 4: a = 5 is lane 1 of the second vector.
        s.j[a] = sj[a / 4][a % 4];
        s.jb[a] = sjb[a / 4][a % 4];
        s.jp[a] = sjp[a / 4][a % 4];
        for (int k = a; k < F; ++k) s.jj[a][k] = sjj[a][k / 4][k % 4];
        // The mirrored entries lie in rows k < a, which earlier turns of the outer loop have
        // filled.
        for (int k = 0; k < a; ++k) s.jj[a][k] = s.jj[k][a];
    }
}

TRICHROME_CPU_BODY void window_sums_into_body(const double* plate, const double* blue, int rows,
                                              int cols, int top, int left, const StepFrame& frame,
                                              int freedoms, WindowSums& s) {
    switch (freedoms) {
        case 2:
            return sums_of<2>(plate, blue, rows, cols, top, left, frame, s);
        case 4:
            return sums_of<4>(plate, blue, rows, cols, top, left, frame, s);
        case 6:
            return sums_of<6>(plate, blue, rows, cols, top, left, frame, s);
        // Any count other than 2, 4 or 6 lands here and leaves the derivative sums at zero.
        default:
            return sums_of<0>(plate, blue, rows, cols, top, left, frame, s);
    }
}

TRICHROME_CPU_VERSIONS(void, window_sums_into,
                       (const double* plate, const double* blue, int rows, int cols, int top,
                        int left, const StepFrame& frame, int freedoms, WindowSums& s),
                       (plate, blue, rows, cols, top, left, frame, freedoms, s))

}  // namespace

WindowSums window_sums(const double* plate, const double* blue, int rows, int cols, int top,
                       int left, const StepFrame& frame, int freedoms) {
    WindowSums s;
    window_sums_into(plate, blue, rows, cols, top, left, frame, freedoms, s);
    return s;
}
