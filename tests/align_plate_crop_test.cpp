// The plate crop of --align: where CannyFilterOp::ConvertBinToImage cuts the three
// plates of a scan from its edge map, against a model of the twelve frame searches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "canny.h"
#include "support/test_support.h"

namespace {

// The twelve searches of the frame cropper, with their ranges listed inclusively.
struct Range {
    int first;
    int last;
};
struct SearchRange {
    bool vertical;
    Range strip;
    Range counted;  // rows counted by a vertical search
    bool take_min;
};
struct FrameLayout {
    int rows;
    int cols;
    std::vector<SearchRange> searches;  // r left, right, top, bottom; then g; then b
};

SearchRange Vertical(Range strip, Range counted, bool take_min) {
    return {true, strip, counted, take_min};
}
SearchRange Horizontal(Range strip, bool take_min) { return {false, strip, {0, 0}, take_min}; }

// 300 x 200: T = 100, strips of 10 columns and 5 rows.
const FrameLayout k300x200{
    300,
    200,
    {Vertical({0, 9}, {0, 99}, false), Vertical({190, 199}, {0, 99}, true),
     Horizontal({0, 4}, false), Horizontal({95, 99}, true), Vertical({0, 9}, {100, 199}, false),
     Vertical({190, 198}, {100, 199}, true), Horizontal({100, 104}, false),
     Horizontal({195, 199}, true), Vertical({0, 9}, {200, 298}, false),
     Vertical({190, 198}, {200, 298}, true), Horizontal({200, 204}, false),
     Horizontal({295, 299}, true)}};

// 302 x 219: T = 100 but (2N)/3 = 201, one more than 2T; (d - 1)M/d = 208.
const FrameLayout k302x219{
    302,
    219,
    {Vertical({0, 9}, {0, 99}, false), Vertical({208, 218}, {0, 99}, true),
     Horizontal({0, 4}, false), Horizontal({95, 99}, true), Vertical({0, 9}, {100, 200}, false),
     Vertical({208, 217}, {100, 200}, true), Horizontal({100, 104}, false),
     Horizontal({195, 200}, true), Vertical({0, 9}, {201, 300}, false),
     Vertical({208, 217}, {201, 300}, true), Horizontal({200, 204}, false),
     Horizontal({295, 301}, true)}};

int ModelSearch(const Matrix<BoundIdentifier>& m, const SearchRange& s) {
    std::vector<int> statistics;
    for (int k = s.strip.first; k <= s.strip.last; ++k) {
        int count = 0;
        if (s.vertical) {
            for (int r = s.counted.first; r <= s.counted.last; ++r) count += m(r, k) == BOUND;
        } else {
            for (int c = 0; c < m.n_cols; ++c) count += m(k, c) == BOUND;
        }
        statistics.push_back(count);
    }
    const int size = static_cast<int>(statistics.size());
    int best = 0, first = 0;
    for (int k = 0; k < size; ++k)
        if (statistics[k] > best) {
            best = statistics[k];
            first = k;
        }
    int best2 = 0, second = 0;
    for (int k = 0; k < size; ++k)
        if (statistics[k] > best2 && std::abs(k - first) >= 6) {
            best2 = statistics[k];
            second = k;
        }
    return s.strip.first + (s.take_min ? std::min(first, second) : std::max(first, second));
}

Image ModelCrop(const Image& src, const Matrix<BoundIdentifier>& m, const FrameLayout& layout) {
    std::vector<int> found;
    for (const SearchRange& s : layout.searches) found.push_back(ModelSearch(m, s));
    // found[4p + 0..3] = left, right, top, bottom of plate p
    int rows = found[3] - found[2], cols = found[1] - found[0];
    for (int p = 1; p < 3; ++p) {
        rows = std::min(rows, found[4 * p + 3] - found[4 * p + 2]);
        cols = std::min(cols, found[4 * p + 1] - found[4 * p]);
    }
    Image dst(3 * rows, cols);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                dst(p * rows + i, j) = src(found[4 * p + 2] + i, found[4 * p] + j);
    return dst;
}

// Each pixel carries its own position, so a crop tells where it was cut.
Image PositionImage(int rows, int cols) {
    Image src(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) src(i, j) = Pixel{i, j, i * 1000 + j};
    return src;
}

// 482 x 260: T = 160 but (2N)/3 = 321; the bottom strips are 8 to 10 rows and the
// right strips 12 or 13 columns wide, enough for two lines 6 apart, so their
// results can leave the strip's first index.
const FrameLayout k482x260{
    482,
    260,
    {Vertical({0, 12}, {0, 159}, false), Vertical({247, 259}, {0, 159}, true),
     Horizontal({0, 7}, false), Horizontal({152, 159}, true), Vertical({0, 12}, {160, 320}, false),
     Vertical({247, 258}, {160, 320}, true), Horizontal({160, 167}, false),
     Horizontal({312, 320}, true), Vertical({0, 12}, {321, 480}, false),
     Vertical({247, 258}, {321, 480}, true), Horizontal({320, 327}, false),
     Horizontal({472, 481}, true)}};

// Edge maps that expose the four searches of one plate: the other two plates get
// the widest and tallest frames their strips allow (nothing on the left and top,
// two lines 6 apart at the far end of the right and bottom strips), so the common
// size is the focused plate's; segments are then placed at and around the ends of
// the focused strips and counted ranges, where an off-by-one changes a count.
Matrix<BoundIdentifier> RandomFrameEdges(const FrameLayout& layout, std::mt19937& rng) {
    const int n = layout.rows, m = layout.cols;
    Matrix<BoundIdentifier> map(n, m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) map(i, j) = NOTBOUND;
    const int focus = static_cast<int>(rng() % 3);
    for (int plate = 0; plate < 3; ++plate) {
        if (plate == focus) continue;
        const SearchRange& right = layout.searches[4 * plate + 1];
        const SearchRange& bottom = layout.searches[4 * plate + 3];
        if (right.strip.last - right.strip.first >= 6)
            for (int c : {right.strip.last, right.strip.last - 6})
                for (int r = right.counted.first; r <= right.counted.last; ++r) map(r, c) = BOUND;
        if (bottom.strip.last - bottom.strip.first >= 6)
            for (int r : {bottom.strip.last, bottom.strip.last - 6})
                for (int c = 0; c < m; ++c) map(r, c) = BOUND;
    }
    std::uniform_int_distribution<int> any_search(0, static_cast<int>(layout.searches.size()) - 1);
    std::uniform_int_distribution<int> focus_search(4 * focus, 4 * focus + 3);
    std::uniform_int_distribution<int> jitter(-2, 2);
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<int> segments(0, 14);
    const auto near = [&](const Range& r) {
        std::uniform_int_distribution<int> where(0, 2);
        const int w = where(rng);
        const int base = w == 0 ? r.first : w == 1 ? r.last : (r.first + r.last) / 2;
        return base + jitter(rng);
    };
    const int count = segments(rng);
    for (int s = 0; s < count; ++s) {
        const SearchRange& search =
            layout.searches[rng() % 5 ? focus_search(rng) : any_search(rng)];
        const int at = near(search.strip);
        const int len = length(rng);
        if (search.vertical) {
            if (at < 0 || at >= m) continue;
            const bool from_start = std::bernoulli_distribution(0.5)(rng);
            const int end = near(search.counted);
            const int r0 = from_start ? end : end - len + 1;
            for (int r = std::max(0, r0); r < std::min(n, r0 + len); ++r) map(r, at) = BOUND;
        } else {
            if (at < 0 || at >= n) continue;
            std::uniform_int_distribution<int> start(0, m - 1);
            const int c0 = start(rng);
            for (int c = c0; c < std::min(m, c0 + 3 * len); ++c) map(at, c) = BOUND;
        }
    }
    return map;
}

TEST(AlignPlateCrop, StripRangesAsListed) {
    const CannyFilterOp op(50, 100);
    std::mt19937 rng(4242);
    for (const FrameLayout* layout : {&k300x200, &k302x219, &k482x260}) {
        const Image src = PositionImage(layout->rows, layout->cols);
        for (int n = 0; n < 400; ++n) {
            const Matrix<BoundIdentifier> map = RandomFrameEdges(*layout, rng);
            std::string where;
            ASSERT_TRUE(test_support::same_pixels(op.ConvertBinToImage(src, map),
                                                  ModelCrop(src, map, *layout), &where))
                << layout->rows << "x" << layout->cols << " map #" << n << ": " << where;
        }
    }
}

TEST(AlignPlateCrop, WithoutEdgesEachPlateIsCutFromItsFirstRowAndColumn) {
    const CannyFilterOp op(50, 100);
    const Image src = PositionImage(302, 219);
    Matrix<BoundIdentifier> map(302, 219);
    for (int i = 0; i < 302; ++i)
        for (int j = 0; j < 219; ++j) map(i, j) = NOTBOUND;
    const Image dst = op.ConvertBinToImage(src, map);
    // row_size = (d - 1)T/d = 95, col_size = (d - 1)M/d = 208; plates from rows 0, T, 2T.
    ASSERT_EQ(dst.n_rows, 3 * 95);
    ASSERT_EQ(dst.n_cols, 208);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 95; ++i)
            for (int j = 0; j < 208; ++j) ASSERT_EQ(dst(p * 95 + i, j), src(p * 100 + i, j));
}

TEST(AlignPlateCrop, ImagesTooSmallForAStripGiveNoPixels) {
    const CannyFilterOp op(50, 100);
    for (const auto& [rows, cols] : {std::pair{1, 1}, {2, 5}, {5, 19}, {3, 40}}) {
        std::mt19937 rng(rows * 100 + cols);
        Matrix<BoundIdentifier> map(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) map(i, j) = rng() % 2 ? BOUND : NOTBOUND;
        const Image dst = op.ConvertBinToImage(PositionImage(rows, cols), map);
        EXPECT_EQ(static_cast<long long>(dst.n_rows) * dst.n_cols, 0) << rows << "x" << cols;
    }
}

}  // namespace
