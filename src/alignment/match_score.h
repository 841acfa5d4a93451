#pragma once

// How well a plate of an aligned stack agrees with the top plate at the shift the
// search chose: a figure a person can read, and the basis of the poor-match warning.

#include <string>

#include "alignment_record.h"
#include "canny.h"
#include "io.h"
#include "scan_rows.h"

// Scores of a correct alignment lie well above this, those of pictures that are not
// three plates of one scene well below it (the figures are in docs/alignment.md).
constexpr double kPoorMatchScore = 0.25;

// The normalised cross-correlation of edge strength between two plates of `image`,
// `first` and `other` (rectangles of one size, as cut from a scan), over the area both
// show when `other` is displaced by `shift` against `first`: the pixel (p, q) of `other`
// shows what `first` shows at (p + rows, q + cols). 1 means the same structure, about
// 0 unrelated pictures. Edge strength is the gradient magnitude (|d/dx| + |d/dy|) of a
// 3 x 3 box blur, which discounts noise and differences of brightness and contrast
// between the plates. Colour plates count their worst channel. 0 when the common area
// is too small or shows no structure at all, or a plate does not lie inside the image.
double match_score(const ScanRows& image, const PlateFrame& first, const PlateFrame& other,
                   const Shift& shift);

// The same measure between the blue channel of a composed picture and its `channel`
// (green or red): how well the plates line up as composed.
double composed_match_score(const ScanRows& composed, int Pixel::*channel);
// Both scores of a composed picture, in one pass over it.
struct ComposedScores {
    double green, red;
};
ComposedScores composed_match_scores(const ScanRows& composed);

// Fills record.second_score and third_score from the plates of the input `src` as the
// record locates them, at the record's shifts to the nearest input pixel; a refined
// record keeps the scores of its composition.
void record_match_scores(const ScanRows& src, AlignmentRecord& record);

// True when either score of the record lies below kPoorMatchScore.
bool poor_match(const AlignmentRecord& record);

// The warning line (no newline) naming the lower score of a poor match, else "".
std::string poor_match_warning(const AlignmentRecord& record);
