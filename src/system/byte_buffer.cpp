#include "byte_buffer.h"

#include <sys/mman.h>

#include <cstdint>

#include "page_allocator.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kLargeBuffer = std::size_t{1} << 20;
constexpr std::uintptr_t kPage = 4096;

}  // namespace

std::vector<uint8_t> zeroed_bytes(std::size_t size) {
    std::vector<uint8_t> bytes;
    // Memory of unknown size is left to fault lazily too.
    const std::size_t available = available_memory();
    if (size >= kLargeBuffer && available != SIZE_MAX && size <= available) {
        bytes.reserve(size);
        const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
        const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
        const std::uintptr_t last = (start + size) & ~(kPage - 1);
        if (last > first) {
            // Advice only: a kernel that refuses either leaves the pages to fault lazily.
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
        }
    }
    bytes.resize(size);
    return bytes;
}
