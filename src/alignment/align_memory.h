#pragma once

#include <cstddef>
#include <string>

// What --align holds at its peak, beyond the loaded scan, for a scan of rows x cols, a
// sub-pixel factor k (1 without sub-pixel mode) and with or without --refine: an upper
// bound in bytes. `deep`: the scan's 16-bit samples are held too, and the picture
// composed from them.
double align_extra_bytes(int rows, int cols, double k, bool refine = false, bool deep = false);

// "--subpixel k", k as the estimates name it.
std::string subpixel_words(double k);

// Raises an error naming the options (--subpixel <k>, --refine, else --align) and both
// figures when that peak exceeds `available` bytes, so that the run stops before any
// work.
void check_align_memory(int rows, int cols, bool subpix, double k, bool refine,
                        std::size_t available, bool deep = false);
