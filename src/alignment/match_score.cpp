#include "match_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Where a rectangle of the stack starts (its size goes beside it): the part of one
// plate that the other plate shows too.
struct Area {
    int top;
    int left;
};

const Pixel* row_at(const ScanRows& image, int row, int col) { return image.row(row) + col; }

// One channel of a plate area, blurred by a 3 x 3 box and differentiated, a row at a
// time. Values count as clamped into 0..255, as they would be saved; every sum is then
// exact in 32 bits (a box sum at most 2295, an edge strength at most 4590).
class EdgeRows {
  public:
    EdgeRows(const ScanRows& image, Area area, int cols, int Pixel::*channel)
        : image_(image),
          area_(area),
          cols_(cols),
          channel_(channel),
          older_(cols),
          old_(cols),
          new_(cols),
          above_(cols),
          middle_(cols),
          below_(cols) {
        Values(0, old_);
        Values(1, new_);
        BoxRow(2, middle_);
        BoxRow(3, below_);
    }
    // Edge strength |d/dx| + |d/dy| of the box sums at row k (k = 2, 3, ... in turn),
    // columns 2 .. cols - 3, into out.
    void Next(int k, std::vector<int32_t>& out) {
        std::swap(above_, middle_);
        std::swap(middle_, below_);
        BoxRow(k + 2, below_);
        for (int q = 2; q + 2 < cols_; ++q)
            out[q] = std::abs(middle_[q + 1] - middle_[q - 1]) + std::abs(below_[q] - above_[q]);
    }

  private:
    void Values(int row, std::vector<int32_t>& out) const {
        const Pixel* pixels = row_at(image_, area_.top + row, area_.left);
        for (int q = 0; q < cols_; ++q) out[q] = std::clamp(pixels[q].*channel_, 0, 255);
    }
    // Box sums around columns 1 .. cols - 2 of area row `row` - 1, whose upper two rows
    // of values are at hand; keeps the lower two for the next call.
    void BoxRow(int row, std::vector<int32_t>& out) {
        std::swap(older_, old_);
        std::swap(old_, new_);
        Values(row, new_);
        for (int q = 1; q + 1 < cols_; ++q)
            out[q] = older_[q - 1] + older_[q] + older_[q + 1] + old_[q - 1] + old_[q] +
                     old_[q + 1] + new_[q - 1] + new_[q] + new_[q + 1];
    }

    const ScanRows& image_;
    Area area_;
    int cols_;
    int Pixel::*channel_;
    std::vector<int32_t> older_, old_, new_;       // the last three rows of values
    std::vector<int32_t> above_, middle_, below_;  // box sums of rows k - 1, k, k + 1
};

// Sums of the edge strengths of a pair of channels, row by row.
class PairSums {
  public:
    // Columns 2 .. cols - 3 of one row of each.
    void add(const std::vector<int32_t>& x, const std::vector<int32_t>& y, int cols) {
        // Products of edge strengths (at most 4590) fit 32 bits, and so do the sums
        // of 64 of them; whole chunks go into 64 bits.
        int64_t rx = 0, ry = 0, rxx = 0, ryy = 0, rxy = 0;
        for (int start = 2; start + 2 < cols; start += 64) {
            const int end = std::min(start + 64, cols - 2);
            int32_t cx = 0, cy = 0, cxx = 0, cyy = 0, cxy = 0;
            for (int q = start; q < end; ++q) {
                cx += x[q];
                cy += y[q];
                cxx += x[q] * x[q];
                cyy += y[q] * y[q];
                cxy += x[q] * y[q];
            }
            rx += cx;
            ry += cy;
            rxx += cxx;
            ryy += cyy;
            rxy += cxy;
        }
        // Each row's sums are exact in 64 bits; the totals add whole rows.
        sx_ += rx;
        sy_ += ry;
        sxx_ += rxx;
        syy_ += ryy;
        sxy_ += rxy;
    }

    // Their correlation over `count` values, within -1..1.
    double score(long double count) const {
        const long double vx = sxx_ - sx_ * sx_ / count;
        const long double vy = syy_ - sy_ * sy_ / count;
        // No structure in one of them: nothing to match.
        if (!(vx > 0 && vy > 0)) return 0;
        const double score = static_cast<double>((sxy_ - sx_ * sy_ / count) / std::sqrt(vx * vy));
        return std::clamp(score, -1.0, 1.0);
    }

  private:
    long double sx_ = 0, sy_ = 0, sxx_ = 0, syy_ = 0, sxy_ = 0;
};

// The correlation of edge strength of channel `ca` over area a with that of each of the
// channels `cb` over area b, all of rows x cols, in one pass: the first area's edge
// strengths serve every pair.
template <std::size_t N>
std::array<double, N> channel_scores(const ScanRows& image, Area a, Area b, int rows, int cols,
                                     int Pixel::*ca, const std::array<int Pixel::*, N>& cb) {
    EdgeRows first(image, a, cols, ca);
    std::vector<EdgeRows> others;
    others.reserve(N);
    for (int Pixel::*channel : cb) others.emplace_back(image, b, cols, channel);
    std::vector<int32_t> x(cols), y(cols);
    std::array<PairSums, N> sums;
    for (int k = 2; k + 2 < rows; ++k) {
        first.Next(k, x);
        for (std::size_t i = 0; i < N; ++i) {
            others[i].Next(k, y);
            sums[i].add(x, y, cols);
        }
    }
    const long double count = static_cast<long double>(rows - 4) * (cols - 4);
    std::array<double, N> scores;
    for (std::size_t i = 0; i < N; ++i) scores[i] = sums[i].score(count);
    return scores;
}

double channel_score(const ScanRows& image, Area a, Area b, int rows, int cols, int Pixel::*ca,
                     int Pixel::*cb) {
    return channel_scores<1>(image, a, b, rows, cols, ca, {cb})[0];
}

// True when every pixel of both areas has three equal channels, as scanned plates do.
bool grey(const ScanRows& image, Area a, Area b, int rows, int cols) {
    for (const Area& area : {a, b})
        for (int p = 0; p < rows; ++p) {
            const Pixel* row = row_at(image, area.top + p, area.left);
            for (int q = 0; q < cols; ++q)
                if (row[q].r != row[q].g || row[q].g != row[q].b) return false;
        }
    return true;
}

}  // namespace

double match_score(const ScanRows& image, const PlateFrame& first_plate,
                   const PlateFrame& other_plate, const Shift& shift) {
    const auto inside = [&](const PlateFrame& f) {
        return f.top >= 0 && f.left >= 0 && f.rows >= 0 && f.cols >= 0 &&
               static_cast<long long>(f.top) + f.rows <= image.n_rows &&
               static_cast<long long>(f.left) + f.cols <= image.n_cols;
    };
    if (!inside(first_plate) || !inside(other_plate)) return 0;
    const long long h = std::min(first_plate.rows, other_plate.rows);
    const long long m = std::min(first_plate.cols, other_plate.cols);
    // The other plate's (p, q) shows what the first shows at (p + rows, q + cols).
    const long long p0 = std::max(0LL, -static_cast<long long>(shift.rows));
    const long long p1 = std::min(h, h - shift.rows);
    const long long q0 = std::max(0LL, -static_cast<long long>(shift.cols));
    const long long q1 = std::min(m, m - shift.cols);
    // Five rows and columns at least: the blur and the derivative each take one on
    // every side.
    if (p1 - p0 < 5 || q1 - q0 < 5) return 0;
    const int rows = static_cast<int>(p1 - p0);
    const int cols = static_cast<int>(q1 - q0);
    const Area first{static_cast<int>(first_plate.top + p0 + shift.rows),
                     static_cast<int>(first_plate.left + q0 + shift.cols)};
    const Area other{static_cast<int>(other_plate.top + p0),
                     static_cast<int>(other_plate.left + q0)};
    // Real plates are grey: one channel tells all. Colour pictures must match in
    // every channel, which a photograph cut in three seldom does by chance.
    if (grey(image, first, other, rows, cols))
        return channel_score(image, first, other, rows, cols, &Pixel::r, &Pixel::r);
    double score = 1;
    for (int Pixel::*channel : {&Pixel::r, &Pixel::g, &Pixel::b})
        score = std::min(score, channel_score(image, first, other, rows, cols, channel, channel));
    return score;
}

double composed_match_score(const ScanRows& composed, int Pixel::*channel) {
    if (composed.n_rows < 5 || composed.n_cols < 5) return 0;
    return channel_score(composed, Area{0, 0}, Area{0, 0}, composed.n_rows, composed.n_cols,
                         &Pixel::b, channel);
}

ComposedScores composed_match_scores(const ScanRows& composed) {
    if (composed.n_rows < 5 || composed.n_cols < 5) return ComposedScores{0, 0};
    const std::array<double, 2> scores =
        channel_scores<2>(composed, Area{0, 0}, Area{0, 0}, composed.n_rows, composed.n_cols,
                          &Pixel::b, {&Pixel::g, &Pixel::r});
    return ComposedScores{scores[0], scores[1]};
}

void record_match_scores(const ScanRows& src, AlignmentRecord& record) {
    // A refined alignment scored its own composition.
    if (record.refined) return;
    // Shifts found on a finer grid are measured on the input's own pixels.
    const auto in_input = [&record](const Shift& s) {
        return Shift(static_cast<int>(std::lround(s.rows / record.grid)),
                     static_cast<int>(std::lround(s.cols / record.grid)));
    };
    record.second_score =
        match_score(src, record.plates[0], record.plates[1], in_input(record.shifts.second));
    record.third_score =
        match_score(src, record.plates[0], record.plates[2], in_input(record.shifts.third));
}

bool poor_match(const AlignmentRecord& record) {
    return std::min(record.second_score, record.third_score) < kPoorMatchScore;
}

std::string poor_match_warning(const AlignmentRecord& record) {
    if (!poor_match(record)) return "";
    const double score = std::min(record.second_score, record.third_score);
    // Two decimals, and never "-0.00".
    double shown = std::round(score * 100) / 100;
    if (shown == 0) shown = 0;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f", shown);
    const std::string poorly = std::string("the plates match poorly (score ") + figure + ")";
    if (record.plates_found_by == "given") return poorly + " where --plates puts them";
    return poorly + ": if this is a three-plate scan, say where its plates lie with --plates";
}
