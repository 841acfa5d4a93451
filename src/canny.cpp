// The Canny detector's plain stages, the rendering of an edge map and the search for a
// scan's frame lines. The streamed detector that Filter prefers where it applies is in
// canny_streamed.cpp.
#include "canny.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu_dispatch.h"
#include "gaussian_separable.h"
#include "hysteresis.h"
#include "lanes.h"
#include "sobel.h"

CannyFilterOp::CannyFilterOp(int threshold1, int threshold2)
    : threshold1_(threshold1), threshold2_(threshold2), distance_from_bound(20) {}

bool CannyFilterOp::FilterRows(const PixelRows& src, int n, int m,
                               Matrix<BoundIdentifier>& m_bound) const {
    if (!Streamable(n, m)) return false;
    HysteresisLabels labels(n, m);
    if (!LabelRows(src, n, m, labels, m_bound)) return false;
    labels.Resolve();
    for (int i = 0; i < n; ++i) labels.DecideRow(i, m_bound.row_data(i));
    return true;
}

Matrix<BoundIdentifier> CannyFilterOp::Filter(const Image& src) const {
    if (src.is_contiguous() && Streamable(src.n_rows, src.n_cols)) {
        Matrix<BoundIdentifier> m_bound(src.n_rows, src.n_cols);
        if (FilterRows(rows_of(src), src.n_rows, src.n_cols, m_bound)) return m_bound;
    }
    // The plain path, stage by stage over whole matrices.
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
            // Squares summed exactly as integers, then one rounding to double: each
            // square is at most 2^62, their sum at most 2^63, which needs the unsigned type.
            const unsigned long long sum =
                static_cast<unsigned long long>(a * a) + static_cast<unsigned long long>(b * b);
            module_gradient(i, j) = std::sqrt(static_cast<double>(sum));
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

// The neighbour the gradient points at, from the angle in half-turns. The divisor
// is a truncated pi on purpose: an angle of exactly pi lands just above 1.
NeighbourOffset CannyFilterOp::GradientNeighbour(double gradient_direction) {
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

namespace {

// The table's boundaries q * 3.14159265 (q = -0.875, -0.625, -0.375, -0.125, then
// 0.125 .. 0.875) as directions: an angle theta of the same half-plane lies above
// the boundary phi exactly when sin(theta - phi) > 0, that is when
// b cos(phi) - a sin(phi) > 0 for the responses (a, b) of angle theta.
struct TableBoundaries {
    double cos_phi[8];
    double sin_phi[8];
    TableBoundaries() {
        const double q[8] = {-0.875, -0.625, -0.375, -0.125, 0.125, 0.375, 0.625, 0.875};
        for (int k = 0; k < 8; ++k) {
            cos_phi[k] = std::cos(q[k] * 3.14159265);
            sin_phi[k] = std::sin(q[k] * 3.14159265);
        }
    }
};

}  // namespace

// Placing the angle without atan2. For each boundary of the angle's half-plane,
// side = b cos(phi) - a sin(phi) is r sin(theta - phi) (r the length of (a, b)),
// computed here with an error below 2^-48 r: a few roundings of terms no larger
// than r, and cos, sin and phi themselves within an ulp or two. atan2 and the
// division by 3.14159265 misplace the angle by a few ulps of pi at most, so when
// |side| exceeds 2^-30 (|a| + |b|) >= 2^-30 r the angle lies more than ~2^-30
// radians from the boundary and the table, fed with atan2, takes the same side.
// Closer angles (never met by responses of 8-bit images) are placed by atan2.
NeighbourOffset CannyFilterOp::GradientNeighbour(int a, int b) {
    // b = 0: the angle is 0 (a >= 0) or pi, and pi / 3.14159265 lies above 1.
    if (b == 0) return a < 0 ? NeighbourOffset{0, -1} : NeighbourOffset{0, 1};
    static const TableBoundaries boundaries;
    const double x = a, y = b;
    const double margin = 0x1p-30 * (std::fabs(x) + std::fabs(y));
    const int first = b > 0 ? 4 : 0;
    int above = 0;
    bool clear = true;
    for (int k = first; k < first + 4; ++k) {
        const double side = y * boundaries.cos_phi[k] - x * boundaries.sin_phi[k];
        clear &= std::fabs(side) > margin;
        above += side > 0;
    }
    if (!clear) return GradientNeighbour(std::atan2(y, x));
    // The table rows by the number of boundaries below the angle, lower half-plane
    // (from below -0.875) and upper half-plane (from below 0.125).
    static const NeighbourOffset lower[5] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    static const NeighbourOffset upper[5] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};
    return b > 0 ? upper[above] : lower[above];
}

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

void CannyFilterOp::BoundTracingByHysteresis(Matrix<BoundIdentifier>& m_bound) const {
    const int row_size = m_bound.n_rows;
    const int col_size = m_bound.n_cols;
    const Matrix<BoundIdentifier>& in = m_bound;
    HysteresisLabels labels(row_size, col_size);
    // The scan's output is kept aside: on the component error m_bound is left as it came.
    std::vector<BoundIdentifier> decided(static_cast<std::size_t>(row_size) * col_size);
    std::vector<BoundIdentifier> row(static_cast<std::size_t>(col_size));
    for (int i = 0; i < row_size; ++i) {
        for (int j = 0; j < col_size; ++j) row[j] = in.at(i, j);
        labels.AddRow(row.data(), decided.data() + static_cast<std::size_t>(i) * col_size);
    }
    labels.Resolve();
    for (int i = 0; i < row_size; ++i) {
        BoundIdentifier* const out = decided.data() + static_cast<std::size_t>(i) * col_size;
        labels.DecideRow(i, out);
        for (int j = 0; j < col_size; ++j) m_bound(i, j) = out[j];
    }
}

namespace {

// Renders n labels as pixels written to the bytes at out: eight at a time, each
// label's channel value spread over its three channels. Oracle: the per-label loop of
// ConvertBinToBinImage (which a view takes); pinned by
// Canny.RenderingOfAViewMatchesThatOfACopy.
TRICHROME_CPU_BODY void render_row_body(const BoundIdentifier* in, int n, unsigned char* out) {
    static_assert(sizeof(BoundIdentifier) == sizeof(int));
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        Lane8i labels;
        TRICHROME_LOAD(labels, in + j);
        const Lane8i v = (labels == static_cast<int>(BOUND)) & 255;
        const Lane8i spread[3] = {__builtin_shufflevector(v, v, 0, 0, 0, 1, 1, 1, 2, 2),
                                  __builtin_shufflevector(v, v, 2, 3, 3, 3, 4, 4, 4, 5),
                                  __builtin_shufflevector(v, v, 5, 5, 6, 6, 6, 7, 7, 7)};
        TRICHROME_STORE(out + static_cast<std::size_t>(j) * sizeof(Pixel), spread);
    }
    for (; j < n; ++j) {
        const int value = in[j] == BOUND ? 255 : 0;
        const Pixel p{value, value, value};
        std::memcpy(out + static_cast<std::size_t>(j) * sizeof(Pixel), &p, sizeof p);
    }
}
TRICHROME_CPU_VERSIONS(void, render_row, (const BoundIdentifier* in, int n, unsigned char* out),
                       (in, n, out))

}  // namespace

void CannyFilterOp::ConvertBinToBinRow(const BoundIdentifier* labels, int n, Pixel* out) const {
    render_row(labels, n, reinterpret_cast<unsigned char*>(out));
}

Image CannyFilterOp::ConvertBinToBinImage(const Matrix<BoundIdentifier>& m_bound) const {
    Image image(m_bound.n_rows, m_bound.n_cols);
    if (m_bound.is_contiguous()) {
        const std::size_t count = static_cast<std::size_t>(m_bound.n_rows) * m_bound.n_cols;
        for (std::size_t k = 0; k < count; k += 1 << 20) {
            const int chunk = static_cast<int>(std::min<std::size_t>(count - k, 1 << 20));
            ConvertBinToBinRow(m_bound.data() + k, chunk, image.data() + k);
        }
        return image;
    }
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
// missing second peak stays at 0. Returns the smaller of the two with taking_min, else
// the larger: callers ask for the one on the picture's side.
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

std::array<PlateFrame, 3> CannyFilterOp::PlateFrames(const Matrix<BoundIdentifier>& m_bound) const {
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

    return {PlateFrame{r_picture_top, r_picture_left, row_size, col_size},
            PlateFrame{g_picture_top, g_picture_left, row_size, col_size},
            PlateFrame{b_picture_top, b_picture_left, row_size, col_size}};
}

Image CannyFilterOp::ConvertBinToImage(const Image& src,
                                       const Matrix<BoundIdentifier>& m_bound) const {
    const std::array<PlateFrame, 3> plates = PlateFrames(m_bound);
    const int row_size = plates[0].rows;
    const int col_size = plates[0].cols;
    Image dst_image(3 * row_size, col_size);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < row_size; ++i)
            for (int j = 0; j < col_size; ++j)
                dst_image(k * row_size + i, j) = src(plates[k].top + i, plates[k].left + j);
    return dst_image;
}

Image canny(const Image& src, int threshold1, int threshold2) {
    const CannyFilterOp op(threshold1, threshold2);
    return op.ConvertBinToBinImage(op.Filter(src));
}
