/*
 * Builds, shares and walks row-major grids whose elements sit in one reference-counted block. An
 * element is found by adding the pin offsets to the requested indices and multiplying the row by
 * the stride, so a view differs from its source only in size, pins and a flag. Bounds are judged
 * against the storage extents (real_n_rows, real_n_cols), not against n_rows and n_cols. The
 * neighbourhood maps slide one such view over the source and hand it to an op as const, which
 * selects the mirrored reads, while results go through the strict operator.
 */
#pragma once

// Member bodies of Matrix, the neighbourhood maps included.

#include <cstdint>
#include <new>
#include <string>

#include "diagnostics.h"
#include "error.h"

template <typename ValueT>
Matrix<ValueT>::Matrix(int row_count, int col_count)
    : n_rows(row_count),
      n_cols(col_count),
      stride(col_count),
      pin_row(0),
      pin_col(0),
      virtual_matrix(false),
      real_n_rows(row_count),
      real_n_cols(col_count),
      _data() {
    // Must come before the conversion to size_t, where a negative size would turn into a huge
    // count.
    if (row_count < 0 || col_count < 0) throw Error("Matrix with a negative size");
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
    const std::size_t count =
        static_cast<std::size_t>(row_count) * static_cast<std::size_t>(col_count);
    if (count != 0) _data = allocate(count);
}

// Default-initialised storage: triples start at (0, 0, 0), plain numbers are left
// for their creator to write.
template <typename ValueT>
std::shared_ptr<ValueT[]> Matrix<ValueT>::allocate(std::size_t count) {
    // No constructor or destructor runs on page memory, so only types that pass both tests may
    // take this path.
    if constexpr (zero_bytes_are_default<ValueT>::value &&
                  std::is_trivially_destructible_v<ValueT>) {
        if (count >= kPageAllocationThreshold / sizeof(ValueT)) {
            // Without this check the byte count could wrap and too small a block would be
            // requested.
            if (count > SIZE_MAX / sizeof(ValueT)) throw std::bad_alloc();
            const std::size_t bytes = count * sizeof(ValueT);
            void* memory = allocate_pages(bytes);
            if (memory == nullptr) throw std::bad_alloc();
            // The deleter carries the byte count because release_pages needs it and the pointer
            // alone does not tell it.
            return std::shared_ptr<ValueT[]>(static_cast<ValueT*>(memory),
                                             [bytes](ValueT* p) { release_pages(p, bytes); });
        }
    }
    return std::shared_ptr<ValueT[]>(new ValueT[count]);
}

template <typename ValueT>
Matrix<ValueT>::Matrix(std::initializer_list<std::initializer_list<ValueT>> rows)
    : n_rows(static_cast<int>(rows.size())),
      n_cols(0),
      stride(0),
      pin_row(0),
      pin_col(0),
      virtual_matrix(false),
      real_n_rows(static_cast<int>(rows.size())),
      real_n_cols(0),
      _data() {
    if (rows.size() == 0) return;
    const std::size_t width = rows.begin()->size();
    n_cols = stride = static_cast<int>(width);
    for (const auto& row : rows)
        if (row.size() != width) throw Error("Initialization rows must have equal length");
    // Rows without elements keep their count: {{}, {}} gives n_rows 2, n_cols 0 and no storage.
    if (width == 0) return;
    _data = std::shared_ptr<ValueT[]>(new ValueT[rows.size() * width]);
    std::size_t k = 0;
    for (const auto& row : rows)
        for (const ValueT& value : row) _data[k++] = value;
    real_n_cols = n_cols;
}

template <typename ValueT>
Matrix<ValueT>::Matrix(const Matrix& other) = default;

template <typename ValueT>
Matrix<ValueT>::Matrix(Matrix&& other) noexcept
    : n_rows(other.n_rows),
      n_cols(other.n_cols),
      stride(other.stride),
      pin_row(other.pin_row),
      pin_col(other.pin_col),
      virtual_matrix(other.virtual_matrix),
      real_n_rows(other.real_n_rows),
      real_n_cols(other.real_n_cols),
      _data(std::move(other._data)) {
    // The source is left as an empty 0 x 0 matrix, so a later access to it throws instead of
    // reading through a null pointer.
    other.n_rows = other.n_cols = other.stride = 0;
    other.pin_row = other.pin_col = 0;
    other.real_n_rows = other.real_n_cols = 0;
    other._data.reset();
}

// Shares the other's elements; the block held before is freed here if this was its last owner.
// Temporaries are assigned this way too, as no move assignment is declared.
template <typename ValueT>
const Matrix<ValueT>& Matrix<ValueT>::operator=(const Matrix& other) {
    if (this == &other) return *this;
    n_rows = other.n_rows;
    n_cols = other.n_cols;
    stride = other.stride;
    pin_row = other.pin_row;
    pin_col = other.pin_col;
    virtual_matrix = other.virtual_matrix;
    real_n_rows = other.real_n_rows;
    real_n_cols = other.real_n_cols;
    _data = other._data;
    return *this;
}

template <typename ValueT>
void Matrix<ValueT>::fail_strict(long long r, long long c) const {
    // r and c already include the pins: index -4 on a view pinned at row 3 is reported as rows =
    // -1, prows = 3.
    tell("rows = " + std::to_string(r) + ", cols = " + std::to_string(c) +
         ", prows = " + std::to_string(pin_row) + ", pcols = " + std::to_string(pin_col));
    throw Error("Out of bounds. Operator ().");
}

// Writes through a view or a copy reach the shared block, so every matrix on that storage sees
// them; deep_copy first to avoid it.
template <typename ValueT>
ValueT& Matrix<ValueT>::operator()(int row, int col) {
    return const_cast<ValueT&>(at(row, col));
}

// An index past a view's own size is accepted as long as it still falls inside the storage.
template <typename ValueT>
const ValueT& Matrix<ValueT>::at(int row, int col) const {
    const long long r = static_cast<long long>(pin_row) + row;
    const long long c = static_cast<long long>(pin_col) + col;
    if (r >= real_n_rows || c >= real_n_cols || c < 0 || r < 0) fail_strict(r, c);
    return _data[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)];
}

template <typename ValueT>
const ValueT& Matrix<ValueT>::operator()(int row, int col) const {
    long long r = static_cast<long long>(pin_row) + row;
    long long c = static_cast<long long>(pin_col) + col;
    const long long R = real_n_rows;
    const long long C = real_n_cols;
    // Edge element repeated: -1 reads 0, R reads R - 1.
    if (r < 0) r = -r - 1;
    // The low fold runs before the high one, so an index may need both: with C = 4, -5 becomes 4
    // and then 3. Indices from -2C to 2C - 1 resolve; 8 folds to -1 and throws below, as does any
    // index into empty storage.
    if (c < 0) c = -c - 1;
    if (r >= R) r = 2 * R - r - 1;
    if (c >= C) c = 2 * C - c - 1;
    if (r < 0 || r >= R || c < 0 || c >= C) throw Error("Out of bounds. Const operator ().");
    return _data[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)];
}

template <typename ValueT>
Matrix<ValueT> Matrix<ValueT>::submatrix(int row, int col, int rows, int cols) const {
    // Lets a view overhang the far edge by less than one full size, which the mirrored reads can
    // still resolve: with 10 rows, row 8 and rows 11 pass (19 < 20), and the last index, 18, reads
    // row 1.
    if (static_cast<long long>(row) + rows >= 2LL * n_rows ||
        static_cast<long long>(col) + cols >= 2LL * n_cols)
        throw Error("Out of bounds3");
    Matrix view(*this);
    view.n_rows = rows;
    view.n_cols = cols;
    view.pin_row = row;
    view.pin_col = col;
    view.virtual_matrix = true;
    return view;
}

// Reads go through the const, mirrored operator, so copying a view that overhangs the edges writes
// the mirrored elements out. The result has its own storage with no gaps between rows.
template <typename ValueT>
Matrix<ValueT> Matrix<ValueT>::deep_copy() const {
    Matrix copy(n_rows, n_cols);
    for (int i = 0; i < n_rows; ++i)
        for (int j = 0; j < n_cols; ++j) copy(i, j) = (*this)(i, j);
    return copy;
}

template <typename ValueT>
template <typename UnaryMatrixOperator>
auto Matrix<ValueT>::unary_map(const UnaryMatrixOperator& op) const
    -> Matrix<std::decay_t<decltype(op(std::declval<const Matrix&>()))>> {
    using ResultT = std::decay_t<decltype(op(std::declval<const Matrix&>()))>;
    if (static_cast<long long>(n_rows) * n_cols == 0) return Matrix<ResultT>(0, 0);
    Matrix<ResultT> tmp(n_rows, n_cols);
    const int radius = op.radius;
    const int size = 2 * radius + 1;
    const int start_i = radius, end_i = n_rows - radius;
    const int start_j = radius, end_j = n_cols - radius;
    // Too small for even one full neighbourhood: the result keeps its size but no element is
    // computed. The same holds for the border of width radius otherwise, so a 5 x 5 source with
    // radius 1 gets only rows and columns 1 to 3.
    if (start_i >= end_i || start_j >= end_j) return tmp;
    // One view is moved over the source instead of a new one per pixel: the op sees
    // the same neighbourhood without a reference-count change per element.
    Matrix neighbourhood = submatrix(0, 0, size, size);
    for (int i = start_i; i < end_i; ++i)
        for (int j = start_j; j < end_j; ++j) {
            neighbourhood.pin_row = i - radius;
            neighbourhood.pin_col = j - radius;
            tmp(i, j) = op(static_cast<const Matrix&>(neighbourhood));
        }
    return tmp;
}

template <typename ValueT>
template <typename UnaryMatrixOperator>
auto Matrix<ValueT>::curved_unary_map(const UnaryMatrixOperator& op) const
    -> Matrix<std::decay_t<decltype(op(std::declval<const Matrix&>()))>> {
    using ResultT = std::decay_t<decltype(op(std::declval<const Matrix&>()))>;
    if (static_cast<long long>(n_rows) * n_cols == 0) return Matrix<ResultT>(0, 0);
    Matrix<ResultT> tmp(n_rows, n_cols);
    const int op_row = op.n_rows;
    const int op_col = op.n_cols;
    // An even side has no centre element to assign the result to. An empty source has already
    // returned, so it never raises this error.
    if (op_row % 2 == 0 || op_col % 2 == 0) {
        tell("bad choice");
        throw Error("op in curved unary map with even side");
    }
    const int radius_i = (op_row - 1) / 2;
    const int radius_j = (op_col - 1) / 2;
    // Each side has its own margin: a 1 x 5 op on a 4 x 10 source computes all 4 rows but only
    // columns 2 to 7.
    const int start_i = radius_i, end_i = n_rows - radius_i;
    const int start_j = radius_j, end_j = n_cols - radius_j;
    if (start_i >= end_i || start_j >= end_j) return tmp;
    Matrix neighbourhood = submatrix(0, 0, op_row, op_col);
    for (int i = start_i; i < end_i; ++i)
        for (int j = start_j; j < end_j; ++j) {
            neighbourhood.pin_row = i - radius_i;
            neighbourhood.pin_col = j - radius_j;
            tmp(i, j) = op(static_cast<const Matrix&>(neighbourhood));
        }
    return tmp;
}
