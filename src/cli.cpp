/*
 * Turns a command line into one image operation: load argv[1], apply the action named in argv[3],
 * save to argv[2]. run_cli answers --help and --version first, then gives the image to run_action,
 * which checks the argument count before reading an action's parameters and leaves --align to
 * run_align. The result comes back either as a finished image, with a flag that asks for clamping,
 * or as a ResizeRows whose rows are computed during saving. Bad arguments are thrown as Error and
 * become a message and exit code 1 in run_cli.
 */
#include "cli.h"

#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "align.h"
#include "autocontrast.h"
#include "banded_filter.h"
#include "canny.h"
#include "custom.h"
#include "error.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "gray_world.h"
#include "io.h"
#include "kernel_parser.h"
#include "resize.h"
#include "sobel.h"
#include "standard_streams.h"
#include "unsharp.h"

namespace {

// print_help ends each entry with a newline, so the entries carry none and an empty string prints
// a blank line.
const char* const kHelpLines[] = {
    "where PARAMS are from list:",
    "",
    "--align [--subpixel <k>] [--gray-world | --unsharp | --autocontrast [<fraction>]]",
    "    align images with one of postprocessing functions",
    "",
    "--gaussian <sigma> [<radius>=1]",
    "    gaussian blur of image, 0.1 < sigma < 100, radius = 1, 2, ...",
    "",
    "--gaussian-separable <sigma> [<radius>=1]",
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
    "    autocontrast image. <fraction> of pixels must be croped for robustness",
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
};

// Characters a number of each type may consist of (after leading whitespace).
// Stream extraction alone would let some libraries accept "inf", "nan" or hex.
bool has_only_number_chars(const std::string& s, bool floating) {
    for (char ch : s) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool sign = ch == '+' || ch == '-';
        const bool space =
            ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
        const bool real = ch == '.' || ch == 'e' || ch == 'E';
        if (!(digit || sign || space || (floating && real))) return false;
    }
    // An empty string gets this far too; read_value still rejects it, because its extraction then
    // fails.
    return true;
}

// The positions shift with --subpixel: in "--align --subpixel 2 --autocontrast 0.1" the factor is
// argv[5], the postprocessing argv[6] and the fraction argv[7], which makes argc 8. Without
// --subpixel the postprocessing is argv[4] and its fraction argv[5].
Image run_align(const Image& src, int argc, const char* const* argv) {
    check_argc(argc, 4, 8);
    if (argc == 4) return align(src, "nothing", 0.0, false, 1.0);
    const std::string first = argv[4];
    if (first == "--subpixel") {
        if (argc == 5) throw Error("Please write sub pixel koefficient. ");
        const double k = read_value<double>(argv[5]);
        check_number<double>("subpixel_k", k, 0.99999, std::numeric_limits<double>::max());
        if (argc == 6) return align(src, "nothing", 0.0, true, k);
        const std::string post = argv[6];
        if (post == "--gray-world" || post == "--unsharp") {
            // The outer limit of 8 leaves room for a fraction, which these two do not take, so the
            // count is narrowed to exactly 7.
            check_argc(argc, 7, 7);
            return align(src, post, 0.0, true, k);
        }
        if (post == "--autocontrast") {
            double fraction = 0.0;
            // argc can only be 7 or 8 here: the smaller counts have returned or thrown above, and
            // the first check stops at 8. With 7 the fraction stays 0.
            if (argc == 8) {
                fraction = read_value<double>(argv[7]);
                check_number<double>("fraction", fraction, 0.0, 0.4);
            }
            return align(src, post, fraction, true, k);
        }
        throw Error("unknown align option " + post);
    }
    const std::string& post = first;
    if (post == "--gray-world" || post == "--unsharp") {
        check_argc(argc, 5, 5);
        return align(src, post, 0.0, false, 1.0);
    }
    if (post == "--autocontrast") {
        // Without --subpixel the longest form has 6 arguments, so the outer limit of 8 has to be
        // tightened here.
        check_argc(argc, 5, 6);
        double fraction = 0.0;
        if (argc == 6) {
            fraction = read_value<double>(argv[5]);
            check_number<double>("fraction", fraction, 0.0, 0.4);
        }
        return align(src, post, fraction, false, 1.0);
    }
    throw Error("unknown align option " + post);
}

// Runs the action named by argv[3] on src; the result is not yet clamped. The
// neighbourhood filters take src over and write their result into its storage, band
// by band, rather than into a second image of its size. An enlargement can be far
// larger than its source: --resize leaves its result in `streamed`, to be computed
// row by row while it is written.
Image run_action(Image& src, int argc, const char* const* argv, bool& clamp,
                 std::optional<ResizeRows>& streamed) {
    const std::string action = argv[3];
    clamp = false;
    if (action == "--sobel-x") {
        check_argc(argc, 4, 4);
        // Sobel responses are signed and can exceed 255, so run_cli has to bring them into range
        // before saving.
        clamp = true;
        // The 1 is the filter's reach in rows, as its 3x3 kernel reads one row above and one
        // below. src is given up here, so the caller must not use its pixels afterwards.
        return filter_in_bands(std::move(src), 1, sobel_x);
    }
    if (action == "--sobel-y") {
        check_argc(argc, 4, 4);
        clamp = true;
        return filter_in_bands(std::move(src), 1, sobel_y);
    }
    if (action == "--unsharp") {
        check_argc(argc, 4, 4);
        return filter_in_bands(std::move(src), 1, unsharp);
    }
    if (action == "--gray-world") {
        check_argc(argc, 4, 4);
        return gray_world(src);
    }
    if (action == "--resize") {
        check_argc(argc, 5, 5);
        const double scale = read_value<double>(argv[4]);
        streamed.emplace(src, scale);
        // The empty image is only a placeholder: run_cli tests `streamed` before it looks at the
        // returned image.
        return Image();
    }
    if (action == "--custom") {
        check_argc(argc, 5, 5);
        Image result;
        {
            // The kernel lives only until the filter has returned.
            const Matrix<double> kernel = parse_kernel(argv[4]);
            // The reach follows from the kernel's height: 3 rows give 1 and 5 rows give 2.
            // Capturing the kernel by reference works because it outlives this call.
            result = filter_in_bands(std::move(src), (kernel.n_rows - 1) / 2,
                                     [&kernel](const Image& im) { return custom(im, kernel); });
        }
        // custom() clamps its result already; a second pass would change nothing.
        return result;
    }
    if (action == "--autocontrast") {
        check_argc(argc, 4, 5);
        double fraction = 0.0;
        if (argc == 5) {
            fraction = read_value<double>(argv[4]);
            check_number<double>("fraction", fraction, 0.0, 0.4);
        }
        return autocontrast(src, fraction);
    }
    if (action == "--gaussian" || action == "--gaussian-separable") {
        check_argc(argc, 5, 6);
        const double sigma = read_value<double>(argv[4]);
        check_number<double>("sigma", sigma, 0.1, 100.0);
        // The default radius is three sigma, truncated: sigma 1.4 gives 4.2 and so 4. As sigma has
        // been checked already, the product is at most 300 and fits an int.
        int radius = static_cast<int>(3.0 * sigma);
        if (argc == 6) {
            radius = read_value<int>(argv[5]);
            check_number<int>("radius", radius, 1, std::numeric_limits<int>::max());
        }
        if (action == "--gaussian")
            return filter_in_bands(std::move(src), radius, [sigma, radius](const Image& im) {
                return gaussian(im, sigma, radius);
            });
        return filter_in_bands(std::move(src), radius, [sigma, radius](const Image& im) {
            return gaussian_separable(im, sigma, radius);
        });
    }
    if (action == "--canny") {
        check_argc(argc, 6, 6);
        const int threshold1 = read_value<int>(argv[4]);
        check_number<int>("threshold1", threshold1, 0, 360);
        const int threshold2 = read_value<int>(argv[5]);
        check_number<int>("threshold2", threshold2, 0, 360);
        // Equal thresholds are refused as well. The range 0..360 lies within what
        // CannyFilterOp::Streamable accepts, so for values that pass here only the image's size or
        // its pixel values can lead to the plain path.
        if (threshold1 >= threshold2) throw Error("threshold1 must be less than threshold2");
        return canny(src, threshold1, threshold2);
    }
    if (action == "--align") return run_align(src, argc, argv);
    throw Error("unknown action " + action);
}

}  // namespace

void print_help(const std::string& argv0) {
    std::cout << "Usage: " << argv0 << " <input_image_path> <output_image_path> "
              << "PARAMS" << std::endl;
    for (const char* line : kHelpLines) std::cout << line << '\n';
    std::cout.flush();
}

// Both limits are inclusive and count the program name, so an action without parameters needs
// exactly 4 and one with a single required parameter 5. Call it before indexing argv, since it is
// what keeps the index within the arguments given.
void check_argc(int argc, int from, int to) {
    if (argc < from) throw Error("too few arguments for operation");
    if (argc > to) throw Error("too many arguments for operation");
}

// Parses the whole string as one number or throws. "3.5" read as int fails the character test at
// the dot; "1 2" passes that test, but the extraction stops at the space and the end check refuses
// it. A value too large for T sets the stream's fail bit and is refused too.
template <typename T>
T read_value(const std::string& s) {
    T value{};
    if (has_only_number_chars(s, std::is_floating_point_v<T>)) {
        std::istringstream stream(s);
        stream >> value;
        // Accepted only when the extraction succeeded and consumed all of s.
        if (!stream.fail() && stream.peek() == std::char_traits<char>::eof()) return value;
    }
    throw Error("bad argument: " + s);
}

// Both limits are accepted values, so a fraction of exactly 0.4 passes. A NaN would slip through
// both comparisons, but read_value admits no letters except e and E and so cannot deliver one.
template <typename T>
void check_number(const std::string& val_name, T val, T from, T to) {
    if (val < from) throw Error(val_name + " is too small");
    if (val > to) throw Error(val_name + " is too big");
}

// The templates' bodies are in this source file, so other files can link only against the types
// instantiated here; a new type needs its own line.
template double read_value<double>(const std::string&);
template int read_value<int>(const std::string&);
template void check_number<double>(const std::string&, double, double, double);
template void check_number<int>(const std::string&, int, int, int);

int run_cli(int argc, const char* const* argv) {
    // argc may be 0, in which case argv[0] is null; the name is then empty and the count check
    // below reports the error.
    const std::string argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    try {
        check_argc(argc, 2, std::numeric_limits<int>::max());
        if (std::string(argv[1]) == "--help") {
            print_help(argv0);
            return 0;
        }
        if (std::string(argv[1]) == "--version") {
            std::cout << "trichrome " << TRICHROME_VERSION << std::endl;
            return 0;
        }
        // The count is checked in two steps because --help and --version need just argv[1], while
        // the rest reads argv[1] to argv[3].
        check_argc(argc, 4, std::numeric_limits<int>::max());
        // Comes before loading, so that the switch is in place when load_image and the action run.
        if (is_standard_stream(argv[2])) set_standard_output_aside();
        Image src_image = load_image(argv[1]);
        Image dst_image;
        bool clamp = false;
        std::optional<ResizeRows> streamed;
        dst_image = run_action(src_image, argc, argv, clamp, streamed);
        // Must precede save_image, since dst_image is empty in this case. src_image is declared
        // before `streamed` and therefore outlives it, also while the rows are being computed.
        if (streamed) {
            save_rows(
                streamed->rows(), streamed->cols(),
                [&streamed](int row, Pixel* out) { streamed->Row(row, out); }, argv[2]);
            return 0;
        }
        if (clamp) CheckImageOutOfBands(dst_image);
        save_image(dst_image, argv[2]);
        return 0;
    } catch (const Error& error) {
        std::cerr << "Error: " << error.what() << std::endl;
        std::cerr << "For help type: " << std::endl;
        std::cerr << argv0 << " --help" << std::endl;
    } catch (const std::exception& failure) {
        // Other standard exceptions, such as std::bad_alloc, get no help hint, as the command line
        // need not be at fault. Both handlers fall through to the return of 1.
        std::cerr << "Unexpected exception caught: " << failure.what() << std::endl;
    }
    return 1;
}
