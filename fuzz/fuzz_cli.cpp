// Runs the whole front end on a small fixed image with fuzzed arguments after the
// two paths. A run either succeeds and leaves a readable picture, or fails with
// status 1 and leaves no output file and no temporary file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli.h"
#include "io.h"

namespace {

namespace fs = std::filesystem;

void check(bool condition) {
    if (!condition) std::abort();
}

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

std::string directory;
std::string input_path;
std::string output_path;

// Scale factors that blow a tiny image up to a huge one are slow by nature, not
// faults: such vectors are not run.
constexpr double kLargestScale = 16.0;

bool enlarges_too_much(const std::vector<std::string>& args) {
    for (std::size_t k = 0; k + 1 < args.size(); ++k)
        if (args[k] == "--resize" || args[k] == "--subpixel") {
            const double scale = std::strtod(args[k + 1].c_str(), nullptr);
            if (!(scale <= kLargestScale)) return true;
        }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/trichrome-fuzz-cli-XXXXXX";
    check(::mkdtemp(name) != nullptr);
    directory = name;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    });
    input_path = directory + "/in.bmp";
    output_path = directory + "/out.bmp";
    // Three framed plates stacked vertically, with a little texture.
    Image image(36, 12);
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            const bool frame = i % 12 == 0 || i % 12 == 11 || j == 0 || j == 11;
            const int v = frame ? 0 : 40 + (i * 37 + j * 11 + (i / 12) * 50) % 200;
            image(i, j) = Pixel{v, (v * 3) % 256, 255 - v};
        }
    save_image(image, input_path);
    // Silence the program's own output; libFuzzer and the sanitizers write to the
    // stderr descriptor directly and still get through.
    static NullBuffer nothing;
    std::cout.rdbuf(&nothing);
    std::cerr.rdbuf(&nothing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes; at most six after the two paths.
    std::vector<std::string> args;
    std::string current;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[k]);
        }
    }
    if (size > 0) args.push_back(current);
    if (args.size() > 6 || enlarges_too_much(args)) return -1;

    std::vector<const char*> argv{"trichrome", input_path.c_str(), output_path.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    std::error_code ignored;
    fs::remove(output_path, ignored);

    const int status = run_cli(static_cast<int>(argv.size()), argv.data());
    check(status == 0 || status == 1);
    if (status == 0) {
        const Image result = load_image(output_path);
        check(result.n_rows > 0 && result.n_cols > 0);
    } else {
        check(!fs::exists(output_path));
    }
    // Nothing but the input and the output.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        (void)entry;
        ++entries;
    }
    check(entries == (status == 0 ? 2 : 1));
    return 0;
}
