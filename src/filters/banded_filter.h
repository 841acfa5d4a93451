#pragma once

#include <functional>

#include "io.h"
#include "pixel.h"

// Runs `filter`, a neighbourhood filter whose output row i depends only on the source
// rows within `radius` of row i (mirrored at the top and bottom edges), over src band
// by band, and writes each band's result back into src's own storage: the result of a
// large image then needs no second image of its size, only a few bands. Each band is
// filtered together with `radius` source rows above and below it, so every output
// pixel sees the neighbourhood it sees in filter(src), and the result is exactly
// filter(src). The original rows the next band needs above it are kept aside before
// they are overwritten.
//
// filter must return an image of its input's size; its errors do not depend on the
// number of rows of an input that can mirror `radius` rows (the filters of the
// command line fail only on columns then, in the first band as on the whole image).
// src must not share its storage with anything else. Small images, views and a
// radius the image cannot mirror go to filter(src) whole (which reports any error).
// band_rows 0 picks bands of about 16 MiB, and at least 8 x radius rows so that the
// rows filtered twice stay a small share.
Image filter_in_bands(Image src, int radius, const std::function<Image(const Image&)>& filter,
                      int band_rows = 0);

// Row `row` of a picture, `pixels` holding one row of it.
using PictureRow = std::function<void(int row, Pixel* pixels)>;

// The same bands over a picture of rows x cols that is never held whole: `read` gives
// source rows in order as the bands reach them (the `radius` rows below a band again
// for the next band), never a row before the results above it are written; `write`
// takes each result row once, in order (it may change the pixels it is given, which
// are not used again).
// A picture the bands would not divide is read whole, filtered, and written.
// filter_in_bands is this with the source's own rows for both.
void filter_rows_in_bands(int rows, int cols, int radius,
                          const std::function<Image(const Image&)>& filter, const PictureRow& read,
                          const PictureRow& write, int band_rows = 0);
