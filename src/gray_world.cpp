#include "gray_world.h"

#include <cmath>
#include <limits>

#include "convolution_kernel.h"

namespace {

// Scales one channel value by its gain. A gain of +infinity (channel mean 0, target
// positive) gives the target itself; 0/0 (an all-black image) gives 0.
int balanced(int v, double gain, double average) {
    const double double_infinity = std::numeric_limits<double>::max();
    if (gain > double_infinity) return TruncateToInt(average);
    if (std::isnan(gain)) return 0;
    return TruncateToInt(static_cast<double>(v) * gain);
}

}  // namespace

Image GrayWorldFilterOp::Filter(const Image& src) const {
    // Running means rather than sums, row by row.
    double aver_r = 0, aver_g = 0, aver_b = 0;
    for (int x = 0; x < src.n_rows; ++x) {
        double row_r = 0, row_g = 0, row_b = 0;
        for (int y = 0; y < src.n_cols; ++y) {
            const Pixel& p = src(x, y);
            const double keep = static_cast<double>(y) / (y + 1);
            const double count = static_cast<double>(y) + 1;
            row_r = row_r * keep + p.r / count;
            row_g = row_g * keep + p.g / count;
            row_b = row_b * keep + p.b / count;
        }
        const double keep = static_cast<double>(x) / (x + 1);
        const double count = static_cast<double>(x) + 1;
        aver_r = aver_r * keep + row_r / count;
        aver_g = aver_g * keep + row_g / count;
        aver_b = aver_b * keep + row_b / count;
    }
    const double average = (aver_r + aver_g + aver_b) / 3;
    const double k_r = average / aver_r;
    const double k_g = average / aver_g;
    const double k_b = average / aver_b;

    Image dst(src.n_rows, src.n_cols);
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) {
            const Pixel& p = src(x, y);
            int r = balanced(p.r, k_r, average);
            int g = balanced(p.g, k_g, average);
            int b = balanced(p.b, k_b, average);
            CutOutOfBand(r, g, b, PIXEL_OUTOFBANDS);
            dst(x, y) = Pixel{r, g, b};
        }
    return dst;
}

Image gray_world(const Image& src) {
    const GrayWorldFilterOp grayworldfilter;
    return grayworldfilter.Filter(src);
}
