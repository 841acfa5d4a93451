#pragma once

#include "io.h"

class GrayWorldFilterOp {
  public:
    GrayWorldFilterOp() = default;
    GrayWorldFilterOp(const GrayWorldFilterOp&) = delete;
    GrayWorldFilterOp& operator=(const GrayWorldFilterOp&) = delete;

    Image Filter(const Image& src) const;
    // The same definitions on the levels 0..top: top 255 is Filter(src); any other top
    // (65535 for 16-bit samples) clamps the balanced values into 0..top.
    Image Filter(const Image& src, int top) const;
};

Image gray_world(const Image& src);
