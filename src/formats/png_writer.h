#pragma once

#include "encoder.h"

// Encodes a width x height picture as an 8-bit RGB PNG, rows asked for from the top,
// the bytes handed to sink as they are made. False when the picture cannot be
// encoded (empty, too large) or the sink refuses bytes. Lossless; the library never
// prints. A resolution goes into a pHYs chunk in pixels per metre.
bool write_png_to(int width, int height, const RgbRowSource& source, const ByteSink& sink,
                  const std::optional<Resolution>& resolution);
// The same at 16 bits a sample: the source fills 3 x width uint16_t samples (6 x width
// bytes) in this machine's byte order.
bool write_png16_to(int width, int height, const RgbRowSource& source, const ByteSink& sink,
                    const std::optional<Resolution>& resolution);
