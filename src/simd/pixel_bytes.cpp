// Oracle: plain loops over the channels (low byte, widening, CutOutOfBand's clamp, a
// bound test), over rows of 0 to 21 pixels with channels within +-70000; pinned by
// PixelBytes.ConversionsClampAndBoundMatchThePlainLoops.
#include "pixel_bytes.h"

#include <cstring>

#include "lanes.h"

namespace {

__attribute__((target_clones("avx2", "default"))) void widen_bytes(const uint8_t* bytes,
                                                                   std::size_t count,
                                                                   Pixel* pixels) {
    char* out = channel_bytes(pixels, 0);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Bytes8 b;
        TRICHROME_LOAD(b, bytes + k);
        const Lane8i v = __builtin_convertvector(b, Lane8i);
        TRICHROME_STORE(out + k * sizeof(int), v);
    }
    for (; k < count; ++k) set_channel_at(pixels, k, bytes[k]);
}

__attribute__((target_clones("avx2", "default"))) void narrow_channels(const Pixel* pixels,
                                                                       std::size_t count,
                                                                       uint8_t* bytes) {
    const char* in = channel_bytes(pixels, 0);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Lane8i v;
        TRICHROME_LOAD(v, in + k * sizeof(int));
        // Conversion to an unsigned type keeps the value modulo 256.
        const Bytes8 b = __builtin_convertvector(v & 0xFF, Bytes8);
        TRICHROME_STORE(bytes + k, b);
    }
    for (; k < count; ++k) bytes[k] = static_cast<uint8_t>(channel_at(pixels, k) & 0xFF);
}

__attribute__((target_clones("avx2", "default"))) void widen_channels(const Pixel* pixels,
                                                                      std::size_t count,
                                                                      double* out) {
    const char* in = channel_bytes(pixels, 0);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        Lane4i v;
        TRICHROME_LOAD(v, in + k * sizeof(int));
        const Lane4 d = __builtin_convertvector(v, Lane4);
        TRICHROME_STORE(out + k, d);
    }
    for (; k < count; ++k) out[k] = channel_at(pixels, k);
}

__attribute__((target_clones("avx2", "default"))) bool lanes_within(const Pixel* pixels,
                                                                    std::size_t count, int limit) {
    const char* in = channel_bytes(pixels, 0);
    const Lane8i bound = {limit, limit, limit, limit, limit, limit, limit, limit};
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
    for (; k < count; ++k) {
        const int x = channel_at(pixels, k);
        ok = ok && x >= -limit && x <= limit;
    }
    return ok;
}

__attribute__((target_clones("avx2", "default"))) void clamp_lanes(Pixel* pixels,
                                                                   std::size_t count) {
    char* io = channel_bytes(pixels, 0);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Lane8i v;
        TRICHROME_LOAD(v, io + k * sizeof(int));
        limit_lanes(v, 0, 255);
        TRICHROME_STORE(io + k * sizeof(int), v);
    }
    for (; k < count; ++k) {
        const int v = channel_at(pixels, k);
        set_channel_at(pixels, k, v >= 256 ? 255 : (v < 0 ? 0 : v));
    }
}

}  // namespace

// The clones stay inside this file and the header's functions call them: clang does
// not link calls from other files to a target_clones function.
void bytes_to_channels(const uint8_t* bytes, std::size_t count, Pixel* pixels) {
    widen_bytes(bytes, count, pixels);
}

void channels_to_bytes(const Pixel* pixels, std::size_t count, uint8_t* bytes) {
    narrow_channels(pixels, count, bytes);
}

void channels_to_doubles(const Pixel* pixels, std::size_t count, double* out) {
    widen_channels(pixels, count, out);
}

bool channels_within(const Pixel* pixels, std::size_t count, int limit) {
    return lanes_within(pixels, count, limit);
}

void clamp_channels(Pixel* pixels, std::size_t count) { clamp_lanes(pixels, count); }
