// OpenCV peer of the whole-process benchmark: does one job of the benchmark table
// the way a program built on OpenCV would, single-threaded, with OpenCV's own image
// reading and writing (format by the output's extension, OpenCV's default settings:
// PNG at its fastest level, TIFF with LZW, JPEG of quality 95). It exists only to be
// timed beside trichrome; the tool itself never links OpenCV.
//
//   opencv_peer <job> <in> <out> [args]
//
//   io                            read and write only
//   gaussian <sigma>              full (2R+1)^2 Gaussian kernel, R = trunc(3 sigma), filter2D
//   gaussian-separable <sigma>    GaussianBlur with the same size and sigma
//   sobel-x                       Sobel dx = 1 to 16-bit, saturated to 8 bits
//   unsharp                       filter2D with the fixed 3 x 3 sharpening kernel
//   custom <kernel>               filter2D with a kernel written "a,b,c;d,e,f;g,h,i"
//   resize <scale>                bilinear resize by the factor
//   autocontrast <fraction>       brightness histogram, cut fraction at each end, linear map
//   gray-world                    channel means, one gain per channel
//   canny <t1> <t2>               grey, 5 x 5 Gaussian blur (sigma 1.4), Canny
//   align                         three-plate scan: ECC translation on a 3-level pyramid
//
// Outputs are 8-bit colour pictures like the tool's. Align prints the shifts it found.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "opencv_peer: " << message << '\n';
    std::exit(1);
}

double number(const std::vector<std::string>& args, std::size_t index) {
    if (index >= args.size()) fail("missing argument");
    return std::stod(args[index]);
}

cv::Mat read(const std::string& path, int mode) {
    cv::Mat image = cv::imread(path, mode);
    if (image.empty()) fail("cannot read " + path);
    return image;
}

void write(const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) fail("cannot write " + path);
}

// "a,b,c;d,e,f;g,h,i" -> rows of doubles.
cv::Mat parse_kernel(const std::string& text) {
    std::vector<std::vector<double>> rows(1);
    std::string cell;
    std::istringstream stream(text);
    char c;
    auto flush = [&]() {
        rows.back().push_back(std::stod(cell));
        cell.clear();
    };
    while (stream.get(c)) {
        if (c == ',') {
            flush();
        } else if (c == ';') {
            flush();
            rows.emplace_back();
        } else {
            cell += c;
        }
    }
    flush();
    cv::Mat kernel(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_64F);
    for (int i = 0; i < kernel.rows; ++i) {
        if (rows[i].size() != rows[0].size()) fail("kernel rows differ in length");
        for (int j = 0; j < kernel.cols; ++j) kernel.at<double>(i, j) = rows[i][j];
    }
    return kernel;
}

cv::Mat autocontrast(const cv::Mat& src, double fraction) {
    cv::Mat grey;
    cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    const double cut = std::trunc(static_cast<double>(grey.total()) * fraction);
    int lower = 255, upper = 0;
    double total = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist.at<float>(i);
        if (total > cut) {
            lower = i == 0 ? 0 : i - 1;
            break;
        }
    }
    total = 0;
    for (int i = 255; i >= 0; --i) {
        total += hist.at<float>(i);
        if (total > cut) {
            upper = i == 255 ? 255 : i + 1;
            break;
        }
    }
    const double k = lower == upper ? 1.0 : 255.0 / (upper - lower);
    cv::Mat dst;
    src.convertTo(dst, CV_8U, k, -k * lower);
    return dst;
}

cv::Mat gray_world(const cv::Mat& src) {
    const cv::Scalar mean = cv::mean(src);
    const double average = (mean[0] + mean[1] + mean[2]) / 3;
    cv::Scalar gain;
    for (int c = 0; c < 3; ++c) gain[c] = mean[c] > 0 ? average / mean[c] : 0;
    cv::Mat dst;
    cv::multiply(src, gain, dst, 1, CV_8U);
    return dst;
}

// Finds the translation that maps `plate` onto `reference` on a pyramid of `levels`
// levels, coarse to fine, each level starting from the doubled result of the last.
cv::Mat ecc_translation(const cv::Mat& reference, const cv::Mat& plate, int levels) {
    std::vector<cv::Mat> refs{reference}, plates{plate};
    for (int l = 1; l < levels; ++l) {
        cv::Mat r, p;
        cv::pyrDown(refs.back(), r);
        cv::pyrDown(plates.back(), p);
        refs.push_back(r);
        plates.push_back(p);
    }
    cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50, 1e-4);
    for (int l = levels - 1; l >= 0; --l) {
        if (l != levels - 1) {
            warp.at<float>(0, 2) *= 2;
            warp.at<float>(1, 2) *= 2;
        }
        cv::findTransformECC(refs[l], plates[l], warp, cv::MOTION_TRANSLATION, criteria,
                             cv::noArray(), 5);
    }
    return warp;
}

cv::Mat align(const cv::Mat& grey) {
    const int h = grey.rows / 3;
    const int w = grey.cols;
    // A fixed margin of each plate stands in for the frame search: the frames stay
    // put while the pictures move, and would pull the estimate towards zero.
    const int mr = h / 20, mc = w / 20;
    const cv::Rect inner(mc, mr, w - 2 * mc, h - 2 * mr);
    cv::Mat plate[3];
    for (int k = 0; k < 3; ++k) plate[k] = grey(cv::Rect(0, k * h, w, h))(inner);

    cv::Mat channels[3];
    channels[0] = plate[0].clone();  // blue: plate 1
    for (int k = 1; k < 3; ++k) {
        const cv::Mat warp = ecc_translation(plate[0], plate[k], 3);
        std::printf("plate%d shift rows %.2f cols %.2f\n", k + 1, warp.at<float>(1, 2),
                    warp.at<float>(0, 2));
        cv::warpAffine(plate[k], channels[3 - k], warp, plate[0].size(),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    }
    cv::Mat colour;
    cv::merge(channels, 3, colour);  // B = plate 1, G = plate 2, R = plate 3
    return colour;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: opencv_peer <job> <in> <out> [args]\n";
        return 2;
    }
    cv::setNumThreads(1);
    const std::string job = argv[1], in = argv[2], out = argv[3];
    const std::vector<std::string> args(argv + 4, argv + argc);

    try {
        // The plates of a scan are grey: read it as such.
        const cv::Mat src = read(in, job == "align" ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
        cv::Mat dst;
        if (job == "io") {
            dst = src;
        } else if (job == "gaussian") {
            const double sigma = number(args, 0);
            const int size = 2 * static_cast<int>(3 * sigma) + 1;
            const cv::Mat g = cv::getGaussianKernel(size, sigma, CV_64F);
            cv::filter2D(src, dst, -1, g * g.t());
        } else if (job == "gaussian-separable") {
            const double sigma = number(args, 0);
            const int size = 2 * static_cast<int>(3 * sigma) + 1;
            cv::GaussianBlur(src, dst, cv::Size(size, size), sigma, sigma);
        } else if (job == "sobel-x") {
            cv::Mat d16;
            cv::Sobel(src, d16, CV_16S, 1, 0, 3);
            d16.convertTo(dst, CV_8U);  // saturates: negative to 0, above 255 to 255
        } else if (job == "unsharp") {
            const cv::Mat kernel = (cv::Mat_<double>(3, 3) << -1.0 / 6, -2.0 / 3, -1.0 / 6,
                                    -2.0 / 3, 13.0 / 3, -2.0 / 3, -1.0 / 6, -2.0 / 3, -1.0 / 6);
            cv::filter2D(src, dst, -1, kernel);
        } else if (job == "custom") {
            if (args.empty()) fail("custom needs a kernel");
            cv::filter2D(src, dst, -1, parse_kernel(args[0]));
        } else if (job == "resize") {
            const double scale = number(args, 0);
            cv::resize(src, dst, cv::Size(), scale, scale, cv::INTER_LINEAR);
        } else if (job == "autocontrast") {
            dst = autocontrast(src, args.empty() ? 0.0 : number(args, 0));
        } else if (job == "gray-world") {
            dst = gray_world(src);
        } else if (job == "canny") {
            cv::Mat grey, blurred, edges;
            cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
            cv::GaussianBlur(grey, blurred, cv::Size(5, 5), 1.4, 1.4);
            cv::Canny(blurred, edges, number(args, 0), number(args, 1));
            cv::cvtColor(edges, dst, cv::COLOR_GRAY2BGR);
        } else if (job == "align") {
            dst = align(src);
        } else {
            fail("unknown job " + job);
        }
        write(out, dst);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return 0;
}
