// Filtering band by band into the source's own storage against filtering the whole
// image into a new one: identical, for every neighbourhood filter the command line
// runs that way, across band boundaries and image heights that leave tails of every
// length.
#include "banded_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "custom.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "page_allocator.h"
#include "sobel.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

struct Local {
    std::string name;
    int radius;
    std::function<Image(const Image&)> filter;
};

std::vector<Local> filters() {
    const Matrix<double> tall = {
        {0.1, -0.3, 0.7}, {1.1, 0.13, -0.9}, {0.2, 0.3, 0.01}, {-0.5, 0.6, 0.05}, {0.3, 0.3, 0.3}};
    const Matrix<double> wide = {{0.25, 0.5, 1, 0.5, 0.25}};
    return {
        {"sobel_x", 1, sobel_x},
        {"sobel_y", 1, sobel_y},
        {"unsharp", 1, unsharp},
        {"gaussian 1.5 4", 4, [](const Image& s) { return gaussian(s, 1.5, 4); }},
        {"gaussian 0.7 2", 2, [](const Image& s) { return gaussian(s, 0.7, 2); }},
        {"gaussian_separable 1.4 2", 2,
         [](const Image& s) { return gaussian_separable(s, 1.4, 2); }},
        {"gaussian_separable 2 6", 6, [](const Image& s) { return gaussian_separable(s, 2, 6); }},
        {"custom 5x3", 2, [tall](const Image& s) { return custom(s, tall); }},
        {"custom 1x5", 0, [wide](const Image& s) { return custom(s, wide); }},
    };
}

TEST(BandedFilter, SameAsTheWholeImage) {
    std::mt19937 rng(11);
    for (const Local& f : filters())
        for (int band : {1, 3, 8, 16})
            for (int rows : {1, 2, 7, 9, 17, 20, 33, 41}) {
                if (band < f.radius || rows < f.radius) continue;
                const Image src = test_support::random_image(rows, 13, rng);
                const Image expected = f.filter(src);
                const Image banded = filter_in_bands(src.deep_copy(), f.radius, f.filter, band);
                std::string where;
                EXPECT_TRUE(test_support::same_pixels(banded, expected, &where))
                    << f.name << ", bands of " << band << ", " << rows << " rows: " << where;
            }
}

// Large enough for the page allocator, whose released arrays come back for the next
// band: they must come back cleared.
TEST(BandedFilter, LargeBandsOnReusedMemory) {
    std::mt19937 rng(12);
    const Image src = test_support::random_image(700, 400, rng);
    const Image expected = gaussian_separable(src, 1.5, 4);
    const auto filter = [](const Image& s) { return gaussian_separable(s, 1.5, 4); };
    std::string where;
    EXPECT_TRUE(test_support::same_pixels(filter_in_bands(src.deep_copy(), 4, filter, 300),
                                          expected, &where))
        << where;
    const std::size_t bytes = kPageAllocationThreshold * 3;
    auto* first = static_cast<unsigned char*>(allocate_pages(bytes));
    ASSERT_NE(first, nullptr);
    first[0] = first[bytes - 1] = 0x5A;
    release_pages(first, bytes);
    auto* again = static_cast<unsigned char*>(allocate_pages(bytes));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[bytes - 1], 0);
    release_pages(again, bytes);
}

// A kernel wider than the image fails in the first band exactly as on the whole image:
// same diagnostic lines, same error.
TEST(BandedFilter, ColumnBorderErrorIsTheWholeImageOne) {
    std::mt19937 rng(14);
    const Image src = test_support::random_image(40, 3, rng);
    const Matrix<double> wide = {{1, 1, 1, 1, 1, 1, 1, 1, 1}};
    const auto filter = [&wide](const Image& s) { return custom(s, wide); };
    const auto whole = test_support::captured_streams([&] { filter(src); });
    EXPECT_EQ(whole.error, "Out of bounds. Operator ().");
    EXPECT_FALSE(whole.err.empty());
    const auto banded =
        test_support::captured_streams([&] { filter_in_bands(src.deep_copy(), 0, filter, 8); });
    EXPECT_EQ(banded.err, whole.err);
    EXPECT_EQ(banded.error, whole.error);
}

// A source that is a view, or too short for the bands, is filtered whole.
TEST(BandedFilter, ViewsAndShortImagesGoWhole) {
    std::mt19937 rng(13);
    const Image big = test_support::random_image(30, 20, rng);
    const Image view = big.submatrix(3, 2, 20, 15);
    std::string where;
    EXPECT_TRUE(
        test_support::same_pixels(filter_in_bands(view, 1, unsharp, 4), unsharp(view), &where))
        << where;
    const Image one_row = test_support::random_image(1, 9, rng);
    EXPECT_TRUE(test_support::same_pixels(filter_in_bands(one_row.deep_copy(), 1, sobel_x, 1),
                                          sobel_x(one_row), &where))
        << where;
}

}  // namespace
