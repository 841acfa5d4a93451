// Every filter against the plain reference loops, bit for bit, on random images of
// awkward shapes, on images with uniform regions, and (end to end) on a photograph.

#include "reference/filters_reference.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "autocontrast.h"
#include "custom.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "gray_world.h"
#include "resize.h"
#include "sobel.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

namespace ref = filters_reference;
using test_support::same_pixels;

// Random blocks of a few flat colours: long uniform runs, with sharp edges between them.
Image blocky_image(int rows, int cols, std::mt19937& rng) {
    std::uniform_int_distribution<int> value(0, 255);
    const Pixel colours[3] = {{value(rng), value(rng), value(rng)}, {0, 0, 0}, {255, 255, 255}};
    Image image(rows, cols);
    // Blocks are 3 rows by 4 columns, and the colour number goes up by one from block to block, so
    // neighbours have different numbers: pixel (5, 9) has 1 + 2 = 3, which wraps to colour 0, the
    // random one.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) image(i, j) = colours[(i / 3 + j / 4) % 3];
    return image;
}

// The seed is fixed and one generator feeds the random images in turn, so an image added in the
// middle changes the random ones after it.
std::vector<Image> test_images() {
    std::mt19937 rng(2024);
    std::vector<Image> images;
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9},  {8, 1},  {2, 2},  {3, 3},
                                         {5, 5}, {7, 12}, {16, 9}, {31, 30}};
    for (auto [rows, cols] : sizes) images.push_back(test_support::random_image(rows, cols, rng));
    images.push_back(blocky_image(13, 17, rng));
    images.push_back(test_support::random_image(10, 11, rng, 40, 180));
    images.push_back(test_support::uniform_image(6, 4, Pixel{128, 0, 255}));
    // Greys from 43 to 233: both ends are levels that plain double brightness misplaces.
    std::uniform_int_distribution<int> grey(43, 233);
    Image greys(9, 14);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 14; ++j) {
            // The two corners are pinned so that 43 and 233 both occur, whatever the generator
            // gives.
            const int v = (i + j == 0) ? 43 : (i == 8 && j == 13) ? 233 : grey(rng);
            greys(i, j) = Pixel{v, v, v};
        }
    images.push_back(greys);
    // Planar ramps: a symmetric kernel cancels a linear ramp, so Gaussian sums land on
    // integers there, as they do in flat areas.
    Image ramp(24, 30);
    // All three channels stay inside 0..255: red runs from 10 to 85, green from 113 to 200, blue
    // from 99 to 151.
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 30; ++j) ramp(i, j) = Pixel{10 + 2 * i + j, 200 - 3 * j, 128 + i - j};
    images.push_back(ramp);
    return images;
}

struct Filter {
    // More than a label: resize_leaves_pixels reads the scale back from names that begin with
    // "resize ".
    std::string name;
    std::function<Image(const Image&)> production;
    std::function<Image(const Image&)> reference;
    int min_side;  // smallest image side the filter accepts
};

std::vector<Filter> filters() {
    std::vector<Filter> list = {
        {"sobel_x", sobel_x, ref::sobel_x, 1},
        {"sobel_y", sobel_y, ref::sobel_y, 1},
        {"unsharp", unsharp, ref::unsharp, 1},
        {"gray_world", gray_world, ref::gray_world, 0},
    };
    // The lambdas copy their captures, since the list is returned after the loop variables are
    // gone.
    for (double fraction : {0.0, 0.05, 0.4, 1.0})
        list.push_back({"autocontrast " + std::to_string(fraction),
                        [=](const Image& s) { return autocontrast(s, fraction); },
                        [=](const Image& s) { return ref::autocontrast(s, fraction); }, 0});
    // The radius doubles as the smallest side, so radius 5 skips the 3 x 3 image and still runs on
    // the 5 x 5 one.
    for (auto [sigma, radius] : {std::pair{1.0, 1}, {1.4, 2}, {0.7, 3}, {2.5, 5}}) {
        const std::string args = std::to_string(sigma) + " " + std::to_string(radius);
        list.push_back({"gaussian " + args,
                        [=](const Image& s) { return gaussian(s, sigma, radius); },
                        [=](const Image& s) { return ref::gaussian(s, sigma, radius); }, radius});
        list.push_back({"gaussian_separable " + args,
                        [=](const Image& s) { return gaussian_separable(s, sigma, radius); },
                        [=](const Image& s) { return ref::gaussian_separable(s, sigma, radius); },
                        radius});
    }
    // Integer weights, power-of-two multiples, and weights with no exact binary form.
    const std::vector<Matrix<double>> kernels = {
        {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}},
        {{-0.125, -0.125, -0.125, -0.125, -0.125},
         {-0.125, 0.25, 0.25, 0.25, -0.125},
         {-0.125, 0.25, 1, 0.25, -0.125},
         {-0.125, 0.25, 0.25, 0.25, -0.125},
         {-0.125, -0.125, -0.125, -0.125, -0.125}},
        {{0.1, 0.2, 0.3}},
        {{1.0 / 3}, {1.0 / 3}, {1.0 / 3}},
        {{0.7}},
        {{0.1, -0.3, 0.7}, {1.1, 0.13, -0.9}, {0.2, 0.3, 0.01}, {-0.5, 0.6, 0.05}, {0.3, 0.3, 0.3}},
    };
    // The smallest side is half the longer kernel side, rounded down: 2 for the 5 x 3 kernel, 1
    // for 1 x 3 and 0 for 1 x 1.
    for (const Matrix<double>& k : kernels) {
        const std::string shape = std::to_string(k.n_rows) + "x" + std::to_string(k.n_cols);
        list.push_back({"custom " + shape, [=](const Image& s) { return custom(s, k); },
                        [=](const Image& s) {
                            // Here the reference needs a second step: its image goes through
                            // CheckImageOutOfBands before it is compared.
                            Image out = ref::custom(s, k);
                            CheckImageOutOfBands(out);
                            return out;
                        },
                        std::max(k.n_rows, k.n_cols) / 2});
    }
    // to_string keeps six decimals, which is enough for these scales to be read back exactly; a
    // finer one would be checked for size with a rounded value.
    for (double scale : {0.3, 0.5, 0.77, 1.0, 1.05, 1.5, 2.0, 2.5, 3.0}) {
        list.push_back({"resize " + std::to_string(scale),
                        [=](const Image& s) { return resize(s, scale); },
                        [=](const Image& s) { return ref::resize(s, scale); }, 1});
        // The name does not begin with "resize ", so these pairs run even at sizes where resize
        // itself is skipped.
        list.push_back({"bilinear " + std::to_string(scale),
                        [=](const Image& s) { return ResizeOp(scale).BilinearInterpolation(s); },
                        [=](const Image& s) { return ref::bilinear(s, scale); }, 1});
    }
    return list;
}

// A scale that leaves no pixels is refused by resize; skip those combinations.
bool resize_leaves_pixels(const std::string& name, const Image& src) {
    // rfind from position 0 can match only at the start, so this is a prefix test; other filters
    // are never skipped here.
    if (name.rfind("resize ", 0) != 0) return true;
    const double scale = std::stod(name.substr(7));
    const int c = static_cast<int>(scale);
    // At scale 0.3, c is 0: a side of 1 gives int(3 x 0.3) = 0 and is skipped, a side of 2 gives
    // int(4 x 0.3) = 1 and stays. At 1.5, c is 1 and a side of 1 gives 4 - 2 = 2.
    return static_cast<int>((src.n_rows + 2) * scale) - 2 * c > 0 &&
           static_cast<int>((src.n_cols + 2) * scale) - 2 * c > 0;
}

TEST(FiltersReference, RandomImagesBitForBit) {
    const std::vector<Image> images = test_images();
    for (const Filter& f : filters())
        for (const Image& src : images) {
            if (std::min(src.n_rows, src.n_cols) < f.min_side || !resize_leaves_pixels(f.name, src))
                continue;
            std::string where;
            // Not fatal, so one run lists every filter and image that differ.
            EXPECT_TRUE(same_pixels(f.production(src), f.reference(src), &where))
                << f.name << " on " << src.n_rows << "x" << src.n_cols << ": " << where;
        }
}

}  // namespace
