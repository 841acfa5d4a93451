#include "align_scan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "error.h"
#include "match_score.h"
#include "picture_trim.h"

namespace {

// Below every score: a cut that could not be matched at all.
constexpr double kNoScore = -2;

double lower_score(const AlignmentRecord& record) {
    return std::min(record.second_score, record.third_score);
}

bool same_layout(const PlateLayout& a, const std::array<PlateFrame, 3>& b) {
    for (int k = 0; k < 3; ++k)
        if (a[k].top != b[k].top || a[k].left != b[k].left || a[k].rows != b[k].rows ||
            a[k].cols != b[k].cols)
            return false;
    return true;
}

// The composed picture of plates cut from src, scored into `record`: from `samples`
// when they are given (match_and_compose).
Image compose_cut(const ScanRows& src, Image plates, const AlignRequest& request,
                  const Image* samples, AlignmentRecord& record) {
    Image composed = match_and_compose(std::move(plates), request.subpix, request.subpixel_k,
                                       request.refine, record, samples);
    record_match_scores(src, record);
    return composed;
}

// The composed picture of the plates at `layout`, scored into `record`.
Image compose_at(const ScanRows& src, const PlateLayout& layout, const AlignRequest& request,
                 const Image* samples, AlignmentRecord& record) {
    return compose_cut(src, cut_plates_at(src, layout, record), request, samples, record);
}

// Replaces a poorly matching composition, or one whose cut crosses a frame, by that of
// a layout the profiles show, when one scores better.
void try_found_layouts(const ScanRows& src, const AlignRequest& request, const Image* samples,
                       AlignmentRecord& record, Image& composed) {
    for (PlateClues clues : {PlateClues::FRAMES, PlateClues::BANDS}) {
        // A cut that crosses a frame is always tried against the frames' layout.
        if (clues != PlateClues::FRAMES && !poor_match(record)) return;
        const std::optional<PlateLayout> layout = find_plates(src, clues);
        if (!layout || same_layout(*layout, record.plates)) continue;
        AlignmentRecord candidate = record;
        Image tried;
        try {
            tried = compose_at(src, *layout, request, samples, candidate);
        } catch (const Error&) {
            continue;  // plates too small to search: not these
        }
        if (lower_score(candidate) <= lower_score(record)) continue;
        candidate.plates_found_by = clue_name(clues);
        record = std::move(candidate);
        composed = std::move(tried);
    }
}

}  // namespace

Image align_scan(const ScanRows& src, const AlignRequest& request, AlignmentRecord& record,
                 const DeepImage* deep) {
    record = AlignmentRecord();
    record.input_rows = src.n_rows;
    record.input_cols = src.n_cols;
    const bool deep_samples = deep != nullptr && deep->bits > 8;
    check_alignable(src.n_rows, src.n_cols, request.subpix, request.subpixel_k, request.refine,
                    deep_samples);
    // A refined picture is resampled once, from the samples themselves; every other is
    // found and composed on the 8-bit levels, and composed again from the samples.
    const Image* samples = deep_samples && request.refine ? &deep->image : nullptr;
    Image composed;
    if (request.plates) {
        // Refused before any work when it does not fit.
        const PlateLayout layout = place_plates(*request.plates, src.n_rows, src.n_cols);
        record.plates_found_by = "given";
        composed = compose_at(src, layout, request, samples, record);
    } else {
        // A cut too small to search may still hide plates that lie elsewhere.
        std::optional<Error> failure;
        try {
            composed =
                compose_cut(src, cut_plates_in_thirds(src, record), request, samples, record);
        } catch (const Error& error) {
            failure = error;
            record.second_score = record.third_score = kNoScore;
        }
        // A cut that takes in a band or a label beyond a frame can match well and still
        // be rows off: the plates then start at different distances from their pictures.
        if (poor_match(record) || (!failure && cut_crosses_frames(src, record.plates)))
            try_found_layouts(src, request, samples, record, composed);
        if (failure && record.plates_found_by == "thirds") throw *failure;
    }
    if (request.trim) {
        if (samples != nullptr) {
            LevelRows levels(composed);
            record.crop = trim_area(levels.scan());
        } else {
            record.crop = trim_area(scan_rows(composed));
        }
    }
    if (deep_samples) {
        if (samples == nullptr) {
            // The 8-bit picture has told all there is to find; its place goes to the
            // samples'.
            composed = Image();
            composed = compose_as_found(deep->image, record);
        }
        record.bits = deep->bits;
    }
    if (record.crop) composed = crop(composed, *record.crop);
    Image result = finish_aligned(composed, request.postprocessing, request.fraction, record,
                                  deep_samples ? 65535 : 255);
    record.output_rows = result.n_rows;
    record.output_cols = result.n_cols;
    return result;
}
