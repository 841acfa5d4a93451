#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// An error text raised where a failure is detected. It travels unchanged to the
// front end, the only place that reports it. Runtime failures (std::bad_alloc and
// other std::exception types) are kept apart from it on purpose.
//
// An error may also carry the reason in plain words ("No such file or directory",
// "pixel data ends 1204 bytes early", "sigma must be within 0.1..100"), which the front
// end prints on standard error on a line of its own before the report; the text itself
// stays the bare report.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
    Error(const std::string& text, std::string reason)
        : std::runtime_error(text), reason_(std::move(reason)) {}

    // Empty when the text says everything.
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};
