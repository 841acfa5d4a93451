// 16-bit colour: 16-bit files read and written with their samples, the finishing
// filters on the levels 0..65535, and --align composing a 16-bit scan's own samples
// where the search on its 8-bit levels found the plates.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "align.h"
#include "align_scan.h"
#include "autocontrast.h"
#include "gray_world.h"
#include "io.h"
#include "match_score.h"
#include "plate_refine.h"
#include "resize.h"
#include "support/scan_maker.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

using test_support::same_pixels;

Image deep_random(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    return test_support::random_image(rows, cols, rng, 0, 65535);
}

// PNG and TIFF keep 16-bit samples as they are; BMP and JPEG, and the 8-bit levels a
// 16-bit file reads as, are the samples reduced by round(v x 255 / 65535).
TEST(AlignDeep, PngAndTiffKeepSixteenBitsOthersTheReduction) {
    test_support::TempDir dir;
    const Image samples = deep_random(5, 7, 3);
    const Image levels = reduced_to_8_bits(samples);
    EXPECT_EQ(reduced_to_8_bits(test_support::uniform_image(1, 1, Pixel{0, 32767, 65535}))(0, 0),
              (Pixel{0, 127, 255}));
    for (const std::string name : {"a.png", "a.tif", "a.TIFF"}) {
        save_deep_image(samples, dir.file(name));
        DeepImage deep;
        const Image read = load_image(dir.file(name), deep);
        EXPECT_EQ(deep.bits, 16) << name;
        EXPECT_TRUE(same_pixels(deep.image, samples)) << name;
        EXPECT_TRUE(same_pixels(read, levels)) << name;
        EXPECT_TRUE(same_pixels(load_image(dir.file(name)), levels)) << name;
    }
    save_deep_image(samples, dir.file("a.bmp"));
    DeepImage deep;
    EXPECT_TRUE(same_pixels(load_image(dir.file("a.bmp"), deep), levels));
    EXPECT_EQ(deep.bits, 8);
    EXPECT_EQ(deep.image.n_rows, 0);
    // An 8-bit PNG keeps no samples beside its levels.
    save_image(levels, dir.file("b.png"));
    load_image(dir.file("b.png"), deep);
    EXPECT_EQ(deep.bits, 8);
}

// The finishing filters with their definitions on 0..65535, on values worked out by hand.
TEST(AlignDeep, GrayWorldScalesAndClampsAtSixteenBits) {
    // Means 32550, 50000, 50000; target 132550 / 3; red gain 1.3574, the others 0.88367.
    Image src(1, 2);
    src(0, 0) = Pixel{65000, 50000, 50000};
    src(0, 1) = Pixel{100, 50000, 50000};
    const Image out = GrayWorldFilterOp().Filter(src, 65535);
    EXPECT_EQ(out(0, 0), (Pixel{65535, 44183, 44183}));
    EXPECT_EQ(out(0, 1), (Pixel{135, 44183, 44183}));
    // top 255 is the 8-bit filter itself.
    EXPECT_TRUE(same_pixels(GrayWorldFilterOp().Filter(src, 255), gray_world(src)));
}

TEST(AlignDeep, AutocontrastStretchesOntoSixteenBits) {
    // Levels 1000 and 3000: bounds 999 and 3001, k = 65535 / 2002.
    Image src(1, 2);
    src(0, 0) = Pixel{1000, 1000, 1000};
    src(0, 1) = Pixel{3000, 3000, 3000};
    const Image out = AutoContrastFilterOp(0).Filter(src, 65535);
    EXPECT_EQ(out(0, 0), (Pixel{32, 32, 32}));
    EXPECT_EQ(out(0, 1), (Pixel{65502, 65502, 65502}));
    // A flat grey 1000: bounds 999 and 1001, k = 32767.5, so 1000 becomes 32767.
    const Image flat = test_support::uniform_image(2, 2, Pixel{1000, 1000, 1000});
    EXPECT_EQ(AutoContrastFilterOp(0).Filter(flat, 65535)(1, 1), (Pixel{32767, 32767, 32767}));
    // Brightness on 65536 levels: the decimal weights exactly, grey v at level v.
    EXPECT_EQ(DeepBrightnessLevel(Pixel{43690, 43690, 43690}), 43690);
    EXPECT_EQ(DeepBrightnessLevel(Pixel{65535, 0, 0}), 13926);  // 0.2125 x 65535 = 13926.19
    EXPECT_TRUE(same_pixels(AutoContrastFilterOp(0.1).Filter(src, 255), autocontrast(src, 0.1)));
}

TEST(AlignDeep, UnsharpClampsAtSixteenBits) {
    // The centre: 13/3 of itself less 10/3 of its neighbours' level.
    Image src = test_support::uniform_image(3, 3, Pixel{19000, 10000, 10000});
    src(1, 1) = Pixel{20000, 40000, 100};
    const Image out = src.unary_map(UnsharpFilterOp(65535));
    EXPECT_EQ(out(1, 1), (Pixel{23333, 65535, 0}));
    EXPECT_EQ(out(0, 0), (Pixel{}));
    EXPECT_EQ(src.unary_map(UnsharpFilterOp())(1, 1), (Pixel{255, 255, 0}));
}

// A grey scene from a bundled photograph.
Image grey_scene(double scale) {
    Image scene = resize(load_image(test_support::source_path("tests/data/coffee.bmp")), scale);
    for (int r = 0; r < scene.n_rows; ++r)
        for (int c = 0; c < scene.n_cols; ++c) {
            Pixel& p = scene(r, c);
            const int level = (299 * p.r + 587 * p.g + 114 * p.b) / 1000;
            p = Pixel{level, level, level};
        }
    return scene;
}

struct DeepRun {
    Image eight, sixteen;
    AlignmentRecord eight_record, sixteen_record;
};

// The scan aligned from its 8-bit levels alone, and again with its 16-bit samples.
DeepRun align_both_ways(const Image& samples, const AlignRequest& request) {
    DeepRun run;
    const Image levels = reduced_to_8_bits(samples);
    run.eight = align_scan(scan_rows(levels), request, run.eight_record);
    const DeepImage deep{samples, 16};
    run.sixteen = align_scan(scan_rows(levels), request, run.sixteen_record, &deep);
    return run;
}

AlignRequest request_of(bool subpix, bool refine, bool trim, const std::string& finish) {
    AlignRequest request;
    request.subpix = subpix;
    request.subpixel_k = subpix ? 2 : 1;
    request.refine = refine;
    request.trim = trim;
    request.postprocessing = finish;
    return request;
}

// Everything is found on the 8-bit levels, so the shifts are the 8-bit run's; integer
// alignment without finishing composes the samples themselves, so the 16-bit picture
// reduces to the 8-bit one exactly. Resampling and finishing at 16 bits round
// differently by a few levels at most.
TEST(AlignDeep, SixteenBitPictureAgreesWithTheEightBitOne) {
    ScanOptions options;
    options.plates[2].scale = 1.003;
    const Image samples = make_scan_16(grey_scene(0.6), options);
    struct Case {
        const char* name;
        AlignRequest request;
        int tolerance;  // of the reduction against the 8-bit picture, in levels
    };
    const Case cases[] = {
        {"integer", request_of(false, false, false, "nothing"), 0},
        {"integer, trimmed", request_of(false, false, true, "nothing"), 0},
        // Two truncated interpolations; a rounded one.
        {"sub-pixel", request_of(true, false, false, "nothing"), 2},
        {"refined", request_of(false, true, true, "nothing"), 1},
        // A truncated gain; 13/3 times a rounding of half a level, and a truncation.
        {"gray-world", request_of(false, false, false, "--gray-world"), 2},
        {"unsharp", request_of(false, false, false, "--unsharp"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeepRun run = align_both_ways(samples, c.request);
        EXPECT_EQ(run.eight_record.bits, 8);
        EXPECT_EQ(run.sixteen_record.bits, 16);
        EXPECT_EQ(run.sixteen_record.shifts.second, run.eight_record.shifts.second);
        EXPECT_EQ(run.sixteen_record.shifts.third, run.eight_record.shifts.third);
        ASSERT_EQ(run.sixteen.n_rows, run.eight.n_rows);
        ASSERT_EQ(run.sixteen.n_cols, run.eight.n_cols);
        const Image reduced = reduced_to_8_bits(run.sixteen);
        if (c.tolerance == 0)
            EXPECT_TRUE(same_pixels(reduced, run.eight));
        else
            EXPECT_LE(test_support::largest_channel_difference(reduced, run.eight), c.tolerance);
        // Finer than the 8-bit levels: most samples lie between two of them.
        int between = 0;
        for (int i = 0; i < run.sixteen.n_rows; ++i)
            between += run.sixteen(i, i % run.sixteen.n_cols).g % 257 != 0;
        EXPECT_GT(between, run.sixteen.n_rows / 2);
    }
}

// A 16-bit scan whose red plate is scaled and turned: with --refine the 16-bit picture's
// channels line up to its corners, and its match scores are those of the picture written,
// brought to its 8-bit levels.
TEST(AlignDeep, RefinedSixteenBitCornersLineUp) {
    ScanOptions options;
    options.seed = 5;
    options.plates[1].scale = 1.004;
    options.plates[1].rotation = 0.3;
    options.plates[2].scale = 0.994;
    options.plates[2].rotation = -0.4;
    const DeepRun run =
        align_both_ways(make_scan_16(grey_scene(1), options), request_of(false, true, false, ""));
    const Image& out = run.sixteen;
    const Image levels = reduced_to_8_bits(out);
    EXPECT_EQ(run.sixteen_record.second_score, composed_match_score(scan_rows(levels), &Pixel::g));
    EXPECT_EQ(run.sixteen_record.third_score, composed_match_score(scan_rows(levels), &Pixel::r));
    // Its channels as three plates, measured tile by tile from no displacement.
    Image channels(3 * out.n_rows, out.n_cols);
    for (int r = 0; r < out.n_rows; ++r)
        for (int c = 0; c < out.n_cols; ++c) {
            const Pixel level = levels(r, c);
            channels(r, c).b = level.b;
            channels(out.n_rows + r, c).b = level.g;
            channels(2 * out.n_rows + r, c).b = level.r;
        }
    for (const RefinedPlate& plate : refine_plates(channels, PlateTransform(), PlateTransform())) {
        EXPECT_LE(plate.before.median, 0.2);
        // The corners: the transform still left is within a third of a pixel everywhere.
        EXPECT_LE(largest_difference(plate.transform, PlateTransform(), out.n_rows, out.n_cols),
                  0.3);
    }
}

// The command line: 16 bits to PNG and TIFF from a 16-bit scan, the reduction to BMP,
// 8 bits with --8bit and from an 8-bit scan, and the report's bits; every output at
// the scan's resolution.
TEST(AlignDeep, WritesSixteenBitsToPngAndTiff) {
    test_support::TempDir dir;
    const Image samples = make_scan_16(grey_scene(0.6), ScanOptions());
    const Resolution scanned{1200, 600};
    save_deep_image(samples, dir.file("scan.tif"), scanned);
    save_image(reduced_to_8_bits(samples), dir.file("scan.bmp"), scanned);
    const DeepRun run = align_both_ways(samples, AlignRequest());
    struct Case {
        const char* scan;
        const char* out;
        std::vector<std::string> options;
        int bits;
    };
    const Case cases[] = {
        {"scan.tif", "out.png", {}, 16},
        {"scan.tif", "out.tif", {"--report"}, 16},
        {"scan.tif", "out.bmp", {"--report"}, 8},
        {"scan.tif", "out.png", {"--8bit", "--report"}, 8},
        {"scan.bmp", "out.png", {"--report"}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scan) + " to " + c.out);
        std::vector<std::string> args = {dir.file(c.scan), dir.file(c.out), "--align"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test_support::RunResult result = test_support::run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        if (!c.options.empty() && c.options.back() == "--report") {
            EXPECT_EQ(test_support::json_number(result.out, {"bits"}), c.bits);
        }
        DeepImage deep;
        std::optional<Resolution> resolution;
        const Image levels = load_image(dir.file(c.out), deep, &resolution);
        EXPECT_EQ(deep.bits, c.bits);
        ASSERT_TRUE(resolution);
        // Within what whole pixels per metre hold.
        EXPECT_NEAR(resolution->x, scanned.x, 0.0128);
        EXPECT_NEAR(resolution->y, scanned.y, 0.0128);
        if (deep.bits == 16) {
            EXPECT_TRUE(same_pixels(deep.image, run.sixteen));
        }
        EXPECT_TRUE(same_pixels(levels, run.eight));
    }
}

}  // namespace
