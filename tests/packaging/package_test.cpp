// What ships with the program besides the filters: --version, the manual page and
// the bash completion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::run_tool;
using test_support::source_path;

using test_support::run_shell;
using test_support::shell_quoted;

// The shell's own lookup decides, through its exit status, and its output is dropped. The name
// goes into the command unquoted, so pass plain command names. Tests use this to skip themselves
// where a tool is not installed.
bool have_command(const std::string& name) {
    return run_shell("command -v " + name + " >/dev/null 2>&1").status == 0;
}

// Initialised before main runs, so source_path must work without any set-up done by a test.
const std::string kManPage = source_path("docs/trichrome.1");

// --version ------------------------------------------------------------------

TEST(Package, VersionIsPrintedForTheFirstArgument) {
    // The second list shows that whatever follows --version is ignored, even an unknown option:
    // the output and the status stay the same.
    for (const auto& args :
         {std::vector<std::string>{"--version"}, {"--version", "x", "y", "--bogus"}}) {
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, std::string("trichrome ") + TRICHROME_VERSION + "\n");
        EXPECT_EQ(result.err, "");
    }
    // Three dot-separated numbers.
    int numbers = 0;
    // digits tells whether the current number has at least one digit so far. It is cleared at each
    // separator, so an empty number, as in "1..2", makes the version ill-formed.
    bool digits = false, well_formed = true;
    // The added dot closes the last number the way the others are closed. For example, "1.2.3" is
    // scanned as "1.2.3." and counts three numbers.
    for (const char c : std::string(TRICHROME_VERSION) + ".") {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else {
            // Any character that is not a digit ends up here, so a letter also raises the count,
            // but it clears well_formed for good.
            well_formed = well_formed && c == '.' && digits;
            digits = false;
            ++numbers;
        }
    }
    EXPECT_TRUE(well_formed && numbers == 3) << TRICHROME_VERSION;
}

TEST(Package, VersionIsRecognisedAsTheFirstArgumentOnly) {
    test_support::TempDir dir;
    const std::string output = dir.file("out.bmp");
    const std::string photo = source_path("tests/data/coffee.bmp");
    // In third place --version stands where an action is expected and is refused as an unknown
    // one. The run must fail without leaving an output file behind.
    const auto result = run_tool({photo, output, "--version"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test_support::error_report("unknown action --version"));
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Manual page ----------------------------------------------------------------

TEST(Package, ManualPageRendersWithoutWarnings) {
    if (!have_command("man") || !have_command("groff")) GTEST_SKIP() << "man or groff missing";
    // Warnings go to standard error; the page itself is thrown away.
    const auto by_man = run_shell("MANWIDTH=80 man --warnings -l -Tutf8 " + shell_quoted(kManPage) +
                                  " 2>&1 >/dev/null");
    EXPECT_EQ(by_man.status, 0);
    EXPECT_EQ(by_man.out, "");
    // The order of the redirections matters. Standard error is first pointed at the captured
    // stream, and then standard output alone goes to /dev/null. The other way round both would be
    // thrown away, and the empty-output check would pass whatever groff complained about.
    const auto by_groff =
        run_shell("groff -man -ww -Tutf8 " + shell_quoted(kManPage) + " 2>&1 >/dev/null");
    EXPECT_EQ(by_groff.status, 0);
    EXPECT_EQ(by_groff.out, "");
}

TEST(Package, ManualPageHasTheUsualSectionsAndEveryActionAndMessage) {
    if (!have_command("man") || !have_command("groff")) GTEST_SKIP() << "man or groff missing";
    // Plain text, with long lines so that no message is broken or hyphenated.
    const auto rendered =
        run_shell("LC_ALL=C MANWIDTH=1000 man -l " + shell_quoted(kManPage) + " 2>&1");
    // Without a rendered page each search below would fail in turn, so the test stops here
    // instead.
    ASSERT_EQ(rendered.status, 0);
    // Runs of blanks become one space.
    std::string text;
    // Line breaks are kept while spaces and tabs are folded. That lets "\nNAME\n" match a heading
    // alone at the start of its line, and lets a phrase match even where the page was padded to
    // fill the line.
    for (const char c : rendered.out) {
        const bool blank = c == ' ' || c == '\t';
        if (!blank)
            text += c;
        else if (text.empty() || text.back() != ' ')
            text += ' ';
    }
    // The pieces are searched for independently, so their order here need not follow the page.
    // Placeholders such as "argument" or "path" are matched literally, as the page spells them.
    const std::vector<std::string> expected = {
        "\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nACTIONS\n",
        "\nEXIT STATUS\n", "\nDIAGNOSTICS\n", "\nFILES\n", "\nEXAMPLES\n",
        // Actions, --align options and the first-argument options.
        "--align [--plates layout] [--trim] [--overlay file.png] [--subpixel k] [--refine] "
        "[--8bit] [finish]",
        "--gaussian sigma [radius]", "--gaussian-separable sigma [radius]", "--sobel-x",
        "--sobel-y", "--unsharp", "--gray-world", "--autocontrast [fraction]", "--resize scale",
        "--canny threshold1 threshold2", "--custom kernel", "--subpixel k", "--help", "--version",
        // Ranges and defaults.
        "0.1 to 100", "at least 1", "3 x sigma truncated toward zero", "0 to 0.4", "0 when omitted",
        "from 0 to 360", "at least 0.99999",
        // What users are told.
        "too few arguments for operation", "too many arguments for operation",
        "bad argument: argument", "name is too small, name is too big",
        "threshold1 must be less than threshold2", "Please write sub pixel koefficient.",
        "unknown align option option", "unknown action action", "Error reading file path",
        "Error writing file path", "scale is too small", "scale is too big",
        "image is too small to align",
        "Too many components, change max_components_amount in program.",
        "Out of bounds. Operator ().", "Invalid kernel input (no kernel).",
        "Invalid kernel input. Bad string: rest", "Invalid kernel input. Bad number.",
        "Invalid kernel input. Unexpected symbol. - character",
        "Invalid kernel input. Different length of rows.",
        "Invalid kernel input. Size of both sides must be odd numbers.",
        "Unexpected exception caught:", "For help type:"};
    for (const auto& piece : expected)
        EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece;
}

// Bash completion --------------------------------------------------------------

// Completions offered for the words of a command line whose last word is being typed.
std::string complete(const std::vector<std::string>& words, const std::string& cwd = ".") {
    // Bash normally sets COMP_WORDS and COMP_CWORD itself; here they are filled by hand before
    // _trichrome is called. The script path is passed as $0 and the words follow as "$@", so the
    // index of the last word is $# - 1. The script is sourced after the cd, so its path must still
    // resolve from cwd.
    std::string command = "cd " + shell_quoted(cwd) +
                          " && bash -c '. \"$0\"; COMP_WORDS=(\"$@\"); " +
                          "COMP_CWORD=$(($# - 1)); _trichrome; echo \"${COMPREPLY[*]}\"' " +
                          shell_quoted(source_path("tools/completion/trichrome.bash"));
    // Quoting keeps an empty word as an argument of its own. An empty last word stands for a
    // cursor after a space, where nothing has been typed yet.
    for (const auto& w : words) command += " " + shell_quoted(w);
    // Standard error is merged in, so a complaint from bash shows up as a failed comparison
    // instead of passing for an empty reply.
    auto result = run_shell(command + " 2>&1");
    // echo ends its line even when there are no completions; without this step an empty reply
    // would compare as a line break.
    if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
    return result.out;
}

TEST(Package, CompletionFollowsTheCommandLineGrammar) {
    if (!have_command("bash")) GTEST_SKIP() << "bash missing";
    // Two dashes already typed rule out -h, which the single dash in the next check still allows.
    EXPECT_EQ(complete({"trichrome", "--"}), "--help --version --max-pixels");
    EXPECT_EQ(complete({"trichrome", "-"}), "--help -h --version --max-pixels");
    EXPECT_EQ(complete({"trichrome", "-h", ""}), "");
    // --max-pixels <n> comes before the paths, which then complete as without it.
    EXPECT_EQ(complete({"trichrome", "--max-pixels", ""}), "");
    // Once --max-pixels has its value, a path is due, so --help and --version are no longer
    // offered.
    EXPECT_EQ(complete({"trichrome", "--max-pixels", "9", "--"}), "");
    EXPECT_EQ(complete({"trichrome", "--max-pixels", "9", "a.bmp", "b.bmp", "--s"}),
              "--sobel-x --sobel-y");
    EXPECT_EQ(
        complete({"trichrome", "--max-pixels", "9", "a.bmp", "b.bmp", "--align", "--refine", ""}),
        "--8bit --gray-world --unsharp --autocontrast --report");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--s"}), "--sobel-x --sobel-y");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", ""}),
              "--align --gaussian --gaussian-separable --sobel-x --sobel-y --unsharp "
              "--gray-world --autocontrast --resize --canny --custom");
    // The --align options are offered in one fixed order, and the checks below walk along it:
    // using one drops it and those before it from the later offers.
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", ""}),
              "--plates --trim --overlay --subpixel --refine --8bit --gray-world --unsharp "
              "--autocontrast --report");
    // An option that needs a value offers nothing while that value is being typed. The following
    // options come back once the value is there.
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--plates", ""}), "");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--plates", "0,9,18:8x8", "--"}),
              "--trim --overlay --subpixel --refine --8bit --gray-world --unsharp --autocontrast "
              "--report");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--subpixel", ""}), "");
    // --subpixel stands after --plates, --trim and --overlay in the order, so those three are gone
    // although none of them was used.
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--subpixel", "2", "--"}),
              "--refine --8bit --gray-world --unsharp --autocontrast --report");
    EXPECT_EQ(
        complete({"trichrome", "a.bmp", "b.bmp", "--align", "--subpixel", "2", "--refine", "--"}),
        "--8bit --gray-world --unsharp --autocontrast --report");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--refine", "--8bit", "--"}),
              "--gray-world --unsharp --autocontrast --report");
    // A finish such as --unsharp rules out the other finishes as well as the earlier options,
    // leaving --report.
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--unsharp", ""}), "--report");
    // The fraction after --autocontrast may be left out, so --report is offered both straight
    // after the option and, in the next check, after a fraction.
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--autocontrast", ""}),
              "--report");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--subpixel", "2",
                        "--autocontrast", "0.1", ""}),
              "--report");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--report", ""}), "");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--align", "--gray-world", "--report", ""}),
              "");
    EXPECT_EQ(complete({"trichrome", "a.bmp", "b.bmp", "--gaussian", "--"}), "");
    EXPECT_EQ(complete({"trichrome", "--help", ""}), "");
}

// The options named by the help, by the manual page and offered by the completion are
// the same: a new option, or one dropped, must be told in all three.
// Plain scanning rather than <regex>: GCC 12's regex headers trip its own
// maybe-uninitialized warning in the sanitizer build.
std::set<std::string> long_options_in(const std::string& text) {
    // The cast is needed because the character functions are undefined for negative values, which
    // a plain char may hold for bytes outside ASCII.
    const auto word_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    const auto name_char = [](char c) {
        return std::islower(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c));
    };
    std::set<std::string> found;
    // Adding to i, instead of subtracting from size(), avoids unsigned wrap-around when the text
    // has fewer than two characters.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        // Dashes right after a letter, a digit or another dash are part of something longer, so
        // "a--bc" names no option.
        if (text[i] != '-' || text[i + 1] != '-' || (i > 0 && word_char(text[i - 1]))) continue;
        std::size_t end = i + 2;
        while (end < text.size() && (name_char(text[end]) || text[end] == '-')) ++end;
        // Hyphens at the end belong to the surrounding text, not to the name: "--trim-" gives
        // "--trim". Hyphens inside, as in "--sobel-x", stay.
        std::size_t last = end;
        while (last > i + 2 && text[last - 1] == '-') --last;
        // At least two characters must follow the dashes, and the first must be a lowercase letter
        // or a digit. "--8bit" passes, while a bare "--" or a ruled line of dashes does not.
        if (last >= i + 4 && name_char(text[i + 2])) found.insert(text.substr(i, last - i));
        // The loop's own increment then lands on end, so scanning resumes after the run just read.
        // As end is at least i + 2, this always moves forward.
        i = end - 1;
    }
    return found;
}

bool names_short_help(const std::string& text) {
    for (std::size_t at = text.find("-h"); at != std::string::npos; at = text.find("-h", at + 1)) {
        // A delimiter is required on both sides so that "-h" inside "--help" does not count: there
        // the character before it is a dash. The start and the end of the text also serve as
        // boundaries.
        const bool starts = at == 0 || std::string(" [|,").find(text[at - 1]) != std::string::npos;
        const bool ends =
            at + 2 == text.size() || std::string(" ]|,\n").find(text[at + 2]) != std::string::npos;
        if (starts && ends) return true;
    }
    return false;
}

TEST(Package, HelpManualAndCompletionNameTheSameOptions) {
    if (!have_command("man") || !have_command("groff") || !have_command("bash"))
        GTEST_SKIP() << "man, groff or bash missing";
    const std::string help = run_tool({"--help"}).out;
    const auto manual = run_shell("LC_ALL=C MANWIDTH=1000 man -l " + shell_quoted(kManPage));
    ASSERT_EQ(manual.status, 0);
    // Offered where each kind of option may stand: first, as the action, after --align.
    const std::string offered = complete({"trichrome", "-"}) + " " +
                                complete({"trichrome", "a.bmp", "b.bmp", "--"}) + " " +
                                complete({"trichrome", "a.bmp", "b.bmp", "--align", ""});
    // The sets ignore order and repeats, so --gray-world, offered both as an action and after
    // --align, counts once.
    const std::set<std::string> in_help = long_options_in(help);
    // Guards the comparisons below, since three empty sets would also be equal. The completions
    // listed in the grammar test come to 21 different long options: 3 first ones, 11 actions and
    // 10 after --align, less 3 found in both.
    EXPECT_GE(in_help.size(), 20u);
    EXPECT_TRUE(in_help.count("--align") && in_help.count("--max-pixels") &&
                in_help.count("--report"));
    EXPECT_EQ(long_options_in(manual.out), in_help);
    EXPECT_EQ(long_options_in(offered), in_help);
    // The short form has a single dash and is missed by the scan for long options, so it is looked
    // for separately.
    EXPECT_TRUE(names_short_help(help));
    EXPECT_TRUE(names_short_help(manual.out));
    EXPECT_TRUE(names_short_help(offered));
}

TEST(Package, CompletionOffersImageFilesAndDirectoriesForThePaths) {
    if (!have_command("bash")) GTEST_SKIP() << "bash missing";
    test_support::TempDir dir;
    // The files are empty, so a match can rest on the name alone. The mixed upper and lower case
    // shows that the case of the extension does not matter.
    for (const char* name :
         {"photo.bmp", "SCAN.BMP", "plate.png", "archive.TIF", "a.tiff", "copy.jpg", "b.JPEG"})
        test_support::write_bytes(dir.file(name), {});
    test_support::write_bytes(dir.file("notes.txt"), {});
    // This name also starts with p, so the check for "p" below proves that other files are held
    // back while an image or a directory matches.
    test_support::write_bytes(dir.file("plan.txt"), {});
    std::filesystem::create_directory(dir.path() / "pictures");
    const std::string in = dir.path().string();

    // The order of the offers is not part of what is checked, so they are split at spaces, sorted
    // and joined again. This works because none of the names here contains a space.
    auto sorted = [](std::string s) {
        std::vector<std::string> items;
        std::size_t start = 0;
        while (start < s.size()) {
            std::size_t end = s.find(' ', start);
            if (end == std::string::npos) end = s.size();
            items.push_back(s.substr(start, end - start));
            start = end + 1;
        }
        std::sort(items.begin(), items.end());
        std::string joined;
        for (const auto& item : items) joined += (joined.empty() ? "" : " ") + item;
        return joined;
    };
    // The sort compares character codes, which puts the uppercase SCAN.BMP first and a.tiff before
    // archive.TIF, as a dot comes before a letter.
    EXPECT_EQ(sorted(complete({"trichrome", ""}, in)),
              "SCAN.BMP a.tiff archive.TIF b.JPEG copy.jpg photo.bmp pictures plate.png");
    EXPECT_EQ(sorted(complete({"trichrome", "photo.bmp", "p"}, in)),
              "photo.bmp pictures plate.png");
    // No image file or directory matches: any file will do.
    EXPECT_EQ(sorted(complete({"trichrome", "n"}, in)), "notes.txt");
}

}  // namespace
