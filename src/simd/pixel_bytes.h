#pragma once

// Conversions between rows of Pixel (three ints each) and 8-bit channel bytes, and
// the 0..255 clamp, vectorised across channels. `count` is a number of channels:
// three times the number of pixels.

#include <cstddef>
#include <cstdint>

#include "pixel.h"

// pixels' channels = bytes, in order.
void bytes_to_channels(const uint8_t* bytes, std::size_t count, Pixel* pixels);

// bytes = the low 8 bits of the channels (two's complement: 256 -> 0, -1 -> 255).
void channels_to_bytes(const Pixel* pixels, std::size_t count, uint8_t* bytes);

// out = the channels as doubles, in order.
void channels_to_doubles(const Pixel* pixels, std::size_t count, double* out);

// Whether every channel lies within -limit..limit (limit >= 0).
bool channels_within(const Pixel* pixels, std::size_t count, int limit);

// Channels of 256 or more become 255, below 0 become 0.
void clamp_channels(Pixel* pixels, std::size_t count);
