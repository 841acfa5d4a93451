// Oracle: the whole enlarged stack held as an Image (resize, AlignFilterOp::FindShifts
// and Compose, ResizeOp(1 / k)); pinned by
// AlignSubpixel.CompactPlanesAgreeWithTheWholeEnlargedStack.
#include "subpixel_planes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "resize.h"

namespace {

using align_search::Plane;
using align_search::RedRange;

struct StackChannels {
    RedRange red, blue;
    bool grey = true;  // red and blue equal in every pixel
};

StackChannels channels_of(const Image& plates) {
    StackChannels out;
    long long r_lo = std::numeric_limits<int>::max(), r_hi = std::numeric_limits<int>::min();
    long long b_lo = r_lo, b_hi = r_hi;
    for (int row = 0; row < plates.n_rows; ++row) {
        const Pixel* p = plates.row_data(row);
        for (int c = 0; c < plates.n_cols; ++c) {
            r_lo = std::min<long long>(r_lo, p[c].r);
            r_hi = std::max<long long>(r_hi, p[c].r);
            b_lo = std::min<long long>(b_lo, p[c].b);
            b_hi = std::max<long long>(b_hi, p[c].b);
            out.grey = out.grey && p[c].r == p[c].b;
        }
    }
    out.red = RedRange{static_cast<int>(r_lo), static_cast<int>(r_hi)};
    out.blue = RedRange{static_cast<int>(b_lo), static_cast<int>(b_hi)};
    return out;
}

// An enlargement blends neighbours: its values stay within one step of the source's
// range (RedRange::blend_spread), so a source one step inside the planes' limits
// enlarges into values that the compact planes and their search hold.
bool enlarges_into_plane(const RedRange& range) { return range.lo > -16384 && range.hi < 16383; }

// One channel of the enlargement, row by row into a plane.
Plane enlarged_channel(ResizeRows& enlarged, int Pixel::*channel) {
    Plane plane;
    plane.rows = enlarged.rows();
    plane.cols = enlarged.cols();
    plane.values = Matrix<int16_t>(plane.rows, plane.cols);
    std::vector<int> row(static_cast<std::size_t>(plane.cols));
    for (int p = 0; p < plane.rows; ++p) {
        enlarged.ChannelRow(p, channel, row.data());
        std::copy(row.begin(), row.end(), plane.values.row_data(p));
    }
    return plane;
}

}  // namespace

std::optional<EnlargedChannels> enlarged_channels(const Image& plates, double k) {
    const StackChannels channels = channels_of(plates);
    if (!enlarges_into_plane(channels.red) || !enlarges_into_plane(channels.blue))
        return std::nullopt;
    ResizeRows enlarged(plates, k);
    EnlargedChannels out;
    out.red = enlarged_channel(enlarged, &Pixel::r);
    out.blue = channels.grey ? out.red : enlarged_channel(enlarged, &Pixel::b);
    return out;
}

Image reduced_composition(const Plane& blue, const ComposedArea& area, double k) {
    // The reduction asks for two neighbouring rows at once: two composed rows are
    // kept, one for even rows and one for odd.
    std::vector<Pixel> rows[2] = {std::vector<Pixel>(static_cast<std::size_t>(area.cols)),
                                  std::vector<Pixel>(static_cast<std::size_t>(area.cols))};
    int made[2] = {-1, -1};
    const auto composed_row = [&](int x) -> const Pixel* {
        std::vector<Pixel>& row = rows[x & 1];
        if (made[x & 1] != x) {
            const int16_t* plate1 = blue.row(area.first_row[0] + x) + area.first_col[0];
            const int16_t* plate2 = blue.row(area.first_row[1] + x) + area.first_col[1];
            const int16_t* plate3 = blue.row(area.first_row[2] + x) + area.first_col[2];
            for (int y = 0; y < area.cols; ++y) row[y] = Pixel{plate3[y], plate2[y], plate1[y]};
            made[x & 1] = x;
        }
        return row.data();
    };
    return bilinear_interpolation(composed_row, area.rows, area.cols, 1 / k);
}
