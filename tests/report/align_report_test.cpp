// --align --report and the poor-match warning, through the built tool.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "io.h"
#include "resize.h"
#include "support/scan_maker.h"
#include "support/test_support.h"

namespace {

using test_support::json_number;
using test_support::read_bytes;
using test_support::run_tool;
using test_support::RunResult;

// Begins with the parenthesis that closes the score and ends with the newline, so what stands
// between the opening text and this tail is the score alone.
const char* const kWarningTail =
    "): if this is a three-plate scan, say where its plates lie with --plates\n";

using test_support::error_report;

// A scan of the coffee photograph whose plates 2 and 3 are moved by (4, -3) and (9, 2).
std::string make_test_scan(const test_support::TempDir& dir) {
    // The matcher has to undo these moves, so the shifts expected in the report are their
    // negatives: (4, -3) for plate 2 comes back as (-4, 3).
    ScanOptions options;
    options.plate2_rows = 4;
    options.plate2_cols = -3;
    options.plate3_rows = 9;
    options.plate3_cols = 2;
    const Image photo = resize(load_image(test_support::source_path("tests/data/coffee.bmp")), 0.7);
    const std::string path = dir.file("scan.bmp");
    save_image(make_scan(photo, options), path);
    return path;
}

// Runs the tool twice per case on the same scan and the same output path, first without and then
// with --report. The first run fixes the picture; the second must leave it unchanged and put
// nothing but the JSON on standard output.
TEST(AlignReport, TellsWhatWasFoundOnAScanWithKnownShifts) {
    test_support::TempDir dir;
    const std::string scan = make_test_scan(dir);
    const Image input = load_image(scan);
    struct Case {
        std::vector<std::string> options;
        // Matching grid steps per input pixel: the k given to --subpixel, or 1 without it. The
        // shift steps, the reported factor and the scale of the last pyramid level are all checked
        // against it.
        double grid;
        // The exact JSON text of the finishing filter, spaces included, because it is searched for
        // as a string and not parsed.
        std::string finishing;
    };
    const std::vector<Case> cases = {
        {{}, 1, "{\"name\": \"none\"}"},
        {{"--gray-world"}, 1, "{\"name\": \"gray-world\"}"},
        {{"--subpixel", "2", "--autocontrast", "0.1"},
         2,
         "{\"name\": \"autocontrast\", \"fraction\": 0.1}"},
    };
    for (const Case& c : cases) {
        // The option counts are 0, 1 and 4, so the number alone tells which case failed.
        SCOPED_TRACE(c.options.size());
        const std::string out = dir.file("out.bmp");
        std::vector<std::string> args = {scan, out, "--align"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult plain = run_tool(args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, "");
        EXPECT_EQ(plain.err, "");
        // Has to be read before the second run, which writes to the same path.
        const std::vector<uint8_t> picture = read_bytes(out);

        // Goes in after the other options because --report is accepted only as the last argument.
        args.push_back("--report");
        const RunResult run = run_tool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The picture is the same with or without the report.
        EXPECT_EQ(read_bytes(out), picture);
        const std::string& json = run.out;
        // The size test comes first: on empty output, size() - 2 would wrap round and substr would
        // throw instead of reporting a failed check.
        ASSERT_TRUE(json.size() > 2 && json.front() == '{' && json.substr(json.size() - 2) == "}\n")
            << json;
        EXPECT_EQ(json_number(json, {"input_size", "rows"}), input.n_rows);
        EXPECT_EQ(json_number(json, {"input_size", "cols"}), input.n_cols);
        // Plates lie top to bottom inside the input, all of one size.
        double previous_end = 0;
        // Blue, green, red is the order of the plates from top to bottom, which the running
        // previous_end depends on.
        for (const char* plate : {"blue", "green", "red"}) {
            const double top = json_number(json, {"plates_in_input", plate, "top"});
            const double left = json_number(json, {"plates_in_input", plate, "left"});
            const double rows = json_number(json, {"plates_in_input", plate, "rows"});
            const double cols = json_number(json, {"plates_in_input", plate, "cols"});
            EXPECT_GE(top, previous_end) << plate;
            EXPECT_GE(left, 0);
            // Each plate must also end inside its own third of the input. For 300 rows the limits
            // are 100 for blue, 200 for green and 300 for red; dividing by 3.0 keeps the fraction
            // when the rows do not divide evenly.
            EXPECT_LE(top + rows, input.n_rows / 3.0 *
                                      (plate[0] == 'b'   ? 1
                                       : plate[0] == 'g' ? 2
                                                         : 3));
            EXPECT_LE(left + cols, input.n_cols);
            EXPECT_EQ(rows, json_number(json, {"plates_in_input", "blue", "rows"}));
            EXPECT_EQ(cols, json_number(json, {"plates_in_input", "blue", "cols"}));
            previous_end = top + rows;
        }
        // The shifts undo the moves (the fields are under test here, not the matcher's
        // accuracy), in steps of 1 / k in sub-pixel mode.
        const double expected[4] = {-4, 3, -9, -2};
        // In the same order as the expected values: green is plate 2 and red is plate 3, rows
        // before columns.
        const std::vector<std::vector<std::string>> shift_keys = {
            {"shift_against_blue", "green", "rows"},
            {"shift_against_blue", "green", "cols"},
            {"shift_against_blue", "red", "rows"},
            {"shift_against_blue", "red", "cols"}};
        for (int i = 0; i < 4; ++i) {
            const double found = json_number(json, shift_keys[i]);
            EXPECT_NEAR(found, expected[i], 2) << shift_keys[i][1] << " " << shift_keys[i][2];
            // A shift in steps of 1 / k becomes whole when multiplied by k: with k = 2, 3.5 gives
            // 7 and passes, while 3.25 gives 6.5 and fails. With k = 1 the shift itself must be
            // whole.
            EXPECT_EQ(found * c.grid, std::round(found * c.grid));
        }
        // A true scan has to score well clear of the 0.25 under which the warning's score must lie
        // in the photograph test below.
        EXPECT_GT(json_number(json, {"match_score", "green"}), 0.5);
        EXPECT_GT(json_number(json, {"match_score", "red"}), 0.5);
        EXPECT_NE(json.find("\"poor\": false"), std::string::npos);
        EXPECT_EQ(json_number(json, {"subpixel_factor"}), c.grid);
        // Coarsest level first, the last one on the matching grid (k times the input).
        EXPECT_LT(json_number(json, {"pyramid_levels", "scale"}), 1);
        // The cast to int makes to_string give "2" and not "2.000000", which would never match the
        // report.
        const std::string last_level =
            "{\"scale\": " + std::to_string(static_cast<int>(c.grid)) + ", \"search_radius\": ";
        EXPECT_NE(json.find(last_level), std::string::npos) << json;
        // The reported size is compared with the file as read back, not with a size worked out
        // from the plates.
        const Image picture_read = load_image(out);
        EXPECT_EQ(json_number(json, {"output_size", "rows"}), picture_read.n_rows);
        EXPECT_EQ(json_number(json, {"output_size", "cols"}), picture_read.n_cols);
        // The closing newline and brace belong to the searched text, so the finishing filter must
        // be the last field of the report.
        EXPECT_NE(json.find("\"finishing_filter\": " + c.finishing + "\n}"), std::string::npos)
            << json;
    }
}

// An ordinary photograph has no three plates to match, yet a poor match is a warning and not a
// failure: the status stays 0, the picture is written and the message goes to standard error only.
TEST(AlignReport, PhotographsGetOneWarningLineAndStillTheirPicture) {
    test_support::TempDir dir;
    for (const char* photo : {"coffee.bmp", "astronaut.bmp"}) {
        SCOPED_TRACE(photo);
        const std::string out = dir.file(std::string("out_") + photo);
        const RunResult run = run_tool(
            {test_support::source_path(std::string("tests/data/") + photo), out, "--align"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::filesystem::exists(out));
        const std::string head = "trichrome: the plates match poorly (score ";
        // rfind with position 0 can match only at the very start, so nothing may be printed before
        // the warning. It is an ASSERT because the score is cut out below by the length of this
        // text.
        ASSERT_EQ(run.err.rfind(head, 0), 0u) << run.err;
        const std::size_t close = run.err.find(kWarningTail);
        ASSERT_NE(close, std::string::npos) << run.err;
        // The tail has to reach the end of the output, so no second line can follow.
        EXPECT_EQ(close + std::string(kWarningTail).size(), run.err.size());
        // Two decimals, below the threshold.
        const std::string score = run.err.substr(head.size(), close - head.size());
        // From the point to the end there are three characters, the point and two digits: "0.12"
        // has size 4 and its point at 1, and 4 - 1 = 3.
        EXPECT_EQ(score.size() - score.find('.'), 3u) << score;
        EXPECT_LT(std::stod(score), 0.25);
    }
}

// Each wrong argument list must end with status 1, the exact message and no output file. The scan
// is a valid one, so the refusal comes from the arguments and not from the input.
TEST(AlignReport, MisplacedReportIsAnArgumentError) {
    test_support::TempDir dir;
    const std::string scan = make_test_scan(dir);
    const std::string out = dir.file("out.bmp");
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    // In the first three cases something follows a --report, and the message says so. In the last
    // three --report does stand last, but a missing number or a surplus argument is what gets
    // reported.
    const std::vector<Case> cases = {
        {{"--report", "--gray-world"}, "--report must be the last argument"},
        {{"--subpixel", "2", "--report", "--unsharp"}, "--report must be the last argument"},
        {{"--gray-world", "--report", "--report"}, "--report must be the last argument"},
        {{"--subpixel", "--report"}, "Please write sub pixel koefficient. "},
        {{"--autocontrast", "0.1", "0.2", "--report"}, "too many arguments for operation"},
        {{"--unsharp", "--gray-world", "--report"}, "too many arguments for operation"},
    };
    // The usage line that comes ahead of the error when known options are given in the wrong
    // order.
    const std::string order =
        "trichrome: --align takes its options in this order: [--plates <layout>] [--trim] "
        "[--overlay <file.png>] [--subpixel <k>] [--refine] [--8bit] [--gray-world | --unsharp "
        "| --autocontrast [<fraction>]] [--report]\n";
    for (const Case& c : cases) {
        std::vector<std::string> args = {scan, out, "--align"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = run_tool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Only the last case starts with --unsharp; the second also holds it, but further on.
        // Reading options[0] needs every case to have at least one option.
        const bool misordered = c.options[0] == "--unsharp";
        EXPECT_EQ(run.err, (misordered ? order : "") + error_report(c.error));
        // All cases share this path, so a file left by any one of them would also fail those after
        // it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
