#include "arguments.h"

#include <limits>
#include <sstream>
#include <type_traits>

#include "error.h"

namespace {

// Whether s holds only characters a number of the type may use, or whitespace (which
// read_value accepts only where it leads). Stream extraction alone would let some
// libraries accept "inf", "nan" or hex.
bool has_only_number_chars(const std::string& s, bool floating) {
    for (char ch : s) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool sign = ch == '+' || ch == '-';
        const bool space =
            ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
        const bool real = ch == '.' || ch == 'e' || ch == 'E';
        if (!(digit || sign || space || (floating && real))) return false;
    }
    return true;
}

// A bound as people write it: 0.1, 100, 0.99999.
template <typename T>
std::string shown(T value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// "sigma must be within 0.1..100"; a range without an upper end is "at least".
template <typename T>
std::string range_reason(const std::string& name, T from, T to) {
    if (to == std::numeric_limits<T>::max()) return name + " must be at least " + shown(from);
    return name + " must be within " + shown(from) + ".." + shown(to);
}

}  // namespace

void check_argc(int argc, int from, int to) {
    if (argc < from) throw Error("too few arguments for operation");
    if (argc > to) throw Error("too many arguments for operation");
}

template <typename T>
T read_value(const std::string& s) {
    T value{};
    if (has_only_number_chars(s, std::is_floating_point_v<T>)) {
        std::istringstream stream(s);
        stream >> value;
        // Accepted only when the extraction succeeded and consumed all of s.
        if (!stream.fail() && stream.peek() == std::char_traits<char>::eof()) return value;
    }
    throw Error("bad argument: " + s);
}

template <typename T>
void check_number(const std::string& val_name, T val, T from, T to) {
    if (val < from) throw Error(val_name + " is too small", range_reason(val_name, from, to));
    if (val > to) throw Error(val_name + " is too big", range_reason(val_name, from, to));
}

template double read_value<double>(const std::string&);
template int read_value<int>(const std::string&);
template void check_number<double>(const std::string&, double, double, double);
template void check_number<int>(const std::string&, int, int, int);

Arguments::Arguments(int argc, const char* const* argv, const char* trailing_flag)
    : argv_(argv), end_(argc) {
    if (trailing_flag != nullptr && end_ > next_ &&
        std::string_view(trailing_flag) == argv_[end_ - 1]) {
        --end_;
        trailing_flag_given_ = true;
    }
}

std::string_view Arguments::peek() const { return done() ? std::string_view() : argv_[next_]; }

std::string Arguments::take() {
    if (done()) throw Error("too few arguments for operation");
    return argv_[next_++];
}

bool Arguments::take_if(std::string_view word) {
    if (done() || word != argv_[next_]) return false;
    ++next_;
    return true;
}

bool Arguments::contains(std::string_view word) const {
    for (int i = next_; i < end_; ++i)
        if (word == argv_[i]) return true;
    return false;
}

void Arguments::expect_left(int fewest, int most) const {
    check_argc(end_, next_ + fewest, next_ + most);
}
