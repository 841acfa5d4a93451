// The limits a picture meets before anything is allocated for it: the pixel limit
// (default, --max-pixels, TRICHROME_MAX_PIXELS) and the memory the process may still
// take, bounded by the system, ulimit and the control group. A refusal is status 1,
// a reason and no output file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "io.h"
#include "memory_ceiling.h"
#include "picture_size.h"
#include "support/magick.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::run_shell;
using test_support::shell_output;
using test_support::shell_quoted;
using test_support::TempDir;

// Status and both streams of the tool run by the shell, with `prefix` before it
// (variables, prlimit).
test_support::RunResult run_with(const std::string& prefix, const std::vector<std::string>& args) {
    std::string command = prefix + " " + shell_quoted(TRICHROME_BINARY);
    for (const std::string& arg : args) command += " " + shell_quoted(arg);
    return run_shell(command + " 2>&1");
}

TEST(InputLimits, PixelLimitRefusesLargerPicturesOfEveryFormatUnlessRaised) {
    TempDir dir;
    const std::string out = dir.file("out.bmp");
    const std::string refused = "picture of 70 x 46 pixels is larger than the limit of 3000 pixels";
    for (const std::string name : {"rose.png", "rose.jpg", "rose.tif", "rose.bmp"}) {
        const std::string in = dir.file(name);
        shell_output("convert rose: " + shell_quoted(in));
        struct Case {
            std::string prefix;
            std::vector<std::string> args;
            bool decoded;
        };
        const std::vector<Case> cases = {
            {"", {"--max-pixels", "3000", in, out, "--gray-world"}, false},
            {"TRICHROME_MAX_PIXELS=3000", {in, out, "--gray-world"}, false},
            {"", {"--max-pixels", "3220", in, out, "--gray-world"}, true},
            // The option wins over the environment.
            {"TRICHROME_MAX_PIXELS=3000", {"--max-pixels", "4000", in, out, "--gray-world"}, true},
        };
        for (const Case& c : cases) {
            const auto result = run_with(c.prefix, c.args);
            const std::string what = name + " " + c.prefix + " " + c.args[0] + " " + c.args[1];
            EXPECT_EQ(result.status, c.decoded ? 0 : 1) << what << ": " << result.out;
            EXPECT_EQ(fs::exists(out), c.decoded) << what;
            if (!c.decoded) {
                EXPECT_NE(result.out.find(refused), std::string::npos) << result.out;
            }
            fs::remove(out);
        }
    }
    for (const std::string bad : {"0", "many", "-5"}) {
        const auto result =
            run_with("", {"--max-pixels", bad, dir.file("rose.png"), out, "--sobel-x"});
        EXPECT_EQ(result.status, 1) << bad;
        EXPECT_FALSE(fs::exists(out)) << bad;
    }
}

TEST(InputLimits, DefaultPixelLimitIsAGigapixelCheckedBeforeAllocating) {
    EXPECT_EQ(pixel_limit(), uint64_t{1} << 30);
    Image image;
    std::string reason;
    // 32768 x 32769 is 12 GiB as an Image: refused by the count, whatever memory says.
    EXPECT_FALSE(allocate_picture(32768, 32769, image, reason));
    EXPECT_EQ(reason,
              "picture of 32768 x 32769 pixels is larger than the limit of 1073741824 pixels "
              "(--max-pixels or TRICHROME_MAX_PIXELS raise it)");
    EXPECT_EQ(image.n_rows, 0);
}

// A process under `ulimit -v` is refused before it decodes, with the limit named,
// instead of running out of memory half way. The sanitizers reserve terabytes of
// address space, and an emulator running the program for another processor is itself
// the process the limit binds (qemu-user's code buffer alone takes 128 MiB), so this
// runs in the plain native build only.
TEST(InputLimits, AnAddressSpaceLimitRefusesWhatWouldNotFit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here";
#elif defined(TRICHROME_EMULATED)
    GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
#else
    if (run_shell("command -v prlimit").status != 0) GTEST_SKIP() << "prlimit missing";
    TempDir dir;
    const std::string in = dir.file("big.png");
    const std::string out = dir.file("out.bmp");
    // 3000 x 3000: 103 MiB as an Image, twice that for --gray-world.
    shell_output("convert -size 3000x3000 gradient: " + shell_quoted(in));
    const auto refused = run_with("prlimit --as=200000000", {in, out, "--gray-world"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("picture of 3000 x 3000 pixels needs about 206 MiB of memory; the "
                               "address-space limit (ulimit -v) leaves"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(fs::exists(out));
    // Enough room for the picture and the action: done.
    const auto done = run_with("prlimit --as=600000000", {in, out, "--gray-world"});
    EXPECT_EQ(done.status, 0) << done.out;
#endif
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Fake /proc and /sys/fs/cgroup trees: the smallest room left by any group on the way
// to the root counts, "max" and v1's huge value mean no limit.
TEST(InputLimits, MemoryCeilingReadsControlGroupsOfBothVersionsUpToTheRoot) {
    TempDir dir;
    const fs::path root = dir.path();
    MemoryFiles files;
    files.meminfo = (root / "meminfo").string();
    files.status = (root / "status").string();
    files.cgroup = (root / "cgroup").string();
    files.cgroup_root = (root / "sys").string();
    write_text(files.meminfo,
               "MemTotal: 8000000 kB\nMemAvailable: 4000000 kB\nSwapFree: 1000 kB\n");
    write_text(files.status, "VmSize: 1000 kB\nVmData: 500 kB\n");

    // Each row stands alone: the control-group tree is made anew for it.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> group_files;  // under sys/
        std::string cgroup;                                            // /proc/self/cgroup
        uint64_t bytes;
        std::string bound;
    };
    const std::vector<Case> cases = {
        {"no groups: what the system has", {}, "", uint64_t{4001000} * 1024, "available memory"},
        // The job's group says max, its parent allows 300 MiB of which 100 are used.
        {"v2",
         {{"cgroup.controllers", "memory\n"},
          {"batch/memory.max", "314572800\n"},
          {"batch/memory.current", "104857600\n"},
          {"batch/job7/memory.max", "max\n"},
          {"batch/job7/memory.current", "50000000\n"}},
         "0::/batch/job7\n",
         uint64_t{200} << 20,
         "the cgroup memory limit"},
        // The way a container sees it: its own group is the mount's root, and the path
        // it is told names groups outside. Unlimited groups write 2^63 rounded to a page.
        {"v1",
         {{"memory/memory.limit_in_bytes", "67108864\n"},
          {"memory/memory.usage_in_bytes", "16777216\n"},
          {"memory/docker/memory.limit_in_bytes", "9223372036854771712\n"}},
         "4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n0::/\n",
         uint64_t{48} << 20,
         "the cgroup memory limit"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "sys");
        for (const auto& [name, text] : c.group_files) write_text(root / "sys" / name, text);
        write_text(files.cgroup, c.cgroup);
        const MemoryCeiling ceiling = memory_ceiling(files);
        EXPECT_EQ(ceiling.bytes, c.bytes) << c.what;
        EXPECT_EQ(ceiling.bound, c.bound) << c.what;
    }

    // A picture that does not fit the group's room is refused before it is decoded.
    use_memory_files(files);
    const std::string png = dir.file("big.png");
    shell_output("convert -size 2100x2100 gradient: " + shell_quoted(png));
    const std::vector<uint8_t> bytes = test_support::read_bytes(png);
    Image image;
    std::string reason;
    EXPECT_FALSE(decode_image(bytes.data(), bytes.size(), image, reason));
    use_memory_files(MemoryFiles());
    EXPECT_EQ(reason,
              "picture of 2100 x 2100 pixels needs about 50 MiB of memory; the cgroup memory "
              "limit leaves 48 MiB");
    EXPECT_EQ(image.n_rows, 0);
}

}  // namespace
