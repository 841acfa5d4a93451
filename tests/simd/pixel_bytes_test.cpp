/*
 * Checks the conversions of pixel rows to bytes and doubles and back from bytes, the clamp and the
 * magnitude bound, against loops written out channel by channel. A row is handled as a flat run of
 * int channels, three to a pixel in the order r, g, b, and counts are given in channels. The first
 * test uses random rows with a marker behind each conversion's output, the second the values at
 * the edges of the byte range.
 */
#include "pixel_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "io.h"
#include "support/test_support.h"

namespace {

// Every width from 0 to 21 pixels covers the vector body and each tail length.
TEST(PixelBytes, ConversionsClampAndBoundMatchThePlainLoops) {
    std::mt19937 rng(7);
    for (int width = 0; width <= 21; ++width) {
        SCOPED_TRACE(width);
        const std::size_t count = 3 * static_cast<std::size_t>(width);
        const Image wide = test_support::random_image(1, width, rng, -70000, 70000);
        const Pixel* p = wide.data();

        // One element more than needed; its marker must survive, or the conversion wrote past the
        // count.
        std::vector<uint8_t> bytes(count + 1, 0xAB);
        channels_to_bytes(p, count, bytes.data());
        for (int j = 0; j < width; ++j) {
            // Narrowing keeps the low byte and does not clamp: 256 becomes 0 and -1 becomes 255.
            EXPECT_EQ(bytes[3 * j], static_cast<uint8_t>(p[j].r & 0xFF));
            EXPECT_EQ(bytes[3 * j + 1], static_cast<uint8_t>(p[j].g & 0xFF));
            EXPECT_EQ(bytes[3 * j + 2], static_cast<uint8_t>(p[j].b & 0xFF));
        }
        EXPECT_EQ(bytes[count], 0xAB) << "wrote past the end";

        Image back(1, width + 1);
        // Negative markers, since no widened byte can be negative.
        back(0, width) = Pixel{-5, -6, -7};
        bytes_to_channels(bytes.data(), count, back.data());
        for (int j = 0; j < width; ++j) {
            EXPECT_EQ(back(0, j).r, bytes[3 * j]);
            EXPECT_EQ(back(0, j).g, bytes[3 * j + 1]);
            EXPECT_EQ(back(0, j).b, bytes[3 * j + 2]);
        }
        EXPECT_EQ(back(0, width).r, -5) << "wrote past the end";

        // The marker is 0.5 because no int converts to it.
        std::vector<double> doubles(count + 1, 0.5);
        channels_to_doubles(p, count, doubles.data());
        for (int j = 0; j < width; ++j) {
            EXPECT_EQ(doubles[3 * j], p[j].r);
            EXPECT_EQ(doubles[3 * j + 1], p[j].g);
            EXPECT_EQ(doubles[3 * j + 2], p[j].b);
        }
        EXPECT_EQ(doubles[count], 0.5) << "wrote past the end";

        // The largest magnitude is the bound that holds; one less fails, wherever the
        // channel that reaches it lies.
        int largest = 0;
        for (int j = 0; j < width; ++j)
            largest = std::max({largest, std::abs(p[j].r), std::abs(p[j].g), std::abs(p[j].b)});
        // At width 0 the largest magnitude stays 0, and the bound has to hold for an empty row.
        EXPECT_TRUE(channels_within(p, count, largest));
        if (largest > 0) {
            EXPECT_FALSE(channels_within(p, count, largest - 1));
        }

        // The clamp overwrites its input, and p still points into the original row for the
        // expected values.
        Image clamped = wide.deep_copy();
        clamp_channels(clamped.data(), count);
        for (int j = 0; j < width; ++j) {
            Pixel expected = p[j];
            CutOutOfBand(expected.r, expected.g, expected.b, PIXEL_OUTOFBANDS);
            EXPECT_EQ(clamped(0, j).r, expected.r);
            EXPECT_EQ(clamped(0, j).g, expected.g);
            EXPECT_EQ(clamped(0, j).b, expected.b);
        }
    }
}

// The boundaries of the clamp and of the low-byte rule.
TEST(PixelBytes, BoundaryValues) {
    // Grey pixels repeat each value in all three channels, so 8 values make 24 channels.
    Image im = test_support::grey_image({{-1, 0, 255, 256, 257, -256, 511, 2147483647}});
    std::vector<uint8_t> bytes(24);
    // Has to come before the clamp, which changes the same image in place.
    channels_to_bytes(im.data(), 24, bytes.data());
    // Low bytes, not clamped values: 257 leaves 1, -256 leaves 0, and 511 and 2147483647 both
    // leave 255.
    const uint8_t low[] = {255, 0, 255, 0, 1, 0, 255, 255};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(bytes[3 * j], low[j]) << j;
    clamp_channels(im.data(), 24);
    const int clamped[] = {0, 0, 255, 255, 255, 0, 255, 255};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(im(0, j).g, clamped[j]) << j;
}

}  // namespace
