/*
 * Brings stated resolutions to pixels per inch and back: stated_resolution converts and
 * range-checks, scaling goes through it again, and turning only exchanges figures already held.
 */
#include "resolution.h"

#include <cmath>

namespace {

bool within_range(double pixels_per_inch) {
    // Written so that NaN fails too.
    return pixels_per_inch >= kFewestPixelsPerInch && pixels_per_inch <= kMostPixelsPerInch;
}

}  // namespace

std::optional<Resolution> stated_resolution(double x, double y, double inches_per_unit) {
    const Resolution r{x / inches_per_unit, y / inches_per_unit};
    if (!within_range(r.x) || !within_range(r.y)) return std::nullopt;
    return r;
}

uint32_t pixels_per_metre(double pixels_per_inch) {
    // The largest accepted figure gives about 2.58 million, well inside long and uint32_t; a
    // negative one would wrap in the cast.
    return static_cast<uint32_t>(std::lround(pixels_per_inch * kInchesPerMetre));
}

double pixels_per_inch_figure(double pixels_per_inch) {
    const double whole = std::round(pixels_per_inch);
    // 72 per inch is stored as 2835 per metre and reads back as 72.009, which becomes 72 again.
    return std::fabs(pixels_per_inch - whole) < 0.0254 ? whole : pixels_per_inch;
}

std::optional<Resolution> scaled_resolution(const std::optional<Resolution>& resolution,
                                            double factor) {
    if (!resolution) return std::nullopt;
    // A factor of zero or NaN fails the range check and gives none.
    return stated_resolution(resolution->x * factor, resolution->y * factor, 1);
}

std::optional<Resolution> oriented_resolution(const std::optional<Resolution>& resolution,
                                              int orientation) {
    if (!resolution || orientation < 5 || orientation > 8) return resolution;
    return Resolution{resolution->y, resolution->x};
}
