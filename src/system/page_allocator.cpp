#include "page_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "memory_ceiling.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapping_size(std::size_t bytes) { return bytes + kHugePage; }

// Unmaps an array of allocate_pages.
void unmap(void* memory, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::size_t offset = reinterpret_cast<std::size_t*>(start)[-1];
    ::munmap(reinterpret_cast<void*>(start - offset), mapping_size(bytes));
}

// A few released arrays of moderate size are kept for the next request of the same
// size: a filter run band by band asks for the same sizes again and again, and
// clearing a kept array that is already populated costs far less than mapping,
// populating and unmapping a new one. Each thread keeps its own: threads filtering
// pictures side by side then each reuse their own bands' arrays, where one shared set
// held one thread's only and left the other mapping, populating and unmapping every
// band, each mapping and unmapping waiting on the other thread's populating. A
// thread's arrays go back to the system when it ends.
struct Kept {
    void* memory = nullptr;
    std::size_t bytes = 0;
};
constexpr int kKeptCount = 4;
constexpr std::size_t kKeptTotal = std::size_t{64} << 20;  // at most this much a thread

struct KeptArrays {
    Kept arrays[kKeptCount];
    KeptArrays() = default;
    KeptArrays(const KeptArrays&) = delete;
    KeptArrays& operator=(const KeptArrays&) = delete;
    ~KeptArrays() {
        for (const Kept& k : arrays)
            if (k.memory != nullptr) unmap(k.memory, k.bytes);
    }
};
thread_local KeptArrays kept;

void* take_kept(std::size_t bytes) {
    for (Kept& k : kept.arrays)
        if (k.memory != nullptr && k.bytes == bytes) {
            void* memory = k.memory;
            k = Kept();
            return memory;
        }
    return nullptr;
}

bool keep(void* memory, std::size_t bytes) {
    std::size_t held = 0;
    for (const Kept& k : kept.arrays) held += k.bytes;
    if (bytes > kKeptTotal - held) return false;
    for (Kept& k : kept.arrays)
        if (k.memory == nullptr) {
            k = Kept{memory, bytes};
            return true;
        }
    return false;
}

}  // namespace

std::size_t available_memory() {
    const uint64_t bytes = memory_ceiling().bytes;
    return bytes >= SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bytes);
}

void* allocate_pages(std::size_t bytes) {
    if (void* memory = take_kept(bytes)) return std::memset(memory, 0, bytes);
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
    if (memory == nullptr || keep(memory, bytes)) return;
    unmap(memory, bytes);
}
