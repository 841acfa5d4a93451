#pragma once

// Refinement of the plates' registration beyond one shift: for the green and the red
// plate an affine transform onto the blue plate (shift, scale, rotation and shear), so
// that the plates line up to a small fraction of a pixel over the whole picture, not
// only at its centre.
//
// The method, chosen by measurement (docs/alignment.md): on gradient-magnitude images
// (blind to the plates' different exposure, and to a colour that is light on one plate
// and dark on another) a grid of tiles is matched by normalised cross-correlation
// around where the current transform puts them, with a parabola through the peak for
// the fraction of a pixel; tiles without structure or without a clear peak are left
// out; an affine transform is fitted to the matches by least squares, dropping matches
// that disagree with it (residual beyond three robust standard deviations, from the
// median absolute residual). This runs coarse to fine on block-averaged plates and once
// at full size. The single tiles scatter by a tenth of a pixel about the fit, so a last
// step refines the transform directly on the pixels of the cells of the tiles the fit
// kept (direct_refine.h), on 2 x 2 block averages for large plates; it stands when it
// raised the cells' correlation and stayed near the tiles' answer. The tiles are then
// matched once more about the answer, near a zero displacement where the parabola's
// own bias vanishes, for the residuals reported.

#include <array>
#include <string>
#include <vector>

#include "io.h"
#include "plate_transform.h"

// Tile-by-tile residuals: how far the matched tiles lie from where a transform puts
// them, in pixels.
struct TileResiduals {
    double median = 0, largest = 0;
    int used = 0;     // tiles that took part
    int dropped = 0;  // tiles left out: no structure, no clear peak, or disagreeing
};

// One tile of the refinement's last measurement: its centre on the blue plate, how far
// the final transform puts it from where it matched (pixels), and whether the fit used
// it (false: it disagreed with the others).
struct TileResidual {
    PlatePoint blue;
    double residual;
    bool used;
};

// What the refinement found for one plate.
struct RefinedPlate {
    PlateTransform transform;  // blue plate position to this plate's position
    std::string model;         // "affine", "similarity" or "shift" (too few tiles)
    TileResiduals before;      // against the search's shift
    TileResiduals after;       // against the transform found
    // When the transform disagreed with the search's shift at the plate's centre, the
    // match scores of both (edge-strength correlation) decided; `kept_search` is true
    // when the shift won and `transform` is the shift.
    bool compared = false, kept_search = false;
    double refined_score = 0, search_score = 0;
    std::vector<TileResidual> tiles;  // the tiles that matched, against `transform`
};

// Refines the transforms of plates 2 and 3 of `plates` (three plates of h rows
// stacked, grey values in the blue component), starting from `green` and `red` (the
// search's shifts as transforms).
std::array<RefinedPlate, 2> refine_plates(const Image& plates, const PlateTransform& green,
                                          const PlateTransform& red);
