#pragma once

#include "io.h"

class AutoContrastFilterOp {
  public:
    explicit AutoContrastFilterOp(double fraction);
    AutoContrastFilterOp(const AutoContrastFilterOp&) = delete;
    AutoContrastFilterOp& operator=(const AutoContrastFilterOp&) = delete;

    Image Filter(const Image& src) const;

  private:
    double fraction_;
};

Image autocontrast(const Image& src, double fraction);
