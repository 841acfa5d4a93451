#pragma once

#include <cstdint>
#include <string>

// What `action` (its name on the command line) holds at its peak beside its source
// picture of rows x cols, in bytes: the images it makes, the bands it works in. For
// --align, `subpixel_k` is the factor of --subpixel (1 without it) and `refine` says
// whether --refine is given: the enlarged planes and the refinement's are counted
// before the scan is decoded; `deep`: the action keeps the picture's 16-bit samples too.
double memory_beside_source(const std::string& action, uint64_t rows, uint64_t cols,
                            double subpixel_k = 1, bool refine = false, bool deep = false);
