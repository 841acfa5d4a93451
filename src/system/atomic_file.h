#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Writes count bytes to fd, retrying short and interrupted writes; false on failure.
bool write_all(int fd, const uint8_t* bytes, std::size_t count);

// Creates or replaces the file at path with what write(fd) writes to fd; write returns
// false when it failed. A regular file is written beside its final name and renamed
// over it, so a failure never leaves a partial file or touches an existing one. An
// output that is not a regular file (a device, a pipe, a socket) is written in place;
// where it cannot seek, write gets a file in memory that is copied out after it
// succeeded, so write may always seek. On failure, reason (when given) tells why.
bool write_file_atomically(const std::string& path, const std::function<bool(int fd)>& write,
                           std::string* reason = nullptr);
