#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "io.h"
#include "pixel_rows.h"

// trunc(count x scale) as a size; raises "scale is too big" when it does not fit an int.
// A product that is not positive (or not a number) gives no pixels.
int scaled_size(double count, double scale);

// True when an interpolation by `scale` leaves an n x m grid as it is.
bool keeps_size(int n, int m, double scale);

// One output row or column of a bilinear interpolation: the grid neighbour before its
// centre and the weights of that neighbour and the next.
struct BilinearSample {
    int index;
    double near, far;
};

// Output rows (or columns) first .. first + count - 1 of an interpolation by `scale`:
// the doubled coordinate 2p + 1 mapped back to x = (2p + 1) / scale, the odd grid
// centre at or before it, and the weights, exactly as the reference loops compute
// them. Every interpolation of the tool samples through this.
std::vector<BilinearSample> bilinear_samples(double scale, int first, int count);

// One channel of an interpolated row from its blend along the rows (the grid row's
// values blended with the next one's): out[q] = TruncateToInt(blend[s.index] x s.near +
// blend[s.index + 1] x s.far) for s = samples[q], in 16 bits, for values the caller
// knows to fit.
void blend_channel_columns(const double* blend, const BilinearSample* samples, int count,
                           int16_t* out);

// Whether the resize by `scale` whose result has `rows` x `cols` pixels (as ResizeRows
// plans it) samples output row and column p at the grid
// neighbours 2p and 2p + 1 of the source extended by its one-pixel border, with both
// weights exactly 0.5.
bool HalvesExactly(double scale, int rows, int cols);

// The pixels an interpolation by `scale` computes on each side: all but a frame of
// trunc(scale) pixels when it enlarges.
int bilinear_frame(double scale);

// Rows of the bilinear interpolation of an n x m source extended by `border` mirrored
// pixels (0 or 1): output rows first_row .. first_row + rows - 1, columns first_col ..
// first_col + cols - 1, one at a time. The source (an image with contiguous rows, or
// rows given one at a time, two neighbouring rows at once) must outlive this.
class BilinearRows {
  public:
    using Sample = BilinearSample;

    BilinearRows(const Image& src, int border, double scale, int first_row, int rows, int first_col,
                 int cols);
    BilinearRows(PixelRows src_rows, int n, int m, int border, double scale, int first_row,
                 int rows, int first_col, int cols);
    // Output row first_row + p into the cols pixels at out.
    void Row(int p, Pixel* out);
    // One channel of that row, the same arithmetic on that channel alone, in 16 bits
    // for values the caller knows to fit.
    void ChannelRow(int p, int Pixel::*channel, int16_t* out);

  private:
    PixelRows src_rows_;
    int n_, m_;
    int border_;
    std::vector<Sample> row_samples_, col_samples_;
    std::vector<double> column_;  // the current row blended along the source rows
};

// Bilinear scaling on a grid of doubled coordinates (pixel k has its centre at 2k + 1).
class ResizeOp {
  public:
    explicit ResizeOp(double scale);
    ResizeOp(const ResizeOp&) = delete;
    ResizeOp& operator=(const ResizeOp&) = delete;

    void ChangeScale(double scale);
    // Returns src itself (shared storage) when the size does not change.
    Image BilinearInterpolation(const Image& src) const;

  private:
    double scale_;
};

// ResizeOp(scale).BilinearInterpolation of an n x m picture given a row at a time; a
// copy when the size does not change.
Image bilinear_interpolation(const PixelRows& src_rows, int n, int m, double scale);

// The result of the --resize action a row at a time, so that a large enlargement can
// go to its file without being held whole. The constructor makes every check of
// resize() and raises the same errors; src must outlive this.
class ResizeRows {
  public:
    ResizeRows(const Image& src, double scale);
    // The same of an n x m source (n, m > 0) given a row at a time, two neighbouring
    // rows at once: the source is never held whole.
    ResizeRows(PixelRows src, int n, int m, double scale);
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Row p (cols() pixels) into out.
    void Row(int p, Pixel* out);
    // One channel of row p (cols() values) into out, in 16 bits for values the caller
    // knows to fit.
    void ChannelRow(int p, int Pixel::*channel, int16_t* out);
    // The whole result when it was made at once, otherwise null.
    const Image* whole() const { return interpolation_ || unchanged_ ? nullptr : &whole_; }

  private:
    // Checks the sizes and sets rows_ and cols_; returns the crop, trunc(scale).
    int Plan(int n, int m, double scale);
    // Rows of the source itself (an unchanged size) or of its interpolation.
    void Stream(PixelRows src, int n, int m, double scale, int crop);

    int rows_ = 0, cols_ = 0;
    Image whole_;
    PixelRows unchanged_;  // the source, when its extension's crop is the source itself
    std::optional<BilinearRows> interpolation_;
};

// The --resize action: border of 1, interpolation, crop of trunc(scale).
// Raises "scale is too small" when the result would have no pixels, and "scale is too
// big" when it would not fit the sizes of a matrix or a 24-bit BMP file (2^32 - 1
// bytes at most), before any work.
Image resize(const Image& src, double scale);
