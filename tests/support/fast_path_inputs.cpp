/*
 * Builds images for comparing fast paths with plain ones, drawing from the caller's generator in
 * value_image and from a fixed seed in whole_image_inputs, so the latter repeats its list on every
 * call.
 */
#include "support/fast_path_inputs.h"

#include "support/test_support.h"

namespace test_support {

Image value_image(int rows, int cols, int lo, int hi, bool blocky, std::mt19937& rng) {
    std::uniform_int_distribution<int> value(lo, hi);
    Image image(rows, cols);
    // Drawn even when blocky is false, so changing this affects the pixel-by-pixel images too. The
    // third colour brings in both bounds exactly.
    const Pixel colours[3] = {
        {value(rng), value(rng), value(rng)}, {value(rng), value(rng), value(rng)}, {lo, hi, lo}};
    // Blocks are 3 rows by 5 columns: pixel (4, 11) gives 1 + 2 = 3, hence colour 0.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            image(i, j) =
                blocky ? colours[(i / 3 + j / 5) % 3] : Pixel{value(rng), value(rng), value(rng)};
    return image;
}

std::vector<std::pair<Image, std::string>> whole_image_inputs() {
    std::mt19937 rng(5);
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 1}, {5, 7}, {6, 13}, {9, 4}};
    const std::pair<int, int> ranges[] = {{0, 255}, {-400, 700}, {-2000000000, 2000000000}};
    std::vector<std::pair<Image, std::string>> inputs;
    for (auto [rows, cols] : sizes)
        for (auto [lo, hi] : ranges)
            inputs.emplace_back(random_image(rows, cols, rng, lo, hi),
                                std::to_string(rows) + "x" + std::to_string(cols) + " " +
                                    std::to_string(lo) + ".." + std::to_string(hi));
    // The largest v is 85 because 3 x 85 = 255 still fits 8 bits.
    for (auto [rows, cols] : sizes)
        for (int v : {5, 10, 33, 85})
            inputs.emplace_back(uniform_image(rows, cols, Pixel{v, 2 * v, 3 * v}),
                                std::to_string(rows) + "x" + std::to_string(cols) +
                                    " uniform 1:2:3 of " + std::to_string(v));
    return inputs;
}

}  // namespace test_support
