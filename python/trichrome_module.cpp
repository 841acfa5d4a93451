// The Python module `trichrome`: the command line's actions on NumPy arrays. Each
// function checks its arguments with the command line's ranges and texts, then calls
// the action's entry point exactly as the command line does, with the GIL released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "align.h"
#include "align_arguments.h"
#include "align_report.h"
#include "argument_ranges.h"
#include "autocontrast.h"
#include "banded_filter.h"
#include "byte_correlation.h"
#include "byte_halving.h"
#include "canny.h"
#include "custom.h"
#include "error.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "gray_world.h"
#include "io.h"
#include "kernel_parser.h"
#include "match_score.h"
#include "overlay.h"
#include "picture_arrays.h"
#include "pixel_bytes.h"
#include "pixel_rows.h"
#include "resize.h"
#include "sobel.h"
#include "unsharp.h"

namespace {

// A file that cannot be read or written: OSError in Python.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- Arguments -------------------------------------------------------------------

bool is_text(const py::handle& value) {
    return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value);
}

// A number argument as a double, any double.
double real_number(const py::handle& value, const char* name) {
    if (is_text(value) || PyNumber_Check(value.ptr()) == 0)
        throw py::type_error(std::string(name) + " must be a number");
    return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
}

// A real number argument. Infinities and NaN are refused as the command line refuses
// the texts "inf" and "nan".
double real_argument(const py::handle& value, const char* name) {
    const double number = real_number(value, name);
    if (!std::isfinite(number)) throw Error("bad argument: " + std::string(py::repr(value)));
    return number;
}

double real_in_range(const py::handle& value, const Range<double>& range) {
    return check_in_range(real_argument(value, range.name), range);
}

// An integer argument within its range; integers beyond an int are beyond the range.
int int_in_range(const py::handle& value, const Range<int>& range) {
    if (is_text(value) || PyIndex_Check(value.ptr()) == 0)
        throw py::type_error(std::string(range.name) + " must be an integer");
    const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // Every int is exact as a double; those beyond a long long compare as infinities.
    const double infinity = std::numeric_limits<double>::infinity();
    const double exact = overflow < 0 ? -infinity : overflow > 0 ? infinity : number;
    check_number<double>(range.name, exact, range.from, range.to);
    return static_cast<int>(number);
}

// A kernel given as the command line's text, or as a 2-D array of numbers with odd
// sides, refused with the texts of the command line's parser.
Matrix<double> kernel_argument(const py::handle& kernel) {
    if (py::isinstance<py::str>(kernel)) return parse_kernel(py::cast<std::string>(kernel));
    if (!py::isinstance<py::array>(kernel) && !py::isinstance<py::sequence>(kernel))
        throw py::type_error("kernel must be a string or a 2-D array of numbers");
    const auto weights = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
        py::reinterpret_borrow<py::object>(kernel));
    if (!weights) throw py::type_error("kernel must be a string or a 2-D array of numbers");
    if (weights.ndim() != 2)
        throw py::value_error("kernel must be a 2-D array, not " + std::to_string(weights.ndim()) +
                              "-D");
    if (weights.size() == 0) throw Error("Invalid kernel input (no kernel).");
    constexpr py::ssize_t largest = std::numeric_limits<int>::max();
    if (weights.shape(0) > largest || weights.shape(1) > largest)
        throw py::value_error("kernel is too large");
    const int rows = static_cast<int>(weights.shape(0));
    const int cols = static_cast<int>(weights.shape(1));
    if (rows % 2 == 0 || cols % 2 == 0)
        throw Error("Invalid kernel input. Size of both sides must be odd numbers.");
    Matrix<double> matrix(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double w = weights.at(i, j);
            if (!std::isfinite(w)) throw Error("Invalid kernel input. Bad number.");
            matrix(i, j) = w;
        }
    return matrix;
}

// ---- Running an action ------------------------------------------------------------

// The timing hook of bench/python_bench.py: when on, calls run the command line's own
// path (the whole picture converted into an Image, the action on it, the result
// converted back) and keep the time of the action alone, the time the program spends
// on the same picture between reading and writing it. The time is the calling
// thread's CPU time (time.thread_time in Python), which the machine's other work
// disturbs far less than the time on the clock.
bool core_timing = false;
double last_core_ms = 0;

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

template <typename Work>
void timed_as_core(Work&& work) {
    const double start = thread_cpu_ms();
    work();
    last_core_ms = thread_cpu_ms() - start;
}

// Runs `action` on the picture without the GIL and returns its result as a new array of
// the input's kind; `clamp` as the command line clamps "--sobel-x" and "--sobel-y".
py::array_t<uint8_t> filtered(const py::handle& img, const std::function<Image(Image)>& action,
                              bool clamp = false) {
    const PictureArray picture = picture_array(img, "image", false);
    Image result;
    {
        py::gil_scoped_release unlocked;
        Image src = image_of(picture);
        const auto run = [&] {
            result = action(std::move(src));
            if (clamp) CheckImageOutOfBands(result);
        };
        if (core_timing)
            timed_as_core(run);
        else
            run();
    }
    return array_of(result, picture.grey);
}

// A neighbourhood filter of `radius`, computed band by band as the command line
// computes it; each band's rows are converted from the array as the band takes them
// and its results straight into the new array, so that the picture is never held
// whole as an Image (three ints a pixel), twice over, as it would be with a
// conversion on each side.
py::array_t<uint8_t> banded(const py::handle& img, int radius,
                            const std::function<Image(const Image&)>& filter, bool clamp = false) {
    if (core_timing)
        return filtered(
            img,
            [radius, &filter](Image src) {
                return filter_in_bands(std::move(src), radius, filter);
            },
            clamp);
    const PictureArray picture = picture_array(img, "image", false);
    py::array_t<uint8_t> out = new_picture(picture.rows, picture.cols, picture.grey);
    uint8_t* bytes = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        const std::size_t channels = 3 * static_cast<std::size_t>(picture.cols);
        filter_rows_in_bands(
            picture.rows, picture.cols, radius, filter,
            [&picture](int row, Pixel* pixels) { load_row(picture, row, pixels); },
            [&](int row, Pixel* pixels) {
                if (clamp) clamp_channels(pixels, channels);
                store_row(bytes, picture.cols, row, pixels, picture.grey);
            });
    }
    return out;
}

// A clamped correlation with `kernel` (the command line's --custom, --sobel-x and
// --sobel-y, which clamp, and --unsharp, whose op clamps): on the array's bytes where
// the kernel's weights have an integer form (ByteCorrelation), otherwise `filter`, the
// op's own entry point, band by band.
py::array_t<uint8_t> correlated(const py::handle& img, const Matrix<double>& kernel,
                                const std::function<Image(const Image&)>& filter,
                                bool clamp = false) {
    const int radius = (kernel.n_rows - 1) / 2;
    const ByteCorrelation bytes(kernel);
    const PictureArray picture = picture_array(img, "image", false);
    if (core_timing || !bytes.Applies(picture.rows, picture.cols))
        return banded(img, radius, filter, clamp);
    py::array_t<uint8_t> out = new_picture(picture.rows, picture.cols, picture.grey);
    uint8_t* result = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        bytes.Run(
            picture.rows, picture.cols, picture.grey ? 1 : 3,
            [&picture](int row, uint8_t* scratch) { return byte_row(picture, row, scratch); },
            result);
    }
    return out;
}

// Each row of the picture turned into its result row by `map` (cols pixels in, cols
// pixels out) and written straight into `bytes`, laid out as new_picture lays out the
// picture's kind. No GIL needed.
void map_rows(const PictureArray& picture, uint8_t* bytes,
              const std::function<void(const Pixel* in, Pixel* out)>& map) {
    std::vector<Pixel> in(static_cast<std::size_t>(picture.cols)), out(in.size());
    for (int row = 0; row < picture.rows; ++row) {
        load_row(picture, row, in.data());
        map(in.data(), out.data());
        store_row(bytes, picture.cols, row, out.data(), picture.grey);
    }
}

// A colour operation in its two steps: `measure` reads the picture's rows as the core
// asks for them (the statistic the result depends on), then `write` makes the result's
// bytes from what was measured. As with the bands, the picture is never held whole as
// an Image.
template <typename Measure, typename Write>
py::array_t<uint8_t> measured_and_written(const py::handle& img, const Measure& measure,
                                          const Write& write) {
    const PictureArray picture = picture_array(img, "image", false);
    py::array_t<uint8_t> out = new_picture(picture.rows, picture.cols, picture.grey);
    uint8_t* bytes = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        const auto measured = [&] {
            MadeRows rows = picture_rows(picture);
            return measure(rows.rows(), picture.rows, picture.cols);
        }();
        write(measured, picture, bytes);
    }
    return out;
}

py::array_t<uint8_t> balanced(const py::handle& img) {
    if (core_timing) return filtered(img, gray_world);
    const GrayWorldFilterOp op;
    return measured_and_written(
        img, [&op](const PixelRows& rows, int n, int m) { return op.Gains(rows, n, m); },
        [&op](const GrayWorldGains& gains, const PictureArray& picture, uint8_t* bytes) {
            const std::size_t cols = static_cast<std::size_t>(picture.cols);
            map_rows(picture, bytes,
                     [&](const Pixel* in, Pixel* result) { op.Balance(gains, in, cols, result); });
        });
}

py::array_t<uint8_t> stretched(const py::handle& img, const py::handle& fraction_value) {
    const double fraction = real_in_range(fraction_value, kFraction);
    if (core_timing)
        return filtered(img, [fraction](Image src) { return autocontrast(src, fraction); });
    const AutoContrastFilterOp op(fraction);
    return measured_and_written(
        img, [&op](const PixelRows& rows, int n, int m) { return op.Stretch(rows, n, m); },
        [&op](const ContrastStretch& map, const PictureArray& picture, uint8_t* bytes) {
            // The stretch maps each channel on its own and every sample here is one of
            // 256 levels: each level is stretched once, and the samples are looked up in
            // place of a second conversion of every row.
            std::vector<Pixel> levels(256), stretched_levels(256);
            for (int v = 0; v < 256; ++v) levels[static_cast<std::size_t>(v)] = Pixel{v, v, v};
            op.Apply(map, levels.data(), levels.size(), stretched_levels.data());
            uint8_t table[256];
            store_row(table, 256, 0, stretched_levels.data(), true);
            map_levels(picture, table, bytes);
        });
}

py::array_t<uint8_t> edges(const py::handle& img, const py::handle& t1, const py::handle& t2) {
    const int threshold1 = int_in_range(t1, kThreshold1);
    const int threshold2 = int_in_range(t2, kThreshold2);
    check_threshold_order(threshold1, threshold2);
    const auto whole = [threshold1, threshold2](Image src) {
        return canny(src, threshold1, threshold2);
    };
    if (core_timing) return filtered(img, whole);
    const PictureArray picture = picture_array(img, "image", false);
    py::array_t<uint8_t> out = new_picture(picture.rows, picture.cols, picture.grey);
    uint8_t* bytes = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        const CannyFilterOp op(threshold1, threshold2);
        Matrix<BoundIdentifier> m_bound(picture.rows, picture.cols);
        MadeRows rows = picture_rows(picture);
        std::vector<Pixel> row(static_cast<std::size_t>(picture.cols));
        if (op.FilterRows(rows.rows(), picture.rows, picture.cols, m_bound)) {
            for (int i = 0; i < picture.rows; ++i) {
                op.ConvertBinToBinRow(m_bound.row_data(i), picture.cols, row.data());
                store_row(bytes, picture.cols, i, row.data(), picture.grey);
            }
        } else {
            // A picture too small for the streamed detector, taken whole.
            m_bound = Matrix<BoundIdentifier>();
            const Image result = whole(image_of(picture));
            for (int i = 0; i < picture.rows; ++i)
                store_row(bytes, picture.cols, i, result.row_data(i), picture.grey);
        }
    }
    return out;
}

template <Image (*blur)(const Image&, double, int)>
py::array_t<uint8_t> blurred(const py::handle& img, const py::handle& sigma_value,
                             const py::handle& radius_value) {
    const double sigma = real_in_range(sigma_value, kSigma);
    const int radius =
        radius_value.is_none() ? default_radius(sigma) : int_in_range(radius_value, kRadius);
    return banded(img, radius,
                  [sigma, radius](const Image& im) { return blur(im, sigma, radius); });
}

py::array_t<uint8_t> resized(const py::handle& img, const py::handle& scale_value) {
    const double scale = real_argument(scale_value, "scale");
    const PictureArray picture = picture_array(img, "image", false);
    // Rows are computed as they are stored, as the command line writes them, from
    // source rows converted as the interpolation reaches them: neither the picture nor
    // a large enlargement exists as a whole Image (but for the timing hook's run).
    MadeRows src_rows = picture_rows(picture);
    std::optional<Image> src;
    std::optional<ResizeRows> rows;
    if (core_timing) {
        py::gil_scoped_release unlocked;
        src.emplace(image_of(picture));
        timed_as_core([&] {
            ResizeRows timed(*src, scale);
            std::vector<Pixel> row(static_cast<std::size_t>(timed.cols()));
            for (int i = 0; i < timed.rows(); ++i) timed.Row(i, row.data());
        });
        rows.emplace(*src, scale);
    } else {
        rows.emplace(src_rows.rows(), picture.rows, picture.cols, scale);
    }
    py::array_t<uint8_t> out = new_picture(rows->rows(), rows->cols(), picture.grey);
    uint8_t* bytes = out.mutable_data();
    if (!core_timing && HalvesExactly(scale, rows->rows(), rows->cols())) {
        // Halving: each output channel the mean of four bytes, in integers.
        py::gil_scoped_release unlocked;
        HalveBytes(
            picture.rows, picture.cols, picture.grey ? 1 : 3, rows->rows(), rows->cols(),
            [&picture](int row, uint8_t* scratch) { return byte_row(picture, row, scratch); },
            bytes);
        return out;
    }
    {
        py::gil_scoped_release unlocked;
        std::vector<Pixel> row(static_cast<std::size_t>(rows->cols()));
        for (int i = 0; i < rows->rows(); ++i) {
            rows->Row(i, row.data());
            store_row(bytes, rows->cols(), i, row.data(), picture.grey);
        }
    }
    return out;
}

// A path as the file system takes it: str, bytes or os.PathLike.
std::string path_argument(const py::handle& path) {
    return py::cast<std::string>(py::bytes(py::module_::import("os").attr("fsencode")(path)));
}

// ---- Alignment --------------------------------------------------------------------

// The command line's words for a number: the shortest text that reads back as the same
// double.
std::string number_words(const py::handle& value, const char* name) {
    if (is_text(value) || PyNumber_Check(value.ptr()) == 0)
        throw py::type_error(std::string(name) + " must be a number");
    return py::repr(py::float_(py::reinterpret_borrow<py::object>(value)));
}

// The options of --align for the keyword arguments of align(), read and checked by the
// command line's own reader: the same ranges, rules and texts. The options are written
// in the order of its table; a name it does not know goes last, for it to refuse.
AlignArguments align_arguments(const py::handle& subpixel, const py::handle& refine,
                               const py::handle& trim, const py::handle& plates,
                               const py::handle& finish, const py::handle& fraction,
                               const py::handle& overlay, const py::handle& eight_bit) {
    std::vector<std::pair<std::string, std::vector<std::string>>> asked;
    if (!overlay.is_none()) asked.push_back({"--overlay", {path_argument(overlay)}});
    if (!plates.is_none()) {
        if (!py::isinstance<py::str>(plates))
            throw py::type_error("plates must be a string or None");
        asked.push_back({"--plates", {py::cast<std::string>(plates)}});
    }
    if (!py::isinstance<py::bool_>(trim)) throw py::type_error("trim must be True or False");
    if (py::cast<bool>(trim)) asked.push_back({"--trim", {}});
    if (!subpixel.is_none()) asked.push_back({"--subpixel", {number_words(subpixel, "subpixel")}});
    if (!py::isinstance<py::bool_>(refine)) throw py::type_error("refine must be True or False");
    if (py::cast<bool>(refine)) asked.push_back({"--refine", {}});
    if (!py::isinstance<py::bool_>(eight_bit))
        throw py::type_error("eight_bit must be True or False");
    if (py::cast<bool>(eight_bit)) asked.push_back({"--8bit", {}});
    std::string name;
    if (!finish.is_none()) {
        if (!py::isinstance<py::str>(finish))
            throw py::type_error("finish must be a string or None");
        name = py::cast<std::string>(finish);
        std::replace(name.begin(), name.end(), '_', '-');
    }
    const std::string fraction_text = number_words(fraction, "fraction");
    if (name == "autocontrast")
        asked.push_back({"--autocontrast", {fraction_text}});
    else if (real_argument(fraction, "fraction") != 0)
        throw py::value_error("fraction is for finish='autocontrast' only");
    else if (!name.empty() && name != "none")
        asked.push_back({"--" + name, {}});

    std::vector<std::string> words;
    const auto take = [&](const std::string& option) {
        for (auto it = asked.begin(); it != asked.end(); ++it)
            if (it->first == option) {
                words.push_back(it->first);
                words.insert(words.end(), it->second.begin(), it->second.end());
                asked.erase(it);
                return;
            }
    };
    for (const AlignOption& option : align_options()) take(option.name);
    while (!asked.empty()) take(asked.front().first);
    std::vector<const char*> argv = {"trichrome", "", "", "--align"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    Arguments args(static_cast<int>(argv.size()), argv.data(), "--report");
    return read_align_arguments(args);
}

py::tuple aligned(const py::handle& scan, const py::handle& subpixel, const py::handle& refine,
                  const py::handle& trim, const py::handle& plates, const py::handle& finish,
                  const py::handle& fraction, const py::handle& overlay,
                  const py::handle& eight_bit) {
    const AlignArguments asked =
        align_arguments(subpixel, refine, trim, plates, finish, fraction, overlay, eight_bit);
    // No output file here to keep the overlay apart from: only its name is checked.
    if (!asked.overlay.empty()) check_overlay_path(asked.overlay, "");
    const PictureArray picture = picture_array(scan, "scan", true);
    Image result;
    std::string report, warning;
    bool deep_result = false;
    {
        py::gil_scoped_release unlocked;
        // A uint16 scan's own samples are composed, as the command line composes a
        // 16-bit file's into PNG or TIFF.
        DeepImage deep;
        if (picture.bits == 16 && !asked.eight_bit) deep = DeepImage{samples_of(picture), 16};
        AlignmentRecord record;
        if (core_timing) {
            const Image src = image_of(picture);
            timed_as_core([&] { result = align_as_asked(scan_rows(src), asked, record, &deep); });
        } else {
            // The scan's rows are converted as the alignment reads them: it never exists
            // whole as an Image.
            KeptRows rows(picture);
            result = align_as_asked(rows.scan(), asked, record, &deep);
        }
        deep_result = record.bits > 8;
        report = report_json(record);
        warning = poor_match_warning(record);
        if (!asked.overlay.empty()) {
            try {
                save_image(draw_overlay(image_of(picture), record), asked.overlay);
            } catch (const Error& failure) {
                throw FileError(failure.what());
            }
        }
    }
    py::array picture_out =
        deep_result ? py::array(deep_array_of(result)) : py::array(array_of(result, false));
    py::object parsed = py::module_::import("json").attr("loads")(report);
    if (!warning.empty() && PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) < 0)
        throw py::error_already_set();
    return py::make_tuple(picture_out, parsed);
}

// ---- Files ------------------------------------------------------------------------

// A resolution argument: None, or (x, y) in pixels per inch. Figures outside the range
// a file may state (non-finite ones too) are no statement, as when a file is read.
std::optional<Resolution> resolution_argument(const py::handle& value) {
    if (value.is_none()) return std::nullopt;
    const char* const usage = "resolution must be None or (x, y) in pixels per inch";
    if (is_text(value) || !py::isinstance<py::sequence>(value)) throw py::type_error(usage);
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    if (pair.size() != 2) throw py::type_error(usage);
    return stated_resolution(real_number(pair[0], "resolution"), real_number(pair[1], "resolution"),
                             1);
}

py::object read_picture(const py::handle& path_value, const py::handle& with_resolution) {
    const std::string path = path_argument(path_value);
    if (!py::isinstance<py::bool_>(with_resolution))
        throw py::type_error("with_resolution must be True or False");
    Image image;
    DeepImage deep;
    std::optional<Resolution> resolution;
    try {
        py::gil_scoped_release unlocked;
        image = load_image(path, deep, &resolution);
    } catch (const Error& failure) {
        std::string text = failure.what();
        if (!failure.reason().empty()) text += ": " + failure.reason();
        throw FileError(text);
    }
    py::array picture;
    if (deep.bits > 8) {
        image = Image();
        picture = deep_array_of(deep.image);
    } else {
        picture = array_of(image, false);
    }
    if (!py::cast<bool>(with_resolution)) return picture;
    py::object stated = py::none();
    if (resolution) stated = py::make_tuple(resolution->x, resolution->y);
    return py::make_tuple(picture, stated);
}

void write_picture(const py::handle& path_value, const py::handle& img,
                   const py::handle& resolution_value) {
    const std::string path = path_argument(path_value);
    const PictureArray picture = picture_array(img, "image", true);
    const std::optional<Resolution> resolution = resolution_argument(resolution_value);
    try {
        py::gil_scoped_release unlocked;
        if (picture.bits == 16)
            save_deep_image(samples_of(picture), path, resolution);
        else
            save_image(image_of(picture), path, resolution);
    } catch (const Error& failure) {
        throw FileError(failure.what());
    }
}

}  // namespace

PYBIND11_MODULE(trichrome, m) {
    m.doc() = R"(The operations of the trichrome command line on NumPy arrays.

Pictures are uint8 arrays, H x W x 3 (red, green, blue; row 0 at the top) or H x W
for grey; align() and write() also take uint16 arrays, and read() and align() give
uint16 arrays for 16-bit pictures. Every function returns a new C-contiguous
array of the input's kind whose pixels are exactly those the command line writes for
the same picture and arguments. Arguments are checked with the command line's ranges:
a value out of range raises ValueError with the command line's text ("sigma is too
small"), an array of the wrong type TypeError, a picture of the wrong shape
ValueError. Views of any strides are read correctly (they are copied). Each call
releases the GIL while it computes, so threads filter pictures in parallel.)";

    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const Error& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    // The timing hook (timed_as_core), for the benchmarks only.
    m.def(
        "_core_timing", [](bool on) { core_timing = on; }, py::arg("on"),
        "Benchmarks only: run the command line's own path and keep the action's time.");
    m.def(
        "_last_core_ms", [] { return last_core_ms; },
        "Benchmarks only: the action's CPU time in the last call, in ms (see _core_timing).");

    m.def("gaussian", &blurred<gaussian>, py::arg("img"), py::arg("sigma"),
          py::arg("radius") = py::none(),
          R"(Gaussian blur with a full (2 radius + 1)-square kernel (--gaussian).

sigma: 0.1 to 100. radius: 1 or more; None gives trunc(3 sigma), as the command line
does when the radius is omitted.)");
    m.def("gaussian_separable", &blurred<gaussian_separable>, py::arg("img"), py::arg("sigma"),
          py::arg("radius") = py::none(),
          R"(Gaussian blur in two passes, rows then columns (--gaussian-separable).

sigma and radius as for gaussian().)");
    m.def(
        "sobel_x",
        [](const py::handle& img) {
            return correlated(img, SobelFilterOp(VERTICAL).kernel(), sobel_x, true);
        },
        py::arg("img"), "Sobel derivative across columns, clamped to 0..255 (--sobel-x).");
    m.def(
        "sobel_y",
        [](const py::handle& img) {
            return correlated(img, SobelFilterOp(HORIZONTAL).kernel(), sobel_y, true);
        },
        py::arg("img"), "Sobel derivative across rows, clamped to 0..255 (--sobel-y).");
    m.def(
        "unsharp",
        [](const py::handle& img) { return correlated(img, UnsharpFilterOp().kernel(), unsharp); },
        py::arg("img"), "Sharpening with the fixed 3 x 3 unsharp kernel (--unsharp).");
    m.def(
        "custom",
        [](const py::handle& img, const py::handle& kernel_value) {
            const Matrix<double> kernel = kernel_argument(kernel_value);
            return correlated(img, kernel,
                              [&kernel](const Image& im) { return custom(im, kernel); });
        },
        py::arg("img"), py::arg("kernel"),
        R"(Correlation with a kernel of odd sides, clamped to 0..255 (--custom).

kernel: the command line's text ("1,2,1;2,4,2;1,2,1": commas between the numbers of a
row, semicolons between rows) or a 2-D array of numbers; weight (i, j) multiplies the
neighbour i - rows // 2 rows down and j - cols // 2 columns right (no flip).)");
    m.def("gray_world", &balanced, py::arg("img"), "Gray-world colour balance (--gray-world).");
    m.def("autocontrast", &stretched, py::arg("img"), py::arg("fraction") = 0.0,
          R"(Stretches brightness to the full range (--autocontrast).

fraction: 0 to 0.4, the share of the darkest and of the brightest pixels left out of
the range found.)");
    m.def("resize", &resized, py::arg("img"), py::arg("scale"),
          R"(Bilinear resizing by a real factor (--resize).

The result has trunc((H + 2) scale) - 2 trunc(scale) rows, likewise columns; a scale
that leaves no pixel raises ValueError("scale is too small").)");
    m.def("canny", &edges, py::arg("img"), py::arg("threshold1"), py::arg("threshold2"),
          R"(Canny edges, white on black (--canny).

threshold1 < threshold2, both 0 to 360 (gradient strengths).)");
    m.def("align", &aligned, py::arg("scan"), py::arg("subpixel") = py::none(),
          py::arg("refine") = false, py::arg("trim") = false, py::arg("plates") = py::none(),
          py::arg("finish") = py::none(), py::arg("fraction") = 0.0,
          py::arg("overlay") = py::none(), py::arg("eight_bit") = false,
          R"(Aligns a three-plate scan into one colour picture (--align).

scan: the three plates stacked top to bottom (blue, green, red), grey or colour,
uint8 or uint16. Everything is found on the scan's 8-bit levels (16-bit samples
brought to 8 bits as the command line reads a 16-bit file, round(v x 255 / 65535));
a uint16 scan then gives a uint16 picture composed from its own samples, as the
command line writes a 16-bit scan's picture to PNG or TIFF.
subpixel: None, or k >= 0.99999 to match on a k times finer grid (--subpixel k).
refine: also correct scale and rotation of the plates (--refine).
trim: crop to where all three plates show picture (--trim).
plates: where the plates lie, the layout text of --plates, or None.
finish: None, "gray-world", "unsharp" or "autocontrast" (--gray-world, ...).
fraction: autocontrast's fraction, 0 to 0.4 (finish="autocontrast" only).
overlay: None, or the path of a PNG file to write what was found drawn over the scan
(--overlay file.png); a failed write raises OSError.
eight_bit: a uint8 picture from a uint16 scan too (--8bit).

Returns (picture, report): the H x W x 3 colour picture (uint16 from a uint16 scan
unless eight_bit, else uint8) and a dict with the keys of
--report's JSON (input_size, plates_in_input, shift_against_blue, match_score,
subpixel_factor, pyramid_levels, output_size, finishing_filter). A poor match also
issues the command line's warning as a UserWarning.)");
    m.def("read", &read_picture, py::arg("path"), py::arg("with_resolution") = false,
          R"(Reads a BMP, PNG, JPEG or TIFF file as the command line reads its input.

Returns an H x W x 3 array: uint16 with the samples of a 16-bit PNG or TIFF, uint8
otherwise; raises OSError("Error reading file <path>: <reason>").
with_resolution: return (picture, resolution) instead: the file's resolution as
(x, y) in pixels per inch (floats; BMP and PNG count pixels per metre, so their
11811 per metre read as 299.9994), or None when it states none or figures outside
1 to 65535, as the command line takes it.)");
    m.def("write", &write_picture, py::arg("path"), py::arg("img"),
          py::arg("resolution") = py::none(),
          R"(Writes a picture as the command line writes its output.

img: uint8, or uint16 (written with 16 bits a sample to PNG and TIFF, brought to 8
bits by round(v x 255 / 65535) for the other formats).
resolution: None, or (x, y) in pixels per inch, which every format then states, as
the command line passes its input's on (read(path, with_resolution=True) gives it).
Figures outside 1 to 65535 are no resolution, as in a file read. Without one, a BMP
states 72 pixels per inch and the other formats none.
The format follows the name's extension (.png, .tif/.tiff, .jpg/.jpeg, else BMP); the
file is written beside its final name and renamed over it, so a failure leaves no
partial file and an existing one untouched (OSError("Error writing file <path>")).)");
}
