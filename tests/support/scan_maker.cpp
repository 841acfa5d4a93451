/*
 * Paints a synthetic three-plate scan by working backwards: for each scan pixel it finds the photo
 * position shown there, samples one colour channel, then applies exposure, contrast and grain. The
 * ScanPainter constructor checks the options, settles the geometry and draws the exposures, and
 * next_row then produces rows strictly from top to bottom. One random engine serves both steps, so
 * changing the number or order of draws changes every scan made from a given seed. truth gives the
 * forward transform between plates that scene_position inverts, so the two have to change
 * together.
 */
#include "scan_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "error.h"

namespace {

const double kPi = 3.14159265358979323846;

int channel(const Pixel& p, int c) { return c == 0 ? p.r : (c == 1 ? p.g : p.b); }

// Bilinear sample of channel c at a real position inside the photo (positions
// beyond its edge take the edge).
double sample(const Image& photo, int c, double y, double x) {
    y = std::clamp(y, 0.0, photo.n_rows - 1.0);
    x = std::clamp(x, 0.0, photo.n_cols - 1.0);
    const int y0 = static_cast<int>(std::floor(y));
    const int x0 = static_cast<int>(std::floor(x));
    const double fy = y - y0;
    const double fx = x - x0;
    // On the last row or column the neighbour is the pixel itself, which keeps the read inside the
    // photo.
    const int y1 = std::min(y0 + 1, photo.n_rows - 1);
    const int x1 = std::min(x0 + 1, photo.n_cols - 1);
    const double top = channel(photo(y0, x0), c) * (1 - fx) + channel(photo(y0, x1), c) * fx;
    const double bottom = channel(photo(y1, x0), c) * (1 - fx) + channel(photo(y1, x1), c) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Negation that prints 0 rather than -0.
double undo(double move) { return move == 0 ? 0.0 : -move; }

const int kFrameLevel = 18;
const int kMarginLevel = 228;

double radians(double degrees) { return degrees * kPi / 180; }

// How far any picture position of a plate may sample from its own place in the photo,
// for a picture of about `half_diagonal` from its centre to a corner.
double reach(const ScanOptions::Plate& look, double half_diagonal) {
    // Sampling divides by the scale, hence 1 / scale: at scale 1.25 a corner 500 pixels out
    // samples 100 pixels nearer the centre. A turn moves a point by no more than its arc, radius
    // times angle in radians.
    return half_diagonal * (std::fabs(1 / look.scale - 1) + std::fabs(radians(look.rotation))) +
           std::fabs(look.warp);
}

}  // namespace

ScanPainter::ScanPainter(const Image& photo, const ScanOptions& options)
    : photo_(photo), noise_(options.noise), engine_(options.seed) {
    for (const ScanOptions::Plate& look : options.plates)
        if (!(look.scale > 0.5 && look.scale < 2 && std::fabs(look.rotation) <= 45))
            throw Error("plate scales lie within 0.5..2, rotations within -45..45 degrees");
    double largest_move =
        std::max({std::fabs(options.plate2_rows), std::fabs(options.plate2_cols),
                  std::fabs(options.plate3_rows), std::fabs(options.plate3_cols)});
    // Scaled, turned or warped pictures reach farther into the photo.
    const double half_diagonal = 0.5 * std::hypot(photo.n_rows, photo.n_cols);
    double farthest = 0;
    for (const ScanOptions::Plate& look : options.plates)
        farthest = std::max(farthest, reach(look, half_diagonal));
    largest_move += farthest;
    if (!(largest_move < std::min(photo.n_rows, photo.n_cols)))
        throw Error("photo is too small for a scan");
    // Plates leave out a border of the photo wide enough for the largest move.
    pad_ = static_cast<int>(std::ceil(largest_move)) + 1;
    plate_rows_ = photo.n_rows - 2 * pad_;
    plate_cols_ = photo.n_cols - 2 * pad_;
    const int side = std::min(plate_rows_, plate_cols_);
    // The frame finder looks for two lines (margin to frame, frame to picture) at
    // least 6 pixels apart within a twentieth of the plate's side from its edge.
    const int widest = (side - 20) / 18;
    // Needs a plate side of at least 200. This also turns away photos whose padding leaves no
    // plate at all.
    if (widest < 10) throw Error("photo is too small for a scan");
    // For a side of 576, side / 30 is 19 and widest is 30, so the border is 19, the margin 5 and
    // the cell 614 rows high.
    border_ = std::min(std::max(side / 30, 10), widest);
    margin_ = border_ * 3 / 10;
    cell_rows_ = plate_rows_ + 2 * border_;
    cell_cols_ = plate_cols_ + 2 * border_;

    // Channel 2 is blue, 1 green and 0 red. The gain of 1 and offset of 0 are placeholders that
    // the loop below replaces.
    plates_[0] = {2, 0, 0, 1, 0, {}};
    plates_[1] = {1, options.plate2_rows, options.plate2_cols, 1, 0, {}};
    plates_[2] = {0, options.plate3_rows, options.plate3_cols, 1, 0, {}};
    for (int k = 0; k < 3; ++k) {
        Plate& plate = plates_[k];
        // Drawn whether or not they are used, so that a seed gives the same scan.
        plate.gain = 1 + between(-options.gain_spread, options.gain_spread);
        plate.offset = between(-options.offset_spread, options.offset_spread);
        plate.look = options.plates[static_cast<std::size_t>(k)];
        // A plate's own offset counts only together with a gain above 0; otherwise the random pair
        // stands.
        if (plate.look.gain > 0) {
            plate.gain = plate.look.gain;
            plate.offset = plate.look.offset;
        }
        // Settled once here, so next_row can use the plate's noise without looking at the common
        // one.
        if (plate.look.noise < 0) plate.look.noise = noise_;
    }
}

// Maps backwards, from the plate to the photo, so that every picture pixel gets a value with no
// holes. The result is a real position that sample interpolates.
void ScanPainter::scene_position(const Plate& plate, double p, double q, double& y,
                                 double& x) const {
    const ScanOptions::Plate& look = plate.look;
    // The plain case avoids the trigonometry, so whole-pixel moves land exactly on photo pixels
    // and are not blurred by interpolation.
    if (look.scale == 1 && look.rotation == 0 && look.warp == 0) {
        // The plate's pixel shows the scene point `move` before it.
        y = pad_ + p - plate.move_rows;
        x = pad_ + q - plate.move_cols;
        return;
    }
    const double cr = 0.5 * (plate_rows_ - 1), cc = 0.5 * (plate_cols_ - 1);
    // Undo the move, then the turn and the scale about the centre.
    const double u = p - cr - plate.move_rows, v = q - cc - plate.move_cols;
    const double a = radians(look.rotation);
    // This is the transpose of the turn matrix in truth, which is its inverse; the signs of the
    // sines are opposite there for that reason.
    double dy = (std::cos(a) * u + std::sin(a) * v) / look.scale;
    double dx = (-std::sin(a) * u + std::cos(a) * v) / look.scale;
    // Each axis gets its own wave, of at most `warp` pixels. It depends on the picture position,
    // not on the scene point, and truth leaves it out.
    if (look.warp != 0) {
        const double fy = p / plate_rows_, fx = q / plate_cols_;
        dy += look.warp * std::sin(2 * kPi * (0.5 * fy + 0.3 * fx) + 0.7);
        dx += look.warp * std::sin(2 * kPi * (0.4 * fy - 0.5 * fx) + 1.9);
    }
    y = pad_ + cr + dy;
    x = pad_ + cc + dx;
}

ScanAffine ScanPainter::truth(int k) const {
    // Plate k's picture position P_k = c + s_k R(a_k) (X - c) + move_k of scene point X,
    // so P_k = c + (s_k / s_0) R(a_k - a_0) (P_0 - c - move_0) + move_k.
    const Plate& top = plates_[0];
    const Plate& plate = plates_[static_cast<std::size_t>(k)];
    const double s = plate.look.scale / top.look.scale;
    const double a = radians(plate.look.rotation - top.look.rotation);
    const double l[2][2] = {{s * std::cos(a), -s * std::sin(a)},
                            {s * std::sin(a), s * std::cos(a)}};
    const double cr = 0.5 * (plate_rows_ - 1), cc = 0.5 * (plate_cols_ - 1);
    // In picture positions of both plates, then in scan positions.
    const double r0 = cr + top.move_rows, c0 = cc + top.move_cols;
    // With no scale or turn, the matrix is the identity and these two are simply the difference
    // between the moves of plate k and the top plate.
    const double tr = cr + plate.move_rows - (l[0][0] * r0 + l[0][1] * c0);
    const double tc = cc + plate.move_cols - (l[1][0] * r0 + l[1][1] * c0);
    const double top_row = picture_top(0), row_k = picture_top(k), left = picture_left();
    ScanAffine m;
    m.m[0][0] = l[0][0];
    m.m[0][1] = l[0][1];
    // Goes from scan to picture positions by subtracting the top plate's corner, and back by
    // adding plate k's. For plate 2 with the default moves and cells of 614 rows, the constant
    // terms are 614 + 5 = 619 rows and -3 columns.
    m.m[0][2] = row_k + tr - (l[0][0] * top_row + l[0][1] * left);
    m.m[1][0] = l[1][0];
    m.m[1][1] = l[1][1];
    m.m[1][2] = left + tc - (l[1][0] * top_row + l[1][1] * left);
    return m;
}

// The half step keeps the result strictly between 0 and 1, so the logarithm in normal never gets
// 0.
double ScanPainter::uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }

double ScanPainter::between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

// The Box-Muller method: two uniform numbers give one normal value of mean 0 and deviation 1. The
// draws have their own statements because the order of calls within one expression is not fixed.
double ScanPainter::normal() {
    const double u = uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

void ScanPainter::next_row(double* levels) {
    if (next_ >= n_rows()) throw Error("the scan has no more rows");
    const Plate& plate = plates_[next_ / cell_rows_];
    const int i = next_ % cell_rows_;
    ++next_;
    for (int j = 0; j < cell_cols_; ++j) {
        double value;
        // With a border of 19 and a margin of 5, rows 0 to 4 of a cell are margin, 5 to 18 frame,
        // and the picture starts at 19.
        const bool in_picture =
            i >= border_ && i < border_ + plate_rows_ && j >= border_ && j < border_ + plate_cols_;
        const bool in_frame =
            i >= margin_ && i < cell_rows_ - margin_ && j >= margin_ && j < cell_cols_ - margin_;
        if (in_picture) {
            const double p = i - border_, q = j - border_;
            const ScanOptions::Blotch& blotch = plate.look.blotch;
            if (blotch.radius > 0 && std::hypot(p - blotch.row * plate_rows_,
                                                q - blotch.col * plate_cols_) < blotch.radius) {
                // Gain, offset and contrast do not touch the blotch; only grain is added to it.
                value = blotch.level;
            } else {
                double y, x;
                scene_position(plate, p, q, y, x);
                value = plate.gain * sample(photo_, plate.channel, y, x) + plate.offset;
                // Contrast acts after the exposure: at 0.5, a level of 200 becomes 164.
                value = 128 + plate.look.contrast * (value - 128);
            }
        } else {
            value = in_frame ? kFrameLevel : kMarginLevel;
        }
        // The normal value is drawn even when the noise is 0, so every pixel uses up two random
        // numbers whatever the options say, and changing one plate leaves the grain of the others
        // as it was.
        levels[j] = value + plate.look.noise * normal();
    }
}

int level_8(double level) {
    return static_cast<int>(std::floor(std::clamp(level, 0.0, 255.0) + 0.5));
}

// 257 is 65535 / 255. The level is rounded only once, so fractions survive that level_8 would
// lose: 100.5 gives 25829, not 101 x 257 = 25957.
int level_16(double level) {
    return static_cast<int>(std::floor(std::clamp(level, 0.0, 255.0) * 257.0 + 0.5));
}

namespace {

// The level function is the only thing that differs between the two depths; the same options paint
// the same real levels for both.
Image painted_scan(const Image& photo, const ScanOptions& options, int (*level_of)(double)) {
    ScanPainter painter(photo, options);
    Image scan(painter.n_rows(), painter.n_cols());
    std::vector<double> levels(static_cast<std::size_t>(painter.n_cols()));
    for (int i = 0; i < scan.n_rows; ++i) {
        painter.next_row(levels.data());
        for (int j = 0; j < scan.n_cols; ++j) {
            const int level = level_of(levels[j]);
            scan(i, j) = Pixel{level, level, level};
        }
    }
    return scan;
}

}  // namespace

Image make_scan(const Image& photo, const ScanOptions& options) {
    return painted_scan(photo, options, level_8);
}

Image make_scan_16(const Image& photo, const ScanOptions& options) {
    return painted_scan(photo, options, level_16);
}

std::string describe_truth(const ScanOptions& options, const std::string& photo_name) {
    std::ostringstream text;
    text << "# Scan of " << photo_name << ": plates of its blue, green and red, top to bottom;\n"
         << "# seed " << options.seed << ", noise " << options.noise << ".\n"
         << "# How far the pictures of plates 2 and 3 were moved against plate 1 (rows down,\n"
         << "# columns right):\n"
         << "plate2_moved " << options.plate2_rows << ' ' << options.plate2_cols << '\n'
         << "plate3_moved " << options.plate3_rows << ' ' << options.plate3_cols << '\n'
         << "# The shifts that undo them: plate pixel (p, q) shows plate 1 at (p + rows, q + "
            "cols):\n"
         << "plate2_shift " << undo(options.plate2_rows) << ' ' << undo(options.plate2_cols) << '\n'
         << "plate3_shift " << undo(options.plate3_rows) << ' ' << undo(options.plate3_cols)
         << '\n';
    // The shifts above describe the moves alone, so a plate that is also scaled, turned or warped
    // gets a line of its own, plate 1 included.
    for (int k = 0; k < 3; ++k) {
        const ScanOptions::Plate& look = options.plates[static_cast<std::size_t>(k)];
        if (look.scale != 1 || look.rotation != 0 || look.warp != 0)
            text << "plate" << k + 1 << "_scale_rotation_warp " << look.scale << ' '
                 << look.rotation << ' ' << look.warp << '\n';
    }
    return text.str();
}
