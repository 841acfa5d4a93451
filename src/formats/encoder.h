#pragma once

// What every picture encoder is given: the rows of the picture, asked for one at a
// time so that no encoder needs the whole picture, and a place for the bytes it makes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "resolution.h"

// Fills the 3 x width bytes (red, green, blue) of row `row`, row 0 at the top.
using RgbRowSource = std::function<void(int row, uint8_t* rgb)>;

// Takes `count` encoded bytes; false when they could not be written.
using ByteSink = std::function<bool(const uint8_t* bytes, std::size_t count)>;
