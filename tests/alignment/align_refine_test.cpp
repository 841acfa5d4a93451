// --refine: transforms recovered from generated scans whose true transforms are known,
// and the option's place on the command line.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align.h"
#include "io.h"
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
    bool sky = false;  // the upper half of the scene one uniform level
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
    const Image scene = grey_scene(c.photo, 1, c.sky);
    const Image scan = make_scan(scene, options);
    const ScanPainter truth(scene, options);
    AlignmentRecord record;
    const Image out = align(scan, "nothing", 0, false, 1, &record, true);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k == 1 ? "green" : "red");
        const RefinedPlate& plate = record.refinement[static_cast<std::size_t>(k - 1)];
        const double error = transform_error(record, truth, k);
        EXPECT_LE(error, 0.1) << plate.model;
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
                  look(0.993, -0.5, 0.25)}),
    [](const ::testing::TestParamInfo<KnownScan>& scan) { return std::string(scan.param.name); });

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
