#pragma once

// Shared helpers for the unit and end-to-end tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "align.h"
#include "io.h"

namespace test_support {

// Random image with channels in [lo, hi].
Image random_image(int rows, int cols, std::mt19937& rng, int lo = 0, int hi = 255);
// Image with every pixel equal to p.
Image uniform_image(int rows, int cols, Pixel p);
// Builds an image from rows of grey values (r = g = b = value).
Image grey_image(const std::vector<std::vector<int>>& rows);
// True when both images have the same size and pixels; on a difference, `where`
// tells the first differing position.
bool same_pixels(const Image& a, const Image& b, std::string* where = nullptr);
// The largest difference of one channel between the two images, or -1 when their sizes
// differ: how far a lossy or reduced picture strays from the one it stands for.
int largest_channel_difference(const Image& a, const Image& b);

// A fresh, empty directory under the build tree, removed with its contents on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Result of running the built trichrome binary.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built binary with the given arguments (argv[0] is the binary path
// unless argv0 is given); no shell is involved.
RunResult run_tool(const std::vector<std::string>& args, const std::string& argv0 = "");
// Starts the built binary with its standard output and error on out_fd and err_fd (and
// its standard input on in_fd, if given) and the ending signals at their defaults;
// returns its process id without waiting.
int start_tool(const std::vector<std::string>& args, int out_fd, int err_fd,
               const std::string& argv0 = "", int in_fd = -1);

// Runs a command with /bin/sh; status and standard output (err stays empty).
RunResult run_shell(const std::string& command);
// s quoted for /bin/sh.
std::string shell_quoted(const std::string& s);

// The three lines the tool prints on standard error when it fails with `text`.
std::string error_report(const std::string& text, const std::string& argv0 = TRICHROME_BINARY);

// A refused run's standard error: the reason of its first line "trichrome: <reason>"
// ("" when it has none), and what follows that line (the whole text when none).
struct Diagnosis {
    std::string reason;
    std::string rest;
};
Diagnosis split_reason(const std::string& err);

// Runs the built binary as in a shell pipeline: `input` reaches its standard input
// through a pipe, and its standard output is read through another.
RunResult run_tool_piped(const std::vector<std::string>& args, const std::vector<uint8_t>& input);

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Names of the entries of dir.
std::set<std::string> names_in(const std::filesystem::path& dir);

// Path of a file in the source tree, e.g. source_path("tests/data/coffee.bmp").
std::string source_path(const std::string& relative);

// The message of the Error that action raises, or "" when it raises none.
std::string error_of(const std::function<void()>& action);
// What action writes on the standard streams, and the Error it raises.
struct Captured {
    std::string out, err, error;
};
Captured captured_streams(const std::function<void()>& action);

// The number at keys[0] ... keys.back() of a JSON text: each key looked up after the
// one before it, so {"a": {"b": 1}} gives 1 for {"a", "b"}. Enough for the tool's
// reports; throws when a key or the number is missing.
double json_number(const std::string& json, const std::vector<std::string>& keys);

}  // namespace test_support

// How GoogleTest shows a Shift in a failed comparison.
void PrintTo(const Shift& shift, std::ostream* out);
