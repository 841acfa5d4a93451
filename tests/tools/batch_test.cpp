// The batch recipe of docs/batch.md: tools/align_folder.sh over a folder of generated
// scans with GNU parallel, as CI runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io.h"
#include "resize.h"
#include "support/scan_maker.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::json_number;
using test_support::RunResult;

std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of the job log after its header lines, each a run.
std::vector<std::string> runs_in(const fs::path& joblog) {
    std::vector<std::string> runs;
    std::istringstream lines(text_of(joblog));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.rfind("Seq", 0) != 0) runs.push_back(line);
    return runs;
}

// The 7th tab-separated field of a job log line: the run's exit status.
int exit_status(const std::string& run) {
    std::istringstream fields(run);
    std::string field;
    for (int i = 0; i < 7; ++i) std::getline(fields, field, '\t');
    return std::stoi(field);
}

// The recipe's script on two cores, overlays drawn; its standard error joins the output.
RunResult align_folder(const fs::path& scans, const fs::path& results) {
    using test_support::shell_quoted;
    return test_support::run_shell(
        "TRICHROME=" + shell_quoted(TRICHROME_BINARY) + " " +
        shell_quoted(test_support::source_path("tools/align_folder.sh")) + " -j 2 -o " +
        shell_quoted(scans.string()) + " " + shell_quoted(results.string()) + " --gray-world 2>&1");
}

TEST(BatchRecipe, AlignsAFolderKeepsStatusAndReportsAndSkipsWhatIsDone) {
    test_support::TempDir dir;
    const fs::path scans = dir.path() / "scans";
    const fs::path results = dir.path() / "results";
    fs::create_directories(scans);
    const Image photo = resize(load_image(test_support::source_path("tests/data/coffee.bmp")), 0.7);
    struct Moves {
        std::string name;
        double r2, c2, r3, c3;
    };
    const std::vector<Moves> moves = {{"first", 3, -2, 7, 1}, {"second scan", -4, 3, 2, -5}};
    for (const Moves& m : moves) {
        ScanOptions options;
        options.plate2_rows = m.r2;
        options.plate2_cols = m.c2;
        options.plate3_rows = m.r3;
        options.plate3_cols = m.c3;
        save_image(make_scan(photo, options), (scans / (m.name + ".bmp")).string());
    }
    test_support::write_bytes((scans / "broken.bmp").string(), {'B', 'M', 0, 1});

    RunResult run = align_folder(scans, results);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("3 to align, 0 done before"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 aligned (0 with a warning), 1 failed"), std::string::npos) << run.out;
    for (const Moves& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(fs::exists(results / (m.name + ".bmp")));
        EXPECT_EQ(text_of(results / (m.name + ".log")), "");
        // The report's shifts undo the generator's moves.
        const std::string report = text_of(results / (m.name + ".json"));
        EXPECT_NEAR(json_number(report, {"shift_against_blue", "green", "rows"}), -m.r2, 1);
        EXPECT_NEAR(json_number(report, {"shift_against_blue", "green", "cols"}), -m.c2, 1);
        EXPECT_NEAR(json_number(report, {"shift_against_blue", "red", "rows"}), -m.r3, 1);
        EXPECT_NEAR(json_number(report, {"shift_against_blue", "red", "cols"}), -m.c3, 1);
        EXPECT_NE(report.find("\"gray-world\""), std::string::npos);
        // Trimmed, with the picture of what was found beside it.
        EXPECT_EQ(report.find("\"trim\": null"), std::string::npos);
        EXPECT_TRUE(fs::exists(results / (m.name + ".overlay.png")));
    }
    EXPECT_FALSE(fs::exists(results / "broken.bmp"));
    EXPECT_FALSE(fs::exists(results / "broken.json"));
    EXPECT_FALSE(fs::exists(results / "broken.json.part"));
    EXPECT_NE(text_of(results / "broken.log").find("Error"), std::string::npos);
    std::vector<std::string> runs = runs_in(results / "joblog.tsv");
    ASSERT_EQ(runs.size(), 3u);
    int failures = 0;
    for (const std::string& r : runs) failures += exit_status(r) != 0;
    EXPECT_EQ(failures, 1);

    // Again: only the failed scan is tried; once mended, the folder is done.
    const auto first_time = fs::last_write_time(results / "first.json");
    fs::copy_file(scans / "first.bmp", scans / "broken.bmp", fs::copy_options::overwrite_existing);
    run = align_folder(scans, results);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1 to align, 2 done before"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(results / "broken.json"));
    EXPECT_EQ(fs::last_write_time(results / "first.json"), first_time);
    runs = runs_in(results / "joblog.tsv");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(exit_status(runs.back()), 0);

    run = align_folder(scans, results);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("0 to align, 3 done before"), std::string::npos) << run.out;
}

}  // namespace
