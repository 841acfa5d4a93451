#pragma once

// Makes a test scan from a colour photograph: three grey plates (blue, green, red
// of the photo, top to bottom), each inside a dark frame on a light margin, with
// plates 2 and 3 moved by known amounts, mild noise and brightness differences; each
// plate may also be scaled, turned and gently warped, exposed on its own, and
// damaged, so that tests know the true transform between the plates.

#include <array>
#include <random>
#include <string>

#include "canny.h"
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

    // A round patch of one plate where the emulsion is gone: a uniform level.
    struct Blotch {
        double row = 0.5, col = 0.5;  // centre, as fractions of the picture's side
        double radius = 0;            // in pixels; 0: none
        double level = 240;
    };
    // What else happens to one plate's picture, top (blue) plate first.
    struct Plate {
        // About the picture's centre: enlarged by `scale`, turned by `rotation` degrees
        // (positive: counter-clockwise as seen on the screen), then moved.
        double scale = 1;
        double rotation = 0;
        // Largest displacement of a smooth warp on top, in pixels (its waves are about
        // the picture's size long).
        double warp = 0;
        // Exposure: when gain is above 0, levels become gain x level + offset in place
        // of the random spread.
        double gain = 0, offset = 0;
        // Levels pulled toward mid-grey: 128 + contrast x (level - 128).
        double contrast = 1;
        // Standard deviation of this plate's grain; below 0: `noise` above.
        double noise = -1;
        Blotch blotch;
    };
    std::array<Plate, 3> plates{};
};

// An affine map of positions (row, col): (m[0][0] row + m[0][1] col + m[0][2],
// m[1][0] row + m[1][1] col + m[1][2]).
struct ScanAffine {
    double m[2][3];
    void apply(double row, double col, double& out_row, double& out_col) const {
        out_row = m[0][0] * row + m[0][1] * col + m[0][2];
        out_col = m[1][0] * row + m[1][1] * col + m[1][2];
    }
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
    // Where plate k's picture (inside its frame) lies among the rows the painter draws.
    PlateFrame picture(int k) const {
        return PlateFrame{k * cell_rows_ + border_, border_, plate_rows_, plate_cols_};
    }
    // The rows of plate k's cell (margin, frame and picture): k * cell_rows() onwards.
    int cell_rows() const { return cell_rows_; }

    // Where plate k (0 top, 1 middle, 2 bottom) shows what the top plate shows at a
    // position of the scan: scan (row, col) in the top plate to scan (row, col) in plate
    // k, pixel centres at whole numbers. Exact without warp.
    ScanAffine truth(int k) const;
    // The first scan row and column of plate k's picture (inside its frame).
    int picture_top(int k) const { return k * cell_rows_ + border_; }
    int picture_left() const { return border_; }
    int picture_rows() const { return plate_rows_; }
    int picture_cols() const { return plate_cols_; }

  private:
    struct Plate {
        int channel;  // colour of the photo the plate records
        double move_rows;
        double move_cols;
        double gain;
        double offset;
        ScanOptions::Plate look;
    };
    // The photo position that picture position (p, q) of `plate` shows.
    void scene_position(const Plate& plate, double p, double q, double& y, double& x) const;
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
// The same scan at 16 bits (level_16, channels 0..65535), as an archive's 16-bit TIFF
// holds it.
Image make_scan_16(const Image& photo, const ScanOptions& options);

// A level on the 8-bit scale as an 8-bit sample, and as a 16-bit one (255 -> 65535).
int level_8(double level);
int level_16(double level);

// The true moves and the shifts that undo them, as written beside a scan.
std::string describe_truth(const ScanOptions& options, const std::string& photo_name);
