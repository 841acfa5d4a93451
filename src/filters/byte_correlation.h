#pragma once

// Correlation of pictures of 8-bit channels, clamped to 0..255, on the bytes themselves:
// no Image of ints, no band images. For every channel it gives exactly what the plain
// path gives (mirrored border, the weighted sum in doubles in row-major kernel order,
// truncated toward zero, clamped to 0..255), as custom(), sobel_x and sobel_y clamped,
// and unsharp compute it: in integers where every weight is a multiple of one power of
// two (Sobel, integer and dyadic kernels), in doubles otherwise.

#include <cstdint>
#include <vector>

#include "matrix.h"
#include "pixel_rows.h"

class ByteCorrelation {
  public:
    // Plans the integer sums for `kernel`.
    explicit ByteCorrelation(const Matrix<double>& kernel);

    // Whether Run applies to an n x m picture: the kernel has odd sides and its border
    // fits the picture. Otherwise the caller takes the path over Image, which reports
    // the error.
    bool Applies(int n, int m) const;

    // The clamped correlation of the n x m picture that `read` gives a row at a time
    // (each row once, and the rows its mirrored border repeats once more) into
    // out: n rows of m x step bytes, one after the other.
    void Run(int n, int m, int step, const ByteRowReader& read, uint8_t* out) const;

    struct KernelTap {
        int row;     // kernel row
        int column;  // kernel column
        double weight;
    };

  private:
    int kernel_rows_, kernel_cols_;
    bool odd_ = false;                // both sides odd
    std::vector<KernelTap> taps_;     // the nonzero weights in row-major order
    int shift_ = -1;                  // e, when every weight is a multiple of 2^-e
    bool narrow_ = false;             // the integer sums fit 16-bit lanes
    std::vector<int> group_weight_;   // 2^e x the weight of each group of equal taps
    std::vector<int> group_first_;    // each group's first tap in grouped_, and the end
    std::vector<KernelTap> grouped_;  // the taps by group
};
// Oracle: the plain path (ImageAddition, the weighted sum of ConvolutionKernel over every
// window, CheckImageOutOfBands, ImageReduction) on 8-bit colour and grey pictures (random,
// flat blocks, ramps, near 0 and near 255), sizes from one pixel, every border, integer,
// dyadic and real kernels; pinned by ByteCorrelation.MatchesThePlainPathBitForBit at every
// CPU level.
