#include "cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "error.h"
#include "support/test_support.h"

namespace {

using test_support::error_report;
using test_support::run_tool;

const char* const kHelp =
    "where PARAMS are from list:\n"
    "\n"
    "--align [--subpixel <k>] [--gray-world | --unsharp | --autocontrast [<fraction>]]\n"
    "    align images with one of postprocessing functions\n"
    "\n"
    "--gaussian <sigma> [<radius>=1]\n"
    "    gaussian blur of image, 0.1 < sigma < 100, radius = 1, 2, ...\n"
    "\n"
    "--gaussian-separable <sigma> [<radius>=1]\n"
    "    same, but gaussian is separable\n"
    "\n"
    "--sobel-x\n"
    "    Sobel x derivative of image\n"
    "\n"
    "--sobel-y\n"
    "    Sobel y derivative of image\n"
    "\n"
    "--unsharp\n"
    "    sharpen image\n"
    "\n"
    "--gray-world\n"
    "    gray world color balancing\n"
    "\n"
    "--autocontrast [<fraction>=0.0]\n"
    "    autocontrast image. <fraction> of pixels must be croped for robustness\n"
    "\n"
    "--resize <scale>\n"
    "    resize image with factor scale. scale is real number > 0\n"
    "\n"
    "--canny <threshold1> <threshold2>\n"
    "    apply Canny filter to image. threshold1 < threshold2 and both in 0..360\n"
    "\n"
    "--custom <kernel_string>\n"
    "    convolve image with custom kernel, which is given by kernel_string, example:\n"
    "    kernel_string = '1,2,3;4,5,6;7,8,9' defines kernel of size 3\n"
    "\n"
    "[<param>=default_val] means that parameter is optional.\n";

TEST(CommandLine, HelpIsPrintedWhateverFollows) {
    for (const auto& args : {std::vector<std::string>{"--help"}, {"--help", "x", "y", "--bogus"}}) {
        const auto result = run_tool(args, "tri");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(
            result.out,
            std::string("Usage: tri <input_image_path> <output_image_path> PARAMS\n") + kHelp);
        EXPECT_EQ(result.err, "");
    }
}

TEST(CommandLine, TooFewArgumentsBeforeAnythingIsRead) {
    for (const auto& args : {std::vector<std::string>{}, {"a.bmp"}, {"a.bmp", "b.bmp"}}) {
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, error_report("too few arguments for operation"));
    }
}

TEST(CommandLine, TheInputIsReadBeforeTheActionIsExamined) {
    test_support::TempDir dir;
    const std::string missing = dir.file("missing.bmp");
    const auto result = run_tool({missing, dir.file("out.bmp"), "--no-such-action"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_report("Error reading file " + missing));
}

class ArgumentErrors : public ::testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 rng(5);
        save_image(test_support::random_image(12, 12, rng), input());
    }
    std::string input() const { return dir.file("in.bmp"); }
    std::string output() const { return dir.file("out.bmp"); }
    test_support::TempDir dir;
};

TEST_F(ArgumentErrors, EachIsReportedWithStatusOneAndNoOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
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
        {{"--autocontrast", "0.41"}, "fraction is too big"},
        {{"--autocontrast", "-0.1"}, "fraction is too small"},
        {{"--autocontrast", "0.1", "2"}, "too many arguments for operation"},
        {{"--gaussian"}, "too few arguments for operation"},
        {{"--gaussian", "0.05"}, "sigma is too small"},
        {{"--gaussian", "100.5"}, "sigma is too big"},
        {{"--gaussian", "2", "0"}, "radius is too small"},
        {{"--gaussian", "2", "1.5"}, "bad argument: 1.5"},
        {{"--gaussian-separable", "2 "}, "bad argument: 2 "},
        {{"--gaussian", "2", "3", "4"}, "too many arguments for operation"},
        {{"--gaussian", "0.05", "x"}, "sigma is too small"},
        {{"--gaussian-separable"}, "too few arguments for operation"},
        {{"--gaussian-separable", "2", "0"}, "radius is too small"},
        {{"--canny", "10", "10"}, "threshold1 must be less than threshold2"},
        {{"--canny", "361", "400"}, "threshold1 is too big"},
        {{"--canny", "361", "x"}, "threshold1 is too big"},
        {{"--canny", "5", "-1"}, "threshold2 is too small"},
        {{"--canny", "5"}, "too few arguments for operation"},
        {{"--canny", "1", "2", "3"}, "too many arguments for operation"},
        {{"--canny", "10", "5"}, "threshold1 must be less than threshold2"},
        {{"--canny", "5", "361"}, "threshold2 is too big"},
        {{"--canny", "x", "5"}, "bad argument: x"},
        {{"--align", "--subpixel"}, "Please write sub pixel koefficient. "},
        {{"--align", "--subpixel", "0.5"}, "subpixel_k is too small"},
        {{"--align", "--subpixel", "inf"}, "bad argument: inf"},
        {{"--align", "--subpixel", "--unsharp"}, "bad argument: --unsharp"},
        {{"--align", "--subpixel", "2", "1"}, "unknown align option 1"},
        {{"--align", "--subpixel", "2", "--gray-world", "1"}, "too many arguments for operation"},
        {{"--align", "--subpixel", "2", "--autocontrast", "x"}, "bad argument: x"},
        {{"--align", "--subpixel", "2", "--autocontrast", "0.1", "1"},
         "too many arguments for operation"},
        {{"--align", "--subpixel", "2", "--unsharp", "1"}, "too many arguments for operation"},
        {{"--align", "--subpixel", "2", "--blur"}, "unknown align option --blur"},
        {{"--align", "--subpixel", "2", "--autocontrast", "0.5"}, "fraction is too big"},
        {{"--align", "--blur"}, "unknown align option --blur"},
        {{"--align", "--gray-world", "1"}, "too many arguments for operation"},
        {{"--align", "--unsharp", "--unsharp"}, "too many arguments for operation"},
        {{"--align", "--autocontrast", "x", "1"}, "too many arguments for operation"},
        {{"--align", "--autocontrast", "0.1", "1"}, "too many arguments for operation"},
        {{"--align", "--autocontrast", "x"}, "bad argument: x"},
        {{"--align", "1", "2", "3", "4", "5"}, "too many arguments for operation"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {input(), output()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(args);
        const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(result.status, 1) << label;
        EXPECT_EQ(result.out, "") << label;
        EXPECT_EQ(result.err, error_report(c.error)) << label;
        EXPECT_FALSE(std::filesystem::exists(output())) << label;
    }
}

TEST(ReadValue, AcceptsExactlyOneNumberOfTheType) {
    EXPECT_EQ(read_value<int>("+7"), 7);
    EXPECT_EQ(read_value<int>("007"), 7);
    EXPECT_EQ(read_value<int>("  -12"), -12);
    EXPECT_EQ(read_value<int>("2147483647"), 2147483647);
    EXPECT_EQ(read_value<double>("1e3"), 1000.0);
    EXPECT_EQ(read_value<double>(".5"), 0.5);
    EXPECT_EQ(read_value<double>("5."), 5.0);
    EXPECT_TRUE(std::signbit(read_value<double>("-0")));
    for (const char* bad :
         {"", " ", "1.5", "0x10", "1e3", "2147483648", "-2147483649", "7 ", "1 2"}) {
        EXPECT_THROW(read_value<int>(bad), Error) << bad;
    }
    for (const char* bad : {"", "inf", "-inf", "nan", "NAN", "infinity", "0x1p3", "1e400", "1e",
                            "1.5x", "1.5 ", "--1", "1e3e3"}) {
        try {
            read_value<double>(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("bad argument: ") + bad);
        }
    }
}

TEST(CheckNumber, BoundsAreInclusiveAndTheLowerOneIsTestedFirst) {
    EXPECT_NO_THROW(check_number<double>("sigma", 0.1, 0.1, 100.0));
    EXPECT_NO_THROW(check_number<double>("sigma", 100.0, 0.1, 100.0));
    EXPECT_NO_THROW(check_number<double>("fraction", -0.0, 0.0, 0.4));
    try {
        check_number<int>("radius", 0, 1, 0);  // both fail: the lower bound wins
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "radius is too small");
    }
}

}  // namespace
