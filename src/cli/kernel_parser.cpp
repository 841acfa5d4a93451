#include "kernel_parser.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "error.h"

namespace {

// The kernel string is consumed from the front; `pos` marks where the rest begins.
struct Cursor {
    const std::string& text;
    std::size_t pos = 0;

    bool empty() const { return pos >= text.size(); }
    char front() const { return text[pos]; }
    std::string rest() const { return text.substr(pos); }
    // The part of the rest that a stream extraction of a double can look at:
    // leading whitespace, the characters a decimal number may hold, and one more.
    // Extracting from it gives the same result as extracting from the whole rest,
    // without copying long strings once per number.
    std::string extraction_window() const {
        std::size_t end = pos;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) != nullptr &&
               text[end] != '\0')
            ++end;
        if (end < text.size()) ++end;
        return text.substr(pos, end - pos);
    }
    void skip_spaces() {
        while (!empty() && front() == ' ') ++pos;
    }
};

// Spaces, one number, spaces; returns the extracted value.
double read_number(Cursor& cursor) {
    cursor.skip_spaces();
    // The extraction decides whether a number starts here (it also accepts forms
    // such as "+1" or "1e2" that the character scan below then refuses).
    std::istringstream stream(cursor.extraction_window());
    double value = 0.0;
    stream >> value;
    if (stream.fail()) throw Error("Invalid kernel input. Bad string: " + cursor.rest());
    if (!cursor.empty() && cursor.front() == '-') ++cursor.pos;
    bool not_int = false;
    while (!cursor.empty() &&
           ((cursor.front() >= '0' && cursor.front() <= '9') || cursor.front() == '.')) {
        if (cursor.front() == '.') {
            if (not_int) throw Error("Invalid kernel input. Bad number.");
            not_int = true;
        }
        ++cursor.pos;
    }
    cursor.skip_spaces();
    return value;
}

}  // namespace

Matrix<double> parse_kernel(std::string input) {
    if (input.empty()) throw Error("Invalid kernel input (no kernel).");

    // First pass: validate and count.
    int n_row = 1, n_col = 1, col = 1;
    bool first_row = true;
    Cursor cursor{input};
    for (;;) {
        read_number(cursor);
        if (!cursor.empty() && cursor.front() == ',') {
            ++col;
            ++cursor.pos;
            continue;
        }
        if (!cursor.empty() && cursor.front() == ';') {
            if (!first_row && col != n_col)
                throw Error("Invalid kernel input. Different length of rows.");
            if (first_row) n_col = col;
            first_row = false;
            col = 1;
            ++n_row;
            ++cursor.pos;
            continue;
        }
        if (!cursor.empty())
            throw Error(std::string("Invalid kernel input. Unexpected symbol. - ") +
                        cursor.front());
        break;
    }
    if (!first_row && col != n_col) throw Error("Invalid kernel input. Different length of rows.");
    if (first_row) n_col = col;
    if (n_row % 2 == 0 || n_col % 2 == 0)
        throw Error("Invalid kernel input. Size of both sides must be odd numbers.");

    // Second pass: fill.
    Matrix<double> kernel(n_row, n_col);
    for (int i = 0; i < n_row; ++i)
        for (int j = 0; j < n_col; ++j) kernel(i, j) = 0.0;
    Cursor fill{input};
    int row = 0;
    col = 0;
    for (;;) {
        kernel(row, col) = read_number(fill);
        if (fill.empty()) break;
        if (fill.front() == ',')
            ++col;
        else {
            col = 0;
            ++row;
        }
        ++fill.pos;
    }
    return kernel;
}
