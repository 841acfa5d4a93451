#pragma once

#include <stdexcept>
#include <string>

// An error text raised where a failure is detected. It travels unchanged to the
// front end, the only place that reports it. Runtime failures (std::bad_alloc and
// other std::exception types) are kept apart from it on purpose.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};
