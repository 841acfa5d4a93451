// Hysteresis: every UNKNOWN pixel joined to a BOUND pixel by a chain of
// 8-connected UNKNOWN pixels becomes BOUND, every other UNKNOWN pixel NOTBOUND.
//
// One raster scan gives each pixel a label: 0 for an edge pixel (BOUND, or
// UNKNOWN next to an earlier edge pixel), 1 for NOTBOUND, or a component number
// (from 4 up) for UNKNOWN pixels whose fate is still open. Where a pixel's earlier
// neighbours carry different component numbers, the numbers are merged in a
// union-find forest, and a component touching an edge pixel is flagged at its
// root. A second scan rewrites the map. Linear in the pixels. Working memory: two
// rows of labels, an int and a flag per component, two ints per pixel left open by
// the scan and a count per row.
//
// Component numbers are handed out under a fixed limit (a quarter of the pixels);
// which pixels start a component depends on the labels of their earlier
// neighbours, so the count follows the labelling rule, not the number of groups.

#include "hysteresis.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "error.h"

namespace {

constexpr int kEdgeLabel = 0;
constexpr int kNotEdgeLabel = 1;
constexpr int kFirstComponent = 4;

}  // namespace

HysteresisLabels::HysteresisLabels(int rows, int cols)
    : cols_(cols),
      max_components_amount_(static_cast<long long>(rows) * cols / 4 + kFirstComponent),
      component_amount_(kFirstComponent),
      label_rows_(2 * static_cast<std::size_t>(cols)),
      open_per_row_(static_cast<std::size_t>(rows)) {}

int HysteresisLabels::Find(int x) {
    while (parent_[x] != x) {
        parent_[x] = parent_[parent_[x]];  // path halving
        x = parent_[x];
    }
    return x;
}

void HysteresisLabels::Merge(int first, int second) {
    int a = Find(first - kFirstComponent);
    int b = Find(second - kFirstComponent);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    parent_[b] = a;
    touches_edge_[a] = touches_edge_[a] | touches_edge_[b];
}

void HysteresisLabels::AddRow(const BoundIdentifier* in, BoundIdentifier* out) {
    const int i = next_row_++;
    const int col_size = cols_;
    int* const row = label_rows_.data() + static_cast<std::size_t>(i % 2) * col_size;
    const int* const up = label_rows_.data() + static_cast<std::size_t>((i + 1) % 2) * col_size;
    const std::size_t open_before = open_.size();
    // Most pixels are NOTBOUND: whole runs of eight are labelled at once.
    static const BoundIdentifier kNotBoundRun[8] = {NOTBOUND, NOTBOUND, NOTBOUND, NOTBOUND,
                                                    NOTBOUND, NOTBOUND, NOTBOUND, NOTBOUND};
    static const int kNotEdgeRun[8] = {kNotEdgeLabel, kNotEdgeLabel, kNotEdgeLabel, kNotEdgeLabel,
                                       kNotEdgeLabel, kNotEdgeLabel, kNotEdgeLabel, kNotEdgeLabel};
    for (int j = 0; j < col_size; ++j) {
        if (j % 8 == 0 && j + 8 <= col_size &&
            std::memcmp(in + j, kNotBoundRun, sizeof kNotBoundRun) == 0) {
            std::memcpy(row + j, kNotEdgeRun, sizeof kNotEdgeRun);
            std::memcpy(out + j, kNotBoundRun, sizeof kNotBoundRun);
            j += 7;
            continue;
        }
        const BoundIdentifier value = in[j];
        if (value == NOTBOUND) {
            row[j] = kNotEdgeLabel;
            out[j] = NOTBOUND;
            continue;
        }
        // Earlier neighbours in the order left, up, up-left, up-right.
        int neighbours[4];
        int count = 0;
        if (j > 0) neighbours[count++] = row[j - 1];
        if (i > 0) {
            neighbours[count++] = up[j];
            if (j > 0) neighbours[count++] = up[j - 1];
            if (j + 1 < col_size) neighbours[count++] = up[j + 1];
        }
        bool edge = value == BOUND;
        int first_component = 0;
        for (int k = 0; k < count; ++k) {
            if (neighbours[k] == kEdgeLabel) edge = true;
            if (first_component == 0 && neighbours[k] >= kFirstComponent)
                first_component = neighbours[k];
        }
        if (edge) {
            row[j] = kEdgeLabel;
            out[j] = BOUND;
            for (int k = 0; k < count; ++k)
                if (neighbours[k] >= kFirstComponent)
                    touches_edge_[Find(neighbours[k] - kFirstComponent)] = 1;
            continue;
        }
        if (first_component == 0) {
            row[j] = static_cast<int>(component_amount_);
            parent_.push_back(static_cast<int>(parent_.size()));
            touches_edge_.push_back(0);
            ++component_amount_;
            if (component_amount_ >= max_components_amount_)
                throw Error("Too many components, change max_components_amount in program.");
        } else {
            row[j] = first_component;
            for (int k = 0; k < count; ++k)
                if (neighbours[k] >= kFirstComponent && neighbours[k] != first_component)
                    Merge(first_component, neighbours[k]);
        }
        open_.push_back(OpenPixel{j, row[j]});
        out[j] = UNKNOWN;
    }
    open_per_row_[i] = static_cast<int>(open_.size() - open_before);
}

void HysteresisLabels::Resolve() {
    // Every component to its root's answer; the forest is not used afterwards.
    for (std::size_t c = 0; c < parent_.size(); ++c)
        touches_edge_[c] = touches_edge_[Find(static_cast<int>(c))];
}

void HysteresisLabels::DecideRow(int i, BoundIdentifier* row) {
    for (int k = 0; k < open_per_row_[i]; ++k) {
        const OpenPixel& open = open_[next_open_++];
        row[open.col] = touches_edge_[open.component - kFirstComponent] ? BOUND : NOTBOUND;
    }
}
