/*
 * Checks reading a picture from standard input and writing one to standard output, at two levels.
 * The first tests run the built binary with "-" in place of a path and compare its output, status
 * and error text with those of runs on files. The later ones call the stream functions directly in
 * a forked child whose descriptors 0 to 2 are replaced by files from open_file, then judge the
 * child's exit status and, where output matters, what the files hold. Parent and child share each
 * file's offset, so a file is rewound before it is read.
 */
#include "standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>

#include "support/test_support.h"

namespace {

using test_support::error_report;
using test_support::read_bytes;
using test_support::run_tool;
using test_support::run_tool_piped;

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A picture to pass through the tool, and files opened for a child's standard streams.
class StandardStreams : public ::testing::Test {
  protected:
    // The fixed seed gives each test the same picture, so a failure can be repeated.
    void SetUp() override {
        std::mt19937 rng(14);
        save_image(test_support::random_image(23, 31, rng), input());
    }
    void TearDown() override {
        for (int fd : fds) ::close(fd);
    }
    std::string input() const { return dir.file("in.bmp"); }
    std::string output() const { return dir.file("out.bmp"); }
    // Opened for reading as well as writing, because the parent reads back what a child wrote. An
    // existing file keeps its contents unless flags has O_TRUNC. The descriptor stays open until
    // TearDown.
    int open_file(const std::string& name, int flags = 0) {
        const int fd = ::open(dir.file(name).c_str(), O_RDWR | O_CREAT | flags, 0600);
        fds.push_back(fd);
        return fd;
    }
    test_support::TempDir dir;
    std::vector<int> fds;
};

// "-" on either side, or both, gives the very bytes the file paths give: the clamped
// actions, a banded filter, and the --resize rows computed while they are written.
TEST_F(StandardStreams, CarryTheBytesOfFiles) {
    const std::vector<std::vector<std::string>> actions = {
        {"--sobel-x"}, {"--gaussian", "1.5"}, {"--resize", "1.7"}, {"--autocontrast", "0.1"}};
    for (const auto& action : actions) {
        std::vector<std::string> args = {input(), output()};
        args.insert(args.end(), action.begin(), action.end());
        ASSERT_EQ(run_tool(args).status, 0) << action[0];
        const std::string expected = text_of(read_bytes(output()));
        // The reference is in memory now; with the file gone, a later run that writes nothing
        // cannot pass on the old bytes.
        std::filesystem::remove(output());

        struct Mode {
            const char* in;
            const char* out;
        };
        // Only "-" is passed on literally; "file" stands for the fixture's path and serves in the
        // label.
        for (const Mode mode : {Mode{"-", "file"}, Mode{"file", "-"}, Mode{"-", "-"}}) {
            const std::string label = action[0] + " " + mode.in + " " + mode.out;
            const bool to_stdout = std::string(mode.out) == "-";
            args[0] = std::string(mode.in) == "-" ? "-" : input();
            args[1] = to_stdout ? "-" : output();
            // The picture is piped in even when args[0] names the file, so that case also runs
            // with unread data on standard input.
            const auto result = run_tool_piped(args, read_bytes(input()));
            EXPECT_EQ(result.status, 0) << label;
            EXPECT_EQ(result.err, "") << label;
            EXPECT_EQ(to_stdout ? result.out : text_of(read_bytes(output())), expected) << label;
            if (!to_stdout) {
                EXPECT_EQ(result.out, "") << label;
            }
            std::filesystem::remove(output());
        }
    }
}

// Standard output redirected to a file (not a pipe) gets the same bytes.
TEST_F(StandardStreams, OutputMayBeAFile) {
    ASSERT_EQ(run_tool({input(), output(), "--gaussian", "1.5"}).status, 0);
    const auto result = run_tool({input(), "-", "--gaussian", "1.5"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, text_of(read_bytes(output())));
}

TEST_F(StandardStreams, BadDataOnInputIsRefused) {
    // Half a file still begins like a real picture but ends too early, unlike the other two
    // inputs, which are empty or plain text.
    std::vector<uint8_t> truncated = read_bytes(input());
    truncated.resize(truncated.size() / 2);
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, truncated};
    for (const auto& bytes : inputs) {
        for (const char* out : {"-", "file"}) {
            const bool to_stdout = std::string(out) == "-";
            const auto result =
                run_tool_piped({"-", to_stdout ? "-" : output(), "--sobel-y"}, bytes);
            EXPECT_EQ(result.status, 1) << bytes.size() << " " << out;
            // The line saying why goes to standard error, before the report, wherever the
            // picture was to go.
            const auto said = test_support::split_reason(result.err);
            EXPECT_FALSE(said.reason.empty()) << bytes.size() << " " << out;
            EXPECT_EQ(said.rest, error_report("Error reading file -"))
                << bytes.size() << " " << out;
            EXPECT_EQ(result.out, "") << bytes.size() << " " << out;
            EXPECT_FALSE(std::filesystem::exists(output()));
        }
    }
}

// Runs body in a child whose standard input, output and error are the given
// descriptors (-1 leaves one as it is); the child's exit status.
int run_in_child(int in, int out, int err, const std::function<int()>& body) {
    // Text still buffered at the fork would be copied into the child and come out a second time,
    // on its redirected output.
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) ::dup2(out, 1);
        if (err >= 0) ::dup2(err, 2);
        const int status = body();
        // _exit flushes no stream buffers, so cout is emptied here.
        std::cout.flush();
        ::_exit(status);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // 128 marks a child that did not exit normally, apart from the 0 to 3 the bodies return. A
    // failed expectation inside the child would not reach the parent's test result, hence the
    // codes.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
}

std::string contents(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
}

TEST_F(StandardStreams, SetAsideLinesGoToStandardErrorAndThePictureToOutput) {
    const int out = open_file("out");
    const int err = open_file("err");
    const int status = run_in_child(-1, out, err, [] {
        std::cout << "before" << std::endl;
        set_standard_output_aside();
        std::cout << "a diagnostic" << std::endl;
        std::printf("from stdio\n");
        // Pushes the printf text out while descriptor 1 still leads to standard error, before the
        // picture is written.
        std::fflush(stdout);
        return write_standard_output([](int fd) { return ::write(fd, "PICTURE", 7) == 7; }) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents(out), "before\nPICTURE");
    EXPECT_EQ(contents(err), "a diagnostic\nfrom stdio\n");
}

// A failed write leaves a file redirected to (`>` or `>>`) as it was before the run.
TEST_F(StandardStreams, SetAsideFailedWriteIsCutBackFromAFile) {
    for (const int flags : {O_TRUNC, O_APPEND}) {
        const int out = open_file(flags == O_TRUNC ? "new" : "appended", flags);
        if (flags == O_APPEND) {
            ASSERT_EQ(::write(out, "kept", 4), 4);
        }
        const int status = run_in_child(-1, out, -1, [] {
            // The four bytes do reach the file, but write returns 4, so 4 < 0 is false and the
            // callback reports failure. The appended file thus goes from "kept" to "keptPART" and
            // must be cut back to 4 bytes, not to zero.
            return write_standard_output([](int fd) { return ::write(fd, "PART", 4) < 0; }) ? 0 : 1;
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(contents(out), flags == O_TRUNC ? "" : "kept");
    }
}

// Growth past the first mebibyte, and a limit met exactly or passed by one byte.
TEST_F(StandardStreams, InputIsReadUpToItsLimit) {
    struct Case {
        std::size_t size, limit;
        bool ok;
    };
    // 3 * 1048576 + 5 = 3145733 bytes, deliberately not a whole number of mebibytes.
    const std::size_t big = (std::size_t{3} << 20) + 5;
    for (const Case c : {Case{0, 10, true}, Case{9, 10, true}, Case{10, 10, true},
                         Case{11, 10, false}, Case{big, big, true}, Case{big + 1, big, false}}) {
        const int in = open_file("in", O_TRUNC);
        std::vector<uint8_t> bytes(c.size);
        // The values step by 7 modulo 256 (byte 37 is 259 - 256 = 3) and repeat only after 256
        // bytes, so most lost or shifted data shows in the comparison.
        for (std::size_t k = 0; k < c.size; ++k) bytes[k] = static_cast<uint8_t>(k * 7);
        ASSERT_EQ(::write(in, bytes.data(), c.size), static_cast<ssize_t>(c.size));
        ::lseek(in, 0, SEEK_SET);
        // Exit codes: 0 for the same bytes back, 1 for a refusal with the exact reason and an
        // empty buffer, 2 for wrong bytes, 3 for a wrong reason or leftover data. With limit 10,
        // size 10 gives 0 and size 11 gives 1.
        const int status = run_in_child(in, -1, -1, [&] {
            std::vector<uint8_t> got;
            std::string reason;
            if (read_standard_input(got, reason, c.limit)) return got == bytes ? 0 : 2;
            const std::string expected =
                "standard input holds more than " + std::to_string(c.limit) + " bytes";
            return reason == expected && got.empty() ? 1 : 3;
        });
        EXPECT_EQ(status, c.ok ? 0 : 1) << c.size;
    }
}

}  // namespace
