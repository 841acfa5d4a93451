#include "kernel_parser.h"

#include <gtest/gtest.h>

#include "error.h"

namespace {

std::string error_of(const std::string& text) {
    try {
        parse_kernel(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

void expect_kernel(const std::string& text, const std::vector<std::vector<double>>& rows) {
    const Matrix<double> k = parse_kernel(text);
    ASSERT_EQ(k.n_rows, static_cast<int>(rows.size())) << text;
    ASSERT_EQ(k.n_cols, static_cast<int>(rows[0].size())) << text;
    for (int i = 0; i < k.n_rows; ++i)
        for (int j = 0; j < k.n_cols; ++j) EXPECT_EQ(k(i, j), rows[i][j]) << text;
}

TEST(KernelParser, AcceptsRowsColumnsSpacesAndDecimalForms) {
    expect_kernel("1,2,3;4,5,6;7,8,9", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    expect_kernel("5", {{5}});
    expect_kernel("1,2,3", {{1, 2, 3}});
    expect_kernel("1;2;3", {{1}, {2}, {3}});
    expect_kernel("  1 ,  -2,3  ; 4,5 ,6;7,8,  9 ", {{1, -2, 3}, {4, 5, 6}, {7, 8, 9}});
    expect_kernel("-.5,5.,0.1", {{-0.5, 5.0, 0.1}});
}

TEST(KernelParser, ReportsTheFirstDefectInReadingOrder) {
    struct Case {
        const char* text;
        std::string error;
    };
    const std::string bad = "Invalid kernel input. Bad string: ";
    const std::string symbol = "Invalid kernel input. Unexpected symbol. - ";
    const std::string rows = "Invalid kernel input. Different length of rows.";
    const std::string odd = "Invalid kernel input. Size of both sides must be odd numbers.";
    const Case cases[] = {
        {"", "Invalid kernel input (no kernel)."},
        {"   ", bad},
        {"1,2,", bad},
        {"1,,2", bad + ",2"},
        {"1;;2", bad + ";2"},
        {"-", bad + "-"},
        {"a", bad + "a"},
        {"1e", bad + "1e"},
        {"1, x,3", bad + "x,3"},
        {"1.2.3", "Invalid kernel input. Bad number."},
        {"1e2", symbol + "e"},
        {"+1", symbol + "+"},
        {"1 2", symbol + "2"},
        {"1\t,2,3", symbol + "\t"},
        {"\t1", symbol + "\t"},
        {"1,2;3,4", odd},
        {"1,2,3;4,5,6;7,8", rows},
        {"1,2;3,4,5;x", rows},
        {"1,2,3;4,5,6;7,8,x", bad + "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << '"' << c.text << '"';
}

TEST(KernelParser, LongKernelStringsParseQuickly) {
    // One row of many numbers: parsing must stay linear in the length.
    std::string text = "1";
    for (int i = 0; i < 20000; ++i) text += ",0";
    EXPECT_EQ(parse_kernel(text).n_cols, 20001);
}

}  // namespace
