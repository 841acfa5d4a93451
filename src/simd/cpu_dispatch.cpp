/*
 * Finds the processor's best vector level on first use and keeps the level in use in one static,
 * which level() reads and use_level() swaps.
 */
#include "cpu_dispatch.h"

#include <algorithm>
#include <string>
#include <utility>

#include "error.h"

namespace cpu_dispatch {

namespace {

Level best_level() {
#ifdef TRICHROME_CPU_X86_64
    if (__builtin_cpu_supports("avx512f")) return AVX512;
    if (__builtin_cpu_supports("avx2")) return AVX2;
#endif
    return PLAIN;
}

Level& level_in_use() {
    static Level in_use = best_level();
    return in_use;
}

}  // namespace

std::vector<Level> levels() {
    std::vector<Level> all;
    for (int l = best_level(); l >= PLAIN; --l) all.push_back(static_cast<Level>(l));
    return all;
}

Level level() { return level_in_use(); }

Level use_level(Level chosen) {
    const std::vector<Level> runnable = levels();
    if (std::find(runnable.begin(), runnable.end(), chosen) == runnable.end())
        throw Error("this processor does not run CPU level " + std::to_string(chosen));
    // Reached only for a runnable level, so a refused one changes nothing. The static is a plain
    // variable: switch while no other thread dispatches.
    return std::exchange(level_in_use(), chosen);
}

}  // namespace cpu_dispatch
