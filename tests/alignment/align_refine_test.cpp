// --refine: transforms recovered from generated scans whose true transforms are known,
// and the option's place on the command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align.h"
#include "align_scan.h"
#include "io.h"
#include "overlay.h"
#include "picture_trim.h"
#include "plate_refine.h"
#include "plate_resample.h"
#include "resize.h"
#include "support/scan_maker.h"
#include "support/test_support.h"

namespace {

Image photo(const std::string& name, double scale) {
    const Image full = load_image(test_support::source_path("tests/data/" + name));
    return scale == 1 ? full : resize(full, scale);
}

// Root mean square distance, over a grid of the blue plate, between where the record's
// transform of plate k (1 green, 2 red) and the true one put its points, in scan pixels.
double transform_error(const AlignmentRecord& record, const ScanPainter& truth, int k) {
    const PlateFrame& blue = record.plates[0];
    const PlateFrame& plate = record.plates[static_cast<std::size_t>(k)];
    const PlateTransform& t = record.refinement[static_cast<std::size_t>(k - 1)].transform;
    const ScanAffine real = truth.truth(k);
    double sum = 0;
    int count = 0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double r = (blue.rows - 1) * i / 20.0, c = (blue.cols - 1) * j / 20.0;
            const PlatePoint found = t.apply(r, c);
            double rr, cc;
            real.apply(blue.top + r, blue.left + c, rr, cc);
            const double dr = plate.top + found.row - rr, dc = plate.left + found.col - cc;
            sum += dr * dr + dc * dc;
            ++count;
        }
    return std::sqrt(sum / count);
}

// The photo in grey, so that the plates differ only as the scan makes them differ: the
// colour channels of the bundled photographs are themselves out of register by about
// 0.1 % in scale (the camera lens's lateral colour), which --refine finds.
Image grey_scene(const std::string& name, double scale, bool sky) {
    Image scene = photo(name, scale);
    for (int r = 0; r < scene.n_rows; ++r)
        for (int c = 0; c < scene.n_cols; ++c) {
            Pixel& p = scene(r, c);
            const int level =
                sky && r < scene.n_rows / 2 ? 190 : (299 * p.r + 587 * p.g + 114 * p.b) / 1000;
            p = Pixel{level, level, level};
        }
    return scene;
}

struct KnownScan {
    const char* name;
    const char* photo;
    double moves[4];  // plate 2 rows, cols, plate 3 rows, cols
    ScanOptions::Plate green, red;
    bool sky = false;     // the upper half of the scene one uniform level
    double enlarged = 1;  // the photo's scale: enlarged, its detail is smooth against the grain
};

void PrintTo(const KnownScan& c, std::ostream* os) { *os << c.name; }

ScanOptions::Plate look(double scale, double rotation, double contrast = 1) {
    ScanOptions::Plate p;
    p.scale = scale;
    p.rotation = rotation;
    p.contrast = contrast;
    return p;
}

ScanOptions::Plate blotched(ScanOptions::Plate p) {
    p.blotch.row = 0.3;
    p.blotch.col = 0.7;
    p.blotch.radius = 60;
    p.blotch.level = 235;
    return p;
}

class AlignRefine : public ::testing::TestWithParam<KnownScan> {};

TEST_P(AlignRefine, RecoversKnownTransforms) {
    const KnownScan& c = GetParam();
    ScanOptions options;
    options.plate2_rows = c.moves[0];
    options.plate2_cols = c.moves[1];
    options.plate3_rows = c.moves[2];
    options.plate3_cols = c.moves[3];
    options.seed = 11;
    options.gain_spread = 0.15;
    options.offset_spread = 15;
    options.plates[1] = c.green;
    options.plates[2] = c.red;
    const Image scene = grey_scene(c.photo, c.enlarged, c.sky);
    const Image scan = make_scan(scene, options);
    const ScanPainter truth(scene, options);
    AlignmentRecord record;
    const Image out = align(scan, "nothing", 0, false, 1, &record, true);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k == 1 ? "green" : "red");
        const RefinedPlate& plate = record.refinement[static_cast<std::size_t>(k - 1)];
        const double error = transform_error(record, truth, k);
        // The tiles' fit alone comes within 0.07 pixel; the last, direct step within 0.015.
        EXPECT_LE(error, 0.03) << plate.model;
        EXPECT_LE(plate.after.median, 0.2);
    }
    EXPECT_EQ(out.n_rows, record.refined_area.rows);
    EXPECT_EQ(out.n_cols, record.refined_area.cols);
    if (c.moves[0] == std::round(c.moves[0]) && c.green.scale == 1 && c.green.rotation == 0) {
        // A whole-pixel move: the search's own answer, to a hundredth of a pixel.
        const double d = largest_difference(
            record.refinement[0].transform,
            PlateTransform::shift(record.shifts.second.rows, record.shifts.second.cols),
            record.plates[0].rows, record.plates[0].cols);
        EXPECT_LE(d, 0.01);
    }

    // The output's residual, measured tile by tile as the refinement measures it: its
    // channels as three plates, matched from no displacement.
    Image channels(3 * out.n_rows, out.n_cols);
    for (int r = 0; r < out.n_rows; ++r)
        for (int col = 0; col < out.n_cols; ++col) {
            const Pixel& p = out(r, col);
            channels(r, col).b = p.b;
            channels(out.n_rows + r, col).b = p.g;
            channels(2 * out.n_rows + r, col).b = p.r;
        }
    const std::array<RefinedPlate, 2> residual =
        refine_plates(channels, PlateTransform(), PlateTransform());
    for (const RefinedPlate& plate : residual) {
        EXPECT_LE(plate.before.median, 0.2);
        EXPECT_LE(largest_difference(plate.transform, PlateTransform(), out.n_rows, out.n_cols),
                  0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scans, AlignRefine,
    ::testing::Values(
        KnownScan{"PureShift", "coffee.bmp", {4, -3, 9, 2}, look(1, 0), look(1, 0)},
        KnownScan{"ScaleOnly", "coffee.bmp", {4, -3, 9, 2}, look(1.006, 0), look(0.992, 0)},
        KnownScan{"RotationOnly", "astronaut.bmp", {-6, 5, 3, -8}, look(1, 0.6), look(1, -0.9)},
        KnownScan{"ScaleAndRotation",
                  "coffee.bmp",
                  {4.5, -3.25, 9.75, 2},
                  look(1.005, 0.3),
                  look(0.993, -0.5)},
        KnownScan{"Blotch",
                  "astronaut.bmp",
                  {4.5, -3.25, 9.75, 2},
                  blotched(look(1.005, 0.3)),
                  look(0.993, -0.5)},
        KnownScan{"HalfSky",
                  "coffee.bmp",
                  {4.5, -3.25, 9.75, 2},
                  look(1.005, 0.3),
                  look(0.993, -0.5),
                  true},
        KnownScan{"LowContrastRed",
                  "astronaut.bmp",
                  {4.5, -3.25, 9.75, 2},
                  look(1.005, 0.3),
                  look(0.993, -0.5, 0.25)},
        KnownScan{"WideMovesEnlarged",
                  "coffee.bmp",
                  {-25, 14, 51, -33},
                  look(0.994, -0.7),
                  look(1.009, 0.8),
                  false,
                  3.5}),
    [](const ::testing::TestParamInfo<KnownScan>& scan) { return std::string(scan.param.name); });

// --trim with --refine: the crop is the part of the blue plate's grid where all three
// plates, through their true transforms, show picture (no frame, no margin), missing
// little of it along any edge; no band along an edge stands out from what lies inside.
TEST(AlignRefine, TrimKeepsWhatAllThreeTransformedPlatesShow) {
    ScanOptions options;
    options.seed = 9;
    options.plate2_rows = 12;
    options.plate3_cols = -10;
    options.plates[1] = look(1.006, 0.5);
    options.plates[2] = look(0.992, -0.8);
    const Image scene = grey_scene("coffee.bmp", 1, false);
    const Image scan = make_scan(scene, options);
    const ScanPainter truth(scene, options);
    AlignRequest request;
    request.refine = true;
    request.trim = true;
    AlignmentRecord record;
    const Image out = align_scan(scan_rows(scan), request, record);
    ASSERT_TRUE(record.crop);
    ASSERT_EQ(out.n_rows, record.crop->rows);
    ASSERT_EQ(out.n_cols, record.crop->cols);
    // Whether every plate shows picture at the blue plate's grid position (r, c).
    const PlateFrame& blue = record.plates[0];
    const auto shown = [&](double r, double c) {
        for (int k = 0; k < 3; ++k) {
            double row = blue.top + r, col = blue.left + c;
            if (k > 0) truth.truth(k).apply(blue.top + r, blue.left + c, row, col);
            const PlateFrame p = truth.picture(k);
            if (row < p.top || col < p.left || row > p.top + p.rows - 1 ||
                col > p.left + p.cols - 1)
                return false;
        }
        return true;
    };
    const int top = record.refined_area.top + record.crop->top;
    const int left = record.refined_area.left + record.crop->left;
    const int bottom = top + record.crop->rows - 1, right = left + record.crop->cols - 1;
    for (int r = top; r <= bottom; r += std::max(1, (bottom - top) / 50))
        for (int c : {left, right}) EXPECT_TRUE(shown(r, c)) << r << " " << c;
    for (int c = left; c <= right; c += std::max(1, (right - left) / 50))
        for (int r : {top, bottom}) EXPECT_TRUE(shown(r, c)) << r << " " << c;
    // Ten lines further out, some plate shows its frame or margin.
    const auto some_outside = [&](bool rows, int at) {
        for (int i = rows ? left : top; i <= (rows ? right : bottom); ++i)
            if (!(rows ? shown(at, i) : shown(i, at))) return true;
        return false;
    };
    EXPECT_TRUE(some_outside(true, top - 10));
    EXPECT_TRUE(some_outside(true, bottom + 10));
    EXPECT_TRUE(some_outside(false, left - 10));
    EXPECT_TRUE(some_outside(false, right + 10));
    // Clean edges: the outermost line of each channel within a few levels of the three
    // lines inside it.
    for (int Pixel::*channel : {&Pixel::r, &Pixel::g, &Pixel::b})
        for (bool rows : {true, false})
            for (bool last : {false, true}) {
                const int lines = rows ? out.n_rows : out.n_cols;
                const int length = rows ? out.n_cols : out.n_rows;
                const auto mean = [&](int line) {
                    double sum = 0;
                    for (int i = 0; i < length; ++i)
                        sum += rows ? out(line, i).*channel : out(i, line).*channel;
                    return sum / length;
                };
                const auto at = [&](int d) { return last ? lines - 1 - d : d; };
                const double inside = (mean(at(1)) + mean(at(2)) + mean(at(3))) / 3;
                EXPECT_LE(std::fabs(mean(at(0)) - inside), kRemnantStep) << rows << last;
            }
}

// The overlay marks each matched tile where its plate shows it: a square of the plate's
// colour growing with the residual, another colour past kOverlayPoorTile, grey when
// dropped.
TEST(AlignRefine, OverlayMarksTheTilesByResidual) {
    ScanOptions options;
    options.seed = 5;
    options.plates[1] = look(1.005, 0.3);
    options.plates[2] = blotched(look(0.993, -0.5));
    const Image scan = make_scan(grey_scene("astronaut.bmp", 1, false), options);
    AlignmentRecord record;
    align(scan, "nothing", 0, false, 1, &record, true);
    const Image overlay = draw_overlay(scan, record);
    const double scale = overlay_scale(scan.n_rows);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const RefinedPlate& refined = record.refinement[static_cast<std::size_t>(k - 1)];
        ASSERT_GE(refined.tiles.size(), 50u);
        int used = 0;
        for (const TileResidual& tile : refined.tiles) {
            const PlatePoint p = refined.transform.apply(tile.blue);
            const int row = static_cast<int>(std::lround((record.plates[k].top + p.row) * scale));
            const int col = static_cast<int>(std::lround((record.plates[k].left + p.col) * scale));
            const Pixel expected = !tile.used                         ? kOverlayDroppedTileColour
                                   : tile.residual > kOverlayPoorTile ? kOverlayPoorTileColour
                                                                      : kOverlayPlateColours[k];
            EXPECT_EQ(overlay(row, col), expected) << row << " " << col;
            used += tile.used;
            // A mark's side: 3 pixels, and 2 more for each tenth of a pixel of residual.
            const int half =
                tile.used ? std::min(7, 1 + static_cast<int>(std::lround(tile.residual / 0.1))) : 1;
            EXPECT_EQ(overlay(row + half, col + half), expected);
            // The scan is grey: a coloured pixel beyond the mark would be another mark's.
            if (tile.used) {
                EXPECT_NE(overlay(row + half + 1, col + half + 1), expected);
            }
        }
        EXPECT_GT(used, 50);
    }
}

// --refine is accepted after --subpixel <k> and before the finishing filter, and the
// report then describes the transforms.
TEST(AlignRefine, CommandLinePositionsAndTheReport) {
    test_support::TempDir dir;
    ScanOptions options;
    options.plates[2] = look(1.004, 0.2);
    save_image(make_scan(grey_scene("coffee.bmp", 0.7, false), options), dir.file("scan.bmp"));
    const std::vector<std::vector<std::string>> accepted = {
        {"--refine"},
        {"--subpixel", "2", "--refine"},
        {"--refine", "--gray-world"},
        {"--subpixel", "1.5", "--refine", "--autocontrast", "0.01", "--report"},
        {"--refine", "--report"},
    };
    for (const std::vector<std::string>& options_given : accepted) {
        std::vector<std::string> args = {dir.file("scan.bmp"), dir.file("out.bmp"), "--align"};
        args.insert(args.end(), options_given.begin(), options_given.end());
        const test_support::RunResult run = test_support::run_tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const bool report = options_given.back() == "--report";
        EXPECT_EQ(run.out.find("\"refinement\": {") != std::string::npos, report) << run.out;
        if (report) {
            const std::size_t red = run.out.find("\"red\": {\"model\"");
            const std::string key = "\"rotation_degrees\": ";
            ASSERT_NE(red, std::string::npos) << run.out;
            EXPECT_NEAR(std::stod(run.out.substr(run.out.find(key, red) + key.size())), 0.2, 0.01);
            EXPECT_NE(run.out.find("\"bits\": 8,"), std::string::npos);
        }
        EXPECT_TRUE(std::filesystem::exists(dir.file("out.bmp")));
        std::filesystem::remove(dir.file("out.bmp"));
    }
}

}  // namespace
