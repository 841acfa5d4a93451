#pragma once

#include <cstddef>

#include "io.h"
#include "pixel_rows.h"

// What the balance of a picture depends on: the mean of its three channel means, and
// each channel's gain, average / channel mean.
struct GrayWorldGains {
    double average, k_r, k_g, k_b;
};

class GrayWorldFilterOp {
  public:
    GrayWorldFilterOp() = default;
    GrayWorldFilterOp(const GrayWorldFilterOp&) = delete;
    GrayWorldFilterOp& operator=(const GrayWorldFilterOp&) = delete;

    Image Filter(const Image& src) const;
    // The same definitions on the levels 0..top: top 255 is Filter(src); any other top
    // (65535 for 16-bit samples) clamps the balanced values into 0..top.
    Image Filter(const Image& src, int top) const;

    // The two steps of Filter(src) on levels 0..255, for pictures that are not held
    // as an Image: the gains of an n x m picture given a row at a time (n, m > 0; four
    // consecutive rows at once), then any run of `count` pixels balanced by them into
    // out.
    GrayWorldGains Gains(const PixelRows& src, int n, int m) const;
    void Balance(const GrayWorldGains& gains, const Pixel* in, std::size_t count, Pixel* out) const;
};

Image gray_world(const Image& src);
