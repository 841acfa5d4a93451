#pragma once

#include <cstdint>
#include <string>

// What `action` (its name on the command line) holds at its peak beside its source
// picture of rows x cols, in bytes: the images it makes, the bands it works in. For
// --align this is the plain search; a sub-pixel factor is checked by the alignment
// itself before it starts.
double memory_beside_source(const std::string& action, uint64_t rows, uint64_t cols);
