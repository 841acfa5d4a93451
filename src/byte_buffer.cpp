/*
 * Builds zero-filled byte vectors, asking the kernel to fault in the pages of large ones in one go
 * before the zeros are written. The order in zeroed_bytes matters: reserve allocates without
 * writing any element, the advice covers that untouched storage, and resize then makes the first
 * writes.
 */
#include "byte_buffer.h"

#include <sys/mman.h>

#include <cstdio>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kLargeBuffer = std::size_t{1} << 20;
constexpr std::uintptr_t kPage = 4096;

// MemAvailable plus free swap, in bytes; 0 when unknown.
std::size_t available_memory() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (info == nullptr) return 0;
    char line[256];
    unsigned long long total_kib = 0;
    while (std::fgets(line, sizeof line, info) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1 ||
            std::sscanf(line, "SwapFree: %llu kB", &kib) == 1)
            total_kib += kib;
    }
    std::fclose(info);
    return static_cast<std::size_t>(total_kib) * 1024;
}

}  // namespace

std::vector<uint8_t> zeroed_bytes(std::size_t size) {
    std::vector<uint8_t> bytes;
    if (size >= kLargeBuffer && size <= available_memory()) {
        bytes.reserve(size);
        const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
        // madvise needs a page-aligned start, so only whole pages inside the buffer are advised:
        // one starting at 0x1010 is advised from 0x2000, and partial pages at both ends are left
        // out.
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
