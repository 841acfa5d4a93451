#pragma once

#include <vector>

// Solves the n x n system a x = b (row-major a) by elimination with partial pivoting;
// false when it is singular.
bool solve_linear(std::vector<double> a, std::vector<double> b, int n, std::vector<double>& x);
