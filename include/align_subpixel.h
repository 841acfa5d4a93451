#pragma once

#include "align.h"

// Sub-pixel matching and composition of a cut plate stack: the stack enlarged by k as
// the --resize action enlarges it, plates 2 and 3 matched against plate 1 on that
// grid, the colour image of the area all three cover composed there and brought back
// by ResizeOp(1 / k). `plates` is let go as soon as the enlargement is made; `shifts`
// receives the shifts found, in pixels of the enlarged grid.
Image subpixel_match_and_compose(Image plates, double k, PlateShifts& shifts);
