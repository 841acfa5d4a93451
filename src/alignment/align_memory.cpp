#include "align_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "error.h"
#include "io.h"
#include "memory_ceiling.h"

namespace {

// The search's peak: one shift for each plate.
double search_extra_bytes(double scan, int rows, int cols, double k) {
    // Integer mode holds the cut plate stack (at most the scan) and its composed colour
    // image, or the edge map's work while the stack is cut: twice the scan at most.
    const double integer_mode = 2 * scan;
    if (k == 1) return integer_mode;
    // Sub-pixel mode enlarges only the red and blue channels, in 16 bits each, at most
    // (rows + 2) (cols + 2) k^2 values a plane: both are made while the cut stack is
    // held, then searched beside a pyramid level (a quarter of a plane at most), then
    // composed a row at a time into the result, at most a third of the cut stack.
    const double plane =
        (static_cast<double>(rows) + 2) * (static_cast<double>(cols) + 2) * k * k * sizeof(int16_t);
    return std::max({integer_mode, scan + 2 * plane, 2 * plane + plane / 4, 2 * plane + scan / 3});
}

}  // namespace

double align_extra_bytes(int rows, int cols, double k, bool refine, bool deep) {
    const double scan = static_cast<double>(rows) * cols * sizeof(Pixel);
    // The 16-bit samples (a second scan) are held throughout; once the search is done,
    // their cut stack (at most the scan), the picture composed from it and its finished
    // copy (a third of the scan each at most) beside them. Sub-pixel composition makes
    // its enlarged rows one at a time.
    if (deep) return std::max(scan + align_extra_bytes(rows, cols, k, refine), 3 * scan);
    const double search = search_extra_bytes(scan, rows, cols, k);
    if (!refine) return search;
    // The refinement holds the cut stack (at most the scan) and its plates block-averaged
    // as floats (each level a quarter of a plate at most: under a third of the stack's
    // pixels in all), and then the composed picture beside the stack, a third of it.
    // At 4 bytes a float against 12 a pixel that stays within the search's own bound,
    // which the maximum makes plain rather than assumes.
    const double planes = static_cast<double>(rows) * cols * sizeof(float) / 3;
    return std::max(search, scan + std::max(planes, scan / 3));
}

std::string subpixel_words(double k) {
    char factor[64];
    std::snprintf(factor, sizeof factor, "%g", k);
    return std::string("--subpixel ") + factor;
}

void check_align_memory(int rows, int cols, bool subpix, double k, bool refine,
                        std::size_t available, bool deep) {
    const double needed = align_extra_bytes(rows, cols, subpix ? k : 1, refine, deep);
    if (needed <= static_cast<double>(available)) return;
    std::string what = subpix ? subpixel_words(k) : "";
    if (refine) what += what.empty() ? "--refine" : " --refine";
    if (what.empty()) what = "--align";
    throw Error(what + " needs about " + memory_amount(needed) + " of memory; " +
                memory_amount(static_cast<double>(available)) + " are available");
}
