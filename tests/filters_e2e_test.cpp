// The filter actions run by the tool on a colour photograph, compared with the
// reference loops applied to the same photograph.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "reference/filters_reference.h"
#include "support/test_support.h"

namespace {

namespace ref = filters_reference;

// Sobel sums can leave 0..255, but the BMP the tool writes holds one byte a channel, so the
// expected image needs the same limits: -20 becomes 0 and 300 becomes 255.
Image clamped(Image image) {
    for (int i = 0; i < image.n_rows; ++i)
        for (int j = 0; j < image.n_cols; ++j) {
            Pixel& p = image(i, j);
            for (int* v : {&p.r, &p.g, &p.b}) *v = *v > 255 ? 255 : (*v < 0 ? 0 : *v);
        }
    return image;
}

TEST(FiltersEndToEnd, ActionsOnPhotographMatchReference) {
    const std::string photo = test_support::source_path("tests/data/coffee.bmp");
    const Image src = load_image(photo);
    ASSERT_EQ(src.n_rows, 400);
    ASSERT_EQ(src.n_cols, 600);
    const struct {
        std::vector<std::string> action;
        // Called when its case is reached, so a reference loop runs only if the cases before it
        // got that far. The lambdas refer to src, which must outlive the table.
        std::function<Image()> expected;
    } cases[] = {
        {{"--sobel-x"}, [&] { return clamped(ref::sobel_x(src)); }},
        {{"--sobel-y"}, [&] { return clamped(ref::sobel_y(src)); }},
        {{"--unsharp"}, [&] { return ref::unsharp(src); }},
        {{"--gray-world"}, [&] { return ref::gray_world(src); }},
        {{"--autocontrast"}, [&] { return ref::autocontrast(src, 0.0); }},
        {{"--autocontrast", "0.1"}, [&] { return ref::autocontrast(src, 0.1); }},
        // Radius omitted: trunc(3 x 1.5) = 4.
        {{"--gaussian", "1.5"}, [&] { return ref::gaussian(src, 1.5, 4); }},
        {{"--gaussian-separable", "1.5"}, [&] { return ref::gaussian_separable(src, 1.5, 4); }},
        {{"--gaussian-separable", "1.4", "2"},
         [&] { return ref::gaussian_separable(src, 1.4, 2); }},
        {{"--resize", "0.5"}, [&] { return ref::resize(src, 0.5); }},
        {{"--resize", "1.5"}, [&] { return ref::resize(src, 1.5); }},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        const std::string out = dir.file("out.bmp");
        // The tool takes the input path, the output path, then the action with its own arguments.
        std::vector<std::string> args = {photo, out};
        args.insert(args.end(), c.action.begin(), c.action.end());
        const test_support::RunResult run = test_support::run_tool(args);
        // Fatal, because without a finished run there is no output to load.
        ASSERT_EQ(run.status, 0) << c.action[0] << ": " << run.err;
        std::string where;
        EXPECT_TRUE(test_support::same_pixels(load_image(out), c.expected(), &where))
            << c.action[0] << ": " << where;
        // Every case writes to the same path; removing the file keeps a run that wrote nothing
        // from being judged on the previous picture.
        std::filesystem::remove(out);
    }
}

}  // namespace
