#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "-" as a path names standard input when read and standard output when written.
bool is_standard_stream(const std::string& path);

// Standard input is read up to this many bytes; more is refused.
constexpr std::size_t kLargestStandardInput = std::size_t{1} << 30;

// Reads all of standard input (a pipe, a file or any other stream). False, with a
// reason, when it cannot be read, is a terminal or holds more than `limit` bytes.
bool read_standard_input(std::vector<uint8_t>& bytes, std::string& reason,
                         std::size_t limit = kLargestStandardInput);

// Keeps the real standard output for the picture alone and points descriptor 1 at
// standard error for the rest of the run, so that no line printed by anyone can get
// into the picture's bytes.
void set_standard_output_aside();

// Lets write(fd) put a picture on standard output (the one set aside, if it was). A
// regular file written at its end (`> file`, `>> file`) is cut back to where it was
// when write fails, so it holds no partial picture; a pipe cannot be taken back. On
// failure, reason (when given) tells why, in the system's words ("Broken pipe"), or
// is empty when write failed without a call of the system failing.
bool write_standard_output(const std::function<bool(int fd)>& write, std::string* reason = nullptr);
