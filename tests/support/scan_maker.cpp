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

// Bilinear sample of channel c at a real position inside the photo.
double sample(const Image& photo, int c, double y, double x) {
    const int y0 = static_cast<int>(std::floor(y));
    const int x0 = static_cast<int>(std::floor(x));
    const double fy = y - y0;
    const double fx = x - x0;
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

}  // namespace

ScanPainter::ScanPainter(const Image& photo, const ScanOptions& options)
    : photo_(photo), noise_(options.noise), engine_(options.seed) {
    const double largest_move =
        std::max({std::fabs(options.plate2_rows), std::fabs(options.plate2_cols),
                  std::fabs(options.plate3_rows), std::fabs(options.plate3_cols)});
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
    if (widest < 10) throw Error("photo is too small for a scan");
    border_ = std::min(std::max(side / 30, 10), widest);
    margin_ = border_ * 3 / 10;
    cell_rows_ = plate_rows_ + 2 * border_;
    cell_cols_ = plate_cols_ + 2 * border_;

    plates_[0] = {2, 0, 0, 1, 0};
    plates_[1] = {1, options.plate2_rows, options.plate2_cols, 1, 0};
    plates_[2] = {0, options.plate3_rows, options.plate3_cols, 1, 0};
    for (Plate& plate : plates_) {
        plate.gain = 1 + between(-options.gain_spread, options.gain_spread);
        plate.offset = between(-options.offset_spread, options.offset_spread);
    }
}

double ScanPainter::uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }

double ScanPainter::between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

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
        const bool in_picture =
            i >= border_ && i < border_ + plate_rows_ && j >= border_ && j < border_ + plate_cols_;
        const bool in_frame =
            i >= margin_ && i < cell_rows_ - margin_ && j >= margin_ && j < cell_cols_ - margin_;
        if (in_picture) {
            // The plate's pixel shows the scene point `move` before it.
            const double y = pad_ + (i - border_) - plate.move_rows;
            const double x = pad_ + (j - border_) - plate.move_cols;
            value = plate.gain * sample(photo_, plate.channel, y, x) + plate.offset;
        } else {
            value = in_frame ? kFrameLevel : kMarginLevel;
        }
        levels[j] = value + noise_ * normal();
    }
}

int level_8(double level) {
    return static_cast<int>(std::floor(std::clamp(level, 0.0, 255.0) + 0.5));
}

int level_16(double level) {
    return static_cast<int>(std::floor(std::clamp(level, 0.0, 255.0) * 257.0 + 0.5));
}

Image make_scan(const Image& photo, const ScanOptions& options) {
    ScanPainter painter(photo, options);
    Image scan(painter.n_rows(), painter.n_cols());
    std::vector<double> levels(static_cast<std::size_t>(painter.n_cols()));
    for (int i = 0; i < scan.n_rows; ++i) {
        painter.next_row(levels.data());
        for (int j = 0; j < scan.n_cols; ++j) {
            const int level = level_8(levels[j]);
            scan(i, j) = Pixel{level, level, level};
        }
    }
    return scan;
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
    return text.str();
}
