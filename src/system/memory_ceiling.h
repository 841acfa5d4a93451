#pragma once

// How much more memory this process may take before the system refuses it or kills it.

#include <cstdint>
#include <string>

// Where the figures come from; tests point these at files of their own.
struct MemoryFiles {
    std::string meminfo = "/proc/meminfo";
    std::string status = "/proc/self/status";  // this process's VmSize and VmData
    std::string cgroup = "/proc/self/cgroup";  // this process's control groups
    std::string cgroup_root = "/sys/fs/cgroup";
};

struct MemoryCeiling {
    uint64_t bytes = UINT64_MAX;  // UINT64_MAX when nothing bounds it
    std::string bound;            // what sets it, in words: "the cgroup memory limit", ...
};

// The smallest of: what the system still has (MemAvailable plus free swap), what the
// address-space and data-size limits (ulimit -v, ulimit -d) leave beside what the
// process holds, and what the memory limit of its control group and of every group
// above it leaves beside their use (cgroup v2 memory.max, v1 memory.limit_in_bytes).
MemoryCeiling memory_ceiling();
MemoryCeiling memory_ceiling(const MemoryFiles& files);

// Points memory_ceiling() at other files, for tests; MemoryFiles() restores the system's.
void use_memory_files(const MemoryFiles& files);

// "11 GiB", "7.8 GiB", "640 MiB": two figures at most.
std::string memory_amount(double bytes);
