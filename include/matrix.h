#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

#include "page_allocator.h"
#include "zero_bytes_are_default.h"

// Row-major grid with reference-counted shared storage. Copies and assignment
// share the elements; submatrix() makes a view over the same storage.
// Writable access and at() are strict; const operator() mirrors indices that fall
// outside the storage back into it (so views may reach past the edges).
template <typename ValueT>
class Matrix {
  public:
    // Public for reading; only assignment and moves change them.
    int n_rows;
    int n_cols;

  private:
    int stride;
    int pin_row;
    int pin_col;
    bool virtual_matrix;
    int real_n_rows;
    int real_n_cols;
    std::shared_ptr<ValueT[]> _data;

  public:
    Matrix(int row_count = 0, int col_count = 0);
    Matrix(std::initializer_list<std::initializer_list<ValueT>> rows);
    Matrix(const Matrix& other);
    Matrix(Matrix&& other) noexcept;
    const Matrix& operator=(const Matrix& other);
    ~Matrix() = default;

    // Strict: fails outside the storage after printing four diagnostic lines.
    ValueT& operator()(int row, int col);
    // Mirrored read-only access.
    const ValueT& operator()(int row, int col) const;
    // Strict read-only access: same bounds rule and diagnostics as the writable one.
    const ValueT& at(int row, int col) const;

    Matrix submatrix(int row, int col, int rows, int cols) const;
    Matrix deep_copy() const;

    // Runs op over every element whose square neighbourhood of op.radius lies inside.
    template <typename UnaryMatrixOperator>
    auto unary_map(const UnaryMatrixOperator& op) const
        -> Matrix<std::decay_t<decltype(op(std::declval<const Matrix&>()))>>;
    // Same with an op.n_rows x op.n_cols neighbourhood (both odd).
    template <typename UnaryMatrixOperator>
    auto curved_unary_map(const UnaryMatrixOperator& op) const
        -> Matrix<std::decay_t<decltype(op(std::declval<const Matrix&>()))>>;

    bool is_view() const { return virtual_matrix; }
    bool shares_storage_with(const Matrix& other) const {
        return _data != nullptr && _data == other._data;
    }
    // Contiguous rows of a matrix made by construction (stride == n_cols); for
    // fast paths that walk whole rows. Null when the matrix has no elements.
    ValueT* data() { return _data.get(); }
    const ValueT* data() const { return _data.get(); }
    int row_stride() const { return stride; }
    // True when the elements are n_rows x n_cols in row order from data(), with no
    // gap between rows: the condition of every fast path that walks whole rows.
    bool is_contiguous() const { return !virtual_matrix && stride == n_cols; }
    // Element (i, 0) in the storage, for a view too; no bounds check, so only for
    // rows that lie inside the storage.
    ValueT* row_data(int i) { return _data.get() + element_offset(i); }
    const ValueT* row_data(int i) const { return _data.get() + element_offset(i); }

  private:
    std::size_t element_offset(int i) const {
        return static_cast<std::size_t>(pin_row + i) * static_cast<std::size_t>(stride) +
               static_cast<std::size_t>(pin_col);
    }
    [[noreturn]] void fail_strict(long long r, long long c) const;
    static std::shared_ptr<ValueT[]> allocate(std::size_t count);
};

#include "matrix.hpp"
