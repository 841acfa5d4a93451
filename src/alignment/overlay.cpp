/*
 * Draws an alignment's findings onto a reduced, clamped copy of the scan, and refuses a path unfit
 * for that picture. draw_overlay copies the pixels first, then paints in layers through a canvas
 * that writes straight into the copy: kept areas, plate rectangles with their arrows, and refined
 * tiles last, so later layers cover earlier ones. Positions stay in scan pixels until they are
 * drawn, when one scale is applied; shifts are first divided by the record's grid.
 */
#include "overlay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "error.h"
#include "standard_streams.h"

namespace {

const Pixel* const kPlateColours = kOverlayPlateColours;
const Pixel kKeptColour = kOverlayKeptColour;
// Lines are this many overlay pixels wide; arrows show ten times the shift.
constexpr int kLineWidth = 2;
constexpr double kArrowGain = 10;

class Canvas {
  public:
    explicit Canvas(Image& image) : image_(image) {}
    // Clips pixel by pixel, so shapes may run past the picture's edges and callers need not check.
    void Dot(int row, int col, const Pixel& colour) {
        for (int i = row; i < row + kLineWidth; ++i)
            for (int j = col; j < col + kLineWidth; ++j)
                if (i >= 0 && j >= 0 && i < image_.n_rows && j < image_.n_cols)
                    image_(i, j) = colour;
    }
    // A rectangle whose outer edge runs along rows top and bottom, columns left and right.
    void Rectangle(int top, int left, int bottom, int right, const Pixel& colour) {
        for (int j = left; j <= right; ++j) {
            // A dot grows down and right from its position, so the bottom and right edges start
            // one pixel early: with bottom 99 the line fills rows 98 and 99.
            Dot(top, j, colour);
            Dot(bottom - kLineWidth + 1, j, colour);
        }
        for (int i = top; i <= bottom; ++i) {
            Dot(i, left, colour);
            Dot(i, right - kLineWidth + 1, colour);
        }
    }
    void Line(double r0, double c0, double r1, double c1, const Pixel& colour) {
        // One step per pixel of the longer extent leaves no gaps; a line of no length has zero
        // steps and still gives one dot.
        const int steps =
            static_cast<int>(std::ceil(std::max(std::fabs(r1 - r0), std::fabs(c1 - c0))));
        for (int s = 0; s <= steps; ++s) {
            const double t = steps > 0 ? static_cast<double>(s) / steps : 0;
            Dot(static_cast<int>(std::lround(r0 + t * (r1 - r0))),
                static_cast<int>(std::lround(c0 + t * (c1 - c0))), colour);
        }
    }
    // A filled square of side `side` centred on (row, col).
    void Square(double row, double col, int side, const Pixel& colour) {
        // Side 15 around row 100 starts at 93 and ends at 107.
        const int top = static_cast<int>(std::lround(row - 0.5 * (side - 1)));
        const int left = static_cast<int>(std::lround(col - 0.5 * (side - 1)));
        for (int i = top; i < top + side; ++i)
            for (int j = left; j < left + side; ++j)
                if (i >= 0 && j >= 0 && i < image_.n_rows && j < image_.n_cols)
                    image_(i, j) = colour;
    }
    void Arrow(double r0, double c0, double r1, double c1, const Pixel& colour) {
        Line(r0, c0, r1, c1, colour);
        const double length = std::hypot(r1 - r0, c1 - c0);
        // A shaft this short has no useful direction for barbs.
        if (length < 1) return;
        // Two barbs a third of the arrow long (at most 12 pixels), 30 degrees off.
        const double barb = std::min(12.0, length / 3);
        // The direction from the tip back to the tail, which the barbs straddle.
        const double angle = std::atan2(r0 - r1, c0 - c1);
        for (double side : {-0.5236, 0.5236})
            Line(r1, c1, r1 + barb * std::sin(angle + side), c1 + barb * std::cos(angle + side),
                 colour);
    }

  private:
    Image& image_;
};

}  // namespace

double overlay_scale(int rows) {
    return rows > kOverlayRows ? static_cast<double>(kOverlayRows) / rows : 1.0;
}

Image draw_overlay(const Image& src, const AlignmentRecord& record) {
    const double scale = overlay_scale(src.n_rows);
    // At least one pixel each way, as a very narrow scan could round to no columns.
    const int rows = std::max(1, static_cast<int>(std::lround(src.n_rows * scale)));
    const int cols = std::max(1, static_cast<int>(std::lround(src.n_cols * scale)));
    Image overlay(rows, cols);
    for (int i = 0; i < rows; ++i) {
        // Dividing by the scale finds the source row: at scale 0.25, overlay row 10 reads scan row
        // 40.
        const Pixel* from = src.row_data(std::min(src.n_rows - 1, static_cast<int>(i / scale)));
        for (int j = 0; j < cols; ++j) {
            const Pixel& p = from[std::min(src.n_cols - 1, static_cast<int>(j / scale))];
            overlay(i, j) =
                Pixel{std::clamp(p.r, 0, 255), std::clamp(p.g, 0, 255), std::clamp(p.b, 0, 255)};
        }
    }
    Canvas canvas(overlay);
    // Edges are scaled rather than sizes, so a plate's end and the next one's start at the same
    // scan row round alike.
    const auto at = [scale](double v) { return static_cast<int>(std::lround(v * scale)); };
    // Where the composed picture's first pixel lies in each plate, in scan pixels: the
    // plates' shifts on the matching grid, brought to the scan's.
    const Shift shifts[3] = {Shift(0, 0), record.shifts.second, record.shifts.third};
    // The zero stands for the first plate, which the others are shifted against. The plate with
    // the largest shift starts at its own edge: row shifts 0, 4 and -2 on a grid of 2 give offsets
    // of 2, 0 and 3 scan rows.
    const int max_rows = std::max({0, shifts[1].rows, shifts[2].rows});
    const int max_cols = std::max({0, shifts[1].cols, shifts[2].cols});
    const double grid = record.grid;
    // The kept parts first, so that the plates' rectangles show whole over them.
    for (int k = 0; k < 3; ++k) {
        const PlateFrame& plate = record.plates[k];
        const double top =
            plate.top + (max_rows - shifts[k].rows) / grid + (record.crop ? record.crop->top : 0);
        const double left =
            plate.left + (max_cols - shifts[k].cols) / grid + (record.crop ? record.crop->left : 0);
        // Without a crop the whole composed output counts as kept.
        const int kept_rows = record.crop ? record.crop->rows : record.output_rows;
        const int kept_cols = record.crop ? record.crop->cols : record.output_cols;
        if (kept_rows > 0 && kept_cols > 0)
            canvas.Rectangle(at(top), at(left), at(top + kept_rows) - 1, at(left + kept_cols) - 1,
                             kKeptColour);
    }
    for (int k = 0; k < 3; ++k) {
        const PlateFrame& plate = record.plates[k];
        if (plate.rows <= 0 || plate.cols <= 0) continue;
        canvas.Rectangle(at(plate.top), at(plate.left), at(plate.top + plate.rows) - 1,
                         at(plate.left + plate.cols) - 1, kPlateColours[k]);
        // The first plate is the reference and has no shift to show.
        if (k == 0) continue;
        const double centre_row = (plate.top + plate.rows / 2.0) * scale;
        const double centre_col = (plate.left + plate.cols / 2.0) * scale;
        // A shift of 6 on a grid of 2 is 3 scan pixels; at scale 0.5 and gain 10 the arrow spans
        // 15 overlay pixels.
        canvas.Arrow(centre_row, centre_col,
                     centre_row + kArrowGain * shifts[k].rows / grid * scale,
                     centre_col + kArrowGain * shifts[k].cols / grid * scale, kPlateColours[k]);
    }
    if (!record.refined) return overlay;
    for (int k = 1; k < 3; ++k) {
        // The refinement has no entry for the reference plate, hence the index one lower.
        const RefinedPlate& refined = record.refinement[static_cast<std::size_t>(k - 1)];
        const PlateFrame& plate = record.plates[k];
        for (const TileResidual& tile : refined.tiles) {
            // The transform gives a place within this plate, so the plate's corner is added when
            // drawing.
            const PlatePoint p = refined.transform.apply(tile.blue);
            // Residual 0.26 rounds to 3 tenths and gives side 9. Sides stay odd, which centres the
            // square on a pixel.
            const int side =
                tile.used ? std::min(15, 3 + 2 * static_cast<int>(std::lround(tile.residual / 0.1)))
                          : 3;
            // Being left out is tested first, so a dropped tile stays grey however large its
            // residual.
            const Pixel& colour = !tile.used                         ? kOverlayDroppedTileColour
                                  : tile.residual > kOverlayPoorTile ? kOverlayPoorTileColour
                                                                     : kPlateColours[k];
            canvas.Square((plate.top + p.row) * scale, (plate.left + p.col) * scale, side, colour);
        }
    }
    return overlay;
}

void check_overlay_path(const std::string& overlay, const std::string& output) {
    namespace fs = std::filesystem;
    std::string extension = fs::path(overlay).extension().string();
    // Lower case lets .PNG pass; the unsigned cast is needed because tolower is undefined for
    // negative char values.
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (extension != ".png" || is_standard_stream(overlay))
        throw Error("--overlay writes a PNG file: give it a name ending in .png");
    bool same = overlay == output;
    // Standard output has no path to resolve, so only real files are compared further.
    if (!same && !is_standard_stream(output)) {
        // By their resolved paths, and for hard links by the files themselves.
        std::error_code a, b, c;
        // The weak form accepts files that do not exist yet, and the error codes keep a failed
        // lookup from throwing.
        const fs::path overlay_path = fs::weakly_canonical(overlay, a);
        const fs::path output_path = fs::weakly_canonical(output, b);
        // When equivalent fails, as for a missing file, it returns false and the paths count as
        // different.
        same = (!a && !b && overlay_path == output_path) || fs::equivalent(overlay, output, c);
    }
    if (same) throw Error("--overlay must not name the output file");
}
