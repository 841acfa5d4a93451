// Output files in the format their name's extension asks for, read back by
// ImageMagick: PNG and TIFF exactly the BMP's pixels, JPEG close to them at full
// chroma resolution; every other name a BMP as before; failed writes leave nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "error.h"
#include "io.h"
#include "jpeg_writer.h"
#include "png_writer.h"
#include "support/magick.h"
#include "support/scan_maker.h"
#include "support/test_support.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::run_tool;
using test_support::TempDir;
using Bytes = std::vector<uint8_t>;

const std::string kPhoto = test_support::source_path("tests/data/coffee.bmp");

// ImageMagick's decoding of a file: 8-bit red, green, blue per pixel, row by row.
Bytes magick_rgb(const std::string& path) {
    const std::string out = test_support::shell_output("convert '" + path + "' -depth 8 rgb:-");
    return Bytes(out.begin(), out.end());
}

std::string magick_format(const std::string& path, const std::string& format) {
    return test_support::shell_output("identify -format '" + format + "' '" + path + "'");
}

// The bytes a BMP holds for an image: the low 8 bits of each channel.
Bytes bmp_rgb(const std::string& bmp_path) {
    const Image image = load_image(bmp_path);
    Bytes rgb;
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            const Pixel& p = image(i, j);
            rgb.insert(rgb.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)});
        }
    return rgb;
}

// The report of a failed write of `path`, after the line that says why.
std::string write_error(const std::string& path, const std::string& reason) {
    return "trichrome: " + reason + "\n" + test_support::error_report("Error writing file " + path);
}

struct Format {
    const char* extension;
    bool lossless;
};
const Format kFormats[] = {
    {"png", true}, {"tif", true}, {"tiff", true}, {"jpg", false}, {"jpeg", false}};

// The picture through a whole-image action (--gray-world) and through the streamed
// one (--resize), in every format, against the BMP of the same run.
TEST(OutputFormats, EveryFormatHoldsTheBmpPixels) {
    TempDir dir;
    const std::vector<std::vector<std::string>> actions = {{"--gray-world"}, {"--resize", "0.7"}};
    for (const auto& action : actions) {
        std::vector<std::string> args{kPhoto, dir.file("want.bmp")};
        args.insert(args.end(), action.begin(), action.end());
        ASSERT_EQ(run_tool(args).status, 0);
        const Bytes want = bmp_rgb(dir.file("want.bmp"));
        for (const Format& format : kFormats) {
            const std::string out = dir.file(std::string("out.") + format.extension);
            args[1] = out;
            const auto result = run_tool(args);
            ASSERT_EQ(result.status, 0) << out << result.err;
            EXPECT_EQ(result.out + result.err, "");
            const Bytes got = magick_rgb(out);
            ASSERT_EQ(got.size(), want.size()) << out;
            if (format.lossless) {
                EXPECT_TRUE(got == want) << action[0] << " " << out;
                continue;
            }
            // Quality 95 at full chroma resolution: a mean error near 2 on this photo
            // (quality 90 gives 3, chroma subsampling 3.5).
            long total = 0;
            int largest = 0;
            for (std::size_t k = 0; k < got.size(); ++k) {
                const int d = std::abs(got[k] - want[k]);
                total += d;
                largest = std::max(largest, d);
            }
            EXPECT_LT(static_cast<double>(total) / got.size(), 2.5) << action[0] << " " << out;
            EXPECT_LE(largest, 40) << action[0] << " " << out;
        }
    }
}

// Channels outside 0..255 are written as their low 8 bits, as in a BMP.
TEST(OutputFormats, LosslessFormatsWriteTheLowEightBits) {
    TempDir dir;
    Image image(2, 3);
    image(0, 0) = Pixel{256, -1, 300};
    image(0, 2) = Pixel{1, 2, 3};
    image(1, 1) = Pixel{-256, 511, 255};
    Image view = Image(4, 5).submatrix(1, 1, 2, 3);  // a view too: its own pixels
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) view(i, j) = image(i, j);
    const Bytes want = {0, 255, 44, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 255, 255, 0, 0, 0};
    for (const char* name : {"a.png", "a.tif"}) {
        save_image(image, dir.file(name));
        EXPECT_EQ(magick_rgb(dir.file(name)), want) << name;
        save_image(view, dir.file(name));
        EXPECT_EQ(magick_rgb(dir.file(name)), want) << name << " from a view";
    }
}

// The files are what the names promise: 8-bit RGB PNG and TIFF, the TIFF compressed
// losslessly with a predictor; JPEG of quality 95 with every component at full
// resolution (4:4:4).
TEST(OutputFormats, FilesAreEightBitRgbAndJpegIsQuality95Unsubsampled) {
    TempDir dir;
    for (const char* name : {"out.png", "out.tif", "out.jpg"})
        ASSERT_EQ(run_tool({kPhoto, dir.file(name), "--unsharp"}).status, 0) << name;

    const Bytes png = read_bytes(dir.file("out.png"));
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // colour type: RGB
    EXPECT_EQ(png[28], 0);  // not interlaced

    TIFF* tiff = TIFFOpen(dir.file("out.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, predictor = 0;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
    TIFFClose(tiff);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    EXPECT_TRUE(compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW)
        << compression;
    EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);

    EXPECT_EQ(magick_format(dir.file("out.jpg"), "%[jpeg:sampling-factor] %Q %[colorspace]"),
              "1x1,1x1,1x1 95 sRGB");
}

// The extension picks the format whatever its case; every other name is the BMP of
// before, byte for byte.
TEST(OutputFormats, TheExtensionChoosesTheFormatWhateverItsCase) {
    TempDir dir;
    ASSERT_EQ(run_tool({kPhoto, dir.file("want.bmp"), "--gray-world"}).status, 0);
    const Bytes bmp = read_bytes(dir.file("want.bmp"));
    fs::create_directory(dir.file("dir.png"));
    const Bytes png_magic = {0x89, 'P', 'N', 'G'};
    const Bytes tiff_magic = {'I', 'I', 42, 0};
    const Bytes jpeg_magic = {0xFF, 0xD8, 0xFF};
    const struct {
        const char* name;
        const Bytes* magic;  // nullptr: the BMP, whole
    } cases[] = {{"a.PNG", &png_magic},   {"b.Png", &png_magic},    {"c.TIF", &tiff_magic},
                 {"d.TiFf", &tiff_magic}, {"e.JPG", &jpeg_magic},   {"f.JpEg", &jpeg_magic},
                 {"g.bmp", nullptr},      {"h.BMP", nullptr},       {"noextension", nullptr},
                 {"i.txt", nullptr},      {"j.png.bak", nullptr},   {"k.pngx", nullptr},
                 {"l.jp", nullptr},       {"dir.png/out", nullptr}, {".png", nullptr},
                 {"m.", nullptr}};
    for (const auto& c : cases) {
        const std::string out = dir.file(c.name);
        ASSERT_EQ(run_tool({kPhoto, out, "--gray-world"}).status, 0) << c.name;
        const Bytes got = read_bytes(out);
        if (c.magic == nullptr) {
            EXPECT_TRUE(got == bmp) << c.name;
        } else {
            ASSERT_GE(got.size(), c.magic->size()) << c.name;
            EXPECT_TRUE(std::equal(c.magic->begin(), c.magic->end(), got.begin())) << c.name;
        }
    }
}

// Runs the tool with its files limited to `limit` bytes, so that a write fails part
// way; the signal that would end it is ignored, as a full disk gives no signal.
int run_with_file_limit(const std::vector<std::string>& args, rlim_t limit) {
    std::vector<std::string> strings{TRICHROME_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ::signal(SIGXFSZ, SIG_IGN);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(TRICHROME_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A missing directory, a directory in the output's place, and a write that fails
// part way (the file size limit): status 1, the write error, no file left behind
// and an existing file untouched, in every format.
TEST(OutputFormats, FailedWritesLeaveNothingBehind) {
    for (const char* extension : {"bmp", "png", "tif", "jpg"}) {
        TempDir dir;
        const std::string taken = dir.file(std::string("taken.") + extension);
        fs::create_directories(taken + "/inside");
        const std::string missing = dir.file(std::string("no/such/out.") + extension);
        for (const auto& [out, reason] :
             {std::pair{missing, "No such file or directory"}, {taken, "Is a directory"}}) {
            const auto result = run_tool({kPhoto, out, "--gray-world"});
            EXPECT_EQ(result.status, 1) << out;
            EXPECT_EQ(result.err, write_error(out, reason));
            EXPECT_EQ(test_support::names_in(dir.path()),
                      std::set<std::string>{fs::path(taken).filename()});
            EXPECT_EQ(test_support::names_in(taken), std::set<std::string>{"inside"});
        }

        const std::string existing = dir.file(std::string("old.") + extension);
        const Bytes before = {'o', 'l', 'd'};
        test_support::write_bytes(existing, before);
        EXPECT_EQ(run_with_file_limit({kPhoto, existing, "--gray-world"}, 20000), 1) << extension;
        EXPECT_EQ(read_bytes(existing), before) << extension;
        EXPECT_EQ(
            test_support::names_in(dir.path()),
            (std::set<std::string>{fs::path(taken).filename(), fs::path(existing).filename()}))
            << extension;
    }
}

// What the encoders refuse: sides JPEG cannot hold, a sink that fails at once or
// later; a row source that throws passes its exception on (the sanitizer build
// checks that nothing leaks on these paths).
TEST(OutputFormats, EncodersReportFailuresAndPassExceptionsOn) {
    using Encoder =
        bool (*)(int, int, const RgbRowSource&, const ByteSink&, const std::optional<Resolution>&);
    const RgbRowSource grey = [](int, uint8_t* rgb) { std::fill(rgb, rgb + 3 * 300, 128); };
    for (const auto& [name, encode] :
         {std::pair<const char*, Encoder>{"png", write_png_to}, {"jpeg", write_jpeg_to}}) {
        std::size_t total = 0;
        const ByteSink keep = [&](const uint8_t*, std::size_t count) {
            total += count;
            return true;
        };
        EXPECT_TRUE(encode(300, 200, grey, keep, std::nullopt)) << name;
        EXPECT_GT(total, 0u) << name;
        EXPECT_FALSE(encode(0, 200, grey, keep, std::nullopt)) << name;
        for (std::size_t allowed : {std::size_t{0}, total / 2}) {
            std::size_t taken = 0;
            const ByteSink failing = [&](const uint8_t*, std::size_t count) {
                taken += count;
                return taken <= allowed;
            };
            EXPECT_FALSE(encode(300, 200, grey, failing, std::nullopt)) << name << " " << allowed;
        }
        const RgbRowSource throwing = [](int row, uint8_t* rgb) {
            if (row == 100) throw Error("row failed");
            std::fill(rgb, rgb + 3 * 300, 7);
        };
        EXPECT_EQ(test_support::error_of([&] { encode(300, 200, throwing, keep, std::nullopt); }),
                  "row failed")
            << name;
    }
    const RgbRowSource one = [](int, uint8_t* rgb) { std::fill(rgb, rgb + 3, 1); };
    const ByteSink ignore = [](const uint8_t*, std::size_t) { return true; };
    EXPECT_FALSE(write_jpeg_to(65501, 1, one, ignore, std::nullopt));
    EXPECT_FALSE(write_jpeg_to(1, 65501, one, ignore, std::nullopt));

    TempDir dir;
    const std::string path = dir.file("wide.jpg");
    EXPECT_EQ(test_support::error_of([&] { save_image(Image(1, 65501), path); }),
              "Error writing file " + path);
    EXPECT_TRUE(test_support::names_in(dir.path()).empty());
}

// The 16-bit greyscale layout that the scan generator writes, sample for sample as
// ImageMagick reads it; its levels agree with the 8-bit scan's.
TEST(OutputFormats, SixteenBitGreyTiffHoldsEverySample) {
    TempDir dir;
    const Image photo = load_image(test_support::source_path("tests/data/astronaut.bmp"));
    ScanOptions options;
    options.seed = 5;
    ScanPainter painter(photo, options);
    const TiffLayout layout{painter.n_cols(), painter.n_rows(), 1, 16, false, std::nullopt};
    std::vector<uint16_t> want;
    std::vector<double> levels(static_cast<std::size_t>(layout.width));
    const std::string path = dir.file("scan.tif");
    ASSERT_TRUE(write_file_atomically(path, [&](int fd) {
        return write_tiff_to(fd, layout, [&](int, uint8_t* samples) {
            painter.next_row(levels.data());
            for (int j = 0; j < layout.width; ++j) {
                want.push_back(static_cast<uint16_t>(level_16(levels[j])));
                std::memcpy(samples + 2 * j, &want.back(), 2);
            }
        });
    }));
    const std::string got =
        test_support::shell_output("convert '" + path + "' -depth 16 -endian LSB gray:-");
    ASSERT_EQ(got.size(), 2 * want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);

    const Image scan8 = make_scan(photo, options);
    ASSERT_EQ(scan8.n_rows * scan8.n_cols, static_cast<int>(want.size()));
    int largest = 0;
    for (int i = 0; i < scan8.n_rows; ++i)
        for (int j = 0; j < scan8.n_cols; ++j) {
            const int wide = want[static_cast<std::size_t>(i) * scan8.n_cols + j];
            largest = std::max(largest, std::abs(scan8(i, j).r * 257 - wide));
        }
    EXPECT_LE(largest, 129);  // half a step of the 8-bit scale
}

}  // namespace
