// Oracle: the literal loops of tests/reference/align_reference.cpp (pyramid made by the
// reference interpolation), over every value a plate can hold; pinned by
// AlignFilter.AgreesWithReference.
//
// The phases in the order they run: cut the plates out of the scan, match plates 2 and
// 3 against plate 1, compose the colour picture, finish it.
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

}  // namespace

// ---- Cut: the plates out of the scan, stacked top first.

void check_alignable(int n_rows, int n_cols, bool subpix, double subpixel_k, bool refine,
                     bool deep) {
    // A scan of fewer than three rows holds no plate, and the edge detector's smoothing
    // needs a few rows and columns to mirror its border into.
    if (n_rows < 3 || n_cols < 3) throw Error(kTooSmall);
    // The sub-pixel factor squares what the run holds: refused before any work when
    // the system cannot give it.
    check_align_memory(n_rows, n_cols, subpix, subpixel_k, refine, available_memory(), deep);
}

Image cut_plates_in_thirds(const ScanRows& src, AlignmentRecord& record) {
    const CannyFilterOp cannyfilter(50, 100);
    {
        // The edge map is released once the frames are found, before the cut.
        Matrix<BoundIdentifier> m_bound(src.n_rows, src.n_cols);
        if (!cannyfilter.FilterRows(src.row, src.n_rows, src.n_cols, m_bound))
            m_bound = cannyfilter.Filter(whole_image(src));
        record.plates = cannyfilter.PlateFrames(m_bound);
    }
    return cut_plates_at(src, record.plates, record);
}

Image cut_plates_at(const ScanRows& src, const std::array<PlateFrame, 3>& plates,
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
            const Pixel* from = src.row(plates[k].top + i) + plates[k].left;
            std::copy(from, from + col_size, dst_image.row_data(k * row_size + i));
        }
    return dst_image;
}

// ---- Match: the pyramid search of plates 2 and 3 against plate 1.

namespace {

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

// The red values of a stack (an Image with contiguous rows, or a Plane whose values fit
// the compact planes) as the search reads them, level by level. This is the one place
// that chooses between the two searches: values whose range fits the compact planes
// (RedRange::fits_plane) are read as 16-bit rows, the stack's own at full size, else a
// plane of the level, and searched with integer sums; a level of larger values is
// computed whole, and its own values choose again: at full size the literal search reads
// them. Both searches find the same shifts.
class RedLevels {
  public:
    explicit RedLevels(const Image& stack)
        : image_(&stack), values_(align_search::red_range(stack)) {}
    explicit RedLevels(const align_search::Plane& stack)
        : plane_(&stack), values_(align_search::red_range(stack)) {}

    // Plates 2 and 3 of the level at `scale` matched around the centres given, which
    // are replaced by the shifts found.
    void match(double scale, int range, Shift& second, Shift& third) {
        at_level(scale, range, [&](int n, int m, const auto& search) {
            match_plates(n, m, range, second, third, search);
        });
    }

    // The best shift of one pair of rectangles of the stack at full size.
    Shift search(int range, int first_row, int first_col, int second_row, int second_col,
                 int row_size, int col_size) {
        Shift found(0, 0);
        at_level(1, range, [&](int, int, const auto& search) {
            found = search(first_row, first_col, second_row, second_col, row_size, col_size);
        });
        return found;
    }

  private:
    // Calls use(n, m, search) with the n x m level at `scale` and the search of a pair of
    // its rectangles. The plane of a level is let go before the next one is made.
    template <typename Use>
    void at_level(double scale, int range, const Use& use) {
        level_plane_ = align_search::Plane();
        const int rows = image_ ? image_->n_rows : plane_->rows;
        const int cols = image_ ? image_->n_cols : plane_->cols;
        if (!values_.fits_plane()) {
            if (!keeps_size(rows, cols, scale)) {
                const Image level = ResizeOp(scale).BilinearInterpolation(*image_);
                RedLevels(level).at_level(1, range, use);
                return;
            }
            const Image& level = *image_;
            use(rows, cols,
                [&](int first_row, int first_col, int second_row, int second_col, int row_size,
                    int col_size) {
                    return shift_of(align_search::literal_search(
                        [&](int r, int) { return level.row_data(r); }, range, first_row, first_col,
                        second_row, second_col, row_size, col_size));
                });
            return;
        }
        std::optional<align_search::LevelRows> level;
        if (keeps_size(rows, cols, scale)) {
            const int spread = values_.hi - values_.lo;
            level = image_ ? align_search::LevelRows(*image_, spread)
                           : align_search::LevelRows(*plane_, spread);
        } else {
            level_plane_ = image_ ? align_search::scaled_red_plane(*image_, scale)
                                  : align_search::scaled_red_plane(*plane_, scale);
            level = align_search::LevelRows(level_plane_, values_.blend_spread());
        }
        use(level->rows(), level->cols(),
            [&](int first_row, int first_col, int second_row, int second_col, int row_size,
                int col_size) {
                return shift_of(align_search::best_shift(*level, range, first_row, first_col,
                                                         second_row, second_col, row_size,
                                                         col_size));
            });
    }

    const Image* image_ = nullptr;
    const align_search::Plane* plane_ = nullptr;
    align_search::RedRange values_;
    align_search::Plane level_plane_;
};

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

// The pyramid search of plates 2 and 3 of an n x m stack against plate 1, each level
// searched on `levels`.
PlateShifts pyramid_search(const AlignFilterOp& op, int n, int m, RedLevels& levels) {
    const int h = n / 3;
    // No plate at all: the first level's search window could not fit either.
    if (h <= 0 || m <= 0) throw Error(kTooSmall);
    PlateShifts shifts;
    shifts.levels = op.PyramidLevels(std::max(h, m));
    for (const PyramidLevel& level : shifts.levels) {
        Shift second = centre_at_level(shifts.second, level.scale_koef);
        Shift third = centre_at_level(shifts.third, level.scale_koef);
        levels.match(level.scale, level.range, second, third);
        shifts.second = shift_at_level(second, shifts.second, level.scale_koef);
        shifts.third = shift_at_level(third, shifts.third, level.scale_koef);
    }
    return shifts;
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
    return RedLevels(image).search(range, first_picture_row, first_picture_col, second_picture_row,
                                   second_picture_col, row_size, col_size);
}

void AlignFilterOp::Matching(const Image& src, int range, Shift& second_picture_shift,
                             Shift& third_picture_shift) const {
    const Image image = contiguous(src);
    RedLevels(image).match(1, range, second_picture_shift, third_picture_shift);
}

PlateShifts AlignFilterOp::FindShifts(const Image& src_in) const {
    const Image src = contiguous(src_in);
    RedLevels levels(src);
    return pyramid_search(*this, src.n_rows, src.n_cols, levels);
}

PlateShifts AlignFilterOp::FindShifts(const align_search::Plane& stack) const {
    RedLevels levels(stack);
    return pyramid_search(*this, stack.rows, stack.cols, levels);
}

// ---- Compose: the colour picture of the area that all three plates cover.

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

void record_scores(const ComposedScores& scores, AlignmentRecord& record) {
    record.second_score = scores.green;
    record.third_score = scores.red;
}

// Search, refinement and one resampling of the moved plates: from the cut plates, or
// from the scan's 16-bit `samples` where the plates lie.
Image refine_and_compose(const Image& plates_in, bool subpix, double subpixel_k,
                         AlignmentRecord& record, const Image* samples) {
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
    if (samples != nullptr) {
        // The one resampling the picture needs, scored on the levels it reduces to.
        Image composed = compose_as_found(*samples, record);
        LevelRows levels(composed);
        record_scores(composed_match_scores(levels.scan()), record);
        return composed;
    }
    // Samples beyond 8 bits are kept as they are.
    const int maxval = align_search::channel_range(plates, &Pixel::b).hi > 255 ? 65535 : 255;
    Image composed =
        compose_transformed(stacked_plates(plates), green, red, record.refined_area, maxval);
    record_scores(composed_match_scores(scan_rows(composed)), record);
    return composed;
}

}  // namespace

Image match_and_compose(Image plates, bool subpix, double subpixel_k, bool refine,
                        AlignmentRecord& record, const Image* samples) {
    if (refine) return refine_and_compose(plates, subpix, subpixel_k, record, samples);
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

namespace {

// The plates of `record` where they lie in `scan`.
PlateStack plates_where_found(const Image& scan, const AlignmentRecord& record) {
    PlateStack stack;
    stack.image = &scan;
    stack.rows = record.plates[0].rows;
    stack.cols = record.plates[0].cols;
    for (int k = 0; k < 3; ++k) {
        stack.top[k] = record.plates[static_cast<std::size_t>(k)].top;
        stack.left[k] = record.plates[static_cast<std::size_t>(k)].left;
    }
    return stack;
}

}  // namespace

Image compose_as_found(const Image& scan, const AlignmentRecord& record) {
    const PlateStack plates = plates_where_found(scan, record);
    if (record.refined)
        return compose_transformed(plates, record.refinement[0].transform,
                                   record.refinement[1].transform, record.refined_area, 65535);
    const PlateShifts& shifts = record.shifts;
    if (record.grid == 1) {
        // Compose's copy, each plate's rows read where they lie in the scan.
        const ComposedArea area =
            composed_area(3 * plates.rows, plates.cols, shifts.second, shifts.third);
        Image dst_image(area.rows, area.cols);
        for (int x = 0; x < area.rows; ++x) {
            const Pixel* from[3];
            for (int k = 0; k < 3; ++k)
                from[k] =
                    plates.row(k, area.first_row[k] - k * plates.rows + x) + area.first_col[k];
            Pixel* out = dst_image.row_data(x);
            for (int y = 0; y < area.cols; ++y)
                out[y] = Pixel{from[2][y].b, from[1][y].b, from[0][y].b};
        }
        return dst_image;
    }
    AlignmentRecord cut = record;
    const Image stack = cut_plates_at(scan_rows(scan), record.plates, cut);
    ResizeRows enlarged(stack, record.grid);
    return reduced_composition(
        enlarged, composed_area(enlarged.rows(), enlarged.cols(), shifts.second, shifts.third),
        record.grid);
}

// ---- Finish: the finishing filter, and the whole action.

Image finish_aligned(const Image& dst_image, const std::string& postprocessing, double fraction,
                     AlignmentRecord& record, int top) {
    record.finishing.clear();
    record.finishing_fraction = 0;
    if (postprocessing == "--gray-world" || postprocessing == "--unsharp" ||
        postprocessing == "--autocontrast")
        record.finishing = postprocessing;
    if (postprocessing == "--autocontrast") record.finishing_fraction = fraction;
    if (postprocessing == "--gray-world") return GrayWorldFilterOp().Filter(dst_image, top);
    // Straight over the aligned image: the outermost pixels stay as unary_map leaves them.
    if (postprocessing == "--unsharp") return dst_image.unary_map(UnsharpFilterOp(top));
    if (postprocessing == "--autocontrast")
        return AutoContrastFilterOp(fraction).Filter(dst_image, top);
    return dst_image;
}

Image align(const Image& src, std::string postprocessing, double fraction, bool subpix,
            double subpixel_k, AlignmentRecord* record_out, bool refine) {
    AlignmentRecord unused;
    AlignmentRecord& record = record_out ? *record_out : unused;
    record = AlignmentRecord();
    record.input_rows = src.n_rows;
    record.input_cols = src.n_cols;
    check_alignable(src.n_rows, src.n_cols, subpix, subpixel_k, refine);
    const Image dst_image =
        finish_aligned(match_and_compose(cut_plates_in_thirds(scan_rows(src), record), subpix,
                                         subpixel_k, refine, record),
                       postprocessing, fraction, record);
    record.output_rows = dst_image.n_rows;
    record.output_cols = dst_image.n_cols;
    return dst_image;
}
