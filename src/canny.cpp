#include "canny.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gaussian_separable.h"
#include "sobel.h"

CannyFilterOp::CannyFilterOp(int threshold1, int threshold2)
    : threshold1_(threshold1), threshold2_(threshold2), distance_from_bound(20) {}

Matrix<BoundIdentifier> CannyFilterOp::Filter(const Image& src) const {
    Matrix<double> module_gradient;
    Matrix<double> gradient_direction;
    {
        // Scoped so the three intermediate images are released before the
        // per-pixel double matrices pile up on large scans.
        Image x_gradient;
        Image y_gradient;
        {
            const Image tmp = gaussian_separable(src, 1.4, 2);
            x_gradient = sobel_x(tmp);
            y_gradient = sobel_y(tmp);
        }
        module_gradient = ModuleGradient(x_gradient, y_gradient);
        gradient_direction = GradientDirection(x_gradient, y_gradient);
    }
    module_gradient = SuppressionNonMaximums(module_gradient, gradient_direction);
    gradient_direction = Matrix<double>();
    Matrix<BoundIdentifier> m_bound = CuttingWithTresholds(module_gradient);
    module_gradient = Matrix<double>();
    BoundTracingByHysteresis(m_bound);
    return m_bound;
}

Matrix<double> CannyFilterOp::ModuleGradient(const Image& x_gradient,
                                             const Image& y_gradient) const {
    Matrix<double> module_gradient(x_gradient.n_rows, x_gradient.n_cols);
    for (int i = 0; i < x_gradient.n_rows; ++i)
        for (int j = 0; j < x_gradient.n_cols; ++j) {
            const long long a = x_gradient(i, j).r;
            const long long b = y_gradient(i, j).r;
            // Squares summed exactly as integers (wide enough for any int
            // response), then one rounding to double.
            module_gradient(i, j) = std::sqrt(static_cast<double>(a * a + b * b));
        }
    return module_gradient;
}

Matrix<double> CannyFilterOp::GradientDirection(const Image& x_gradient,
                                                const Image& y_gradient) const {
    Matrix<double> gradient_direction(x_gradient.n_rows, x_gradient.n_cols);
    for (int i = 0; i < x_gradient.n_rows; ++i)
        for (int j = 0; j < x_gradient.n_cols; ++j) {
            const int a = x_gradient(i, j).r;
            const int b = y_gradient(i, j).r;
            gradient_direction(i, j) = std::atan2(static_cast<double>(b), static_cast<double>(a));
        }
    return gradient_direction;
}

namespace {

struct NeighbourOffset {
    int x_neighbor;  // row offset
    int y_neighbor;  // column offset
};

// The neighbour the gradient points at, from the angle in half-turns. The divisor
// is a truncated pi on purpose: an angle of exactly pi lands just above 1.
NeighbourOffset GradientNeighbour(double gradient_direction) {
    const double gradient_dir = gradient_direction / 3.14159265;
    if (gradient_dir >= 0.625 && gradient_dir < 0.875) return {-1, -1};
    if (gradient_dir >= 0.375 && gradient_dir < 0.625) return {-1, 0};
    if (gradient_dir >= 0.125 && gradient_dir < 0.375) return {-1, 1};
    if (gradient_dir >= -0.125 && gradient_dir < 0.125) return {0, 1};
    if (gradient_dir >= -0.375 && gradient_dir < -0.125) return {1, 1};
    if (gradient_dir >= -0.625 && gradient_dir < -0.375) return {1, 0};
    if (gradient_dir >= -0.875 && gradient_dir < -0.625) return {1, -1};
    return {0, -1};
}

}  // namespace

Matrix<double> CannyFilterOp::SuppressionNonMaximums(
    const Matrix<double>& module_gradient, const Matrix<double>& gradient_direction) const {
    const int rows = module_gradient.n_rows;
    const int cols = module_gradient.n_cols;
    // Row 0 and column 0 never serve as neighbours; the last row and column do.
    const auto usable = [rows, cols](int r, int c) {
        return r > 0 && r < rows && c > 0 && c < cols;
    };
    Matrix<double> out(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double grad = module_gradient(i, j);
            const NeighbourOffset offset = GradientNeighbour(gradient_direction(i, j));
            const int ai = i + offset.x_neighbor, aj = j + offset.y_neighbor;
            const int bi = i - offset.x_neighbor, bj = j - offset.y_neighbor;
            // Ties suppress, and only input magnitudes are compared.
            if ((usable(ai, aj) && module_gradient(ai, aj) >= grad) ||
                (usable(bi, bj) && module_gradient(bi, bj) >= grad))
                out(i, j) = 0;
            else
                out(i, j) = grad;
        }
    return out;
}

Matrix<BoundIdentifier> CannyFilterOp::CuttingWithTresholds(
    const Matrix<double>& module_gradient) const {
    const double low = threshold1_;
    const double high = threshold2_;
    Matrix<BoundIdentifier> m_bound(module_gradient.n_rows, module_gradient.n_cols);
    for (int i = 0; i < module_gradient.n_rows; ++i)
        for (int j = 0; j < module_gradient.n_cols; ++j) {
            const double grad = module_gradient(i, j);
            BoundIdentifier label = UNKNOWN;
            if (grad <= low) label = NOTBOUND;
            // Checked last so that it wins when the thresholds overlap.
            if (grad >= high) label = BOUND;
            m_bound(i, j) = label;
        }
    return m_bound;
}

Image CannyFilterOp::ConvertBinToBinImage(const Matrix<BoundIdentifier>& m_bound) const {
    Image image(m_bound.n_rows, m_bound.n_cols);
    const Pixel white{255, 255, 255};
    const Pixel black{0, 0, 0};
    for (int i = 0; i < m_bound.n_rows; ++i)
        for (int j = 0; j < m_bound.n_cols; ++j)
            image(i, j) = m_bound(i, j) == BOUND ? white : black;
    return image;
}

namespace {

// Position of the strongest count, and of the strongest count at least 6 away from
// it (close columns belong to the same thick line). Ties keep the lowest index; a
// missing second peak stays at 0. The caller picks the inner of the two.
int PickLine(const std::vector<int>& statistics, bool taking_min) {
    const int size = static_cast<int>(statistics.size());
    int max_bound = 0;
    int max_bound_position = 0;
    for (int k = 0; k < size; ++k)
        if (statistics[k] > max_bound) {
            max_bound = statistics[k];
            max_bound_position = k;
        }
    max_bound = 0;
    int max_bound2_position = 0;
    for (int k = 0; k < size; ++k)
        if (statistics[k] > max_bound && std::abs(k - max_bound_position) >= 6) {
            max_bound = statistics[k];
            max_bound2_position = k;
        }
    return taking_min ? std::min(max_bound_position, max_bound2_position)
                      : std::max(max_bound_position, max_bound2_position);
}

}  // namespace

int CannyFilterOp::FindingVerticalBound(const Matrix<BoundIdentifier>& m_bound, int left_bound,
                                        int right_bound, bool taking_left_max, int start_row,
                                        int end_row) const {
    const int size = right_bound - left_bound;
    if (size <= 0) return left_bound;
    std::vector<int> statistics(static_cast<std::size_t>(size), 0);
    // Row by row rather than column by column: same counts, friendlier to the cache.
    for (int i = start_row; i < end_row; ++i)
        for (int k = 0; k < size; ++k)
            if (m_bound(i, left_bound + k) == BOUND) ++statistics[k];
    return left_bound + PickLine(statistics, taking_left_max);
}

int CannyFilterOp::FindingHorizontalBound(const Matrix<BoundIdentifier>& m_bound, int upperbound,
                                          int bottombound, bool taking_upper_max) const {
    const int size = bottombound - upperbound;
    if (size <= 0) return upperbound;
    std::vector<int> statistics(static_cast<std::size_t>(size), 0);
    for (int k = 0; k < size; ++k)
        for (int j = 0; j < m_bound.n_cols; ++j)
            if (m_bound(upperbound + k, j) == BOUND) ++statistics[k];
    return upperbound + PickLine(statistics, taking_upper_max);
}

Image CannyFilterOp::ConvertBinToImage(const Image& src,
                                       const Matrix<BoundIdentifier>& m_bound) const {
    const int N = m_bound.n_rows;
    const int M = m_bound.n_cols;
    const int d = distance_from_bound;
    const int T = N / 3;
    const int two_thirds = (2 * N) / 3;  // can be one more than 2 * T
    const int left_end = M / d;
    const int right_start = (d - 1) * M / d;
    const int strip = T / d;
    const int bottom_offset = (d - 1) * T / d;

    // The ranges differ between the plates on purpose (M vs M - 1, N - 1 vs N,
    // 2T vs (2N)/3); the three cuts must line up with the scans they serve.
    const int r_picture_left = FindingVerticalBound(m_bound, 0, left_end, false, 0, T);
    const int r_picture_right = FindingVerticalBound(m_bound, right_start, M, true, 0, T);
    const int r_picture_top = FindingHorizontalBound(m_bound, 0, strip, false);
    const int r_picture_bottom = FindingHorizontalBound(m_bound, bottom_offset, T, true);

    const int g_picture_left = FindingVerticalBound(m_bound, 0, left_end, false, T, two_thirds);
    const int g_picture_right =
        FindingVerticalBound(m_bound, right_start, M - 1, true, T, two_thirds);
    const int g_picture_top = FindingHorizontalBound(m_bound, T, T + strip, false);
    const int g_picture_bottom =
        FindingHorizontalBound(m_bound, T + bottom_offset, two_thirds, true);

    const int b_picture_left = FindingVerticalBound(m_bound, 0, left_end, false, two_thirds, N - 1);
    const int b_picture_right =
        FindingVerticalBound(m_bound, right_start, M - 1, true, two_thirds, N - 1);
    const int b_picture_top = FindingHorizontalBound(m_bound, 2 * T, 2 * T + strip, false);
    const int b_picture_bottom = FindingHorizontalBound(m_bound, 2 * T + bottom_offset, N, true);

    const int row_size =
        std::min({r_picture_bottom - r_picture_top, g_picture_bottom - g_picture_top,
                  b_picture_bottom - b_picture_top});
    const int col_size =
        std::min({r_picture_right - r_picture_left, g_picture_right - g_picture_left,
                  b_picture_right - b_picture_left});

    Image dst_image(3 * row_size, col_size);
    for (int i = 0; i < row_size; ++i)
        for (int j = 0; j < col_size; ++j) {
            dst_image(i, j) = src(r_picture_top + i, r_picture_left + j);
            dst_image(row_size + i, j) = src(g_picture_top + i, g_picture_left + j);
            dst_image(2 * row_size + i, j) = src(b_picture_top + i, b_picture_left + j);
        }
    return dst_image;
}

Image canny(const Image& src, int threshold1, int threshold2) {
    const CannyFilterOp op(threshold1, threshold2);
    return op.ConvertBinToBinImage(op.Filter(src));
}
