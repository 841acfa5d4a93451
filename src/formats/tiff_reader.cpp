#include "tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture_size.h"
#include "pixel_bytes.h"
#include "sample_levels.h"

namespace {

// No single allocation inside libtiff may exceed this (tag arrays, codec buffers).
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{512} << 20;
// The strongest expansion of the accepted codecs: PackBits 64, Deflate 1032, LZW
// below 4096 (a 12-bit code stands for at most 4094 bytes), JPEG one bit per 8 x 8
// block. Stored data shorter than 1/4096 of the samples cannot fill the picture.
constexpr uint64_t kMaxExpansion = 4096;
// More samples per pixel than any accepted layout uses with its extra channels.
constexpr uint16_t kMaxSamplesPerPixel = 16;
constexpr const char* kDamagedData = "damaged image data";

// The file in memory and what libtiff said about it.
struct Source {
    const uint8_t* data;
    std::size_t size;
    uint64_t at;
    std::string error;
    // Set while strips and tiles are decoded: a warning then comes from a codec that
    // met damaged data and filled in what it lacked (libjpeg's "Premature end of JPEG
    // file", a fax line of the wrong length), so it is kept as the reason to refuse.
    bool decoding = false;
    std::string data_warning;
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t count) {
    auto* s = static_cast<Source*>(handle);
    if (count <= 0 || s->at >= s->size) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), s->size - s->at);
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->at;
    if (whence == SEEK_END) base = s->size;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    s->at = base + offset;
    return s->at;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return static_cast<Source*>(handle)->size; }

// libtiff reads strips straight from the bytes it is given, with its own range checks.
int map_proc(thandle_t handle, void** base, toff_t* size) {
    auto* s = static_cast<Source*>(handle);
    *base = const_cast<uint8_t*>(s->data);
    *size = s->size;
    return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// The first error stands: later ones are usually its consequences.
int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* s = static_cast<Source*>(user);
    if (s->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        s->error = text;
    }
    return 1;
}

// Warnings while the directory is read (unknown tags and the like) change no pixel.
int on_warning(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* s = static_cast<Source*>(user);
    if (s->decoding && s->data_warning.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        s->data_warning = text;
    }
    return 1;
}

// The directories as the file lays them out, read without libtiff, which keeps no
// trace of what it refused; every step stays inside the file.
struct RawTiff {
    const uint8_t* data;
    std::size_t size;
    bool little;
    bool big;

    RawTiff(const uint8_t* bytes, std::size_t length)
        : data(bytes), size(length), little(bytes[0] == 'I'), big(bytes[little ? 2 : 3] == 43) {}
    int word() const { return big ? 8 : 4; }
    int count_size() const { return big ? 8 : 2; }
    uint64_t entry_size() const { return big ? 20 : 12; }
    uint64_t get(uint64_t at, int bytes) const {
        uint64_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v |= static_cast<uint64_t>(data[at + k]) << 8 * (little ? k : bytes - 1 - k);
        return v;
    }
    // The offset of the first directory; 0 (none) when the header is cut short.
    uint64_t first() const { return size < (big ? 16u : 8u) ? 0 : get(big ? 8 : 4, word()); }
    // The number of entries of the directory at `at`, when it lies inside the file.
    bool entries(uint64_t at, uint64_t& count) const {
        if (at == 0 || at > size - count_size()) return false;
        count = get(at, count_size());
        return count <= (size - at - count_size()) / entry_size();
    }
};

// Whether the chain of directories comes back to one it has passed. Only the first
// image is read, but a file whose directories loop is damaged. Each step moves to a
// directory not yet seen inside the file, so the walk ends.
bool directories_loop(const RawTiff& raw) {
    uint64_t at = raw.first();
    uint64_t count = 0;
    std::vector<uint64_t> seen;
    while (raw.entries(at, count)) {
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) return true;
        seen.push_back(at);
        const uint64_t link = at + raw.count_size() + count * raw.entry_size();
        if (link > raw.size - raw.word()) return false;
        at = raw.get(link, raw.word());
    }
    return false;
}

// Whether the first directory has an entry for `tag`, whatever libtiff made of it.
bool first_directory_has(const RawTiff& raw, uint16_t tag) {
    const uint64_t at = raw.first();
    uint64_t count = 0;
    if (!raw.entries(at, count)) return false;
    for (uint64_t k = 0; k < count; ++k)
        if (raw.get(at + raw.count_size() + k * raw.entry_size(), 2) == tag) return true;
    return false;
}

struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    ColourModel model = ColourModel::GREY;
    int channels = 1;  // samples per pixel that give colour
};

bool fail(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

bool read_layout(TIFF* tif, Layout& l, std::string& reason) {
    uint16_t format = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        return fail(reason, "TIFF image without a width or height");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        return fail(reason, "TIFF image without a photometric interpretation");

    const std::string bits = std::to_string(l.bits) + "-bit";
    if (format == SAMPLEFORMAT_IEEEFP)
        return fail(reason, bits + " floating-point samples are not supported");
    if (format == SAMPLEFORMAT_INT) return fail(reason, "signed samples are not supported");
    if (format != SAMPLEFORMAT_UINT)
        return fail(reason, "TIFF sample format " + std::to_string(format) + " is not supported");
    if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16)
        return fail(reason, bits + " samples are not supported");
    if (l.samples == 0 || l.samples > kMaxSamplesPerPixel)
        return fail(reason, std::to_string(l.samples) + " samples per pixel are not supported");

    switch (l.compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_JPEG:
            break;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            // Fax coding holds black-and-white pictures only.
            if (l.bits != 1 || l.samples != 1)
                return fail(reason, "CCITT-compressed TIFF images must have 1-bit samples");
            break;
        default:
            return fail(reason,
                        "TIFF compression " + std::to_string(l.compression) + " is not supported");
    }

    switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
            l.model = ColourModel::GREY;
            break;
        case PHOTOMETRIC_MINISWHITE:
            l.model = ColourModel::GREY_INVERTED;
            break;
        case PHOTOMETRIC_PALETTE:
            l.model = ColourModel::PALETTE;
            break;
        case PHOTOMETRIC_RGB:
            l.model = ColourModel::RGB;
            break;
        case PHOTOMETRIC_YCBCR:
            if (l.compression != COMPRESSION_JPEG)
                return fail(reason, "YCbCr TIFF files are supported with JPEG compression only");
            // libjpeg turns the samples into RGB while it decodes.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            l.model = ColourModel::RGB;
            break;
        case PHOTOMETRIC_SEPARATED: {
            uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK || l.samples < 4)
                return fail(reason, "TIFF files of inks other than CMYK are not supported");
            l.model = ColourModel::CMYK;
            break;
        }
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
            return fail(reason, "Lab TIFF files are not supported");
        default:
            return fail(reason, "TIFF photometric interpretation " + std::to_string(l.photometric) +
                                    " is not supported");
    }
    l.channels = l.model == ColourModel::RGB ? 3 : l.model == ColourModel::CMYK ? 4 : 1;
    if (l.samples < l.channels) return fail(reason, "RGB TIFF image with fewer than 3 samples");
    return true;
}

// XResolution and YResolution in their unit: inches when the file names none, as the
// format says, but none when it names one libtiff refused (an unknown unit).
std::optional<Resolution> read_resolution(TIFF* tif, const RawTiff& raw) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y))
        return std::nullopt;
    if (!TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) &&
        first_directory_has(raw, TIFFTAG_RESOLUTIONUNIT))
        return std::nullopt;
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return std::nullopt;
    return stated_resolution(x, y, unit == RESUNIT_INCH ? 1 : kInchesPerCentimetre);
}

// The colour map as 8-bit triples. Entries are 16-bit, and writers scale 8-bit levels
// either by 257 (255 -> 65535) or by 256 (255 -> 65280): the high byte gives the level
// back exactly for both. Maps whose entries all lie below 256 were written with 8-bit
// values by old programs and are taken as such.
bool read_palette(TIFF* tif, int bits, std::vector<uint8_t>& palette, std::string& reason) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
        return fail(reason, "palette TIFF image without a colour map");
    const std::size_t entries = std::size_t{1} << bits;
    bool eight = true;
    for (std::size_t k = 0; k < entries; ++k)
        if (red[k] > 255 || green[k] > 255 || blue[k] > 255) eight = false;
    const int shift = eight ? 0 : 8;
    palette.resize(3 * entries);
    for (std::size_t k = 0; k < entries; ++k) {
        palette[3 * k] = static_cast<uint8_t>(red[k] >> shift);
        palette[3 * k + 1] = static_cast<uint8_t>(green[k] >> shift);
        palette[3 * k + 2] = static_cast<uint8_t>(blue[k] >> shift);
    }
    return true;
}

// Together the strips or tiles must be able to hold the picture at the strongest
// expansion a codec allows (their stated sizes, at most the file's), and each must
// lie inside the file.
bool check_stored_data(TIFF* tif, const Layout& l, std::size_t size, std::string& reason) {
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t stored = 0;
    uint32_t outside = count;  // the first strip or tile not inside the file
    for (uint32_t k = 0; k < count; ++k) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, k, &failed);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, k, &failed);
        if (failed) return fail(reason, "damaged strip or tile table");
        if (offset > size || bytes > size - offset) outside = std::min(outside, k);
        stored += bytes;
    }
    stored = std::min<uint64_t>(stored, size);
    const uint64_t row_bits = uint64_t{l.width} * l.samples * l.bits;
    const uint64_t raw = (row_bits + 7) / 8 * l.height;
    const uint64_t expansion = l.compression == COMPRESSION_NONE ? 1 : kMaxExpansion;
    // Fax coding spends at least one bit on a row, however wide: a blank page of any
    // width takes a bit a row.
    const bool fax =
        l.compression == COMPRESSION_CCITTRLE || l.compression == COMPRESSION_CCITTRLEW ||
        l.compression == COMPRESSION_CCITTFAX3 || l.compression == COMPRESSION_CCITTFAX4;
    if (fax ? l.height > 8 * stored : raw > expansion * stored)
        return fail(reason, "image data too short for a " + std::to_string(l.width) + " x " +
                                std::to_string(l.height) + " picture");
    if (outside < count)
        return fail(reason, std::string(tiled ? "tile " : "strip ") + std::to_string(outside) +
                                " lies past the end of the file");
    return true;
}

// What read_pixels holds beside the picture: a band of raw samples (one strip, or one
// row of tiles, of every plane) and a tile.
uint64_t band_bytes(TIFF* tif, const Layout& l) {
    const uint64_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    if (!TIFFIsTiled(tif)) return TIFFStripSize64(tif) * planes;
    uint32_t tile_width = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    const uint64_t across = tile_width == 0 ? 1 : (uint64_t{l.width} + tile_width - 1) / tile_width;
    return TIFFTileSize64(tif) * (across * planes + 1);
}

// Decodes the picture band by band: a band is one strip, or one row of tiles, of every
// plane that gives colour, laid out as rows of `band_row` bytes.
bool read_pixels(TIFF* tif, const Layout& l, const std::vector<uint8_t>& palette,
                 Matrix<Pixel>& image, Matrix<Pixel>* deep, std::string& reason) {
    const bool tiled = TIFFIsTiled(tif);
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    uint32_t unit_width = l.width;
    uint32_t unit_height = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &unit_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit_height);
        if (unit_width == 0 || unit_height == 0) return fail(reason, "tiles of no size");
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit_height);
        if (unit_height == 0) return fail(reason, "strips of no rows");
        unit_height = std::min(unit_height, l.height);
    }
    const int unit_samples = separate ? 1 : l.samples;
    const int planes = separate ? l.channels : 1;
    const uint64_t unit_row = (uint64_t{unit_width} * unit_samples * l.bits + 7) / 8;
    const uint64_t across = tiled ? (uint64_t{l.width} + unit_width - 1) / unit_width : 1;
    const uint64_t band_row = across * unit_row;
    const uint64_t plane_bytes = band_row * unit_height;
    const uint64_t unit_bytes = unit_row * unit_height;
    const uint64_t raw = (uint64_t{l.width} * l.samples * l.bits + 7) / 8 * l.height;
    // A tile may be larger than the picture, but not absurdly so.
    if (plane_bytes * planes > 4 * raw + (16 << 20))
        return fail(reason, "tiles far larger than the picture");
    if (unit_bytes != (tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)))
        return fail(reason, "strip or tile size does not match the layout");

    Source& source = *static_cast<Source*>(TIFFClientdata(tif));
    source.decoding = true;
    std::vector<uint8_t> band(plane_bytes * planes);
    std::vector<uint8_t> unit(tiled ? unit_bytes : 0);
    std::vector<uint16_t> samples(std::size_t{l.width} * (separate ? l.channels : l.samples));
    std::vector<uint16_t> plane_samples(separate ? l.width : 0);
    std::vector<uint8_t> rgb(std::size_t{l.width} * 3);
    const std::size_t width = l.width;

    for (uint32_t top = 0; top < l.height; top += unit_height) {
        const uint32_t rows = std::min(unit_height, l.height - top);
        for (int p = 0; p < planes; ++p) {
            uint8_t* plane = band.data() + p * plane_bytes;
            for (uint64_t t = 0; t < across; ++t) {
                const uint32_t x = static_cast<uint32_t>(t * unit_width);
                const uint16_t s = static_cast<uint16_t>(p);
                // A strip is decoded straight into the band, a tile through its buffer.
                uint8_t* target = tiled ? unit.data() : plane;
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, top, 0, s), target,
                                                static_cast<tmsize_t>(unit_bytes))
                          : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, s), target,
                                                 static_cast<tmsize_t>(unit_bytes));
                const uint64_t needed = tiled ? unit_bytes : rows * unit_row;
                if (got < 0 || static_cast<uint64_t>(got) < needed)
                    return fail(reason, kDamagedData);
                if (!source.data_warning.empty()) return fail(reason, source.data_warning);
                if (tiled)
                    for (uint32_t r = 0; r < rows; ++r)
                        std::memcpy(plane + r * band_row + t * unit_row, unit.data() + r * unit_row,
                                    unit_row);
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            if (separate) {
                for (int p = 0; p < planes; ++p) {
                    unpack_samples(band.data() + p * plane_bytes + r * band_row, width, l.bits,
                                   true, plane_samples.data());
                    for (std::size_t j = 0; j < width; ++j)
                        samples[j * planes + p] = plane_samples[j];
                }
            } else {
                unpack_samples(band.data() + r * band_row, width * l.samples, l.bits, true,
                               samples.data());
            }
            samples_to_rgb(samples.data(), width, separate ? planes : l.samples, l.bits, l.model,
                           reinterpret_cast<const uint8_t(*)[3]>(palette.data()), rgb.data());
            bytes_to_channels(rgb.data(), 3 * width, image.row_data(static_cast<int>(top + r)));
            if (deep != nullptr)
                samples_to_deep(samples.data(), width, separate ? planes : l.samples, l.model,
                                deep->row_data(static_cast<int>(top + r)));
        }
    }
    return true;
}

}  // namespace

bool read_tiff(const uint8_t* data, std::size_t size, Matrix<Pixel>& image,
               std::optional<Resolution>& resolution, std::string& reason, Matrix<Pixel>* deep) {
    image = Matrix<Pixel>();
    resolution.reset();
    if (deep != nullptr) *deep = Matrix<Pixel>();
    // Some paths inside libtiff report through the process-wide handlers.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    Source source{data, size, 0, {}, false, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return fail(reason, "out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &source);
    TIFF* tif = TIFFClientOpenExt("input", "r", &source, read_proc, write_proc, seek_proc,
                                  close_proc, size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr)
        return fail(reason, source.error.empty() ? "damaged TIFF header" : source.error);

    Layout layout;
    std::vector<uint8_t> palette;
    const RawTiff raw(data, size);
    bool ok = !directories_loop(raw) || fail(reason, "TIFF directories loop");
    ok = ok && read_layout(tif, layout, reason);
    if (ok && layout.model == ColourModel::PALETTE)
        ok = read_palette(tif, layout.bits, palette, reason);
    ok = ok && check_stored_data(tif, layout, size, reason) &&
         allocate_picture(layout.width, layout.height, image, reason, band_bytes(tif, layout));
    // Samples of 16 bits are kept as they are beside the picture's levels when asked for.
    Matrix<Pixel>* samples_kept =
        layout.bits == 16 && layout.model != ColourModel::PALETTE ? deep : nullptr;
    ok = ok && (samples_kept == nullptr ||
                allocate_second_picture(layout.width, layout.height, *samples_kept, reason));
    ok = ok && read_pixels(tif, layout, palette, image, samples_kept, reason);
    // What libtiff said is more precise than a bare "damaged".
    if (!ok && (reason.empty() || reason == kDamagedData) && !source.error.empty())
        reason = source.error;
    if (!ok && reason.empty()) reason = "damaged TIFF file";
    if (ok) resolution = read_resolution(tif, raw);
    TIFFClose(tif);
    if (!ok) image = Matrix<Pixel>();
    if (!ok && deep != nullptr) *deep = Matrix<Pixel>();
    return ok;
}
