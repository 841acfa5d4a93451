/*
 * Checks how ImageAddition mirrors an image into a border and how ImageReduction cuts that border
 * off again. The expected values fit one index rule per axis of n source lines: take the distance
 * x between output index and border width, and where x is n or more use 2n - 1 - x instead. A
 * border up to n wide stays in range; a wider one must raise an Error that reports the first bad
 * index of a row-by-row scan.
 */
#include "image_addition.h"

#include <gtest/gtest.h>

#include <sstream>

#include "error.h"
#include "support/test_support.h"

namespace {

std::vector<int> column_values(const Image& image) {
    std::vector<int> values;
    for (int i = 0; i < image.n_rows; ++i) values.push_back(image(i, 0).r);
    return values;
}

TEST(ImageAddition, MirrorsTopWithoutAndBottomWithTheEdgeRow) {
    const Image src = test_support::grey_image({{0}, {1}, {2}, {3}});
    // Output row 0 is 2 from the border width and reads source row 2; output row 7 is 5 away and
    // reads 2 * 4 - 1 - 5 = 2.
    EXPECT_EQ(column_values(ImageAddition(src, 2, 0)), (std::vector<int>{2, 1, 0, 1, 2, 3, 3, 2}));
}

TEST(ImageAddition, CornersAndSinglePixel) {
    const Image two = test_support::grey_image({{0, 1}, {2, 3}});
    const Image wide = ImageAddition(two, 2, 2);
    EXPECT_EQ(wide(0, 0).r, 3);  // source (1, 1)
    EXPECT_EQ(wide(5, 5).r, 0);  // source (0, 0)

    const Image one = test_support::grey_image({{7}});
    const Image three = ImageAddition(one, 1, 1);
    ASSERT_EQ(three.n_rows, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(three(i, j).r, 7);
}

TEST(ImageAddition, ZeroWidthIsAnIndependentCopy) {
    std::mt19937 rng(1);
    const Image src = test_support::random_image(5, 4, rng);
    // Even with nothing to add, the result must own its pixels, so that writing to it cannot
    // change the source.
    const Image copy = ImageAddition(src, 0, 0);
    EXPECT_TRUE(test_support::same_pixels(src, copy));
    EXPECT_FALSE(copy.shares_storage_with(src));
}

TEST(ImageAddition, ReductionUndoesAddition) {
    std::mt19937 rng(2);
    for (auto [rows, cols, r, c] :
         {std::tuple{5, 4, 2, 3}, std::tuple{1, 1, 1, 1}, std::tuple{3, 7, 3, 0}}) {
        const Image src = test_support::random_image(rows, cols, rng);
        EXPECT_TRUE(test_support::same_pixels(ImageReduction(ImageAddition(src, r, c), r, c), src));
    }
    // Removing one row from each side of two leaves an image with no rows, which is not an error.
    EXPECT_EQ(ImageReduction(test_support::grey_image({{1, 2}, {3, 4}}), 1, 0).n_rows, 0);
}

TEST(ImageAddition, BorderWiderThanTheImageFails) {
    const Image two_rows = test_support::grey_image({{1}, {2}});
    EXPECT_NO_THROW(ImageAddition(two_rows, 2, 0));
    // The top border still folds into range; the last output row, 7, is the first to fail:
    // distance 4 gives 2 * 2 - 1 - 4 = -1.
    const auto run = test_support::captured_streams([&] { ImageAddition(two_rows, 3, 0); });
    EXPECT_EQ(run.error, "Out of bounds. Operator ().");
    EXPECT_EQ(run.err, "trichrome: rows = -1, cols = 0, prows = 0, pcols = 0\n");
}

TEST(ImageAddition, HugeBordersFailAtOnceWithTheScansFirstBadIndex) {
    const Image two = test_support::grey_image({{1, 2}, {3, 4}});
    struct Case {
        int row, col;
        const char* line;
    };
    // Two rows plus twice 1073741824 no longer fit an int, yet the report must name the index for
    // output row 0: 3 - 1073741824 = -1073741821. In the last case row 0 folds to a valid 1, so
    // the column fails first.
    const Case cases[] = {
        {1073741824, 0, "rows = -1073741821, cols = 0, prows = 0, pcols = 0"},
        {0, 2147483647, "rows = 0, cols = -2147483644, prows = 0, pcols = 0"},
        {2147483647, 5, "rows = -2147483644, cols = -2, prows = 0, pcols = 0"},
        {1, 3, "rows = 1, cols = -1, prows = 0, pcols = 0"},
    };
    for (const Case& c : cases) {
        const auto run = test_support::captured_streams([&] { ImageAddition(two, c.row, c.col); });
        EXPECT_EQ(run.error, "Out of bounds. Operator ().") << c.row << "," << c.col;
        EXPECT_EQ(run.err, "trichrome: " + std::string(c.line) + "\n") << c.row << "," << c.col;
    }
}

}  // namespace
