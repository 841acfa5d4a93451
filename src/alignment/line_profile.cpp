/*
 * Reduces every row or column of a rectangle to the median, mean and plainness of one channel.
 * Both profiles count values into 256-bin histograms and share one routine that reads the three
 * figures off the bins, so nothing is sorted.
 */
#include "line_profile.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

using Histogram = std::array<int, 256>;

// Clamping keeps the value a valid histogram index, so out-of-range samples count as 0 or 255.
int level_of(const Pixel& p, int Pixel::*channel) { return std::clamp(p.*channel, 0, 255); }

// Median, mean and plainness of the `count` values a histogram holds.
void summarize(const Histogram& histogram, int count, LineProfile& profile, std::size_t at) {
    int seen = 0;
    // Stops at the upper median: for 10, 10, 20, 20 the half is 2, level 10 reaches only 2, so the
    // result is 20. With no values it runs to 255.
    int level = 0;
    while (level < 255 && seen + histogram[level] <= count / 2) seen += histogram[level++];
    long long sum = 0;
    for (int v = 0; v < 256; ++v) sum += static_cast<long long>(v) * histogram[v];
    int near = 0;
    for (int v = std::max(0, level - kPlainTolerance); v <= std::min(255, level + kPlainTolerance);
         ++v)
        near += histogram[v];
    profile.level[at] = level;
    profile.mean[at] = count > 0 ? static_cast<double>(sum) / count : 0;
    profile.plain[at] = count > 0 && near >= kPlainShare * count;
}

LineProfile sized(int lines) {
    const std::size_t n = static_cast<std::size_t>(std::max(lines, 0));
    return LineProfile{std::vector<int>(n), std::vector<double>(n), std::vector<char>(n)};
}

}  // namespace

LineProfile row_profile(const ScanRows& src, const PlateFrame& area, int Pixel::*channel,
                        int column_step) {
    LineProfile profile = sized(area.rows);
    Histogram histogram;
    // Rounds up to match the loop below: 10 columns at step 4 sample columns 0, 4 and 8, and (10 +
    // 3) / 4 = 3. The step must be positive.
    const int count = area.cols > 0 ? (area.cols + column_step - 1) / column_step : 0;
    for (int i = 0; i < area.rows; ++i) {
        histogram.fill(0);
        const Pixel* row = src.row(area.top + i) + area.left;
        for (int j = 0; j < area.cols; j += column_step) ++histogram[level_of(row[j], channel)];
        summarize(histogram, count, profile, static_cast<std::size_t>(i));
    }
    return profile;
}

LineProfile column_profile(const ScanRows& src, const PlateFrame& area, int Pixel::*channel) {
    LineProfile profile = sized(area.cols);
    // One histogram per column lets the rows be read once each, top to bottom.
    std::vector<Histogram> histograms(static_cast<std::size_t>(std::max(area.cols, 0)));
    for (Histogram& histogram : histograms) histogram.fill(0);
    for (int i = 0; i < area.rows; ++i) {
        const Pixel* row = src.row(area.top + i) + area.left;
        for (int j = 0; j < area.cols; ++j) ++histograms[j][level_of(row[j], channel)];
    }
    for (int j = 0; j < area.cols; ++j)
        summarize(histograms[j], area.rows, profile, static_cast<std::size_t>(j));
    return profile;
}
