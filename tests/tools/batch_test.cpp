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

// A stand-in for the program, for what the script decides rather than what the program
// computes: it records its arguments (one line a run), writes an empty picture and the
// report "{}". With `hang`, it writes part of the report, records its process and
// waits to be stopped.
fs::path fake_tool(const fs::path& dir, bool hang = false) {
    const fs::path tool = dir / (hang ? "hanging_tool" : "fake_tool");
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "echo \"$*\" >> " << test_support::shell_quoted((dir / "calls").string())
                        << "\n"
                        << (hang ? "echo $$ >> " +
                                       test_support::shell_quoted((dir / "pids").string()) +
                                       "\necho '{'\nexec sleep 60\n"
                                 : ": > \"$2\"\necho '{}'\n");
    fs::permissions(tool, fs::perms::owner_all);
    return tool;
}

int lines_in(const fs::path& path) {
    std::istringstream lines(text_of(path));
    int count = 0;
    for (std::string line; std::getline(lines, line);) ++count;
    return count;
}

RunResult run_script(const std::string& environment, const std::string& arguments) {
    return test_support::run_shell(
        environment + " " +
        test_support::shell_quoted(test_support::source_path("tools/align_folder.sh")) + " " +
        arguments);
}

// A scan is done for the options it was aligned with: another format, another option,
// the overlay asked for or no longer asked for, each aligns the folder again; the same
// options skip it.
TEST(BatchRecipe, RedoesTheScansWhenTheFormatOrTheOptionsChange) {
    test_support::TempDir dir;
    const fs::path scans = dir.path() / "scans", results = dir.path() / "results";
    fs::create_directories(scans);
    test_support::write_bytes((scans / "a.bmp").string(), {});
    test_support::write_bytes((scans / "b.TIF").string(), {});
    const std::string environment =
        "TRICHROME=" + test_support::shell_quoted(fake_tool(dir.path()).string());
    const std::string folders = test_support::shell_quoted(scans.string()) + " " +
                                test_support::shell_quoted(results.string());
    struct Case {
        const char* flags;
        const char* options;
        int aligned;          // of the two scans
        const char* picture;  // the last run's picture of a.bmp
        const char* done;     // what a.done holds then
    };
    const Case cases[] = {
        {"", "", 2, "a.bmp", "-f bmp"},
        {"", "", 0, "a.bmp", "-f bmp"},
        {"-f png", "", 2, "a.png", "-f png"},
        {"-f png", "", 0, "a.png", "-f png"},
        {"-f png", "--subpixel 2", 2, "a.png", "-f png --subpixel 2"},
        {"-f png -o", "--subpixel 2", 2, "a.png", "-f png -o --subpixel 2"},
        {"-o -f png", "--subpixel 2", 0, "a.png", "-f png -o --subpixel 2"},
        {"-f png", "", 2, "a.png", "-f png"},
    };
    int calls = 0;
    for (const Case& c : cases) {
        const std::string line = std::string(c.flags) + " | " + c.options;
        const RunResult run =
            run_script(environment, std::string(c.flags) + " " + folders + " " + c.options);
        EXPECT_EQ(run.status, 0) << line << run.err;
        EXPECT_NE(run.out.find(std::to_string(c.aligned) + " to align, " +
                               std::to_string(2 - c.aligned) + " done before"),
                  std::string::npos)
            << line << run.out;
        calls += c.aligned;
        EXPECT_EQ(lines_in(dir.path() / "calls"), calls) << line;
        EXPECT_TRUE(fs::exists(results / c.picture)) << line;
        EXPECT_EQ(text_of(results / "a.done"), std::string(c.done) + "\n") << line;
    }
}

// -h is asked for, a wrong option or a missing folder is a mistake; and with no
// TRICHROME and none on PATH, the program beside the script runs.
TEST(BatchRecipe, UsageAndFindingTheProgram) {
    test_support::TempDir dir;
    const fs::path scans = dir.path() / "scans";
    fs::create_directories(scans);
    test_support::write_bytes((scans / "a.png").string(), {});
    struct Case {
        const char* arguments;
        int status;
        bool on_error;     // the text goes to standard error, and nothing to standard output
        const char* text;  // what that stream starts with
    };
    const Case cases[] = {
        {"-h", 0, false, "Usage: align_folder.sh [-j <jobs>]"},
        {"-x s r", 2, true, "align_folder.sh: unknown option -x\nUsage: align_folder.sh"},
        {"s", 2, true, "Usage: align_folder.sh"},
        {"nowhere r", 2, true, "align_folder.sh: no folder nowhere\n"},
    };
    const std::string in_dir = "cd " + test_support::shell_quoted(dir.path().string()) + " &&";
    for (const Case& c : cases) {
        const RunResult out = run_script(in_dir, std::string(c.arguments) + " 2>/dev/null");
        const RunResult err = run_script(in_dir, std::string(c.arguments) + " 2>&1 >/dev/null");
        EXPECT_EQ(out.status, c.status) << c.arguments;
        EXPECT_EQ((c.on_error ? err : out).out.rfind(c.text, 0), 0u) << c.arguments << "\n"
                                                                     << out.out << err.out;
        EXPECT_EQ((c.on_error ? out : err).out, "") << c.arguments;
    }

    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(test_support::source_path("tools/align_folder.sh"),
                  bin / "trichrome-align-folder");
    fs::copy_file(fake_tool(dir.path()), bin / "trichrome");
    const std::string path = "PATH=/usr/bin:/bin";
    if (test_support::run_shell(path + " command -v trichrome").status == 0)
        GTEST_SKIP() << "a trichrome is on /usr/bin:/bin";
    const RunResult run =
        test_support::run_shell("cd " + test_support::shell_quoted(dir.path().string()) + " && " +
                                path + " bin/trichrome-align-folder scans results");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("trichrome-align-folder: 1 aligned"), std::string::npos) << run.out;
    EXPECT_EQ(lines_in(dir.path() / "calls"), 1);
}

// Ctrl-C or kill while scans are being aligned: the script stops the runs and removes
// their half-written reports, so no scan counts as done, and ends with the signal's
// status.
TEST(BatchRecipe, AnInterruptionLeavesNoPartFilesAndNoRuns) {
    struct Case {
        const char* signal;
        int status;
    };
    for (const Case& c : {Case{"INT", 130}, Case{"TERM", 143}}) {
        test_support::TempDir dir;
        const fs::path scans = dir.path() / "scans", results = dir.path() / "results";
        fs::create_directories(scans);
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            test_support::write_bytes((scans / name).string(), {});
        using test_support::shell_quoted;
        // timeout forwards the signal it is sent and starts the script with the
        // signals' default actions, as a terminal's Ctrl-C finds them. The signal waits
        // until both runs have started (each tool writes its pid last): a run's .part
        // file exists before its tool does, so waiting on those raced the tool.
        const RunResult run = test_support::run_shell(
            "TRICHROME=" + shell_quoted(fake_tool(dir.path(), true).string()) +
            " timeout --preserve-status 60 " +
            shell_quoted(test_support::source_path("tools/align_folder.sh")) + " -j 2 " +
            shell_quoted(scans.string()) + " " + shell_quoted(results.string()) +
            " > /dev/null 2>&1 & run=$!; for i in $(seq 300); do [ $(cat " +
            shell_quoted((dir.path() / "pids").string()) +
            " 2>/dev/null | wc -l) -ge 2 ] && break; sleep 0.1; done; kill -" + c.signal +
            " $run; wait $run; echo $?");
        EXPECT_EQ(run.out, std::to_string(c.status) + "\n") << c.signal;
        for (const std::string& name : test_support::names_in(results)) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << c.signal << " " << name;
            EXPECT_EQ(name.find(".done"), std::string::npos) << c.signal << " " << name;
        }
        EXPECT_EQ(lines_in(dir.path() / "calls"), 2) << c.signal;
        std::istringstream pids(text_of(dir.path() / "pids"));
        for (std::string pid; std::getline(pids, pid);)
            EXPECT_NE(test_support::run_shell("ps -o stat= -p " + pid + " | grep -qv '^Z'").status,
                      0)
                << c.signal << " run " << pid << " still there";
    }
}

// Progress is drawn (parallel's bar) when standard error is a terminal, and kept out of
// logs otherwise.
TEST(BatchRecipe, ShowsProgressOnATerminal) {
    if (test_support::run_shell("command -v script >/dev/null").status != 0)
        GTEST_SKIP() << "script (util-linux) missing";
    test_support::TempDir dir;
    const fs::path scans = dir.path() / "scans";
    fs::create_directories(scans);
    test_support::write_bytes((scans / "a.bmp").string(), {});
    const std::string command =
        "TRICHROME=" + test_support::shell_quoted(fake_tool(dir.path()).string()) + " " +
        test_support::shell_quoted(test_support::source_path("tools/align_folder.sh")) + " " +
        test_support::shell_quoted(scans.string()) + " ";
    using test_support::shell_quoted;
    const RunResult on_terminal = test_support::run_shell(
        "script -qec " + shell_quoted(command + shell_quoted((dir.path() / "r1").string())) +
        " /dev/null 2>&1");
    EXPECT_EQ(on_terminal.status, 0) << on_terminal.out;
    EXPECT_NE(on_terminal.out.find("100%"), std::string::npos) << on_terminal.out;
    const RunResult in_log =
        test_support::run_shell(command + shell_quoted((dir.path() / "r2").string()) + " 2>&1");
    EXPECT_EQ(in_log.status, 0);
    EXPECT_EQ(in_log.out.find('%'), std::string::npos) << in_log.out;
}

}  // namespace
