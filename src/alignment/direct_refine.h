#pragma once

// The refinement's last step: a transform refined directly on the pixels of chosen
// windows, not through matches of tiles. It maximises the correlation of the blue
// plane's gradient magnitude with that of the plate resampled through the transform,
// each window's mean taken out (so each window may lie at its own level), one gain for
// all (so a plate of lower contrast counts as the same picture). Gauss-Newton steps,
// each a small transform composed onto the current one, from the derivatives of the
// resampled plate's gradient magnitude.

#include <vector>

#include "plate_transform.h"
#include "refine_planes.h"

// A rectangle of the blue plane: its first row and column and its size.
struct RefineWindow {
    int top, left, rows, cols;
};

// The freedoms of the small transform of a step: a shift, a similarity (shift, one
// scale, rotation) or an affine transform.
enum class StepModel { shift = 2, similarity = 4, affine = 6 };

struct DirectFit {
    PlateTransform transform;  // the best the steps reached (`start` when none gained)
    // The windows' correlation at the last transform checked (`transform`, or the one
    // before an unchecked last step) and at `start`: the sum over the windows of the
    // products of the two gradient magnitudes, each less its window's mean, over the
    // square root of the product of the sums of their squares; -1 when nothing varies.
    double score = -1, start_score = -1;
    int steps = 0;  // steps taken and kept
};

// Steps from `start` while each raises the windows' correlation, until a step moves no
// point of the blue plane by more than `settled` pixels (that last step is taken
// unchecked) or after `most_steps` steps.
// The windows (with two pixels more on every side) must lie inside the blue plane;
// those whose plate values at `start` come within a few pixels of the plate's edges
// are left out, as a step might take them past it.
// Checked on planes of known transforms (DirectRefine.FindsKnownTransformsAndKeepsThe-
// StartOnAFlatPlate) and within the refinement (AlignRefine.RecoversKnownTransforms).
DirectFit refine_directly(const Plane& blue, const Plane& plate, const PlateTransform& start,
                          const std::vector<RefineWindow>& windows, StepModel model, int most_steps,
                          double settled);
