/*
 * Checks a picture's size before its pixels are allocated, against limits held in file-wide
 * variables. Those variables have no lock and are read on each call, so a setter affects only
 * later allocations. allocate_picture tests the sides, then the pixel count, then the memory, and
 * the first test to fail supplies the reason.
 */
#include "picture_size.h"

#include <climits>
#include <utility>

#include "memory_ceiling.h"

namespace {

// Zero means no extra bound.
uint64_t memory_limit = 0;
uint64_t most_pixels = kDefaultPixelLimit;
std::function<double(uint64_t, uint64_t)> planned_beside;
std::string planned_with;

std::string size_of(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The byte count is a double so that adding the decoder's and the caller's shares cannot wrap
// round as an integer sum could.
bool fits_memory(uint64_t width, uint64_t height, double bytes, std::string& reason,
                 const std::string& with = "") {
    MemoryCeiling ceiling = memory_ceiling();
    // The set limit can only lower the ceiling; its label replaces the system's, so the refusal
    // names the bound that applied.
    if (memory_limit != 0 && memory_limit < ceiling.bytes)
        ceiling = MemoryCeiling{memory_limit, "the fuzzing bound"};
    if (bytes <= static_cast<double>(ceiling.bytes)) return true;
    const std::string room = memory_amount(static_cast<double>(ceiling.bytes));
    reason = "picture of " + size_of(width, height) + " pixels needs about " +
             memory_amount(bytes) + " of memory" + (with.empty() ? "" : " with " + with) + "; " +
             (ceiling.bound == "available memory" ? room + " are available"
                                                  : ceiling.bound + " leaves " + room);
    return false;
}

bool sides_fit(uint64_t width, uint64_t height, std::string& reason) {
    if (width == 0 || height == 0) {
        reason = "picture of " + size_of(width, height) + " pixels has no pixels";
        return false;
    }
    // The matrix is built with int sides, so a larger value would be changed by the casts that
    // follow this check.
    if (width > INT_MAX || height > INT_MAX) {
        reason = "picture of " + size_of(width, height) + " pixels is too large";
        return false;
    }
    return true;
}

}  // namespace

void set_pixel_limit(uint64_t pixels) { most_pixels = pixels; }

uint64_t pixel_limit() { return most_pixels; }

void plan_memory_beside_picture(std::function<double(uint64_t rows, uint64_t cols)> bytes,
                                std::string with) {
    planned_beside = std::move(bytes);
    planned_with = std::move(with);
}

void limit_picture_memory(uint64_t bytes) { memory_limit = bytes; }

bool allocate_picture(uint64_t width, uint64_t height, Matrix<Pixel>& image, std::string& reason,
                      uint64_t decoder_bytes) {
    if (!sides_fit(width, height, reason)) return false;
    // Both sides fit in 31 bits, so the product and its bytes fit in 64.
    if (width * height > most_pixels) {
        reason = "picture of " + size_of(width, height) + " pixels is larger than the limit of " +
                 std::to_string(most_pixels) +
                 " pixels (--max-pixels or TRICHROME_MAX_PIXELS raise it)";
        return false;
    }
    const double picture = static_cast<double>(width * height * sizeof(Pixel));
    // The planner takes rows first, so height goes before width, the reverse of this function's
    // own order.
    const double beside = planned_beside ? planned_beside(height, width) : 0.0;
    // For 4000 x 3000 pixels of 12 bytes, the picture takes 144,000,000 bytes; a decoder share of
    // 48,000,000 and nothing planned make 192,000,000 to compare with the ceiling.
    if (!fits_memory(width, height, picture + static_cast<double>(decoder_bytes) + beside, reason,
                     planned_with))
        return false;
    image = Matrix<Pixel>(static_cast<int>(height), static_cast<int>(width));
    return true;
}

bool allocate_second_picture(uint64_t width, uint64_t height, Matrix<Pixel>& image,
                             std::string& reason) {
    // The pixel limit and the planned memory are left out here, so a refusal can only concern the
    // sides or the memory for this one copy.
    if (!sides_fit(width, height, reason) ||
        !fits_memory(width, height, static_cast<double>(width * height * sizeof(Pixel)), reason))
        return false;
    image = Matrix<Pixel>(static_cast<int>(height), static_cast<int>(width));
    return true;
}
