/*
 * Reduces the system to upper triangular form, then finds the unknowns from the last one up. Both
 * arguments are copies, so the row swaps and subtractions leave the caller's matrix intact.
 */
#include "linear_solve.h"

#include <cmath>
#include <utility>

bool solve_linear(std::vector<double> a, std::vector<double> b, int n, std::vector<double>& x) {
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > std::fabs(a[pivot * n + k])) pivot = i;
        // The negated comparison also refuses a NaN pivot, and returning here leaves x as it was.
        if (!(std::fabs(a[pivot * n + k]) > 1e-12 * (1 + std::fabs(a[k * n + k])))) return false;
        if (pivot != k) {
            for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[pivot * n + j]);
            std::swap(b[k], b[pivot]);
        }
        for (int i = k + 1; i < n; ++i) {
            const double factor = a[i * n + k] / a[k * n + k];
            for (int j = k; j < n; ++j) a[i * n + j] -= factor * a[k * n + j];
            b[i] -= factor * b[k];
        }
    }
    x.assign(n, 0);
    for (int k = n - 1; k >= 0; --k) {
        double s = b[k];
        for (int j = k + 1; j < n; ++j) s -= a[k * n + j] * x[j];
        x[k] = s / a[k * n + k];
    }
    return true;
}
