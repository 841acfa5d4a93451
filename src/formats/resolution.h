#pragma once

// The size of a picture's pixels as its file states it. BMP and PNG count pixels per
// metre, JPEG and TIFF per inch or per centimetre; inside, one unit: pixels per inch.

#include <cstdint>
#include <optional>

struct Resolution {
    double x = 0;  // pixels per inch across
    double y = 0;  // pixels per inch down
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// What a file may state. Values outside this range are taken as no statement: zero,
// negative and absurd figures are what writers put there when they know none, and
// every format written can hold any resolution within it (a JPEG's whole dots per
// inch are at most 65535).
constexpr double kFewestPixelsPerInch = 1;
constexpr double kMostPixelsPerInch = 65535;

// The resolution x by y in pixels per `unit` inches (1 for inches, 1 / 2.54 for
// centimetres, 1 / 0.0254 for metres), or none when either figure is not a finite
// number within the range above.
std::optional<Resolution> stated_resolution(double x, double y, double inches_per_unit);

constexpr double kInchesPerMetre = 1 / 0.0254;
constexpr double kInchesPerCentimetre = 1 / 2.54;

// Pixels per metre, rounded to the nearest whole number, as BMP and PNG store them.
uint32_t pixels_per_metre(double pixels_per_inch);

// Pixels per inch as a format that counts inches states them: a figure within 0.0254
// of a whole number (the step of whole pixels per metre) is taken as that number, so a
// PNG's 11811 per metre becomes 300 per inch, not 299.9994.
double pixels_per_inch_figure(double pixels_per_inch);

// A resolution after a picture's pixels were scaled by `factor`: the pixels per inch
// scaled alike, so the picture keeps its physical size; none when that leaves the range.
std::optional<Resolution> scaled_resolution(const std::optional<Resolution>& resolution,
                                            double factor);

// The resolution of a picture turned as EXIF orientation 1..8 asks (apply_orientation):
// orientations 5 to 8 exchange the sides, and so the two figures.
std::optional<Resolution> oriented_resolution(const std::optional<Resolution>& resolution,
                                              int orientation);
