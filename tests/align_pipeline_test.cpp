// The --align pipeline: frame cropping, sub-pixel mode, finishing filters, and the
// built tool recovering known shifts from generated scans of real photographs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align.h"
#include "align_memory.h"
#include "autocontrast.h"
#include "canny.h"
#include "error.h"
#include "gray_world.h"
#include "io.h"
#include "resize.h"
#include "support/scan_maker.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

using test_support::same_pixels;

const char* const kTooSmall = "image is too small to align";

using test_support::error_report;

TEST(AlignPipeline, TinyScansAreReportedAsTooSmall) {
    test_support::TempDir dir;
    std::mt19937 rng(4);
    struct Case {
        int rows, cols;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {1, 1, {}},
        {2, 40, {}},
        {40, 2, {}},
        {3, 3, {}},
        {30, 30, {}},
        {60, 60, {"--subpixel", "1"}},
        {2, 40, {"--subpixel", "30"}},
        {70, 70, {"--gray-world"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        const std::string in = dir.file("tiny.bmp");
        const std::string out = dir.file("out.bmp");
        save_image(test_support::random_image(c.rows, c.cols, rng), in);
        std::vector<std::string> args = {in, out, "--align"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test_support::RunResult run = test_support::run_tool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, error_report(kTooSmall));
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The peak is estimated before any work: a run that needs more than the system can
// give is refused with both figures.
TEST(AlignPipeline, RefusedWhenThePeakExceedsWhatIsAvailable) {
    const std::size_t gib = std::size_t{1} << 30, mib = std::size_t{1} << 20;
    struct Case {
        int rows, cols;
        bool subpix;
        double k;
        bool refine;
        std::size_t available;
        std::string error;  // empty: allowed
    };
    const std::vector<Case> cases = {
        {1024, 390, true, 32, false, gib,
         "--subpixel 32 needs about 1.7 GiB of memory; 1.0 GiB are available"},
        {1024, 390, true, 32, false, 2 * gib, ""},
        {1024, 390, true, 2.5, false, gib, ""},
        {8400, 3200, true, 2, false, 512 * mib,
         "--subpixel 2 needs about 718 MiB of memory; 512 MiB are available"},
        {1000, 1000, false, 1, false, mib,
         "--align needs about 23 MiB of memory; 1.0 MiB are available"},
        {1000, 1000, false, 1, false, 100 * mib, ""},
        // The refinement's float plates and its composition beside the cut stack stay
        // within what the search holds.
        {1000, 1000, false, 1, true, mib,
         "--refine needs about 23 MiB of memory; 1.0 MiB are available"},
        {8400, 3200, true, 2, true, 512 * mib,
         "--subpixel 2 --refine needs about 718 MiB of memory; 512 MiB are available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " k " +
                     std::to_string(c.k));
        EXPECT_EQ(test_support::error_of([&] {
                      check_align_memory(c.rows, c.cols, c.subpix, c.k, c.refine, c.available);
                  }),
                  c.error);
    }
    // Once the enlarged planes outweigh the scan, the factor squares the estimate.
    EXPECT_NEAR(align_extra_bytes(1000, 1000, 16) / align_extra_bytes(1000, 1000, 8), 4, 0.01);

    // Through the tool: refused before the scan is decoded (the picture's own check
    // counts the enlarged planes), status 1, the figures, no output.
    test_support::TempDir dir;
    std::mt19937 rng(8);
    save_image(test_support::random_image(90, 60, rng), dir.file("scan.bmp"));
    const test_support::RunResult run = test_support::run_tool(
        {dir.file("scan.bmp"), dir.file("out.bmp"), "--align", "--subpixel", "100000"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("trichrome: picture of 60 x 90 pixels needs about ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" of memory with --subpixel 100000; "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" are available\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
}

Image photo(const std::string& name, double scale) {
    const Image full = load_image(test_support::source_path("tests/data/" + name));
    return scale == 1 ? full : resize(full, scale);
}

// A small scan of the coffee photograph, made once.
const Image& small_scan() {
    static const Image scan = [] {
        ScanOptions options;
        options.plate2_rows = 4;
        options.plate2_cols = -3;
        options.plate3_rows = 9;
        options.plate3_cols = 2;
        options.seed = 3;
        return make_scan(photo("coffee.bmp", 0.6), options);
    }();
    return scan;
}

// The pipeline up to the composition, built from its public steps.
Image cropped_plates(const Image& scan) {
    const CannyFilterOp canny(50, 100);
    return canny.ConvertBinToImage(scan, canny.Filter(scan));
}

TEST(AlignPipeline, SubpixelFactorOneChangesNothing) {
    const Image plain = align(small_scan(), "nothing", 0.0, false, 1.0);
    EXPECT_TRUE(same_pixels(align(small_scan(), "nothing", 0.0, true, 1.0), plain));
    EXPECT_TRUE(same_pixels(AlignFilterOp().Filter(cropped_plates(small_scan())), plain));
}

// Sub-pixel mode enlarges the stack as --resize does, matches and composes on that
// grid, and brings the result back by 1 / k.
TEST(AlignPipeline, SubpixelMatchesTheResizedStackAndShrinksTheResult) {
    const Image plates = cropped_plates(small_scan());
    for (double k : {2.0, 1.5}) {
        SCOPED_TRACE(k);
        const Image enlarged = resize(plates, k);
        const Image composed = AlignFilterOp().Filter(enlarged);
        const Image result = align(small_scan(), "nothing", 0.0, true, k);
        EXPECT_TRUE(same_pixels(result, ResizeOp(1 / k).BilinearInterpolation(composed)));
    }
}

bool has_black_line(const Image& image) {
    const auto black = [&](int r, int c) { return image(r, c) == Pixel{0, 0, 0}; };
    for (int r = 0; r < image.n_rows; ++r) {
        int count = 0;
        for (int c = 0; c < image.n_cols; ++c) count += black(r, c);
        if (count == image.n_cols) return true;
    }
    for (int c = 0; c < image.n_cols; ++c) {
        int count = 0;
        for (int r = 0; r < image.n_rows; ++r) count += black(r, c);
        if (count == image.n_rows) return true;
    }
    return false;
}

// Plates textured up to their cut edges, moved both ways along both axes: the black
// frame that a bare enlargement leaves around the stack sits at the same place in all
// three plates and pulls the search to a wrong shift; the stack enlarged as --resize
// does finds the true one (twice the moves on the doubled grid).
TEST(AlignPipeline, SubpixelEnlargementWithoutBlackFrameFindsTheTrueShift) {
    ScanOptions options;
    options.plate2_rows = -3;
    options.plate2_cols = 2;
    options.plate3_rows = 2;
    options.plate3_cols = -3;
    options.seed = 1;
    const Image scan = make_scan(photo("astronaut.bmp", 0.8), options);
    const Image plates = cropped_plates(scan);
    const AlignFilterOp op;
    const PlateShifts old_way = op.FindShifts(ResizeOp(2).BilinearInterpolation(plates));
    const PlateShifts new_way = op.FindShifts(resize(plates, 2));
    const Shift second(6, -4), third(-4, 6);
    EXPECT_EQ(new_way.second, second);
    EXPECT_EQ(new_way.third, third);
    // The bare enlargement misses plate 3 by a row, towards a zero row shift.
    EXPECT_EQ(old_way.second, second);
    EXPECT_EQ(old_way.third, Shift(-3, 6));
    EXPECT_FALSE(has_black_line(align(scan, "nothing", 0.0, true, 2.0)));
}

// The record of a run: the plates where they were cut, the shifts that undo the
// scan's moves (plate 2 moved (4, -3), plate 3 (9, 2)), the levels and the sizes.
TEST(AlignPipeline, RecordHoldsWhatEachPhaseFound) {
    AlignmentRecord record;
    const Image result = align(small_scan(), "--gray-world", 0.0, false, 1.0, &record);
    EXPECT_EQ(record.input_rows, small_scan().n_rows);
    EXPECT_EQ(record.input_cols, small_scan().n_cols);
    const Image plates = cropped_plates(small_scan());
    for (int k = 0; k < 3; ++k) {
        const PlateFrame& f = record.plates[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(f.rows, plates.n_rows / 3);
        EXPECT_EQ(f.cols, plates.n_cols);
        // Plate k lies in the k-th third of the scan.
        EXPECT_GE(f.top, k * small_scan().n_rows / 3);
        EXPECT_LE(f.top + f.rows, (k + 1) * small_scan().n_rows / 3);
        EXPECT_TRUE(same_pixels(plates.submatrix(k * f.rows, 0, f.rows, f.cols),
                                small_scan().submatrix(f.top, f.left, f.rows, f.cols)));
    }
    EXPECT_EQ(record.grid, 1.0);
    EXPECT_EQ(record.shifts.second, Shift(-4, 3));
    EXPECT_EQ(record.shifts.third, Shift(-9, -2));
    EXPECT_EQ(record.shifts.levels.size(),
              AlignFilterOp().PyramidLevels(std::max(plates.n_rows / 3, plates.n_cols)).size());
    EXPECT_EQ(record.output_rows, result.n_rows);
    EXPECT_EQ(record.output_cols, result.n_cols);
    EXPECT_EQ(record.finishing, "--gray-world");

    align(small_scan(), "nothing", 0.0, true, 2.0, &record);
    EXPECT_EQ(record.grid, 2.0);
    EXPECT_EQ(record.finishing, "");
}

TEST(AlignPipeline, FinishingFilterIsChosenByExactText) {
    const Image aligned = align(small_scan(), "nothing", 0.0, false, 1.0);
    const Image unsharpened = aligned.unary_map(UnsharpFilterOp());
    struct Case {
        std::string postprocessing;
        double fraction;
        Image expected;
    };
    const std::vector<Case> cases = {
        {"--gray-world", 0.0, GrayWorldFilterOp().Filter(aligned)},
        {"--unsharp", 0.0, unsharpened},
        {"--autocontrast", 0.0, AutoContrastFilterOp(0.0).Filter(aligned)},
        {"--autocontrast", 0.2, AutoContrastFilterOp(0.2).Filter(aligned)},
        {"--Unsharp", 0.0, aligned},
        {"gray-world", 0.3, aligned},
        {"", 0.0, aligned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.postprocessing + "'");
        std::string where;
        EXPECT_TRUE(same_pixels(align(small_scan(), c.postprocessing, c.fraction, false, 1.0),
                                c.expected, &where))
            << where;
    }
    // Sharpened in place, without the border extension of the stand-alone action: the
    // outermost pixels are left black.
    EXPECT_EQ(unsharpened(0, 5), (Pixel{0, 0, 0}));
    EXPECT_EQ(unsharpened(7, unsharpened.n_cols - 1), (Pixel{0, 0, 0}));
    EXPECT_FALSE(same_pixels(unsharpened, unsharp(aligned)));
}

// ---- Recovery of known shifts, measured on the output picture ----

struct Grid {
    int rows = 0, cols = 0;
    std::vector<double> v;
    double at(int i, int j) const { return v[static_cast<std::size_t>(i) * cols + j]; }
    double sample(double y, double x) const {
        const int i = static_cast<int>(std::floor(y)), j = static_cast<int>(std::floor(x));
        const double fy = y - i, fx = x - j;
        return (at(i, j) * (1 - fx) + at(i, j + 1) * fx) * (1 - fy) +
               (at(i + 1, j) * (1 - fx) + at(i + 1, j + 1) * fx) * fy;
    }
};

Grid channel(const Image& image, int c) {
    Grid g;
    g.rows = image.n_rows;
    g.cols = image.n_cols;
    for (int i = 0; i < g.rows; ++i)
        for (int j = 0; j < g.cols; ++j) {
            const Pixel& p = image(i, j);
            g.v.push_back(c == 0 ? p.r : (c == 1 ? p.g : p.b));
        }
    return g;
}

struct Position {
    double rows, cols;
};

// Where a channel of the output sits in the same channel of the scene: the offset
// (dy, dx) at which picture(p, q) correlates best with scene(p + dy, q + dx). The
// correlation is normalised, so the plates' exposure differences do not matter.
class Locator {
  public:
    Locator(const Grid& picture, const Grid& scene) : picture_(picture), scene_(scene) {}

    Position locate() const {
        // Offsets that keep every sample inside the scene.
        const int lo_y = -kBorder, hi_y = scene_.rows - picture_.rows + kBorder - 2;
        const int lo_x = -kBorder, hi_x = scene_.cols - picture_.cols + kBorder - 2;
        Position best{0, 0};
        double best_score = -2;
        for (int dy = lo_y; dy <= hi_y; ++dy)
            for (int dx = lo_x; dx <= hi_x; ++dx) consider(dy, dx, 4, best, best_score);
        const Position coarse = best;
        best_score = -2;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const double y = coarse.rows + dy, x = coarse.cols + dx;
                if (y >= lo_y && y <= hi_y && x >= lo_x && x <= hi_x)
                    consider(y, x, 1, best, best_score);
            }
        const Position whole = best;
        best_score = -2;
        for (int ky = -6; ky <= 6; ++ky)
            for (int kx = -6; kx <= 6; ++kx) {
                const double y = whole.rows + ky * 0.1, x = whole.cols + kx * 0.1;
                if (y >= lo_y && y <= hi_y && x >= lo_x && x <= hi_x)
                    consider(y, x, 3, best, best_score);
            }
        return best;
    }

  private:
    static constexpr int kBorder = 6;

    void consider(double dy, double dx, int step, Position& best, double& best_score) const {
        double sp = 0, ss = 0, spp = 0, sss = 0, sps = 0, count = 0;
        for (int p = kBorder; p < picture_.rows - kBorder; p += step)
            for (int q = kBorder; q < picture_.cols - kBorder; q += step) {
                const double a = picture_.at(p, q);
                const double b = scene_.sample(p + dy, q + dx);
                sp += a;
                ss += b;
                spp += a * a;
                sss += b * b;
                sps += a * b;
                count += 1;
            }
        const double cov = sps - sp * ss / count;
        const double var = (spp - sp * sp / count) * (sss - ss * ss / count);
        const double score = var > 0 ? cov / std::sqrt(var) : -1;
        if (score > best_score) {
            best_score = score;
            best = Position{dy, dx};
        }
    }

    const Grid& picture_;
    const Grid& scene_;
};

struct Recovery {
    const char* name;
    const char* photo;
    double scale;  // of the photo: small or medium plates
    double moves[4];
    bool subpixel;
    double tolerance;
};

void PrintTo(const Recovery& r, std::ostream* os) { *os << r.name; }

class AlignPipeline : public ::testing::TestWithParam<Recovery> {};

// How far the red and green channels of the tool's result sit from the blue one, as
// measured against the scene: rows and columns of each.
std::vector<double> misalignment(const Image& scene, const std::string& scan,
                                 const std::string& out, bool subpixel) {
    std::vector<std::string> args = {scan, out, "--align"};
    if (subpixel) args.insert(args.end(), {"--subpixel", "2"});
    const test_support::RunResult run = test_support::run_tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const Image result = load_image(out);
    EXPECT_GT(result.n_rows, scene.n_rows / 2);
    EXPECT_GT(result.n_cols, scene.n_cols / 2);
    // No row or column of the result is left black.
    EXPECT_FALSE(has_black_line(result));
    // Plate 1 (blue) is the reference the other two are moved onto.
    Position at[3];
    for (int ch = 0; ch < 3; ++ch)
        at[ch] = Locator(channel(result, ch), channel(scene, ch)).locate();
    return {at[0].rows - at[2].rows, at[0].cols - at[2].cols, at[1].rows - at[2].rows,
            at[1].cols - at[2].cols};
}

TEST_P(AlignPipeline, ChannelsLineUpWithTheScene) {
    const Recovery& c = GetParam();
    const Image scene = photo(c.photo, c.scale);
    ScanOptions options;
    options.plate2_rows = c.moves[0];
    options.plate2_cols = c.moves[1];
    options.plate3_rows = c.moves[2];
    options.plate3_cols = c.moves[3];
    options.seed = 17;
    test_support::TempDir dir;
    save_image(make_scan(scene, options), dir.file("scan.bmp"));
    const std::vector<double> off =
        misalignment(scene, dir.file("scan.bmp"), dir.file("out.bmp"), c.subpixel);
    const char* names[4] = {"red rows", "red columns", "green rows", "green columns"};
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(std::fabs(off[k]), c.tolerance) << names[k] << " off by " << off[k];
    if (!c.subpixel) return;
    // Never worse than integer mode, within the 0.1 pixel the measurement resolves.
    const std::vector<double> whole =
        misalignment(scene, dir.file("scan.bmp"), dir.file("whole.bmp"), false);
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(std::fabs(off[k]), std::fabs(whole[k]) + 0.1)
            << names[k] << ": sub-pixel " << off[k] << ", integer " << whole[k];
}

// Whole moves must come back exactly; fractional ones to the nearest whole pixel, or
// to half a pixel on the doubled grid of --subpixel 2. Medium plates move farther, so
// that the shrunk pyramid levels have to find most of the way.
INSTANTIATE_TEST_SUITE_P(
    Scenes, AlignPipeline,
    ::testing::Values(
        Recovery{"CoffeeSmallWhole", "coffee.bmp", 0.6, {5, -4, 12, 3}, false, 0.25},
        Recovery{"CoffeeSmallFraction", "coffee.bmp", 0.6, {-4.5, 6.25, 9.75, -3.5}, false, 1.0},
        Recovery{"CoffeeSmallSubpixel", "coffee.bmp", 0.6, {-4.5, 6.25, 9.75, -3.5}, true, 0.5},
        Recovery{
            "CoffeeMediumFraction", "coffee.bmp", 1.0, {-14.5, 18.25, 23.75, -11.5}, false, 1.0},
        Recovery{
            "CoffeeMediumSubpixel", "coffee.bmp", 1.0, {-14.5, 18.25, 23.75, -11.5}, true, 0.5},
        Recovery{"AstronautSmallWhole", "astronaut.bmp", 0.5, {5, -4, 12, 3}, false, 0.25},
        Recovery{
            "AstronautSmallFraction", "astronaut.bmp", 0.5, {-4.5, 6.25, 9.75, -3.5}, false, 1.0},
        Recovery{
            "AstronautSmallSubpixel", "astronaut.bmp", 0.5, {-4.5, 6.25, 9.75, -3.5}, true, 0.5},
        Recovery{"AstronautMediumFraction",
                 "astronaut.bmp",
                 1.0,
                 {-14.5, 18.25, 23.75, -11.5},
                 false,
                 1.0},
        Recovery{"AstronautMediumSubpixel",
                 "astronaut.bmp",
                 1.0,
                 {-14.5, 18.25, 23.75, -11.5},
                 true,
                 0.5}),
    [](const ::testing::TestParamInfo<Recovery>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
