/*
 * Gives tests their images, temporary directories, file access and ways to run the tool or a shell
 * command and collect what it prints. Both tool runners start the child with start_tool, read its
 * output with slurp_fd and collect its status with exit_status; they differ in whether standard
 * output goes to a file or a pipe, which decides the order of reading and waiting. Code called
 * inside the test process is observed instead through error_of and captured_streams.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "error.h"

namespace test_support {

// Both bounds are inclusive and lo may not exceed hi. The braces fix the order of the draws as
// red, green, blue; the generator is the caller's and moves on.
Image random_image(int rows, int cols, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> value(lo, hi);
    Image image(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) image(i, j) = Pixel{value(rng), value(rng), value(rng)};
    return image;
}

Image uniform_image(int rows, int cols, Pixel p) {
    Image image(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) image(i, j) = p;
    return image;
}

Image grey_image(const std::vector<std::vector<int>>& rows) {
    const int n = static_cast<int>(rows.size());
    // The first row sets the width, so the others need at least as many values. No rows give a 0 x
    // 0 image.
    const int m = n == 0 ? 0 : static_cast<int>(rows[0].size());
    Image image(n, m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) image(i, j) = Pixel{rows[i][j], rows[i][j], rows[i][j]};
    return image;
}

int largest_channel_difference(const Image& a, const Image& b) {
    // -1 cannot be mistaken for a difference, as 0 already means equal images.
    if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return -1;
    int most = 0;
    for (int i = 0; i < a.n_rows; ++i)
        for (int j = 0; j < a.n_cols; ++j) {
            const Pixel& p = a(i, j);
            const Pixel& q = b(i, j);
            most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return most;
}

// Stops at the first difference in row order and describes it in `where`, which stays untouched
// when the images agree.
bool same_pixels(const Image& a, const Image& b, std::string* where) {
    if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) {
        if (where)
            *where = "size " + std::to_string(a.n_rows) + "x" + std::to_string(a.n_cols) + " vs " +
                     std::to_string(b.n_rows) + "x" + std::to_string(b.n_cols);
        return false;
    }
    for (int i = 0; i < a.n_rows; ++i)
        for (int j = 0; j < a.n_cols; ++j) {
            const Pixel& p = a(i, j);
            const Pixel& q = b(i, j);
            if (!(p == q)) {
                if (where)
                    *where = "pixel (" + std::to_string(i) + ", " + std::to_string(j) + "): (" +
                             std::to_string(p.r) + ", " + std::to_string(p.g) + ", " +
                             std::to_string(p.b) + ") vs (" + std::to_string(q.r) + ", " +
                             std::to_string(q.g) + ", " + std::to_string(q.b) + ")";
                return false;
            }
        }
    return true;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The process number separates test programs running at once, the counter the directories
    // within one. A number can come round again, so leftovers are removed before the directory is
    // made.
    path_ = std::filesystem::path(TRICHROME_BUILD_DIR) / "test-tmp" /
            (std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // With an error code, a failed removal is not thrown as a filesystem error, which would end
    // the program if it left a destructor.
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// Reads until end of file or an error. On a pipe, the end comes only when every copy of the write
// end is closed.
std::string slurp_fd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Waits for the child; a death by signal counts as 128 + its number, as in a shell.
int exit_status(pid_t pid) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A child killed by SIGTERM (15) gives 143.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

int start_tool(const std::vector<std::string>& args, int out_fd, int err_fd,
               const std::string& argv0, int in_fd) {
    std::vector<std::string> argv_strings;
    // argv0 changes only the name the child sees; the program run is the same. The strings are
    // complete before pointers to them are taken, since adding one could move the others.
    argv_strings.push_back(argv0.empty() ? std::string(TRICHROME_BINARY) : argv0);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (in_fd >= 0) ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // A test run in the background may have inherited ignored signals.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals stay ignored across execv, as does the mask cleared above. SIGPIPE
        // matters here because run_tool_piped ignores it in this process.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(s, SIG_DFL);
#ifdef TRICHROME_EMULATED
        // The stand-in script hands the name on to the emulator.
        ::setenv("TRICHROME_ARGV0", argv_strings[0].c_str(), 1);
#endif
        ::execv(TRICHROME_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

RunResult run_tool(const std::vector<std::string>& args, const std::string& argv0) {
    // Output goes to files, so a chatty child can never block on a full pipe.
    char out_name[] = "/tmp/trichrome-out-XXXXXX";
    char err_name[] = "/tmp/trichrome-err-XXXXXX";
    const int out_fd = ::mkstemp(out_name);
    const int err_fd = ::mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    const pid_t pid = start_tool(args, out_fd, err_fd, argv0);
    RunResult result;
    // Waiting first means the files are complete when they are read.
    result.status = exit_status(pid);
    ::lseek(out_fd, 0, SEEK_SET);
    ::lseek(err_fd, 0, SEEK_SET);
    // The child wrote through the same open files and so moved their offset to the end; without
    // the seeks above, nothing would be read.
    result.out = slurp_fd(out_fd);
    result.err = slurp_fd(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    ::unlink(out_name);
    ::unlink(err_name);
    return result;
}

// Captures standard output only; the command's error output goes wherever the test's own goes. A
// death by signal gives -1 here, not 128 plus the number.
RunResult run_shell(const std::string& command) {
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

std::string error_report(const std::string& text, const std::string& argv0) {
    return "Error: " + text + "\nFor help type: \n" + argv0 + " --help\n";
}

Diagnosis split_reason(const std::string& err) {
    const std::string prefix = "trichrome: ";
    const std::size_t end = err.find('\n');
    // rfind from position 0 tests only the start of the text. Without the prefix or a line end,
    // the reason is empty and the whole text is returned as the rest.
    if (err.rfind(prefix, 0) != 0 || end == std::string::npos) return {"", err};
    return {err.substr(prefix.size(), end - prefix.size()), err.substr(end + 1)};
}

RunResult run_tool_piped(const std::vector<std::string>& args, const std::vector<uint8_t>& input) {
    char err_name[] = "/tmp/trichrome-err-XXXXXX";
    const int err_fd = ::mkstemp(err_name);
    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps the child from holding the write end of its own input, in which case it
    // would never see the input end.
    if (err_fd < 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The parent then closes the child's two ends. Its copy of the output's write end would
    // otherwise keep slurp_fd below waiting for ever.
    const pid_t pid = start_tool(args, out_pipe[1], err_fd, "", in_pipe[0]);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // A child that stops reading early makes the writer see EPIPE, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Writing needs its own thread: with large data, the child could block on a full output pipe
    // while this process blocked on a full input pipe.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t put = ::write(in_pipe[1], input.data() + done, input.size() - done);
            if (put <= 0) break;
            // A pipe may take only part of the data, so the next write goes on from there.
            done += static_cast<std::size_t>(put);
        }
        ::close(in_pipe[1]);
    });
    RunResult result;
    result.out = slurp_fd(out_pipe[0]);
    ::close(out_pipe[0]);
    // Output is read to its end before joining and waiting, so the child is never stuck on a full
    // pipe while this process waits for it.
    writer.join();
    result.status = exit_status(pid);
    ::lseek(err_fd, 0, SEEK_SET);
    result.err = slurp_fd(err_fd);
    ::close(err_fd);
    ::unlink(err_name);
    return result;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Bare names of the directory's direct entries, subdirectories included but not entered; the set
// makes the order independent of the file system.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

std::string source_path(const std::string& relative) {
    return (std::filesystem::path(TRICHROME_SOURCE_DIR) / relative).string();
}

// An empty result means that no Error was thrown. Exceptions of other types pass through to the
// caller.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

Captured captured_streams(const std::function<void()>& action) {
    std::ostringstream out, err;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    Captured captured;
    captured.error = error_of(action);
    // The old buffers go back before the local streams are destroyed, or cout and cerr would be
    // left pointing at dead objects.
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    captured.out = out.str();
    captured.err = err.str();
    return captured;
}

// Searches the text without parsing it: each key is looked for after the one before, so b, x finds
// 2 in {"a":{"x":1},"b":{"x":2}}. Nesting is not checked, and the colon has to follow the key's
// closing quote directly.
double json_number(const std::string& json, const std::vector<std::string>& keys) {
    std::size_t at = 0;
    for (const std::string& key : keys) {
        at = json.find("\"" + key + "\":", at);
        if (at == std::string::npos) throw std::runtime_error("no key " + key + " in " + json);
        // Steps over the key, its two quotes and the colon.
        at += key.size() + 3;
    }
    std::size_t used = 0;
    const double value = std::stod(json.substr(at), &used);
    if (used == 0) throw std::runtime_error("no number after " + keys.back());
    return value;
}

}  // namespace test_support

// GoogleTest finds this by argument-dependent lookup when it prints a Shift in a failed check, so
// it stands outside test_support.
void PrintTo(const Shift& shift, std::ostream* out) {
    *out << "(" << shift.rows << ", " << shift.cols << ")";
}
