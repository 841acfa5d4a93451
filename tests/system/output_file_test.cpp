// What a run does to what already stands at its output path: devices, pipes and
// sockets are written into and stay what they were, a symbolic link leads to the file
// that is replaced, a replaced file keeps its permission bits and owner, a file nobody
// may write is left alone, and an interrupted run leaves the directory as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::names_in;
using test_support::read_bytes;
using test_support::run_tool;
using test_support::write_bytes;
using Bytes = std::vector<uint8_t>;

const std::string kInput = test_support::source_path("tests/data/coffee.bmp");

// What `--gray-world` on the input writes into a new file named new<extension>.
Bytes new_file_output(const std::string& extension) {
    test_support::TempDir dir;
    const auto result = run_tool({kInput, dir.file("new" + extension), "--gray-world"});
    EXPECT_EQ(result.status, 0) << result.err;
    return read_bytes(dir.file("new" + extension));
}

const Bytes& expected_output() {
    static const Bytes bytes = new_file_output(".bmp");
    return bytes;
}

// The report of a failed write of `path`, after the line that says why.
std::string write_error(const std::string& path, const std::string& reason) {
    return "trichrome: " + reason + "\n" + test_support::error_report("Error writing file " + path);
}

struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A named pipe or a listening socket at path, and a reader collecting what arrives.
// The reader never blocks for good: a run that never writes cannot hang the test.
class Receiver {
  public:
    Receiver(const std::string& path, mode_t kind) {
        if (kind == S_IFIFO) {
            EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
            fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        } else {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            EXPECT_LT(path.size(), sizeof address.sun_path);
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(::listen(fd_, 1), 0);
        }
        EXPECT_GE(fd_, 0);
        reader_ = std::thread([this, kind] {
            int from = fd_;
            for (;;) {
                // After the run has ended, everything it wrote is there to be read.
                const bool last = ended_;
                if (kind == S_IFSOCK && from == fd_) {
                    const int peer = ::accept(fd_, nullptr, nullptr);
                    if (peer >= 0) {
                        from = peer;
                        ::fcntl(from, F_SETFL, 0);  // then read until the run closes it
                        continue;
                    }
                } else {
                    char buffer[65536];
                    const ssize_t got = ::read(from, buffer, sizeof buffer);
                    if (got > 0) {
                        received_.insert(received_.end(), buffer, buffer + got);
                        continue;
                    }
                    if (kind == S_IFSOCK) break;
                }
                if (last) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (from != fd_) ::close(from);
        });
    }

    // What arrived, once the run has ended.
    Bytes finish() {
        ended_ = true;
        reader_.join();
        ::close(fd_);
        return received_;
    }

  private:
    int fd_ = -1;
    std::atomic<bool> ended_{false};
    std::thread reader_;
    Bytes received_;
};

TEST(OutputFile, PipesAndSocketsAreWrittenIntoAndStayWhatTheyWere) {
    // TIFF's writer seeks, which a pipe or socket cannot.
    const struct {
        const char* name;
        mode_t kind;
        const char* extension;
    } cases[] = {{"named pipe", S_IFIFO, ".bmp"},
                 {"socket", S_IFSOCK, ".bmp"},
                 {"named pipe, TIFF", S_IFIFO, ".tif"},
                 {"socket, TIFF", S_IFSOCK, ".tif"}};
    for (const auto& c : cases) {
        // A short directory name: a socket's path has to fit in about 100 bytes.
        char dir[] = "/tmp/trichrome-output-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        const std::string name = std::string("out") + c.extension;
        const std::string out = std::string(dir) + "/" + name;
        Receiver receiver(out, c.kind);
        const auto result = run_tool({kInput, out, "--gray-world"});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(receiver.finish(), new_file_output(c.extension)) << c.name;
        EXPECT_EQ(status_of(out).st_mode & S_IFMT, c.kind) << c.name;
        EXPECT_EQ(names_in(dir), std::set<std::string>{name}) << c.name;
        fs::remove_all(dir);
    }
}

TEST(OutputFile, DevicesAndStandardOutputAreWrittenInto) {
    const struct stat null_before = status_of("/dev/null");
    auto result = run_tool({kInput, "/dev/null", "--gray-world"});
    EXPECT_EQ(result.status, 0) << result.err;
    const struct stat null_after = status_of("/dev/null");
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);
    EXPECT_EQ(null_after.st_mode, null_before.st_mode);

    // Standard output a regular file (which stays the one the caller opened), then a pipe.
    result = run_tool({kInput, "/dev/stdout", "--gray-world"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(to_bytes(result.out), expected_output());
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const auto piped = test_support::run_shell(test_support::shell_quoted(TRICHROME_BINARY) +
                                                   " " + kInput + " " + path + " --gray-world");
        EXPECT_EQ(piped.status, 0) << path;
        EXPECT_EQ(to_bytes(piped.out), expected_output()) << path;
    }
}

TEST(OutputFile, ALinkStaysAndTheFileItLeadsToIsReplaced) {
    const struct {
        const char* name;
        const char* link;    // made in the test directory
        const char* target;  // relative to the link's directory unless absolute
        const char* file;    // where the picture lands, relative to the test directory
        bool existing;
    } cases[] = {
        {"beside it", "out.bmp", "real.bmp", "real.bmp", true},
        {"into a subdirectory", "out.bmp", "sub/real.bmp", "sub/real.bmp", true},
        {"through a second link", "out.bmp", "sub/link.bmp", "sub/real.bmp", true},
        {"dangling", "out.bmp", "sub/new.bmp", "sub/new.bmp", false},
        {"absolute", "out.bmp", "", "sub/real.bmp", true},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        fs::create_directory(dir.path() / "sub");
        fs::create_symlink("real.bmp", dir.path() / "sub/link.bmp");
        const std::string file = dir.file(c.file);
        if (c.existing) write_bytes(file, to_bytes("old"));
        const std::string target = *c.target != '\0' ? c.target : file;
        fs::create_symlink(target, dir.path() / c.link);
        const fs::path file_dir = fs::path(file).parent_path();
        auto expected_names = names_in(file_dir);
        expected_names.insert(fs::path(file).filename());
        const fs::path other_dir = file_dir == dir.path() ? dir.path() / "sub" : dir.path();
        const auto other_names = names_in(other_dir);

        const auto result = run_tool({kInput, dir.file(c.link), "--gray-world"});
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(read_bytes(file), expected_output()) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.path() / c.link)) << c.name;
        EXPECT_EQ(fs::read_symlink(dir.path() / c.link), target) << c.name;
        // Nothing else appeared on either side.
        EXPECT_EQ(names_in(file_dir), expected_names) << c.name;
        EXPECT_EQ(names_in(other_dir), other_names) << c.name;
    }
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionBitsAndOwner) {
    // Owner and group can be handed over by root only.
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0664, 0755, 0200, 02640}) {
        test_support::TempDir dir;
        const std::string out = dir.file("out.bmp");
        write_bytes(out, to_bytes("old"));
        if (root) {
            ASSERT_EQ(::chown(out.c_str(), 1234, 5678), 0);
        }
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);

        const auto result = run_tool({kInput, out, "--gray-world"});
        EXPECT_EQ(result.status, 0) << std::oct << mode << ": " << result.err;
        EXPECT_EQ(read_bytes(out), expected_output());
        const struct stat info = status_of(out);
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
        if (root) {
            EXPECT_EQ(info.st_uid, 1234u);
            EXPECT_EQ(info.st_gid, 5678u);
        }
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.bmp"});
    }
}

TEST(OutputFile, AFileNobodyMayWriteIsLeftAsItWas) {
    for (const mode_t mode : {0444, 0400, 0555, 0000}) {
        test_support::TempDir dir;
        const std::string out = dir.file("out.bmp");
        write_bytes(out, to_bytes("old"));
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        // Through a link too: the file it leads to is what counts.
        fs::create_symlink("out.bmp", dir.path() / "link.bmp");
        for (const std::string& path : {out, dir.file("link.bmp")}) {
            const auto result = run_tool({kInput, path, "--gray-world"});
            EXPECT_EQ(result.status, 1) << std::oct << mode;
            EXPECT_EQ(result.err, write_error(path, "Permission denied"));
            EXPECT_EQ(read_bytes(out), to_bytes("old"));
            EXPECT_EQ(status_of(out).st_mode & 07777, mode);
            EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"link.bmp", "out.bmp"}));
        }
    }
}

TEST(OutputFile, ARunEndedBySignalWhileWritingLeavesTheDirectoryAsItWas) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (const bool existing : {false, true}) {
            const std::string what =
                std::string(strsignal(signal)) + (existing ? ", replacing" : "");
            test_support::TempDir dir;
            const std::string out = dir.file("out.bmp");
            if (existing) write_bytes(out, to_bytes("old"));
            const auto before = names_in(dir.path());

            // An enlargement is written while it is computed: it takes seconds.
            const int null = ::open("/dev/null", O_WRONLY);
            const pid_t pid = test_support::start_tool({kInput, out, "--resize", "20"}, null, null);
            ::close(null);
            // Waits for the temporary file to hold part of the picture.
            bool writing = false;
            int wstatus = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!writing && std::chrono::steady_clock::now() < deadline &&
                   ::waitpid(pid, &wstatus, WNOHANG) == 0) {
                for (const auto& entry : fs::directory_iterator(dir.path())) {
                    std::error_code ignored;
                    writing = writing || (before.count(entry.path().filename()) == 0 &&
                                          fs::file_size(entry.path(), ignored) > 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(writing) << what << ": no temporary file was seen";
            ::kill(pid, signal);
            ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << what;
            EXPECT_EQ(names_in(dir.path()), before) << what;
            if (existing) {
                EXPECT_EQ(read_bytes(out), to_bytes("old")) << what;
            }
        }
}

}  // namespace

namespace {

TEST(OutputFile, ANewFileGetsTheModeTheUmaskAllows) {
    for (const auto& [mask, mode] : {std::pair{"022", 0644}, {"027", 0640}, {"002", 0664}}) {
        test_support::TempDir dir;
        const std::string out = dir.file("out.png");
        const auto result = test_support::run_shell(
            "umask " + std::string(mask) + " && " + test_support::shell_quoted(TRICHROME_BINARY) +
            " " + kInput + " " + test_support::shell_quoted(out) + " --gray-world");
        ASSERT_EQ(result.status, 0) << mask;
        EXPECT_EQ(status_of(out).st_mode & 07777, static_cast<mode_t>(mode)) << mask;
    }
}

// Takes what the run writes into fd until `wanted` bytes have come, then goes away;
// false when the run ended first.
bool read_then_leave(int fd, std::size_t wanted, pid_t run) {
    std::size_t got = 0;
    char buffer[4096];
    while (got < wanted) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (::waitpid(run, nullptr, WNOHANG) != 0) {
            ::close(fd);
            return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ::close(fd);
    return true;
}

// A reader that goes away before the picture is whole: status 1 and the system's
// reason, never a death by SIGPIPE, for standard output and a named pipe alike.
TEST(OutputFile, AReaderThatGoesAwayEndsTheRunWithStatusOne) {
    for (const char* out : {"-", "png:-", "fifo.bmp", "fifo.tif"}) {
        test_support::TempDir dir;
        const bool to_stdout = out[std::strlen(out) - 1] == '-';
        const std::string path = to_stdout ? std::string(out) : dir.file(out);
        int reader = -1, writer = ::open("/dev/null", O_WRONLY);
        if (to_stdout) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            reader = ends[0];
            ::fcntl(reader, F_SETFL, O_NONBLOCK);
            ::close(writer);
            writer = ends[1];
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        char err_name[] = "/tmp/trichrome-err-XXXXXX";
        const int err = ::mkstemp(err_name);
        // Ten times the pipe's buffer: the run cannot finish before the reader leaves.
        const pid_t run = test_support::start_tool({kInput, path, "--resize", "3"}, writer, err);
        ::close(writer);
        EXPECT_TRUE(read_then_leave(reader, 100, run)) << out;
        int status = 0;
        ::waitpid(run, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << out << ": signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        ::lseek(err, 0, SEEK_SET);
        std::string said(1 << 16, '\0');
        said.resize(
            static_cast<std::size_t>(std::max<ssize_t>(0, ::read(err, said.data(), said.size()))));
        ::close(err);
        ::unlink(err_name);
        EXPECT_EQ(said, "trichrome: Broken pipe\n" +
                            test_support::error_report("Error writing file " + path))
            << out;
    }
}

}  // namespace
