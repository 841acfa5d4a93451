#include "action_memory.h"

#include "align_memory.h"
#include "canny.h"
#include "io.h"

namespace {

// filter_in_bands works in bands of about 16 MiB: a band with its margins, its result
// and the rows kept aside for the next one.
constexpr double kBandsBytes = 3.0 * (16 << 20);

}  // namespace

double memory_beside_source(const std::string& action, uint64_t rows, uint64_t cols,
                            double subpixel_k, bool refine, bool deep) {
    const double pixels = static_cast<double>(rows) * static_cast<double>(cols);
    if (action == "--align")
        return align_extra_bytes(static_cast<int>(rows), static_cast<int>(cols), subpixel_k, refine,
                                 deep);
    // A second image; the edge detector also holds its edge map.
    if (action == "--gray-world" || action == "--autocontrast") return pixels * sizeof(Pixel);
    if (action == "--canny") return pixels * (sizeof(Pixel) + sizeof(BoundIdentifier));
    if (action == "--gaussian" || action == "--gaussian-separable" || action == "--sobel-x" ||
        action == "--sobel-y" || action == "--unsharp" || action == "--custom")
        return kBandsBytes;
    // --resize computes its rows while they are written; unknown names are refused later.
    return 0.0;
}
