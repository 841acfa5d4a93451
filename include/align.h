#pragma once

#include <string>
#include <vector>

#include "io.h"

// Displacement of plate 2 or 3 against plate 1: the plate's pixel (p, q) shows
// what plate 1 shows at (p + rows, q + cols).
struct Shift {
    int rows;
    int cols;
    Shift(int rows_, int cols_) : rows(rows_), cols(cols_) {}
    bool operator==(const Shift&) const = default;
};

// One level of the pyramid search: the whole stack is scaled by `scale`, the search
// centres are the previous shifts times `scale_koef`, and candidates lie within
// -range..range of them.
struct PyramidLevel {
    double scale;
    int range;
    double scale_koef;
};

class AlignFilterOp {
  public:
    AlignFilterOp();
    AlignFilterOp(const AlignFilterOp&) = delete;
    AlignFilterOp& operator=(const AlignFilterOp&) = delete;

    // Aligns a stack of three equally sized plates and composes the colour image
    // (bottom plate red, middle green, top blue).
    Image Filter(const Image& src) const;

    // Search steps, public so that tests can reach them.
    // The levels searched for plates whose larger side is largest_side_size (> 0).
    std::vector<PyramidLevel> PyramidLevels(int largest_side_size) const;
    void Matching(const Image& src, int range, Shift& second_picture_shift,
                  Shift& third_picture_shift) const;
    Shift RootMeanSquareDeviation(const Image& src, int range, int first_picture_row,
                                  int first_picture_col, int second_picture_row,
                                  int second_picture_col, int row_size, int col_size) const;

    const int largest_size;
    const int compression_ratio;
    const int starting_range;
};

Image align(const Image& src, std::string postprocessing, double fraction, bool subpix,
            double subpixel_k);
