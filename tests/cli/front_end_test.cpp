// What a user sees of the front end around the actions: where each line goes, which
// output names get which format, and which are refused before any work.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::error_report;
using test_support::run_tool;

// A global whose initialiser calls a function runs before the tests start, so source_path must not
// rely on globals of other source files being ready. The tests use this image as input and write
// their results elsewhere.
const std::string kPhoto = test_support::source_path("tests/data/coffee.bmp");

// The format of encoded bytes, by their first ones.
std::string format_of(const std::string& bytes) {
    // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
    // test. Input shorter than the signature simply does not match.
    if (bytes.rfind("BM", 0) == 0) return "BMP";
    if (bytes.rfind("\x89PNG\r\n\x1A\n", 0) == 0) return "PNG";
    if (bytes.rfind("\xFF\xD8\xFF", 0) == 0) return "JPEG";
    // A TIFF file opens with II for little-endian or MM for big-endian data. The length 4 is given
    // because the signatures contain a zero byte: without it "MM\0*" would shrink to "MM" and
    // match too much.
    if (bytes.rfind(std::string("II*\0", 4), 0) == 0 ||
        bytes.rfind(std::string("MM\0*", 4), 0) == 0)
        return "TIFF";
    // Equal to none of the format names the tests expect, so unrecognised or empty output fails
    // the comparison.
    return "?";
}

// Built from the iterator range, so zero bytes inside an image are kept and the result can be
// compared directly with the captured standard output.
std::string text_of(const std::string& path) {
    const auto bytes = test_support::read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The extension is matched whole and without regard to case: "o.Jpg" gives JPEG, but "o.jpgg" is
// unknown. An unknown extension still succeeds with status 0 and writes BMP, with a warning; a
// name with no extension gets BMP silently.
TEST(FrontEnd, EachOutputNameGetsItsFormatOrAWarning) {
    struct Case {
        const char* name;
        const char* format;
        bool warned;
    };
    const Case cases[] = {
        {"o.bmp", "BMP", false},  {"o", "BMP", false},       {"o.PNG", "PNG", false},
        {"o.tif", "TIFF", false}, {"o.tiff", "TIFF", false}, {"o.jpeg", "JPEG", false},
        {"o.Jpg", "JPEG", false}, {"o.jpgg", "BMP", true},   {"o.data", "BMP", true},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const std::string out = dir.file(c.name);
        const auto result = run_tool({kPhoto, out, "--gray-world"});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        // The warning quotes the full path, not just the name in the table, and must be all there
        // is on standard error.
        EXPECT_EQ(result.err, c.warned ? "trichrome: writing BMP to '" + out +
                                             "': unknown extension (.png, .tif, .tiff, .jpg, "
                                             ".jpeg write those formats)\n"
                                       : "")
            << c.name;
        EXPECT_EQ(format_of(text_of(out)), c.format) << c.name;
    }
}

// Refused before the input is read: the input is a corrupt file whose defect would
// otherwise be the error.
TEST(FrontEnd, OutputsInOtherImageFormatsAreRefusedBeforeAnyWork) {
    test_support::TempDir dir;
    const std::string broken = dir.file("broken.bmp");
    test_support::write_bytes(broken, {'B', 'M', 0, 1});
    // ".GIF" is in upper case to show that the refusal ignores case too.
    for (const char* extension : {".webp", ".GIF", ".avif", ".heic", ".jxl", ".jp2", ".ppm", ".pgm",
                                  ".pnm", ".exr", ".ico"}) {
        const std::string out = dir.file(std::string("o") + extension);
        std::string lower = extension;
        // The reason line gives the extension in lower case, ".gif" for ".GIF", while the report
        // keeps the path as typed. The cast to unsigned char matters because tolower is undefined
        // for negative values other than EOF.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto result = run_tool({broken, out, "--gray-world"});
        EXPECT_EQ(result.status, 1) << extension;
        EXPECT_EQ(result.out, "") << extension;
        EXPECT_EQ(result.err, "trichrome: '" + lower +
                                  "' names an image format this tool does not write (it "
                                  "writes .bmp, .png, .tif, .tiff, .jpg and .jpeg)\n" +
                                  error_report("Error writing file " + out))
            << extension;
        EXPECT_FALSE(fs::exists(out)) << extension;
    }
}

TEST(FrontEnd, StandardOutputTakesTheFormatItIsNamedWith) {
    // The first pair is spelled out so that the list's type can be deduced. A bare "-" means BMP,
    // and the prefix before ":-" ignores case, as "PNG:-" shows.
    for (const auto& [name, format] : {std::pair{"-", "BMP"},
                                       {"bmp:-", "BMP"},
                                       {"png:-", "PNG"},
                                       {"tif:-", "TIFF"},
                                       {"jpg:-", "JPEG"},
                                       {"PNG:-", "PNG"}}) {
        const auto result = run_tool({kPhoto, name, "--gray-world"});
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        EXPECT_EQ(format_of(result.out), format) << name;
    }
    // The same bytes as a file of that format.
    test_support::TempDir dir;
    // ASSERT and not EXPECT: without the file there would be nothing for the next line to compare.
    ASSERT_EQ(run_tool({kPhoto, dir.file("o.png"), "--gray-world"}).status, 0);
    // Two separate runs must agree byte for byte, so the encoder's output may not depend on the
    // time or on the output's name.
    EXPECT_EQ(run_tool({kPhoto, "png:-", "--gray-world"}).out, text_of(dir.file("o.png")));
}

// Standard output carries data only; every other line goes to standard error, each
// starting with the program's name, and the report comes last.
TEST(FrontEnd, ReasonsAndWarningsGoToStandardErrorWithTheProgramName) {
    test_support::TempDir dir;
    const std::string missing = dir.file("missing.png");
    const std::string out = dir.file("o.bmp");
    // Too small for a radius of 3 or a kernel of 7 columns: the failed access tells where.
    const std::string tiny = dir.file("tiny.bmp");
    // Two rows by two columns, while a radius of 3 spans 2 x 3 + 1 = 7 columns, the same width as
    // the custom kernel below.
    save_image(test_support::grey_image({{1, 2}, {3, 4}}), tiny);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Here err is the complete expected text, program name and newlines included. "--resize 0" has
    // a report but no reason line. Both rows with the tiny image expect the same position, though
    // one gets there by --gaussian and the other by --custom.
    const Case cases[] = {
        {{missing, out, "--align", "--report"},
         "trichrome: No such file or directory\n" + error_report("Error reading file " + missing)},
        {{missing, "-", "--unsharp"},
         "trichrome: No such file or directory\n" + error_report("Error reading file " + missing)},
        {{kPhoto, dir.file("none/o.png"), "--unsharp"},
         "trichrome: No such file or directory\n" +
             error_report("Error writing file " + dir.file("none/o.png"))},
        {{kPhoto, out, "--canny", "5", "400"},
         "trichrome: threshold2 must be within 0..360\n" + error_report("threshold2 is too big")},
        {{kPhoto, out, "--resize", "0"}, error_report("scale is too small")},
        {{tiny, out, "--gaussian", "1", "3"},
         "trichrome: rows = 0, cols = -1, prows = 0, pcols = 0\n" +
             error_report("Out of bounds. Operator ().")},
        {{tiny, "-", "--custom", "0,0,0,1,0,0,0"},
         "trichrome: rows = 0, cols = -1, prows = 0, pcols = 0\n" +
             error_report("Out of bounds. Operator ().")},
    };
    for (const Case& c : cases) {
        const auto result = run_tool(c.args);
        // Index 2 is the action, after input and output, so a row must have at least three
        // arguments.
        EXPECT_EQ(result.status, 1) << c.args[2];
        // This also covers the rows whose output is "-": a failed run must not leave part of an
        // image on standard output.
        EXPECT_EQ(result.out, "") << c.args[2];
        EXPECT_EQ(result.err, c.err) << c.args[2];
    }
}

}  // namespace
