// The test images of the libraries the readers stand on (PngSuite and libpng's own,
// libjpeg-turbo's, libtiff's; tests/data/peers/README.md names each source), run
// through the tool: each is either decoded to the recorded pixels or refused with
// status 1, the recorded reason and no output. The sanitizer build runs this too.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "io.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

struct Outcome {
    bool decoded = false;
    std::string size;      // "W x H" when decoded
    std::string checksum;  // of the pixels when decoded
    std::string reason;    // part of the reason when refused
};

// FNV-1a over the red, green and blue levels, row by row.
std::string checksum(const Image& image) {
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j)
            for (const int level : {image(i, j).r, image(i, j).g, image(i, j).b}) {
                hash ^= static_cast<uint8_t>(level);
                hash *= 1099511628211ull;
            }
    std::ostringstream text;
    text << std::hex << hash;
    return text.str();
}

// expected.txt: "<file> decode <W>x<H> <checksum>" or "<file> refuse <reason...>".
std::map<std::string, Outcome> expected_outcomes(const std::string& dir) {
    std::map<std::string, Outcome> table;
    std::ifstream in(dir + "/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, verdict;
        words >> name >> verdict;
        Outcome& o = table[name];
        o.decoded = verdict == "decode";
        if (o.decoded) {
            words >> o.size >> o.checksum;
        } else {
            std::getline(words >> std::ws, o.reason);
        }
    }
    return table;
}

TEST(PeerImages, EachDecodedToItsPixelsOrRefusedWithItsReason) {
    const std::string dir = test_support::source_path("tests/data/peers");
    const auto table = expected_outcomes(dir);
    TempDir scratch;
    const std::string out = scratch.file("out.bmp");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "expected.txt" || name == "README.md") continue;
        ++files;
        const auto found = table.find(name);
        // --resize 1 gives the decoded picture back unchanged.
        const auto result = test_support::run_tool({entry.path().string(), out, "--resize", "1"});
        const std::string said = result.out + result.err;
        if (found == table.end()) {
            ADD_FAILURE() << name << " is not listed in expected.txt (status " << result.status
                          << "): " << said;
            continue;
        }
        const Outcome& want = found->second;
        if (!want.decoded) {
            EXPECT_EQ(result.status, 1) << name;
            EXPECT_NE(said.find(want.reason), std::string::npos) << name << ": " << said;
            EXPECT_FALSE(fs::exists(out)) << name;
            fs::remove(out);
            continue;
        }
        ASSERT_EQ(result.status, 0) << name << ": " << said;
        const Image image = load_image(out);
        fs::remove(out);
        const std::string size = std::to_string(image.n_cols) + "x" + std::to_string(image.n_rows);
        EXPECT_EQ(name + " decode " + size + " " + checksum(image),
                  name + " decode " + want.size + " " + want.checksum);
    }
    EXPECT_EQ(files, static_cast<int>(table.size())) << "expected.txt lists files not present";
}

}  // namespace
