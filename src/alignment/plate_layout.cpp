#include "plate_layout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "error.h"
#include "line_profile.h"

namespace {

// Plain lines at most this dark are frame bars, at least this light margins or blank
// bands (and the outside of the scan counts as such).
constexpr int kDarkLevel = 72;
constexpr int kLightLevel = 150;
// Plain runs shorter than this count as picture (a thin line inside a scene).
constexpr int kShortestBar = 3;
// Rows between separators are a plate when at least this share of them is not plain
// (a dark background or a sky can make much of a plate plain).
constexpr double kPictureShare = 0.25;
// Rows of frame or margin a cut in the thirds may keep along a plate's edge (or a
// fiftieth of the plate's rows, if more) before it counts as reaching across a frame.
constexpr int kCutSlack = 4;
// Columns of a row the check for such a cut reads, at least: on wider scans only every
// so many columns are read, enough to tell a plain row.
constexpr int kCheckColumns = 512;

// A stretch of lines [start, end).
struct Run {
    int start, end;
    int length() const { return end - start; }
};

// A stretch of plain lines with its light and dark runs (each at least kShortestBar
// long): a separator when it holds a light run and, for FRAMES, a dark one.
struct PlainStretch {
    Run lines;
    std::vector<Run> lights, darks;
};

// The stretches of plain lines of a profile, top to bottom.
std::vector<PlainStretch> plain_stretches(const LineProfile& profile) {
    const int n = static_cast<int>(profile.level.size());
    const auto plain = [&](int i) { return profile.plain[static_cast<std::size_t>(i)] != 0; };
    const auto dark = [&](int i) { return plain(i) && profile.level[i] <= kDarkLevel; };
    const auto light = [&](int i) { return plain(i) && profile.level[i] >= kLightLevel; };
    // Runs of `kind` within [s, e), at least kShortestBar long.
    const auto runs_of = [&](int s, int e, const auto& kind) {
        std::vector<Run> runs;
        for (int i = s; i < e;) {
            int j = i;
            while (j < e && kind(j) == kind(i)) ++j;
            if (kind(i) && j - i >= kShortestBar) runs.push_back(Run{i, j});
            i = j;
        }
        return runs;
    };
    std::vector<PlainStretch> stretches;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && plain(j) == plain(i)) ++j;
        if (plain(i))
            stretches.push_back(PlainStretch{Run{i, j}, runs_of(i, j, light), runs_of(i, j, dark)});
        i = j;
    }
    return stretches;
}

// Separators are stretches of plain lines holding a light run (or touching the ends)
// and, for FRAMES, a dark one. The picture next to a separator starts beyond its frame:
// the dark run that has light on its outer side; so a light sky just inside a frame
// stays picture. Returns the stretches between separators, at least `shortest` long
// and with at least the share `picture_share` of lines that are not plain.
std::vector<Run> picture_runs(const LineProfile& profile, PlateClues clues, int shortest,
                              double picture_share) {
    const int n = static_cast<int>(profile.level.size());
    std::vector<int> starts{0}, ends;  // where pictures may start and end
    for (const PlainStretch& stretch : plain_stretches(profile)) {
        const int i = stretch.lines.start, j = stretch.lines.end;
        const std::vector<Run>& lights = stretch.lights;
        const std::vector<Run>& darks = stretch.darks;
        const bool open_above = i == 0, open_below = j == n;
        const bool separates = (!lights.empty() || open_above || open_below) &&
                               (clues == PlateClues::BANDS || !darks.empty());
        if (separates) {
            int bottom = i, top = j;  // of the pictures above and below
            if (clues == PlateClues::FRAMES) {
                for (const Run& d : darks) {
                    const bool light_above =
                        open_above || (!lights.empty() && lights.front().start < d.start);
                    const bool light_below =
                        open_below || (!lights.empty() && lights.back().end > d.end);
                    if (light_above) top = d.end;
                    if (light_below && bottom == i) bottom = d.start;
                }
                if (top == j && !darks.empty() && open_above) top = darks.back().end;
            }
            ends.push_back(bottom);
            starts.push_back(top);
        }
    }
    ends.push_back(n);
    std::vector<Run> pictures;
    const auto plain = [&](int i) { return profile.plain[static_cast<std::size_t>(i)] != 0; };
    for (std::size_t k = 0; k < starts.size() && k < ends.size(); ++k) {
        const int s = starts[k], e = ends[k];
        if (e - s < shortest) continue;
        int picture = 0;
        for (int i = s; i < e; ++i) picture += !plain(i);
        if (picture >= picture_share * (e - s)) pictures.push_back(Run{s, e});
    }
    return pictures;
}

// The rows over the middle of the width, clear of the side frames, read at every
// `column_step`-th column.
LineProfile middle_rows(const ScanRows& src, int column_step = 1) {
    const int n = src.n_rows, m = src.n_cols;
    return row_profile(src, PlateFrame{0, m / 10, n, m - 2 * (m / 10)}, &Pixel::b, column_step);
}

bool overlaps(const Run& a, int start, int end) { return a.start < end && start < a.end; }

// The three runs, top to bottom, of one height within a tolerance whose smallest
// height is largest.
std::optional<std::array<Run, 3>> tallest_equal_three(const std::vector<Run>& runs) {
    std::optional<std::array<Run, 3>> best;
    int best_height = 0;
    const std::size_t n = runs.size();
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            for (std::size_t c = b + 1; c < n; ++c) {
                const int lo = std::min({runs[a].length(), runs[b].length(), runs[c].length()});
                const int hi = std::max({runs[a].length(), runs[b].length(), runs[c].length()});
                if (hi - lo > std::max(3, lo / 40) || lo <= best_height) continue;
                best_height = lo;
                best = std::array<Run, 3>{runs[a], runs[b], runs[c]};
            }
    // Exactly three pictures: the plates, whatever their heights.
    if (!best && n == 3) best = std::array<Run, 3>{runs[0], runs[1], runs[2]};
    return best;
}

}  // namespace

const char* clue_name(PlateClues clues) { return clues == PlateClues::FRAMES ? "frames" : "bands"; }

bool cut_crosses_frames(const ScanRows& src, const PlateLayout& cut) {
    const int n = src.n_rows, m = src.n_cols;
    if (n < 30 || m < 10) return false;
    // Every scan that matches well pays for this check: some hundreds of columns tell a
    // plain row as well as thousands.
    const std::vector<PlainStretch> stretches =
        plain_stretches(middle_rows(src, std::max(1, m / kCheckColumns)));
    for (const PlateFrame& plate : cut) {
        // The plate's rows less the few of frame or margin a cut may keep at each edge.
        const int slack = std::max(kCutSlack, plate.rows / 50);
        const int start = plate.top + slack, end = plate.top + plate.rows - slack;
        for (const PlainStretch& stretch : stretches) {
            const auto within = [&](const Run& run) { return overlaps(run, start, end); };
            if (std::any_of(stretch.lights.begin(), stretch.lights.end(), within) &&
                std::any_of(stretch.darks.begin(), stretch.darks.end(), within))
                return true;
        }
    }
    return false;
}

std::optional<PlateLayout> find_plates(const ScanRows& src, PlateClues clues) {
    const int n = src.n_rows, m = src.n_cols;
    if (n < 30 || m < 10) return std::nullopt;
    const std::vector<Run> rows = picture_runs(middle_rows(src), clues, n / 8, kPictureShare);
    const std::optional<std::array<Run, 3>> bands = tallest_equal_three(rows);
    if (!bands) return std::nullopt;
    PlateLayout layout{};
    int height = n, width = m;
    for (int k = 0; k < 3; ++k) {
        const Run& band = (*bands)[k];
        // The columns over the middle of the plate's rows, clear of its top and bottom.
        const int trim = band.length() / 10;
        const std::vector<Run> cols = picture_runs(
            column_profile(src, PlateFrame{band.start + trim, 0, band.length() - 2 * trim, m},
                           &Pixel::b),
            clues, m / 3, 0);
        if (cols.empty()) return std::nullopt;
        const Run widest =
            *std::max_element(cols.begin(), cols.end(),
                              [](const Run& x, const Run& y) { return x.length() < y.length(); });
        layout[k] = PlateFrame{band.start, widest.start, 0, 0};
        height = std::min(height, band.length());
        width = std::min(width, widest.length());
    }
    for (PlateFrame& plate : layout) {
        plate.rows = height;
        plate.cols = width;
    }
    return layout;
}

namespace {

const char* const kPlatesSyntax =
    "--plates takes TOP1,TOP2,TOP3:ROWSxCOLS[@LEFT] or "
    "TOP,LEFT,ROWSxCOLS/TOP,LEFT,ROWSxCOLS/TOP,LEFT,ROWSxCOLS, then :rgb or :bgr if needed";

[[noreturn]] void bad_plates(const std::string& text) {
    throw Error("bad plates layout " + text + ": " + kPlatesSyntax);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// A count of pixels: digits only, at most 9 of them.
bool read_count(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

// ROWSxCOLS, both at least 1.
bool read_size(const std::string& text, int& rows, int& cols) {
    const std::vector<std::string> parts = split(text, 'x');
    return parts.size() == 2 && read_count(parts[0], rows) && read_count(parts[1], cols) &&
           rows > 0 && cols > 0;
}

}  // namespace

GivenPlates parse_plates(const std::string& text) {
    GivenPlates given;
    std::string layout = text;
    for (const char* order : {":rgb", ":bgr"}) {
        const std::string suffix = order;
        if (layout.size() > suffix.size() &&
            layout.compare(layout.size() - suffix.size(), suffix.size(), suffix) == 0) {
            given.red_first = suffix == ":rgb";
            layout.resize(layout.size() - suffix.size());
            break;
        }
    }
    if (layout.find('/') != std::string::npos) {
        const std::vector<std::string> plates = split(layout, '/');
        if (plates.size() != 3) bad_plates(text);
        for (int k = 0; k < 3; ++k) {
            const std::vector<std::string> fields = split(plates[k], ',');
            PlateFrame& plate = given.plates[k];
            if (fields.size() != 3 || !read_count(fields[0], plate.top) ||
                !read_count(fields[1], plate.left) || !read_size(fields[2], plate.rows, plate.cols))
                bad_plates(text);
        }
        return given;
    }
    const std::vector<std::string> halves = split(layout, ':');
    if (halves.size() != 2) bad_plates(text);
    const std::vector<std::string> tops = split(halves[0], ',');
    const std::vector<std::string> size_left = split(halves[1], '@');
    int rows = 0, cols = 0, left = -1;
    if (tops.size() != 3 || size_left.size() > 2 || !read_size(size_left[0], rows, cols) ||
        (size_left.size() == 2 && !read_count(size_left[1], left)))
        bad_plates(text);
    for (int k = 0; k < 3; ++k) {
        given.plates[k] = PlateFrame{0, left, rows, cols};
        if (!read_count(tops[k], given.plates[k].top)) bad_plates(text);
    }
    return given;
}

PlateLayout place_plates(const GivenPlates& given, int rows, int cols) {
    PlateLayout layout = given.plates;
    int common_rows = rows, common_cols = cols;
    for (int k = 0; k < 3; ++k) {
        PlateFrame& plate = layout[k];
        const std::string name = "--plates: plate " + std::to_string(k + 1);
        if (plate.left < 0) plate.left = std::max(0, (cols - plate.cols) / 2);
        if (static_cast<long long>(plate.top) + plate.rows > rows)
            throw Error(name + " (rows " + std::to_string(plate.top) + " to " +
                        std::to_string(static_cast<long long>(plate.top) + plate.rows - 1) +
                        ") reaches below the picture, which has " + std::to_string(rows) + " rows");
        if (static_cast<long long>(plate.left) + plate.cols > cols)
            throw Error(name + " (columns " + std::to_string(plate.left) + " to " +
                        std::to_string(static_cast<long long>(plate.left) + plate.cols - 1) +
                        ") reaches past the picture's right edge, which has " +
                        std::to_string(cols) + " columns");
        common_rows = std::min(common_rows, plate.rows);
        common_cols = std::min(common_cols, plate.cols);
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const PlateFrame& p = layout[a];
            const PlateFrame& q = layout[b];
            if (p.top < q.top + q.rows && q.top < p.top + p.rows && p.left < q.left + q.cols &&
                q.left < p.left + p.cols)
                throw Error("--plates: plates " + std::to_string(a + 1) + " and " +
                            std::to_string(b + 1) + " overlap");
        }
    for (PlateFrame& plate : layout) {
        plate.rows = common_rows;
        plate.cols = common_cols;
    }
    if (given.red_first) std::swap(layout[0], layout[2]);
    return layout;
}
