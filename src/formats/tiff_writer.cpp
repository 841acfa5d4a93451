#include "tiff_writer.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <vector>

#include "atomic_file.h"

namespace {

// libtiff reaches the file through these, on the caller's descriptor, which stays
// open when libtiff closes its handle.
int descriptor(thandle_t handle) { return *static_cast<int*>(handle); }

tmsize_t read_proc(thandle_t handle, void* bytes, tmsize_t count) {
    return ::read(descriptor(handle), bytes, static_cast<std::size_t>(count));
}

tmsize_t write_proc(thandle_t handle, void* bytes, tmsize_t count) {
    return write_all(descriptor(handle), static_cast<const uint8_t*>(bytes),
                     static_cast<std::size_t>(count))
               ? count
               : -1;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    return static_cast<toff_t>(::lseek(descriptor(handle), static_cast<off_t>(offset), whence));
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) {
    struct stat info;
    return ::fstat(descriptor(handle), &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// Errors show in the return values; the messages are dropped, warnings too.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffGuard {
    TIFF* tiff = nullptr;
    ~TiffGuard() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

bool set_tags(TIFF* tiff, const TiffLayout& layout) {
    const bool rgb = layout.samples == 3;
    bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width)) &&
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height)) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(layout.samples)) &&
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(layout.bits)) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (ok && layout.compressed) {
        // Chosen by measurement (docs/performance.md): on the photo measured there,
        // Deflate at its fastest level beats LZW by a third in time, for a file 6 %
        // larger (how much larger depends on the picture). Strips of about
        // 8 KiB (the library's default) compress fastest.
        ok = TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
             TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1) &&
             TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else if (ok) {
        ok = TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    if (ok && layout.resolution)
        ok =
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, pixels_per_inch_figure(layout.resolution->x)) &&
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, pixels_per_inch_figure(layout.resolution->y)) &&
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    return ok && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
}

}  // namespace

bool write_tiff_to(int fd, const TiffLayout& layout, const SampleRowSource& source) {
    if (layout.width <= 0 || layout.height <= 0 || (layout.samples != 1 && layout.samples != 3) ||
        (layout.bits != 8 && layout.bits != 16))
        return false;
    const std::size_t row_bytes = static_cast<std::size_t>(layout.width) *
                                  static_cast<std::size_t>(layout.samples) *
                                  static_cast<std::size_t>(layout.bits / 8);
    // Classic TIFF addresses 4 GiB; beyond half of that (compression can expand a
    // little) the picture goes into a BigTIFF.
    const bool big = row_bytes * static_cast<std::size_t>(layout.height) > (std::size_t{1} << 31);

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    int handle = fd;
    TiffGuard guard;
    guard.tiff = TIFFClientOpenExt("output", big ? "w8" : "w", &handle, read_proc, write_proc,
                                   seek_proc, close_proc, size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (guard.tiff == nullptr || !set_tags(guard.tiff, layout)) return false;

    std::vector<uint8_t> row(row_bytes);
    for (int i = 0; i < layout.height; ++i) {
        source(i, row.data());
        if (TIFFWriteScanline(guard.tiff, row.data(), static_cast<uint32_t>(i), 0) < 0)
            return false;
    }
    if (!TIFFWriteDirectory(guard.tiff)) return false;
    return true;
}
