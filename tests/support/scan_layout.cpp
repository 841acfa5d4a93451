/*
 * Wraps a ScanPainter and rearranges its rows: those inside a plate's cell come from the painter,
 * the others are filled here with a flat level and noise. The constructor fixes the scan row at
 * which each cell starts, and next_row and picture both work from that table. Rows can only be
 * taken in order, because the painter has no way back.
 */
#include "support/scan_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const double kBandLevel = 242;
const double kGapLevel = 228;  // the margin's level
const double kLabelLevel = 236;
const double kMarkLevel = 40;
const double kSmudgeLevel = 30;

}  // namespace

LaidOutScan::LaidOutScan(ScanPainter& painter, const ScanLayout& layout, unsigned seed)
    : painter_(painter), layout_(layout), engine_(seed) {
    const int cell = painter.cell_rows();
    cut_ = static_cast<int>(layout.cut_top * cell);
    at_[0] = layout.band_above;
    // The first cell is shorter by the cut. With cells of 100 rows, a band of 20, a cut share of
    // 0.1 and gap12 of 5, the cells start at rows 20 and 115 (20 + 100 - 10 + 5).
    at_[1] = at_[0] + cell - cut_ + layout.gap12;
    at_[2] = at_[1] + cell + layout.gap23;
    rows_ = at_[2] + cell + layout.label_below;
    // The rows cut away are drawn and dropped, so the painter stays in step.
    std::vector<double> dropped(static_cast<std::size_t>(painter.n_cols()));
    for (int i = 0; i < cut_; ++i) painter_.next_row(dropped.data());
}

// Uniform noise from -3 up to, but not including, 3 levels.
double LaidOutScan::noise() { return (static_cast<double>(engine_()) / 4294967296.0 - 0.5) * 6; }

PlateFrame LaidOutScan::picture(int k) const {
    PlateFrame frame = painter_.picture(k);
    // Takes off the painter's own k cells, leaving the border's height, then adds the cell's new
    // start; the first picture also rises by the rows cut.
    frame.top = at_[k] + frame.top - k * painter_.cell_rows() - (k == 0 ? cut_ : 0);
    return frame;
}

void LaidOutScan::next_row(double* levels) {
    const int i = next_++;
    const int m = n_cols();
    const int cell = painter_.cell_rows();
    int k = -1;
    for (int c = 0; c < 3; ++c)
        if (i >= at_[c] && i < at_[c] + cell - (c == 0 ? cut_ : 0)) k = c;
    // The painter moves on only in cell rows. Counting those dropped at the start, it is asked for
    // exactly its three cells.
    if (k >= 0) {
        painter_.next_row(levels);
    } else {
        double level = kGapLevel;
        if (i < at_[0]) level = kBandLevel;
        if (i >= at_[2] + cell) level = kLabelLevel;
        for (int j = 0; j < m; ++j) levels[j] = level + noise();
        // The label's marks: blocks of dark columns on a few lines, as of typed words.
        const int line = i - (at_[2] + cell) - 6;
        if (line >= 0 && i < rows_ - 6 && line % 14 < 8)
            for (int j = m / 12; j < m - m / 3; ++j)
                if ((j / 7 + line / 14) % 5 != 0 && (j % 7) < 5) levels[j] = kMarkLevel + noise();
    }
    if (layout_.smudge) {
        // An ellipse across the rows between the pictures of plates 1 and 2.
        const double centre_row = (picture(0).top + picture(0).rows + picture(1).top) / 2.0;
        // The ellipse's top and bottom just touch the two pictures, so it covers frame and margin
        // between them.
        const double half_rows = (picture(1).top - picture(0).top - picture(0).rows) / 2.0;
        const double centre_col = m * 0.4;
        const double half_cols = m * 0.15;
        const double dy = (i - centre_row) / half_rows;
        for (int j = 0; j < m; ++j) {
            const double dx = (j - centre_col) / half_cols;
            if (dx * dx + dy * dy <= 1) levels[j] = kSmudgeLevel + noise();
        }
    }
}

Image make_laid_out_scan(const Image& photo, const ScanOptions& options, const ScanLayout& layout,
                         std::array<PlateFrame, 3>* pictures) {
    ScanPainter painter(photo, options);
    // A different seed keeps the noise added here from repeating the painter's random numbers.
    LaidOutScan scan(painter, layout, options.seed + 1);
    Image image(scan.n_rows(), scan.n_cols());
    std::vector<double> levels(static_cast<std::size_t>(scan.n_cols()));
    for (int i = 0; i < image.n_rows; ++i) {
        scan.next_row(levels.data());
        for (int j = 0; j < image.n_cols; ++j) {
            const int level = level_8(levels[j]);
            image(i, j) = Pixel{level, level, level};
        }
    }
    if (pictures)
        for (int k = 0; k < 3; ++k) (*pictures)[k] = scan.picture(k);
    return image;
}
