#include "align_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "match_score.h"

namespace {

// A number as JSON: at most `decimals` decimals, no trailing zeros, never "-0".
std::string number_json(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

std::string size_json(int rows, int cols) {
    return "{\"rows\": " + std::to_string(rows) + ", \"cols\": " + std::to_string(cols) + "}";
}

std::string rectangle_json(const PlateFrame& r) {
    return "{\"top\": " + std::to_string(r.top) + ", \"left\": " + std::to_string(r.left) +
           ", \"rows\": " + std::to_string(r.rows) + ", \"cols\": " + std::to_string(r.cols) + "}";
}

// A shift on the matching grid, in input pixels.
std::string shift_json(const Shift& s, double grid) {
    return "{\"rows\": " + number_json(s.rows / grid, 6) +
           ", \"cols\": " + number_json(s.cols / grid, 6) + "}";
}

}  // namespace

std::string report_json(const AlignmentRecord& record) {
    const double grid = record.grid;
    std::string levels;
    for (const PyramidLevel& level : record.shifts.levels)
        levels += std::string(levels.empty() ? "" : ", ") +
                  "{\"scale\": " + number_json(level.scale * grid, 6) +
                  ", \"search_radius\": " + std::to_string(level.range) + "}";
    // "--gray-world" is reported as "gray-world".
    const std::string name = record.finishing.empty() ? "none" : record.finishing.substr(2);
    std::string finish = "{\"name\": \"" + name + "\"";
    if (name == "autocontrast")
        finish += ", \"fraction\": " + number_json(record.finishing_fraction, 6);
    finish += "}";
    const std::string lines[] = {
        "{",
        "  \"input_size\": " + size_json(record.input_rows, record.input_cols) + ",",
        "  \"plates_in_input\": {",
        "    \"blue\": " + rectangle_json(record.plates[0]) + ",",
        "    \"green\": " + rectangle_json(record.plates[1]) + ",",
        "    \"red\": " + rectangle_json(record.plates[2]),
        "  },",
        "  \"shift_against_blue\": {",
        "    \"green\": " + shift_json(record.shifts.second, grid) + ",",
        "    \"red\": " + shift_json(record.shifts.third, grid),
        "  },",
        "  \"match_score\": {\"green\": " + number_json(record.second_score, 3) +
            ", \"red\": " + number_json(record.third_score, 3) +
            ", \"poor_below\": " + number_json(kPoorMatchScore, 3) +
            ", \"poor\": " + (poor_match(record) ? "true" : "false") + "},",
        "  \"subpixel_factor\": " + number_json(grid, 6) + ",",
        "  \"pyramid_levels\": [" + levels + "],",
        "  \"output_size\": " + size_json(record.output_rows, record.output_cols) + ",",
        "  \"finishing_filter\": " + finish,
        "}",
    };
    std::string json;
    for (const std::string& line : lines) json += (json.empty() ? "" : "\n") + line;
    return json;
}
