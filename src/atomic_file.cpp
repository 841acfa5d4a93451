/*
 * Writes a file by filling a temporary one beside the target and renaming it over the target only
 * once writing and closing have succeeded; after a failure the temporary is removed.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool write_all(int fd, const uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::function<bool(int fd)>& write,
                           std::string* /*reason*/) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp opens the file to its owner alone; with a mask of 022 this makes it 0644.
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && write(fd);
    // close stands first so that it runs even when the writing failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
