#pragma once

// Samples of any depth a reader meets, brought to the 8-bit levels of an Image.

#include <cstddef>
#include <cstdint>

#include "pixel.h"

// Level of a sample of `bits` bits (1, 2, 4, 8 or 16) on the 0..255 scale: the full
// range maps onto the full range. 16-bit samples become round(v x 255 / 65535); no
// value lies halfway (that would need 2v = 257 x an odd number), so adding half the
// divisor and truncating is exact. Smaller depths scale exactly (4 bits: v x 17).
inline uint8_t sample_level(unsigned v, int bits) {
    switch (bits) {
        case 16:
            return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
        case 8:
            return static_cast<uint8_t>(v);
        default:
            return static_cast<uint8_t>(v * 255u / ((1u << bits) - 1u));
    }
}

// Reads `count` samples of `bits` bits (1, 2, 4, 8 or 16) packed from the high bit of
// each byte; 16-bit samples are stored big-endian, or in this machine's byte order
// when `native16` is set.
void unpack_samples(const uint8_t* packed, std::size_t count, int bits, bool native16,
                    uint16_t* out);

// The light that an ink and the black ink over it leave, both given as coverage
// 0..top, on the same scale, rounded: no profile, no black generation, only the
// inks' coverage.
inline unsigned light_through_inks(unsigned ink, unsigned black, unsigned top = 255) {
    return static_cast<unsigned>((uint64_t{top - ink} * (top - black) + top / 2) / top);
}

// How samples give colours. CMYK samples are the coverage of cyan, magenta, yellow
// and black ink.
enum class ColourModel { GREY, GREY_INVERTED, RGB, PALETTE, CMYK };

// Turns a row of `width` pixels of `channels` interleaved samples (at least 3 for RGB,
// 4 for CMYK, at least 1 otherwise; the others, alpha among them, are skipped) into R, G, B bytes.
// For PALETTE the first sample of a pixel indexes `palette`, which holds 2^bits R, G, B
// triples (entries a file leaves undefined are black).
void samples_to_rgb(const uint16_t* samples, std::size_t width, int channels, int bits,
                    ColourModel model, const uint8_t (*palette)[3], uint8_t* rgb);

// The same row of 16-bit samples kept at 16 bits: each channel the value whose
// sample_level(v, 16) is the byte samples_to_rgb gives (grey inverted from 65535, CMYK
// inks combined on 0..65535). Not for PALETTE.
void samples_to_deep(const uint16_t* samples, std::size_t width, int channels, ColourModel model,
                     Pixel* out);
