/*
 * Finds edges in an image and labels each pixel BOUND or NOTBOUND. canny_filter smooths the
 * source, takes two Sobel gradients, turns them into length and direction, thins the ridges, sorts
 * pixels by two thresholds and settles the undecided ones by whether they connect to a strong
 * edge. Each stage hands a new matrix to the next, except the last, which rewrites its argument.
 * Gradients are read from the r channel only, so the other two have no influence on the edges.
 */
#include "reference/canny_reference.h"

#include <cmath>
#include <list>
#include <vector>

#include "error.h"
#include "reference/filters_reference.h"

namespace reference {

// For channels in 0..255 a Sobel value is at most 1020 in size, so the sum of squares stays within
// 2080800 and fits an int.
Matrix<double> module_gradient(const Image& x_gradient, const Image& y_gradient) {
    Matrix<double> out(x_gradient.n_rows, x_gradient.n_cols);
    for (int i = 0; i < x_gradient.n_rows; ++i)
        for (int j = 0; j < x_gradient.n_cols; ++j) {
            int a = x_gradient(i, j).r;
            int b = y_gradient(i, j).r;
            int sum = a * a + b * b;
            out(i, j) = std::sqrt(static_cast<double>(sum));
        }
    return out;
}

// Angles run from -pi to pi. sobel_y subtracts the lower row from the upper one, so a positive
// angle means brightness grows towards the top of the image. Where both gradients are 0, atan2
// gives 0.
Matrix<double> gradient_direction(const Image& x_gradient, const Image& y_gradient) {
    Matrix<double> out(x_gradient.n_rows, x_gradient.n_cols);
    for (int i = 0; i < x_gradient.n_rows; ++i)
        for (int j = 0; j < x_gradient.n_cols; ++j) {
            int a = x_gradient(i, j).r;
            int b = y_gradient(i, j).r;
            out(i, j) = std::atan2(b, a);
        }
    return out;
}

// Keeps a pixel only if its length is strictly greater than that of both usable neighbours along
// the gradient. Comparisons read the input and not out, so pixels already zeroed do not affect
// later ones. Two equal neighbours along the gradient can remove each other.
Matrix<double> suppression_non_maximums(const Matrix<double>& module_gradient,
                                        const Matrix<double>& gradient_direction) {
    const int rows = module_gradient.n_rows;
    const int cols = module_gradient.n_cols;
    Matrix<double> out(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            out(i, j) = module_gradient(i, j);
            // The angle is now in units of pi and falls into one of eight sectors, each 0.25 wide
            // and centred on a neighbour. Gradients 10 and 10 give 0.25, which selects the upper
            // right pixel. The final else takes both ends of the range, near 1 and -1, where the
            // gradient points left.
            double gradient_dir = gradient_direction(i, j) / 3.14159265;
            // Despite the names, x_neighbor is the row offset and y_neighbor the column offset.
            int x_neighbor, y_neighbor;
            if (gradient_dir >= 0.625 && gradient_dir < 0.875) {
                x_neighbor = -1;
                y_neighbor = -1;
            } else if (gradient_dir >= 0.375 && gradient_dir < 0.625) {
                x_neighbor = -1;
                y_neighbor = 0;
            } else if (gradient_dir >= 0.125 && gradient_dir < 0.375) {
                x_neighbor = -1;
                y_neighbor = 1;
            } else if (gradient_dir >= -0.125 && gradient_dir < 0.125) {
                x_neighbor = 0;
                y_neighbor = 1;
            } else if (gradient_dir >= -0.375 && gradient_dir < -0.125) {
                x_neighbor = 1;
                y_neighbor = 1;
            } else if (gradient_dir >= -0.625 && gradient_dir < -0.375) {
                x_neighbor = 1;
                y_neighbor = 0;
            } else if (gradient_dir >= -0.875 && gradient_dir < -0.625) {
                x_neighbor = 1;
                y_neighbor = -1;
            } else {
                x_neighbor = 0;
                y_neighbor = -1;
            }
            int a_row = i + x_neighbor, a_col = j + y_neighbor;
            int b_row = i - x_neighbor, b_col = j - y_neighbor;
            // Besides positions outside the image, neighbours in row 0 or column 0 are left out of
            // the comparison.
            bool a_usable = a_row > 0 && a_row < rows && a_col > 0 && a_col < cols;
            bool b_usable = b_row > 0 && b_row < rows && b_col > 0 && b_col < cols;
            if (a_usable && module_gradient(a_row, a_col) >= module_gradient(i, j)) {
                out(i, j) = 0;
            } else if (b_usable && module_gradient(b_row, b_col) >= module_gradient(i, j)) {
                out(i, j) = 0;
            }
        }
    return out;
}

// With thresholds 20 and 40, length 20 is NOTBOUND, 30 stays UNKNOWN and 40 is BOUND. The upper
// test runs last, so BOUND wins if a length meets both conditions.
Matrix<BoundIdentifier> cutting_with_thresholds(const Matrix<double>& module_gradient,
                                                int threshold1, int threshold2) {
    Matrix<BoundIdentifier> out(module_gradient.n_rows, module_gradient.n_cols);
    for (int i = 0; i < module_gradient.n_rows; ++i)
        for (int j = 0; j < module_gradient.n_cols; ++j) {
            double grad = module_gradient(i, j);
            out(i, j) = UNKNOWN;
            if (grad <= static_cast<double>(threshold1)) out(i, j) = NOTBOUND;
            if (grad >= static_cast<double>(threshold2)) out(i, j) = BOUND;
        }
    return out;
}

namespace {

// Two labels found side by side, which therefore belong to one connected component.
struct IntPair {
    int n1;
    int n2;
    IntPair(int first, int second) : n1(first), n2(second) {}
};

}  // namespace

// Turns each UNKNOWN pixel into BOUND if a chain of UNKNOWN pixels, diagonals included, links it
// to a BOUND one, and into NOTBOUND otherwise. In connected_components 0 means bound, 1 not bound,
// and labels from 4 up name groups of undecided pixels. components[label] turns true once such a
// group is known to touch a bound pixel.
void bound_tracing_by_hysteresis(Matrix<BoundIdentifier>& m_bound) {
    const int row_size = m_bound.n_rows;
    const int col_size = m_bound.n_cols;
    const int first_component_num = 4;
    const int max_components_amount = row_size * col_size / 4 + 4;
    Matrix<int> connected_components(row_size, col_size);
    std::vector<bool> components(max_components_amount, false);
    int component_amount = first_component_num;
    // Removal from the middle keeps the order of the others; a list makes that
    // cheap without changing which pairs are visited when.
    std::list<IntPair> equal_components;

    // Pass 1, labelling.
    for (int i = 0; i < row_size; ++i)
        for (int j = 0; j < col_size; ++j) {
            const bool has_left = j > 0;
            const bool has_up = i > 0;
            const bool has_up_left = i > 0 && j > 0;
            const bool has_up_right = i > 0 && j + 1 < col_size;
            // -1 marks a neighbour outside the image. The has_ flags must be tested before such a
            // value is used as an index.
            int left = has_left ? connected_components(i, j - 1) : -1;
            int up = has_up ? connected_components(i - 1, j) : -1;
            int up_left = has_up_left ? connected_components(i - 1, j - 1) : -1;
            int up_right = has_up_right ? connected_components(i - 1, j + 1) : -1;

            // Called when the current pixel is bound: each undecided group among the four visited
            // neighbours then touches an edge.
            auto mark_neighbours = [&]() {
                if (has_left && left != 0 && left != 1) components[left] = true;
                if (has_up && up != 0 && up != 1) components[up] = true;
                if (has_up_left && up_left != 0 && up_left != 1) components[up_left] = true;
                if (has_up_right && up_right != 0 && up_right != 1) components[up_right] = true;
            };

            BoundIdentifier value = m_bound(i, j);
            if (value == BOUND) {
                connected_components(i, j) = 0;
                mark_neighbours();
            } else if (value == NOTBOUND) {
                connected_components(i, j) = 1;
            } else {
                // The four neighbours already visited decide the case: next to a bound pixel the
                // current one becomes bound at once, with only background or nothing around it
                // starts a new group, and otherwise it joins an existing one.
                bool any_zero = (has_left && left == 0) || (has_up && up == 0) ||
                                (has_up_left && up_left == 0) || (has_up_right && up_right == 0);
                bool all_one = (!has_left || left == 1) && (!has_up || up == 1) &&
                               (!has_up_left || up_left == 1) && (!has_up_right || up_right == 1);
                if (any_zero) {
                    connected_components(i, j) = 0;
                    mark_neighbours();
                } else if (all_one) {
                    connected_components(i, j) = component_amount;
                    component_amount++;
                    // The check follows the increment, so the highest label in use stays below the
                    // size of components. A 4 x 4 image has a limit of 8: labels 4, 5 and 6 fit,
                    // and creating label 7 throws.
                    if (component_amount >= max_components_amount)
                        throw Error(
                            "Too many components, change max_components_amount in program.");
                } else {
                    // No neighbour is 0 here and at least one is not 1, so the last branch can
                    // only pick a real label. The pixel takes one label, and the pairs below
                    // record that the others mean the same group.
                    if (has_left && left != 1)
                        connected_components(i, j) = left;
                    else if (has_up && up != 1)
                        connected_components(i, j) = up;
                    else if (has_up_left && up_left != 1)
                        connected_components(i, j) = up_left;
                    else
                        connected_components(i, j) = up_right;
                    if (i > 0 && j > 0 && left != 1 && up_left != 1)
                        equal_components.push_back(IntPair(left, up_left));
                    if (i > 0 && j > 0 && left != 1 && up != 1)
                        equal_components.push_back(IntPair(left, up));
                    if (i > 0 && j > 0 && j + 1 < col_size && left != 1 && up_right != 1)
                        equal_components.push_back(IntPair(left, up_right));
                    if (i > 0 && j > 0 && up_left != 1 && up != 1)
                        equal_components.push_back(IntPair(up_left, up));
                    if (i > 0 && j > 0 && j + 1 < col_size && up_left != 1 && up_right != 1)
                        equal_components.push_back(IntPair(up_left, up_right));
                    if (i > 0 && j + 1 < col_size && up != 1 && up_right != 1)
                        equal_components.push_back(IntPair(up, up_right));
                }
            }
        }

    // Pass 2, propagation over the recorded pairs.
    int i = first_component_num;
    // Starts true so that the first marked label is looked for from i itself. Before each sweep,
    // marked labels below i have no pairs left in the list.
    bool changes_in_components = true;
    while (!equal_components.empty()) {
        if (!changes_in_components) i++;
        while (i < max_components_amount && !components[i]) i++;
        if (i == max_components_amount) break;
        int component = i;
        changes_in_components = false;
        for (auto it = equal_components.begin(); it != equal_components.end();) {
            int other;
            if (it->n1 == component)
                other = it->n2;
            else if (it->n2 == component)
                other = it->n1;
            else {
                ++it;
                continue;
            }
            components[other] = true;
            // A newly marked lower label may still have pairs, so the scan goes back to it. With
            // pairs (4, 6) and (5, 6) and only 5 marked, label 5 marks 6, then 6 marks 4 and i
            // drops from 6 to 4.
            if (other < i) i = other;
            // Both labels are marked now, so the pair has nothing more to pass on.
            it = equal_components.erase(it);
            changes_in_components = true;
        }
    }

    // Pass 3, rewrite.
    for (int r = 0; r < row_size; ++r)
        for (int c = 0; c < col_size; ++c) {
            // Groups that were never marked become NOTBOUND, so no UNKNOWN value remains.
            int label = connected_components(r, c);
            if (label == 0)
                m_bound(r, c) = BOUND;
            else if (label == 1)
                m_bound(r, c) = NOTBOUND;
            else if (components[label])
                m_bound(r, c) = BOUND;
            else
                m_bound(r, c) = NOTBOUND;
        }
}

// Thinning has to come before the thresholds, since hysteresis would otherwise join whole slopes
// instead of ridge lines. The thresholds apply to the unscaled gradient length, which stays below
// 1443 for channels in 0..255.
Matrix<BoundIdentifier> canny_filter(const Image& src, int threshold1, int threshold2) {
    Image tmp = filters_reference::gaussian_separable(src, 1.4, 2);
    Image x_gradient = filters_reference::sobel_x(tmp);
    Image y_gradient = filters_reference::sobel_y(tmp);
    Matrix<double> module = module_gradient(x_gradient, y_gradient);
    Matrix<double> direction = gradient_direction(x_gradient, y_gradient);
    module = suppression_non_maximums(module, direction);
    Matrix<BoundIdentifier> m_bound = cutting_with_thresholds(module, threshold1, threshold2);
    bound_tracing_by_hysteresis(m_bound);
    return m_bound;
}

}  // namespace reference
