#pragma once

#include "encoder.h"

// Encodes a width x height picture as a baseline JPEG of quality 95 without chroma
// subsampling (4:4:4), rows asked for from the top, the bytes handed to sink as they
// are made. False when the picture cannot be encoded (empty, a side beyond 65500) or
// the sink refuses bytes. The library never prints. A resolution goes into the JFIF
// header in whole dots per inch.
bool write_jpeg_to(int width, int height, const RgbRowSource& source, const ByteSink& sink,
                   const std::optional<Resolution>& resolution);
