// Oracle: the whole enlarged stack held as an Image (resize, AlignFilterOp::FindShifts
// and Compose, ResizeOp(1 / k)); pinned by
// AlignSubpixel.CompactPlanesAgreeWithTheWholeEnlargedStack.
#include "subpixel_planes.h"

#include <cstdint>
#include <vector>

#include "pixel_rows.h"
#include "resize.h"

namespace {

using align_search::Plane;
using align_search::RedRange;

// A blend of neighbours stays within RedRange::blends() of their range, so plates whose
// blends fit the compact planes enlarge into values that the planes and their search
// hold.
bool enlarges_into_plane(const RedRange& range) { return range.blends().fits_plane(); }

bool red_is_blue(const Image& plates) {
    for (int row = 0; row < plates.n_rows; ++row) {
        const Pixel* p = plates.row_data(row);
        for (int c = 0; c < plates.n_cols; ++c)
            if (p[c].r != p[c].b) return false;
    }
    return true;
}

// One channel of the enlargement, row by row into a plane.
Plane enlarged_channel(ResizeRows& enlarged, int Pixel::*channel) {
    Plane plane;
    plane.rows = enlarged.rows();
    plane.cols = enlarged.cols();
    plane.values = Matrix<int16_t>(plane.rows, plane.cols);
    for (int p = 0; p < plane.rows; ++p) enlarged.ChannelRow(p, channel, plane.values.row_data(p));
    return plane;
}

}  // namespace

std::optional<EnlargedChannels> enlarged_channels(const Image& plates, double k) {
    // A grey scan has red equal to blue in every pixel: one plane serves both.
    const bool grey = red_is_blue(plates);
    if (!enlarges_into_plane(align_search::red_range(plates)) ||
        (!grey && !enlarges_into_plane(align_search::channel_range(plates, &Pixel::b))))
        return std::nullopt;
    ResizeRows enlarged(plates, k);
    EnlargedChannels out;
    out.red = enlarged_channel(enlarged, &Pixel::r);
    out.blue = grey ? out.red : enlarged_channel(enlarged, &Pixel::b);
    return out;
}

namespace {

// ResizeOp(1 / k).BilinearInterpolation of the area's composed rows, compose(x, row)
// filling composed row x.
template <typename Compose>
Image reduced_rows(const ComposedArea& area, double k, const Compose& compose) {
    // The reduction asks for two neighbouring rows at once.
    MadeRows composed(area.cols, 2, compose);
    return bilinear_interpolation(composed.rows(), area.rows, area.cols, 1 / k);
}

}  // namespace

Image reduced_composition(const Plane& blue, const ComposedArea& area, double k) {
    return reduced_rows(area, k, [&](int x, Pixel* row) {
        const int16_t* plate1 = blue.row(area.first_row[0] + x) + area.first_col[0];
        const int16_t* plate2 = blue.row(area.first_row[1] + x) + area.first_col[1];
        const int16_t* plate3 = blue.row(area.first_row[2] + x) + area.first_col[2];
        for (int y = 0; y < area.cols; ++y) row[y] = Pixel{plate3[y], plate2[y], plate1[y]};
    });
}

Image reduced_composition(ResizeRows& enlarged, const ComposedArea& area, double k) {
    // Each plate's enlarged row in full; its blue channel is the one composed.
    std::vector<Pixel> plate_rows[3];
    for (std::vector<Pixel>& row : plate_rows)
        row.resize(static_cast<std::size_t>(enlarged.cols()));
    return reduced_rows(area, k, [&](int x, Pixel* row) {
        for (int p = 0; p < 3; ++p) enlarged.Row(area.first_row[p] + x, plate_rows[p].data());
        const Pixel* plate1 = plate_rows[0].data() + area.first_col[0];
        const Pixel* plate2 = plate_rows[1].data() + area.first_col[1];
        const Pixel* plate3 = plate_rows[2].data() + area.first_col[2];
        for (int y = 0; y < area.cols; ++y) row[y] = Pixel{plate3[y].b, plate2[y].b, plate1[y].b};
    });
}
