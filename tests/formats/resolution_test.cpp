// Resolution (pixels per inch): what a file states, checked and converted; carried from
// every format to every format; none from files that state none or figures no picture
// has; and the command line's runs, read back by ImageMagick.

#include "resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bmp.h"
#include "io.h"
#include "jpeg_writer.h"
#include "png_writer.h"
#include "support/file_builders.h"
#include "support/magick.h"
#include "support/test_support.h"

namespace {

using test_support::TempDir;
using Bytes = std::vector<uint8_t>;
using Stated = std::optional<Resolution>;

// What a whole number of pixels per metre can say of a figure per inch: within half
// a step of 0.0254.
constexpr double kMetreStep = 0.0128;

void expect_resolution(const Stated& got, const Stated& want, double tolerance,
                       const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (!want) return;
    EXPECT_NEAR(got->x, want->x, tolerance) << what;
    EXPECT_NEAR(got->y, want->y, tolerance) << what;
}

TEST(Resolution, StatedFiguresAreConvertedAndCheckedForRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, inches_per_unit;
        Stated want;
        const char* what;
    };
    const Case cases[] = {
        {300, 150, 1, Resolution{300, 150}, "per inch"},
        {100, 50, kInchesPerCentimetre, Resolution{254, 127}, "per centimetre"},
        {11811, 2835, kInchesPerMetre, Resolution{299.9994, 72.009}, "per metre"},
        {1, 65535, 1, Resolution{1, 65535}, "both ends of the range"},
        {0, 300, 1, std::nullopt, "zero across"},
        {300, 0, 1, std::nullopt, "zero down"},
        {-300, 300, 1, std::nullopt, "negative"},
        {0.99, 300, 1, std::nullopt, "below 1 per inch"},
        {39, 39, kInchesPerMetre, std::nullopt, "39 per metre: below 1 per inch"},
        {65536, 300, 1, std::nullopt, "above 65535 per inch"},
        {2147483647, 2147483647, kInchesPerMetre, std::nullopt, "the largest BMP figure"},
        {nan, 300, 1, std::nullopt, "not a number"},
        {300, inf, 1, std::nullopt, "infinite"},
    };
    for (const Case& c : cases)
        expect_resolution(stated_resolution(c.x, c.y, c.inches_per_unit), c.want, 0.001, c.what);
}

TEST(Resolution, FiguresAreRoundedAsEachUnitNeedsScaledAndTurned) {
    // Nearest whole pixels per metre.
    EXPECT_EQ(pixels_per_metre(300), 11811u);
    EXPECT_EQ(pixels_per_metre(72), 2835u);
    EXPECT_EQ(pixels_per_metre(96), 3780u);
    EXPECT_EQ(pixels_per_metre(65535), 2580118u);
    EXPECT_EQ(pixels_per_metre(299.9994), 11811u);
    // Per inch: a whole number when pixels per metre cannot tell it from one.
    EXPECT_EQ(pixels_per_inch_figure(11811 / kInchesPerMetre), 300);
    EXPECT_EQ(pixels_per_inch_figure(3779 / kInchesPerMetre), 96);  // a truncated 96
    EXPECT_EQ(pixels_per_inch_figure(150.5), 150.5);
    EXPECT_EQ(pixels_per_inch_figure(72.03), 72.03);

    expect_resolution(scaled_resolution(Resolution{300, 150}, 0.5), Resolution{150, 75}, 1e-9,
                      "halved");
    expect_resolution(scaled_resolution(Resolution{600, 600}, 1.37), Resolution{822, 822}, 1e-9,
                      "by 1.37");
    expect_resolution(scaled_resolution(std::nullopt, 2), std::nullopt, 0, "none stays none");
    expect_resolution(scaled_resolution(Resolution{300, 300}, 0.001), std::nullopt, 0,
                      "below the range");
    expect_resolution(scaled_resolution(Resolution{300, 300}, 1000), std::nullopt, 0,
                      "above the range");
    expect_resolution(scaled_resolution(Resolution{300, 300}, -1), std::nullopt, 0, "negative");

    for (int orientation = 1; orientation <= 8; ++orientation)
        expect_resolution(oriented_resolution(Resolution{300, 150}, orientation),
                          orientation >= 5 ? Resolution{150, 300} : Resolution{300, 150}, 0,
                          "orientation " + std::to_string(orientation));
}

// Written in one format, read, written in another with what was read, read again: the
// figures stay, within what pixels per metre and whole dots per inch hold. 16-bit PNG
// and TIFF too.
TEST(Resolution, EveryFormatCarriesItToEveryFormat) {
    TempDir dir;
    const Image picture = test_support::grey_image({{0, 50, 100}, {150, 200, 250}});
    const Image deep = test_support::grey_image({{0, 5000, 10000}, {20000, 40000, 65535}});
    const Resolution want{300, 150};
    const char* const formats[] = {"bmp", "png", "jpg", "tif", "16.png", "16.tif"};
    auto save = [&](const std::string& name, const Stated& resolution) {
        if (name.find("16.") != std::string::npos)
            save_deep_image(deep, dir.file(name), resolution);
        else
            save_image(picture, dir.file(name), resolution);
    };
    for (const char* in : formats) {
        const std::string first = std::string("in.") + in;
        save(first, want);
        Stated read;
        DeepImage samples;
        load_image(dir.file(first), samples, &read);
        expect_resolution(read, want, kMetreStep, first);
        for (const char* out : formats) {
            const std::string second = std::string("out.") + out;
            save(second, read);
            Stated again;
            load_image(dir.file(second), &again);
            expect_resolution(again, want, kMetreStep, first + " to " + second);
            expect_resolution(test_support::magick_resolution(dir.file(second)), want, 0.02,
                              first + " to " + second + ", as ImageMagick reads it");
        }
    }
    // Without one: a BMP states 72 per inch (2835 per metre), the others none.
    for (const char* out : formats) {
        const std::string name = std::string("none.") + out;
        save(name, std::nullopt);
        Stated read;
        load_image(dir.file(name), &read);
        expect_resolution(read, out == std::string("bmp") ? Stated(Resolution{72, 72}) : Stated(),
                          kMetreStep, name);
    }
}

// Figures no picture has, or units that say nothing of size, are no statement: the
// picture still reads, without a resolution.
TEST(Resolution, UnusableFiguresAndUnitsReadAsNone) {
    const Image picture = test_support::grey_image({{10, 20}, {30, 40}});
    const Resolution stated{300, 300};
    auto encoded =
        [&](bool (*encoder)(int, int, const RgbRowSource&, const ByteSink&, const Stated&)) {
            Bytes bytes;
            encoder(
                2, 2, [](int, uint8_t* rgb) { std::fill(rgb, rgb + 6, 10); },
                [&](const uint8_t* data, std::size_t count) {
                    bytes.insert(bytes.end(), data, data + count);
                    return true;
                },
                stated);
            return bytes;
        };
    auto put_be = [](Bytes& b, std::size_t at, uint32_t v, int width) {
        for (int k = 0; k < width; ++k) b[at + k] = static_cast<uint8_t>(v >> 8 * (width - 1 - k));
    };
    auto put_le32 = [](Bytes& b, std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> 8 * k);
    };

    struct Case {
        std::string what;
        Bytes bytes;
        Stated want;
    };
    std::vector<Case> cases;

    // BMP: signed pixels per metre at bytes 38 and 42.
    const Bytes bmp = write_bmp(
        2, 2, [](int, uint8_t* rgb) { std::fill(rgb, rgb + 6, 10); }, stated);
    for (const auto& [what, x, y] : {std::tuple<const char*, uint32_t, uint32_t>{"zero", 0, 0},
                                     {"negative", static_cast<uint32_t>(-11811), 11811},
                                     {"absurd", 0x7FFFFFFF, 0x7FFFFFFF}}) {
        Bytes b = bmp;
        put_le32(b, 38, x);
        put_le32(b, 42, y);
        cases.push_back({std::string("BMP ") + what, b, std::nullopt});
    }
    cases.push_back({"BMP as written", bmp, Resolution{300, 300}});

    // PNG: pHYs (x, y, unit) right after the signature and IHDR; the chunk as written
    // replaced by one of the case's figures.
    const Bytes png = encoded(write_png_to);
    const std::size_t phys = 8 + 25;
    ASSERT_EQ(std::string(png.begin() + phys + 4, png.begin() + phys + 8), "pHYs");
    for (const auto& [what, x, unit] :
         {std::tuple<const char*, uint32_t, uint8_t>{"unit unknown (an aspect ratio)", 11811, 0},
          {"unit 2", 11811, 2},
          {"zero", 0, 1}}) {
        Bytes data(9);
        put_be(data, 0, x, 4);
        put_be(data, 4, 11811, 4);
        data[8] = unit;
        const Bytes chunk = test_support::png_chunk("pHYs", data);
        Bytes b(png.begin(), png.begin() + phys);
        b.insert(b.end(), chunk.begin(), chunk.end());
        b.insert(b.end(), png.begin() + phys + 21, png.end());
        cases.push_back({std::string("PNG ") + what, b, std::nullopt});
    }
    cases.push_back({"PNG as written", png, Resolution{300, 300}});

    // JPEG: the JFIF header's unit at byte 13, the densities at 14 and 16.
    const Bytes jpeg = encoded(write_jpeg_to);
    ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    for (const auto& [what, unit, x] :
         {std::tuple<const char*, uint8_t, uint32_t>{"unit none (an aspect ratio)", 0, 300},
          {"unit 3", 3, 300},
          {"zero", 1, 0}}) {
        Bytes b = jpeg;
        b[13] = unit;
        put_be(b, 14, x, 2);
        cases.push_back({std::string("JPEG ") + what, b, std::nullopt});
    }
    Bytes per_cm = jpeg;
    per_cm[13] = 2;
    put_be(per_cm, 14, 100, 2);
    put_be(per_cm, 16, 50, 2);
    cases.push_back({"JPEG per centimetre", per_cm, Resolution{254, 127}});

    // TIFF: XResolution (282) and YResolution (283) as rationals, ResolutionUnit (296).
    TempDir dir;
    save_image(picture, dir.file("t.tif"), stated);
    const Bytes tiff = test_support::read_bytes(dir.file("t.tif"));
    const auto x_values = test_support::tiff_values(tiff, 282);
    const auto unit_values = test_support::tiff_values(tiff, 296);
    ASSERT_EQ(x_values.count, 2u);
    ASSERT_EQ(unit_values.count, 1u);
    for (const auto& [what, numerator, denominator, unit] :
         {std::tuple<const char*, uint32_t, uint32_t, uint32_t>{"unit none", 300, 1, 1},
          {"unit 4", 300, 1, 4},
          {"zero", 0, 1, 2},
          {"zero denominator", 300, 0, 2}}) {
        Bytes b = tiff;
        test_support::set_tiff_value(b, x_values, 0, numerator);
        test_support::set_tiff_value(b, x_values, 1, denominator);
        test_support::set_tiff_value(b, unit_values, 0, unit);
        cases.push_back({std::string("TIFF ") + what, b, std::nullopt});
    }
    Bytes tiff_cm = tiff;
    test_support::set_tiff_value(tiff_cm, x_values, 0, 100);
    test_support::set_tiff_value(tiff_cm, x_values, 1, 1);
    test_support::set_tiff_value(tiff_cm, unit_values, 0, 3);
    cases.push_back({"TIFF per centimetre", tiff_cm, Resolution{254, 300 * 2.54}});
    // Without a unit the format's default holds: inches. The entry (its value is held in
    // it, 8 bytes in) is given a private tag number.
    Bytes no_unit = tiff;
    no_unit[unit_values.at - 8] = 0x99;
    no_unit[unit_values.at - 7] = 0x99;
    cases.push_back({"TIFF without a unit", no_unit, Resolution{300, 300}});

    for (const Case& c : cases) {
        Image image;
        std::string reason;
        Stated got = Resolution{1, 1};
        ASSERT_TRUE(decode_image(c.bytes.data(), c.bytes.size(), image, reason, nullptr, &got))
            << c.what << ": " << reason;
        EXPECT_EQ(image.n_rows, 2) << c.what;
        expect_resolution(got, c.want, kMetreStep, c.what);
    }
}

// The command line on files ImageMagick made, in every unit, read back by ImageMagick:
// every action keeps the input's resolution, --resize scales it by its factor, the
// aligned picture and its overlay keep the scan's; standard output too; a file without
// one gives a BMP of 72 per inch and other formats none.
TEST(Resolution, CommandLineCarriesItFromInputToOutput) {
    TempDir dir;
    const std::string photo = test_support::source_path("tests/data/coffee.bmp");
    const std::string scan = test_support::source_path("data/sample_scan.bmp");
    // ImageMagick's coder may precede the name ("BMP3:").
    auto make = [&](const std::string& from, const std::string& options, const std::string& name,
                    const std::string& coder = "") {
        test_support::shell_output("convert '" + from + "' " + options + " '" + coder +
                                   dir.file(name) + "'");
        return dir.file(name);
    };
    const std::string small = "-resize '60x40!' ";
    const std::string jpg = make(photo, small + "-units PixelsPerInch -density 300x150", "a.jpg");
    const std::string tif = make(photo, small + "-units PixelsPerCentimeter -density 100", "b.tif");
    const std::string png = make(photo, small + "-units PixelsPerInch -density 300", "c.png");
    const std::string bmp =
        make(photo, small + "-units PixelsPerInch -density 300", "d.bmp", "BMP3:");
    const std::string none = make(photo, small + "-density 0", "e.jpg");
    const std::string plates = make(scan, "-units PixelsPerInch -density 600", "scan.png");

    struct Case {
        std::string input;
        std::vector<std::string> action;
        std::string out;
        Stated want;
    };
    const Case cases[] = {
        {jpg, {"--gray-world"}, "1.png", Resolution{300, 150}},
        {jpg, {"--resize", "0.5"}, "2.tif", Resolution{150, 75}},
        {tif, {"--unsharp"}, "3.jpg", Resolution{254, 254}},
        {png, {"--canny", "50", "100"}, "4.tif", Resolution{300, 300}},
        {bmp, {"--resize", "2"}, "5.bmp", Resolution{600, 600}},
        {png, {"--gaussian", "1"}, "png:-", Resolution{300, 300}},
        {none, {"--sobel-x"}, "7.png", std::nullopt},
        {none, {"--sobel-y"}, "8.bmp", Resolution{72, 72}},
        {plates, {"--align", "--overlay", dir.file("overlay.png")}, "9.tif", Resolution{600, 600}},
    };
    for (const Case& c : cases) {
        const bool piped = c.out == "png:-";
        const std::string out = piped ? dir.file("piped.png") : dir.file(c.out);
        std::vector<std::string> args = {c.input, piped ? c.out : out};
        args.insert(args.end(), c.action.begin(), c.action.end());
        const test_support::RunResult result = test_support::run_tool(args);
        ASSERT_EQ(result.status, 0) << c.out << ": " << result.err;
        if (piped) test_support::write_bytes(out, Bytes(result.out.begin(), result.out.end()));
        expect_resolution(test_support::magick_resolution(out), c.want, 0.02,
                          c.action[0] + " " + c.out);
    }
    expect_resolution(test_support::magick_resolution(dir.file("overlay.png")),
                      Resolution{600, 600}, 0.02, "the overlay");
}

}  // namespace
