#include "atomic_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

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

namespace {

// Where the bytes go, once symbolic links are followed.
struct Destination {
    std::string name;       // the last name of the chain of links
    bool exists = false;    // info describes it
    bool in_place = false;  // written into, not replaced
    struct stat info {};
};

// The directory part of name, with its slash ("" for a bare name).
std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// True for the links /proc keeps for open files (/dev/stdout leads to one): they stand
// for the open file, which may have no name at all (a pipe, a deleted file).
bool kept_for_an_open_file(const std::string& link) {
    const std::string directory = directory_of(link);
    struct statfs fs;
    return ::statfs(directory.empty() ? "." : directory.c_str(), &fs) == 0 &&
           fs.f_type == PROC_SUPER_MAGIC;
}

bool read_link(const std::string& link, std::string& target) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (got < 0) return false;
        if (static_cast<std::size_t>(got) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
        buffer.resize(2 * buffer.size());
    }
}

// Follows path's symbolic links to what is to be written; false, with errno set, when
// nothing may be written there.
bool find_destination(const std::string& path, Destination& out) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    out.name = path;
    for (int links = 0;; ++links) {
        if (::lstat(out.name.c_str(), &out.info) != 0) {
            // A dangling link creates the file it points to.
            return errno == ENOENT;
        }
        if (!S_ISLNK(out.info.st_mode)) break;
        if (kept_for_an_open_file(out.name)) {
            if (::stat(out.name.c_str(), &out.info) != 0) return false;
            out.in_place = true;
            break;
        }
        std::string target;
        if (links == 40) {
            errno = ELOOP;
            return false;
        }
        if (!read_link(out.name, target)) return false;
        out.name = target.front() == '/' ? target : directory_of(out.name) + target;
    }
    out.exists = true;
    if (S_ISDIR(out.info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A disk holds more than one picture: it is never written over.
    if (S_ISBLK(out.info.st_mode)) {
        errno = ENOTSUP;
        return false;
    }
    out.in_place = out.in_place || !S_ISREG(out.info.st_mode);
    return true;
}

// Whether an existing regular file may be replaced. Root passes every access check, so
// for root a file's write bits say it: one that nobody may write stays as it is.
bool may_replace(const Destination& file) {
    if (::geteuid() == 0) {
        if ((file.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return true;
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, file.name.c_str(), W_OK, AT_EACCESS) == 0;
}

// A socket is written by connecting to it.
int connect_to_socket(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// errno then tells why the writer failed, if it was a call that failed.
bool run_writer(const std::function<bool(int fd)>& write, int fd) {
    errno = 0;
    return write(fd);
}

// Copies what a writer put into spool to fd.
bool copy_out(int spool, int fd) {
    if (::lseek(spool, 0, SEEK_SET) != 0) return false;
    std::vector<uint8_t> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t got = ::read(spool, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (!write_all(fd, buffer.data(), static_cast<std::size_t>(got))) return false;
    }
}

// A writer that cannot seek on a pipe, a socket or a terminal (TIFF's can't do without)
// writes into memory first; the reader then gets the whole file, or nothing when the
// writer fails.
bool run_writer_spooled(const std::function<bool(int fd)>& write, int fd) {
    if (::lseek(fd, 0, SEEK_CUR) >= 0 || errno != ESPIPE) return run_writer(write, fd);
    const int spool = ::memfd_create("trichrome-output", MFD_CLOEXEC);
    if (spool < 0) return false;
    const bool ok = run_writer(write, spool) && copy_out(spool, fd);
    const int error = errno;
    ::close(spool);
    errno = error;
    return ok;
}

bool write_in_place(const Destination& output, const std::function<bool(int fd)>& write) {
    const int truncate = S_ISREG(output.info.st_mode) ? O_TRUNC : 0;
    int fd = ::open(output.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | truncate);
    if (fd < 0 && errno == ENXIO && S_ISSOCK(output.info.st_mode))
        fd = connect_to_socket(output.name);
    if (fd < 0) return false;
    const bool ok = run_writer_spooled(write, fd);
    const int error = errno;
    if (::close(fd) != 0 && ok) return false;
    errno = error;
    return ok;
}

// The signals that end a run from the keyboard, the terminal or kill(1). While a
// temporary file exists, their handler removes it before the run ends as it would have.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const char* volatile temporary_name = nullptr;

void remove_temporary_and_end(int signal) {
    if (temporary_name != nullptr) ::unlink(temporary_name);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);  // delivered when the handler returns
}

// A temporary file beside name that no ending signal leaves behind.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& name) : name_(name + ".XXXXXX") {
        sigset_t ending;
        ::sigemptyset(&ending);
        for (int s : kEndingSignals) ::sigaddset(&ending, s);
        ::sigprocmask(SIG_BLOCK, &ending, &unblocked_);
        fd_ = ::mkstemp(name_.data());
        if (fd_ >= 0) {
            temporary_name = name_.c_str();
            struct sigaction handler {};
            handler.sa_handler = remove_temporary_and_end;
            handler.sa_mask = ending;
            for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
                ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
                // An ignored signal stays ignored (nohup, background jobs).
                if (previous_[i].sa_handler == SIG_DFL)
                    ::sigaction(kEndingSignals[i], &handler, nullptr);
            }
        }
        const int error = errno;
        ::sigprocmask(SIG_SETMASK, &unblocked_, nullptr);
        errno = error;
    }

    ~TemporaryFile() { finish(false, ""); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }

    // Closes the file, then renames it to name when keep (false if that fails), or
    // removes it.
    bool finish(bool keep, const std::string& name) {
        if (fd_ < 0) return false;
        sigset_t blocked;
        ::sigfillset(&blocked);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        keep = ::close(fd_) == 0 && keep;
        keep = keep && ::rename(name_.c_str(), name.c_str()) == 0;
        const int error = errno;
        if (!keep) ::unlink(name_.c_str());
        temporary_name = nullptr;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
        ::sigprocmask(SIG_SETMASK, &unblocked_, nullptr);
        errno = error;
        fd_ = -1;
        return keep;
    }

  private:
    std::string name_;
    int fd_ = -1;
    sigset_t unblocked_;
    struct sigaction previous_[std::size(kEndingSignals)]{};
};

// The new file gets the old one's permission bits, and its owner and group where the
// user may give them; a group that cannot be kept gets no more than others get.
bool take_over_attributes(int fd, const Destination& output) {
    mode_t mode = output.info.st_mode & 07777;
    if (!output.exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    if (::geteuid() == 0) {
        if (::fchown(fd, output.info.st_uid, output.info.st_gid) != 0) return false;
    } else if (::fchown(fd, static_cast<uid_t>(-1), output.info.st_gid) != 0) {
        mode &= ~(S_IRWXG | S_ISGID) | ((mode & S_IRWXO) << 3);
    }
    return ::fchmod(fd, mode) == 0;
}

bool replace_file(const Destination& output, const std::function<bool(int fd)>& write) {
    if (output.exists && !may_replace(output)) return false;
    TemporaryFile temporary(output.name);
    if (temporary.fd() < 0) return false;
    const bool ok =
        take_over_attributes(temporary.fd(), output) && run_writer(write, temporary.fd());
    return temporary.finish(ok, output.name);
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::function<bool(int fd)>& write,
                           std::string* reason) {
    Destination output;
    bool ok = find_destination(path, output);
    if (ok) ok = output.in_place ? write_in_place(output, write) : replace_file(output, write);
    if (!ok && reason != nullptr) *reason = errno != 0 ? std::strerror(errno) : "";
    return ok;
}
