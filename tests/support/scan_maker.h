#pragma once

// Makes a test scan from a colour photograph: three grey plates (blue, green, red
// of the photo, top to bottom), each inside a dark frame on a light margin, with
// plates 2 and 3 moved by known amounts, mild noise and brightness differences.

#include <random>
#include <string>

#include "io.h"

struct ScanOptions {
    // How far the pictures of plates 2 and 3 are moved against plate 1, in pixels
    // (rows down, columns right); fractions are resampled bilinearly.
    double plate2_rows = 5;
    double plate2_cols = -3;
    double plate3_rows = 11;
    double plate3_cols = 4;
    unsigned seed = 1;
    // Standard deviation of the added noise, in grey levels.
    double noise = 2.0;
    // Largest gain and offset differences between the plates' exposures.
    double gain_spread = 0.06;
    double offset_spread = 6.0;
};

// Draws the scan a row at a time from the top, so that a scan of archive size need
// never be held whole. Plates get the photo's size less a border on every side wide
// enough for the largest move, so every plate shows scene content throughout.
class ScanPainter {
  public:
    // Keeps a reference to photo, which must outlive the painter.
    ScanPainter(const Image& photo, const ScanOptions& options);
    ScanPainter(const ScanPainter&) = delete;
    ScanPainter& operator=(const ScanPainter&) = delete;

    int n_rows() const { return 3 * cell_rows_; }
    int n_cols() const { return cell_cols_; }
    // The n_cols grey levels of the next row, on the 8-bit scale, before clamping to
    // 0..255 and rounding.
    void next_row(double* levels);

  private:
    struct Plate {
        int channel;  // colour of the photo the plate records
        double move_rows;
        double move_cols;
        double gain;
        double offset;
    };
    double uniform();
    double between(double lo, double hi);
    double normal();

    const Image& photo_;
    double noise_;
    // Draws from the raw 32-bit generator only, so a seed gives the same scan with
    // any standard library.
    std::mt19937 engine_;
    Plate plates_[3];
    int pad_ = 0;
    int plate_rows_ = 0;
    int plate_cols_ = 0;
    int border_ = 0;
    int margin_ = 0;
    int cell_rows_ = 0;
    int cell_cols_ = 0;
    int next_ = 0;
};

// The whole scan at 8 bits, every pixel grey.
Image make_scan(const Image& photo, const ScanOptions& options);

// A level on the 8-bit scale as an 8-bit sample, and as a 16-bit one (255 -> 65535).
int level_8(double level);
int level_16(double level);

// The true moves and the shifts that undo them, as written beside a scan.
std::string describe_truth(const ScanOptions& options, const std::string& photo_name);
