// Oracle: the filter over the whole image at once, over 8-bit images of 1 to 41 rows
// in bands of 1 to 16; pinned by BandedFilter.SameAsTheWholeImage.
#include "banded_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Rows a band, or 0 when the picture goes to the filter whole: too short for bands
// of `band_rows` (0: about 16 MiB, and at least 8 x radius rows so that the rows
// filtered twice stay a small share) with their margins, or a radius bands cannot take.
int rows_per_band(int n, int m, int radius, int band_rows) {
    if (band_rows == 0 && m > 0) {
        const long long by_size = (16LL << 20) / (static_cast<long long>(sizeof(Pixel)) * m);
        band_rows = static_cast<int>(
            std::clamp(std::max(by_size, 8LL * radius), 1LL, static_cast<long long>(INT32_MAX)));
    }
    if (radius < 0 || band_rows < radius || band_rows < 1 ||
        n <= static_cast<long long>(band_rows) + radius || m <= 0)
        return 0;
    return band_rows;
}

}  // namespace

Image filter_in_bands(Image src, int radius, const std::function<Image(const Image&)>& filter,
                      int band_rows) {
    const int n = src.n_rows, m = src.n_cols;
    band_rows = rows_per_band(n, m, radius, band_rows);
    if (band_rows == 0 || !src.is_contiguous()) return filter(src);
    const std::size_t row_bytes = sizeof(Pixel) * static_cast<std::size_t>(m);
    // Each source row is read before any result row overwrites it: results only ever
    // reach rows the bands have read past.
    filter_rows_in_bands(
        n, m, radius, filter,
        [&](int row, Pixel* pixels) { std::memcpy(pixels, src.row_data(row), row_bytes); },
        [&](int row, Pixel* pixels) { std::memcpy(src.row_data(row), pixels, row_bytes); },
        band_rows);
    return src;
}

void filter_rows_in_bands(int n, int m, int radius,
                          const std::function<Image(const Image&)>& filter, const PictureRow& read,
                          const PictureRow& write, int band_rows) {
    band_rows = rows_per_band(n, m, radius, band_rows);
    if (band_rows == 0) {
        Image whole(n, m);
        for (int i = 0; i < n; ++i) read(i, whole.row_data(i));
        Image out = filter(whole);
        for (int i = 0; i < n; ++i) write(i, out.is_view() ? &out(i, 0) : out.row_data(i));
        return;
    }
    const std::size_t row_bytes = sizeof(Pixel) * static_cast<std::size_t>(m);

    // The source rows just above the current band (read for the band before).
    std::vector<Pixel> above(static_cast<std::size_t>(radius) * m);
    Image part;  // the band with its rows around; every row is overwritten for each band
    for (int a = 0; a < n;) {
        const int b = std::min(n, a + band_rows);
        const int top = std::max(0, a - radius), bottom = std::min(n, b + radius);
        if (part.n_rows != bottom - top) part = Image(bottom - top, m);
        if (a > top) std::memcpy(part.row_data(0), above.data(), row_bytes * (a - top));
        for (int i = a; i < bottom; ++i) read(i, part.row_data(i - top));
        Image out = filter(part);
        // The next band's rows above: b - radius .. b - 1, all inside this part.
        if (b < n && radius > 0)
            std::memcpy(above.data(), part.row_data(b - radius - top), row_bytes * radius);
        for (int i = a; i < b; ++i)
            write(i, out.is_view() ? &out(i - top, 0) : out.row_data(i - top));
        a = b;
    }
}
