#pragma once

#include "io.h"

enum BoundIdentifier { BOUND = 0, NOTBOUND = 1, UNKNOWN = 2 };

class CannyFilterOp {
  public:
    CannyFilterOp(int threshold1, int threshold2);
    CannyFilterOp(const CannyFilterOp&) = delete;
    CannyFilterOp& operator=(const CannyFilterOp&) = delete;

    // The final edge map: every element BOUND or NOTBOUND.
    Matrix<BoundIdentifier> Filter(const Image& src) const;
    // Edge pixels white, all others black.
    Image ConvertBinToBinImage(const Matrix<BoundIdentifier>& m_bound) const;
    // The three plates of a scan cut inside their frames to one common size, stacked.
    Image ConvertBinToImage(const Image& src, const Matrix<BoundIdentifier>& m_bound) const;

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

  private:
    const int threshold1_;
    const int threshold2_;
    const int distance_from_bound;
};

Image canny(const Image& src, int threshold1, int threshold2);
