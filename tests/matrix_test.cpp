/*
 * Checks how Matrix<int> and Image store, index, view and map their elements, using grids whose
 * values encode their own position so that a wrong offset shows up as a wrong number. For the two
 * mapping methods, a small probe operator returns the window it was handed as a pixel. Refused
 * operations run inside lambdas: error_of gives the message to compare, and captured_streams also
 * gives what reached the two output streams. The cases build their own matrices and share no
 * state, so they may run in any order.
 */
#include "matrix.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "error.h"
#include "io.h"
#include "support/test_support.h"

namespace {

using test_support::error_of;

// Element (i, j) holds i * cols + j, so a value gives back its place: in a 3 by 3 grid, 5 means
// row 1, column 2.
Matrix<int> numbered(int rows, int cols) {
    Matrix<int> m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m(i, j) = i * cols + j;
    return m;
}

TEST(Matrix, EmptyMatricesHaveNoStorageAndRefuseAccess) {
    // One zero side is enough to leave no storage, yet the other side keeps its number: 0 by 5
    // still reports five columns.
    for (auto [rows, cols] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        const Matrix<int> m(rows, cols);
        EXPECT_EQ(m.n_rows, rows);
        EXPECT_EQ(m.n_cols, cols);
        EXPECT_EQ(m.data(), nullptr);
    }
    Matrix<int> empty;
    // The const reference selects the read-only overload, which has its own message. With no rows
    // there is nothing to mirror, so even (0, 0) is refused.
    const Matrix<int>& read_only = empty;
    EXPECT_EQ(error_of([&] { (void)read_only(0, 0); }), "Out of bounds. Const operator ().");
    EXPECT_EQ(error_of([&] { empty(0, 0) = 1; }), "Out of bounds. Operator ().");
}

TEST(Matrix, NewImagesAreBlack) {
    const Image image(2, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(image(i, j), (Pixel{0, 0, 0}));
}

TEST(Matrix, CopiesAndAssignmentShareStorage) {
    Matrix<int> a = numbered(2, 2);
    Matrix<int> copy(a);
    Matrix<int> assigned;
    assigned = a;
    copy(0, 0) = 42;
    EXPECT_EQ(a(0, 0), 42);
    assigned(1, 1) = 7;
    EXPECT_EQ(a(1, 1), 7);
    EXPECT_TRUE(assigned.shares_storage_with(a));
    assigned = assigned;  // self-assignment changes nothing
    EXPECT_EQ(assigned(1, 1), 7);
}

TEST(Matrix, MoveEmptiesTheSource) {
    Matrix<int> a = numbered(2, 3);
    // The source must end as a valid 0 by 0 matrix, which is why it is still read after the move.
    Matrix<int> b(std::move(a));
    EXPECT_EQ(a.n_rows, 0);
    EXPECT_EQ(a.n_cols, 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b(1, 2), 5);
}

TEST(Matrix, ReadOnlyAccessMirrorsOnceEachWay) {
    const Matrix<int> m = numbered(3, 3);
    struct Case {
        int row, col, expected;
    };
    // The expected values come from reflecting a negative index i to -i - 1, then an index of n or
    // more to 2n - 1 - i. With n = 3, row -4 becomes 3 and then 2, so (-4, 0) reads 6.
    for (const Case& c : {Case{-1, -1, 0}, Case{3, 3, 8}, Case{-4, 0, 6}, Case{5, 0, 0},
                          Case{-6, 0, 0}, Case{4, 1, 4}, Case{1, -2, 4}})
        EXPECT_EQ(m(c.row, c.col), c.expected) << c.row << "," << c.col;
    // Row 6 would reflect to -1, and row -7 to 6 and then -1. Three rows can thus be read from -6
    // to 5.
    EXPECT_EQ(error_of([&] { (void)m(6, 0); }), "Out of bounds. Const operator ().");
    EXPECT_EQ(error_of([&] { (void)m(-7, 0); }), "Out of bounds. Const operator ().");
}

TEST(Matrix, ViewsReachIntoTheMirroredRegionButNotTwiceTheSize) {
    const Matrix<int> m = numbered(2, 2);
    // Offset plus size may pass the source's side but must stay below twice that side: 0 + 3 is
    // under 4, while 1 + 3 and 0 + 4 are refused.
    const Matrix<int> view = m.submatrix(0, 0, 3, 3);
    EXPECT_TRUE(view.is_view());
    EXPECT_EQ(view(2, 2), m(1, 1));
    EXPECT_EQ(error_of([&] { (void)m.submatrix(1, 0, 3, 3); }), "Out of bounds3");
    EXPECT_EQ(error_of([&] { (void)m.submatrix(0, 0, 4, 1); }), "Out of bounds3");

    // A view's element (x, y) is the source's (row + x, col + y), shared.
    Matrix<int> big = numbered(4, 5);
    const Matrix<int> inner = big.submatrix(1, 2, 2, 2);
    EXPECT_EQ(inner(0, 0), big(1, 2));
    EXPECT_EQ(inner(1, 1), big(2, 3));
    big(2, 3) = -9;
    EXPECT_EQ(inner(1, 1), -9);
}

TEST(Matrix, ContiguityAndRowPointers) {
    Matrix<int> big = numbered(4, 5);
    EXPECT_TRUE(big.is_contiguous());
    EXPECT_EQ(big.row_data(2), big.data() + 10);
    EXPECT_EQ(*big.row_data(3), 15);
    // A view is never contiguous, even one covering every row and column; its row
    // pointer starts at its own first element.
    const Matrix<int> whole = big.submatrix(0, 0, 4, 5);
    EXPECT_FALSE(whole.is_contiguous());
    const Matrix<int> inner = big.submatrix(1, 2, 2, 2);
    EXPECT_FALSE(inner.is_contiguous());
    // Row 1 of a view that starts at (1, 2) is source row 2 from column 2 onwards.
    EXPECT_EQ(inner.row_data(1), &big(2, 2));
    EXPECT_EQ(inner.row_data(1)[1], big(2, 3));
    EXPECT_TRUE(Matrix<int>(0, 3).is_contiguous());
}

TEST(Matrix, NestedRowsConstructor) {
    const Matrix<int> m{{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(m.n_rows, 2);
    EXPECT_EQ(m.n_cols, 3);
    EXPECT_EQ(m(1, 0), 4);
    EXPECT_EQ(error_of([] {
                  Matrix<int>{{1, 2}, {3}};
              }),
              "Initialization rows must have equal length");
    const Matrix<int> none{};
    EXPECT_EQ(none.n_rows, 0);
    // Rows without elements still count as rows, unlike the bare braces above, which give none.
    const Matrix<int> two_empty{{}, {}};
    EXPECT_EQ(two_empty.n_rows, 2);
    EXPECT_EQ(two_empty.n_cols, 0);
    EXPECT_EQ(two_empty.data(), nullptr);
}

// An op that records the neighbourhood it sees: its top-left value and size.
struct ProbeOp {
    int radius = 0;
    int n_rows = 1;
    int n_cols = 1;
    // The window's own (0, 0) tells where the map placed it, and the other two components tell its
    // size.
    Pixel operator()(const Image& n) const { return Pixel{n(0, 0).r, n.n_rows, n.n_cols}; }
};

Image numbered_image(int rows, int cols) {
    Image m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m(i, j) = Pixel{i * cols + j, 0, 0};
    return m;
}

TEST(Matrix, UnaryMapLeavesAFrameOfRadius) {
    ProbeOp op;
    op.radius = 1;
    const Image src = numbered_image(3, 3);
    const Image out = src.unary_map(op);
    ASSERT_EQ(out.n_rows, 3);
    // Radius 1 needs a 3 by 3 window, which fits a 3 by 3 image at (1, 1) alone. Elsewhere the
    // result stays black; mirrored elements are not used to fill the window.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i == 1 && j == 1)
                EXPECT_EQ(out(i, j), (Pixel{0, 3, 3}));
            else
                EXPECT_EQ(out(i, j), (Pixel{0, 0, 0}));
    EXPECT_FALSE(out.shares_storage_with(src));

    const Image thin = numbered_image(2, 5).unary_map(op);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(thin(i, j), (Pixel{0, 0, 0}));

    // Radius 0 gives a 1 by 1 window and no frame, so (1, 1) sees just itself: 1 * 2 + 1 = 3.
    op.radius = 0;
    const Image all = numbered_image(2, 2).unary_map(op);
    EXPECT_EQ(all(1, 1), (Pixel{3, 1, 1}));
    EXPECT_EQ(Image().unary_map(op).n_rows, 0);
}

TEST(Matrix, CurvedMapUsesRectangularNeighbourhoods) {
    ProbeOp op;
    op.n_rows = 1;
    op.n_cols = 3;
    const Image out = numbered_image(4, 4).curved_unary_map(op);
    // A window one high and three wide needs neighbours left and right but none above or below, so
    // the frame is just the outer columns. At column 2 the window starts at column 1, hence i * 4
    // + 1.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out(i, 0), (Pixel{0, 0, 0}));
        EXPECT_EQ(out(i, 1), (Pixel{i * 4, 1, 3}));
        EXPECT_EQ(out(i, 2), (Pixel{i * 4 + 1, 1, 3}));
        EXPECT_EQ(out(i, 3), (Pixel{0, 0, 0}));
    }
}

TEST(Matrix, CurvedMapRefusesEvenSidesUnlessTheSourceIsEmpty) {
    // Zero counts as even, so a 3 by 0 window is refused too.
    for (auto [rows, cols] : {std::pair{2, 3}, std::pair{3, 0}}) {
        ProbeOp op;
        op.n_rows = rows;
        op.n_cols = cols;
        EXPECT_EQ(error_of([&] { numbered_image(4, 4).curved_unary_map(op); }),
                  "op in curved unary map with even side");
        EXPECT_EQ(Image().curved_unary_map(op).n_rows, 0);
    }
}

// A failed writable access, and a curved map given an even side, say what went wrong in
// one line on standard error (never on standard output, which carries data) before
// their error.
TEST(Matrix, FailuresTellOneLineOnStandardErrorFirst) {
    Matrix<int> m = numbered(3, 3);
    Matrix<int> empty;
    // The message prints indices with the view's offset added: (2, 1) in this view, which starts
    // at (1, 2), is told as rows = 3, cols = 3.
    Matrix<int> view = m.submatrix(1, 2, 2, 1);
    ProbeOp even;
    even.n_rows = 2;
    even.n_cols = 3;
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* error;
        const char* err;
    };
    // The actions hold references to the matrices and the probe above, so those must outlive this
    // table.
    const Case cases[] = {
        {"row above", [&] { m(-1, 0) = 1; }, "Out of bounds. Operator ().",
         "trichrome: rows = -1, cols = 0, prows = 0, pcols = 0\n"},
        {"column right", [&] { m(0, 3) = 1; }, "Out of bounds. Operator ().",
         "trichrome: rows = 0, cols = 3, prows = 0, pcols = 0\n"},
        {"empty", [&] { empty(0, 0) = 1; }, "Out of bounds. Operator ().",
         "trichrome: rows = 0, cols = 0, prows = 0, pcols = 0\n"},
        {"view", [&] { view(2, 1) = 1; }, "Out of bounds. Operator ().",
         "trichrome: rows = 3, cols = 3, prows = 1, pcols = 2\n"},
        {"even side", [&] { numbered_image(4, 4).curved_unary_map(even); },
         "op in curved unary map with even side", "trichrome: bad choice\n"},
    };
    for (const Case& c : cases) {
        const test_support::Captured run = test_support::captured_streams(c.action);
        EXPECT_EQ(run.error, c.error) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

}  // namespace
