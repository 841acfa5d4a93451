#pragma once

// Where the three plates of a scan lie when they do not sit in equal thirds of its
// height: found from the profiles of its rows and columns, or given by the user.

#include <array>
#include <optional>
#include <string>

#include "canny.h"
#include "io.h"
#include "scan_rows.h"

// The three plates as cut, in the order blue (plate 1, the reference), green, red;
// all of one size.
using PlateLayout = std::array<PlateFrame, 3>;

// How a layout is looked for: between dark frame bars ("frames"), or between plain
// separating rows of any level ("bands").
enum class PlateClues { FRAMES, BANDS };
const char* clue_name(PlateClues clues);

// The plates of a scan located from its profiles: rows that are plain (most of their
// middle part within a few levels of one value) and, for FRAMES, dark separate runs of
// picture rows; the three runs of one height (within a small tolerance) that are
// tallest are the plates, top to bottom, and each plate's columns are cut the same way
// inside its own rows. Nothing when no such three runs exist.
std::optional<PlateLayout> find_plates(const ScanRows& src, PlateClues clues);

// Whether a plate of `cut` reaches across a frame that the rows' profiles show: its
// rows, less a few at each edge (frame remnants a cut may keep), take in both a light
// and a dark run of one stretch of plain rows, a margin or band and a frame bar. A dark
// background inside a picture is no such crossing (it has no light beside it).
bool cut_crosses_frames(const ScanRows& src, const PlateLayout& cut);

// A layout as the user writes it after --plates (see parse_plates).
struct GivenPlates {
    // In the order written; left < 0 centres the plate in the picture's width.
    std::array<PlateFrame, 3> plates{};
    // The first written plate is red (":rgb") rather than blue.
    bool red_first = false;
};

// Reads TOP1,TOP2,TOP3:ROWSxCOLS[@LEFT] (top edges and one size) or
// TOP,LEFT,ROWSxCOLS/TOP,LEFT,ROWSxCOLS/TOP,LEFT,ROWSxCOLS (three rectangles, cut to
// the smallest rows and columns among them), either followed by :bgr (the default:
// the first plate written is blue) or :rgb. Raises an error that shows the syntax.
GivenPlates parse_plates(const std::string& text);

// The layout in blue, green, red order for a picture of rows x cols; raises an error
// naming the plate that reaches outside the picture or two plates that overlap.
PlateLayout place_plates(const GivenPlates& given, int rows, int cols);
