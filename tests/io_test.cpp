/*
 * Exercises image files from both ends: what save_image writes, what load_image and decode_image
 * accept, and what the command-line tool leaves on disk when a run fails. Small builders describe
 * valid BMPs of each family as BmpFields or bytes, and hostile_files breaks copies of them. A
 * separate test decodes the unbroken files, so that a rejection can be put down to the damage.
 * Between these stand tests of the channel clamps and of the reduction of 16-bit rows to 8 bits.
 */
#include "io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "cpu_dispatch.h"
#include "error.h"
#include "sample_levels.h"
#include "support/bmp_builder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::BmpFields;
using test_support::build_bmp;
using test_support::error_report;
using test_support::names_in;
using test_support::put_le;
using test_support::run_tool;
using Bytes = std::vector<uint8_t>;

TEST(Io, SaveWritesTheLowEightBitsOfEachChannelAsTwentyFourBits) {
    test_support::TempDir dir;
    const std::string path = dir.file("out.bmp");
    Image image(2, 3);
    // Masking with 0xFF wraps instead of clamping: 256 becomes 0, -1 becomes 255 and 300 becomes
    // 44. Pixels left unset here must read back as the default Pixel.
    image(0, 0) = Pixel{256, -1, 300};
    image(0, 2) = Pixel{1, 2, 3};
    image(1, 1) = Pixel{-256, 511, 255};
    save_image(image, path);

    const Bytes bytes = test_support::read_bytes(path);
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);  // 9 bytes a row, padded to 12
    EXPECT_EQ(bytes[28], 24);
    EXPECT_EQ(bytes[10], 54);
    // Top row is stored last: B, G, R.
    EXPECT_EQ(Bytes(bytes.begin() + 66, bytes.begin() + 69), (Bytes{44, 255, 0}));

    const Image loaded = load_image(path);
    Image want(2, 3);
    want(0, 0) = Pixel{0, 255, 44};
    want(0, 2) = Pixel{1, 2, 3};
    want(1, 1) = Pixel{0, 255, 255};
    std::string where;
    EXPECT_TRUE(test_support::same_pixels(loaded, want, &where)) << where;
}

TEST(Io, SavedPhotographSurvivesARoundTripWithItsPixelBytes) {
    test_support::TempDir dir;
    const std::string source = test_support::source_path("tests/data/coffee.bmp");
    const Image photo = load_image(source);
    EXPECT_EQ(photo.n_rows, 400);
    EXPECT_EQ(photo.n_cols, 600);
    save_image(photo, dir.file("copy.bmp"));
    const Bytes original = test_support::read_bytes(source);
    const Bytes copy = test_support::read_bytes(dir.file("copy.bmp"));
    ASSERT_EQ(copy.size(), original.size());
    // Headers may differ between the two files; everything from byte 54 on, row padding included,
    // must not.
    EXPECT_TRUE(std::equal(copy.begin() + 54, copy.end(), original.begin() + 54));
}

// A view is written as the pixels it shows, not the rows of its storage.
TEST(Io, SavedViewIsWrittenAsItsOwnPixels) {
    test_support::TempDir dir;
    std::mt19937 rng(3);
    const Image whole = test_support::random_image(9, 11, rng, -300, 600);
    const Image view = whole.submatrix(2, 3, 5, 7);
    save_image(view, dir.file("view.bmp"));
    // The deep copy gives the expected image its own storage, so masking it below leaves the view
    // and the whole image as they were. Negative channels wrap as in two's complement: -300 & 0xFF
    // is 212.
    Image want = view.deep_copy();
    for (int i = 0; i < want.n_rows; ++i)
        for (int j = 0; j < want.n_cols; ++j) {
            Pixel& p = want(i, j);
            p = Pixel{p.r & 0xFF, p.g & 0xFF, p.b & 0xFF};
        }
    std::string where;
    EXPECT_TRUE(test_support::same_pixels(load_image(dir.file("view.bmp")), want, &where)) << where;
}

TEST(Io, SavingAnImageWithoutPixelsIsAWriteError) {
    test_support::TempDir dir;
    for (const auto& [rows, cols] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
        const std::string path = dir.file("empty.bmp");
        try {
            save_image(Image(rows, cols), path);
            // Records the failure without leaving the test, so the other sizes are still tried.
            ADD_FAILURE() << rows << "x" << cols << " was saved";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Error writing file " + path);
        }
        // Looks at the whole directory, so a leftover under any other name is caught as well.
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

TEST(Io, CheckImageOutOfBandsClampsInPlaceThroughSharedStorage) {
    Image image(1, 2);
    image(0, 0) = Pixel{300, -5, 128};
    image(0, 1) = Pixel{255, 0, 256};
    // Copying an Image shares its pixels, so clamping one is seen through the other. A caller that
    // needs the unclamped values must take a deep copy first.
    Image alias = image;
    CheckImageOutOfBands(image);
    EXPECT_EQ(alias(0, 0), (Pixel{255, 0, 128}));
    EXPECT_EQ(alias(0, 1), (Pixel{255, 0, 255}));
}

TEST(Io, CutOutOfBandOnDoublesTestsTheUpperSideAt256) {
    struct Case {
        Scopes scopes;
        double want[3];
    };
    for (const Case& c :
         {Case{PIXEL_OUTOFBANDS, {255.5, 255.0, 0.0}}, Case{PIXEL_OVERFLOW, {255.5, 255.0, -0.5}},
          Case{PIXEL_UNDERFLOW, {255.5, 256.0, 0.0}}}) {
        // 255.5 is above 255 but below the limit of 256, so no scope changes it; only 256.0 is
        // brought down to 255. The values are set afresh for each case because the call overwrites
        // them.
        double r = 255.5, g = 256.0, b = -0.5;
        CutOutOfBand(r, g, b, c.scopes);
        EXPECT_EQ(r, c.want[0]);
        EXPECT_EQ(g, c.want[1]);
        EXPECT_EQ(b, c.want[2]);
    }
}

// Every value a channel may hold around and within 0..65535, in rows of every length
// against the vector width (the last pixels go one channel at a time).
TEST(Io, ReducedRowIsEachSampleLevel) {
    // The extremes come first, then every value from just below 0 to just above 65535.
    std::vector<int> values = {INT_MIN, -65536, INT_MAX, 65536 * 2};
    for (int v = -3; v <= 65538; ++v) values.push_back(v);
    std::vector<Pixel> deep;
    // Takes only whole triples: 65546 values make 21848 pixels, and the last two, 65537 and 65538,
    // are left over. 65536 is still included.
    for (std::size_t k = 0; k + 2 < values.size(); k += 3)
        deep.push_back(Pixel{values[k], values[k + 1], values[k + 2]});
    // The reference result for one channel. Clamping has to come before the cast, since a negative
    // value turned unsigned would become huge rather than 0.
    const auto level = [](int v) {
        return static_cast<int>(sample_level(static_cast<unsigned>(std::clamp(v, 0, 65535)), 16));
    };
    for (const cpu_dispatch::Level in_use : cpu_dispatch::levels()) {
        // Keeps the level that was in use before, to be put back once this one has been tried.
        const cpu_dispatch::Level best = cpu_dispatch::use_level(in_use);
        // The full row spends nearly all its pixels in the vector loop; the short counts leave few
        // or none for it and so test the tail.
        for (const int count : {static_cast<int>(deep.size()), 1, 2, 5}) {
            std::vector<Pixel> levels(static_cast<std::size_t>(count));
            reduce_row_to_8_bits(deep.data(), count, levels.data());
            for (int j = 0; j < count; ++j) {
                const Pixel& p = deep[static_cast<std::size_t>(j)];
                ASSERT_EQ(levels[static_cast<std::size_t>(j)],
                          (Pixel{level(p.r), level(p.g), level(p.b)}))
                    << "level " << in_use << ", pixel " << j << " of " << count;
            }
        }
        cpu_dispatch::use_level(best);
    }
}

// A small valid file of each family, for the broken variants below.
Bytes plain_24() {  // 3 x 3, 12-byte rows with 3 bytes of padding
    // Three rows of 12 bytes after 54 bytes of headers make a file of 90 bytes; the cuts and
    // offsets in hostile_files depend on that size.
    BmpFields f;
    f.width = 3;
    f.height = 3;
    f.pixels.assign(36, 0x80);
    return build_bmp(f);
}

// Returned as fields rather than bytes, so that callers can damage one before it is built. Four
// 8-bit pixels fill a row without padding, and every pixel uses palette entry 1, the last of two.
BmpFields paletted_8() {
    BmpFields f;
    f.bits = 8;
    f.width = 4;
    f.height = 2;
    f.colours_used = 2;
    f.palette = {{1, 2, 3}, {4, 5, 6}};
    f.pixels.assign(8, 1);
    return f;
}

// Masks go in red, green, blue order. With red at 0xF800, a green of 0x0FE0 overlaps it in bit 11,
// 0x05E0 has a hole at bit 9, and 0x1F800 needs a seventeenth bit.
BmpFields bitfields_16(std::vector<uint32_t> masks) {
    BmpFields f;
    f.bits = 16;
    f.compression = 3;
    f.width = 2;
    f.height = 2;
    f.masks = std::move(masks);
    f.pixels.assign(8, 0x55);
    return f;
}

// The stream replaces the pixel bytes of paletted_8 and keeps its two-colour palette. It is made
// of pairs: a count and an index, or 0 followed by 0 for end of row, 1 for end of bitmap, 2 for a
// delta, and 3 or more for that many literal indices. So 05 01 asks for five pixels, one too many
// for a row of four.
BmpFields rle8(int width, int height, Bytes stream) {
    BmpFields f = paletted_8();
    f.compression = 1;
    f.width = width;
    f.height = height;
    f.pixels = std::move(stream);
    return f;
}

// Takes the bytes by value and returns the changed copy, so one good file can serve many variants
// and calls can be nested to change two fields.
Bytes with(Bytes bytes, std::size_t at, uint32_t value, int size) {
    put_le(bytes, at, value, size);
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Lets a table entry alter a field or two of a valid description in place, before the file is
// built.
BmpFields changed(BmpFields f, const std::function<void(BmpFields&)>& change) {
    change(f);
    return f;
}

// The name appears only in failure messages; it may hold spaces or slashes and is not used as a
// file name.
struct Hostile {
    const char* name;
    Bytes bytes;
};

std::vector<Hostile> hostile_files() {
    // A cut at 86 leaves 8 bytes of the last row, which starts at 78. Its three pixels need 9, so
    // real pixel data is lost and not just padding.
    const Bytes good = plain_24();  // pixel data at 54..89
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                       'R',  0,   0,   0,   2,    0,    0,    0,    2, 8, 2, 0,  0,   0,   0x12};
    // The declared picture needs 30,000,000,000 bytes, while 46 follow the headers.
    Bytes huge(100, 0);  // 100 bytes that declare 100000 x 100000 pixels
    huge[0] = 'B';
    huge[1] = 'M';
    put_le(huge, 10, 54, 4);
    put_le(huge, 14, 40, 4);
    put_le(huge, 18, 100000, 4);
    put_le(huge, 22, 100000, 4);
    put_le(huge, 26, 1, 2);
    put_le(huge, 28, 24, 2);
    // Numbers are chosen to sit right at a limit where they can: an offset of 91 is one past the
    // 90-byte file, and four rows need 48 bytes where 36 exist. 0x10000 squared is 2^32, which is
    // 0 in 32 bits and would look like an empty picture. The run of 0x49, or 73, pixels overshoots
    // a 70-pixel row even after padding to 72.
    return {
        {"empty file", {}},
        {"only the signature", {'B', 'M'}},
        {"file header only", cut(good, 14)},
        {"info header cut short", cut(good, 30)},
        {"12-byte header cut short",
         cut(build_bmp(changed({}, [](BmpFields& f) { f.info_size = 12; })), 20)},
        {"pixel data absent", cut(good, 54)},
        {"pixel data cut in the first row", cut(good, 60)},
        {"pixel data cut in the last row", cut(good, 86)},
        {"wrong signature", with(good, 0, 'M' | 'B' << 8, 2)},
        {"PNG renamed", png},
        {"zero width", with(good, 18, 0, 4)},
        {"negative width", with(good, 18, static_cast<uint32_t>(-3), 4)},
        {"zero height", with(good, 22, 0, 4)},
        {"height INT_MIN", with(good, 22, static_cast<uint32_t>(INT_MIN), 4)},
        {"more rows than the file holds", with(good, 22, 4, 4)},
        {"top-down, more rows than the file holds", with(good, 22, static_cast<uint32_t>(-4), 4)},
        {"absurd size in 100 bytes", huge},
        {"width x height wraps in 32 bits", with(with(good, 18, 0x10000, 4), 22, 0x10000, 4)},
        {"offset past the end", with(good, 10, 91, 4)},
        {"offset far past the end", with(good, 10, 0xFFFFFFFF, 4)},
        {"offset inside the headers", with(good, 10, 20, 4)},
        {"planes 0", with(good, 26, 0, 2)},
        {"planes 2", with(good, 26, 2, 2)},
        {"0 bits per pixel", with(good, 28, 0, 2)},
        {"2 bits per pixel", with(good, 28, 2, 2)},
        {"48 bits per pixel", with(good, 28, 48, 2)},
        {"info header size 0", with(good, 14, 0, 4)},
        {"info header size 64", with(good, 14, 64, 4)},
        {"info header size past the end", with(good, 14, 0xFFFFFF00, 4)},
        {"JPEG compression", with(good, 30, 4, 4)},
        {"unknown compression", with(good, 30, 7, 4)},
        {"RLE8 at 24 bits", with(good, 30, 1, 4)},
        {"palette larger than the depth allows",
         build_bmp(changed(paletted_8(), [](BmpFields& f) { f.colours_used = 257; }))},
        {"palette larger than the file",
         build_bmp(changed(paletted_8(), [](BmpFields& f) { f.colours_used = 200; }))},
        {"palette running into the pixel data",
         build_bmp(changed(paletted_8(), [](BmpFields& f) { f.pixel_offset = 54 + 4; }))},
        {"no palette at all", build_bmp(changed(paletted_8(),
                                                [](BmpFields& f) {
                                                    // In this format a count of 0 at 8 bits stands for
                                                    // the full 256 entries, so the entries themselves
                                                    // must be removed too; the file then has no room for
                                                    // the 1024 bytes implied.
                                                    f.colours_used = 0;
                                                    f.palette.clear();
                                                }))},
        {"zero mask", build_bmp(bitfields_16({0xF800, 0, 0x001F}))},
        {"overlapping masks", build_bmp(bitfields_16({0xF800, 0x0FE0, 0x001F}))},
        {"split mask", build_bmp(bitfields_16({0xF800, 0x05E0, 0x001F}))},
        {"mask wider than the pixel", build_bmp(bitfields_16({0x1F800, 0x07E0, 0x001F}))},
        {"masks cut short", cut(build_bmp(bitfields_16({0xF800, 0x07E0, 0x001F})), 60)},
        {"bitfields at 8 bits",
         build_bmp(changed(paletted_8(), [](BmpFields& f) { f.compression = 3; }))},
        {"RLE8 run past the end of a row", build_bmp(rle8(4, 2, {0x05, 0x01, 0x00, 0x01}))},
        {"RLE8 run past the padding of a 70-pixel row",
         build_bmp(rle8(70, 1, {0x49, 0x01, 0x00, 0x01}))},
        {"OS/2 2.x Huffman compression", build_bmp(changed(paletted_8(),
                                                           [](BmpFields& f) {
                                                               // The header size decides what compression 3 means:
                                                               // bit masks with the usual header, Huffman coding
                                                               // with the 64-byte one.
                                                               f.info_size = 64;
                                                               f.compression = 3;
                                                           }))},
        {"RLE8 run above the top row",
         build_bmp(rle8(4, 1, {0x04, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01}))},
        {"RLE8 delta out of the picture",
         build_bmp(rle8(4, 2, {0x00, 0x02, 0x00, 0x02, 0x00, 0x01}))},
        {"RLE8 delta past the row end",
         build_bmp(rle8(4, 2, {0x00, 0x02, 0x05, 0x00, 0x00, 0x01}))},
        {"RLE8 without end of bitmap", build_bmp(rle8(4, 2, {0x04, 0x01, 0x00, 0x00}))},
        {"RLE8 absolute run cut short", build_bmp(rle8(4, 2, {0x00, 0x04, 0x01, 0x01}))},
        {"RLE8 too short for its picture", build_bmp(rle8(30000, 30000, {0x00, 0x01}))},
        {"RLE8 top-down", build_bmp(rle8(4, -2, {0x00, 0x01}))},
    };
}

TEST(Io, HostileFilesEachEndWithAReadErrorAndNoOutput) {
    test_support::TempDir dir;
    const std::string out = dir.file("out.bmp");
    std::vector<std::pair<std::string, std::string>> inputs;  // name, path
    // Files are numbered because some names, such as the OS/2 one, contain a slash.
    int k = 0;
    for (const auto& h : hostile_files()) {
        const std::string path = dir.file("hostile" + std::to_string(k++) + ".bmp");
        test_support::write_bytes(path, h.bytes);
        inputs.emplace_back(h.name, path);
    }
    // These two fail on opening or reading the path, before there are any bytes to decode, and
    // must end in the same report.
    inputs.emplace_back("a directory", dir.path().string());
    inputs.emplace_back("a missing file", dir.file("missing.bmp"));
    for (const auto& [name, path] : inputs) {
        // A valid action is given, so the input is the only reason for the run to fail.
        const auto result = run_tool({path, out, "--sobel-x"});
        EXPECT_EQ(result.status, 1) << name;
        // One line saying why, before the report.
        const auto said = test_support::split_reason(result.err);
        EXPECT_FALSE(said.reason.empty()) << name << ": " << result.err;
        EXPECT_EQ(said.rest, error_report("Error reading file " + path)) << name;
        EXPECT_EQ(result.out, "") << name;
        // All inputs share one output path, so a file left by any run would show up here.
        EXPECT_FALSE(fs::exists(out)) << name;
    }
}

TEST(Io, HostileFilesStartFromValidFiles) {
    // The table is only meaningful if the files it breaks are read when intact.
    for (const Bytes& bytes :
         {plain_24(), build_bmp(paletted_8()), build_bmp(bitfields_16({0xF800, 0x07E0, 0x001F})),
          build_bmp(rle8(4, 2, {0x04, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01}))}) {
        Image image;
        std::string reason;
        // Decodes in memory, without the tool or the disk. Only acceptance is checked here, not
        // the pixels.
        EXPECT_TRUE(decode_image(bytes.data(), bytes.size(), image, reason)) << reason;
    }
}

TEST(Io, FailedRunsLeaveAnExistingOutputUntouched) {
    test_support::TempDir dir;
    const std::string in = dir.file("in.bmp");
    const std::string out = dir.file("out.bmp");
    test_support::write_bytes(in, plain_24());
    const Bytes before = {'o', 'l', 'd'};
    // The input is valid, so these runs fail because of their action arguments.
    for (const auto& args : {std::vector<std::string>{"--custom", "1,2"},
                             {"--gaussian", "0.05"},
                             {"--no-such-action"}}) {
        // Written again on each pass, so that every case starts from the same old content.
        test_support::write_bytes(out, before);
        std::vector<std::string> argv{in, out};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = run_tool(argv);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(test_support::read_bytes(out), before) << args[0];
        // The exact set of names also rules out a temporary file left beside the output.
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.bmp", "out.bmp"})) << args[0];
    }
}

TEST(Io, WriteErrorsLeaveNoFileBehind) {
    test_support::TempDir dir;
    const std::string in = dir.file("in.bmp");
    test_support::write_bytes(in, plain_24());
    // A missing directory, and an existing directory in the output's place.
    fs::create_directory(dir.file("taken.bmp"));
    // The entry makes the directory non-empty, so it cannot simply be replaced, and its survival
    // is checked at the end.
    fs::create_directory(dir.file("taken.bmp/inside"));
    for (const auto& [out, reason] :
         {std::pair{dir.file("no/such/dir/out.bmp"), "trichrome: No such file or directory\n"},
          {dir.file("taken.bmp"), "trichrome: Is a directory\n"}}) {
        const auto result = run_tool({in, out, "--gray-world"});
        EXPECT_EQ(result.status, 1) << out;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, reason + error_report("Error writing file " + out));
        // The first case must not create the missing parent directories either: "no" would appear
        // in this set.
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.bmp", "taken.bmp"}));
        EXPECT_EQ(names_in(dir.file("taken.bmp")), (std::set<std::string>{"inside"}));
    }
}

}  // namespace
