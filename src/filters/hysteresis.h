#pragma once

// The labelling scan of the hysteresis, fed one row at a time, so that the edge
// detector can label each row as soon as its thresholds are known, without keeping
// a whole thresholded map or a whole map of labels.

#include <vector>

#include "canny.h"

class HysteresisLabels {
  public:
    HysteresisLabels(int rows, int cols);
    HysteresisLabels(const HysteresisLabels&) = delete;
    HysteresisLabels& operator=(const HysteresisLabels&) = delete;

    // Labels the next row (rows come in order from row 0) from its thresholded
    // labels `in`, each BOUND, NOTBOUND or UNKNOWN, and writes what is known so far
    // to `out` (which may be `in`): BOUND for edge pixels, NOTBOUND, and UNKNOWN for
    // pixels of components still open. Raises the component-limit error when a
    // component is started beyond the table.
    void AddRow(const BoundIdentifier* in, BoundIdentifier* out);

    // After the last row: settles every component. Then DecideRow, called for the
    // rows in order, turns each UNKNOWN of a row written by AddRow (and still in
    // place) into BOUND or NOTBOUND.
    void Resolve();
    void DecideRow(int i, BoundIdentifier* row);

  private:
    int Find(int x);
    void Merge(int first, int second);

    const int cols_;
    const long long max_components_amount_;
    long long component_amount_;
    int next_row_ = 0;
    // Labels of the previous and the current row: 0 edge, 1 not an edge, 4 and up a
    // component number.
    std::vector<int> label_rows_;
    // The UNKNOWN pixels written out, in scan order, and how many each row holds.
    struct OpenPixel {
        int col;
        int component;
    };
    std::vector<OpenPixel> open_;
    std::vector<int> open_per_row_;
    std::size_t next_open_ = 0;
    // Union-find forest over component numbers (index = number - first number); a
    // component touching an edge pixel is flagged at its root.
    std::vector<int> parent_;
    std::vector<unsigned char> touches_edge_;
};
