#pragma once

#include "io.h"

// Copy of src enlarged by `row` mirrored rows at the top and bottom and `col`
// mirrored columns at each side, by the rule of mirrored_index: top/left mirror about
// the first row without repeating it; bottom/right repeat the last row.
Image ImageAddition(const Image& src, int row, int col);

// Copy of src with `row` rows cut at the top and bottom and `col` columns at each side.
Image ImageReduction(const Image& src, int row, int col);
