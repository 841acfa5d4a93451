/*
 * Turns a colour photo into one tall grey picture of three stacked plates whose pictures are
 * displaced by known amounts, and puts those amounts into text. make_scan first settles the cell
 * sizes from the photo and the largest move, then draws an exposure for each plate, then paints
 * the cells top to bottom by sampling the photo. One seeded generator feeds both the exposures and
 * the pixel noise, so reordering, adding or dropping a draw changes the picture for a given seed.
 * describe_truth works from the options alone and needs no scan.
 */
#include "scan_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>

#include "error.h"

namespace {

const double kPi = 3.14159265358979323846;

// Draws from the raw 32-bit generator only, so a seed gives the same scan with
// any standard library.
class Noise {
  public:
    explicit Noise(unsigned seed) : engine_(seed) {}
    // The added half keeps the result strictly between 0 and 1 even when the engine returns 0, so
    // the logarithm in normal() stays finite.
    double uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double normal() {
        // Box-Muller transform. Separate statements fix which draw becomes u; inside one
        // expression the compiler could choose the order.
        const double u = uniform();
        const double v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
    }

  private:
    std::mt19937 engine_;
};

int channel(const Pixel& p, int c) { return c == 0 ? p.r : (c == 1 ? p.g : p.b); }

// Bilinear sample of channel c at a real position inside the photo.
double sample(const Image& photo, int c, double y, double x) {
    const int y0 = static_cast<int>(std::floor(y));
    const int x0 = static_cast<int>(std::floor(x));
    const double fy = y - y0;
    const double fx = x - x0;
    // In the last row or column the neighbour falls back to the pixel itself. y0 and x0 are not
    // clamped, so the caller must keep the position inside the photo.
    const int y1 = std::min(y0 + 1, photo.n_rows - 1);
    const int x1 = std::min(x0 + 1, photo.n_cols - 1);
    const double top = channel(photo(y0, x0), c) * (1 - fx) + channel(photo(y0, x1), c) * fx;
    const double bottom = channel(photo(y1, x0), c) * (1 - fx) + channel(photo(y1, x1), c) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Negation that prints 0 rather than -0.
double undo(double move) { return move == 0 ? 0.0 : -move; }

struct Plate {
    int channel;  // colour of the photo the plate records
    double move_rows;
    double move_cols;
    double gain;
    double offset;
};

const int kFrameLevel = 18;
const int kMarginLevel = 228;

}  // namespace

Image make_scan(const Image& photo, const ScanOptions& options) {
    const double largest_move =
        std::max({std::fabs(options.plate2_rows), std::fabs(options.plate2_cols),
                  std::fabs(options.plate3_rows), std::fabs(options.plate3_cols)});
    if (!(largest_move < std::min(photo.n_rows, photo.n_cols)))
        throw Error("photo is too small for a scan");
    // Plates leave out a border of the photo wide enough for the largest move.
    const int pad = static_cast<int>(std::ceil(largest_move)) + 1;
    // With 100 rows and a largest move of 7, pad is 8 and 84 rows remain; sampled rows then run
    // from 1 (move 7) to 98 (move -7), inside the photo.
    const int plate_rows = photo.n_rows - 2 * pad;
    const int plate_cols = photo.n_cols - 2 * pad;
    const int side = std::min(plate_rows, plate_cols);
    // The frame finder looks for two lines (margin to frame, frame to picture) at
    // least 6 pixels apart within a twentieth of the plate's side from its edge.
    const int widest = (side - 20) / 18;
    // The smallest side that passes is 200, as (200 - 20) / 18 is 10. Negative sides from a large
    // pad are rejected here too.
    if (widest < 10) throw Error("photo is too small for a scan");
    // A side of 600 gives a border of 20 and a margin of 6, leaving 14 pixels of frame. The
    // minimum border of 10 leaves 7.
    const int border = std::min(std::max(side / 30, 10), widest);
    const int margin = border * 3 / 10;
    const int cell_rows = plate_rows + 2 * border;
    const int cell_cols = plate_cols + 2 * border;

    Noise noise(options.seed);
    Plate plates[3] = {{2, 0, 0, 1, 0},
                       {1, options.plate2_rows, options.plate2_cols, 1, 0},
                       {0, options.plate3_rows, options.plate3_cols, 1, 0}};
    // A spread of 0 still uses up its draw, so changing the spreads leaves the pixel noise as it
    // was.
    for (Plate& plate : plates) {
        plate.gain = 1 + noise.between(-options.gain_spread, options.gain_spread);
        plate.offset = noise.between(-options.offset_spread, options.offset_spread);
    }

    Image scan(3 * cell_rows, cell_cols);
    for (int k = 0; k < 3; ++k) {
        const Plate& plate = plates[k];
        for (int i = 0; i < cell_rows; ++i)
            for (int j = 0; j < cell_cols; ++j) {
                double value;
                const bool in_picture = i >= border && i < border + plate_rows && j >= border &&
                                        j < border + plate_cols;
                // Also true inside the picture, so in_picture has to be tested first.
                const bool in_frame =
                    i >= margin && i < cell_rows - margin && j >= margin && j < cell_cols - margin;
                if (in_picture) {
                    // The plate's pixel shows the scene point `move` before it.
                    const double y = pad + (i - border) - plate.move_rows;
                    const double x = pad + (j - border) - plate.move_cols;
                    value = plate.gain * sample(photo, plate.channel, y, x) + plate.offset;
                } else {
                    value = in_frame ? kFrameLevel : kMarginLevel;
                }
                value += options.noise * noise.normal();
                // Clamping comes before rounding half up, which keeps levels within 0 to 255:
                // 254.6 becomes 255, and so does 300.
                const int level = static_cast<int>(std::floor(std::clamp(value, 0.0, 255.0) + 0.5));
                scan(k * cell_rows + i, j) = Pixel{level, level, level};
            }
    }
    return scan;
}

// A plate moved by 3 -2 is listed with the shift -3 2.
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
