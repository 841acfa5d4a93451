#include "cli.h"

#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "align.h"
#include "align_report.h"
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
#include "match_score.h"
#include "resize.h"
#include "sobel.h"
#include "standard_streams.h"
#include "unsharp.h"

namespace {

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

// Whether s holds only characters a number of the type may use, or whitespace (which
// read_value accepts only where it leads). Stream extraction alone would let some
// libraries accept "inf", "nan" or hex.
bool has_only_number_chars(const std::string& s, bool floating) {
    for (char ch : s) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool sign = ch == '+' || ch == '-';
        const bool space =
            ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
        const bool real = ch == '.' || ch == 'e' || ch == 'E';
        if (!(digit || sign || space || (floating && real))) return false;
    }
    return true;
}

// The words after the action name, taken in order. Positions count as argc does (the
// program name is at 0), so that count checks read as the bounds of check_argc.
class Arguments {
  public:
    // `trailing_flag`, when it is the last word, is set apart from the arguments: an
    // action may take such a switch after all of them.
    Arguments(int argc, const char* const* argv, const char* trailing_flag)
        : argv_(argv), end_(argc) {
        if (trailing_flag != nullptr && end_ > next_ &&
            std::string_view(trailing_flag) == argv_[end_ - 1]) {
            --end_;
            trailing_flag_given_ = true;
        }
    }
    // The argument count without any trailing flag.
    int argc() const { return end_; }
    bool trailing_flag_given() const { return trailing_flag_given_; }
    bool done() const { return next_ == end_; }
    std::string take() {
        if (done()) throw Error("too few arguments for operation");
        return argv_[next_++];
    }
    // Takes the next word when it is `word`.
    bool take_if(std::string_view word) {
        if (done() || word != argv_[next_]) return false;
        ++next_;
        return true;
    }
    // Whether `word` is among the words not yet taken.
    bool contains(std::string_view word) const {
        for (int i = next_; i < end_; ++i)
            if (word == argv_[i]) return true;
        return false;
    }
    // Raises the count errors unless `fewest` to `most` words are left.
    void expect_left(int fewest, int most) const { check_argc(end_, next_ + fewest, next_ + most); }

  private:
    const char* const* argv_;
    int next_ = 4;
    int end_;
    bool trailing_flag_given_ = false;
};

// A number argument: its name in messages and its range, both bounds included.
template <typename T>
struct Range {
    const char* name;
    T from, to;
};

constexpr Range<double> kFraction{"fraction", 0.0, 0.4};
constexpr Range<double> kSigma{"sigma", 0.1, 100.0};
constexpr Range<int> kRadius{"radius", 1, std::numeric_limits<int>::max()};
constexpr Range<int> kThreshold1{"threshold1", 0, 360};
constexpr Range<int> kThreshold2{"threshold2", 0, 360};
constexpr Range<double> kSubpixelK{"subpixel_k", 0.99999, std::numeric_limits<double>::max()};

template <typename T>
T read_in_range(const std::string& text, const Range<T>& range) {
    const T value = read_value<T>(text);
    check_number<T>(range.name, value, range.from, range.to);
    return value;
}

// [fraction] of both autocontrasts: 0.0 when absent.
double read_optional_fraction(Arguments& args) {
    args.expect_left(0, 1);
    return args.done() ? 0.0 : read_in_range(args.take(), kFraction);
}

// What --align found, told once its picture is saved.
struct AlignedImage {
    Image image;
    AlignmentRecord record;
    bool report = false;  // --report: the record goes to standard output
};

// An action's result before it is written: a whole image, the rows of --resize,
// computed while they are written (an enlargement can be far larger than its source),
// or an aligned picture with what the alignment found.
using Outcome = std::variant<Image, ResizeRows, AlignedImage>;

// An action with its arguments read: the call of its entry point on the source.
using Operation = std::function<Outcome(Image& src)>;

// A neighbourhood filter takes the source over and writes its result into the source's
// storage, band by band, rather than into a second image of its size.
Operation in_bands(int radius, std::function<Image(const Image&)> filter) {
    return [radius, filter = std::move(filter)](Image& src) -> Outcome {
        return filter_in_bands(std::move(src), radius, filter);
    };
}

Operation read_sobel_x(Arguments&) { return in_bands(1, sobel_x); }
Operation read_sobel_y(Arguments&) { return in_bands(1, sobel_y); }
Operation read_unsharp(Arguments&) { return in_bands(1, unsharp); }

Operation read_gray_world(Arguments&) {
    return [](Image& src) -> Outcome { return gray_world(src); };
}

Operation read_resize(Arguments& args) {
    const double scale = read_value<double>(args.take());
    return [scale](Image& src) { return Outcome(std::in_place_type<ResizeRows>, src, scale); };
}

// The kernel lives in the operation, which is dropped as soon as the filter has returned.
Operation read_custom(Arguments& args) {
    const Matrix<double> kernel = parse_kernel(args.take());
    return in_bands((kernel.n_rows - 1) / 2,
                    [kernel](const Image& im) { return custom(im, kernel); });
}

Operation read_autocontrast(Arguments& args) {
    const double fraction = read_optional_fraction(args);
    return [fraction](Image& src) -> Outcome { return autocontrast(src, fraction); };
}

// sigma [radius] of both Gaussian blurs. An omitted radius is trunc(3 x sigma) and is
// not range-tested (sigma below 1/3 gives 0).
template <Image (*blur)(const Image&, double, int)>
Operation read_blur(Arguments& args) {
    const double sigma = read_in_range(args.take(), kSigma);
    const int radius =
        args.done() ? static_cast<int>(3.0 * sigma) : read_in_range(args.take(), kRadius);
    return in_bands(radius, [sigma, radius](const Image& im) { return blur(im, sigma, radius); });
}

Operation read_canny(Arguments& args) {
    const int threshold1 = read_in_range(args.take(), kThreshold1);
    const int threshold2 = read_in_range(args.take(), kThreshold2);
    if (threshold1 >= threshold2) throw Error("threshold1 must be less than threshold2");
    return [threshold1, threshold2](Image& src) -> Outcome {
        return canny(src, threshold1, threshold2);
    };
}

// [--subpixel k] [--gray-world | --unsharp | --autocontrast [fraction]] [--report]
Operation read_align(Arguments& args) {
    const bool report = args.trailing_flag_given();
    if (args.contains("--report")) throw Error("--report must be the last argument");
    bool subpix = false;
    double subpixel_k = 1.0;
    if (args.take_if("--subpixel")) {
        if (args.done()) throw Error("Please write sub pixel koefficient. ");
        subpix = true;
        subpixel_k = read_in_range(args.take(), kSubpixelK);
    }
    std::string postprocessing = "nothing";
    double fraction = 0.0;
    if (!args.done()) {
        postprocessing = args.take();
        if (postprocessing == "--gray-world" || postprocessing == "--unsharp")
            args.expect_left(0, 0);
        else if (postprocessing == "--autocontrast")
            fraction = read_optional_fraction(args);
        else
            throw Error("unknown align option " + postprocessing);
    }
    return [=](Image& src) -> Outcome {
        AlignedImage result;
        result.report = report;
        result.image = align(src, postprocessing, fraction, subpix, subpixel_k, &result.record);
        // Scored here, beside the warning that reads them, so alignment knows nothing of it.
        record_match_scores(src, result.record);
        return result;
    };
}

// One row per action, in the order the names are matched.
struct Action {
    const char* name;
    int fewest_args, most_args;  // bounds of argc, the program name included
    bool clamp;                  // CheckImageOutOfBands on the result
    Operation (*read_arguments)(Arguments& args);
    const char* trailing_flag = nullptr;  // a switch the action may take after them all
};

const Action kActions[] = {
    {"--sobel-x", 4, 4, true, read_sobel_x},
    {"--sobel-y", 4, 4, true, read_sobel_y},
    {"--unsharp", 4, 4, false, read_unsharp},
    {"--gray-world", 4, 4, false, read_gray_world},
    {"--resize", 5, 5, false, read_resize},
    // custom() clamps its result already; a second pass would change nothing.
    {"--custom", 5, 5, false, read_custom},
    {"--autocontrast", 4, 5, false, read_autocontrast},
    {"--gaussian", 5, 6, false, read_blur<gaussian>},
    {"--gaussian-separable", 5, 6, false, read_blur<gaussian_separable>},
    {"--canny", 6, 6, false, read_canny},
    {"--align", 4, 8, false, read_align, "--report"},
};

const Action& find_action(const std::string& name) {
    for (const Action& action : kActions)
        if (name == action.name) return action;
    throw Error("unknown action " + name);
}

// Checks the number of the action's arguments, then reads them, each tested before the
// next one is read.
Operation read_arguments(const Action& action, int argc, const char* const* argv) {
    Arguments args(argc, argv, action.trailing_flag);
    check_argc(args.argc(), action.fewest_args, action.most_args);
    return action.read_arguments(args);
}

// Clamps the result where the action asks for it, and writes it; then tells what an
// alignment found: the poor-match warning, and the report when asked for.
void save_outcome(Outcome& outcome, bool clamp, const std::string& path) {
    if (auto* rows = std::get_if<ResizeRows>(&outcome)) {
        save_rows(
            rows->rows(), rows->cols(), [rows](int row, Pixel* out) { rows->Row(row, out); }, path);
        return;
    }
    if (auto* aligned = std::get_if<AlignedImage>(&outcome)) {
        save_image(aligned->image, path);
        const std::string warning = poor_match_warning(aligned->record);
        if (!warning.empty()) std::cerr << warning << std::endl;
        if (aligned->report) std::cout << report_json(aligned->record) << std::endl;
        return;
    }
    Image& image = std::get<Image>(outcome);
    if (clamp) CheckImageOutOfBands(image);
    save_image(image, path);
}

}  // namespace

void print_help(const std::string& argv0) {
    std::cout << "Usage: " << argv0 << " <input_image_path> <output_image_path> "
              << "PARAMS" << std::endl;
    for (const char* line : kHelpLines) std::cout << line << '\n';
    std::cout.flush();
}

void check_argc(int argc, int from, int to) {
    if (argc < from) throw Error("too few arguments for operation");
    if (argc > to) throw Error("too many arguments for operation");
}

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

template <typename T>
void check_number(const std::string& val_name, T val, T from, T to) {
    if (val < from) throw Error(val_name + " is too small");
    if (val > to) throw Error(val_name + " is too big");
}

template double read_value<double>(const std::string&);
template int read_value<int>(const std::string&);
template void check_number<double>(const std::string&, double, double, double);
template void check_number<int>(const std::string&, int, int, int);

int run_cli(int argc, const char* const* argv) {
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
        check_argc(argc, 4, std::numeric_limits<int>::max());
        if (is_standard_stream(argv[2])) set_standard_output_aside();
        Image src_image = load_image(argv[1]);
        const Action& action = find_action(argv[3]);
        // The operation, and all it holds, is dropped as soon as it has run.
        Outcome result = read_arguments(action, argc, argv)(src_image);
        save_outcome(result, action.clamp, argv[2]);
        return 0;
    } catch (const Error& error) {
        if (!error.reason().empty()) std::cout << error.reason() << std::endl;
        std::cerr << "Error: " << error.what() << std::endl;
        std::cerr << "For help type: " << std::endl;
        std::cerr << argv0 << " --help" << std::endl;
    } catch (const std::exception& failure) {
        std::cerr << "Unexpected exception caught: " << failure.what() << std::endl;
    }
    return 1;
}
