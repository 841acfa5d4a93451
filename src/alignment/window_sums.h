#pragma once

// The plain sums of one window of the direct refinement: blue's gradient b, the plate's
// gradient p, and the derivatives j of p along a step's freedoms, with their products,
// each summed over the window's pixels in reading order (row by row, each row left to
// right).

constexpr int kMostFreedoms = 6;  // freedoms of the richest step

struct WindowSums {
    double n = 0, b = 0, p = 0, bb = 0, pp = 0, bp = 0;
    double j[kMostFreedoms] = {}, jj[kMostFreedoms][kMostFreedoms] = {};
    double jb[kMostFreedoms] = {}, jp[kMostFreedoms] = {};
};

// Where a step's freedoms are measured from and in what unit.
struct StepFrame {
    double row, col, unit;
};

// The sums of the rows x cols window whose top left pixel is (top, left): `blue` holds
// b row-major, `plate` holds p with a pixel more on every side ((rows + 2) x (cols + 2)).
// The derivatives at a pixel, with dr and dc half the differences of p's neighbours
// along the rows and the columns, y and x the pixel's position against the frame:
// 2 freedoms (dr, dc); 4 adds (dr y + dc x, dc y - dr x); 6 adds (dr y, dr x, dc y,
// dc x); 0 sums no derivatives. jj is symmetric.
// Oracle: the plain loop over the pixels, one sum at a time
// (WindowSums.AreThePlainLoop, at every processor level).
WindowSums window_sums(const double* plate, const double* blue, int rows, int cols, int top,
                       int left, const StepFrame& frame, int freedoms);
