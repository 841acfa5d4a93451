/*
 * Turns a packed row into colours in two steps. unpack_samples first spreads the samples into one
 * uint16_t each, still on the scale of their own depth; samples_to_rgb or samples_to_deep then
 * combines each pixel's samples by colour model. Nothing is allocated or checked here, so callers
 * must size the buffers and pass a supported depth.
 */
#include "sample_levels.h"

#include <cstring>

void unpack_samples(const uint8_t* packed, std::size_t count, int bits, bool native16,
                    uint16_t* out) {
    switch (bits) {
        case 16:
            if (native16) {
                // A byte copy needs no alignment of packed, which a uint16_t read would.
                std::memcpy(out, packed, 2 * count);
            } else {
                for (std::size_t k = 0; k < count; ++k)
                    out[k] = static_cast<uint16_t>(packed[2 * k] << 8 | packed[2 * k + 1]);
            }
            break;
        case 8:
            for (std::size_t k = 0; k < count; ++k) out[k] = packed[k];
            break;
        default: {
            // Depths 1, 2 and 4 divide 8, so no sample straddles two bytes.
            const unsigned per_byte = 8u / static_cast<unsigned>(bits);
            const unsigned mask = (1u << bits) - 1u;
            for (std::size_t k = 0; k < count; ++k) {
                const unsigned slot = static_cast<unsigned>(k % per_byte);
                // With 2 bits and k = 5, the slot is 1 and the shift 4: the second pair from the
                // top of byte 1.
                const unsigned shift = 8u - static_cast<unsigned>(bits) * (slot + 1);
                out[k] = static_cast<uint16_t>((packed[k / per_byte] >> shift) & mask);
            }
        }
    }
}

void samples_to_rgb(const uint16_t* samples, std::size_t width, int channels, int bits,
                    ColourModel model, const uint8_t (*palette)[3], uint8_t* rgb) {
    const std::size_t step = static_cast<std::size_t>(channels);
    const unsigned top = bits == 16 ? 65535u : (1u << bits) - 1u;
    for (std::size_t j = 0; j < width; ++j, samples += step, rgb += 3) {
        switch (model) {
            case ColourModel::GREY:
            case ColourModel::GREY_INVERTED: {
                // Inversion happens on the sample's own scale, before levels: a 4-bit 3 becomes
                // 12, then level 204.
                const unsigned v = model == ColourModel::GREY ? samples[0] : top - samples[0];
                rgb[0] = rgb[1] = rgb[2] = sample_level(v, bits);
                break;
            }
            case ColourModel::RGB:
                rgb[0] = sample_level(samples[0], bits);
                rgb[1] = sample_level(samples[1], bits);
                rgb[2] = sample_level(samples[2], bits);
                break;
            case ColourModel::PALETTE:
                // The index is not checked. Samples unpacked at this depth stay below 2^bits,
                // which is why the palette must hold that many entries. Other models never touch
                // the palette, so it may be null for them.
                std::memcpy(rgb, palette[samples[0]], 3);
                break;
            case ColourModel::CMYK:
                // 16-bit inks are combined at their own precision; smaller ones as levels.
                for (int k = 0; k < 3; ++k)
                    rgb[k] =
                        bits == 16
                            ? sample_level(light_through_inks(samples[k], samples[3], 65535u), 16)
                            : static_cast<uint8_t>(light_through_inks(
                                  sample_level(samples[k], bits), sample_level(samples[3], bits)));
                break;
        }
    }
}

// There is no bits parameter: samples are copied without scaling, so those of a smaller depth
// would come out far too dark.
void samples_to_deep(const uint16_t* samples, std::size_t width, int channels, ColourModel model,
                     Pixel* out) {
    const std::size_t step = static_cast<std::size_t>(channels);
    for (std::size_t j = 0; j < width; ++j, samples += step) {
        switch (model) {
            case ColourModel::GREY:
            case ColourModel::GREY_INVERTED:
            case ColourModel::PALETTE: {
                const int v = model == ColourModel::GREY_INVERTED ? 65535 - samples[0] : samples[0];
                out[j] = Pixel{v, v, v};
                break;
            }
            case ColourModel::RGB:
                out[j] = Pixel{samples[0], samples[1], samples[2]};
                break;
            // The same combination as the 16-bit case of samples_to_rgb, without the last step to
            // a level, so both pictures agree.
            case ColourModel::CMYK: {
                int light[3];
                for (int k = 0; k < 3; ++k)
                    light[k] = static_cast<int>(light_through_inks(samples[k], samples[3], 65535u));
                out[j] = Pixel{light[0], light[1], light[2]};
                break;
            }
        }
    }
}
