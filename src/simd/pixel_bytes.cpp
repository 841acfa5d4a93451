// Oracle: plain loops over the channels (low byte, widening, CutOutOfBand's clamp, a
// bound test), over rows of 0 to 21 pixels with channels within +-70000; pinned by
// PixelBytes.ConversionsClampAndBoundMatchThePlainLoops.
#include "pixel_bytes.h"

#include <cstring>

#include "cpu_dispatch.h"
#include "lanes.h"

namespace {

// Sixteen channels a step, through 16-bit lanes: eight bytes would make a vector that
// x86-64 keeps in a general register, converted lane by lane; sixteen stay in vector
// registers, widened and narrowed whole.
TRICHROME_CPU_BODY void bytes_to_channels_body(const uint8_t* bytes, std::size_t count,
                                               Pixel* pixels) {
    char* out = channel_bytes(pixels, 0);
    std::size_t k = 0;
    // count is in channels, not pixels: 7 pixels are 21 channels, 16 in one step here and 5 in the
    // loop below.
    for (; k + 16 <= count; k += 16) {
        Short16 s;
        TRICHROME_WIDEN_BYTES(s, bytes + k);
        // The widened bytes are 0..255 in signed 16-bit lanes, so the sign bit is clear and the
        // conversion to int keeps each value.
        const Lane8i v0 =
            __builtin_convertvector(__builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7), Lane8i);
        const Lane8i v1 = __builtin_convertvector(
            __builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15), Lane8i);
        TRICHROME_STORE(out + k * sizeof(int), v0);
        TRICHROME_STORE(out + (k + 8) * sizeof(int), v1);
    }
    for (; k < count; ++k) set_channel_at(pixels, k, bytes[k]);
}

// Wraps rather than clamps: 300 becomes 44 and -1 becomes 255. A caller that wants saturation runs
// clamp_channels first.
TRICHROME_CPU_BODY void channels_to_bytes_body(const Pixel* pixels, std::size_t count,
                                               uint8_t* bytes) {
    const char* in = channel_bytes(pixels, 0);
    std::size_t k = 0;
    // Conversion to a narrower type keeps the low bits: the value modulo 256 at the end.
    for (; k + 16 <= count; k += 16) {
        Lane8i v0, v1;
        TRICHROME_LOAD(v0, in + k * sizeof(int));
        TRICHROME_LOAD(v1, in + (k + 8) * sizeof(int));
        // Narrowing in two stages keeps the same low byte as one: 70000 becomes 4464 in 16 bits,
        // then 112, which is 70000 modulo 256.
        const Short8 s0 = __builtin_convertvector(v0, Short8);
        const Short8 s1 = __builtin_convertvector(v1, Short8);
        const Short16 s =
            __builtin_shufflevector(s0, s1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const Bytes16 b = __builtin_convertvector(s, Bytes16);
        TRICHROME_STORE(bytes + k, b);
    }
    for (; k < count; ++k) bytes[k] = static_cast<uint8_t>(channel_at(pixels, k) & 0xFF);
}

TRICHROME_CPU_BODY void channels_to_doubles_body(const Pixel* pixels, std::size_t count,
                                                 double* out) {
    const char* in = channel_bytes(pixels, 0);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        Lane4i v;
        TRICHROME_LOAD(v, in + k * sizeof(int));
        // A double holds every int exactly, so nothing is rounded here.
        const Lane4 d = __builtin_convertvector(v, Lane4);
        TRICHROME_STORE(out + k, d);
    }
    for (; k < count; ++k) out[k] = channel_at(pixels, k);
}

// Keeps a running minimum and maximum in each lane and compares them once at the end, so the main
// loop has no branch on the data. No channels at all counts as within the limit.
TRICHROME_CPU_BODY bool channels_within_body(const Pixel* pixels, std::size_t count, int limit) {
    const char* in = channel_bytes(pixels, 0);
    const Lane8i bound = {limit, limit, limit, limit, limit, limit, limit, limit};
    // Starting at the bounds themselves means a lane moves only when a channel lies outside. With
    // a limit of 255, a 300 lifts its lane of high to 300, and later channels cannot bring it
    // back.
    Lane8i low = -bound, high = bound;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Lane8i x;
        TRICHROME_LOAD(x, in + k * sizeof(int));
        low = x < low ? x : low;
        high = x > high ? x : high;
    }
    bool ok = true;
    for (int t = 0; t < 8; ++t) ok = ok && low[t] >= -limit && high[t] <= limit;
    // The last channels, fewer than eight, are held against the limit directly.
    for (; k < count; ++k) {
        const int x = channel_at(pixels, k);
        ok = ok && x >= -limit && x <= limit;
    }
    return ok;
}

TRICHROME_CPU_BODY void clamp_channels_body(Pixel* pixels, std::size_t count) {
    char* io = channel_bytes(pixels, 0);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Lane8i v;
        TRICHROME_LOAD(v, io + k * sizeof(int));
        // Must agree with the scalar loop below, since only a channel's position decides which of
        // the two handles it: of 30 channels, 24 are limited here and 6 there.
        limit_lanes(v, 0, 255);
        TRICHROME_STORE(io + k * sizeof(int), v);
    }
    for (; k < count; ++k) {
        const int v = channel_at(pixels, k);
        set_channel_at(pixels, k, v >= 256 ? 255 : (v < 0 ? 0 : v));
    }
}

}  // namespace

// These stand outside the unnamed namespace so that other files can link to them. The _avx2
// variants the macro defines are visible program-wide as well, so their names must stay unique.
// Each body is inlined into its variant and so compiled for that variant's processor level.
TRICHROME_CPU_VERSIONS(void, bytes_to_channels,
                       (const uint8_t* bytes, std::size_t count, Pixel* pixels),
                       (bytes, count, pixels))
TRICHROME_CPU_VERSIONS(void, channels_to_bytes,
                       (const Pixel* pixels, std::size_t count, uint8_t* bytes),
                       (pixels, count, bytes))
TRICHROME_CPU_VERSIONS(void, channels_to_doubles,
                       (const Pixel* pixels, std::size_t count, double* out), (pixels, count, out))
TRICHROME_CPU_VERSIONS(bool, channels_within, (const Pixel* pixels, std::size_t count, int limit),
                       (pixels, count, limit))
TRICHROME_CPU_VERSIONS(void, clamp_channels, (Pixel * pixels, std::size_t count), (pixels, count))
