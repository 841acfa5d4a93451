#pragma once

#include <vector>

#include "convolution_kernel.h"
#include "pixel_rows.h"

// One row of 2R + 1 normalised Gaussian weights, applied along rows and then,
// after ChangeOrientation, along columns.
class GaussianSeparableFilterOp : public ConvolutionKernel {
  public:
    GaussianSeparableFilterOp(double sigma, int Radius);
    void CreateHorizontalKernel();
    void ChangeOrientation();
    Pixel operator()(const Image& src) const override;

  private:
    bool horizontal_;
    const double sigma_;
    Matrix<double> weights_;
};

// Two passes with the horizontal result truncated to int in between.
Image gaussian_separable(const Image& src, double sigma, int radius);

// The two passes of gaussian_separable streamed row by row: result rows come out in
// order, each from the 2R + 1 rows of horizontal sums around it, which are all that
// is kept. Every value is the sum the op computes, term by term in the same order,
// truncated the same way; only the loops are arranged differently (along whole rows,
// several pixels at a time).
class GaussianSeparableRows {
  public:
    // weights: the op's one-row kernel (2R + 1 values). red_only: smooth only the
    // red component, the one the edge detector reads.
    GaussianSeparableRows(const Image& src, const Matrix<double>& weights, bool red_only);
    // The same of an n x m source given a row at a time, one row at once.
    GaussianSeparableRows(PixelRows src, int n, int m, const Matrix<double>& weights,
                          bool red_only);
    GaussianSeparableRows(const GaussianSeparableRows&) = delete;
    GaussianSeparableRows& operator=(const GaussianSeparableRows&) = delete;

    // Whether src can be streamed with this radius: contiguous rows, and a border no
    // wider than the image (a wider one is the plain path's error to report).
    static bool Suits(const Image& src, int radius);
    // The same for an n x m source given a row at a time.
    static bool Suits(int n, int m, int radius);

    // Computes the next result row: for every pixel its red, green, blue values (red
    // only: one value), written as ints to the bytes at out.
    void NextRow(void* out);

    // Smallest and largest source value read so far (red only: tracked for the
    // detector's range check; otherwise not tracked).
    int smallest_read() const { return smallest_; }
    int largest_read() const { return largest_; }

  private:
    void HorizontalRow(int ext_row);

    const PixelRows src_;
    const int n_, m_;
    const int radius_;
    const int taps_;
    const int channels_;  // values per pixel
    const int values_;    // values per result row
    std::vector<double> weights_;
    std::vector<double> extended_;       // one source row with mirrored ends, as doubles
    std::vector<double> horizontal_;     // ring of taps_ rows of horizontal sums
    std::vector<const double*> window_;  // the rows of the ring, in order, for one result row
    int next_row_ = 0;
    int smallest_;
    int largest_;
};
