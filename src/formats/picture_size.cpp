#include "picture_size.h"

#include <climits>

#include "page_allocator.h"

namespace {

uint64_t memory_limit = 0;

}  // namespace

void limit_picture_memory(uint64_t bytes) { memory_limit = bytes; }

bool allocate_picture(uint64_t width, uint64_t height, Matrix<Pixel>& image, std::string& reason) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) {
        reason = "picture of " + size + " pixels has no pixels";
        return false;
    }
    if (width > INT_MAX || height > INT_MAX) {
        reason = "picture of " + size + " pixels is too large";
        return false;
    }
    // Both sides fit in 31 bits, so the product and its bytes fit in 64.
    const uint64_t bytes = width * height * sizeof(Pixel);
    if (bytes > available_memory() || (memory_limit != 0 && bytes > memory_limit)) {
        reason = "picture of " + size + " pixels needs more memory than is available";
        return false;
    }
    image = Matrix<Pixel>(static_cast<int>(height), static_cast<int>(width));
    return true;
}
