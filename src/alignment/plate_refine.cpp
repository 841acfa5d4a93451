// Checked against generated scans whose true transforms are known
// (AlignRefine.RecoversKnownTransforms).
#include "plate_refine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "direct_refine.h"
#include "error.h"
#include "linear_solve.h"
#include "match_score.h"
#include "plate_resample.h"
#include "refine_planes.h"
#include "tile_correlation.h"

namespace {

// Tiles per side of the grid matched on each pass.
constexpr int kGrid = 12;
// Plates are brought down to about this many pixels on their larger side for the
// first, widest search.
constexpr int kCoarseSide = 500;
// Widest residual the first search expects after the search's shift, as a share of
// the larger side: a degree of rotation and a per cent of scale reach about this far
// at the corners.
constexpr double kWidestResidual = 0.02;
// A tile's match counts when its correlation peak reaches this.
constexpr double kLeastPeak = 0.2;
// A tile has structure when its gradient varies at least this share as much as that
// of the tile at the 90th percentile.
constexpr double kLeastStructure = 0.02;
// The direct refinement's steps stop at one that moves no point by more than this
// (full-size pixels), taken without its check: the steps shrink about tenfold each near
// the answer, so what is left after it is a few thousandths of a pixel. Or after so
// many steps.
constexpr double kDirectSettled = 0.025;
constexpr int kMostDirectSteps = 8;
// Its answer stands only within this distance of the tiles' (full-size pixels): the
// tiles' fit is good to a few tenths of a pixel, and a step that carries it further has
// followed something else than the picture.
constexpr double kDirectReach = 1;
// Plates of at least this many pixels on their larger side are refined directly on
// their 2 x 2 block averages: as accurate there, the grain halved, at a quarter of the
// cost (docs/performance.md); smaller ones at full size. The tiles' coarser levels of
// those large plates are averaged from the 2 x 2 ones.
constexpr int kHalfSizeFrom = 2000;
// How far tile_sums may read past the last displacement of a row.
constexpr int kReadPast = 7;

// One matched tile: the blue tile's centre and where the plate shows it, full size.
struct TileMatch {
    int tile;  // index in the grid
    PlatePoint blue, plate;
};

struct Measurement {
    std::vector<TileMatch> matches;
    int tiles = 0;  // tiles of the grid
};

// Where the sub-pixel peak lies next to the whole-pixel one, from the scores before,
// at and after it: the vertex of the parabola through them, within half a pixel.
double parabola_vertex(double before, double at, double after) {
    const double curvature = before - 2 * at + after;
    if (!(curvature < 0)) return 0;
    return std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
}

// The grid's tiles of a level's blue plane, as every match against a plate reads
// them: made once a level for both plates and all their passes.
struct BlueTile {
    int row, col;                  // its centre
    std::vector<double> gradient;  // side x side, row-major
    // Of the gradient: its sum, and the sum of its squares less the sum's square over
    // the count.
    double sum, variation;
};

struct BlueTiles {
    int half = 0;  // the tiles' side is 2 half + 1
    // kGrid x kGrid, row by row; none when the plane is too small for them.
    std::vector<BlueTile> tiles;
};

BlueTiles blue_tiles(const Plane& blue) {
    BlueTiles out;
    const int cell = std::min(blue.rows, blue.cols) / kGrid;
    const int half = std::clamp(static_cast<int>(0.4 * cell), 6, 48);
    const int lo_r = half + 1, hi_r = blue.rows - half - 2;
    const int lo_c = half + 1, hi_c = blue.cols - half - 2;
    if (hi_r < lo_r || hi_c < lo_c) return out;
    out.half = half;
    const int side = 2 * half + 1;
    const double n = static_cast<double>(side) * side;
    std::vector<double> window(static_cast<std::size_t>(side + 2) * (side + 2));
    for (int gi = 0; gi < kGrid; ++gi)
        for (int gj = 0; gj < kGrid; ++gj) {
            BlueTile tile{lo_r + static_cast<int>((hi_r - lo_r) * (gi + 0.5) / kGrid),
                          lo_c + static_cast<int>((hi_c - lo_c) * (gj + 0.5) / kGrid),
                          {},
                          0,
                          0};
            for (int r = 0; r < side + 2; ++r)
                for (int c = 0; c < side + 2; ++c)
                    window[static_cast<std::size_t>(r) * (side + 2) + c] =
                        blue.at(tile.row - half - 1 + r, tile.col - half - 1 + c);
            gradient_magnitude(window, side, side, tile.gradient);
            double sbb = 0;
            for (double g : tile.gradient) {
                tile.sum += g;
                sbb += g * g;
            }
            tile.variation = sbb - tile.sum * tile.sum / n;
            out.tiles.push_back(std::move(tile));
        }
    return out;
}

// Matches the grid's tiles of the blue plane in the plate plane around where the
// level transform `t` puts them, within `radius` level pixels.
Measurement measure_tiles(const BlueTiles& blue, const Plane& plate, const PlateTransform& t,
                          int radius, int f) {
    Measurement out;
    if (blue.tiles.empty()) return out;
    const int half = blue.half;
    const int side = 2 * half + 1;
    const int reach = half + radius;  // half the side of the plate's window
    const int wide = 2 * reach + 1;
    struct Candidate {
        TileMatch match;
        double structure;
    };
    std::vector<Candidate> candidates;
    std::vector<double> window, plate_gradient, scores;
    std::vector<double> sm(static_cast<std::size_t>(2 * radius + 1)), smm(sm.size()),
        sbm(sm.size());
    out.tiles = kGrid * kGrid;
    const PlaneRows plate_rows(plate);
    for (int index = 0; index < kGrid * kGrid; ++index) {
        const BlueTile& tile = blue.tiles[static_cast<std::size_t>(index)];
        const int cr = tile.row, cc = tile.col;
        // The plate's window must lie inside the plate, a pixel in from its edges.
        bool inside = true;
        for (const int dr : {-reach - 1, reach + 1})
            for (const int dc : {-reach - 1, reach + 1}) {
                const PlatePoint p = t.apply(cr + dr, cc + dc);
                inside = inside && p.row >= 1 && p.col >= 1 && p.row <= plate.rows - 2 &&
                         p.col <= plate.cols - 2;
            }
        const double vb = tile.variation;
        if (!inside || !(vb > 0)) continue;
        window.resize(static_cast<std::size_t>(wide + 2) * (wide + 2));
        for (int r = 0; r < wide + 2; ++r)
            plate_rows.resample(plate, t, cr - reach - 1 + r, cc - reach - 1, wide + 2,
                                window.data() + static_cast<std::size_t>(r) * (wide + 2));
        gradient_magnitude(window, wide, wide, plate_gradient);
        // tile_sums reads past the last displacement of a row.
        plate_gradient.resize(plate_gradient.size() + kReadPast);

        const double n = static_cast<double>(side) * side;
        const double sb = tile.sum;
        // Correlation at every displacement within the radius, first best kept.
        const int span = 2 * radius + 1;
        scores.assign(static_cast<std::size_t>(span) * span, -2);
        int best = -1;
        for (int di = 0; di < span; ++di) {
            tile_sums(tile.gradient.data(), side,
                      plate_gradient.data() + static_cast<std::size_t>(di) * wide, wide, span,
                      sm.data(), smm.data(), sbm.data());
            for (int dj = 0; dj < span; ++dj) {
                const double vm = smm[dj] - sm[dj] * sm[dj] / n;
                const double score = vm > 0 ? (sbm[dj] - sb * sm[dj] / n) / std::sqrt(vb * vm) : -2;
                const int at = di * span + dj;
                scores[static_cast<std::size_t>(at)] = score;
                if (best < 0 || score > scores[static_cast<std::size_t>(best)]) best = at;
            }
        }
        const int bi = best / span, bj = best % span;
        const double peak = scores[static_cast<std::size_t>(best)];
        // A peak on the window's edge may lie beyond it.
        if (bi == 0 || bj == 0 || bi == span - 1 || bj == span - 1 || peak < kLeastPeak) continue;
        const auto score_at = [&](int i, int j) {
            return scores[static_cast<std::size_t>(i) * span + j];
        };
        const double dr =
            bi - radius + parabola_vertex(score_at(bi - 1, bj), peak, score_at(bi + 1, bj));
        const double dc =
            bj - radius + parabola_vertex(score_at(bi, bj - 1), peak, score_at(bi, bj + 1));
        // The blue tile matches the resampled plate displaced by (dr, dc).
        const PlatePoint on_plate = t.apply(cr + dr, cc + dc);
        candidates.push_back(Candidate{
            TileMatch{index, to_full(PlatePoint{double(cr), double(cc)}, f), to_full(on_plate, f)},
            vb / n});
    }
    // Tiles of sky or blank emulsion: little gradient against the plate's busy tiles.
    if (candidates.empty()) return out;
    std::vector<double> structure;
    for (const Candidate& c : candidates) structure.push_back(c.structure);
    std::sort(structure.begin(), structure.end());
    const double busy = structure[static_cast<std::size_t>(0.9 * (structure.size() - 1))];
    for (const Candidate& c : candidates)
        if (c.structure >= kLeastStructure * busy) out.matches.push_back(c.match);
    return out;
}

double distance(PlatePoint a, PlatePoint b) { return std::hypot(a.row - b.row, a.col - b.col); }

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

// Least-squares transform of the chosen model through the matches marked in `use`;
// false when they do not determine it.
bool fit_model(const std::vector<TileMatch>& m, const std::vector<char>& use,
               const std::string& model, PlateTransform& out) {
    double n = 0, mr = 0, mc = 0;
    for (std::size_t i = 0; i < m.size(); ++i)
        if (use[i]) {
            n += 1;
            mr += m[i].blue.row;
            mc += m[i].blue.col;
        }
    if (n == 0) return false;
    mr /= n;
    mc /= n;
    // In positions about the matches' centroid, which keeps the sums well conditioned.
    double a[2][3] = {{1, 0, 0}, {0, 1, 0}};
    if (model == "shift") {
        double tr = 0, tc = 0;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (use[i]) {
                tr += m[i].plate.row - m[i].blue.row;
                tc += m[i].plate.col - m[i].blue.col;
            }
        a[0][2] = mr + tr / n;
        a[1][2] = mc + tc / n;
    } else if (model == "similarity") {
        double srr = 0, num_a = 0, num_b = 0, yr = 0, yc = 0;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (use[i]) {
                yr += m[i].plate.row;
                yc += m[i].plate.col;
            }
        yr /= n;
        yc /= n;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (use[i]) {
                const double r = m[i].blue.row - mr, c = m[i].blue.col - mc;
                const double pr = m[i].plate.row - yr, pc = m[i].plate.col - yc;
                srr += r * r + c * c;
                num_a += r * pr + c * pc;
                num_b += r * pc - c * pr;
            }
        if (!(srr > 0)) return false;
        const double sa = num_a / srr, sb = num_b / srr;
        a[0][0] = sa;
        a[0][1] = -sb;
        a[1][0] = sb;
        a[1][1] = sa;
        a[0][2] = yr;
        a[1][2] = yc;
    } else {
        std::vector<double> normal(9, 0), rhs_r(3, 0), rhs_c(3, 0);
        for (std::size_t i = 0; i < m.size(); ++i)
            if (use[i]) {
                const double d[3] = {m[i].blue.row - mr, m[i].blue.col - mc, 1};
                for (int j = 0; j < 3; ++j) {
                    for (int k = 0; k < 3; ++k) normal[j * 3 + k] += d[j] * d[k];
                    rhs_r[j] += d[j] * m[i].plate.row;
                    rhs_c[j] += d[j] * m[i].plate.col;
                }
            }
        std::vector<double> xr, xc;
        if (!solve_linear(normal, rhs_r, 3, xr) || !solve_linear(normal, rhs_c, 3, xc))
            return false;
        for (int j = 0; j < 3; ++j) {
            a[0][j] = xr[j];
            a[1][j] = xc[j];
        }
    }
    // Back from centred positions.
    for (int i = 0; i < 2; ++i) {
        out.m[i][0] = a[i][0];
        out.m[i][1] = a[i][1];
        out.m[i][2] = a[i][2] - a[i][0] * mr - a[i][1] * mc;
    }
    return true;
}

struct Fit {
    PlateTransform transform;
    std::string model;
    std::vector<char> inlier;
};

// The richest model the matches in use support.
std::string model_for(int used) {
    if (used >= 12) return "affine";
    if (used >= 3) return "similarity";
    return "shift";
}

double squared_residuals(const std::vector<TileMatch>& m, const std::vector<char>& use,
                         const PlateTransform& t) {
    double sum = 0;
    for (std::size_t i = 0; i < m.size(); ++i)
        if (use[i]) {
            const double e = distance(t.apply(m[i].blue), m[i].plate);
            sum += e * e;
        }
    return sum;
}

// Fits the richest model, but an affine transform only when its two more parameters
// (shear, unequal scales) explain clearly more than a similarity does: by the F
// statistic of the two fits, above kAffineEvidence. Otherwise they would mostly fit
// the noise of the tiles, and carry it far out where tiles are few (a sky).
constexpr double kAffineEvidence = 10;

bool fit_best(const std::vector<TileMatch>& m, const std::vector<char>& use, Fit& fit) {
    const int used = static_cast<int>(std::count(use.begin(), use.end(), 1));
    fit.model = model_for(used);
    if (fit.model == "affine") {
        PlateTransform similarity;
        if (fit_model(m, use, "affine", fit.transform) &&
            fit_model(m, use, "similarity", similarity)) {
            const double rss_a = squared_residuals(m, use, fit.transform);
            const double rss_s = squared_residuals(m, use, similarity);
            const double freedom = 2.0 * used - 6;
            if (!(rss_a > 0) || (rss_s - rss_a) / 2 > kAffineEvidence * rss_a / freedom)
                return true;
            fit.transform = similarity;
            fit.model = "similarity";
            return true;
        }
        fit.model = "similarity";
    }
    if (fit_model(m, use, fit.model, fit.transform)) return true;
    fit.model = "shift";
    return fit_model(m, use, fit.model, fit.transform);
}

// Fits, drops the matches farther off than three robust standard deviations (1.4826 x
// the median residual, and never less than `floor` pixels), and fits again until the
// set of matches in use stays the same. False when no match is left.
bool robust_fit(const std::vector<TileMatch>& m, double floor, Fit& fit) {
    fit.inlier.assign(m.size(), 1);
    for (int round = 0; round < 20; ++round) {
        const int used = static_cast<int>(std::count(fit.inlier.begin(), fit.inlier.end(), 1));
        if (used == 0) return false;
        if (!fit_best(m, fit.inlier, fit)) return false;
        std::vector<double> residual(m.size()), in_use;
        for (std::size_t i = 0; i < m.size(); ++i) {
            residual[i] = distance(fit.transform.apply(m[i].blue), m[i].plate);
            if (fit.inlier[i]) in_use.push_back(residual[i]);
        }
        const double limit = std::max(3 * 1.4826 * median_of(in_use), floor);
        std::vector<char> next(m.size());
        for (std::size_t i = 0; i < m.size(); ++i) next[i] = residual[i] <= limit;
        if (next == fit.inlier) return true;
        fit.inlier = next;
    }
    return true;
}

TileResiduals residuals(const std::vector<TileMatch>& m, const std::vector<char>& use,
                        const PlateTransform& t, int tiles) {
    std::vector<double> e;
    for (std::size_t i = 0; i < m.size(); ++i)
        if (use[i]) e.push_back(distance(t.apply(m[i].blue), m[i].plate));
    TileResiduals out;
    out.used = static_cast<int>(e.size());
    out.dropped = tiles - out.used;
    out.median = median_of(e);
    out.largest = e.empty() ? 0 : *std::max_element(e.begin(), e.end());
    return out;
}

// The match score's measure between the blue plane and the plate plane resampled
// through the level transform, over the area the plate covers: both as channels of one
// picture, the plate's values rounded as a composition rounds them and brought into
// 0..255 as the measure reads them; -1 when no area is covered. The plate is resampled
// a row at a time by bicubic_run, bicubic_at's value at every position
// (PlateResample.RunsAreBicubicAtEveryPosition).
double edge_score(const Plane& blue, const Plane& plate, const PlateTransform& t) {
    BlueArea area;
    try {
        area = covered_area(blue.rows, blue.cols, {t});
    } catch (const Error&) {
        return -1;
    }
    if (area.rows < 5 || area.cols < 5) return -1;
    double top = 0;
    for (const Plane* plane : {&blue, &plate})
        for (int r = 0; r < plane->rows; ++r)
            for (int c = 0; c < plane->cols; ++c) top = std::max(top, plane->at(r, c));
    const double unit = top > 255 ? 257 : 1;
    const auto level = [unit](double v) { return static_cast<int>(std::lround(v / unit)); };
    Image pair(area.rows, area.cols);
    const PlaneRows plate_rows(plate);
    std::vector<double> moved(static_cast<std::size_t>(area.cols));
    for (int r = 0; r < area.rows; ++r) {
        Pixel* row = pair.row_data(r);
        plate_rows.resample(plate, t, area.top + r, area.left, area.cols, moved.data());
        for (int c = 0; c < area.cols; ++c) {
            row[c].b = level(blue.at(area.top + r, area.left + c));
            row[c].g = level(moved[static_cast<std::size_t>(c)]);
        }
    }
    return composed_match_score(scan_rows(pair), &Pixel::g);
}

struct Level {
    int f;
    std::array<Plane, 3> planes;
    BlueTiles blue;  // of planes[0]
};

// The windows of the direct refinement on a level of factor f: the grid cells of the
// tiles the fit used, each about its tile's centre, inside the level's plane by three
// pixels (two the steps' gradients read, one the resampling's edge).
std::vector<RefineWindow> cell_windows(const std::vector<TileMatch>& matches,
                                       const std::vector<char>& used, const Plane& blue, int f) {
    const int half_rows = blue.rows / (2 * kGrid), half_cols = blue.cols / (2 * kGrid);
    const double o = 0.5 * (f - 1);
    std::vector<RefineWindow> windows;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (!used[i]) continue;
        const int row = static_cast<int>(std::lround((matches[i].blue.row - o) / f));
        const int col = static_cast<int>(std::lround((matches[i].blue.col - o) / f));
        const int top = std::max(3, row - half_rows), left = std::max(3, col - half_cols);
        const int bottom = std::min(blue.rows - 4, row + half_rows);
        const int right = std::min(blue.cols - 4, col + half_cols);
        if (bottom > top && right > left)
            windows.push_back(RefineWindow{top, left, bottom - top + 1, right - left + 1});
    }
    return windows;
}

StepModel step_model(const std::string& model) {
    if (model == "affine") return StepModel::affine;
    if (model == "similarity") return StepModel::similarity;
    return StepModel::shift;
}

// `levels`: the tiles' levels, coarse to fine, ending at full size; `direct`: the level
// the direct refinement runs on.
RefinedPlate refine_one(const std::vector<Level>& levels, const Level& direct, int k,
                        const PlateTransform& start) {
    RefinedPlate out;
    out.transform = start;
    out.model = "shift";
    const Level& full = levels.back();
    const int larger = std::max(full.planes[0].rows, full.planes[0].cols);
    PlateTransform current = start;
    bool first = true;
    int previous_f = 0;
    Fit fit;
    Measurement last;
    for (const Level& level : levels) {
        const int f = level.f;
        int radius;
        if (first)
            radius = static_cast<int>(std::ceil(kWidestResidual * larger / f)) + 3;
        else
            // The coarser level's fit is good to well within half of its pixel.
            radius = (previous_f + 2 * f - 1) / (2 * f) + 2;
        const Measurement measured =
            measure_tiles(level.blue, level.planes[k], at_level(current, f), radius, f);
        Fit next;
        if (!robust_fit(measured.matches, 0.3 * f, next)) break;
        if (first) out.before = residuals(measured.matches, next.inlier, start, measured.tiles);
        current = next.transform;
        fit = next;
        last = measured;
        first = false;
        previous_f = f;
    }
    if (first) return out;  // no tile matched anywhere: the search's shift stands
    // The last step, directly on the pixels of the cells of the tiles the fit used; kept
    // only when it stays near the tiles' answer (it checks its steps by its own score alone).
    const int f = direct.f;
    const DirectFit refined =
        refine_directly(direct.planes[0], direct.planes[k], at_level(current, f),
                        cell_windows(last.matches, fit.inlier, direct.planes[0], f),
                        step_model(fit.model), kMostDirectSteps, kDirectSettled / f);
    const PlateTransform stepped = from_level(refined.transform, f);
    if (largest_difference(stepped, current, full.planes[0].rows, full.planes[0].cols) <=
        kDirectReach)
        current = stepped;
    // The tiles measured once more at full size about the answer, for its residuals:
    // matched near no displacement, where the parabola's own bias vanishes.
    const Measurement settled = measure_tiles(full.blue, full.planes[k], current, 2, 1);
    Fit check;
    if (robust_fit(settled.matches, 0.3, check)) {
        last = settled;
        fit.inlier = check.inlier;
    }
    out.transform = current;
    out.model = fit.model;
    out.after = residuals(last.matches, fit.inlier, current, last.tiles);
    // A transform that puts the plate's centre elsewhere than the search's shift does
    // is kept only when it matches better.
    const PlatePoint centre{0.5 * (full.planes[0].rows - 1), 0.5 * (full.planes[0].cols - 1)};
    if (distance(current.apply(centre), start.apply(centre)) > 1) {
        const Level& coarse = levels.front();
        out.compared = true;
        out.refined_score =
            edge_score(coarse.planes[0], coarse.planes[k], at_level(current, coarse.f));
        out.search_score =
            edge_score(coarse.planes[0], coarse.planes[k], at_level(start, coarse.f));
        if (out.search_score > out.refined_score) {
            out.kept_search = true;
            out.transform = start;
            out.model = "shift";
        }
    }
    for (std::size_t i = 0; i < last.matches.size(); ++i)
        out.tiles.push_back(
            TileResidual{last.matches[i].blue,
                         distance(out.transform.apply(last.matches[i].blue), last.matches[i].plate),
                         fit.inlier[i] != 0});
    return out;
}

}  // namespace

std::array<RefinedPlate, 2> refine_plates(const Image& plates, const PlateTransform& green,
                                          const PlateTransform& red) {
    Level full{1, {}, {}};
    for (int k = 0; k < 3; ++k) full.planes[static_cast<std::size_t>(k)] = plate_plane(plates, k);
    const int larger = std::max(full.planes[0].rows, full.planes[0].cols);
    const auto coarser = [](const Level& finer, int by) {
        Level level{finer.f * by, {}, {}};
        for (int k = 0; k < 3; ++k)
            level.planes[static_cast<std::size_t>(k)] =
                block_average(finer.planes[static_cast<std::size_t>(k)], by);
        return level;
    };
    // The tiles' levels, coarse to fine, ending at full size; the direct refinement's is
    // one of them.
    std::vector<Level> levels;
    std::size_t direct = 0;
    if (larger >= kHalfSizeFrom) {
        // Each level averages 3 x 3 pixels of the next finer one, from the 2 x 2 block
        // averages the direct refinement runs on (one pass over the full-size plates), up
        // to the one whose larger side comes nearest kCoarseSide: within the square root
        // of 3 of it either way.
        levels.push_back(coarser(full, 2));
        while (larger > std::sqrt(3.0) * kCoarseSide * levels.front().f)
            levels.insert(levels.begin(), coarser(levels.front(), 3));
        direct = levels.size() - 1;
    } else {
        // Factors each about a third of the one before.
        for (int f = std::max(1, larger / kCoarseSide); f > 1; f /= 3)
            levels.push_back(coarser(full, f));
        direct = levels.size();
    }
    levels.push_back(full);
    for (Level& level : levels) level.blue = blue_tiles(level.planes[0]);
    return {refine_one(levels, levels[direct], 1, green),
            refine_one(levels, levels[direct], 2, red)};
}
