#pragma once

// Test scans whose plates do not lie in equal thirds: the rows of a ScanPainter with a
// light band above, a label strip below, unequal gaps between the plates, the top of
// the first plate's cell cut away and a dark smudge across a separator.

#include <array>
#include <random>

#include "canny.h"
#include "io.h"
#include "support/scan_maker.h"

struct ScanLayout {
    int band_above = 0;   // rows of a light band above the first plate's cell
    int label_below = 0;  // rows of a label strip (light, with dark marks) below the last
    int gap12 = 0;        // margin rows added between the cells of plates 1 and 2
    int gap23 = 0;        // and between those of plates 2 and 3
    double cut_top = 0;   // share of the first cell's rows cut away at its top
    bool smudge = false;  // a dark smudge across the separator of plates 1 and 2
};

class LaidOutScan {
  public:
    // Keeps a reference to painter, which must outlive this and be at its first row.
    LaidOutScan(ScanPainter& painter, const ScanLayout& layout, unsigned seed);
    int n_rows() const { return rows_; }
    int n_cols() const { return painter_.n_cols(); }
    // The next row's grey levels on the 8-bit scale, as ScanPainter::next_row.
    void next_row(double* levels);
    // Where plate k's picture lies in the scan.
    PlateFrame picture(int k) const;

  private:
    double noise();

    ScanPainter& painter_;
    ScanLayout layout_;
    std::mt19937 engine_;
    int cut_ = 0;            // painter rows cut away
    std::array<int, 3> at_;  // scan row of each cell's first drawn row
    int rows_ = 0;
    int next_ = 0;
};

// The whole scan at 8 bits; `pictures`, when given, receives where the plates' pictures lie.
Image make_laid_out_scan(const Image& photo, const ScanOptions& options, const ScanLayout& layout,
                         std::array<PlateFrame, 3>* pictures = nullptr);
