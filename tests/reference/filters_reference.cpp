/*
 * Implements smoothing, gradients, sharpening, custom kernels, colour and contrast correction, and
 * scaling as direct loops over pixels and channels. The neighbourhood filters read through E,
 * which mirrors coordinates at the border, so the result keeps the size of the source. Colour and
 * contrast correction first gather statistics over the whole image and then map each pixel. resize
 * adds a mirrored border, calls bilinear and crops the margin. Sums are computed in floating point
 * and cut towards zero when stored, so the order of additions can matter to the last level.
 */
#include "reference/filters_reference.h"

#include <cmath>

namespace filters_reference {

namespace {

// Index into the source of a border extended by mirroring: above/left mirrors about
// the first element without repeating it, below/right repeats the last one.
// A one-pixel-wide axis mirrors -1 to 1 and then back to 0.
int mirror(int k, int n) {
    // For n = 5, -1 becomes 1, -2 becomes 2, 5 becomes 4 and 6 becomes 3. There is one reflection
    // per side, so k has to lie within -(2n - 1)..2n - 1 to land inside the image. The negative
    // case goes first because its result may still pass the far end.
    if (k < 0) k = -k;
    if (k >= n) k = 2 * n - 1 - k;
    return k;
}

// Extended source E in source coordinates.
int E(const Image& src, int i, int j, int c) {
    return channel(src.at(mirror(i, src.n_rows), mirror(j, src.n_cols)), c);
}

// Any c outside 0..2 changes nothing, whereas channel returns b for it.
void set_channel(Pixel& p, int c, int v) {
    if (c == 0) p.r = v;
    if (c == 1) p.g = v;
    if (c == 2) p.b = v;
}

int clamp255(int v) { return v >= 256 ? 255 : (v < 0 ? 0 : v); }

}  // namespace

int channel(const Pixel& p, int c) { return c == 0 ? p.r : (c == 1 ? p.g : p.b); }

// Fills the (2R + 1) square with exp(-(x * x + y * y) / (2 * sigma * sigma)) by symmetry: eight
// cells for each off-diagonal distance, four for each diagonal one and four on the axes. The
// weights are then scaled to sum to 1. For sigma = 1 and R = 1 the raw sum is 1.4715 + 2.4261 + 1,
// so the centre becomes about 0.204.
Matrix<double> gaussian_kernel(double sigma, int R) {
    const double koef = -((sigma + sigma) * sigma);
    Matrix<double> k(2 * R + 1, 2 * R + 1);
    double summ = 0;
    for (int x = R; x >= 1; --x)
        for (int y = x - 1; y >= 1; --y) {
            const int d2 = x * x + y * y;
            const double number = std::exp(d2 / koef);
            const int cells[8][2] = {{R + x, R + y}, {R + y, R + x}, {R + x, R - y},
                                     {R + y, R - x}, {R - y, R - x}, {R - x, R - y},
                                     {R - y, R + x}, {R - x, R + y}};
            for (const auto& cell : cells) k(cell[0], cell[1]) = number;
            // Additions run from the far cells inwards; another order could change the last bits
            // of norm_coef and so a truncated pixel.
            summ += number * 8;
        }
    for (int x = R; x >= 1; --x) {
        const double number = std::exp((2 * x * x) / koef);
        k(R + x, R + x) = k(R - x, R - x) = k(R - x, R + x) = k(R + x, R - x) = number;
        summ += number * 4;
    }
    for (int x = R; x >= 1; --x) {
        const double number = std::exp((x * x) / koef);
        k(R + x, R) = k(R - x, R) = k(R, R + x) = k(R, R - x) = number;
        summ += number * 4;
    }
    k(R, R) = 1;
    const double norm_coef = 1 / (summ + 1);
    for (int x = -R; x <= R; ++x)
        for (int y = -R; y <= R; ++y) k(R + x, R + y) *= norm_coef;
    return k;
}

// One-dimensional weights, used once along rows and once along columns. Sigma 1.4 with R = 2 gives
// about 0.110, 0.237, 0.306, 0.237, 0.110.
std::vector<double> separable_kernel(double sigma, int R) {
    const double koef = -((sigma + sigma) * sigma);
    std::vector<double> w(2 * R + 1);
    double summ = 0;
    for (int y = R; y >= 1; --y) {
        const double number = std::exp((y * y) / koef);
        w[R + y] = w[R - y] = number;
        summ += number + number;
    }
    w[R] = 1;
    const double norm_coef = 1 / (summ + 1);
    for (int y = -R; y <= R; ++y) w[R + y] *= norm_coef;
    return w;
}

// Weights the full square at once and truncates a single time per channel.
Image gaussian(const Image& src, double sigma, int R) {
    const Matrix<double> k = gaussian_kernel(sigma, R);
    Image dst(src.n_rows, src.n_cols);
    for (int i = 0; i < src.n_rows; ++i)
        for (int j = 0; j < src.n_cols; ++j)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int x = 0; x <= 2 * R; ++x)
                    for (int y = 0; y <= 2 * R; ++y)
                        sum += E(src, i - R + x, j - R + y, c) * k(x, y);
                set_channel(dst(i, j), c, static_cast<int>(sum));
            }
    return dst;
}

Image gaussian_separable(const Image& src, double sigma, int R) {
    const std::vector<double> w = separable_kernel(sigma, R);
    const int N = src.n_rows, M = src.n_cols;
    Image dst(N, M);
    for (int c = 0; c < 3; ++c) {
        // H(a, b) for every row a of the extended image, columns of the source area;
        // stored with a and b shifted to source coordinates.
        std::vector<std::vector<int>> H(N + 2 * R, std::vector<int>(M));
        for (int a = 0; a < N + 2 * R; ++a)
            for (int j = 0; j < M; ++j) {
                double sum = 0.0;
                for (int k = 0; k <= 2 * R; ++k) sum += w[k] * E(src, a - R, j - R + k, c);
                // The row pass is already cut to an integer here, and the column pass cuts again,
                // so values can differ from those of gaussian.
                H[a][j] = static_cast<int>(sum);
            }
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < M; ++j) {
                double sum = 0.0;
                // H row i + k is source row i + k - R, so i = 0 and k = 0 reads the mirrored row
                // -R.
                for (int k = 0; k <= 2 * R; ++k) sum += w[k] * H[i + k][j];
                set_channel(dst(i, j), c, static_cast<int>(sum));
            }
    }
    return dst;
}

// Right column minus left column, stored signed and without clamping, which the edge detector
// needs for the direction. A step from 0 to 10 gives 40. In column 0 the left neighbour mirrors to
// the right one, so the result there is 0.
Image sobel_x(const Image& src) {
    Image dst(src.n_rows, src.n_cols);
    for (int i = 0; i < src.n_rows; ++i)
        for (int j = 0; j < src.n_cols; ++j)
            for (int c = 0; c < 3; ++c) {
                auto e = [&](int di, int dj) { return E(src, i + di, j + dj, c); };
                set_channel(
                    dst(i, j), c,
                    (e(-1, 1) + 2 * e(0, 1) + e(1, 1)) - (e(-1, -1) + 2 * e(0, -1) + e(1, -1)));
            }
    return dst;
}

// Upper row minus lower row, so the value is positive where the image is brighter above. Row 0
// gives 0 because row -1 mirrors to row 1.
Image sobel_y(const Image& src) {
    Image dst(src.n_rows, src.n_cols);
    for (int i = 0; i < src.n_rows; ++i)
        for (int j = 0; j < src.n_cols; ++j)
            for (int c = 0; c < 3; ++c) {
                auto e = [&](int di, int dj) { return E(src, i + di, j + dj, c); };
                set_channel(
                    dst(i, j), c,
                    (e(-1, -1) + 2 * e(-1, 0) + e(-1, 1)) - (e(1, -1) + 2 * e(1, 0) + e(1, 1)));
            }
    return dst;
}

Image unsharp(const Image& src) {
    // The nine weights sum to 1, so flat areas keep their value. A lone pixel of 100 on black
    // gives 433.3, limited to 255, and its neighbours turn negative and end at 0.
    const double a = -1.0 / 6, b = -2.0 / 3, centre = 13.0 / 3;
    const double k[3][3] = {{a, b, a}, {b, centre, b}, {a, b, a}};
    Image dst(src.n_rows, src.n_cols);
    for (int i = 0; i < src.n_rows; ++i)
        for (int j = 0; j < src.n_cols; ++j)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int x = 0; x < 3; ++x)
                    for (int y = 0; y < 3; ++y) sum += E(src, i - 1 + x, j - 1 + y, c) * k[x][y];
                if (sum >= 256.0) sum = 255.0;
                if (sum < 0) sum = 0;
                set_channel(dst(i, j), c, static_cast<int>(sum));
            }
    return dst;
}

// The kernel is applied as laid out, without flipping: kernel(0, 0) weights the upper left pixel.
// An even size reaches further down or right, so 4 rows cover offsets -1 to 2. Results are not
// limited to 0..255.
Image custom(const Image& src, const Matrix<double>& kernel) {
    const int R = (kernel.n_rows - 1) / 2, C = (kernel.n_cols - 1) / 2;
    // Converting NaN or a value outside the int range to int is undefined, so those cases are
    // handled first. The minimum is written as a subtraction because 2147483648 does not fit an
    // int, and the lambda needs all returns to have the same type.
    auto truncate = [](double sum) {
        if (std::isnan(sum)) return 0;
        if (sum >= 2147483647.0) return 2147483647;
        if (sum <= -2147483648.0) return -2147483647 - 1;
        return static_cast<int>(sum);
    };
    Image dst(src.n_rows, src.n_cols);
    for (int i = 0; i < src.n_rows; ++i)
        for (int j = 0; j < src.n_cols; ++j)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int x = 0; x < kernel.n_rows; ++x)
                    for (int y = 0; y < kernel.n_cols; ++y)
                        sum += E(src, i - R + x, j - C + y, c) * kernel(x, y);
                set_channel(dst(i, j), c, truncate(sum));
            }
    return dst;
}

// Scales each channel so that its mean meets the common mean. Means of 50, 100 and 150 give a
// common mean of 100 and gains of 2, 1 and about 0.67.
Image gray_world(const Image& src) {
    double aver[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < src.n_rows; ++x) {
            // Running mean: after column y it is the mean of the first y + 1 values, as 10 and 20
            // give 10 and then 5 + 10 = 15. Rows have equal width, so averaging their means the
            // same way gives the channel mean.
            double row_mean = 0;
            for (int y = 0; y < src.n_cols; ++y)
                row_mean = row_mean * (static_cast<double>(y) / (y + 1)) +
                           static_cast<double>(channel(src(x, y), c)) / (y + 1);
            aver[c] = aver[c] * (static_cast<double>(x) / (x + 1)) + row_mean / (x + 1);
        }
    const double average = (aver[0] + aver[1] + aver[2]) / 3;
    double gain[3];
    for (int c = 0; c < 3; ++c) gain[c] = average / aver[c];
    Image dst(src.n_rows, src.n_cols);
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y)
            for (int c = 0; c < 3; ++c) {
                int v;
                // A channel that is 0 everywhere has an infinite gain, above the largest finite
                // double, and is filled with the common mean. If the whole image is black the gain
                // is NaN, which fails this comparison and is caught by the next branch.
                if (gain[c] > 1.7976931348623157e308)
                    v = static_cast<int>(average);
                else if (aver[c] == 0 && average == 0)
                    v = 0;
                else
                    v = static_cast<int>(channel(src(x, y), c) * gain[c]);
                set_channel(dst(x, y), c, clamp255(v));
            }
    return dst;
}

Image autocontrast(const Image& src, double fraction) {
    if (fraction > 1) fraction = 1;
    long long hist[256] = {};
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y) {
            const Pixel& p = src(x, y);
            const long double wr = 0.2125, wg = 0.7154, wb = 0.0721;
            const long double brightness = wr * p.r + wg * p.g + wb * p.b;
            // Brightness is used as an index, so channels have to lie in 0..255.
            ++hist[static_cast<int>(brightness)];
        }
    // Number of pixels that may be ignored at each end; the product is formed in long long so that
    // large images do not overflow.
    const long long cut =
        static_cast<long long>(static_cast<long long>(src.n_rows) * src.n_cols * fraction);
    double lower_bound = 255, upper_bound = 0;
    long long total = 0;
    for (int i = 0; i <= 255; ++i) {
        total += hist[i];
        if (total > cut) {
            // The bound lies one level outside the first bin that passes the cut. First bins 51
            // and 199 give bounds 50 and 200, hence k = 1.7 and d = -85: level 50 maps to 0 and
            // 200 to 255.
            lower_bound = i == 0 ? 0 : i - 1;
            break;
        }
    }
    total = 0;
    for (int i = 255; i >= 0; --i) {
        total += hist[i];
        if (total > cut) {
            upper_bound = i == 255 ? 255 : i + 1;
            break;
        }
    }
    double k = 1, d = 0;
    // Equal bounds would divide by zero, so the image then keeps k = 1 and d = 0.
    if (lower_bound != upper_bound) {
        k = 255 / (upper_bound - lower_bound);
        d = -k * lower_bound;
    }
    Image dst(src.n_rows, src.n_cols);
    for (int x = 0; x < src.n_rows; ++x)
        for (int y = 0; y < src.n_cols; ++y)
            for (int c = 0; c < 3; ++c)
                set_channel(dst(x, y), c,
                            clamp255(static_cast<int>(channel(src(x, y), c) * k + d)));
    return dst;
}

// Works in doubled coordinates, where pixel p has its centre at 2p + 1, so centres stay whole
// numbers. Each target centre is divided by scale and blended from the four source pixels around
// it.
Image bilinear(const Image& src, double scale) {
    const int n = src.n_rows, m = src.n_cols;
    const int new_rows = static_cast<int>(n * scale);
    const int new_cols = static_cast<int>(m * scale);
    // This exit is also needed at scale 1, where the last pixel would ask for a neighbour at index
    // n.
    if (new_rows == n && new_cols == m) return src;
    // When enlarging, a margin of trunc(scale) pixels is not computed, since its outermost centres
    // fall before the first source centre. At scale 2 the loop starts at 5, which is target pixel
    // 2.
    const int offset = scale <= 1 ? 1 : 2 * static_cast<int>(scale) + 1;
    Image dst(new_rows, new_cols);
    for (int i = offset; i <= 2 * new_rows - offset; i += 2)
        for (int j = offset; j <= 2 * new_cols - offset; j += 2) {
            const double x = i / scale;
            const double y = j / scale;
            int x1 = static_cast<int>(x);
            // Moves to the odd value at or below x, the centre of the nearer pixel on the low
            // side. At scale 0.5, i = 1 gives x = 2 and x1 = 1, so pixels 0 and 1 get weight 0.5
            // each.
            if (x1 % 2 == 0) x1 = x1 - 1;
            int y1 = static_cast<int>(y);
            if (y1 % 2 == 0) y1 = y1 - 1;
            const Pixel n0 = src((x1 - 1) / 2, (y1 - 1) / 2);
            const Pixel n1 = src((x1 - 1) / 2, (y1 + 1) / 2);
            const Pixel n2 = src((x1 + 1) / 2, (y1 - 1) / 2);
            const Pixel n3 = src((x1 + 1) / 2, (y1 + 1) / 2);
            const double kx1 = ((x1 + 2) - x) * 0.5;
            const double kx2 = (x - x1) * 0.5;
            const double ky1 = ((y1 + 2) - y) * 0.5;
            const double ky2 = (y - y1) * 0.5;
            Pixel out;
            for (int c = 0; c < 3; ++c) {
                const double r1 = channel(n0, c) * kx1 + channel(n2, c) * kx2;
                const double r2 = channel(n1, c) * kx1 + channel(n3, c) * kx2;
                set_channel(out, c, static_cast<int>(r1 * ky1 + r2 * ky2));
            }
            dst((i - 1) / 2, (j - 1) / 2) = out;
        }
    return dst;
}

// The added border gives bilinear neighbours at the edges, and the crop removes the margin it
// leaves uncomputed. A 3 x 5 image at scale 2 grows to 5 x 7, then 10 x 14, and is cropped to 6 x
// 10. At scale 1 the crop takes the border off again and returns the source.
Image resize(const Image& src, double scale) {
    Image tmp(src.n_rows + 2, src.n_cols + 2);
    for (int i = 0; i < tmp.n_rows; ++i)
        for (int j = 0; j < tmp.n_cols; ++j)
            tmp(i, j) = src.at(mirror(i - 1, src.n_rows), mirror(j - 1, src.n_cols));
    const Image tmp2 = bilinear(tmp, scale);
    const int c = static_cast<int>(scale);
    Image dst(tmp2.n_rows - 2 * c, tmp2.n_cols - 2 * c);
    for (int i = 0; i < dst.n_rows; ++i)
        for (int j = 0; j < dst.n_cols; ++j) dst(i, j) = tmp2(i + c, j + c);
    return dst;
}

}  // namespace filters_reference
