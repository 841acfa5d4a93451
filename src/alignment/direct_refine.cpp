#include "direct_refine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "linear_solve.h"
#include "window_sums.h"

namespace {

// Pixels a window keeps from the plate's edges at the start.
constexpr int kLeeway = 3;

// Sums over the windows, each product less its window's part of the means (x y - n
// mean(x) mean(y) per window): b the blue gradient, p the plate's, j the derivatives
// of p along the step's freedoms.
struct Sums {
    bool ok = true;
    double bb = 0, pp = 0, bp = 0;
    double jj[kMostFreedoms][kMostFreedoms] = {}, jb[kMostFreedoms] = {}, jp[kMostFreedoms] = {};
};

// Whether the plate values a window reads through t (two pixels more on every side of
// it, and `more` beyond those) lie a pixel in from the plate's edges.
bool inside(const PlateTransform& t, const RefineWindow& w, const Plane& plate, int more) {
    for (const int r : {w.top - 2 - more, w.top + w.rows + 1 + more})
        for (const int c : {w.left - 2 - more, w.left + w.cols + 1 + more}) {
            const PlatePoint p = t.apply(r, c);
            if (!(p.row >= 1 && p.col >= 1 && p.row <= plate.rows - 2 && p.col <= plate.cols - 2))
                return false;
        }
    return true;
}

class Windows {
  public:
    Windows(const Plane& blue, const Plane& plate, const std::vector<RefineWindow>& windows)
        : plate_(plate), rows_(plate), windows_(windows) {
        std::vector<double> values;
        for (const RefineWindow& w : windows) {
            values.resize(static_cast<std::size_t>(w.rows + 2) * (w.cols + 2));
            for (int r = 0; r < w.rows + 2; ++r)
                for (int c = 0; c < w.cols + 2; ++c)
                    values[static_cast<std::size_t>(r) * (w.cols + 2) + c] =
                        blue.at(w.top - 1 + r, w.left - 1 + c);
            blue_.emplace_back();
            gradient_magnitude(values, w.rows, w.cols, blue_.back());
        }
        // The windows' middle, and half the blue plane's larger side, which keeps the
        // sums of like size.
        frame_ = StepFrame{0.5 * (blue.rows - 1), 0.5 * (blue.cols - 1),
                           0.5 * std::max(blue.rows, blue.cols)};
    }

    const StepFrame& frame() const { return frame_; }

    // The sums at transform t, with the derivatives along `freedoms` (none: 0).
    Sums sums(const PlateTransform& t, int freedoms) {
        Sums out;
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            const RefineWindow& w = windows_[i];
            if (!inside(t, w, plate_, 0)) {
                out.ok = false;
                return out;
            }
            const WindowSums s = window_sums(t, w, blue_[i], freedoms);
            if (s.n == 0) continue;
            out.bb += s.bb - s.b * s.b / s.n;
            out.pp += s.pp - s.p * s.p / s.n;
            out.bp += s.bp - s.b * s.p / s.n;
            for (int a = 0; a < freedoms; ++a) {
                for (int c = 0; c < freedoms; ++c)
                    out.jj[a][c] += s.jj[a][c] - s.j[a] * s.j[c] / s.n;
                out.jb[a] += s.jb[a] - s.j[a] * s.b / s.n;
                out.jp[a] += s.jp[a] - s.j[a] * s.p / s.n;
            }
        }
        return out;
    }

  private:
    WindowSums window_sums(const PlateTransform& t, const RefineWindow& w,
                           const std::vector<double>& blue, int freedoms) {
        const int n = w.rows, m = w.cols;
        values_.resize(static_cast<std::size_t>(n + 4) * (m + 4));
        for (int r = 0; r < n + 4; ++r)
            rows_.resample(plate_, t, w.top - 2 + r, w.left - 2, m + 4,
                           values_.data() + static_cast<std::size_t>(r) * (m + 4));
        // The plate's gradient with a pixel more on every side, for its derivatives.
        gradient_magnitude(values_, n + 2, m + 2, plate_gradient_);
        return ::window_sums(plate_gradient_.data(), blue.data(), n, m, w.top, w.left, frame_,
                             freedoms);
    }

    const Plane& plate_;
    PlaneRows rows_;
    const std::vector<RefineWindow>& windows_;
    std::vector<std::vector<double>> blue_;
    std::vector<double> values_, plate_gradient_;
    StepFrame frame_{};
};

double correlation(const Sums& s) {
    if (!s.ok || !(s.bb > 0) || !(s.pp > 0)) return -1;
    return s.bp / std::sqrt(s.bb * s.pp);
}

// The Gauss-Newton step at the sums' transform, as the small transform of blue plane
// positions it composes onto it; false when the sums do not determine it.
bool step(const Sums& s, int freedoms, const StepFrame& f, PlateTransform& out) {
    const double gain = s.bp / s.pp;  // the plate's gradient times this is most like blue's
    std::vector<double> a(static_cast<std::size_t>(freedoms * freedoms)), g(freedoms), x;
    for (int i = 0; i < freedoms; ++i) {
        for (int k = 0; k < freedoms; ++k) a[i * freedoms + k] = gain * s.jj[i][k];
        g[i] = s.jb[i] - gain * s.jp[i];
    }
    if (!solve_linear(a, g, freedoms, x)) return false;
    // The step moves blue position q by (x0, x1) + L (q - middle) / unit.
    double l[2][2] = {{0, 0}, {0, 0}};
    if (freedoms == 4) {
        l[0][0] = x[2];
        l[0][1] = -x[3];
        l[1][0] = x[3];
        l[1][1] = x[2];
    } else if (freedoms == 6) {
        l[0][0] = x[2];
        l[0][1] = x[3];
        l[1][0] = x[4];
        l[1][1] = x[5];
    }
    for (int i = 0; i < 2; ++i) {
        out.m[i][0] = (i == 0 ? 1 : 0) + l[i][0] / f.unit;
        out.m[i][1] = (i == 1 ? 1 : 0) + l[i][1] / f.unit;
        out.m[i][2] = x[i] - (l[i][0] * f.row + l[i][1] * f.col) / f.unit;
    }
    return true;
}

// t after u: position q to t(u(q)).
PlateTransform compose(const PlateTransform& t, const PlateTransform& u) {
    PlateTransform out;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) out.m[i][j] = t.m[i][0] * u.m[0][j] + t.m[i][1] * u.m[1][j];
        out.m[i][2] += t.m[i][2];
    }
    return out;
}

}  // namespace

DirectFit refine_directly(const Plane& blue, const Plane& plate, const PlateTransform& start,
                          const std::vector<RefineWindow>& windows, StepModel model, int most_steps,
                          double settled) {
    const int freedoms = static_cast<int>(model);
    // Windows that reach near the plate's edges are left out: a step might take them
    // past it.
    std::vector<RefineWindow> kept;
    for (const RefineWindow& window : windows)
        if (inside(start, window, plate, kLeeway)) kept.push_back(window);
    Windows w(blue, plate, kept);
    DirectFit fit;
    fit.transform = start;
    Sums s = w.sums(start, freedoms);
    fit.start_score = fit.score = correlation(s);
    if (fit.score < 0) return fit;
    for (int k = 0; k < most_steps; ++k) {
        PlateTransform small;
        if (!step(s, freedoms, w.frame(), small)) break;
        const PlateTransform next = compose(fit.transform, small);
        // The steps have settled: one this small is taken without the resampling of every
        // window its check would cost, as it can move no point by more than `settled`.
        if (largest_difference(small, PlateTransform(), blue.rows, blue.cols) < settled) {
            fit.transform = next;
            ++fit.steps;
            break;
        }
        s = w.sums(next, freedoms);
        const double score = correlation(s);
        if (!(score > fit.score)) break;
        fit.transform = next;
        fit.score = score;
        ++fit.steps;
    }
    return fit;
}
