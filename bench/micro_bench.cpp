// Google Benchmark of the hot functions, on synthetic images built in memory.
//
//   build-bench/bench/micro_bench [--benchmark_filter=<regex>] [--benchmark_repetitions=<n>]
//
// Photos are 2000 x 1500 (a quarter of the 12-megapixel photo of the whole-process
// benchmark, to keep runs short); the alignment stack has plates of 800 x 700.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "align.h"
#include "autocontrast.h"
#include "canny.h"
#include "custom.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "gray_world.h"
#include "io.h"
#include "resize.h"
#include "sobel.h"
#include "unsharp.h"

namespace {

// Builds reproducible synthetic pictures and times image saving, loading, filtering and alignment
// on them. A noise generator feeds two cached images, a colour photo and a stack of shifted
// plates. Each benchmark fetches its input before its loop, so building the input is not timed,
// and afterwards reports pixels processed. The benchmarks register themselves during static
// initialisation, and the main function at the end runs those that the command line selects.
constexpr int kRows = 1500;
constexpr int kCols = 2000;
constexpr int kPlateRows = 700;
constexpr int kPlateCols = 800;

// Inputs are built once, on first use, before any timed loop that reads them.

// Smooth random texture in 0..255: value noise on a coarse grid, bilinearly
// interpolated, plus a little pixel noise, so that edges and matches are realistic.
std::vector<double> texture(int rows, int cols, unsigned seed) {
    // A fixed seed repeats the same texture on every run of one build, so timings of different
    // runs compare like with like.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> level(20, 235);
    std::normal_distribution<double> grain(0, 4);
    const int cell = 24;
    // One extra node covers the partial last cell and another its far edge. For 1500 rows, 1500 /
    // 24 + 2 = 64 nodes; the last row, 1499, lies in cell 62 and reads nodes 62 and 63.
    const int grid_rows = rows / cell + 2, grid_cols = cols / cell + 2;
    std::vector<double> grid(static_cast<std::size_t>(grid_rows) * grid_cols);
    for (double& g : grid) g = level(rng);
    std::vector<double> out(static_cast<std::size_t>(rows) * cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int gi = i / cell, gj = j / cell;
            // The fraction runs from 0 to 23/24 within a cell: row 30 is in cell 1 at 6/24 = 0.25,
            // so it takes three quarters of node 1 and one quarter of node 2.
            const double fy = static_cast<double>(i % cell) / cell;
            const double fx = static_cast<double>(j % cell) / cell;
            const auto at = [&](int r, int c) { return grid[r * grid_cols + c]; };
            const double v = (1 - fy) * ((1 - fx) * at(gi, gj) + fx * at(gi, gj + 1)) +
                             fy * ((1 - fx) * at(gi + 1, gj) + fx * at(gi + 1, gj + 1));
            // The interpolated value stays within 20..235, but the normal grain has no bound,
            // hence the clamp.
            out[static_cast<std::size_t>(i) * cols + j] = std::clamp(v + grain(rng), 0.0, 255.0);
        }
    return out;
}

const Image& photo() {
    static const Image image = [] {
        // Different seeds make the three channels independent, so the photo is coloured rather
        // than grey.
        const std::vector<double> r = texture(kRows, kCols, 1), g = texture(kRows, kCols, 2),
                                  b = texture(kRows, kCols, 3);
        Image im(kRows, kCols);
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kCols; ++j) {
                const std::size_t k = static_cast<std::size_t>(i) * kCols + j;
                im(i, j) =
                    Pixel{static_cast<int>(r[k]), static_cast<int>(g[k]), static_cast<int>(b[k])};
            }
        return im;
    }();
    return image;
}

// Three grey plates of one scene, stacked; plates 2 and 3 moved by (5, -3) and (11, 4).
const Image& plate_stack() {
    static const Image image = [] {
        // The margin must be at least as large as the largest move, or a shifted plate would read
        // outside the scene. With 16, rows read run from 16 - 11 = 5 to 16 + 699 = 715, of 732.
        const int pad = 16;
        const int scene_cols = kPlateCols + 2 * pad;
        const std::vector<double> scene = texture(kPlateRows + 2 * pad, scene_cols, 4);
        const int moves[3][2] = {{0, 0}, {5, -3}, {11, 4}};
        Image im(3 * kPlateRows, kPlateCols);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kPlateRows; ++i)
                for (int j = 0; j < kPlateCols; ++j) {
                    // Subtracting the move shifts the content the positive way. Scene point (116,
                    // 116) is at (100, 100) in plate 1 and at (105, 97) in plate 2, since 16 + 105
                    // - 5 = 116 and 16 + 97 + 3 = 116.
                    const int y = pad + i - moves[k][0], x = pad + j - moves[k][1];
                    const int v =
                        static_cast<int>(scene[static_cast<std::size_t>(y) * scene_cols + x]);
                    im(k * kPlateRows + i, j) = Pixel{v, v, v};
                }
        return im;
    }();
    return image;
}

std::string temp_bmp(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void set_pixels(benchmark::State& state, const Image& im) {
    // Called after the timed loop, when the iteration count is final. The cast widens the product
    // before rows and columns are multiplied in; one pass over the photo counts 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(im.n_rows) * im.n_cols);
}

void BM_SaveImage(benchmark::State& state) {
    const std::string path = temp_bmp("trichrome_micro_bench_save.bmp");
    const Image& src = photo();
    for (auto _ : state) save_image(src, path);
    std::filesystem::remove(path);
    set_pixels(state, photo());
}
BENCHMARK(BM_SaveImage)->Unit(benchmark::kMillisecond);

void BM_LoadImage(benchmark::State& state) {
    const std::string path = temp_bmp("trichrome_micro_bench_load.bmp");
    // The file is written before the loop, so only reading and decoding it are timed.
    save_image(photo(), path);
    // DoNotOptimize keeps the compiler from dropping a result that nothing else uses.
    for (auto _ : state) benchmark::DoNotOptimize(load_image(path));
    std::filesystem::remove(path);
    set_pixels(state, photo());
}
BENCHMARK(BM_LoadImage)->Unit(benchmark::kMillisecond);

void BM_Gaussian(benchmark::State& state) {
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(gaussian(src, 1.5, 4));
    set_pixels(state, photo());
}
BENCHMARK(BM_Gaussian)->Unit(benchmark::kMillisecond);

void BM_GaussianSeparable(benchmark::State& state) {
    const Image& src = photo();
    // Takes the same arguments as BM_Gaussian, so the two times can be compared directly.
    for (auto _ : state) benchmark::DoNotOptimize(gaussian_separable(src, 1.5, 4));
    set_pixels(state, photo());
}
BENCHMARK(BM_GaussianSeparable)->Unit(benchmark::kMillisecond);

void BM_SobelX(benchmark::State& state) {
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(sobel_x(src));
    set_pixels(state, photo());
}
BENCHMARK(BM_SobelX)->Unit(benchmark::kMillisecond);

void BM_Unsharp(benchmark::State& state) {
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(unsharp(src));
    set_pixels(state, photo());
}
BENCHMARK(BM_Unsharp)->Unit(benchmark::kMillisecond);

void BM_Custom5x5(benchmark::State& state) {
    Matrix<double> kernel(5, 5);
    // The centre is 2 and the other 24 entries are -1/24 each, so the sum is 2 - 1 = 1 and flat
    // areas keep their level.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) kernel(i, j) = (i == 2 && j == 2) ? 2.0 : -1.0 / 24;
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(custom(src, kernel));
    set_pixels(state, photo());
}
BENCHMARK(BM_Custom5x5)->Unit(benchmark::kMillisecond);

void BM_Resize(benchmark::State& state) {
    // Benchmark arguments are integers, so the scale travels as a percentage: 50 becomes 0.5 and
    // 200 becomes 2.0.
    const double scale = static_cast<double>(state.range(0)) / 100;
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(resize(src, scale));
    // Counts source pixels, not output pixels, so the rates at both scales share one base.
    set_pixels(state, photo());
}
BENCHMARK(BM_Resize)->Arg(50)->Arg(200)->ArgName("scale_percent")->Unit(benchmark::kMillisecond);

void BM_Autocontrast(benchmark::State& state) {
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(autocontrast(src, 0.1));
    set_pixels(state, photo());
}
BENCHMARK(BM_Autocontrast)->Unit(benchmark::kMillisecond);

void BM_GrayWorld(benchmark::State& state) {
    const Image& src = photo();
    for (auto _ : state) benchmark::DoNotOptimize(gray_world(src));
    set_pixels(state, photo());
}
BENCHMARK(BM_GrayWorld)->Unit(benchmark::kMillisecond);

void BM_CannyFilter(benchmark::State& state) {
    const Image& src = photo();
    for (auto _ : state) {
        // The filter object is built anew in each iteration, so its construction is part of the
        // time and no state carries over.
        CannyFilterOp canny(50, 100);
        benchmark::DoNotOptimize(canny.Filter(src));
    }
    set_pixels(state, photo());
}
BENCHMARK(BM_CannyFilter)->Unit(benchmark::kMillisecond);

void BM_AlignFilter(benchmark::State& state) {
    const Image& src = plate_stack();
    for (auto _ : state) {
        AlignFilterOp op;
        benchmark::DoNotOptimize(op.Filter(src));
    }
    // Counts all three plates: 3 * 700 * 800 = 1,680,000 pixels per iteration.
    set_pixels(state, plate_stack());
}
BENCHMARK(BM_AlignFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
