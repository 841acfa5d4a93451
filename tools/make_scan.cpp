// make_scan: turns a colour photograph (any format the tool reads) into a three-plate
// test scan with known shifts.
//
//   make_scan <photo.bmp> <scan.bmp> [--plate2 <rows> <cols>] [--plate3 <rows> <cols>]
//             [--seed <n>] [--noise <sigma>] [--scale <factor>] [--plate<k>-<what> ...]
//             [<layout options>]
//
// Per plate k (1 top/blue, 2 middle/green, 3 bottom/red): -scale <factor>,
// -rotate <degrees>, -warp <pixels>, -exposure <gain> <offset>, -contrast <factor>,
// -noise <sigma>, -blotch <row> <col> <radius> <level> (centre as fractions of the
// picture's side), e.g. --plate3-rotate 0.4.
//
// Layout options (8-bit scans only) lay the plates out unevenly: --band-above <rows>,
// --label-below <rows>, --gaps <rows 1-2> <rows 2-3>, --cut-top <share of the first
// cell>, --smudge (a dark smudge across the separator of plates 1 and 2).
//
// A scan named .tif or .tiff is a 16-bit greyscale TIFF, uncompressed, as archives
// publish their scans; it is drawn and written a row at a time, so a scan of archive
// size (3700 x 9700) needs little memory. Any other name gets the 8-bit picture
// through the tool's own writer (format by extension). The true moves go to standard
// output and to a text file beside the scan (its name with the extension .txt).

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "error.h"
#include "io.h"
#include "output_format.h"
#include "resize.h"
#include "support/scan_layout.h"
#include "support/scan_maker.h"
#include "tiff_writer.h"

namespace {

const char* const kUsage =
    "usage: make_scan <photo.bmp> <scan.bmp|scan.tif> [--plate2 <rows> <cols>]\n"
    "                 [--plate3 <rows> <cols>] [--seed <n>] [--noise <sigma>] [--scale <factor>]\n"
    "  scan.tif, scan.tiff a 16-bit greyscale TIFF; other names the 8-bit picture\n"
    "  --plate2, --plate3  move of that plate's picture against plate 1, in pixels\n"
    "                      (rows down, columns right; fractions allowed)\n"
    "  --seed              noise and exposure differences (default 1)\n"
    "  --noise             standard deviation of the noise in grey levels (default 2)\n"
    "  --scale             resize the photo by this factor first (default 1)\n"
    "  --plate<k>-scale <f>, --plate<k>-rotate <degrees>, --plate<k>-warp <pixels>,\n"
    "  --plate<k>-exposure <gain> <offset>, --plate<k>-contrast <f>, --plate<k>-noise <sigma>,\n"
    "  --plate<k>-blotch <row> <col> <radius> <level>\n"
    "                      plate k (1 top, 2 middle, 3 bottom) scaled, turned (anticlockwise)\n"
    "                      and warped about its centre, exposed, grained, damaged\n"
    "  --band-above <rows> --label-below <rows> --gaps <rows> <rows> --cut-top <share>\n"
    "  --smudge            lay the plates out unevenly (8-bit scans only)\n";

// Reads one --plate<k>-<what> option's values; false when `option` is none of them.
template <typename Value>
bool read_plate_option(const std::string& option, ScanOptions& options, const Value& value) {
    if (option.size() < 9 || option.compare(0, 7, "--plate") != 0 || option[8] != '-' ||
        option[7] < '1' || option[7] > '3')
        return false;
    ScanOptions::Plate& plate = options.plates[static_cast<std::size_t>(option[7] - '1')];
    const std::string what = option.substr(9);
    if (what == "scale") {
        plate.scale = value();
    } else if (what == "rotate") {
        plate.rotation = value();
    } else if (what == "warp") {
        plate.warp = value();
    } else if (what == "exposure") {
        plate.gain = value();
        plate.offset = value();
    } else if (what == "contrast") {
        plate.contrast = value();
    } else if (what == "noise") {
        plate.noise = value();
    } else if (what == "blotch") {
        plate.blotch.row = value();
        plate.blotch.col = value();
        plate.blotch.radius = value();
        plate.blotch.level = value();
    } else {
        return false;
    }
    return true;
}

double number(const std::string& text) {
    std::istringstream stream(text);
    double value = 0;
    stream >> value;
    if (stream.fail() || !stream.eof()) throw Error("bad number: " + text);
    return value;
}

// Draws the scan straight into a 16-bit greyscale TIFF, row by row.
void write_scan_16(const Image& photo, const ScanOptions& options, const std::string& path) {
    ScanPainter painter(photo, options);
    const TiffLayout layout{painter.n_cols(), painter.n_rows(), 1, 16, false, std::nullopt};
    std::vector<double> levels(static_cast<std::size_t>(layout.width));
    const bool ok = write_file_atomically(path, [&](int fd) {
        return write_tiff_to(fd, layout, [&](int, uint8_t* samples) {
            painter.next_row(levels.data());
            for (int j = 0; j < layout.width; ++j) {
                const uint16_t level = static_cast<uint16_t>(level_16(levels[j]));
                std::memcpy(samples + 2 * j, &level, 2);
            }
        });
    });
    if (!ok) throw Error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3) {
            std::cerr << kUsage;
            return 2;
        }
        ScanOptions options;
        ScanLayout layout;
        bool laid_out = false;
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
            } else if (read_plate_option(option, options, value)) {
            } else if (option == "--band-above") {
                layout.band_above = static_cast<int>(value());
                laid_out = true;
            } else if (option == "--label-below") {
                layout.label_below = static_cast<int>(value());
                laid_out = true;
            } else if (option == "--gaps") {
                layout.gap12 = static_cast<int>(value());
                layout.gap23 = static_cast<int>(value());
                laid_out = true;
            } else if (option == "--cut-top") {
                layout.cut_top = value();
                laid_out = true;
            } else if (option == "--smudge") {
                layout.smudge = laid_out = true;
            } else {
                throw Error("unknown option " + option);
            }
        }
        Image photo = load_image(argv[1]);
        if (scale != 1) photo = resize(photo, scale);
        std::string pictures;
        if (laid_out) {
            if (layout.band_above < 0 || layout.label_below < 0 || layout.gap12 < 0 ||
                layout.gap23 < 0 || !(layout.cut_top >= 0 && layout.cut_top < 0.5))
                throw Error("layout sizes are rows from 0 and --cut-top a share below 0.5");
            if (output_format_of(argv[2]) == OutputFormat::TIFF)
                throw Error("uneven layouts are drawn as 8-bit pictures only");
            std::array<PlateFrame, 3> where;
            save_image(make_laid_out_scan(photo, options, layout, &where), argv[2]);
            pictures = "# Where the plates' pictures lie (top left rows cols):\n";
            for (int k = 0; k < 3; ++k)
                pictures += "plate" + std::to_string(k + 1) + "_picture " +
                            std::to_string(where[k].top) + ' ' + std::to_string(where[k].left) +
                            ' ' + std::to_string(where[k].rows) + ' ' +
                            std::to_string(where[k].cols) + '\n';
        } else if (output_format_of(argv[2]) == OutputFormat::TIFF) {
            write_scan_16(photo, options, argv[2]);
        } else {
            save_image(make_scan(photo, options), argv[2]);
        }

        std::string truth =
            describe_truth(options, std::filesystem::path(argv[1]).filename().string());
        // The true maps in scan positions, as the tests compare them.
        const ScanPainter painter(photo, options);
        std::ostringstream maps;
        maps << "# Scan position (row, col) in plate 1 to the scan position that shows the same\n"
             << "# point in plate k: (a row + b col + c, d row + e col + f), without warp:\n";
        maps.precision(12);
        for (int k = 1; k <= 2; ++k) {
            const ScanAffine m = painter.truth(k);
            maps << "plate" << k + 1 << "_map";
            for (const auto& row : m.m)
                for (double v : row) maps << ' ' << v;
            maps << '\n';
        }
        maps << "plate1_picture " << painter.picture_top(0) << ' ' << painter.picture_left() << ' '
             << painter.picture_rows() << ' ' << painter.picture_cols() << '\n';
        // A laid-out scan moves the plates: where their pictures lie replaces the maps.
        truth += laid_out ? pictures : maps.str();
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
