#pragma once

#include <string>

#include "matrix.h"

// Parses "1,2,3;4,5,6;7,8,9" (commas between numbers, semicolons between rows)
// into a kernel with odd sides; raises one of six error texts on the first defect.
Matrix<double> parse_kernel(std::string input);
