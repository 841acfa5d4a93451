// Runs one action through the plain reference loops instead of the tool's fast
// paths, with the tool's own reading, argument syntax and writing (the input's
// resolution included):
//
//   reference_run <input.bmp> <output.bmp> <action> [arguments]
//
// The outputs are what the tool must reproduce byte for byte; bench/check_outputs.sh
// records their checksums.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "canny.h"
#include "io.h"
#include "kernel_parser.h"
#include "reference/align_reference.h"
#include "reference/canny_reference.h"
#include "reference/filters_reference.h"
#include "unsharp.h"

namespace {

namespace ref = filters_reference;

Image clamped(Image im) {
    CheckImageOutOfBands(im);
    return im;
}

Image edge_image(const Matrix<BoundIdentifier>& m_bound) {
    Image im(m_bound.n_rows, m_bound.n_cols);
    for (int i = 0; i < im.n_rows; ++i)
        for (int j = 0; j < im.n_cols; ++j) {
            const int v = m_bound(i, j) == BOUND ? 255 : 0;
            im(i, j) = Pixel{v, v, v};
        }
    return im;
}

// The alignment pipeline: edge map, plate cut-out, optional finer grid, matching and
// composition, then the finishing filter.
Image align(const Image& src, const std::vector<std::string>& args) {
    double k = 1;
    std::size_t next = 0;
    if (next < args.size() && args[next] == "--subpixel") {
        k = std::stod(args[next + 1]);
        next += 2;
    }
    const std::string post = next < args.size() ? args[next] : "";
    const CannyFilterOp cannyfilter(50, 100);
    const Image tmp = cannyfilter.ConvertBinToImage(src, reference::canny_filter(src, 50, 100));
    const Image dst = align_reference::FilterOnFinerGrid(tmp, k);
    if (post == "--gray-world") return ref::gray_world(dst);
    if (post == "--unsharp") return dst.unary_map(UnsharpFilterOp());
    if (post == "--autocontrast")
        return ref::autocontrast(dst, next + 1 < args.size() ? std::stod(args[next + 1]) : 0.0);
    if (!post.empty()) throw std::runtime_error("unknown align option " + post);
    return dst;
}

Image run(const Image& src, const std::string& action, const std::vector<std::string>& args) {
    auto number = [&args](std::size_t i) { return std::stod(args.at(i)); };
    if (action == "--sobel-x") return clamped(ref::sobel_x(src));
    if (action == "--sobel-y") return clamped(ref::sobel_y(src));
    if (action == "--unsharp") return ref::unsharp(src);
    if (action == "--gray-world") return ref::gray_world(src);
    if (action == "--resize") return ref::resize(src, number(0));
    if (action == "--custom") return clamped(ref::custom(src, parse_kernel(args.at(0))));
    if (action == "--autocontrast") return ref::autocontrast(src, args.empty() ? 0 : number(0));
    if (action == "--gaussian" || action == "--gaussian-separable") {
        const double sigma = number(0);
        const int radius = args.size() > 1 ? std::stoi(args[1]) : static_cast<int>(3.0 * sigma);
        return action == "--gaussian" ? ref::gaussian(src, sigma, radius)
                                      : ref::gaussian_separable(src, sigma, radius);
    }
    if (action == "--canny")
        return edge_image(
            reference::canny_filter(src, std::stoi(args.at(0)), std::stoi(args.at(1))));
    if (action == "--align") return align(src, args);
    throw std::runtime_error("unknown action " + action);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: reference_run <input.bmp> <output.bmp> <action> [arguments]\n";
        return 2;
    }
    try {
        // The resolution goes from input to output as the tool carries it.
        std::optional<Resolution> resolution;
        const Image src = load_image(argv[1], &resolution);
        const std::string action = argv[3];
        if (action == "--resize" && argc > 4)
            resolution = scaled_resolution(resolution, std::stod(argv[4]));
        save_image(run(src, action, std::vector<std::string>(argv + 4, argv + argc)), argv[2],
                   resolution);
    } catch (const std::exception& e) {
        std::cerr << "reference_run: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
