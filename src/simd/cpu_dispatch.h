#pragma once

// Per-processor versions of the vectorised loops, in one place.
//
// A loop is written once, as an always-inlined function NAME_body marked
// TRICHROME_CPU_BODY; TRICHROME_CPU_VERSIONS then compiles it once more for each
// processor level that may run it faster and defines NAME, which calls the version
// for the level in use. The arithmetic of every version is the same expression on the
// same values (no contraction into fused multiply-adds), so every level gives the same
// bits. On a processor other than x86-64, or with a compiler that knows no per-function
// targets, NAME is the plain loop alone.
//
// The level in use is the best this processor runs; the tests choose each level in
// turn (levels() lists them) and hold every level's results against each other.

#include <vector>

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target)
#define TRICHROME_CPU_X86_64 1
#endif
#endif

namespace cpu_dispatch {

// PLAIN: the baseline of the build; AVX2; AVX512: AVX-512F, for the loops written for
// every vector width (the others run their AVX2 version there).
enum Level { PLAIN = 0, AVX2 = 1, AVX512 = 2 };

// Every level this processor runs, best first (PLAIN last).
std::vector<Level> levels();

// The level the dispatching functions use.
Level level();

// Makes `chosen`, one of levels(), the level in use, and returns the one it replaces.
Level use_level(Level chosen);

}  // namespace cpu_dispatch

#define TRICHROME_CPU_BODY __attribute__((always_inline)) inline

#ifdef TRICHROME_CPU_X86_64
#define TRICHROME_CPU_VERSIONS(ret, name, params, args)                                 \
    __attribute__((target("avx2"))) ret name##_avx2 params { return name##_body args; } \
    ret name params {                                                                   \
        if (cpu_dispatch::level() >= cpu_dispatch::AVX2) return name##_avx2 args;       \
        return name##_body args;                                                        \
    }
// For a loop whose NAME_body is a template on the number of doubles in a vector: each
// level runs it on vectors one register wide there (8 at AVX512, 4 at AVX2, 2 below).
// A vector wider than the level's registers lives in memory, every operation a round
// trip through the stack.
#define TRICHROME_CPU_VERSIONS_WIDTHS(ret, name, params, args)                                  \
    __attribute__((target("avx512f"))) ret name##_avx512 params { return name##_body<8> args; } \
    __attribute__((target("avx2"))) ret name##_avx2 params { return name##_body<4> args; }      \
    ret name params {                                                                           \
        const cpu_dispatch::Level in_use = cpu_dispatch::level();                               \
        if (in_use == cpu_dispatch::AVX512) return name##_avx512 args;                          \
        if (in_use == cpu_dispatch::AVX2) return name##_avx2 args;                              \
        return name##_body<2> args;                                                             \
    }
#else
#define TRICHROME_CPU_VERSIONS(ret, name, params, args) \
    ret name params { return name##_body args; }
#define TRICHROME_CPU_VERSIONS_WIDTHS(ret, name, params, args) \
    ret name params { return name##_body<2> args; }
#endif
