#pragma once

#include "io.h"

class GrayWorldFilterOp {
  public:
    GrayWorldFilterOp() = default;
    GrayWorldFilterOp(const GrayWorldFilterOp&) = delete;
    GrayWorldFilterOp& operator=(const GrayWorldFilterOp&) = delete;

    Image Filter(const Image& src) const;
};

Image gray_world(const Image& src);
