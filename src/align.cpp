// Oracle: the literal loops of tests/reference/align_reference.cpp (pyramid made by the
// reference interpolation), over every value a plate can hold; pinned by
// AlignFilter.AgreesWithReference.
#include "align.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "align_memory.h"
#include "align_search.h"
#include "autocontrast.h"
#include "canny.h"
#include "error.h"
#include "gray_world.h"
#include "match_score.h"
#include "page_allocator.h"
#include "resize.h"
#include "subpixel_planes.h"
#include "unsharp.h"

namespace {

const char* const kTooSmall = "image is too small to align";

// The search loops walk whole rows through plain pointers; a view is first copied
// into storage of its own so that its rows are contiguous and inside the storage.
Image contiguous(const Image& src) { return src.is_contiguous() ? src : src.deep_copy(); }

Shift shift_of(align_search::Offset offset) { return Shift(offset.rows, offset.cols); }

// Plate 2 or 3 against plate 1 with its search centre (R, C): every candidate within
// the range must keep an overlap of at least one row and one column, or an empty
// overlap would count as a perfect match.
void check_window(int plate_rows, int plate_cols, const Shift& centre, int range) {
    if (plate_rows - std::abs(centre.rows) - range <= 0 ||
        plate_cols - std::abs(centre.cols) - range <= 0)
        throw Error(kTooSmall);
}

// Both rectangles must lie inside the image and every candidate must overlap.
void check_rectangles(int n_rows, int n_cols, int range, int first_picture_row,
                      int first_picture_col, int second_picture_row, int second_picture_col,
                      int row_size, int col_size) {
    const auto inside = [&](int row, int col) {
        return row >= 0 && col >= 0 && static_cast<long long>(row) + row_size <= n_rows &&
               static_cast<long long>(col) + col_size <= n_cols;
    };
    if (row_size - range <= 0 || col_size - range <= 0 ||
        !inside(first_picture_row, first_picture_col) ||
        !inside(second_picture_row, second_picture_col))
        throw Error(kTooSmall);
}

// Plates 2 and 3 of an n x m level against plate 1, each around its search centre,
// replaced by the best shift that search(first_row, first_col, second_row,
// second_col, row_size, col_size) finds for the two rectangles.
template <typename Search>
void match_plates(int n, int m, int range, Shift& second_picture_shift, Shift& third_picture_shift,
                  const Search& search) {
    const int h = n / 3;
    check_window(h, m, second_picture_shift, range);
    check_window(h, m, third_picture_shift, range);
    const auto around = [&](int plate_start, const Shift& centre) {
        const int r = centre.rows;
        const int c = centre.cols;
        const int first_row = std::max(r, 0), first_col = std::max(c, 0);
        const int second_row = plate_start + std::max(-r, 0), second_col = std::max(-c, 0);
        const int row_size = h - std::abs(r), col_size = m - std::abs(c);
        check_rectangles(n, m, range, first_row, first_col, second_row, second_col, row_size,
                         col_size);
        return search(first_row, first_col, second_row, second_col, row_size, col_size);
    };
    second_picture_shift = around(h, second_picture_shift);
    third_picture_shift = around((2 * n) / 3, third_picture_shift);
}

// Matching on the red component of a pyramid level.
void match_level(const align_search::LevelRows& level, int range, Shift& second_picture_shift,
                 Shift& third_picture_shift) {
    match_plates(
        level.rows(), level.cols(), range, second_picture_shift, third_picture_shift,
        [&](int first_row, int first_col, int second_row, int second_col, int row_size,
            int col_size) {
            return shift_of(align_search::best_shift(level, range, first_row, first_col, second_row,
                                                     second_col, row_size, col_size));
        });
}

}  // namespace

AlignFilterOp::AlignFilterOp() : largest_size(300), compression_ratio(2), starting_range(20) {}

std::vector<PyramidLevel> AlignFilterOp::PyramidLevels(int largest_side_size) const {
    double scale = static_cast<double>(largest_size) / static_cast<double>(largest_side_size);
    if (scale > 1) scale = 1;
    int range = starting_range;
    double scale_koef = 0;
    bool last_time = false;
    std::vector<PyramidLevel> levels;
    for (;;) {
        levels.push_back(PyramidLevel{scale, range, scale_koef});
        if (last_time) break;
        if (scale * compression_ratio <= 1) {
            range = compression_ratio;
            scale_koef = compression_ratio;
            scale = scale * compression_ratio;
        } else {
            scale_koef = 1 / scale;
            scale = 1;
            range = 2 * static_cast<int>(std::ceil(scale_koef)) + 1;
            last_time = true;
        }
    }
    return levels;
}

Shift AlignFilterOp::RootMeanSquareDeviation(const Image& src, int range, int first_picture_row,
                                             int first_picture_col, int second_picture_row,
                                             int second_picture_col, int row_size,
                                             int col_size) const {
    check_rectangles(src.n_rows, src.n_cols, range, first_picture_row, first_picture_col,
                     second_picture_row, second_picture_col, row_size, col_size);
    const Image image = contiguous(src);
    const align_search::RedRange values = align_search::red_range(image);
    if (values.fits_plane())
        return shift_of(align_search::best_shift(
            align_search::LevelRows(image, values.hi - values.lo), range, first_picture_row,
            first_picture_col, second_picture_row, second_picture_col, row_size, col_size));
    return shift_of(align_search::literal_search(
        [&](int r, int) { return image.row_data(r); }, range, first_picture_row, first_picture_col,
        second_picture_row, second_picture_col, row_size, col_size));
}

void AlignFilterOp::Matching(const Image& src, int range, Shift& second_picture_shift,
                             Shift& third_picture_shift) const {
    const Image image = contiguous(src);
    const align_search::RedRange values = align_search::red_range(image);
    if (values.fits_plane()) {
        match_level(align_search::LevelRows(image, values.hi - values.lo), range,
                    second_picture_shift, third_picture_shift);
        return;
    }
    // Values too large for the compact planes: the literal search on the rows.
    match_plates(image.n_rows, image.n_cols, range, second_picture_shift, third_picture_shift,
                 [&](int first_row, int first_col, int second_row, int second_col, int row_size,
                     int col_size) {
                     return shift_of(align_search::literal_search(
                         [&](int r, int) { return image.row_data(r); }, range, first_row, first_col,
                         second_row, second_col, row_size, col_size));
                 });
}

namespace {

// Centres of a level's searches: the previous level's shifts brought to its scale.
Shift centre_at_level(const Shift& shift, double scale_koef) {
    return Shift(static_cast<int>(shift.rows * scale_koef),
                 static_cast<int>(shift.cols * scale_koef));
}

// The shift found around a centre, added to the previous shift brought to the level's scale.
Shift shift_at_level(const Shift& found, const Shift& previous, double scale_koef) {
    return Shift(static_cast<int>(found.rows + previous.rows * scale_koef),
                 static_cast<int>(found.cols + previous.cols * scale_koef));
}

// The pyramid search of plates 2 and 3 of an n x m stack against plate 1:
// match_at(scale, range, second, third) searches a level around the centres given
// and leaves the shifts found there.
template <typename MatchAt>
PlateShifts pyramid_search(const AlignFilterOp& op, int n, int m, const MatchAt& match_at) {
    const int h = n / 3;
    // No plate at all: the first level's search window could not fit either.
    if (h <= 0 || m <= 0) throw Error(kTooSmall);
    PlateShifts shifts;
    shifts.levels = op.PyramidLevels(std::max(h, m));
    for (const PyramidLevel& level : shifts.levels) {
        Shift second = centre_at_level(shifts.second, level.scale_koef);
        Shift third = centre_at_level(shifts.third, level.scale_koef);
        match_at(level.scale, level.range, second, third);
        shifts.second = shift_at_level(second, shifts.second, level.scale_koef);
        shifts.third = shift_at_level(third, shifts.third, level.scale_koef);
    }
    return shifts;
}

// One level searched on the red values of an n x m stack (an Image or a Plane) whose
// range fits the compact planes: the stack's own rows at full size, else a plane of
// the level made in `plane`, which lets the previous level's go first.
template <typename Stack>
void match_on_planes(const Stack& stack, int n, int m, const align_search::RedRange& values,
                     align_search::Plane& plane, double scale, int range, Shift& second,
                     Shift& third) {
    plane = align_search::Plane();
    if (keeps_size(n, m, scale)) {
        match_level(align_search::LevelRows(stack, values.hi - values.lo), range, second, third);
        return;
    }
    plane = align_search::scaled_red_plane(stack, scale);
    match_level(align_search::LevelRows(plane, values.blend_spread()), range, second, third);
}

}  // namespace

PlateShifts AlignFilterOp::FindShifts(const Image& src_in) const {
    const Image src = contiguous(src_in);
    // The matching reads only the red component: each level is computed for it alone,
    // unless its values are too large for the compact planes.
    const align_search::RedRange values = align_search::red_range(src);
    if (!values.fits_plane()) {
        ResizeOp resizeop(1);
        return pyramid_search(*this, src.n_rows, src.n_cols,
                              [&](double scale, int range, Shift& second, Shift& third) {
                                  resizeop.ChangeScale(scale);
                                  Matching(resizeop.BilinearInterpolation(src), range, second,
                                           third);
                              });
    }
    align_search::Plane plane;
    return pyramid_search(*this, src.n_rows, src.n_cols,
                          [&](double scale, int range, Shift& second, Shift& third) {
                              match_on_planes(src, src.n_rows, src.n_cols, values, plane, scale,
                                              range, second, third);
                          });
}

PlateShifts AlignFilterOp::FindShifts(const align_search::Plane& stack) const {
    const align_search::RedRange values = align_search::red_range(stack);
    align_search::Plane plane;
    return pyramid_search(*this, stack.rows, stack.cols,
                          [&](double scale, int range, Shift& second, Shift& third) {
                              match_on_planes(stack, stack.rows, stack.cols, values, plane, scale,
                                              range, second, third);
                          });
}

namespace {

// Raises "image is too small to align" when no pixel is covered by all three plates.
ComposedArea composed_area(int n, int m, const Shift& s2, const Shift& s3) {
    const int h = n / 3;
    const int max_row_shift = std::max({0, s2.rows, s3.rows});
    const int max_col_shift = std::max({0, s2.cols, s3.cols});
    const int min_row_shift = std::min({0, s2.rows, s3.rows});
    const int min_col_shift = std::min({0, s2.cols, s3.cols});
    const long long row_size = static_cast<long long>(h) - max_row_shift + min_row_shift;
    const long long col_size = static_cast<long long>(m) - max_col_shift + min_col_shift;
    if (row_size <= 0 || col_size <= 0) throw Error(kTooSmall);
    return ComposedArea{
        static_cast<int>(row_size),
        static_cast<int>(col_size),
        {max_row_shift, h + max_row_shift - s2.rows, (2 * n) / 3 + max_row_shift - s3.rows},
        {max_col_shift, max_col_shift - s2.cols, max_col_shift - s3.cols}};
}

}  // namespace

Image AlignFilterOp::Compose(const Image& src_in, const Shift& s2, const Shift& s3) const {
    const Image src = contiguous(src_in);
    const ComposedArea area = composed_area(src.n_rows, src.n_cols, s2, s3);
    Image dst_image(area.rows, area.cols);
    for (int x = 0; x < area.rows; ++x) {
        const Pixel* plate1 = src.row_data(area.first_row[0] + x) + area.first_col[0];
        const Pixel* plate2 = src.row_data(area.first_row[1] + x) + area.first_col[1];
        const Pixel* plate3 = src.row_data(area.first_row[2] + x) + area.first_col[2];
        for (int y = 0; y < area.cols; ++y)
            dst_image(x, y) = Pixel{plate3[y].b, plate2[y].b, plate1[y].b};
    }
    return dst_image;
}

Image AlignFilterOp::Filter(const Image& src_in) const {
    const Image src = contiguous(src_in);
    const PlateShifts shifts = FindShifts(src);
    return Compose(src, shifts.second, shifts.third);
}

Image subpixel_match_and_compose(Image plates, double k, PlateShifts& shifts) {
    const AlignFilterOp op;
    std::optional<EnlargedChannels> channels = enlarged_channels(plates, k);
    if (!channels) {
        // Values beyond 16 bits: the whole enlarged stack, the composition's oracle.
        Image composed;
        {
            const Image enlarged = resize(plates, k);
            plates = Image();
            shifts = op.FindShifts(enlarged);
            composed = op.Compose(enlarged, shifts.second, shifts.third);
        }
        return ResizeOp(1 / k).BilinearInterpolation(composed);
    }
    plates = Image();
    shifts = op.FindShifts(channels->red);
    channels->red = align_search::Plane();
    const align_search::Plane& blue = channels->blue;
    return reduced_composition(blue,
                               composed_area(blue.rows, blue.cols, shifts.second, shifts.third), k);
}

Image cut_plates_in_thirds(const Image& src, AlignmentRecord& record) {
    // The edge map is released as soon as the plates are cut out.
    const CannyFilterOp cannyfilter(50, 100);
    const Matrix<BoundIdentifier> m_bound = cannyfilter.Filter(src);
    record.plates = cannyfilter.PlateFrames(m_bound);
    return cannyfilter.ConvertBinToImage(src, m_bound);
}

Image cut_plates_at(const Image& src, const std::array<PlateFrame, 3>& plates,
                    AlignmentRecord& record) {
    const int row_size = plates[0].rows;
    const int col_size = plates[0].cols;
    for (const PlateFrame& plate : plates)
        if (plate.rows != row_size || plate.cols != col_size || plate.top < 0 || plate.left < 0 ||
            static_cast<long long>(plate.top) + row_size > src.n_rows ||
            static_cast<long long>(plate.left) + col_size > src.n_cols)
            throw Error("the plates do not lie inside the picture");
    if (row_size <= 0 || col_size <= 0) throw Error(kTooSmall);
    record.plates = plates;
    Image dst_image(3 * row_size, col_size);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < row_size; ++i) {
            const Pixel* from = src.row_data(plates[k].top + i) + plates[k].left;
            std::copy(from, from + col_size, dst_image.row_data(k * row_size + i));
        }
    return dst_image;
}

namespace {

// The search's shifts of the cut plates, on a grid subpixel_k times finer in sub-pixel
// mode, which keeps the plates as they are.
PlateShifts search_shifts(const Image& plates, bool subpix, double subpixel_k) {
    const AlignFilterOp op;
    if (!subpix) return op.FindShifts(plates);
    std::optional<EnlargedChannels> channels = enlarged_channels(plates, subpixel_k);
    if (!channels) return op.FindShifts(resize(plates, subpixel_k));
    channels->blue = align_search::Plane();
    return op.FindShifts(channels->red);
}

// Search, refinement and one resampling of the moved plates from the cut plates.
Image refine_and_compose(const Image& plates_in, bool subpix, double subpixel_k,
                         AlignmentRecord& record) {
    const Image plates = contiguous(plates_in);
    if (subpix) record.grid = subpixel_k;
    record.shifts = search_shifts(plates, subpix, subpixel_k);
    const double grid = record.grid;
    const auto start = [grid](const Shift& s) {
        return PlateTransform::shift(s.rows / grid, s.cols / grid);
    };
    record.refined = true;
    record.refinement =
        refine_plates(plates, start(record.shifts.second), start(record.shifts.third));
    const PlateTransform& green = record.refinement[0].transform;
    const PlateTransform& red = record.refinement[1].transform;
    record.refined_area = covered_area(plates.n_rows / 3, plates.n_cols, {green, red});
    // Samples beyond 8 bits are kept as they are.
    const int maxval = align_search::channel_range(plates, &Pixel::b).hi > 255 ? 65535 : 255;
    Image composed = compose_transformed(plates, green, red, record.refined_area, maxval);
    record.second_score = composed_match_score(composed, &Pixel::g);
    record.third_score = composed_match_score(composed, &Pixel::r);
    return composed;
}

}  // namespace

Image match_and_compose(Image plates, bool subpix, double subpixel_k, bool refine,
                        AlignmentRecord& record) {
    if (refine) return refine_and_compose(plates, subpix, subpixel_k, record);
    if (!subpix) {
        const AlignFilterOp op;
        record.shifts = op.FindShifts(plates);
        return op.Compose(plates, record.shifts.second, record.shifts.third);
    }
    record.grid = subpixel_k;
    Image dst_image = subpixel_match_and_compose(std::move(plates), subpixel_k, record.shifts);
    // A composed area of a pixel or two can vanish on the way back.
    if (dst_image.n_rows <= 0 || dst_image.n_cols <= 0) throw Error(kTooSmall);
    return dst_image;
}

Image finish_aligned(const Image& dst_image, const std::string& postprocessing, double fraction,
                     AlignmentRecord& record) {
    record.finishing.clear();
    record.finishing_fraction = 0;
    if (postprocessing == "--gray-world" || postprocessing == "--unsharp" ||
        postprocessing == "--autocontrast")
        record.finishing = postprocessing;
    if (postprocessing == "--autocontrast") record.finishing_fraction = fraction;
    if (postprocessing == "--gray-world") return GrayWorldFilterOp().Filter(dst_image);
    // Straight over the aligned image: the outermost pixels stay as unary_map leaves them.
    if (postprocessing == "--unsharp") return dst_image.unary_map(UnsharpFilterOp());
    if (postprocessing == "--autocontrast") return AutoContrastFilterOp(fraction).Filter(dst_image);
    return dst_image;
}

void check_alignable(const Image& src, bool subpix, double subpixel_k) {
    // A scan of fewer than three rows holds no plate, and the edge detector's smoothing
    // needs a few rows and columns to mirror its border into.
    if (src.n_rows < 3 || src.n_cols < 3) throw Error(kTooSmall);
    // The sub-pixel factor squares what the run holds: refused before any work when
    // the system cannot give it.
    check_align_memory(src.n_rows, src.n_cols, subpix, subpixel_k, available_memory());
}

Image align(const Image& src, std::string postprocessing, double fraction, bool subpix,
            double subpixel_k, AlignmentRecord* record_out, bool refine) {
    AlignmentRecord unused;
    AlignmentRecord& record = record_out ? *record_out : unused;
    record = AlignmentRecord();
    record.input_rows = src.n_rows;
    record.input_cols = src.n_cols;
    check_alignable(src, subpix, subpixel_k);
    const Image dst_image = finish_aligned(
        match_and_compose(cut_plates_in_thirds(src, record), subpix, subpixel_k, refine, record),
        postprocessing, fraction, record);
    record.output_rows = dst_image.n_rows;
    record.output_cols = dst_image.n_cols;
    return dst_image;
}
