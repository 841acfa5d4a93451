// Parses arbitrary text as a custom kernel. Either one of the six error texts comes
// back, or a matrix with odd sides holding one number per separated field.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "error.h"
#include "kernel_parser.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool known_error(const std::string& text, const std::string& input) {
    const std::string bad_string = "Invalid kernel input. Bad string: ";
    const std::string unexpected = "Invalid kernel input. Unexpected symbol. - ";
    if (text == "Invalid kernel input (no kernel)." ||
        text == "Invalid kernel input. Bad number." ||
        text == "Invalid kernel input. Different length of rows." ||
        text == "Invalid kernel input. Size of both sides must be odd numbers.")
        return true;
    // The rest of the string from where a number was due (what() ends it at a NUL).
    if (starts_with(text, bad_string)) {
        const std::string rest = text.substr(bad_string.size());
        for (std::size_t at = 0; at + rest.size() <= input.size(); ++at) {
            const std::size_t end = at + rest.size();
            if (input.compare(at, rest.size(), rest) == 0 &&
                (end == input.size() || input[end] == '\0'))
                return true;
        }
        return false;
    }
    // Exactly one character, taken from the input. A NUL cannot travel through
    // what(); the command line never passes one.
    if (text == unexpected) return input.find('\0') != std::string::npos;
    if (starts_with(text, unexpected))
        return text.size() == unexpected.size() + 1 && input.find(text.back()) != std::string::npos;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Matrix<double> kernel;
    try {
        kernel = parse_kernel(input);
    } catch (const Error& e) {
        check(known_error(e.what(), input));
        return 0;
    }
    check(kernel.n_rows > 0 && kernel.n_cols > 0);
    check(kernel.n_rows % 2 == 1 && kernel.n_cols % 2 == 1);
    long long commas = 0, semicolons = 0;
    for (char ch : input) {
        commas += ch == ',';
        semicolons += ch == ';';
    }
    check(semicolons == kernel.n_rows - 1);
    check(commas == static_cast<long long>(kernel.n_rows) * (kernel.n_cols - 1));
    return 0;
}
