/*
 * Tests decoding and writing of BMP files. Most tests fill a BmpFields, let build_bmp turn it into
 * file bytes, decode those and compare the picture, pixel by pixel, with one written out by hand
 * or drawn at random. They cover palettes, 16- and 32-bit fields, 24-bit rows, the place of the
 * pixel data and both run-length encodings; one picture comes from ImageMagick instead. Expected
 * pictures have row 0 at the top, while the stored bytes go bottom row first unless the height is
 * negative. The last two tests check the writer's bytes and the sizes it refuses.
 */
#include "bmp.h"

#include <gtest/gtest.h>

#include <random>

#include "io.h"
#include "support/bmp_builder.h"
#include "support/magick.h"
#include "support/test_support.h"

namespace {

using test_support::BmpFields;
using test_support::build_bmp;
using RGB = std::array<uint8_t, 3>;

// A failed decode is only noted, since ASSERT cannot be used in a function that returns a value;
// the caller then compares whatever image holds.
Image decode(const std::vector<uint8_t>& bytes) {
    Image image;
    std::string reason;
    EXPECT_TRUE(decode_image(bytes.data(), bytes.size(), image, reason)) << reason;
    return image;
}

// An image from rows of colours, row 0 at the top.
Image image_of(const std::vector<std::vector<RGB>>& rows) {
    Image image(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j)
            image(i, j) = Pixel{rows[i][j][0], rows[i][j][1], rows[i][j][2]};
    return image;
}

void expect_same(const Image& got, const Image& want, const std::string& what) {
    std::string where;
    EXPECT_TRUE(test_support::same_pixels(got, want, &where)) << what << ": " << where;
}

const RGB kBlack{0, 0, 0};

struct PalettedCase {
    const char* name;
    uint32_t info_size;
    uint16_t bits;
    bool top_down;
    uint32_t colours_used;
    // Empty stands for a generated table of 256 colours.
    std::vector<RGB> palette;
    std::vector<std::vector<int>> indices;  // row 0 at the top
};

TEST(Bmp, PalettedDepthsLookUpTheirTable) {
    const std::vector<RGB> two{{10, 20, 30}, {200, 100, 50}};
    const std::vector<RGB> three{{9, 9, 9}, {1, 2, 3}, {250, 0, 128}};
    // Ten pixels at 1 bit need two bytes, so the first case crosses a byte; the 4-bit rows of
    // three pixels leave half a byte unused.
    const PalettedCase cases[] = {
        {"1 bit, 10 wide",
         40,
         1,
         false,
         0,
         two,
         {{1, 0, 1, 0, 0, 0, 0, 0, 1, 1}, {0, 1, 1, 0, 1, 0, 0, 1, 0, 0}}},
        {"1 bit, top-down", 40, 1, true, 2, two, {{1, 0}, {0, 1}, {1, 1}}},
        {"4 bits, short table, index 15 beyond it",
         40,
         4,
         false,
         3,
         three,
         {{0, 1, 2}, {15, 2, 1}}},
        {"8 bits, unstated short table, index 7 beyond it",
         40,
         8,
         false,
         0,
         two,
         {{0, 1, 7, 1, 0}}},
        {"8 bits, full table", 124, 8, true, 256, {}, {{0, 255, 17}, {128, 3, 254}}},
        {"8 bits, core header with 3-byte entries", 12, 8, false, 0, three, {{2, 1}, {0, 2}}},
        {"4 bits, core header", 12, 4, false, 0, three, {{2, 1, 0}}},
        {"1 bit, 108-byte header", 108, 1, false, 0, two, {{1, 1, 0}}},
        {"8 bits, OS/2 2.x short header", 16, 8, false, 0, three, {{2, 1}, {0, 2}}},
        {"4 bits, OS/2 2.x full header", 64, 4, true, 3, three, {{2, 1, 0}, {0, 0, 1}}},
    };
    for (const auto& c : cases) {
        std::vector<RGB> palette = c.palette;
        // Entry k is (k, 255 - k, 7k mod 256), so index 17 gives (17, 238, 119); a shifted table
        // or swapped channels would show.
        if (palette.empty())
            for (int k = 0; k < 256; ++k)
                palette.push_back(RGB{static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k),
                                      static_cast<uint8_t>(k * 7)});
        BmpFields f;
        f.info_size = c.info_size;
        f.bits = c.bits;
        f.width = static_cast<int32_t>(c.indices[0].size());
        f.height = static_cast<int32_t>(c.indices.size()) * (c.top_down ? -1 : 1);
        f.colours_used = c.colours_used;
        f.palette = palette;
        f.pixels = test_support::stored_indices(c.indices, c.bits, c.top_down);
        std::vector<std::vector<RGB>> want;
        for (const auto& row : c.indices) {
            want.emplace_back();
            // An index past the end of the table must decode as black, not as an error.
            for (int index : row)
                want.back().push_back(index < static_cast<int>(palette.size()) ? palette[index]
                                                                               : kBlack);
        }
        expect_same(decode(build_bmp(f)), image_of(want), c.name);
    }
}

struct MaskedCase {
    const char* name;
    uint32_t info_size;
    uint16_t bits;
    uint32_t compression;
    // In the order red, green, blue, then alpha where given. With compression 0 they must have no
    // effect.
    std::vector<uint32_t> masks;
    std::vector<uint32_t> values;  // one row of stored pixels
    std::vector<RGB> want;
};

TEST(Bmp, SixteenAndThirtyTwoBitFieldsWidenByBitRepetition) {
    const uint32_t kBitfields = 3;
    // A narrow field is widened by repeating its bits until 8 are filled: 5-bit 10000 becomes
    // 10000100 = 132, 6-bit 000001 becomes 00000100 = 4, 2-bit 10 becomes 10101010 = 170. A wider
    // field keeps its top 8 bits, so 16-bit 0xABCD gives 0xAB and 10-bit 512 gives 128.
    const MaskedCase cases[] = {
        {"16 bits, 5-5-5 by default (top bit ignored)",
         40,
         16,
         0,
         {},
         {0x7FFF, 0x7C00, 0x03E0, 0x0001, 0x4210, 0x8000},
         {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 8}, {132, 132, 132}, kBlack}},
        {"16 bits, 5-6-5 after a 40-byte header",
         40,
         16,
         kBitfields,
         {0xF800, 0x07E0, 0x001F},
         {0xF800, 0x07E0, 0x0020, 0x001F, 0x0841},
         {{255, 0, 0}, {0, 255, 0}, {0, 4, 0}, {0, 0, 255}, {8, 8, 8}}},
        {"16 bits, 5-6-5 inside a 56-byte header",
         56,
         16,
         kBitfields,
         {0xF800, 0x07E0, 0x001F, 0},
         {0xF800, 0x0841},
         {{255, 0, 0}, {8, 8, 8}}},
        {"16 bits, masks in a 108-byte header ignored without bitfields",
         108,
         16,
         0,
         {0xF800, 0x07E0, 0x001F, 0},
         {0x7C00},
         {{255, 0, 0}}},
        {"16 bits, 1, 10 and 5-bit fields",
         52,
         16,
         kBitfields,
         {0x8000, 0x7FE0, 0x001F},
         {0x8000, 0x7FE0, 0x4000, 0x0010},
         {{255, 0, 0}, {0, 255, 0}, {0, 128, 0}, {0, 0, 132}}},
        {"32 bits plain, alpha byte ignored",
         40,
         32,
         0,
         {},
         {0xAB123456, 0x00FF0000, 0xFF0000FF},
         {{0x12, 0x34, 0x56}, {255, 0, 0}, {0, 0, 255}}},
        {"32 bits, 10-10-10 fields",
         124,
         32,
         kBitfields,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         {0xFFFFFFFF, 0x20000000 | 0x00000200, 0x000FFC00},
         {{255, 255, 255}, {128, 0, 128}, {0, 255, 0}}},
        {"32 bits, 2, 8 and 16-bit fields",
         40,
         32,
         kBitfields,
         {0xC0000000, 0x00FF0000, 0x0000FFFF},
         {0x80000000, 0x4012ABCD},
         {{170, 0, 0}, {85, 0x12, 0xAB}}},
        {"32 bits, alpha-bitfields",
         40,
         32,
         6,
         {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
         {0x11223344},
         {{0x33, 0x22, 0x11}}},
    };
    for (const auto& c : cases) {
        BmpFields f;
        f.info_size = c.info_size;
        f.bits = c.bits;
        f.compression = c.compression;
        f.masks = c.masks;
        // The height is not set, so the default in BmpFields has to be one row; hence padding
        // once, after all the values, is enough.
        f.width = static_cast<int32_t>(c.values.size());
        for (uint32_t v : c.values)
            for (int k = 0; k < c.bits / 8; ++k)
                f.pixels.push_back(static_cast<uint8_t>(v >> 8 * k));
        while (f.pixels.size() % 4 != 0) f.pixels.push_back(0);
        expect_same(decode(build_bmp(f)), image_of({c.want}), c.name);
    }
}

TEST(Bmp, TwentyFourBitRowsInBothOrdersWithEveryHeaderAndPadding) {
    std::mt19937 rng(7);
    // Widths 1 to 4 take 3, 6, 9 and 12 bytes a row, so they need 1, 2, 3 and 0 bytes of padding,
    // which is each possible amount.
    for (uint32_t info_size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        for (int width = 1; width <= 4; ++width)
            for (bool top_down : {false, true}) {
                if (info_size == 12 && top_down) continue;  // its height is unsigned
                const Image want = test_support::random_image(3, width, rng);
                // Bits and compression keep their defaults, which must describe plain 24-bit
                // pixels.
                BmpFields f;
                f.info_size = info_size;
                f.width = width;
                f.height = top_down ? -3 : 3;
                f.pixels = test_support::stored_rows_24(want, top_down);
                expect_same(decode(build_bmp(f)), want,
                            "header " + std::to_string(info_size) + ", width " +
                                std::to_string(width) + (top_down ? ", top-down" : ""));
            }
}

TEST(Bmp, PixelDataIsFoundAtItsOffset) {
    std::mt19937 rng(3);
    const Image want = test_support::random_image(2, 3, rng);
    BmpFields f;
    f.width = 3;
    f.height = 2;
    f.colours_used = 2;  // a table a 24-bit file may carry, then a gap
    f.palette = {{1, 2, 3}, {4, 5, 6}};
    // Seven bytes between the table and the pixels: a decoder that worked out the start from the
    // header and table sizes would read these instead.
    f.gap = 7;
    f.pixels = test_support::stored_rows_24(want, false);
    expect_same(decode(build_bmp(f)), want, "gap");
    // The last row may lack its padding.
    auto bytes = build_bmp(f);
    // Three pixels fill 9 of 12 bytes, so exactly 3 bytes of padding come off and no pixel data.
    bytes.erase(bytes.end() - 3, bytes.end());
    expect_same(decode(bytes), want, "unpadded last row");
}

// RLE pictures: palette entry 0 is not black, so skipped pixels show up as black.
const std::vector<RGB> kRlePalette{{9, 9, 9},   {10, 0, 0},  {0, 20, 0}, {0, 0, 30},
                                   {40, 40, 0}, {0, 50, 50}, {60, 0, 60}};

// Streams are written bottom row first, as the height passed in is positive.
BmpFields rle_fields(int bits, int width, int height, std::vector<uint8_t> stream) {
    BmpFields f;
    f.bits = static_cast<uint16_t>(bits);
    f.compression = bits == 8 ? 1 : 2;
    f.width = width;
    f.height = height;
    f.palette = kRlePalette;
    f.colours_used = static_cast<uint32_t>(kRlePalette.size());
    f.pixels = std::move(stream);
    return f;
}

TEST(Bmp, Rle8RunsAbsoluteRunsDeltasAndSkippedPixels) {
    const std::vector<uint8_t> stream = {
        0x03, 0x01, 0x00, 0x00,              // bottom row: 1 1 1, then end of line
        0x00, 0x03, 0x02, 0x03, 0x00, 0x00,  // absolute 2 3 0 (padded)
        0x01, 0x06, 0x00, 0x00,              // 6, end of line
        0x00, 0x02, 0x02, 0x01,              // delta: 2 right, 1 up (row 2 skipped)
        0x02, 0x04, 0x00, 0x01,              // 4 4 at columns 2 and 3, end of bitmap
    };
    const auto& p = kRlePalette;
    // The delta starts at column 0 of the third row from the bottom and lands on column 2 of the
    // top row, so the whole row between and the top row's first two columns stay unset. The bottom
    // row's last column is unset because its line ends after three pixels.
    const Image want = image_of({
        {kBlack, kBlack, p[4], p[4]},
        {kBlack, kBlack, kBlack, kBlack},
        {p[2], p[3], p[0], p[6]},
        {p[1], p[1], p[1], kBlack},
    });
    expect_same(decode(build_bmp(rle_fields(8, 4, 4, stream))), want, "RLE8");
}

TEST(Bmp, Rle4AlternatesNibbles) {
    // A run repeats its two nibbles in turn, high one first, so 0x12 over 5 pixels gives 1 2 1 2
    // 1. Five absolute pixels take 2.5 bytes; the spare nibble is ignored, and a zero byte brings
    // the data to an even length.
    const std::vector<uint8_t> stream = {
        0x05, 0x12, 0x00, 0x00,              // 1 2 1 2 1
        0x00, 0x05, 0x34, 0x51, 0x20, 0x00,  // absolute 3 4 5 1 2 (3 bytes, padded)
        0x00, 0x00,                          //
        0x01, 0x60, 0x00, 0x01,              // 6, end of bitmap
    };
    const auto& p = kRlePalette;
    const Image want = image_of({
        {p[6], kBlack, kBlack, kBlack, kBlack},
        {p[3], p[4], p[5], p[1], p[2]},
        {p[1], p[2], p[1], p[2], p[1]},
    });
    expect_same(decode(build_bmp(rle_fields(4, 5, 3, stream))), want, "RLE4");
}

// ImageMagick encodes RLE rows to their padded length (a 70-pixel row to 72) before
// each end of line; the pixels past the width are dropped, as ImageMagick does.
TEST(Bmp, RleRowsRunOnIntoTheirPadding) {
    test_support::TempDir dir;
    const std::string path = dir.file("rose.bmp");
    test_support::shell_output(
        "convert rose: -colors 200 -type Palette -compress RLE 'BMP3:" + path + "'");
    const std::vector<uint8_t> bytes = test_support::read_bytes(path);
    // Byte 30 is the low byte of the compression field, 14 + 16 bytes in. Without this check an
    // uncompressed file would pass and test nothing about runs.
    ASSERT_EQ(bytes.at(30), 1) << "not RLE8";
    expect_same(decode(bytes), test_support::magick_image(path), "ImageMagick's RLE8");

    // ImageMagick writes no RLE4; the same habit on a 5-pixel row padded to 8.
    const std::vector<uint8_t> stream = {
        0x08, 0x12, 0x00, 0x00,              // 1 2 1 2 1 | 2 1 2
        0x00, 0x07, 0x34, 0x51, 0x23, 0x40,  // absolute 3 4 5 1 2 | 3 4
        0x00, 0x01,                          // end of bitmap
    };
    const auto& p = kRlePalette;
    // The surplus 2 1 2 of the bottom row and 3 4 of the top row are dropped; they must not spill
    // into the next row.
    const Image want = image_of({{p[3], p[4], p[5], p[1], p[2]}, {p[1], p[2], p[1], p[2], p[1]}});
    expect_same(decode(build_bmp(rle_fields(4, 5, 2, stream))), want, "padded RLE4");
}

TEST(Bmp, RleStreamOfFullRunsIsNotMistakenForAHostileOne) {
    // Three 255-pixel runs and the end mark: 8 bytes for 765 pixels, the densest
    // a stream can be; the size check must let it through.
    const std::vector<uint8_t> stream = {0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0x00, 0x01};
    const Image want = test_support::uniform_image(1, 765, Pixel{0, 20, 0});
    expect_same(decode(build_bmp(rle_fields(8, 765, 1, stream))), want, "full runs");
}

TEST(Bmp, WritesTwentyFourBitsBottomUpWithPaddedRows) {
    std::mt19937 rng(11);
    for (int width = 1; width <= 4; ++width) {
        const Image image = test_support::random_image(2, width, rng);
        // The writer asks for rows by their number from the top and gets red, green, blue; turning
        // these into the stored order is its job.
        const auto bytes = write_bmp(width, 2, [&](int row, uint8_t* rgb) {
            for (int j = 0; j < width; ++j) {
                rgb[3 * j] = static_cast<uint8_t>(image(row, j).r);
                rgb[3 * j + 1] = static_cast<uint8_t>(image(row, j).g);
                rgb[3 * j + 2] = static_cast<uint8_t>(image(row, j).b);
            }
        });
        // Rounds 3 x width up to a multiple of 4: width 1 gives 4, width 2 gives 8, widths 3 and 4
        // give 12.
        const std::size_t stride = (3 * width + 3) / 4 * 4;
        ASSERT_EQ(bytes.size(), 54 + 2 * stride);
        // Starts as zeros, so each field not set below, such as the compression, must be zero in
        // the written file; 54 is the 14-byte file header plus the 40-byte info header.
        std::vector<uint8_t> header(54, 0);
        header[0] = 'B';
        header[1] = 'M';
        test_support::put_le(header, 2, static_cast<uint32_t>(bytes.size()), 4);
        test_support::put_le(header, 10, 54, 4);
        test_support::put_le(header, 14, 40, 4);
        test_support::put_le(header, 18, width, 4);
        test_support::put_le(header, 22, 2, 4);
        test_support::put_le(header, 26, 1, 2);
        test_support::put_le(header, 28, 24, 2);
        test_support::put_le(header, 34, static_cast<uint32_t>(2 * stride), 4);
        // Only the low two bytes of each 4-byte resolution are copied, so the upper two must still
        // be zero.
        header[38] = bytes[38];  // resolution: any
        header[39] = bytes[39];
        header[42] = bytes[42];
        header[43] = bytes[43];
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 54), header);
        const auto rows = test_support::stored_rows_24(image, false);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), rows) << width;
    }
}

TEST(Bmp, WriterRefusesSizesTheFormatCannotHold) {
    // Counts row requests: a refused size has to be turned away before any row is asked for.
    int calls = 0;
    const auto count = [&](int, uint8_t*) { ++calls; };
    EXPECT_TRUE(write_bmp(0, 5, count).empty());
    EXPECT_TRUE(write_bmp(5, -1, count).empty());
    // 120000 bytes a row x 40000 rows is more than the 32-bit size fields can say.
    EXPECT_TRUE(write_bmp(40000, 40000, count).empty());
    EXPECT_EQ(calls, 0);
}

}  // namespace
