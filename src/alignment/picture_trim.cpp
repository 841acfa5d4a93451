#include "picture_trim.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "error.h"
#include "line_profile.h"

namespace {

// Lines of a plain block differ by at most this much in level.
constexpr int kBlockTolerance = 10;
// Lines just inside that a band is compared with.
constexpr int kInside = 8;
// Blurred lines trimmed beside a remnant (or at the very edge).
constexpr int kBlurredLines = 3;

// How many lines of `profile`, read from its start (or from its end), are remnants;
// at most `limit`.
int remnant_lines(const LineProfile& profile, bool from_end, int limit) {
    const int n = static_cast<int>(profile.mean.size());
    const auto at = [&](int k) { return static_cast<std::size_t>(from_end ? n - 1 - k : k); };
    // The mean of the lines k .. k + kInside - 1 (those that exist).
    const auto inside = [&](int k) {
        double sum = 0;
        int count = 0;
        for (int u = k; u < std::min(n, k + kInside); ++u, ++count) sum += profile.mean[at(u)];
        return count > 0 ? sum / count : 0.0;
    };
    int t = 0;
    int block_end = 0;
    while (t < limit) {
        if (profile.plain[at(t)]) {
            int u = t;
            double sum = 0;
            while (u < limit && profile.plain[at(u)] &&
                   std::abs(profile.level[at(u)] - profile.level[at(t)]) <= kBlockTolerance)
                sum += profile.mean[at(u++)];
            // A remnant is narrower than the limit, and its level steps to the picture's
            // where it ends (a slow gradient's does not).
            if (u < limit && std::fabs(sum / (u - t) - inside(u)) > kRemnantStep &&
                std::fabs(profile.mean[at(u - 1)] - inside(u)) > kRemnantStep) {
                t = block_end = u;
                continue;
            }
            return t;
        }
        if (t - block_end < kBlurredLines &&
            std::fabs(profile.mean[at(t)] - inside(t + 1)) > kRemnantStep) {
            ++t;
            continue;
        }
        return t;
    }
    return t;
}

// The clean area of one channel.
PlateFrame channel_area(const ScanRows& composed, int Pixel::*channel) {
    const int n = composed.n_rows, m = composed.n_cols;
    // Rows over the middle of the width and columns over the middle of the height, clear
    // of the remnants along the other edges.
    const LineProfile rows =
        row_profile(composed, PlateFrame{0, m / 10, n, m - 2 * (m / 10)}, channel);
    const LineProfile cols =
        column_profile(composed, PlateFrame{n / 10, 0, n - 2 * (n / 10), m}, channel);
    const int top = remnant_lines(rows, false, n / 4);
    const int bottom = n - remnant_lines(rows, true, n / 4);
    const int left = remnant_lines(cols, false, m / 4);
    const int right = m - remnant_lines(cols, true, m / 4);
    return PlateFrame{top, left, bottom - top, right - left};
}

}  // namespace

PlateFrame common_area(const std::array<PlateFrame, 3>& areas) {
    int top = areas[0].top, left = areas[0].left;
    int bottom = top + areas[0].rows, right = left + areas[0].cols;
    for (const PlateFrame& a : areas) {
        top = std::max(top, a.top);
        left = std::max(left, a.left);
        bottom = std::min(bottom, a.top + a.rows);
        right = std::min(right, a.left + a.cols);
    }
    return PlateFrame{top, left, std::max(0, bottom - top), std::max(0, right - left)};
}

PlateFrame trim_area(const ScanRows& composed) {
    const PlateFrame area =
        common_area({channel_area(composed, &Pixel::r), channel_area(composed, &Pixel::g),
                     channel_area(composed, &Pixel::b)});
    if (area.rows <= 0 || area.cols <= 0) throw Error("nothing is left after trimming");
    return area;
}

Image crop(const Image& src, const PlateFrame& area) {
    Image dst(area.rows, area.cols);
    for (int i = 0; i < area.rows; ++i) {
        const Pixel* from = src.row_data(area.top + i) + area.left;
        std::copy(from, from + area.cols, dst.row_data(i));
    }
    return dst;
}
