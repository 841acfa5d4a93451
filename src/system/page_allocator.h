#pragma once

#include <cstddef>

// Big arrays come straight from the kernel, on huge pages, populated up front:
// on the virtual machines this tool runs on, every 4 KiB page fault is expensive
// and a full-size image touches tens of thousands of pages. The memory is zeroed.
// Returns nullptr when the system refuses.
void* allocate_pages(std::size_t bytes);
void release_pages(void* memory, std::size_t bytes);

// Memory the process can still take without being refused or killed
// (memory_ceiling.h), in bytes; SIZE_MAX when unknown.
std::size_t available_memory();

// Arrays at least this large take the path above; smaller ones use operator new.
constexpr std::size_t kPageAllocationThreshold = std::size_t{1} << 20;
