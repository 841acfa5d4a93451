// Hysteresis: every UNKNOWN pixel joined to a BOUND pixel by a chain of
// 8-connected UNKNOWN pixels becomes BOUND, every other UNKNOWN pixel NOTBOUND.
//
// One raster scan gives each pixel a label: 0 for an edge pixel (BOUND, or
// UNKNOWN next to an earlier edge pixel), 1 for NOTBOUND, or a component number
// (from 4 up) for UNKNOWN pixels whose fate is still open. Where a pixel's earlier
// neighbours carry different component numbers, the numbers are merged in a
// union-find forest, and a component touching an edge pixel is flagged at its
// root. A second scan rewrites the map. Linear in the pixels, with one int per
// pixel and one per component as working memory.
//
// Component numbers are handed out under a fixed limit (a quarter of the pixels);
// which pixels start a component depends on the labels of their earlier
// neighbours, so the count follows the labelling rule, not the number of groups.

#include <cstddef>
#include <utility>
#include <vector>

#include "canny.h"
#include "error.h"

namespace {

constexpr int kEdgeLabel = 0;
constexpr int kNotEdgeLabel = 1;
constexpr int kFirstComponent = 4;

class ComponentForest {
  public:
    // Registers the next component number as a set of its own.
    void Add() {
        parent_.push_back(static_cast<int>(parent_.size()));
        touches_edge_.push_back(0);
    }

    void MarkTouchingEdge(int component) { touches_edge_[Find(Index(component))] = 1; }

    void Merge(int first, int second) {
        int a = Find(Index(first));
        int b = Find(Index(second));
        if (a == b) return;
        if (a > b) std::swap(a, b);
        parent_[b] = a;
        touches_edge_[a] = touches_edge_[a] | touches_edge_[b];
    }

    // Resolves every component to its final answer; the forest is not used afterwards.
    std::vector<unsigned char> Resolve() {
        std::vector<unsigned char> edge(parent_.size());
        for (std::size_t c = 0; c < parent_.size(); ++c)
            edge[c] = touches_edge_[Find(static_cast<int>(c))];
        return edge;
    }

  private:
    static int Index(int component) { return component - kFirstComponent; }

    int Find(int x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];  // path halving
            x = parent_[x];
        }
        return x;
    }

    std::vector<int> parent_;
    std::vector<unsigned char> touches_edge_;
};

}  // namespace

void CannyFilterOp::BoundTracingByHysteresis(Matrix<BoundIdentifier>& m_bound) const {
    const int row_size = m_bound.n_rows;
    const int col_size = m_bound.n_cols;
    const Matrix<BoundIdentifier>& in = m_bound;
    const long long max_components_amount =
        static_cast<long long>(row_size) * col_size / 4 + kFirstComponent;

    std::vector<int> labels(static_cast<std::size_t>(row_size) *
                            static_cast<std::size_t>(col_size));
    ComponentForest forest;
    long long component_amount = kFirstComponent;

    for (int i = 0; i < row_size; ++i) {
        int* const row = labels.data() + static_cast<std::size_t>(i) * col_size;
        const int* const up = i > 0 ? row - col_size : nullptr;
        for (int j = 0; j < col_size; ++j) {
            // Earlier neighbours in the order left, up, up-left, up-right.
            int neighbours[4];
            int count = 0;
            if (j > 0) neighbours[count++] = row[j - 1];
            if (i > 0) {
                neighbours[count++] = up[j];
                if (j > 0) neighbours[count++] = up[j - 1];
                if (j + 1 < col_size) neighbours[count++] = up[j + 1];
            }

            const BoundIdentifier value = in.at(i, j);
            if (value == NOTBOUND) {
                row[j] = kNotEdgeLabel;
                continue;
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
                for (int k = 0; k < count; ++k)
                    if (neighbours[k] >= kFirstComponent) forest.MarkTouchingEdge(neighbours[k]);
            } else if (first_component == 0) {
                row[j] = static_cast<int>(component_amount);
                forest.Add();
                ++component_amount;
                // Nothing has been written to m_bound yet, so it is left as it came.
                if (component_amount >= max_components_amount)
                    throw Error("Too many components, change max_components_amount in program.");
            } else {
                row[j] = first_component;
                for (int k = 0; k < count; ++k)
                    if (neighbours[k] >= kFirstComponent && neighbours[k] != first_component)
                        forest.Merge(first_component, neighbours[k]);
            }
        }
    }

    const std::vector<unsigned char> component_is_edge = forest.Resolve();
    for (int i = 0; i < row_size; ++i) {
        const int* const row = labels.data() + static_cast<std::size_t>(i) * col_size;
        for (int j = 0; j < col_size; ++j) {
            const int label = row[j];
            bool edge = label == kEdgeLabel;
            if (label >= kFirstComponent) edge = component_is_edge[label - kFirstComponent] != 0;
            m_bound(i, j) = edge ? BOUND : NOTBOUND;
        }
    }
}
