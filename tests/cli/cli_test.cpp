/*
 * Runs the command-line tool through run_tool and compares exit status, standard output and
 * standard error with exact text. The tests go from the help, through argument errors that must
 * come before the input is read, to the templates read_value and check_number, which are called
 * directly. The bulk of the error cases are rows of one table, walked by a single loop, so a
 * changed message is a changed row. error_report builds the report expected for an error text, and
 * a row may add a reason line that stands before it.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "support/test_support.h"

namespace {

using test_support::error_report;
using test_support::run_tool;

// Splits at newlines, which std::getline drops, so a final newline adds no empty last line:
// "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first argument alone decides: "-h" works with fewer than the three arguments an action
// needs, and the unknown "--bogus" after "--help" raises no error. One run serves as the model,
// and the other runs must print the same bytes.
TEST(CommandLine, HelpIsPrintedWhateverFollows) {
    const auto help = run_tool({"--help"}, "tri");
    // The first element spells out its type because the list's element type is deduced from it;
    // the bare braces after it then convert to the same vector type.
    for (const auto& args :
         {std::vector<std::string>{"-h"}, {"--help", "x", "y", "--bogus"}, {"-h", "x.bmp"}}) {
        const auto result = run_tool(args, "tri");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, help.out) << args[0];
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The second argument of run_tool, "tri", has to show up here as the program name. at(0)
    // throws if the help is empty, where [0] would be undefined behaviour.
    EXPECT_EQ(lines_of(help.out).at(0), "Usage: tri <input_image_path> <output_image_path> PARAMS");
}

// The help tells what the tool does: every action and option, the true defaults and
// ranges, the files it reads and writes, the limits and the exit status.
TEST(CommandLine, HelpIsTrueAndComplete) {
    // Each text is searched for exactly as written. A leading newline ties it to the start of a
    // line and a trailing one to the end, so "\n--sobel-x\n" matches just a line holding nothing
    // else. Rewording or rewrapping the help therefore means changing these texts too.
    const std::string help = run_tool({"--help"}, "tri").out;
    const char* const told[] = {
        // each action at the start of its line, the --align grammar whole
        "\n--align [--plates <layout>] [--trim] [--overlay <file.png>]", "[--subpixel <k>]",
        "[--refine] [--8bit]", "TOP1,TOP2,TOP3:ROWSxCOLS[@LEFT]", ":rgb",
        "[--gray-world | --unsharp | --autocontrast [<fraction>]]", "[--report]\n",
        "\n--gaussian <sigma> [<radius>=trunc(3 x sigma)]\n",
        "\n--gaussian-separable <sigma> [<radius>=trunc(3 x sigma)]\n", "\n--sobel-x\n",
        "\n--sobel-y\n", "\n--unsharp\n", "\n--gray-world\n", "\n--autocontrast [<fraction>=0.0]\n",
        "\n--resize <scale>\n", "\n--canny <threshold1> <threshold2>\n",
        "\n--custom <kernel_string>\n",
        // ranges as the checks apply them, bounds included
        "0.1 <= sigma <= 100", "0 <= fraction <= 0.4", "k >= 0.99999", "both in 0..360",
        // files, formats, limits, status
        "--report", "- reads", "- writes a BMP to standard output", "png:-", "tif:-", "jpg:-",
        "bmp:-", ".png", ".tif", ".tiff", ".jpg", ".jpeg", "PNG", "JPEG", "TIFF", "at most 1 GiB",
        "65500 pixels", "Exit status", "-h", "--version", "radius >= 1", "resolution (DPI)",
        "\n       tri --max-pixels <n> <input_image_path>", "TRICHROME_MAX_PIXELS"};
    for (const char* text : told) EXPECT_NE(help.find(text), std::string::npos) << text;
    // Wordings that must stay out of the help. Two of them contradict texts required above:
    // "[<radius>=1]" against the default trunc(3 x sigma), and "0.1 < sigma < 100" against the
    // bounds being included.
    for (const char* wrong : {"croped", "[<radius>=1]", "0.1 < sigma < 100", "radius = 1,\n"})
        EXPECT_EQ(help.find(wrong), std::string::npos) << wrong;
    for (const std::string& line : lines_of(help)) {
        // The limit of 80 is in bytes, since size() does not count characters; a non-ASCII letter
        // in UTF-8 would use up more than one.
        EXPECT_LE(line.size(), 80u) << line;
        // The test for an empty line must come first, because back() on an empty string is
        // undefined.
        EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
    }
}

// An action needs at least three arguments: input, output and its name. None of the runs here gets
// that far, so the error is about the count and not about a.bmp, which this test does not create.
TEST(CommandLine, TooFewArgumentsBeforeAnythingIsRead) {
    for (const auto& args : {std::vector<std::string>{}, {"a.bmp"}, {"a.bmp", "b.bmp"}}) {
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, error_report("too few arguments for operation"));
    }
}

// The input does not exist, so two errors compete: the unknown action and the unreadable file.
// Getting the first one shows which check runs earlier.
TEST(CommandLine, TheActionIsCheckedBeforeTheInputIsRead) {
    test_support::TempDir dir;
    const std::string missing = dir.file("missing.bmp");
    const auto result = run_tool({missing, dir.file("out.bmp"), "--no-such-action"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_report("unknown action --no-such-action"));
}

// The input is a corrupt file: had it been read, its defect would be the error. So every
// case shows that the arguments are checked before any decoding.
TEST(CommandLine, ArgumentErrorsAreReportedWithStatusOneAndNoOutput) {
    test_support::TempDir dir;
    const std::string input = dir.file("in.bmp");
    const std::string output = dir.file("out.bmp");
    // Four bytes starting with the BMP signature but far shorter than the 14-byte file header, so
    // decoding cannot succeed.
    test_support::write_bytes(input, {'B', 'M', 0, 1});
    // One command line and its failure. args holds what follows the input and output paths, which
    // the loop puts in front. error is the bare text that goes through error_report, and reason is
    // written without program name or newline because the loop adds both.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string reason = "";  // the line before the report, if any
    };
    // Expected where a known --align option comes twice or out of turn, as in "--refine --subpixel
    // 2". A stray value such as the 1 in "--refine 1" gets the same error without this line.
    const std::string order =
        "--align takes its options in this order: [--plates <layout>] [--trim] "
        "[--overlay <file.png>] [--subpixel <k>] [--refine] [--8bit] [--gray-world | --unsharp | "
        "--autocontrast [<fraction>]] [--report]";
    // Rows with two defects pin the order of the checks. "--gaussian 0.05 x" complains about
    // sigma, so the first value is range-checked before the second is parsed. "--canny 5 -1"
    // reports the range of threshold2, so ranges come before the comparison of the thresholds,
    // which is strict: 10 and 10 fail. "--align --autocontrast x 1" reports the count, so that
    // comes before parsing the fraction. "--align --subpixel --unsharp" takes the option name as
    // the number and rejects it.
    const Case cases[] = {
        {{"--help"}, "unknown action --help"},
        {{"--blur"}, "unknown action --blur"},
        {{"--sobel-x", "1"}, "too many arguments for operation"},
        {{"--sobel-y", "1"}, "too many arguments for operation"},
        {{"--unsharp", "1"}, "too many arguments for operation"},
        {{"--gray-world", "1"}, "too many arguments for operation"},
        {{"--resize", "2", "3"}, "too many arguments for operation"},
        {{"--resize"}, "too few arguments for operation"},
        {{"--resize", "abc"}, "bad argument: abc"},
        {{"--custom"}, "too few arguments for operation"},
        {{"--custom", "1,2"}, "Invalid kernel input. Size of both sides must be odd numbers."},
        {{"--custom", "1", "2"}, "too many arguments for operation"},
        {{"--autocontrast", "x"}, "bad argument: x"},
        {{"--autocontrast", "0.41"}, "fraction is too big", "fraction must be within 0..0.4"},
        {{"--autocontrast", "-0.1"}, "fraction is too small", "fraction must be within 0..0.4"},
        {{"--autocontrast", "0.1", "2"}, "too many arguments for operation"},
        {{"--gaussian"}, "too few arguments for operation"},
        {{"--gaussian", "0.05"}, "sigma is too small", "sigma must be within 0.1..100"},
        {{"--gaussian", "100.5"}, "sigma is too big", "sigma must be within 0.1..100"},
        {{"--gaussian", "2", "0"}, "radius is too small", "radius must be at least 1"},
        {{"--gaussian", "2", "1.5"}, "bad argument: 1.5"},
        {{"--gaussian-separable", "2 "}, "bad argument: 2 "},
        {{"--gaussian", "2", "3", "4"}, "too many arguments for operation"},
        {{"--gaussian", "0.05", "x"}, "sigma is too small", "sigma must be within 0.1..100"},
        {{"--gaussian-separable"}, "too few arguments for operation"},
        {{"--gaussian-separable", "2", "0"}, "radius is too small", "radius must be at least 1"},
        {{"--canny", "10", "10"}, "threshold1 must be less than threshold2"},
        {{"--canny", "361", "400"}, "threshold1 is too big", "threshold1 must be within 0..360"},
        {{"--canny", "361", "x"}, "threshold1 is too big", "threshold1 must be within 0..360"},
        {{"--canny", "5", "-1"}, "threshold2 is too small", "threshold2 must be within 0..360"},
        {{"--canny", "5"}, "too few arguments for operation"},
        {{"--canny", "1", "2", "3"}, "too many arguments for operation"},
        {{"--canny", "10", "5"}, "threshold1 must be less than threshold2"},
        {{"--canny", "5", "361"}, "threshold2 is too big", "threshold2 must be within 0..360"},
        {{"--canny", "x", "5"}, "bad argument: x"},
        {{"--align", "--subpixel"}, "Please write sub pixel koefficient. "},
        {{"--align", "--subpixel", "0.5"},
         "subpixel_k is too small",
         "subpixel_k must be at least 0.99999"},
        {{"--align", "--subpixel", "inf"}, "bad argument: inf"},
        {{"--align", "--subpixel", "--unsharp"}, "bad argument: --unsharp"},
        {{"--align", "--subpixel", "2", "1"}, "unknown align option 1"},
        {{"--align", "--subpixel", "2", "--gray-world", "1"}, "too many arguments for operation"},
        {{"--align", "--subpixel", "2", "--autocontrast", "x"}, "bad argument: x"},
        {{"--align", "--subpixel", "2", "--autocontrast", "0.1", "1"},
         "too many arguments for operation"},
        {{"--align", "--subpixel", "2", "--unsharp", "1"}, "too many arguments for operation"},
        {{"--align", "--subpixel", "2", "--blur"}, "unknown align option --blur"},
        {{"--align", "--subpixel", "2", "--autocontrast", "0.5"},
         "fraction is too big",
         "fraction must be within 0..0.4"},
        {{"--align", "--blur"}, "unknown align option --blur"},
        {{"--align", "--gray-world", "1"}, "too many arguments for operation"},
        {{"--align", "--unsharp", "--unsharp"}, "too many arguments for operation", order},
        {{"--align", "--autocontrast", "x", "1"}, "too many arguments for operation"},
        {{"--align", "--autocontrast", "0.1", "1"}, "too many arguments for operation"},
        {{"--align", "--autocontrast", "x"}, "bad argument: x"},
        {{"--align", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         "too many arguments for operation"},
        {{"--align", "--plates"}, "too few arguments for operation"},
        {{"--align", "--plates", "1,2,3"},
         "bad plates layout 1,2,3: --plates takes TOP1,TOP2,TOP3:ROWSxCOLS[@LEFT] or "
         "TOP,LEFT,ROWSxCOLS/TOP,LEFT,ROWSxCOLS/TOP,LEFT,ROWSxCOLS, then :rgb or :bgr if needed"},
        {{"--align", "--overlay", "o.bmp"},
         "--overlay writes a PNG file: give it a name ending in .png"},
        {{"--align", "--overlay", "-"},
         "--overlay writes a PNG file: give it a name ending in .png"},
        {{"--align", "--subpixel", "2", "--trim"}, "too many arguments for operation", order},
        {{"--align", "--refine", "--subpixel", "2"}, "too many arguments for operation", order},
        {{"--align", "--gray-world", "--refine"}, "too many arguments for operation", order},
        {{"--align", "--refine", "--refine"}, "too many arguments for operation", order},
        {{"--align", "--refine", "1"}, "too many arguments for operation"},
        {{"--align", "--8bit", "--refine"}, "too many arguments for operation", order},
        {{"--align", "--gray-world", "--8bit"}, "too many arguments for operation", order},
        {{"--align", "--8bit", "16"}, "too many arguments for operation"},
        {{"--align", "--gray-world", "--subpixel", "2"}, "too many arguments for operation", order},
        {{"--align", "--autocontrast", "--subpixel", "2"},
         "too many arguments for operation",
         order},
        {{"--align", "--report", "--unsharp"}, "--report must be the last argument"},
        {{"--resize", "2", "--report"}, "too many arguments for operation"},
    };
    for (const Case& c : cases) {
        // The row {"--resize", "abc"} becomes: input, output, --resize, abc.
        std::vector<std::string> args = {input, output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(args);
        // The label is the action and its first argument, if there is one, such as "--gaussian
        // 0.05". Rows that differ later on share a label, so the printed error text is needed to
        // tell them apart.
        const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(result.status, 1) << label;
        EXPECT_EQ(result.out, "") << label;
        // Rows without a reason expect the report alone; the others expect a line such as
        // "trichrome: sigma must be within 0.1..100" directly before it.
        const std::string reason = c.reason.empty() ? "" : "trichrome: " + c.reason + "\n";
        EXPECT_EQ(result.err, reason + error_report(c.error)) << label;
        // All rows share one output path, so a file left by one row would make the rows after it
        // fail here as well: look at the first failure.
        EXPECT_FALSE(std::filesystem::exists(output)) << label;
    }
}

// The whole text must be used up by the number. Leading blanks, a plus sign and leading zeros are
// accepted, but a trailing blank is not.
TEST(CommandLine, ReadValueAcceptsExactlyOneNumberOfTheType) {
    EXPECT_EQ(read_value<int>("+7"), 7);
    EXPECT_EQ(read_value<int>("007"), 7);
    EXPECT_EQ(read_value<int>("  -12"), -12);
    // The largest 32-bit int. The list below has its neighbour 2147483648, and -2147483649, one
    // below the smallest, which must be refused and not wrapped or clamped.
    EXPECT_EQ(read_value<int>("2147483647"), 2147483647);
    EXPECT_EQ(read_value<double>("1e3"), 1000.0);
    EXPECT_EQ(read_value<double>(".5"), 0.5);
    EXPECT_EQ(read_value<double>("5."), 5.0);
    // -0.0 == 0.0 holds, so comparing values could not show that the sign was kept.
    EXPECT_TRUE(std::signbit(read_value<double>("-0")));
    // "1.5" and "1e3" are good doubles but not ints: reading just the leading 1 and ignoring the
    // rest would be wrong here.
    for (const char* bad :
         {"", " ", "1.5", "0x10", "1e3", "2147483648", "-2147483649", "7 ", "1 2"}) {
        EXPECT_THROW(read_value<int>(bad), Error) << bad;
    }
    // Words for infinity and NaN and hexadecimal forms are refused although strtod would take
    // them. "1e400" is beyond the largest double, about 1.8e308, and "1e" has no exponent digits.
    for (const char* bad : {"", "inf", "-inf", "nan", "NAN", "infinity", "0x1p3", "1e400", "1e",
                            "1.5x", "1.5 ", "--1", "1e3e3"}) {
        // A try block in place of EXPECT_THROW, so that the message can be compared too.
        // ADD_FAILURE records the failure without throwing an Error, so the handler below does not
        // swallow it.
        try {
            read_value<double>(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("bad argument: ") + bad);
        }
    }
}

// The arguments are name, value, lowest and highest. A value equal to a bound passes, as 0.1 and
// 100.0 do for sigma.
TEST(CommandLine, CheckNumberBoundsAreInclusiveAndTheLowerOneIsTestedFirst) {
    EXPECT_NO_THROW(check_number<double>("sigma", 0.1, 0.1, 100.0));
    EXPECT_NO_THROW(check_number<double>("sigma", 100.0, 0.1, 100.0));
    // Negative zero compares equal to 0.0, so it is not below the lower bound, even though
    // read_value keeps its sign.
    EXPECT_NO_THROW(check_number<double>("fraction", -0.0, 0.0, 0.4));
    try {
        check_number<int>("radius", 0, 1, 0);  // both fail: the lower bound wins
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "radius is too small");
    }
}

}  // namespace
