#pragma once

// What an alignment finds: the shifts of plates 2 and 3, the pyramid levels searched
// for them, and the record of a whole run that the report, the score and the overlay
// read.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "canny.h"
#include "plate_refine.h"
#include "plate_resample.h"

// Displacement of plate 2 or 3 against plate 1: the plate's pixel (p, q) shows
// what plate 1 shows at (p + rows, q + cols).
struct Shift {
    int rows;
    int cols;
    Shift(int rows_, int cols_) : rows(rows_), cols(cols_) {}
    bool operator==(const Shift&) const = default;
};

// One level of the pyramid search: the whole stack is scaled by `scale`, the search
// centres are the previous shifts times `scale_koef`, and candidates lie within
// -range..range of them.
struct PyramidLevel {
    double scale;
    int range;
    double scale_koef;
};

// The final shifts of plates 2 and 3 and the pyramid levels searched to find them.
struct PlateShifts {
    Shift second{0, 0};
    Shift third{0, 0};
    std::vector<PyramidLevel> levels;
};

// What one alignment found, filled in phase by phase for whoever reports on it.
struct AlignmentRecord {
    int input_rows = 0, input_cols = 0;
    // Top, middle and bottom plate as cut from the input.
    std::array<PlateFrame, 3> plates{};
    // Pixels of the grid the plates were matched on per input pixel (the sub-pixel
    // factor, else 1): the shifts divided by it are in input pixels.
    double grid = 1;
    PlateShifts shifts;
    int output_rows = 0, output_cols = 0;
    std::string finishing;          // the finishing filter applied, "" for none
    double finishing_fraction = 0;  // the fraction of "--autocontrast"
    // How well plates 2 and 3 match plate 1 at their shifts: filled by whoever scores them.
    double second_score = 0, third_score = 0;
    // With --refine: the transforms of plates 2 and 3 onto plate 1, how they were found,
    // the blue plate's area composed, and the scores of the composed picture.
    bool refined = false;
    std::array<RefinedPlate, 2> refinement{};
    BlueArea refined_area;
    // Bits per sample of the picture written.
    int bits = 8;
    // How the plates were located: "thirds" (frame lines near the thirds of the height),
    // "frames" or "bands" (plate_layout.h), "given" (--plates).
    std::string plates_found_by = "thirds";
    // With --trim: the part of the composed picture kept, in its own pixels.
    std::optional<PlateFrame> crop;
};
