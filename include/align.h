#pragma once

#include <array>
#include <string>
#include <vector>

#include "align_search.h"
#include "alignment_record.h"
#include "canny.h"
#include "io.h"
#include "scan_rows.h"

class AlignFilterOp {
  public:
    AlignFilterOp();
    AlignFilterOp(const AlignFilterOp&) = delete;
    AlignFilterOp& operator=(const AlignFilterOp&) = delete;

    // Aligns a stack of three equally sized plates and composes the colour image
    // (bottom plate red, middle green, top blue): FindShifts, then Compose.
    Image Filter(const Image& src) const;

    // The pyramid search of plates 2 and 3 against plate 1.
    PlateShifts FindShifts(const Image& src) const;
    // The same on a stack's red values held as a plane, their range fitting the
    // compact planes (RedRange::fits_plane).
    PlateShifts FindShifts(const align_search::Plane& stack) const;
    // The colour image of the area that all three plates cover once shifted.
    Image Compose(const Image& src, const Shift& second, const Shift& third) const;

    // Search steps, public so that tests can reach them.
    // The levels searched for plates whose larger side is largest_side_size (> 0).
    std::vector<PyramidLevel> PyramidLevels(int largest_side_size) const;
    void Matching(const Image& src, int range, Shift& second_picture_shift,
                  Shift& third_picture_shift) const;
    Shift RootMeanSquareDeviation(const Image& src, int range, int first_picture_row,
                                  int first_picture_col, int second_picture_row,
                                  int second_picture_col, int row_size, int col_size) const;

    const int largest_size;
    const int compression_ratio;
    const int starting_range;
};

// Sub-pixel matching and composition of a cut plate stack: the stack enlarged by k as
// the --resize action enlarges it (its mirrored border leaves no uncomputed black frame
// to pull the search towards a zero shift), plates 2 and 3 matched against plate 1 on
// that grid, the colour image of the area all three cover composed there and brought back
// by ResizeOp(1 / k). `plates` is let go as soon as the enlargement is made; `shifts`
// receives the shifts found, in pixels of the enlarged grid.
Image subpixel_match_and_compose(Image plates, double k, PlateShifts& shifts);

// The phases of the --align action, for callers that choose the plates themselves.
// Refuses a scan too small to hold plates, or one whose sub-pixel work or refinement
// would not fit in memory; `deep`: its 16-bit samples are composed too.
void check_alignable(int n_rows, int n_cols, bool subpix, double subpixel_k, bool refine = false,
                     bool deep = false);
// The plates cut inside the frame lines found near the thirds of the height, stacked
// top first; record.plates receives where they lie. The scan's rows are read in order,
// once for the frame lines and once for the cut.
Image cut_plates_in_thirds(const ScanRows& src, AlignmentRecord& record);
// The same for plates given as rectangles of one size inside src, in stack order.
Image cut_plates_at(const ScanRows& src, const std::array<PlateFrame, 3>& plates,
                    AlignmentRecord& record);
// Matching of a cut stack and composition, on a grid subpixel_k times finer in sub-pixel
// mode; record.grid and record.shifts receive what was found. With `refine` and the
// scan's 16-bit `samples`, the picture is composed once, from the samples
// (compose_as_found), and its match scores are those of its 8-bit levels.
Image match_and_compose(Image plates, bool subpix, double subpixel_k, bool refine,
                        AlignmentRecord& record, const Image* samples = nullptr);
// The colour picture of the plates of a scan of any values (the scan's 16-bit samples
// among them), read where record.plates says they lie, composed where and as `record`
// says the search found it, without its crop: from the shifts (on a grid record.grid
// times finer, as subpixel_match_and_compose composes) or from refine's transforms
// (compose_transformed, values kept within 0..65535). Only a sub-pixel grid cuts the
// plates out first.
Image compose_as_found(const Image& scan, const AlignmentRecord& record);
// The finishing filter that `postprocessing` names exactly, if any; `top` is the
// largest level of the picture's channels (255, or 65535 for 16-bit samples).
Image finish_aligned(const Image& dst_image, const std::string& postprocessing, double fraction,
                     AlignmentRecord& record, int top = 255);

// The --align action. `record`, when given, is filled in as the phases go. `refine`
// (--refine) adds the transforms of plate_refine.h after the search: the moved plates
// are then resampled once from the cut plates onto the blue plate's grid.
Image align(const Image& src, std::string postprocessing, double fraction, bool subpix,
            double subpixel_k, AlignmentRecord* record = nullptr, bool refine = false);
