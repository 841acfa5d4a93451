#pragma once

#include <cstddef>

#include "io.h"
#include "pixel_rows.h"

// Brightness level 0..255 of a pixel: 0.2125 r + 0.7154 g + 0.0721 b (double weights,
// summed in that order in extended precision) truncated; channels outside 0..255 are
// kept within the levels.
int BrightnessLevel(const Pixel& p);

// The same levels for a whole image: exact integer arithmetic where it decides the
// level, BrightnessLevel where it does not.
class BrightnessLevels {
  public:
    BrightnessLevels();
    int operator()(int r, int g, int b) const {
        if ((static_cast<unsigned>(r) | static_cast<unsigned>(g) | static_cast<unsigned>(b)) > 255u)
            return BrightnessLevel(Pixel{r, g, b});
        const int N = 2125 * r + 7154 * g + 721 * b;
        const int level = N / 10000;
        if (N != level * 10000) return level;
        return r == g && g == b ? grey_[r] : BrightnessLevel(Pixel{r, g, b});
    }

  private:
    int grey_[256];
};

// The largest level of 16-bit samples.
constexpr int kDeepTop = 65535;

// The brightness level 0..65535 of a pixel of 16-bit channels: 0.2125 r + 0.7154 g +
// 0.0721 b with the decimal weights exactly, truncated, kept within the levels (a grey
// pixel (v, v, v) is level v, as BrightnessLevel makes it on 0..255).
int DeepBrightnessLevel(const Pixel& p);

// The linear map of a stretch: v x k + d.
struct ContrastStretch {
    double k, d;
};

class AutoContrastFilterOp {
  public:
    explicit AutoContrastFilterOp(double fraction);
    AutoContrastFilterOp(const AutoContrastFilterOp&) = delete;
    AutoContrastFilterOp& operator=(const AutoContrastFilterOp&) = delete;

    Image Filter(const Image& src) const;
    // The same definitions on the levels 0..top: top 255 is Filter(src); top 65535 (16-bit
    // samples) takes a histogram of 65536 brightness levels (DeepBrightnessLevel) and
    // stretches onto 0..65535.
    Image Filter(const Image& src, int top) const;

    // The two steps of Filter(src), for pictures that are not held as an Image: the map
    // of an n x m picture given a row at a time (one row at once), then any run of
    // `count` pixels stretched by it into out.
    ContrastStretch Stretch(const PixelRows& src, int n, int m) const;
    void Apply(const ContrastStretch& map, const Pixel* in, std::size_t count, Pixel* out) const;

  private:
    // The map of a histogram of brightness levels 0..levels - 1 over `pixels` pixels,
    // onto 0..levels - 1.
    ContrastStretch StretchOf(const long long* histogram, int levels, long long pixels) const;

    double fraction_;
};

Image autocontrast(const Image& src, double fraction);
