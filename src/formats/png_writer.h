#pragma once

#include "encoder.h"

// Encodes a width x height picture as an 8-bit RGB PNG, rows asked for from the top,
// the bytes handed to sink as they are made. False when the picture cannot be
// encoded (empty, too large) or the sink refuses bytes. Lossless; the library never
// prints.
bool write_png_to(int width, int height, const RgbRowSource& source, const ByteSink& sink);
