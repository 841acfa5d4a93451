/*
 * Prints the help in a fixed order: the usage lines, the wrapped grammar of --align, its options,
 * then a block of fixed text for everything else. The grammar and options come from
 * align_grammar_parts() and align_options(), so a change there shows up here by itself. Ranges,
 * limits and formats in the fixed text are plain words and have to be edited by hand when the code
 * they describe changes. That block opens with the --report line, which continues the option list,
 * so it must follow the options directly.
 */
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
    "    Gaussian blur, 0.1 <= sigma <= 100, radius >= 1 (at most the image's",
    "    height and width)",
    "",
    "--gaussian-separable <sigma> [<radius>=trunc(3 x sigma)]",
    "    the same blur in two passes, along the rows and then the columns",
    "",
    "--sobel-x",
    "    Sobel derivative across the columns (negative values become 0)",
    "",
    "--sobel-y",
    "    Sobel derivative across the rows (negative values become 0)",
    "",
    "--unsharp",
    "    sharpen the image with unsharp masking",
    "",
    "--gray-world",
    "    gray-world colour balance",
    "",
    "--autocontrast [<fraction>=0.0]",
    "    stretch the contrast, 0 <= fraction <= 0.4: that fraction of the darkest",
    "    and of the brightest pixels is ignored",
    "",
    "--resize <scale>",
    "    bilinear resize by the real factor scale > 0",
    "",
    "--canny <threshold1> <threshold2>",
    "    Canny edges, white on black; threshold1 < threshold2, both in 0..360",
    "",
    "--custom <kernel_string>",
    "    convolve the image with a kernel of odd sides: commas between the weights",
    "    of a row, semicolons between rows, e.g. '1,2,3;4,5,6;7,8,9' (3 x 3)",
    "",
    "[<param>=default] means that the parameter is optional.",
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
    "    pictures have 8 bits a channel, except --align's from a 16-bit scan to .png",
    "    or .tif: 16 bits (--8bit asks for 8)",
    "    the output keeps the input's resolution (DPI), --resize scaling it by its",
    "    factor so the printed size stays (a BMP states 72 DPI when the input states",
    "    none); it is written only when the action succeeded, never in part",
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

// argv0 is printed as given; run_cli passes an empty string when the program name is null, and the
// usage lines then simply lack it.
void print_help(const std::string& argv0) {
    std::cout << "Usage: " << argv0 << " <input_image_path> <output_image_path> PARAMS\n";
    // Seven spaces match the width of "Usage: ", which keeps the three forms under each other.
    std::cout << "       " << argv0
              << " --max-pixels <n> <input_image_path> <output_image_path> PARAMS\n";
    std::cout << "       " << argv0 << " --help | -h | --version\n";
    std::cout << "where PARAMS is one of:\n\n";
    // The grammar of --align, wrapped between its places.
    std::string line = "--align";
    for (const std::string& part : align_grammar_parts()) {
        // The 1 is the space put before the part. With "--align" (7 characters) a part of 72 gives
        // exactly 80 and stays; one of 73 moves to the next line. Parts are never split, so a
        // longer one overruns the width on a line of its own.
        if (line.size() + 1 + part.size() > kWidth) {
            std::cout << line << '\n';
            // Seven spaces, as long as "--align", so that with the joining space continued parts
            // start below the first one.
            line = "       ";
        }
        line += " " + part;
    }
    // The loop prints a line only when the next part overflows it, so the last one is still
    // pending here.
    std::cout << line << '\n';
    std::cout << "    align the three plates of a scan (blue at the top, green, red) into one\n"
                 "    colour picture\n";
    for (const AlignOption& option : align_options()) {
        std::string name = "    " + std::string(option.name) + option.values_usage;
        // Pads the name to the help column, or by one space when it is too long: 12 characters
        // grow to 33, while 40 grow to 41 and push that description right instead of running into
        // it.
        name.resize(std::max<std::size_t>(name.size() + 1, kHelpColumn), ' ');
        std::cout << name << option.help << '\n';
    }
    for (const char* text : kActionLines) std::cout << text << '\n';
    // The lines above end in '\n', which does not force them out; this sends the whole text at
    // once.
    std::cout.flush();
}
