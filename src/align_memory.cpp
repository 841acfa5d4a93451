#include "align_memory.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "error.h"
#include "io.h"

namespace {

// "11 GiB", "7.8 GiB", "640 MiB": two figures at most.
std::string amount(double bytes) {
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const bool in_gib = bytes >= gib;
    const double value = bytes / (in_gib ? gib : 1024.0 * 1024.0);
    char text[64];
    std::snprintf(text, sizeof text, value >= 9.95 ? "%.0f %s" : "%.1f %s", value,
                  in_gib ? "GiB" : "MiB");
    return text;
}

}  // namespace

double align_extra_bytes(int rows, int cols, double k) {
    const double pixel = sizeof(Pixel);
    const double scan = static_cast<double>(rows) * cols * pixel;
    // The cut plate stack is at most the scan; the stack enlarged by k (border of one
    // pixel included) at most (rows + 2) (cols + 2) k^2 pixels, and its composed
    // colour image a third of that. The enlargement is made while the cut stack is
    // held, the composition while the enlarged stack is.
    const double enlarged =
        k == 1 ? scan
               : (static_cast<double>(rows) + 2) * (static_cast<double>(cols) + 2) * k * k * pixel;
    return std::max(scan + enlarged, enlarged + enlarged / 3);
}

void check_align_memory(int rows, int cols, bool subpix, double k, std::size_t available) {
    const double needed = align_extra_bytes(rows, cols, subpix ? k : 1);
    if (needed <= static_cast<double>(available)) return;
    char factor[64];
    std::snprintf(factor, sizeof factor, "%g", k);
    const std::string what = subpix ? std::string("--subpixel ") + factor : "--align";
    throw Error(what + " needs about " + amount(needed) + " of memory; " +
                amount(static_cast<double>(available)) + " are available");
}
