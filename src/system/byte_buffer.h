#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// `size` zero bytes. Large buffers are put on huge pages and faulted in at once:
// on the virtual machines this tool runs on, faulting a 36 MB file buffer in
// 4 KiB pages one by one costs more than reading or writing its bytes. A buffer
// larger than the memory still available is left to fault lazily, so running out
// of memory stays an allocation failure instead of the process being killed.
std::vector<uint8_t> zeroed_bytes(std::size_t size);
