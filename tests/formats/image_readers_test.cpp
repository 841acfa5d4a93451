// PNG, JPEG and TIFF input: every variant ImageMagick writes, decoded as ImageMagick
// decodes it (lossless formats exactly); the 16-bit rule at its corners; EXIF
// orientation, which turns the resolution too; detection by content whatever the name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "io.h"
#include "support/file_builders.h"
#include "support/magick.h"
#include "support/test_support.h"

namespace {

using test_support::largest_channel_difference;
using test_support::magick_image;
using test_support::shell_output;
using test_support::TempDir;
using Bytes = std::vector<uint8_t>;

// A picture with 16-bit levels (a Q16 enlargement) and an odd width, so that packed
// rows end inside a byte.
const char* const kSource = "rose: -resize 150%";

// Rows are filled in this order by brace initialisation. The pointers are not owned; the tables
// below give them string literals, which outlive the vector.
struct Variant {
    const char* name;
    const char* options;  // ImageMagick's, before the output name
    const char* file;     // output name; its prefix may choose ImageMagick's coder
    int tolerance;        // largest channel difference allowed (lossy codecs only)
};

// The reference is ImageMagick's reading of the very file it wrote, not the source picture. What a
// lossy codec drops is therefore missing on both sides, and the difference measures the decoders
// alone.
void expect_decoded_as_magick_does(const std::vector<Variant>& variants) {
    TempDir dir;
    for (const Variant& v : variants) {
        std::string file = v.file;
        // "PNG8:pt.png" splits into the coder prefix and the name pt.png. Without a colon find()
        // gives npos, and npos + 1 wraps to 0, so substr() below returns the whole name.
        const std::size_t colon = file.find(':');
        const std::string path = dir.file(file.substr(colon + 1));
        // The prefix stays outside the quotes, and the shell joins both into one argument:
        // PNG8:'/dir/pt.png'.
        const std::string target = colon == std::string::npos
                                       ? "'" + path + "'"
                                       : file.substr(0, colon + 1) + "'" + path + "'";
        shell_output(std::string("convert ") + kSource + " " + v.options + " " + target);
        const Image want = magick_image(path);
        // Without a reference picture there is nothing to compare. The assertion leaves this
        // helper, so the variants after it are not run.
        ASSERT_GT(want.n_rows, 0) << v.name;
        Image got;
        try {
            got = load_image(path);
        } catch (const Error& e) {
            // A file that cannot be loaded is recorded with its reason, and the table goes on, so
            // one run shows each variant that fails this way.
            ADD_FAILURE() << v.name << ": " << e.reason();
            continue;
        }
        const int difference = largest_channel_difference(got, want);
        // A negative difference means the sizes do not match. It needs its own check, since it
        // would pass the tolerance test below.
        EXPECT_GE(difference, 0) << v.name << ": size " << got.n_cols << " x " << got.n_rows;
        EXPECT_LE(difference, v.tolerance) << v.name;
    }
}

// The defines fix colour type and bit depth, which ImageMagick would otherwise choose itself. The
// source is 105 pixels wide, so a row takes 14 bytes at 1 bit, 27 at 2 and 53 at 4, the last byte
// partly unused each time. Interlacing makes the rows shorter still: the first of the seven passes
// has 14 pixels in a row, 2 bytes at 1 bit.
TEST(ImageReaders, PngOfEveryColourTypeAndBitDepthInterlacedOrNot) {
    expect_decoded_as_magick_does({
        {"grey 1", "-colorspace gray -define png:color-type=0 -define png:bit-depth=1", "g1.png",
         0},
        {"grey 2", "-colorspace gray -define png:color-type=0 -define png:bit-depth=2", "g2.png",
         0},
        {"grey 4", "-colorspace gray -define png:color-type=0 -define png:bit-depth=4", "g4.png",
         0},
        {"grey 8", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", "g8.png",
         0},
        {"grey 16", "-colorspace gray -define png:color-type=0 -define png:bit-depth=16", "g16.png",
         0},
        {"grey+alpha 8",
         "-alpha set -colorspace gray -define png:color-type=4 -define png:bit-depth=8", "ga8.png",
         0},
        {"grey+alpha 16",
         "-alpha set -colorspace gray -define png:color-type=4 -define png:bit-depth=16",
         "ga16.png", 0},
        {"RGB 8", "-define png:color-type=2 -define png:bit-depth=8", "rgb8.png", 0},
        {"RGB 16", "-define png:color-type=2 -define png:bit-depth=16", "rgb16.png", 0},
        {"RGBA 8", "-alpha set -define png:color-type=6 -define png:bit-depth=8", "rgba8.png", 0},
        {"RGBA 16", "-alpha set -define png:color-type=6 -define png:bit-depth=16", "rgba16.png",
         0},
        // ImageMagick writes two colours at 2 bits: the 1-bit palette is a fixture below.
        {"palette 2", "-colors 4 -define png:color-type=3 -define png:bit-depth=2", "p2.png", 0},
        {"palette 4", "-colors 16 -define png:color-type=3 -define png:bit-depth=4", "p4.png", 0},
        {"palette 8", "-colors 200 -define png:color-type=3 -define png:bit-depth=8", "p8.png", 0},
        {"palette with transparency", "-fuzz 20% -transparent white -colors 100", "PNG8:pt.png", 0},
        {"interlaced grey 1",
         "-colorspace gray -define png:color-type=0 -define png:bit-depth=1 -interlace PNG",
         "ig1.png", 0},
        {"interlaced palette 4",
         "-colors 16 -define png:color-type=3 -define png:bit-depth=4 -interlace PNG", "ip4.png",
         0},
        {"interlaced RGBA 16",
         "-alpha set -define png:color-type=6 -define png:bit-depth=16 -interlace PNG",
         "irgba16.png", 0},
    });
}

// A tolerance of 0 on a lossy format means that the inverse transform, the chroma upsampling and
// the colour conversion must all give ImageMagick's exact levels. With 2x2 sampling the 105 x 69
// picture has chroma planes of 53 x 35, so the odd last column and row are tried too. CMYK may
// differ by one level.
TEST(ImageReaders, JpegBaselineProgressiveGreyColourAndCmyk) {
    expect_decoded_as_magick_does({
        {"4:2:0", "-sampling-factor 2x2", "s420.jpg", 0},
        {"4:2:2", "-sampling-factor 2x1", "s422.jpg", 0},
        {"4:4:4", "-sampling-factor 1x1 -quality 95", "s444.jpg", 0},
        {"grey", "-colorspace gray", "g.jpg", 0},
        {"progressive", "-interlace JPEG", "p.jpg", 0},
        {"progressive grey", "-colorspace gray -interlace JPEG", "pg.jpg", 0},
        {"restart markers", "-define jpeg:restart-interval=1", "rst.jpg", 0},
        {"CMYK", "-colorspace CMYK", "cmyk.jpg", 1},
    });
}

// The layouts are chosen not to divide the 105 x 69 picture evenly. Seven rows a strip give ten
// strips, the last of 6 rows; 32 x 32 tiles make a grid of 4 by 3 covering 128 x 96, so the tiles
// at the right and bottom edges carry padding that must not show. Both polarities of grey and fax
// data are here because a missed inversion would yield a negative.
TEST(ImageReaders, TiffCompressionsLayoutsDepthsAndColourModels) {
    expect_decoded_as_magick_does({
        {"RGB 8, none", "-depth 8 -compress none", "rgb8.tif", 0},
        {"RGB 16, LZW", "-depth 16 -compress lzw", "rgb16lzw.tif", 0},
        {"RGB 16, Deflate, big-endian", "-depth 16 -compress zip -define tiff:endian=msb",
         "rgb16be.tif", 0},
        {"RGB 8, PackBits, 7 rows a strip", "-depth 8 -compress rle -define tiff:rows-per-strip=7",
         "rgb8pb.tif", 0},
        {"RGBA 8, LZW", "-alpha set -depth 8 -compress lzw", "rgba8.tif", 0},
        {"grey 8, PackBits", "-colorspace gray -depth 8 -compress rle", "g8.tif", 0},
        {"grey 16, Deflate", "-colorspace gray -depth 16 -compress zip", "g16.tif", 0},
        {"grey 1", "-colorspace gray -threshold 50% -depth 1 -compress none", "g1.tif", 0},
        {"grey 2", "-colorspace gray -depth 2", "g2.tif", 0},
        {"min-is-white 8", "-colorspace gray -depth 8 -define quantum:polarity=min-is-white",
         "w8.tif", 0},
        {"min-is-white 1",
         "-colorspace gray -threshold 50% -depth 1 -define quantum:polarity=min-is-white", "w1.tif",
         0},
        {"palette 8", "-colors 200 -type palette -depth 8 -compress lzw", "p8.tif", 0},
        {"palette 4", "-colors 16 -type palette -depth 4", "p4.tif", 0},
        {"palette 1", "-colors 2 -type palette -depth 1", "p1.tif", 0},
        {"tiles, RGB 8, LZW", "-depth 8 -compress lzw -define tiff:tile-geometry=32x32", "t8.tif",
         0},
        {"tiles, grey 16, Deflate",
         "-colorspace gray -depth 16 -compress zip -define tiff:tile-geometry=16x48", "tg16.tif",
         0},
        {"separate planes, RGB 8", "-depth 8 -interlace plane", "sep8.tif", 0},
        {"separate planes, RGBA 16, LZW", "-alpha set -depth 16 -interlace plane -compress lzw",
         "sep16.tif", 0},
        {"separate planes in tiles", "-depth 8 -interlace plane -define tiff:tile-geometry=32x32",
         "septile.tif", 0},
        {"JPEG, YCbCr", "-colorspace YCbCr -compress jpeg", "jpeg.tif", 0},
        {"JPEG, RGB", "-compress jpeg", "jpegrgb.tif", 0},
        {"JPEG, grey", "-colorspace gray -compress jpeg", "jpegg.tif", 0},
        {"BigTIFF, RGB 16, LZW", "-depth 16 -compress lzw", "TIFF64:big.tif", 0},
        {"CCITT G4, min-is-white", "-monochrome -compress Group4", "g4.tif", 0},
        {"CCITT G4, min-is-black",
         "-monochrome -compress Group4 -define quantum:polarity=min-is-black", "g4b.tif", 0},
        {"CCITT G3", "-monochrome -compress Fax", "g3.tif", 0},
        {"CMYK 8", "-colorspace CMYK", "cmyk.tif", 1},
        {"CMYK 8, LZW, 7 rows a strip",
         "-colorspace CMYK -compress lzw -define tiff:rows-per-strip=7", "cmyklzw.tif", 1},
        {"CMYK 16, separate planes", "-colorspace CMYK -depth 16 -interlace plane", "cmyk16.tif",
         1},
        {"CMYK with alpha, tiles", "-alpha set -colorspace CMYK -define tiff:tile-geometry=32x32",
         "cmyka.tif", 1},
    });
}

// CCITT RLE (modified Huffman, each row byte-aligned, no end-of-line codes), which
// ImageMagick does not write: two fixtures, one for each photometric, of 105 x 69
// pixels (rows end inside a byte) in strips of 16 rows (the last one short).
TEST(ImageReaders, CcittRleTiffAsMagickDecodesIt) {
    // The fixtures are read from the source tree. Of the 69 rows, four strips take 16 each and the
    // fifth the remaining 5.
    for (const std::string name : {"ccitt_rle_white.tif", "ccitt_rle_black.tif"}) {
        const std::string path = test_support::source_path("tests/data/" + name);
        const Image want = magick_image(path);
        // Confirms that the reference was read and is the expected picture before anything is
        // compared with it.
        ASSERT_EQ(want.n_cols, 105) << name;
        Image got;
        try {
            got = load_image(path);
        } catch (const Error& e) {
            ADD_FAILURE() << name << ": " << e.reason();
            continue;
        }
        EXPECT_EQ(largest_channel_difference(got, want), 0) << name;
    }
}

// The 16-bit rule at its corners, in both formats that carry 16-bit samples.
TEST(ImageReaders, SixteenBitSamplesBecomeRoundVTimes255Over65535) {
    TempDir dir;
    // 65535 is 255 x 257, so the rule amounts to v / 257 rounded, and the pairs stand on either
    // side of a half: 128 / 257 is 0.498 and gives 0, 129 / 257 is 0.502 and gives 1; 32767 and
    // 32768 part 127 from 128 in the same way. Keeping just the high byte would fail here, giving
    // 0 for 129 and 255 for 65406.
    const std::vector<unsigned> values = {0, 65535, 32767, 32768, 128, 129, 65406, 65407};
    const std::vector<int> levels = {0, 255, 127, 128, 0, 1, 254, 255};
    Bytes raw;
    // Each value is written high byte first, 32768 as 80 00, to agree with the MSB order given to
    // ImageMagick below.
    for (unsigned v : values)
        raw.insert(raw.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    test_support::write_bytes(dir.file("corners.gray"), raw);
    // Raw grey data has no header, so ImageMagick must be told its size (8x1), depth and byte
    // order.
    const std::string size = "-size " + std::to_string(values.size()) + "x1 -depth 16 -endian MSB";
    for (const std::string name : {"corners.png", "corners.tif"}) {
        shell_output("convert " + size + " 'gray:" + dir.file("corners.gray") +
                     "' -define png:bit-depth=16 '" + dir.file(name) + "'");
        const Image image = load_image(dir.file(name));
        // Must hold before the loop, which indexes one column for each value.
        ASSERT_EQ(image.n_cols, static_cast<int>(values.size())) << name;
        for (std::size_t k = 0; k < values.size(); ++k)
            EXPECT_EQ(image(0, static_cast<int>(k)), (Pixel{levels[k], levels[k], levels[k]}))
                << name << ": " << values[k];
    }
}

TEST(ImageReaders, PngOneBitPaletteLooksUpItsTwoColours) {
    TempDir dir;
    // 10 x 2: the second row is the first inverted; the padding bits of each row's
    // last byte are set and must not show.
    const Bytes rows = {0, 0b10110011, 0b01111111, 0, 0b01001100, 0b10111111};
    // Each row starts with filter byte 0. Ten pixels at 1 bit fill one byte and the top two bits
    // of the next, which leaves six padding bits. The six palette bytes are two RGB entries, index
    // 0 and index 1.
    test_support::write_bytes(dir.file("p1.png"),
                              test_support::build_png(10, 2, 1, 3, {200, 10, 20, 5, 6, 250}, rows));
    const Image image = load_image(dir.file("p1.png"));
    const Pixel a{200, 10, 20};
    const Pixel b{5, 6, 250};
    // The first row's bits are 10110011 and 01, highest bit first; 0 picks `a` and 1 picks `b`.
    const std::vector<Pixel> top = {b, a, b, b, a, a, b, b, a, b};
    ASSERT_EQ(image.n_cols, 10);
    ASSERT_EQ(image.n_rows, 2);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(image(0, j), top[j]) << j;
        EXPECT_EQ(image(1, j), top[j] == a ? b : a) << j;
    }
}

// The format comes from the bytes, never the name: a PNG named .bmp, a JPEG named
// .tif, a BMP named .png all load as what they are.
TEST(ImageReaders, FormatDetectionIgnoresTheFileName) {
    TempDir dir;
    // The first of each pair is the coder that ImageMagick is made to use, the second a name whose
    // extension claims another format.
    for (const auto& [format, name] : {std::pair{"PNG", "png.bmp"},
                                       {"JPEG", "jpeg.tif"},
                                       {"BMP3", "bmp.png"},
                                       {"TIFF", "tiff.jpg"}}) {
        const std::string path = dir.file(name);
        shell_output(std::string("convert ") + kSource + " " + format + ":'" + path + "'");
        Image got;
        ASSERT_NO_THROW(got = load_image(path)) << name;
        // The reference is read with the coder prefix as well, so the misleading extension does
        // not steer ImageMagick. The inner parentheses are needed: they make a std::string first,
        // where format + ":" would try to add two pointers.
        EXPECT_EQ(largest_channel_difference(got, magick_image(format + (":" + path))), 0) << name;
    }
}

// An APP1 segment stating EXIF orientation `orientation`, in either byte order.
Bytes exif_segment(int orientation, bool little) {
    // Appends the low 16 bits of `v` in the chosen order; the casts drop the rest. 0x0112 becomes
    // 12 01 in little-endian order and 01 12 in big-endian.
    auto put16 = [little](Bytes& b, unsigned v) {
        b.push_back(static_cast<uint8_t>(little ? v : v >> 8));
        b.push_back(static_cast<uint8_t>(little ? v >> 8 : v));
    };
    // Orders the two halves, and put16 then orders the bytes within each: 8 becomes 08 00 00 00 or
    // 00 00 00 08.
    auto put32 = [&](Bytes& b, unsigned v) {
        put16(b, little ? v & 0xFFFF : v >> 16);
        put16(b, little ? v >> 16 : v & 0xFFFF);
    };
    Bytes tiff = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    // The header is the byte-order mark, the number 42 and the offset of the first directory,
    // which is 8 because it follows directly.
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, 2);  // entries: a resolution unit first, then the orientation
    // An entry is tag, type (3 is a 16-bit number), count and a four-byte value field. A 16-bit
    // value fills the first two bytes of that field in either byte order, hence the value and then
    // a zero; a put32 would put it in the wrong half of a big-endian file.
    put16(tiff, 0x0128), put16(tiff, 3), put32(tiff, 1), put16(tiff, 2), put16(tiff, 0);
    put16(tiff, 0x0112), put16(tiff, 3), put32(tiff, 1), put16(tiff, orientation), put16(tiff, 0);
    // No further directory follows. The TIFF part is now 8 + 2 + 24 + 4 = 38 bytes long.
    put32(tiff, 0);
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes but not the marker: 6 + 38 + 2 = 46. It is
    // written high byte first whatever `little` says, since that concerns the TIFF part alone.
    const std::size_t length = payload.size() + 2;
    Bytes segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

// A PNG eXIf chunk holds the same TIFF structure as JPEG's APP1 segment, without its
// "Exif\0\0"; it may come before the image data or after it.
TEST(ImageReaders, PngExifOrientationIsAppliedAsViewersDo) {
    TempDir dir;
    const std::string plain = dir.file("plain.png");
    // -strip removes the profiles ImageMagick would carry along, so the orientation comes from the
    // chunk added below.
    shell_output(std::string("convert ") + kSource + " -strip '" + plain + "'");
    const Bytes bytes = test_support::read_bytes(plain);
    // In the order of the EXIF values, so that names[orientation - 1] belongs to `orientation`: 6
    // is RightTop.
    const char* const names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                 "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    // After the 8-byte signature and the 25-byte IHDR chunk, or before the 12-byte IEND.
    const std::size_t after_header = 8 + 25;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Odd orientations are little-endian here and even ones in the JPEG test, so the two tests
        // together try each orientation in both byte orders.
        const Bytes segment = exif_segment(orientation, orientation % 2 == 1);
        const Bytes chunk =
            test_support::png_chunk("eXIf", Bytes(segment.begin() + 10, segment.end()));
        // Orientations 1 to 4 get the chunk before the image data, 5 to 8 after it.
        const std::size_t at = orientation <= 4 ? after_header : bytes.size() - 12;
        Bytes turned(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        turned.insert(turned.end(), chunk.begin(), chunk.end());
        turned.insert(turned.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        // 11811 by 5906 pixels per metre (300 by 150 per inch): turned with the picture.
        const Bytes phys = test_support::png_chunk("pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x17, 0x12, 1});
        // The resolution goes in last, and its offset still holds because the first chunk was
        // inserted at or behind it.
        turned.insert(turned.begin() + after_header, phys.begin(), phys.end());
        const std::string path = dir.file("o" + std::to_string(orientation) + ".png");
        test_support::write_bytes(path, turned);
        // ImageMagick is told the orientation on the command line and turns the plain file, so the
        // reference does not depend on how it treats an eXIf chunk.
        const Image want =
            magick_image(plain, std::string("-orient ") + names[orientation - 1] + " -auto-orient");
        std::optional<Resolution> resolution;
        EXPECT_EQ(largest_channel_difference(load_image(path, &resolution), want), 0)
            << "orientation " << orientation;
        // Stops the test when no resolution was reported, before the lines below dereference it.
        ASSERT_TRUE(resolution);
        // Orientations 5 to 8 exchange rows and columns, so the 300 is expected on the other axis.
        // The margin covers rounding to whole pixels per metre, at most half of one or 0.0127 per
        // inch: 5906 x 0.0254 is 150.0124.
        EXPECT_NEAR(orientation >= 5 ? resolution->y : resolution->x, 300, 0.0128) << orientation;
        EXPECT_NEAR(orientation >= 5 ? resolution->x : resolution->y, 150, 0.0128) << orientation;
    }
}

TEST(ImageReaders, JpegExifOrientationIsAppliedAsViewersDo) {
    TempDir dir;
    const std::string plain = dir.file("plain.jpg");
    // The density is written by ImageMagick itself, with unequal figures so that an exchange of
    // the axes can be seen.
    shell_output(std::string("convert ") + kSource +
                 " -strip -units PixelsPerInch -density 300x150 '" + plain + "'");
    const Bytes bytes = test_support::read_bytes(plain);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        Bytes turned(bytes.begin(), bytes.begin() + 2);  // after SOI
        const Bytes segment = exif_segment(orientation, orientation % 2 == 0);
        // The segment goes directly behind the start marker, ahead of whatever segments
        // ImageMagick wrote, and the rest of the file follows unchanged.
        turned.insert(turned.end(), segment.begin(), segment.end());
        turned.insert(turned.end(), bytes.begin() + 2, bytes.end());
        const std::string path = dir.file("o" + std::to_string(orientation) + ".jpg");
        test_support::write_bytes(path, turned);
        std::optional<Resolution> resolution;
        const Image got = load_image(path, &resolution);
        // Unlike the PNG test, the reference comes from the altered file: ImageMagick reads the
        // orientation from the same segment.
        EXPECT_EQ(largest_channel_difference(got, magick_image(path, "-auto-orient")), 0)
            << "orientation " << orientation;
        // The sides exchanged, the figures too.
        const Resolution want = orientation >= 5 ? Resolution{150, 300} : Resolution{300, 150};
        // Compared exactly, since the file states the density per inch and no conversion from
        // metres rounds it.
        EXPECT_EQ(resolution, want) << "orientation " << orientation;
    }
}

}  // namespace

namespace {

// A TIFF colour map holds 16-bit levels. Writers scale 8-bit levels by 257 or by 256,
// and old ones wrote the 8-bit levels themselves: all three give the same colours.
TEST(ImageReaders, TiffColourMapsOfEveryConventionGiveTheWriterLevels) {
    TempDir dir;
    const std::string path = dir.file("x257.tif");
    // Levels at both ends of the range, where the conventions differ most.
    shell_output(
        "convert xc:'rgb(255,0,128)' xc:'rgb(1,254,127)' xc:'rgb(128,129,255)' "
        "xc:black xc:white +append -type palette -depth 8 '" +
        path + "'");
    // Taken from the file as ImageMagick wrote it, and used as the reference for all three
    // rewritten maps.
    const Image want = magick_image(path);
    const Bytes x257 = test_support::read_bytes(path);
    // Tag 320 is the colour map. It is located once; the copies keep the same layout, so the
    // position serves them too.
    const auto map = test_support::tiff_values(x257, 320);
    ASSERT_GT(map.count, 0u);
    // Each lambda has a type of its own, so the pair type names a plain function pointer, to which
    // lambdas without captures convert. For level 254 the map holds 65278, which is left alone,
    // becomes 65024 or becomes 254. Dividing by 257 throughout would not do for the second: 65024
    // / 257 rounds to 253.
    for (const auto& [name, written] :
         {std::pair<std::string, unsigned (*)(unsigned)>{"x 257", [](unsigned v) { return v; }},
          {"x 256", [](unsigned v) { return v / 257 * 256; }},
          {"8-bit", [](unsigned v) { return v / 257; }}}) {
        // Starts from the untouched file each time, so that one rewriting does not build on the
        // last.
        Bytes bytes = x257;
        for (uint32_t k = 0; k < map.count; ++k) {
            const uint32_t v = test_support::tiff_value(x257, map, k);
            // The divisions above are exact only for multiples of 257, so this makes sure the
            // written map has the scaling they assume.
            ASSERT_EQ(v % 257, 0u) << k;
            test_support::set_tiff_value(bytes, map, k, written(v));
        }
        const std::string file = dir.file("map.tif");
        test_support::write_bytes(file, bytes);
        EXPECT_EQ(largest_channel_difference(load_image(file), want), 0) << name;
    }
}

}  // namespace
