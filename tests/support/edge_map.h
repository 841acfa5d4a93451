#pragma once

// Edge maps written as text for the edge-detection tests: 'B' = BOUND,
// '.' = NOTBOUND, '?' = UNKNOWN, one string per row.

#include <string>
#include <vector>

#include "canny.h"

namespace test_support {

inline Matrix<BoundIdentifier> edge_map(const std::vector<std::string>& rows) {
    const int n = static_cast<int>(rows.size());
    const int m = n == 0 ? 0 : static_cast<int>(rows[0].size());
    Matrix<BoundIdentifier> map(n, m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            map(i, j) = rows[i][j] == 'B' ? BOUND : rows[i][j] == '?' ? UNKNOWN : NOTBOUND;
    return map;
}

inline std::vector<std::string> edge_text(const Matrix<BoundIdentifier>& map) {
    std::vector<std::string> rows;
    for (int i = 0; i < map.n_rows; ++i) {
        std::string row;
        for (int j = 0; j < map.n_cols; ++j)
            row += map(i, j) == BOUND ? 'B' : map(i, j) == UNKNOWN ? '?' : '.';
        rows.push_back(row);
    }
    return rows;
}

// True when both maps have the same size and labels; on a difference, `where`
// tells the first differing position.
inline bool same_edges(const Matrix<BoundIdentifier>& a, const Matrix<BoundIdentifier>& b,
                       std::string* where = nullptr) {
    if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) {
        if (where)
            *where = "size " + std::to_string(a.n_rows) + "x" + std::to_string(a.n_cols) + " vs " +
                     std::to_string(b.n_rows) + "x" + std::to_string(b.n_cols);
        return false;
    }
    for (int i = 0; i < a.n_rows; ++i)
        for (int j = 0; j < a.n_cols; ++j)
            if (a(i, j) != b(i, j)) {
                if (where)
                    *where = "(" + std::to_string(i) + ", " + std::to_string(j) +
                             "): " + std::to_string(a(i, j)) + " vs " + std::to_string(b(i, j));
                return false;
            }
    return true;
}

}  // namespace test_support
