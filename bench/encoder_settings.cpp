// Times the lossless encoders' candidate settings on one picture, to choose the
// settings of src/formats/png_writer.cpp and src/formats/tiff_writer.cpp (figures in
// docs/performance.md). CPU time of encoding alone, the picture already in memory
// as RGB bytes; each setting twice, interleaved.
//
//   encoder_settings <picture> [<scratch directory>]

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "io.h"
#include "pixel_bytes.h"

namespace {

// Encodes one in-memory RGB picture with a series of PNG and TIFF settings and prints the CPU time
// and file size of each. The main function loads the image, packs it into a tight byte buffer, and
// hands that buffer read-only to one function per format. Each call writes a whole file, reads the
// clock, and asks for the size once the file is closed. Calls of one format share a single path,
// so each overwrites the last result.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* row(int i) const { return rgb.data() + static_cast<std::size_t>(i) * width * 3; }
};

double cpu_seconds() {
    // Counts CPU time of the whole process, so time spent waiting for the disk is left out. Only
    // the difference of two readings is used.
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void put(png_structp png, png_bytep bytes, png_size_t count) {
    std::fwrite(bytes, 1, count, static_cast<FILE*>(png_get_io_ptr(png)));
}
// The stream is stdio's own, which does its own buffering, so there is nothing to do here. With a
// null pointer instead, libpng would install its default flush.
void flush(png_structp) {}

void png_case(const Picture& p, const std::string& out, const char* name, int filter,
              int strategy) {
    FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + out);
    const double start = cpu_seconds();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, file, put, flush);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A single filter forces that filter; a mask of several lets libpng pick one for each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_compression_level(png, Z_BEST_SPEED);
    // Z_RLE looks only for repeats of the previous byte, and Z_HUFFMAN_ONLY skips match searching
    // altogether.
    png_set_compression_strategy(png, strategy);
    // Compressed data collects in 256 KiB (1 << 18) pieces, so put is called less often.
    png_set_compression_buffer_size(png, 1 << 18);
    png_write_info(png, info);
    for (int i = 0; i < p.height; ++i) png_write_row(png, p.row(i));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const double seconds = cpu_seconds() - start;
    // Closing writes out what stdio still buffers, so it must come before the size is read.
    std::fclose(file);
    std::printf("PNG  %-36s %.3f s  %5.1f MB\n", name, seconds,
                static_cast<double>(std::filesystem::file_size(out)) / 1e6);
}

void tiff_case(const Picture& p, const std::string& out, const char* name, int compression,
               int level, int strip_bytes) {
    const double start = cpu_seconds();
    TIFF* tiff = TIFFOpen(out.c_str(), "w");
    if (tiff == nullptr) throw std::runtime_error("cannot write " + out);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The codec has to be chosen before the quality and predictor tags, because libtiff defines
    // those tags only once their codec is active.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, level);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Zero takes libtiff's default, which is worked out from the width, samples and bits set
    // above. Otherwise, whole rows that fit are counted: 65536 bytes at 2000 pixels wide give
    // 65536 / 6000 = 10 rows. A row longer than the strip still gets a strip of its own.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 strip_bytes == 0 ? TIFFDefaultStripSize(tiff, 0)
                                  : std::max(1, strip_bytes / (3 * p.width)));
    std::vector<uint8_t> row(static_cast<std::size_t>(p.width) * 3);
    for (int i = 0; i < p.height; ++i) {
        std::copy(p.row(i), p.row(i) + row.size(), row.begin());  // the predictor writes here
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(i), 0);
    }
    // Closing writes the last strip and the directory, so it belongs inside the timed span.
    TIFFClose(tiff);
    const double seconds = cpu_seconds() - start;
    std::printf("TIFF %-36s %.3f s  %5.1f MB\n", name, seconds,
                static_cast<double>(std::filesystem::file_size(out)) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: encoder_settings <picture> [<scratch directory>]\n");
        return 2;
    }
    try {
        const Image image = load_image(argv[1]);
        // Columns are the width and rows the height, in the order of the struct's fields.
        Picture p{image.n_cols, image.n_rows, {}};
        p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
        channels_to_bytes(image.data(), p.rgb.size(), p.rgb.data());
        const std::string dir = argc == 3 ? argv[2] : ".";
        const std::string png = dir + "/encoder_settings.png";
        const std::string tif = dir + "/encoder_settings.tif";
        std::printf("%d x %d pixels; CPU seconds of encoding, file size\n", p.width, p.height);
        for (int round = 0; round < 2; ++round) {
            png_case(p, png, "Sub, level 1, RLE (OpenCV's)", PNG_FILTER_SUB, Z_RLE);
            png_case(p, png, "Sub, Huffman only", PNG_FILTER_SUB, Z_HUFFMAN_ONLY);
            png_case(p, png, "Up, Huffman only", PNG_FILTER_UP, Z_HUFFMAN_ONLY);
            // The mask covers None, Sub and Up, so the cost of trying them on each row is part of
            // the time.
            png_case(p, png, "None/Sub/Up by row, Huffman only", PNG_FAST_FILTERS, Z_HUFFMAN_ONLY);
            png_case(p, png, "Paeth, Huffman only", PNG_FILTER_PAETH, Z_HUFFMAN_ONLY);
            tiff_case(p, tif, "LZW, predictor, 8 KiB strips", COMPRESSION_LZW, 0, 0);
            tiff_case(p, tif, "Deflate 1, predictor, 8 KiB strips", COMPRESSION_ADOBE_DEFLATE, 1,
                      0);
            tiff_case(p, tif, "Deflate 1, predictor, 64 KiB strips", COMPRESSION_ADOBE_DEFLATE, 1,
                      1 << 16);
            tiff_case(p, tif, "Deflate 6, predictor, 8 KiB strips", COMPRESSION_ADOBE_DEFLATE, 6,
                      0);
        }
        std::filesystem::remove(png);
        std::filesystem::remove(tif);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encoder_settings: %s\n", e.what());
        return 1;
    }
    return 0;
}
