// The streamed Canny detector: smoothing, gradients, suppression and threshold labels a
// row at a time, each row handed to the hysteresis as soon as it is suppressed.
// Oracle: the plain stages of CannyFilterOp::Filter (canny.cpp) after the reference
// Gaussian and Sobel loops, over 8-bit images, red values up to and past +-kRedBound and
// thresholds past kThresholdBound; pinned by Canny.StreamedDetectorMatchesThePlainStages.
#include <algorithm>
#include <cstring>
#include <vector>

#include "canny.h"
#include "cpu_dispatch.h"
#include "gaussian_separable.h"
#include "hysteresis.h"
#include "lanes.h"
#include "mirrored_index.h"
#include "sobel.h"

// The streamed detector works in int arithmetic throughout, which the double
// stages reproduce exactly for a source whose red values lie strictly within
// ±kRedBound and thresholds within 0..kThresholdBound:
// - the smoothing is a weighted mean (positive weights summing to 1 within a few
//   ulps, truncated twice), so smoothed values stay within ±(kRedBound - 1);
// - the Sobel responses a and b are then within ±8 (kRedBound - 1) < 2^15, and the
//   squared magnitude S = a a + b b below 2^31, held exactly by an int and a double;
// - sqrt is correctly rounded and monotone, and square roots of distinct integers
//   below 2^31 differ by far more than an ulp, so comparing magnitudes is comparing
//   S, ties included;
// - for an integer t in 0..kThresholdBound, sqrt(S) <= t exactly when S <= t t, and
//   sqrt(S) >= t exactly when S >= t t: sqrt(t t) is t, and the square roots of
//   t t - 1 and t t + 1 lie more than an ulp away from t;
// - a pixel's label is that of its magnitude or, if suppressed, that of 0; where the
//   two agree (most pixels) the angle does not matter and is not computed.
namespace {

constexpr int kRedBound = 4096;
constexpr int kThresholdBound = 46340;  // kThresholdBound^2 < 2^31

// For j < m: s[j] = a[j] a[j] + b[j] b[j], and kept[j] = the threshold label of
// that squared magnitude (UNKNOWN, NOTBOUND if at most low, BOUND if at least high).
TRICHROME_CPU_BODY void magnitudes_body(const int* a, const int* b, int m, int low, int high,
                                        int* s, BoundIdentifier* kept) {
    static_assert(sizeof(BoundIdentifier) == sizeof(int));
    const Lane8i unknown = {UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN};
    const Lane8i notbound = unknown - (UNKNOWN - NOTBOUND);
    const Lane8i bound = unknown - (UNKNOWN - BOUND);
    int j = 0;
    for (; j + 8 <= m; j += 8) {
        Lane8i va, vb;
        TRICHROME_LOAD(va, a + j);
        TRICHROME_LOAD(vb, b + j);
        const Lane8i vs = va * va + vb * vb;
        Lane8i label = vs <= low ? notbound : unknown;
        label = vs >= high ? bound : label;
        TRICHROME_STORE(s + j, vs);
        TRICHROME_STORE(kept + j, label);
    }
    for (; j < m; ++j) {
        s[j] = a[j] * a[j] + b[j] * b[j];
        BoundIdentifier label = UNKNOWN;
        if (s[j] <= low) label = NOTBOUND;
        if (s[j] >= high) label = BOUND;
        kept[j] = label;
    }
}
TRICHROME_CPU_VERSIONS(void, magnitudes,
                       (const int* a, const int* b, int m, int low, int high, int* s,
                        BoundIdentifier* kept),
                       (a, b, m, low, high, s, kept))

}  // namespace

bool CannyFilterOp::Streamable(int n, int m) const {
    // Sobel's border is narrower than the smoothing's, so the smoothing's test covers both.
    return GaussianSeparableRows::Suits(n, m, 2) && threshold1_ >= 0 &&
           threshold1_ <= kThresholdBound && threshold2_ >= 0 && threshold2_ <= kThresholdBound;
}

namespace {

// The streamed detector's rows, phase by phase. It keeps rings of rows: smoothed red
// (3), responses across and along (2 each), squared magnitudes (3) and their threshold
// labels (2), row i of each at i modulo the ring's size; and one row of final labels.
class DetectorRows {
  public:
    DetectorRows(const PixelRows& src, int n, int m, const Matrix<double>& smoothing_weights,
                 int threshold1, int threshold2)
        : n_(n),
          m_(m),
          low_(threshold1 * threshold1),
          high_(threshold2 * threshold2),
          // The label of a suppressed pixel: that of magnitude 0.
          suppressed_(high_ == 0 ? BOUND : NOTBOUND),
          smoothing_(src, n, m, smoothing_weights, true),
          smoothed_(3 * width()),
          across_(2 * width()),
          along_(2 * width()),
          squared_(3 * width()),
          threshold_labels_(2 * width()),
          final_labels_(width()) {}

    // Smooths the red of the source rows up to and including row `last`, in order;
    // false on a source value too large for the int arithmetic.
    bool SmoothRowsThrough(int last) {
        while (smoothed_rows_ <= last) {
            smoothing_.NextRow(smoothed_row(smoothed_rows_++));
            if (smoothing_.smallest_read() <= -kRedBound || smoothing_.largest_read() >= kRedBound)
                return false;
        }
        return true;
    }

    // The Sobel responses of row i, their squared magnitudes and threshold labels, from
    // smoothed rows i - 1 .. i + 1, mirrored at the edges.
    void GradientRow(int i) {
        const int up = mirrored_index(i - 1, 0, n_), down = mirrored_index(i + 1, 0, n_);
        SobelRow(smoothed_row(up), smoothed_row(i), smoothed_row(down), m_, 1, VERTICAL,
                 across_row(i), true);
        SobelRow(smoothed_row(up), smoothed_row(i), smoothed_row(down), m_, 1, HORIZONTAL,
                 along_row(i), true);
        magnitudes(across_row(i), along_row(i), m_, low_, high_, squared_row(i),
                   threshold_labels_row(i));
    }

    // Row r's labels after the suppression of non-maximums, once the gradients of its
    // neighbours' rows are known. Row 0 and column 0 never serve as neighbours; the
    // last row and column do.
    const BoundIdentifier* SuppressNonMaximums(int r) {
        const int m = m_;
        const BoundIdentifier suppressed = suppressed_;
        BoundIdentifier suppressed_run[8];
        std::fill(suppressed_run, suppressed_run + 8, suppressed);
        const int* rows[3] = {r - 1 > 0 ? squared_row(r - 1) : nullptr,
                              r > 0 ? squared_row(r) : nullptr,
                              r + 1 < n_ ? squared_row(r + 1) : nullptr};
        const int* s = squared_row(r);
        const int* a = across_row(r);
        const int* b = along_row(r);
        const BoundIdentifier* kept = threshold_labels_row(r);
        BoundIdentifier* out = final_labels_.data();
        for (int j = 0; j < m; ++j) {
            // Where the label is the same whether the pixel is suppressed or not (most
            // pixels, often in runs of eight), the suppression is skipped.
            if (j % 8 == 0 && j + 8 <= m &&
                std::memcmp(kept + j, suppressed_run, sizeof suppressed_run) == 0) {
                std::memcpy(out + j, suppressed_run, sizeof suppressed_run);
                j += 7;
                continue;
            }
            if (kept[j] == suppressed) {
                out[j] = suppressed;
                continue;
            }
            const int v = s[j];
            const NeighbourOffset o = CannyFilterOp::GradientNeighbour(a[j], b[j]);
            const int* row_a = rows[1 + o.x_neighbor];
            const int* row_b = rows[1 - o.x_neighbor];
            const int ja = j + o.y_neighbor, jb = j - o.y_neighbor;
            // Ties suppress.
            const bool suppress = (row_a != nullptr && ja > 0 && ja < m && row_a[ja] >= v) ||
                                  (row_b != nullptr && jb > 0 && jb < m && row_b[jb] >= v);
            out[j] = suppress ? suppressed : kept[j];
        }
        return out;
    }

  private:
    std::size_t width() const { return static_cast<std::size_t>(m_); }
    int* smoothed_row(int i) { return smoothed_.data() + (i % 3) * width(); }
    int* across_row(int i) { return across_.data() + (i % 2) * width(); }
    int* along_row(int i) { return along_.data() + (i % 2) * width(); }
    int* squared_row(int i) { return squared_.data() + (i % 3) * width(); }
    BoundIdentifier* threshold_labels_row(int i) {
        return threshold_labels_.data() + (i % 2) * width();
    }

    const int n_, m_;
    const int low_, high_;  // the thresholds squared
    const BoundIdentifier suppressed_;
    GaussianSeparableRows smoothing_;
    int smoothed_rows_ = 0;
    std::vector<int> smoothed_, across_, along_, squared_;
    std::vector<BoundIdentifier> threshold_labels_, final_labels_;
};

}  // namespace

bool CannyFilterOp::LabelRows(const PixelRows& src, int n, int m, HysteresisLabels& labels,
                              Matrix<BoundIdentifier>& m_bound) const {
    GaussianSeparableFilterOp gaussseparablefilter(1.4, 2);
    gaussseparablefilter.CreateHorizontalKernel();
    DetectorRows rows(src, n, m, gaussseparablefilter.kernel(), threshold1_, threshold2_);
    // The suppression of a row reads the gradients of the row below, so it runs one
    // row behind them; the hysteresis labels each row as soon as it is suppressed.
    for (int i = 0; i <= n; ++i) {
        if (i < n) {
            if (!rows.SmoothRowsThrough(std::min(i + 1, n - 1))) return false;
            rows.GradientRow(i);
        }
        if (i > 0) labels.AddRow(rows.SuppressNonMaximums(i - 1), m_bound.row_data(i - 1));
    }
    return true;
}
