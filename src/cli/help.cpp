#include "help.h"

#include <algorithm>
#include <iostream>

#include "align_arguments.h"

namespace {

// Where the descriptions of --align's options start.
constexpr std::size_t kHelpColumn = 33;
// The widest line.
constexpr std::size_t kWidth = 80;

// What follows the usage line of --align and the option lines it takes from its table.
const char* const kActionLines[] = {
    "    --report                     print what was found as JSON on standard output",
    "",
    "--gaussian <sigma> [<radius>=trunc(3 x sigma)]",
    "    gaussian blur of image, 0.1 <= sigma <= 100, radius = 1, 2, ...",
    "",
    "--gaussian-separable <sigma> [<radius>=trunc(3 x sigma)]",
    "    same, but gaussian is separable",
    "",
    "--sobel-x",
    "    Sobel x derivative of image",
    "",
    "--sobel-y",
    "    Sobel y derivative of image",
    "",
    "--unsharp",
    "    sharpen image",
    "",
    "--gray-world",
    "    gray world color balancing",
    "",
    "--autocontrast [<fraction>=0.0]",
    "    autocontrast image, 0 <= fraction <= 0.4: that fraction of the darkest and",
    "    of the brightest pixels is cut off for robustness",
    "",
    "--resize <scale>",
    "    resize image with factor scale. scale is real number > 0",
    "",
    "--canny <threshold1> <threshold2>",
    "    apply Canny filter to image. threshold1 < threshold2 and both in 0..360",
    "",
    "--custom <kernel_string>",
    "    convolve image with custom kernel, which is given by kernel_string, example:",
    "    kernel_string = '1,2,3;4,5,6;7,8,9' defines kernel of size 3",
    "",
    "[<param>=default_val] means that parameter is optional.",
    "",
    "Plate layouts (--plates):",
    "    TOP1,TOP2,TOP3:ROWSxCOLS[@LEFT]  the plates' top rows and one size (centred",
    "                                     in the width without @LEFT), or",
    "    T,L,ROWSxCOLS/T,L,ROWSxCOLS/T,L,ROWSxCOLS  three rectangles: top row, left",
    "                                     column, size (cut to the smallest size);",
    "    the first is blue; append :rgb when the first is red (:bgr, the default)",
    "",
    "Images:",
    "    the input is a BMP, PNG, JPEG or TIFF file, told by its content; - reads",
    "    standard input (at most 1 GiB)",
    "    the output's extension chooses its format: .png, .tif or .tiff, .jpg or",
    "    .jpeg, .bmp; a name without an extension, or with one that names no image",
    "    format, gets a BMP (with a warning for the latter); the extensions of other",
    "    image formats (.webp, .gif, ...) are refused",
    "    - writes a BMP to standard output; png:-, tif:-, jpg:- and bmp:- write that",
    "    format there",
    "    the output keeps the input's resolution (DPI); it is written only when the",
    "    action succeeded, never in part",
    "",
    "Limits:",
    "    a picture has at most 1073741824 pixels (2^30); --max-pixels <n> before the",
    "    input, or the environment variable TRICHROME_MAX_PIXELS, sets another limit",
    "    a picture whose decoding and action would not fit in the memory the process",
    "    may take (free memory, ulimit -v and -d, the cgroup's limit) is refused",
    "    JPEG output at most 65500 pixels a side",
    "",
    "Exit status:",
    "    0 after a successful run or the help, 1 after an error; errors, warnings and",
    "    reasons go to standard error, lines starting with \"trichrome: \" and the",
    "    error report last",
};

}  // namespace

void print_help(const std::string& argv0) {
    std::cout << "Usage: " << argv0 << " <input_image_path> <output_image_path> "
              << "PARAMS" << std::endl;
    std::cout << "       " << argv0 << " --help | -h | --version\n";
    std::cout << "where PARAMS are from list:\n\n";
    // The grammar of --align, wrapped between its places.
    std::string line = "--align";
    for (const std::string& part : align_grammar_parts()) {
        if (line.size() + 1 + part.size() > kWidth) {
            std::cout << line << '\n';
            line = "       ";
        }
        line += " " + part;
    }
    std::cout << line << '\n';
    std::cout << "    align the three plates of a scan (blue at the top, green, red) into one\n"
                 "    colour picture\n";
    for (const AlignOption& option : align_options()) {
        std::string name = "    " + std::string(option.name) + option.values_usage;
        name.resize(std::max<std::size_t>(name.size() + 1, kHelpColumn), ' ');
        std::cout << name << option.help << '\n';
    }
    for (const char* text : kActionLines) std::cout << text << '\n';
    std::cout.flush();
}
