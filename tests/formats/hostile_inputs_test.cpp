// Damaged and hostile PNG, JPEG and TIFF files: each ends with status 1, one line
// saying why on standard output, the usual report, and no output file. Sizes are
// refused before anything is allocated, so none of these takes memory or time.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_builder.h"
#include "support/file_builders.h"
#include "support/magick.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::build_grey_tiff;
using test_support::build_png;
using test_support::kTiffDirectoryOffset;
using test_support::put_le;
using test_support::shell_output;
using test_support::TempDir;
using Bytes = std::vector<uint8_t>;

struct Hostile {
    std::string name;
    Bytes bytes;
    std::string reason;  // the reason line holds this
};

// ImageMagick picks the format to write from the extension in `name`, and `options` stand between
// its built-in rose picture and the output path. The file goes into `dir` and comes back as bytes,
// ready to be damaged in memory.
Bytes magick_file(const TempDir& dir, const std::string& options, const std::string& name) {
    const std::string path = dir.file(name);
    // For floating-point TIFF ImageMagick complains of a tag it cannot set, yet writes
    // the file: what counts is that it is there.
    shell_output("convert rose: " + options + " '" + path + "' 2>/dev/null || test -s '" + path +
                 "'");
    return test_support::read_bytes(path);
}

// Takes its bytes by value, so the caller's intact file stays whole for the next case. The minimum
// matters because resize() would pad a shorter file with zeros: 60 bytes cut at 100 stay 60.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// XOR with 0x5A turns over four bits, so the byte changes whatever it held. at() throws when the
// offset lies past the end instead of writing there.
Bytes flipped(Bytes bytes, std::size_t at) {
    bytes.at(at) ^= 0x5A;
    return bytes;
}

// Offset of the first chunk of `type` in a PNG.
std::size_t chunk_at(const Bytes& png, const std::string& type) {
    // Starts behind the 8-byte signature. The condition leaves room for the four length and four
    // type bytes read below, so a file that ends inside a chunk header ends the loop.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type) return at;
        // Length, type and checksum take 12 bytes around the data: IHDR with its 13 bytes of data
        // leads from 8 to 33.
        at += 12 + length;
    }
    // Offset 0 can stand for "not found" because the signature is there and no chunk can be.
    return 0;
}

// Offset of the JPEG marker 0xFF `code`.
std::size_t marker_at(const Bytes& jpeg, uint8_t code) {
    // A plain byte scan that does not step from segment to segment, so the first such pair counts
    // wherever it stands. Writing at + 1 < size, not at < size - 1, keeps an empty file from
    // wrapping round.
    for (std::size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == code) return at;
    return 0;
}

std::vector<Hostile> png_cases(const TempDir& dir) {
    const Bytes good = magick_file(dir, "", "good.png");
    const std::size_t idat = chunk_at(good, "IDAT");
    const std::size_t iend = chunk_at(good, "IEND");
    // The chunk's big-endian length, needed to reach the checksum behind the data.
    const uint32_t idat_length =
        good[idat] << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3];
    // A few hundred bytes of deflated zeros declaring 100000 x 100000 pixels.
    const Bytes zeros(200000, 0);
    // The offsets follow from the chunk layout. Cutting at 20 leaves the header's width but not
    // its height; 29 is 8 + 4 + 4 + 13, the first byte of the IHDR checksum; idat + 8 + length + 3
    // is the last byte of the IDAT checksum. The 200000 zeros fill less than two of the bomb's
    // rows of 100001 bytes. Twenty bytes are four rows of a filter byte and four pixels, so the
    // palette case lacks nothing but its palette.
    return {
        {"PNG signature only", cut(good, 8), "file ends early"},
        {"PNG cut in the header", cut(good, 20), "file ends early"},
        {"PNG cut in the image data", cut(good, idat + 100), "file ends early"},
        {"PNG cut before its end chunk", cut(good, iend), "file ends early"},
        {"PNG header checksum wrong", flipped(good, 29), "CRC error"},
        {"PNG image data checksum wrong", flipped(good, idat + 8 + idat_length + 3), "CRC error"},
        {"PNG image data damaged", flipped(good, idat + 20), ""},
        {"PNG zlib bomb", build_png(100000, 100000, 8, 0, {}, zeros),
         "image data too short for a 100000 x 100000 picture"},
        {"PNG 2 billion wide", build_png(2000000000, 1, 8, 0, {}, zeros), "width exceeds"},
        {"PNG bit depth 3", build_png(4, 4, 3, 0, {}, Bytes(20, 0)), "bit depth"},
        {"PNG palette without PLTE", build_png(4, 4, 8, 3, {}, Bytes(20, 0)), "PLTE"},
    };
}

std::vector<Hostile> jpeg_cases(const TempDir& dir) {
    const Bytes good = magick_file(dir, "", "good.jpg");
    const std::size_t sos = marker_at(good, 0xDA);
    const std::size_t sof = marker_at(good, 0xC0);
    // Height and width stand 5 and 7 bytes behind the start of the frame marker, after the marker,
    // the segment length and the sample precision. JPEG stores them high byte first, so the
    // little-endian helper gets the value with its bytes swapped: 0xE8FD is written as FD E8,
    // which is 65000.
    Bytes huge = good;                 // 65000 x 65000 declared in a few kilobytes
    put_le(huge, sof + 5, 0xE8FD, 2);  // big-endian 65000 both ways
    put_le(huge, sof + 7, 0xE8FD, 2);
    // The scan marker is overwritten, not the frame marker: the true frame header stays, and a
    // second one of another kind turns up where the scan should begin.
    Bytes bad_marker = good;
    bad_marker[sos + 1] = 0xC3;  // lossless, which this library does not decode
    // Three bytes are the start marker and the first byte of the next one. sos + 2 ends the file
    // right behind the scan marker, before its length; the midpoint of sos and the file size falls
    // in the coded data; the last two bytes are the end marker.
    return {
        {"JPEG start marker only", cut(good, 3), ""},
        {"JPEG cut in the tables", cut(good, sos / 2), ""},
        {"JPEG cut before the scan", cut(good, sos + 2), ""},
        {"JPEG cut in the scan", cut(good, (sos + good.size()) / 2), "Premature end of JPEG file"},
        {"JPEG without its end marker", cut(good, good.size() - 2), "Premature end of JPEG file"},
        {"JPEG of 65000 x 65000 in a few kilobytes", huge,
         "image data too short for a 65000 x 65000 picture"},
        {"JPEG unsupported process", bad_marker, ""},
    };
}

// A compressed TIFF whose first strip or tile lost its second half: libtiff hands the
// codec only the bytes the directory counts, as if the file had been cut there.
Bytes tiff_cut_short(const TempDir& dir, const std::string& options, const std::string& name) {
    Bytes tiff = magick_file(dir, options, name);
    // Tag 322 is the tile width, which a file in strips does not have. It decides whether the byte
    // counts are under 325 (tiles) or 279 (strips).
    const bool tiled = test_support::tiff_values(tiff, 322).count != 0;
    const auto counts = test_support::tiff_values(tiff, tiled ? 325 : 279);
    // Changes the count alone: data, offsets and file size stay as they were, so a first strip of
    // 1000 bytes is read as 500.
    test_support::set_tiff_value(tiff, counts, 0, test_support::tiff_value(tiff, counts, 0) / 2);
    return tiff;
}

std::vector<Hostile> tiff_cases(const TempDir& dir) {
    const Bytes good = magick_file(dir, "-compress lzw", "good.tif");
    const Bytes strip(100, 7);
    // Bytes 4 to 7 of the header hold the first directory's offset, read here low byte first, so
    // the file must be in little-endian order. Cutting 30 bytes behind it leaves the entry count
    // (2 bytes), two entries of 12 and 4 bytes of the third.
    const std::size_t directory = good[4] | good[5] << 8 | good[6] << 16 | good[7] << 24;
    // The 100 bytes in `strip` are exactly a 10 x 10 picture at one byte a pixel, so the 10 x 10
    // cases fail for their altered offsets and not for missing data.
    return {
        {"TIFF header only", cut(good, 8), ""},
        {"TIFF cut in the strips", cut(good, good.size() / 2), ""},
        {"TIFF cut in the directory", cut(good, directory + 30), ""},
        {"TIFF of 100000 x 100000 in 200 bytes", build_grey_tiff(100000, 100000, strip),
         "image data too short for a 100000 x 100000 picture"},
        {"TIFF strip past the end", build_grey_tiff(10, 10, strip, 5000), "past the end"},
        {"TIFF directory loop", build_grey_tiff(10, 10, strip, 0, kTiffDirectoryOffset),
         "TIFF directories loop"},
        {"TIFF 32-bit floating-point samples",
         magick_file(dir, "-define quantum:format=floating-point -depth 32", "float.tif"),
         "32-bit floating-point samples are not supported"},
        {"TIFF 32-bit integer samples", magick_file(dir, "-depth 32", "int32.tif"),
         "32-bit samples are not supported"},
        {"TIFF Lab", magick_file(dir, "-colorspace Lab", "lab.tif"),
         "Lab TIFF files are not supported"},
        {"TIFF JPEG strip cut short", tiff_cut_short(dir, "-compress jpeg", "js.tif"),
         "Premature end of JPEG file"},
        {"TIFF JPEG YCbCr strip cut short",
         tiff_cut_short(dir, "-compress jpeg -colorspace YCbCr", "jy.tif"),
         "Premature end of JPEG file"},
        {"TIFF JPEG tile cut short",
         tiff_cut_short(dir, "-compress jpeg -define tiff:tile-geometry=32x32", "jt.tif"),
         "Premature end of JPEG file"},
        {"TIFF JPEG YCbCr tile cut short",
         tiff_cut_short(dir, "-compress jpeg -colorspace YCbCr -define tiff:tile-geometry=32x32",
                        "jyt.tif"),
         "Premature end of JPEG file"},
        {"TIFF CCITT G4 strip cut short",
         tiff_cut_short(dir, "-resize 300% -monochrome -compress Group4", "g4.tif"), "EOF"},
        {"TIFF CCITT G3 strip cut short",
         tiff_cut_short(dir, "-resize 300% -monochrome -compress Fax", "g3.tif"), "damaged"},
    };
}

void expect_refused(const std::vector<Hostile>& cases) {
    TempDir dir;
    // One output path serves all cases, which is why it is removed at the end of each round: a
    // file left by one case would otherwise fail the next as well.
    const std::string out = dir.file("out.bmp");
    int k = 0;
    for (const Hostile& h : cases) {
        // The names hostile0, hostile1 and so on have no extension, so the tool has nothing but
        // the content to tell the format by.
        const std::string path = dir.file("hostile" + std::to_string(k++));
        test_support::write_bytes(path, h.bytes);
        const auto result = test_support::run_tool({path, out, "--gray-world"});
        EXPECT_EQ(result.status, 1) << h.name;
        // One line of plain words on standard error, holding the expected reason, then the
        // report.
        const auto said = test_support::split_reason(result.err);
        // The report is compared whole, path included, while the reason need only contain the
        // expected words.
        EXPECT_EQ(said.rest, test_support::error_report("Error reading file " + path)) << h.name;
        EXPECT_NE(said.reason.find(h.reason), std::string::npos) << h.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << h.name;
        EXPECT_FALSE(fs::exists(out)) << h.name;
        // Does nothing, and throws nothing, when the file is not there, which is the expected
        // case.
        fs::remove(out);
    }
}

TEST(HostileInputs, PngEachRefusedWithAReason) {
    TempDir dir;
    expect_refused(png_cases(dir));
}

TEST(HostileInputs, JpegEachRefusedWithAReason) {
    TempDir dir;
    expect_refused(jpeg_cases(dir));
}

TEST(HostileInputs, TiffEachRefusedWithAReason) {
    TempDir dir;
    expect_refused(tiff_cases(dir));
}

TEST(HostileInputs, OtherContentAndMissingFilesSayWhy) {
    TempDir dir;
    test_support::write_bytes(dir.file("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    // The first element spells out std::pair so that the list has a type; the others convert to
    // it. The missing file is one that was not written, and the directory is the temporary one
    // itself.
    for (const auto& [path, reason] :
         {std::pair{dir.file("text.bmp"), "not a BMP, PNG, JPEG or TIFF file"},
          {dir.file("missing.png"), "No such file or directory"},
          {dir.path().string(), "Is a directory"}}) {
        const auto result = test_support::run_tool({path, dir.file("out.bmp"), "--gray-world"});
        EXPECT_EQ(result.status, 1) << path;
        EXPECT_EQ(result.out, "");
        // Here the whole of standard error is known, so it is compared exactly, prefix and line
        // ends included.
        EXPECT_EQ(result.err, "trichrome: " + std::string(reason) + "\n" +
                                  test_support::error_report("Error reading file " + path));
    }
}

// The builders' files are read when intact, so the table breaks what it says.
TEST(HostileInputs, TheBuiltFilesAreValidWhenIntact) {
    // The same builders as in the tables, with data that fits: 100 bytes for 10 x 10, and two PNG
    // rows that each start with filter byte 0 before their four pixels.
    for (const Bytes& bytes : {build_grey_tiff(10, 10, Bytes(100, 7)),
                               build_png(4, 2, 8, 0, {}, Bytes{0, 1, 2, 3, 4, 0, 5, 6, 7, 8})}) {
        Image image;
        std::string reason;
        EXPECT_TRUE(decode_image(bytes.data(), bytes.size(), image, reason)) << reason;
    }
}

}  // namespace
