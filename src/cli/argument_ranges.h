#pragma once

// The actions' numeric arguments: names, ranges and the rules between them. The
// command line reads them from text; the Python module takes them as numbers; both
// check them here, so both refuse the same values with the same texts.

#include <limits>
#include <string>

#include "arguments.h"
#include "error.h"

// A number argument: its name in messages and its range, both bounds included.
template <typename T>
struct Range {
    const char* name;
    T from, to;
};

// The fraction of both autocontrasts, --align's finishing one too.
constexpr Range<double> kFraction{"fraction", 0.0, 0.4};
constexpr Range<double> kSigma{"sigma", 0.1, 100.0};
constexpr Range<int> kRadius{"radius", 1, std::numeric_limits<int>::max()};
constexpr Range<int> kThreshold1{"threshold1", 0, 360};
constexpr Range<int> kThreshold2{"threshold2", 0, 360};
constexpr Range<double> kSubpixelK{"subpixel_k", 0.99999, std::numeric_limits<double>::max()};

template <typename T>
T check_in_range(T value, const Range<T>& range) {
    check_number<T>(range.name, value, range.from, range.to);
    return value;
}

template <typename T>
T read_in_range(const std::string& text, const Range<T>& range) {
    return check_in_range(read_value<T>(text), range);
}

// The radius of both Gaussian blurs when none is given: trunc(3 x sigma), not
// range-tested (sigma below 1/3 gives 0).
inline int default_radius(double sigma) { return static_cast<int>(3.0 * sigma); }

inline void check_threshold_order(int threshold1, int threshold2) {
    if (threshold1 >= threshold2) throw Error("threshold1 must be less than threshold2");
}
