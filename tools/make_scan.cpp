// make_scan: turns a colour BMP into a three-plate test scan with known shifts.
//
//   make_scan <photo.bmp> <scan.bmp> [--plate2 <rows> <cols>] [--plate3 <rows> <cols>]
//             [--seed <n>] [--noise <sigma>] [--scale <factor>]
//
// The true moves go to standard output and to a text file beside the scan (its
// name with the extension .txt).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "error.h"
#include "io.h"
#include "resize.h"
#include "scan_maker.h"

namespace {

const char* const kUsage =
    "usage: make_scan <photo.bmp> <scan.bmp> [--plate2 <rows> <cols>] [--plate3 <rows> <cols>]\n"
    "                 [--seed <n>] [--noise <sigma>] [--scale <factor>]\n"
    "  --plate2, --plate3  move of that plate's picture against plate 1, in pixels\n"
    "                      (rows down, columns right; fractions allowed)\n"
    "  --seed              noise and exposure differences (default 1)\n"
    "  --noise             standard deviation of the noise in grey levels (default 2)\n"
    "  --scale             resize the photo by this factor first (default 1)\n";

double number(const std::string& text) {
    std::istringstream stream(text);
    double value = 0;
    stream >> value;
    if (stream.fail() || !stream.eof()) throw Error("bad number: " + text);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3) {
            std::cerr << kUsage;
            return 2;
        }
        ScanOptions options;
        double scale = 1;
        for (int i = 3; i < argc; ++i) {
            const std::string option = argv[i];
            const auto value = [&]() {
                if (i + 1 >= argc) throw Error("missing value after " + option);
                return number(argv[++i]);
            };
            if (option == "--plate2") {
                options.plate2_rows = value();
                options.plate2_cols = value();
            } else if (option == "--plate3") {
                options.plate3_rows = value();
                options.plate3_cols = value();
            } else if (option == "--seed") {
                const double seed = value();
                if (!(seed >= 0 && seed <= 4294967295.0) || seed != static_cast<long long>(seed))
                    throw Error("the seed is a whole number from 0 to 4294967295");
                options.seed = static_cast<unsigned>(seed);
            } else if (option == "--noise") {
                options.noise = value();
            } else if (option == "--scale") {
                scale = value();
            } else {
                throw Error("unknown option " + option);
            }
        }
        Image photo = load_image(argv[1]);
        if (scale != 1) photo = resize(photo, scale);
        save_image(make_scan(photo, options), argv[2]);

        const std::string truth =
            describe_truth(options, std::filesystem::path(argv[1]).filename().string());
        const std::string truth_path =
            std::filesystem::path(argv[2]).replace_extension(".txt").string();
        std::ofstream(truth_path) << truth;
        std::cout << truth;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "make_scan: " << error.what() << '\n';
        return 1;
    }
}
