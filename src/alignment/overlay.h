#pragma once

// --overlay: a picture of what an alignment found, drawn over a reduced copy of the scan.

#include <string>

#include "alignment_record.h"
#include "io.h"

// Scans are reduced to about this many rows (never enlarged).
constexpr int kOverlayRows = 1000;
// The colours of the blue, green and red plates' rectangles and of the kept part.
constexpr Pixel kOverlayPlateColours[3] = {{0, 64, 255}, {0, 224, 0}, {255, 32, 0}};
constexpr Pixel kOverlayKeptColour{255, 230, 0};
// With --refine, each matched tile is a square on its plate: of the plate's colour, or
// this one when the tile lies more than kOverlayPoorTile pixels off the transform, or
// grey when the fit left it out.
constexpr Pixel kOverlayPoorTileColour{255, 0, 255};
constexpr Pixel kOverlayDroppedTileColour{128, 128, 128};
constexpr double kOverlayPoorTile = 0.5;

// A copy of src reduced to about kOverlayRows rows (nearest pixel), with each plate's
// rectangle as cut drawn in its colour (blue, green, red), the part of it kept in the
// result (the crop of --trim, else the area all three plates cover) in yellow, and the
// shifts of the green and red plates as arrows from their plates' centres, drawn ten
// times their length (at least a dot); with --refine, the tiles matched on the green and
// red plates as squares where the plates show them, their side growing with the tile's
// residual (3 overlay pixels and 2 more for each 0.1 pixel, at most 15).
Image draw_overlay(const Image& src, const AlignmentRecord& record);

// The scale from scan pixels to overlay pixels for a scan of `rows` rows.
double overlay_scale(int rows);

// Refuses an overlay path that cannot take the picture: not named .png, standard output,
// or the file the result goes to.
void check_overlay_path(const std::string& overlay, const std::string& output);
