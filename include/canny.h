#pragma once

#include <array>

#include "io.h"
#include "pixel_rows.h"

enum BoundIdentifier { BOUND = 0, NOTBOUND = 1, UNKNOWN = 2 };

// The neighbour the suppression compares with: a row and a column offset.
struct NeighbourOffset {
    int x_neighbor;  // row offset
    int y_neighbor;  // column offset
};

// A plate as cut from a scan: its first row and column, its rows and columns.
struct PlateFrame {
    int top, left, rows, cols;
};

class HysteresisLabels;

class CannyFilterOp {
  public:
    CannyFilterOp(int threshold1, int threshold2);
    CannyFilterOp(const CannyFilterOp&) = delete;
    CannyFilterOp& operator=(const CannyFilterOp&) = delete;

    // The final edge map: every element BOUND or NOTBOUND.
    Matrix<BoundIdentifier> Filter(const Image& src) const;
    // The same map of an n x m picture given a row at a time (one row at once), into
    // m_bound (n x m), when the picture and thresholds suit the streamed detector (a
    // picture of 2 x 2 pixels or more, 8-bit values among others); false otherwise,
    // and Filter of the picture as an Image gives the map.
    bool FilterRows(const PixelRows& src, int n, int m, Matrix<BoundIdentifier>& m_bound) const;
    // Edge pixels white, all others black.
    Image ConvertBinToBinImage(const Matrix<BoundIdentifier>& m_bound) const;
    // The same for n labels into n pixels.
    void ConvertBinToBinRow(const BoundIdentifier* labels, int n, Pixel* out) const;
    // The three plates of a scan cut inside their frames to one common size, stacked.
    Image ConvertBinToImage(const Image& src, const Matrix<BoundIdentifier>& m_bound) const;
    // Where ConvertBinToImage cuts the plates, top to bottom: all of the common size.
    std::array<PlateFrame, 3> PlateFrames(const Matrix<BoundIdentifier>& m_bound) const;

    // Stages, public so that tests can reach them.
    Matrix<double> ModuleGradient(const Image& x_gradient, const Image& y_gradient) const;
    Matrix<double> GradientDirection(const Image& x_gradient, const Image& y_gradient) const;
    Matrix<double> SuppressionNonMaximums(const Matrix<double>& module_gradient,
                                          const Matrix<double>& gradient_direction) const;
    Matrix<BoundIdentifier> CuttingWithTresholds(const Matrix<double>& module_gradient) const;
    void BoundTracingByHysteresis(Matrix<BoundIdentifier>& m_bound) const;
    int FindingVerticalBound(const Matrix<BoundIdentifier>& m_bound, int left_bound,
                             int right_bound, bool taking_left_max, int start_row,
                             int end_row) const;
    int FindingHorizontalBound(const Matrix<BoundIdentifier>& m_bound, int upperbound,
                               int bottombound, bool taking_upper_max) const;

    // The suppression's neighbour for a gradient angle (radians), from the angle table.
    static NeighbourOffset GradientNeighbour(double gradient_direction);
    // The same for the angle atan2(b, a) of integer responses; atan2 is evaluated only
    // for angles too close to a boundary of the table to place without it.
    static NeighbourOffset GradientNeighbour(int a, int b);

  private:
    // The detector streamed row by row, up to and including the hysteresis scan,
    // whose output goes to m_bound (of the source's size): the same labels as the
    // stages above, with a few rows of each intermediate instead of whole matrices.
    // Streamable: the source's size and the thresholds suit it. LabelRows returns
    // false, abandoning its work, on a source value too large for it.
    bool Streamable(int n, int m) const;
    bool LabelRows(const PixelRows& src, int n, int m, HysteresisLabels& labels,
                   Matrix<BoundIdentifier>& m_bound) const;

    const int threshold1_;
    const int threshold2_;
    const int distance_from_bound;
};

Image canny(const Image& src, int threshold1, int threshold2);
