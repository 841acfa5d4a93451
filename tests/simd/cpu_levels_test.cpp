// Every processor level this machine runs (cpu_dispatch.h) against the best one, bit for
// bit: each operation whose loops have per-processor versions, on a photograph, on
// random images whose channels leave 0..255 far behind, on a generated scan, and the
// pixel row conversions on their own. The best level is pinned against the reference
// loops by the other tests; this holds the other levels to it.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "align.h"
#include "autocontrast.h"
#include "canny.h"
#include "cpu_dispatch.h"
#include "custom.h"
#include "error.h"
#include "gaussian.h"
#include "gaussian_separable.h"
#include "gray_world.h"
#include "pixel_bytes.h"
#include "resize.h"
#include "sobel.h"
#include "support/fast_path_inputs.h"
#include "support/scan_maker.h"
#include "support/test_support.h"
#include "unsharp.h"

namespace {

using test_support::same_pixels;

// Runs `work` at every level below the best, the best level restored afterwards.
void at_every_lower_level(const std::function<void(cpu_dispatch::Level)>& work) {
    // Best level first, so the loop starts at 1 and leaves out the level the expected results come
    // from. On a machine with a single level `work` is never called.
    const std::vector<cpu_dispatch::Level> levels = cpu_dispatch::levels();
    for (std::size_t l = 1; l < levels.size(); ++l) {
        // use_level returns the level that was in use before the call, which is kept for the
        // restore. `work` has to return normally for that restore to be reached.
        const cpu_dispatch::Level best = cpu_dispatch::use_level(levels[l]);
        work(levels[l]);
        cpu_dispatch::use_level(best);
    }
}

// The coffee photograph at the given scale, itself resized at whatever level is in use when this
// is called. The callers build it before they lower the level.
Image photo(double scale) {
    return resize(load_image(test_support::source_path("tests/data/coffee.bmp")), scale);
}

// The other tests here take the level in use at the start as the best one and skip the first entry
// of the list, so both must be the same level.
TEST(CpuLevels, TheLevelsRunHereStartWithTheBestAndEndPlain) {
    const std::vector<cpu_dispatch::Level> levels = cpu_dispatch::levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), cpu_dispatch::level());
    EXPECT_EQ(levels.back(), cpu_dispatch::PLAIN);
#if !defined(__x86_64__)
    // Other processors have the plain loops only, and the comparisons below then have no lower
    // level to run.
    EXPECT_EQ(levels.size(), 1u);
#endif
}

// Runs every filter on every input at the best level first, then holds each lower level to that
// result pixel for pixel.
TEST(CpuLevels, FiltersGiveTheBestLevelsBits) {
    struct Filter {
        std::string name;
        std::function<Image(const Image&)> run;
    };
    // One kernel has fractional weights and the other whole ones. The lambdas below capture both
    // by reference, so they have to outlive the filter list.
    const Matrix<double> fractional = {{0.1, -0.3, 0.7}, {1.1, 0.13, -0.9}, {0.2, 0.3, 0.01}};
    const Matrix<double> integer = {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}};
    const std::vector<Filter> filters = {
        {"sobel_x", sobel_x},
        {"sobel_y", sobel_y},
        {"unsharp", unsharp},
        {"custom fractional", [&](const Image& s) { return custom(s, fractional); }},
        {"custom integer", [&](const Image& s) { return custom(s, integer); }},
        {"gaussian 1.4 2", [](const Image& s) { return gaussian(s, 1.4, 2); }},
        {"gaussian 2.5 5", [](const Image& s) { return gaussian(s, 2.5, 5); }},
        {"gaussian_separable 1.4 2", [](const Image& s) { return gaussian_separable(s, 1.4, 2); }},
        {"gaussian_separable 4 12", [](const Image& s) { return gaussian_separable(s, 4, 12); }},
        {"gray_world", gray_world},
        {"autocontrast 0.1", [](const Image& s) { return autocontrast(s, 0.1); }},
        {"resize 0.5", [](const Image& s) { return resize(s, 0.5); }},
        {"resize 1.37", [](const Image& s) { return resize(s, 1.37); }},
        {"canny 50 100", [](const Image& s) { return canny(s, 50, 100); }},
    };
    std::mt19937 rng(11);
    // All random inputs draw from the one seeded generator in this order, so adding or moving an
    // entry changes the images after it. The last one spans the whole int range, where sums no
    // longer fit in an int.
    std::vector<std::pair<Image, std::string>> inputs = {
        {photo(0.5), "photo"},
        {test_support::value_image(23, 70, 0, 255, false, rng), "random 8-bit"},
        {test_support::value_image(31, 45, INT_MIN, INT_MAX, false, rng), "random int"},
    };
    for (auto& input : test_support::whole_image_inputs()) inputs.push_back(input);

    for (const Filter& f : filters)
        for (const auto& [src, what] : inputs) {
            // rfind with position 0 is a prefix test; Canny runs on the photograph only.
            if (f.name.rfind("canny", 0) == 0 && what != "photo") continue;
            Image best;
            try {
                // Computed before any level is lowered. If the filter refuses the image here, the
                // pair is dropped and the lower levels are not tried on it.
                best = f.run(src);
            } catch (const Error&) {
                continue;  // an image too small for the filter
            }
            at_every_lower_level([&](cpu_dispatch::Level level) {
                std::string where;
                EXPECT_TRUE(same_pixels(f.run(src), best, &where))
                    << f.name << " on " << what << " at level " << level << ": " << where;
            });
        }
}

// Runs the whole alignment with and without sub-pixel mode, so a difference in any of its stages
// that reaches the picture is caught.
TEST(CpuLevels, AlignmentGivesTheBestLevelsBits) {
    ScanOptions options;
    options.plate2_rows = 4;
    options.plate3_rows = 9;
    // The scan is made once, at the best level, so all levels align identical pixels.
    const Image scan = make_scan(photo(0.6), options);
    for (const bool subpixel : {false, true}) {
        const Image best = align(scan, "--gray-world", 0.0, subpixel, 2.0);
        at_every_lower_level([&](cpu_dispatch::Level level) {
            std::string where;
            EXPECT_TRUE(same_pixels(align(scan, "--gray-world", 0.0, subpixel, 2.0), best, &where))
                << "subpixel " << subpixel << " at level " << level << ": " << where;
        });
    }
}

TEST(CpuLevels, PixelRowConversionsGiveTheBestLevelsBits) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> channel(-70000, 70000);
    // These count channels, not pixels: 1, 7, 8 and 100 stop in the middle of a pixel, and 0 must
    // do nothing.
    for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 63u, 100u}) {
        std::vector<uint8_t> bytes(count);
        // The cast keeps the low byte of the draw, so the whole byte range can occur.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(channel(rng));
        // Rounded up to whole pixels: 7 channels need 3 pixels, which hold 9.
        std::vector<Pixel> pixels((count + 2) / 3);
        for (Pixel& p : pixels) p = {channel(rng), channel(rng), channel(rng)};
        const std::size_t channels = pixels.size() * 3;

        // Every conversion at the level in use, its results side by side.
        const auto convert = [&] {
            // Only the first `count` channels are written. The rest of the last pixel keeps its
            // initial zeros, so the comparison also catches a write beyond the count within that
            // pixel.
            std::vector<Pixel> widened((count + 2) / 3);
            bytes_to_channels(bytes.data(), count, widened.data());
            std::vector<uint8_t> narrowed(channels);
            channels_to_bytes(pixels.data(), channels, narrowed.data());
            std::vector<double> doubles(channels);
            channels_to_doubles(pixels.data(), channels, doubles.data());
            // The clamp works in place, so it gets a copy; the unclamped pixels are still needed
            // for the bound checks and for the runs at other levels.
            std::vector<Pixel> clamped = pixels;
            clamp_channels(clamped.data(), channels);
            std::vector<bool> within;
            // No draw exceeds 70000 in magnitude, so the last limit always holds, while 0 and 255
            // fail as soon as one channel lies beyond them.
            for (int limit : {0, 255, 69999, 70000})
                within.push_back(channels_within(pixels.data(), channels, limit));
            return std::make_tuple(widened, narrowed, doubles, clamped, within);
        };
        // Taken at the best level, before the loop below switches. The tuples compare with ==, so
        // the doubles have to be equal exactly.
        const auto best = convert();
        at_every_lower_level([&](cpu_dispatch::Level level) {
            EXPECT_TRUE(convert() == best) << count << " channels at level " << level;
        });
    }
}

}  // namespace
