#include "page_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapping_size(std::size_t bytes) { return bytes + kHugePage; }

// Memory the system can still give without killing anyone: MemAvailable plus free
// swap, in bytes; SIZE_MAX when unknown.
std::size_t available_memory() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (info == nullptr) return SIZE_MAX;
    char line[256];
    unsigned long long total_kib = 0;
    int found = 0;
    while (std::fgets(line, sizeof line, info) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1 ||
            std::sscanf(line, "SwapFree: %llu kB", &kib) == 1) {
            total_kib += kib;
            ++found;
        }
    }
    std::fclose(info);
    if (found == 0) return SIZE_MAX;
    return static_cast<std::size_t>(total_kib) * 1024;
}

}  // namespace

void* allocate_pages(std::size_t bytes) {
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    // The pages are populated at once: a request beyond what the system has would
    // end with the process killed, not with an allocation failure it can report.
    if (bytes > available_memory()) return nullptr;
    // Over-map by one huge page so the array can start on a huge-page boundary;
    // the offset is kept just below the array to find the mapping again.
    const std::size_t size = mapping_size(bytes);
    void* mapping =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(mapping);
    std::uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
    if (start - base < sizeof(std::size_t)) start += kHugePage;  // room for the offset
    reinterpret_cast<std::size_t*>(start)[-1] = start - base;
    ::madvise(mapping, size, MADV_HUGEPAGE);
    // Fault everything in at once; older kernels refuse and the pages fault lazily.
    ::madvise(reinterpret_cast<void*>(start), bytes, MADV_POPULATE_WRITE);
    return reinterpret_cast<void*>(start);
}

void release_pages(void* memory, std::size_t bytes) {
    if (memory == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::size_t offset = reinterpret_cast<std::size_t*>(start)[-1];
    ::munmap(reinterpret_cast<void*>(start - offset), mapping_size(bytes));
}
