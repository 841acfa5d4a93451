#pragma once

// The --resize of a picture of 8-bit channels by a scale that samples every output pixel
// midway between source pixels 2p - 1 and 2p (0.5), on the bytes themselves.

#include <cstdint>

#include "pixel_rows.h"

// The resize, by a scale that HalvesExactly (in resize.h) accepts, of the n x m picture
// that `read` gives a row at a time (each row once), `step` channels a pixel, into out:
// rows x cols pixels, rows one after the other.
void HalveBytes(int n, int m, int step, int rows, int cols, const ByteRowReader& read,
                uint8_t* out);
// Oracle: filters_reference::resize (border of 1, the interpolation's loops, crop) on random
// 8-bit colour and grey pictures with 0 and 255 among them, sizes from one pixel, both
// parities; pinned by ByteHalving.MatchesTheReferenceResize at every CPU level.
