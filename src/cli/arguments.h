#pragma once

#include <string>
#include <string_view>

// The number of arguments, argc counting the program name: raises "too few arguments for
// operation" below `from` and "too many arguments for operation" above `to`.
void check_argc(int argc, int from, int to);

// The number written in s, nothing else around it; raises "bad argument: <s>" otherwise.
template <typename T>
T read_value(const std::string& s);

// Raises "<val_name> is too small" or "<val_name> is too big" unless from <= val <= to,
// the lower bound tested first; the error carries the range as its reason.
template <typename T>
void check_number(const std::string& val_name, T val, T from, T to);

// The words after the action name, taken in order. Positions count as argc does (the
// program name is at 0), so that count checks read as the bounds of check_argc.
class Arguments {
  public:
    // `trailing_flag`, when it is the last word, is set apart from the arguments: an
    // action may take such a switch after all of them.
    Arguments(int argc, const char* const* argv, const char* trailing_flag = nullptr);
    // The argument count without any trailing flag.
    int argc() const { return end_; }
    bool trailing_flag_given() const { return trailing_flag_given_; }
    bool done() const { return next_ == end_; }
    // The next word, which stays to be taken.
    std::string_view peek() const;
    std::string take();
    // Takes the next word when it is `word`.
    bool take_if(std::string_view word);
    // Whether `word` is among the words not yet taken.
    bool contains(std::string_view word) const;
    // The output path of the run.
    std::string_view output() const { return argv_[2]; }
    // Raises the count errors unless `fewest` to `most` words are left.
    void expect_left(int fewest, int most) const;

  private:
    const char* const* argv_;
    int next_ = 4;
    int end_;
    bool trailing_flag_given_ = false;
};
