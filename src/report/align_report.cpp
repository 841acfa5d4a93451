/*
 * Builds the alignment report as JSON text by joining strings. Small helpers each turn one part of
 * the record into a value or a one-line object, and report_json sets them in a fixed order of
 * keys. Fractional figures pass through number_json, which settles rounding and values JSON cannot
 * hold. Shifts and pyramid scales are converted from the matching grid by way of record.grid. Text
 * fields go in unescaped, so they must hold no quotes, backslashes or control characters.
 */
#include "align_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "match_score.h"

namespace {

// A number as JSON: at most `decimals` decimals, no trailing zeros, never "-0".
std::string number_json(double value, int decimals) {
    // JSON has no literal for infinity or NaN, and printf's "inf" or "nan" would make the report
    // unparsable.
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Without a decimal point the zeros count: at 0 decimals "100" must not shrink to "1".
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
    }
    // At 6 decimals -0.0000001 prints as "-0.000000", which the stripping has just cut to "-0".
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
    // grid is a double, so whole steps keep their fraction: 3 steps on a grid of 2 are 1.5 pixels.
    return "{\"rows\": " + number_json(s.rows / grid, 6) +
           ", \"cols\": " + number_json(s.cols / grid, 6) + "}";
}

std::string residuals_json(const TileResiduals& r) {
    return "{\"median\": " + number_json(r.median, 3) +
           ", \"largest\": " + number_json(r.largest, 3) +
           ", \"tiles_used\": " + std::to_string(r.used) +
           ", \"tiles_dropped\": " + std::to_string(r.dropped) + "}";
}

// One plate's refined transform, about the blue plate's centre.
std::string refined_json(const RefinedPlate& plate, const PlateFrame& blue) {
    const PlateTransform& t = plate.transform;
    // Indices run from 0 to rows - 1, so the middle of 5 rows is 2 and of 4 rows 1.5. The plate's
    // top and left are not added: the centre is in the plate's own coordinates.
    const TransformFigures f =
        transform_figures(t, PlatePoint{0.5 * (blue.rows - 1), 0.5 * (blue.cols - 1)});
    std::string matrix = "[";
    for (int i = 0; i < 2; ++i) {
        matrix += i ? ", [" : "[";
        for (int j = 0; j < 3; ++j) matrix += (j ? ", " : "") + number_json(t.m[i][j], 8);
        matrix += "]";
    }
    matrix += "]";
    std::string json = "{\"model\": \"" + plate.model + "\", \"matrix\": " + matrix +
                       ", \"scale_percent\": " + number_json(f.scale_percent, 4) +
                       ", \"rotation_degrees\": " + number_json(f.rotation_degrees, 4) +
                       ", \"shift_at_centre\": {\"rows\": " + number_json(f.shift_rows, 3) +
                       ", \"cols\": " + number_json(f.shift_cols, 3) +
                       "}, \"residual_before\": " + residuals_json(plate.before) +
                       ", \"residual_after\": " + residuals_json(plate.after);
    // The key is left out when nothing was compared, so its absence does not mean false.
    if (plate.compared)
        json += ", \"search_shift_kept\": " + std::string(plate.kept_search ? "true" : "false");
    return json + "}";
}

}  // namespace

std::string report_json(const AlignmentRecord& record) {
    const double grid = record.grid;
    std::string levels;
    // A shift is divided by the grid, but a level's scale is multiplied by it: on a grid of 2, a
    // level at 0.25 is 0.5 of the input.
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
    // Each entry carries its own comma. The last one ends in a comma too, which is valid because
    // "trim" follows whether or not there is a refinement.
    const std::string lines[] = {
        "{",
        "  \"input_size\": " + size_json(record.input_rows, record.input_cols) + ",",
        "  \"plates_in_input\": {",
        "    \"blue\": " + rectangle_json(record.plates[0]) + ",",
        "    \"green\": " + rectangle_json(record.plates[1]) + ",",
        "    \"red\": " + rectangle_json(record.plates[2]),
        "  },",
        "  \"plates_found_by\": \"" + record.plates_found_by + "\",",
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
    };
    std::string json;
    for (const std::string& line : lines) json += (json.empty() ? "" : "\n") + line;
    if (record.refined) {
        const BlueArea& a = record.refined_area;
        json +=
            "\n  \"refinement\": {\n    \"green\": " +
            refined_json(record.refinement[0], record.plates[0]) +
            ",\n    \"red\": " + refined_json(record.refinement[1], record.plates[0]) +
            ",\n    \"blue_area\": " + rectangle_json(PlateFrame{a.top, a.left, a.rows, a.cols}) +
            "\n  },";
    }
    // "trim" stays in the report as null when there is no crop, unlike "refinement", which is left
    // out.
    json +=
        "\n  \"trim\": " + (record.crop ? rectangle_json(*record.crop) : std::string("null")) + ",";
    json += "\n  \"output_size\": " + size_json(record.output_rows, record.output_cols) + ",";
    json += "\n  \"bits\": " + std::to_string(record.bits) + ",";
    json += "\n  \"finishing_filter\": " + finish + "\n}";
    return json;
}
