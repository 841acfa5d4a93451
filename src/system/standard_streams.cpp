#include "standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// Where the picture written to "-" goes: descriptor 1 until it is set aside.
int picture_output = STDOUT_FILENO;

// read(2) of standard input, again after an interruption, waiting where a parent left
// the descriptor non-blocking.
ssize_t read_input(uint8_t* bytes, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, count);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (errno != EAGAIN || (::poll(&ready, 1, -1) < 0 && errno != EINTR)) return -1;
    }
}

}  // namespace

bool is_standard_stream(const std::string& path) { return path == "-"; }

bool read_standard_input(std::vector<uint8_t>& bytes, std::string& reason, std::size_t limit) {
    bytes.clear();
    if (::isatty(STDIN_FILENO)) {
        reason = "standard input is a terminal, not a picture";
        return false;
    }
    constexpr std::size_t kFirstPiece = std::size_t{1} << 20;
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done == limit) {
                // Full: one more byte means the input is too large.
                uint8_t extra;
                const ssize_t got = read_input(&extra, 1);
                if (got == 0) break;
                reason = got > 0
                             ? "standard input holds more than " + std::to_string(limit) + " bytes"
                             : std::string(std::strerror(errno));
                bytes.clear();
                return false;
            }
            bytes.resize(std::min(std::max(2 * done, kFirstPiece), limit));
        }
        const ssize_t got = read_input(bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            reason = std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

void set_standard_output_aside() {
    std::cout.flush();
    std::fflush(stdout);
    // Above the standard three, and not handed on to anything the run might start.
    picture_output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool write_standard_output(const std::function<bool(int fd)>& write, std::string* reason) {
    const int fd = picture_output;
    if (fd < 0 || ::fcntl(fd, F_GETFL) < 0) {
        if (reason != nullptr) *reason = "standard output is closed";
        return false;
    }
    off_t start = -1;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        const off_t at = flags >= 0 && (flags & O_APPEND) ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
        // Only what lies past the old end is ours to cut away.
        if (at == info.st_size) start = at;
    }
    const auto cut_back = [fd, start] {
        if (start >= 0 && ::ftruncate(fd, start) == 0) ::lseek(fd, start, SEEK_SET);
    };
    try {
        errno = 0;
        if (write(fd)) return true;
    } catch (...) {
        cut_back();
        throw;
    }
    const int error = errno;
    cut_back();
    if (reason != nullptr) *reason = error != 0 ? std::strerror(error) : "";
    return false;
}
