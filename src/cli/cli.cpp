#include "cli.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "action_memory.h"
#include "align.h"
#include "align_arguments.h"
#include "align_memory.h"
#include "align_report.h"
#include "align_scan.h"
#include "argument_ranges.h"
#include "autocontrast.h"
#include "banded_filter.h"
#include "canny.h"
#include "custom.h"
#include "diagnostics.h"
#include "error.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "gray_world.h"
#include "help.h"
#include "io.h"
#include "kernel_parser.h"
#include "match_score.h"
#include "output_format.h"
#include "overlay.h"
#include "picture_size.h"
#include "resize.h"
#include "sobel.h"
#include "standard_streams.h"
#include "unsharp.h"

namespace {

// [fraction] of both autocontrasts: 0.0 when absent.
double read_optional_fraction(Arguments& args) {
    args.expect_left(0, 1);
    return args.done() ? 0.0 : read_in_range(args.take(), kFraction);
}

// What --align found, told once its picture is saved.
struct AlignedImage {
    Image image;
    AlignmentRecord record;
    bool report = false;       // --report: the record goes to standard output
    std::string overlay_path;  // --overlay: where the picture of what was found goes
    Image overlay;
};

// An action's result before it is written: a whole image, the rows of --resize,
// computed while they are written (an enlargement can be far larger than its source),
// or an aligned picture with what the alignment found.
using Outcome = std::variant<Image, ResizeRows, AlignedImage>;

// An action with its arguments read: the call of its entry point on the source, and
// the sub-pixel factor of an alignment (what its memory grows with; 1 for the others),
// and whether it takes a 16-bit picture's own samples too (`deep`, then given beside it).
struct Operation {
    using Run = std::function<Outcome(Image& src, const DeepImage& deep)>;
    Operation() = default;
    Operation(Run call, bool takes_deep) : run(std::move(call)), deep(takes_deep) {}
    // Any call of the source alone.
    template <typename F>
    requires std::is_invocable_r_v<Outcome, const F&, Image&> Operation(F f)
        : run([f = std::move(f)](Image& src, const DeepImage&) { return Outcome(f(src)); }) {}
    Run run;
    bool deep = false;
    double subpixel_k = 1;
    bool refine = false;  // --refine, which adds to an alignment's memory too
    // What the result's pixels are to the source's: --resize's factor, by which the
    // resolution is scaled too, so the picture keeps its physical size.
    double pixel_scale = 1;
};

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
    Operation operation = [scale](Image& src) {
        return Outcome(std::in_place_type<ResizeRows>, src, scale);
    };
    operation.pixel_scale = scale;
    return operation;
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

// sigma [radius] of both Gaussian blurs.
template <Image (*blur)(const Image&, double, int)>
Operation read_blur(Arguments& args) {
    const double sigma = read_in_range(args.take(), kSigma);
    const int radius = args.done() ? default_radius(sigma) : read_in_range(args.take(), kRadius);
    return in_bands(radius, [sigma, radius](const Image& im) { return blur(im, sigma, radius); });
}

Operation read_canny(Arguments& args) {
    const int threshold1 = read_in_range(args.take(), kThreshold1);
    const int threshold2 = read_in_range(args.take(), kThreshold2);
    check_threshold_order(threshold1, threshold2);
    return [threshold1, threshold2](Image& src) -> Outcome {
        return canny(src, threshold1, threshold2);
    };
}

Operation read_align(Arguments& args) {
    const AlignArguments a = read_align_arguments(args);
    if (!a.overlay.empty()) check_overlay_path(a.overlay, std::string(args.output()));
    const auto run = [a](Image& src, const DeepImage& deep) -> Outcome {
        AlignedImage result;
        result.report = a.report;
        result.image = align_as_asked(scan_rows(src), a, result.record, &deep);
        result.overlay_path = a.overlay;
        if (!a.overlay.empty()) result.overlay = draw_overlay(src, result.record);
        return result;
    };
    Operation operation(run, keeps_deep_samples(a, std::string(args.output())));
    if (a.subpix) operation.subpixel_k = a.subpixel_k;
    operation.refine = a.refine;
    return operation;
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
    // Its options count their words themselves (align_arguments.h).
    {"--align", 4, std::numeric_limits<int>::max(), false, read_align, "--report"},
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

// Clamps the result where the action asks for it, and writes it at `resolution`; then
// tells what an alignment found: the poor-match warning, and the report when asked for.
void save_outcome(Outcome& outcome, bool clamp, const std::string& path,
                  const std::optional<Resolution>& resolution) {
    if (auto* rows = std::get_if<ResizeRows>(&outcome)) {
        save_rows(
            rows->rows(), rows->cols(), [rows](int row, Pixel* out) { rows->Row(row, out); }, path,
            resolution);
        return;
    }
    if (auto* aligned = std::get_if<AlignedImage>(&outcome)) {
        // The plates are cut from the scan, never scaled: its resolution is theirs.
        if (aligned->record.bits > 8)
            save_deep_image(aligned->image, path, resolution);
        else
            save_image(aligned->image, path, resolution);
        // Beside the result, never in its place (check_overlay_path).
        if (!aligned->overlay_path.empty())
            save_image(aligned->overlay, aligned->overlay_path, resolution);
        const std::string warning = poor_match_warning(aligned->record);
        if (!warning.empty()) tell(warning);
        if (aligned->report) std::cout << report_json(aligned->record) << std::endl;
        return;
    }
    Image& image = std::get<Image>(outcome);
    if (clamp) CheckImageOutOfBands(image);
    save_image(image, path, resolution);
}

// A pixel count: a number of at least 1 (a fraction is truncated).
constexpr Range<double> kMaxPixels{"max_pixels", 1.0, 1e18};

uint64_t read_pixel_count(const std::string& text) {
    return static_cast<uint64_t>(read_in_range(text, kMaxPixels));
}

// The limits of the whole run: the TRICHROME_MAX_PIXELS environment variable, then
// `--max-pixels <n>` before the input path, which overrides it. Returns the command
// line without that option.
std::vector<const char*> apply_run_limits(int argc, const char* const* argv) {
    if (const char* pixels = std::getenv("TRICHROME_MAX_PIXELS"))
        set_pixel_limit(read_pixel_count(pixels));
    std::vector<const char*> words(argv, argv + argc);
    if (words.size() > 1 && std::string_view(words[1]) == "--max-pixels") {
        if (words.size() < 3) throw Error("too few arguments for operation");
        set_pixel_limit(read_pixel_count(words[2]));
        words.erase(words.begin() + 1, words.begin() + 3);
    }
    return words;
}

void report(const Error& error, const std::string& argv0) {
    if (!error.reason().empty()) tell(error.reason());
    std::cerr << "Error: " << error.what() << std::endl;
    std::cerr << "For help type: " << std::endl;
    std::cerr << argv0 << " --help" << std::endl;
}

}  // namespace

int run_cli(int argc, const char* const* argv) {
    const std::string argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    // A reader that goes away is a write error to report, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        check_argc(argc, 2, std::numeric_limits<int>::max());
        const std::string first = argv[1];
        if (first == "--help" || first == "-h") {
            print_help(argv0);
            return 0;
        }
        if (first == "--version") {
            std::cout << "trichrome " << TRICHROME_VERSION << std::endl;
            return 0;
        }
        const std::vector<const char*> words = apply_run_limits(argc, argv);
        argc = static_cast<int>(words.size());
        argv = words.data();
        check_argc(argc, 4, std::numeric_limits<int>::max());
        // Every argument is read and checked before the input: a mistake costs no decoding.
        const Action& action = find_action(argv[3]);
        Operation operation = read_arguments(action, argc, argv);
        const OutputTarget target = output_target_of(argv[2]);
        if (!target.warning.empty()) tell(target.warning);
        if (target.standard_output) set_standard_output_aside();
        // A picture the action's own images would not fit beside is refused unread.
        // A 16-bit picture's samples, when the action would keep them, are counted
        // whatever the file's depth: it is known only as the file is decoded.
        const double k = operation.subpixel_k;
        plan_memory_beside_picture(
            [action = std::string(argv[3]), k, refine = operation.refine, deep = operation.deep](
                uint64_t rows, uint64_t cols) {
                return memory_beside_source(action, rows, cols, k, refine, deep);
            },
            k == 1 ? "" : subpixel_words(k));
        DeepImage deep;
        std::optional<Resolution> resolution;
        Image src_image = operation.deep ? load_image(argv[1], deep, &resolution)
                                         : load_image(argv[1], &resolution);
        Outcome result = operation.run(src_image, deep);
        deep = DeepImage();
        resolution = scaled_resolution(resolution, operation.pixel_scale);
        operation = Operation();  // and all it holds, such as a kernel
        save_outcome(result, action.clamp, argv[2], resolution);
        return 0;
    } catch (const Error& error) {
        report(error, argv0);
    } catch (const std::bad_alloc&) {
        // Memory ran out in spite of the checks made before work (another process took
        // it meanwhile, or an estimate fell short): a plain reason, like any refusal.
        report(Error("out of memory", "out of memory"), argv0);
    } catch (const std::exception& failure) {
        std::cerr << "Unexpected exception caught: " << failure.what() << std::endl;
    }
    return 1;
}
