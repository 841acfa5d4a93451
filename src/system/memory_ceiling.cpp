#include "memory_ceiling.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

MemoryFiles files_in_use;

// Control-group limits this large mean "none" (cgroup v1 writes 2^63 rounded down to
// a page for an unlimited group).
constexpr uint64_t kNoLimit = uint64_t{1} << 60;

// The number after "key:" in a file of such lines (/proc/meminfo, /proc/self/status),
// in bytes (the files count KiB).
bool kib_field(const std::string& path, const std::string& key, uint64_t& bytes) {
    std::ifstream in(path);
    std::string line;
    const std::string prefix = key + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) {
            unsigned long long kib = 0;
            if (std::sscanf(line.c_str() + prefix.size(), "%llu", &kib) != 1) return false;
            bytes = static_cast<uint64_t>(kib) * 1024;
            return true;
        }
    return false;
}

// A file holding one number; false when it is missing or says "max".
bool number_in(const std::string& path, uint64_t& value) {
    std::ifstream in(path);
    unsigned long long v = 0;
    if (!(in >> v)) return false;
    value = static_cast<uint64_t>(v);
    return true;
}

uint64_t room(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

void lower(MemoryCeiling& ceiling, uint64_t bytes, const char* bound) {
    if (bytes < ceiling.bytes) {
        ceiling.bytes = bytes;
        ceiling.bound = bound;
    }
}

void lower_to_rlimit(MemoryCeiling& ceiling, int resource, const std::string& status,
                     const char* held_field, const char* bound) {
    struct rlimit limit;
    uint64_t held = 0;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        kib_field(status, held_field, held))
        lower(ceiling, room(limit.rlim_cur, held), bound);
}

bool lists_memory(const std::string& controllers) {
    std::istringstream list(controllers);
    std::string name;
    while (std::getline(list, name, ','))
        if (name == "memory") return true;
    return false;
}

// Every group from the process's own up to the root bounds it. A container sees only
// its part of the tree: groups its mount does not show are passed over.
void lower_to_cgroups(MemoryCeiling& ceiling, const MemoryFiles& files) {
    std::ifstream in(files.cgroup);
    std::string line;
    while (std::getline(in, line)) {
        // hierarchy-ID:controller-list:path
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string hierarchy = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        const bool v2 = hierarchy == "0" && controllers.empty();
        if (!v2 && !lists_memory(controllers)) continue;
        std::string base = files.cgroup_root + (v2 ? "" : "/memory");
        // A hybrid layout mounts the v2 tree beside the v1 controllers.
        if (v2 && !std::ifstream(base + "/cgroup.controllers") &&
            std::ifstream(base + "/unified/cgroup.controllers"))
            base += "/unified";
        const std::string limit_file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
        const std::string usage_file = v2 ? "/memory.current" : "/memory.usage_in_bytes";
        for (;;) {
            const std::string dir = base + (path == "/" ? "" : path);
            uint64_t limit = 0;
            uint64_t used = 0;
            if (number_in(dir + limit_file, limit) && limit < kNoLimit) {
                number_in(dir + usage_file, used);
                lower(ceiling, room(limit, used), "the cgroup memory limit");
            }
            const std::size_t slash = path.rfind('/');
            if (path.empty() || path == "/" || slash == std::string::npos) break;
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
}

}  // namespace

MemoryCeiling memory_ceiling(const MemoryFiles& files) {
    MemoryCeiling ceiling;
    uint64_t available = 0;
    uint64_t swap = 0;
    if (kib_field(files.meminfo, "MemAvailable", available)) {
        kib_field(files.meminfo, "SwapFree", swap);
        lower(ceiling, available + swap, "available memory");
    }
    lower_to_rlimit(ceiling, RLIMIT_AS, files.status, "VmSize",
                    "the address-space limit (ulimit -v)");
    lower_to_rlimit(ceiling, RLIMIT_DATA, files.status, "VmData",
                    "the data-size limit (ulimit -d)");
    lower_to_cgroups(ceiling, files);
    return ceiling;
}

MemoryCeiling memory_ceiling() { return memory_ceiling(files_in_use); }

void use_memory_files(const MemoryFiles& files) { files_in_use = files; }

std::string memory_amount(double bytes) {
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const bool in_gib = bytes >= gib;
    const double value = bytes / (in_gib ? gib : 1024.0 * 1024.0);
    char text[64];
    std::snprintf(text, sizeof text, value >= 9.95 ? "%.0f %s" : "%.1f %s", value,
                  in_gib ? "GiB" : "MiB");
    return text;
}
