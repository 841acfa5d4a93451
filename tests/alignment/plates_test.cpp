// Plates found wherever they lie, --plates, --trim and --overlay.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "align.h"
#include "align_scan.h"
#include "error.h"
#include "io.h"
#include "match_score.h"
#include "overlay.h"
#include "picture_trim.h"
#include "plate_layout.h"
#include "support/scan_layout.h"
#include "support/test_support.h"

namespace {

using test_support::json_number;
using test_support::run_tool;
using test_support::RunResult;

// Reads from the source tree's tests/data, so the tests do not depend on the directory they are
// run from.
Image photo(const std::string& name) {
    return load_image(test_support::source_path("tests/data/" + name));
}

// A generated scan with its plates laid out as asked, and where their pictures lie.
struct LaidOut {
    // The generated stack; every frame in pictures is measured in its rows and columns.
    Image scan;
    // Indexed like AlignmentRecord::plates, so cut k can be compared with picture k directly.
    std::array<PlateFrame, 3> pictures;
    // Holds the moves of the pictures on plates 2 and 3, which registration_error reads back as
    // the truth.
    ScanOptions options;
};

LaidOut laid_out(const std::string& name, const ScanLayout& layout) {
    LaidOut made;
    made.scan = make_laid_out_scan(photo(name), made.options, layout, &made.pictures);
    return made;
}

// How far the shifts found are from those that register the pictures, given where the
// plates were cut: the true shift of plate k is its cut's offset into its picture less
// the move of its picture, against the same for plate 1.
std::array<Shift, 2> registration_error(const LaidOut& made, const AlignmentRecord& record) {
    // Plate 1 is the reference and has no move of its own. The moves stay doubles, so a part of a
    // pixel is not lost before the subtraction.
    const double moves[3][2] = {{0, 0},
                                {made.options.plate2_rows, made.options.plate2_cols},
                                {made.options.plate3_rows, made.options.plate3_cols}};
    // Where plate k's cut starts inside its picture, less the picture's move. A cut starting 2
    // rows into the picture of a plate moved by 3 rows gives 2 - 3 = -1.
    const auto offset = [&](int k, bool rows) {
        const PlateFrame& cut = record.plates[k];
        const PlateFrame& picture = made.pictures[k];
        return rows ? cut.top - picture.top - moves[k][0] : cut.left - picture.left - moves[k][1];
    };
    std::array<Shift, 2> error{Shift(0, 0), Shift(0, 0)};
    // Shifts are counted in steps of record.grid to a scan pixel, hence the division below: a
    // shift of 6 at grid 2 stands for 3 rows.
    const Shift found[2] = {record.shifts.second, record.shifts.third};
    // Plate 1 is skipped, so error[0] belongs to plate 2 and error[1] to plate 3. With all cuts
    // exactly on their pictures and plate 2 moved by (3, -2), the true shift is (-3, 2). The
    // difference is cut toward zero, so 1.9 pixels count as 1.
    for (int k = 1; k < 3; ++k)
        error[k - 1] = Shift(
            static_cast<int>(found[k - 1].rows / record.grid - (offset(k, true) - offset(0, true))),
            static_cast<int>(found[k - 1].cols / record.grid -
                             (offset(k, false) - offset(0, false))));
    return error;
}

// Since registration_error cuts fractions toward zero, a limit of 1 lets through anything less
// than two pixels off.
void expect_registered(const LaidOut& made, const AlignmentRecord& record) {
    for (const Shift& e : registration_error(made, record)) {
        EXPECT_LE(std::abs(e.rows), 1);
        EXPECT_LE(std::abs(e.cols), 1);
    }
}

// Shared by the layout test and the trim test; the latter leaves found_by empty because it never
// reads it.
struct LayoutCase {
    const char* photo;
    ScanLayout layout;
    const char* found_by;  // "thirds" when today's cut already matches well
};

// Runs the whole alignment with a default request and judges only the record it fills; the
// composed picture is dropped.
TEST(Plates, UnevenLayoutsAreFoundAndRegisteredWithoutWarning) {
    // All the disturbances at once: band, label, unequal gaps, cut top and smudge. Fields not
    // named in a layout keep their defaults.
    const ScanLayout everything{.band_above = 40,
                                .label_below = 40,
                                .gap12 = 15,
                                .gap23 = 60,
                                .cut_top = 0.02,
                                .smudge = true};
    const LayoutCase cases[] = {
        {"coffee.bmp", {.band_above = 30}, "frames"},
        {"astronaut.bmp", {.band_above = 30}, "frames"},
        {"coffee.bmp", {.label_below = 40}, "frames"},
        {"coffee.bmp", {.gap12 = 60, .gap23 = 5}, "frames"},
        {"astronaut.bmp", {.gap12 = 60, .gap23 = 5}, "frames"},
        {"coffee.bmp", {.gap12 = 0, .gap23 = 40, .cut_top = 0.02}, "thirds"},
        {"astronaut.bmp", {.gap12 = 30, .gap23 = 10, .smudge = true}, "frames"},
        {"coffee.bmp", everything, "frames"},
        // The usual cut takes in the band above: it scores 0.63 and leaves green 2 rows off.
        {"astronaut.bmp", everything, "frames"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " above " + std::to_string(c.layout.band_above) +
                     " below " + std::to_string(c.layout.label_below) + " gaps " +
                     std::to_string(c.layout.gap12) + " " + std::to_string(c.layout.gap23));
        const LaidOut made = laid_out(c.photo, c.layout);
        // A fresh record for each case, so no score or shift of the previous layout can satisfy
        // the checks.
        AlignmentRecord record;
        align_scan(scan_rows(made.scan), AlignRequest(), record);
        EXPECT_FALSE(poor_match(record)) << record.second_score << " " << record.third_score;
        // Pins the route as well as the result: a layout that moves from one way of cutting to
        // another fails here even if its plates still register.
        EXPECT_EQ(record.plates_found_by, c.found_by);
        // Works from the cuts in the record, so it holds for either route: a cut that starts
        // elsewhere in its picture changes the expected shift by the same amount.
        expect_registered(made, record);
    }
}

// Calls the finder directly, without the alignment that could make up for a cut a few pixels off.
// The gap of 0 puts plates 2 and 3 right against each other.
TEST(Plates, FramesFinderCutsEachPlateInsideItsFrame) {
    const LaidOut made =
        laid_out("astronaut.bmp", {.band_above = 40, .gap12 = 50, .gap23 = 0, .smudge = true});
    const std::optional<PlateLayout> found = find_plates(scan_rows(made.scan), PlateClues::FRAMES);
    // Must stop the test on failure, as the optional is dereferenced below.
    ASSERT_TRUE(found);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((*found)[k].top, made.pictures[k].top, 2) << k;
        EXPECT_NEAR((*found)[k].left, made.pictures[k].left, 2) << k;
        // Twice the tolerance of the position, because an error of 2 at each of two opposite edges
        // adds up to 4 in the size.
        EXPECT_NEAR((*found)[k].rows, made.pictures[k].rows, 4) << k;
        EXPECT_NEAR((*found)[k].cols, made.pictures[k].cols, 4) << k;
    }
    // A photograph holds no three plates.
    EXPECT_FALSE(find_plates(scan_rows(photo("coffee.bmp")), PlateClues::FRAMES));
}

// Starts from the generator's own picture frames, which cross nothing, and then spoils one edge at
// a time.
TEST(Plates, CutAcrossAFrameIsSeen) {
    const LaidOut made = laid_out("astronaut.bmp", {.band_above = 40, .label_below = 40});
    EXPECT_FALSE(cut_crosses_frames(scan_rows(made.scan), made.pictures));
    // A few rows of frame kept along an edge are no crossing; the band or the label
    // beyond it is.
    std::array<PlateFrame, 3> cut = made.pictures;
    // Only the top changes, not the number of rows, so the whole cut slides up and its lower edge
    // ends 3 rows inside the picture.
    cut[0].top -= 3;
    EXPECT_FALSE(cut_crosses_frames(scan_rows(made.scan), cut));
    // The cut now begins at the scan's first row and takes in the band above plate 1.
    cut[0].top = 0;
    EXPECT_TRUE(cut_crosses_frames(scan_rows(made.scan), cut));
    // Undo the change to plate 1, so that the lower edge of plate 3 alone decides the next result.
    cut = made.pictures;
    // Stretches plate 3 to the last row of the scan, label included. With 1000 rows, a top of 650
    // and 300 rows, it adds 50 and makes 350.
    cut[2].rows += made.scan.n_rows - cut[2].top - cut[2].rows;
    EXPECT_TRUE(cut_crosses_frames(scan_rows(made.scan), cut));
}

// Holds align_scan with a default request to the pixels of plain align, for scans where the cut in
// thirds is kept.
TEST(Plates, ScansThatWorkTodayGiveTheSameBytes) {
    const Image sample = load_image(test_support::source_path("data/sample_scan.bmp"));
    const LaidOut made = laid_out("coffee.bmp", {});
    // Pointers, so that the loop does not copy the scans.
    for (const Image* scan : {&sample, &made.scan}) {
        AlignmentRecord record;
        const Image found = align_scan(scan_rows(*scan), AlignRequest(), record);
        EXPECT_EQ(record.plates_found_by, "thirds");
        EXPECT_TRUE(test_support::same_pixels(found, align(*scan, "nothing", 0, false, 1)));
    }
}

// The short form gives three tops, one size for all and optionally a column after @; the long form
// gives top, left and size of each plate, separated by slashes. Either may end in the order of the
// colours.
TEST(Plates, GivenAreReadInBothFormsAndTheirOrder) {
    struct Case {
        const char* text;
        std::array<PlateFrame, 3> plates;
        bool red_first;
    };
    // A left of -1 means that no column was given; place_plates then centres the plate. With rgb
    // the plates still stand in the order of the text and only red_first is set, as the turning
    // round is left to place_plates.
    const Case cases[] = {
        {"10,400,800:300x500",
         {{{10, -1, 300, 500}, {400, -1, 300, 500}, {800, -1, 300, 500}}},
         false},
        {"10,400,800:300x500@7:rgb",
         {{{10, 7, 300, 500}, {400, 7, 300, 500}, {800, 7, 300, 500}}},
         true},
        {"1,2,3x4/5,6,7x8/9,10,11x12:bgr", {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}}, false},
    };
    for (const Case& c : cases) {
        const GivenPlates given = parse_plates(c.text);
        EXPECT_EQ(given.red_first, c.red_first) << c.text;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(given.plates[k].top, c.plates[k].top) << c.text;
            EXPECT_EQ(given.plates[k].left, c.plates[k].left) << c.text;
            EXPECT_EQ(given.plates[k].rows, c.plates[k].rows) << c.text;
            EXPECT_EQ(given.plates[k].cols, c.plates[k].cols) << c.text;
        }
    }
    // Each text breaks one rule, among them a missing or surplus part, a size of zero, an unknown
    // colour order, a sign, a blank and a ten-digit number. Only the common phrase is looked for,
    // so the rest of the message may change.
    for (const char* bad :
         {"", "1,2:3x4", "1,2,3:3x4@", "1,2,3:0x4", "1,2,3:3x4:grb", "-1,2,3:3x4", "1,2,3:3x4x5",
          "1,2,3x4/5,6,7x8", "1,2,3x4/5,6,7x8/9,10,11", "1,2,3:3 x4", "1,2,3:1234567890x4"})
        EXPECT_NE(test_support::error_of([&] { parse_plates(bad); }).find("bad plates layout"),
                  std::string::npos)
            << bad;
}

TEST(Plates, GivenArePlacedInBlueFirstOrderOrRefusedWithAReason) {
    // Centred in the width, cut to the smallest size, red first turned round.
    const PlateLayout centred = place_plates(parse_plates("0,100,200:90x60"), 300, 100);
    // (100 - 60) / 2 = 20 columns on either side.
    EXPECT_EQ(centred[1].left, 20);
    const PlateLayout smallest =
        place_plates(parse_plates("0,0,90x60/100,5,95x50/200,0,80x100:rgb"), 300, 100);
    // The order rgb swaps the first and last plates: the one at row 200 becomes blue at index 0,
    // the one at row 0 red at index 2. Their tops stay as given, so the surplus rows come off the
    // bottom.
    EXPECT_EQ(smallest[0].top, 200);
    EXPECT_EQ(smallest[2].top, 0);
    for (const PlateFrame& p : smallest) {
        // The fewest rows come from the third plate (80) and the fewest columns from the second
        // (50), so the common size need not be that of any one plate given.
        EXPECT_EQ(p.rows, 80);
        EXPECT_EQ(p.cols, 50);
    }
    struct Case {
        const char* text;
        std::string error;
    };
    // Messages count plates from 1 but rows and columns from 0, with the last one included: 250 +
    // 90 - 1 = 339. In the overlap case plate 1 fills rows 0 to 89 while plate 2 starts at 50.
    const Case refused[] = {
        {"0,100,250:90x60",
         "--plates: plate 3 (rows 250 to 339) reaches below the picture, which has 300 rows"},
        {"0,100,200:90x60@50",
         "--plates: plate 1 (columns 50 to 109) reaches past the picture's right edge, which has "
         "100 columns"},
        {"0,100,200:90x101",
         "--plates: plate 1 (columns 0 to 100) reaches past the picture's "
         "right edge, which has 100 columns"},
        {"0,50,200:90x60", "--plates: plates 1 and 2 overlap"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(test_support::error_of([&] { place_plates(parse_plates(c.text), 300, 100); }),
                  c.error);
}

// Where the composed picture's rows (or columns) [from, to) come from in plate k's
// picture, against the rows (columns) the picture has: [first, end) of the picture's own.
std::pair<int, int> in_picture(const LaidOut& made, const AlignmentRecord& record, int k, bool rows,
                               int from, int to) {
    // Taken as whole scan pixels, with no division by record.grid as in registration_error, so
    // this serves only records whose grid is 1.
    const Shift shifts[3] = {Shift(0, 0), record.shifts.second, record.shifts.third};
    const auto part = [&](const Shift& s) { return rows ? s.rows : s.cols; };
    // The composition starts at the first row that all three plates have, which is the largest
    // shift, or 0 for plate 1 itself. Shifts of -4 and 3 give 3: composed row 0 is then row 3 of
    // plate 1, row 7 of plate 2 and row 0 of plate 3.
    const int most = std::max({0, part(shifts[1]), part(shifts[2])});
    const PlateFrame& cut = record.plates[k];
    const PlateFrame& picture = made.pictures[k];
    const int offset =
        (rows ? cut.top - picture.top : cut.left - picture.left) + most - part(shifts[k]);
    // Not clipped to the picture: a negative start, or an end beyond the picture's size, tells the
    // caller that frame or margin shows there.
    return {from + offset, to + offset};
}

// Aligns each scan twice, plain and trimmed. The plain run supplies the size of the composition
// before trimming, against which the loss along each edge is measured.
TEST(Plates, TrimLeavesNoFrameOrMarginAlongTheEdges) {
    const LayoutCase cases[] = {
        {"coffee.bmp", {}, ""},
        {"astronaut.bmp", {}, ""},
        {"coffee.bmp", {.band_above = 30}, ""},
        {"astronaut.bmp", {.gap12 = 60, .gap23 = 5}, ""},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " above " + std::to_string(c.layout.band_above));
        const LaidOut made = laid_out(c.photo, c.layout);
        AlignRequest request;
        AlignmentRecord plain;
        const Image untrimmed = align_scan(scan_rows(made.scan), request, plain);
        request.trim = true;
        AlignmentRecord record;
        const Image trimmed = align_scan(scan_rows(made.scan), request, record);
        // The crop is dereferenced from here on, so the test must stop if there is none.
        ASSERT_TRUE(record.crop);
        EXPECT_EQ(trimmed.n_rows, record.crop->rows);
        EXPECT_EQ(trimmed.n_cols, record.crop->cols);
        // Every channel shows its plate's picture only. Along an edge, little of what
        // all three show is lost: a flat band of picture that steps to what lies inside
        // (coffee's dark background at its top) is taken for a remnant.
        for (bool rows : {true, false}) {
            // The crop is given in rows and columns of the untrimmed composition, which is what
            // in_picture expects.
            const int from = rows ? record.crop->top : record.crop->left;
            const int to = from + (rows ? record.crop->rows : record.crop->cols);
            // Bounds wide enough that the first plate replaces both of them.
            int first = -1000000, end = 1000000;  // what all three pictures show
            for (int k = 0; k < 3; ++k) {
                const auto [start, stop] = in_picture(made, record, k, rows, from, to);
                const int size = rows ? made.pictures[k].rows : made.pictures[k].cols;
                EXPECT_GE(start, 0) << k << rows;
                EXPECT_LE(stop, size) << k << rows;
                first = std::max(first, from - start);
                end = std::min(end, from - start + size);
            }
            const int composed = rows ? untrimmed.n_rows : untrimmed.n_cols;
            // The shared span can reach past the composition, so it is clipped to 0 and composed
            // first; lines that were never composed do not count as lost by trimming.
            EXPECT_LE(from - std::max(first, 0), 15) << rows;
            EXPECT_LE(std::min(end, composed) - to, 15) << rows;
        }
    }
}

// The edges are known exactly here, so no tolerance is allowed, unlike in the trim test on
// photographs.
TEST(Plates, TrimTakesExactlyTheFrameOfAFramedPicture) {
    // A textured picture of 40 x 50 inside a frame of 5 dark and 3 light lines.
    Image picture(56, 66);
    for (int i = 0; i < 56; ++i)
        for (int j = 0; j < 66; ++j) {
            // Counted from the edge: 3 light lines, 5 dark ones, then the picture from 8 up to 48
            // or 58. Below it follow 5 dark lines to 53 and 3 light ones to 56.
            const bool inside = i >= 8 && i < 48 && j >= 8 && j < 58;
            const bool frame = i >= 3 && i < 53 && j >= 3 && j < 63;
            // The texture stays within 100 to 139, well apart from the frame's 15 and the margin's
            // 230, and changes from each pixel to the next, so no line of it is flat like those
            // around it.
            const int v = inside ? 100 + ((i * 7 + j * 13) % 40) : (frame ? 15 : 230);
            picture(i, j) = Pixel{v, v, v};
        }
    const PlateFrame area = trim_area(scan_rows(picture));
    EXPECT_EQ(area.top, 8);
    EXPECT_EQ(area.left, 8);
    EXPECT_EQ(area.rows, 40);
    EXPECT_EQ(area.cols, 50);
}

TEST(Plates, OverlayIsAPngShowingThePlatesAndWhatWasKept) {
    test_support::TempDir dir;
    const LaidOut made = laid_out("astronaut.bmp", {.gap12 = 60, .gap23 = 5});
    save_image(made.scan, dir.file("scan.bmp"));
    const std::string out = dir.file("out.bmp");
    const std::string picture = dir.file("found.png");
    const RunResult run = run_tool(
        {dir.file("scan.bmp"), out, "--align", "--trim", "--overlay", picture, "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A warning of a poor match would show up here.
    EXPECT_EQ(run.err, "");
    const std::vector<uint8_t> bytes = test_support::read_bytes(picture);
    // Guards the two bytes read below, which are letters of the PNG signature.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');
    EXPECT_EQ(bytes[2], 'N');
    const Image overlay = load_image(picture);
    // The overlay may be smaller than the scan, so every position from the report is multiplied by
    // this before it is looked up.
    const double scale = overlay_scale(made.scan.n_rows);
    EXPECT_EQ(overlay.n_rows, static_cast<int>(std::lround(made.scan.n_rows * scale)));
    // The order of the plates in kOverlayPlateColours as well as the names used in the report.
    const char* names[3] = {"blue", "green", "red"};
    for (int k = 0; k < 3; ++k) {
        const double top = json_number(run.out, {"plates_in_input", names[k], "top"});
        const double left = json_number(run.out, {"plates_in_input", names[k], "left"});
        const double rows = json_number(run.out, {"plates_in_input", names[k], "rows"});
        const double cols = json_number(run.out, {"plates_in_input", names[k], "cols"});
        const int r0 = static_cast<int>(std::lround(top * scale));
        const int c0 = static_cast<int>(std::lround(left * scale));
        const int r1 = static_cast<int>(std::lround((top + rows) * scale)) - 1;
        const int c1 = static_cast<int>(std::lround((left + cols) * scale)) - 1;
        for (auto [r, c] :
             {std::pair{r0, c0}, std::pair{r0, c1}, std::pair{r1, c0}, std::pair{r1, c1}})
            EXPECT_EQ(overlay(r, c), kOverlayPlateColours[k]) << names[k] << " " << r << " " << c;
        // Away from the lines the scan shows through, grey.
        const Pixel middle = overlay((r0 + r1) / 2 + 5, (c0 + c1) / 4);
        EXPECT_TRUE(middle.r == middle.g && middle.g == middle.b);
    }
    // The trimmed part is drawn too.
    int kept = 0;
    for (int i = 0; i < overlay.n_rows; ++i)
        for (int j = 0; j < overlay.n_cols; ++j) kept += overlay(i, j) == kOverlayKeptColour;
    // Shows that an outline was drawn without fixing where it lies.
    EXPECT_GT(kept, 100);

    // Never in place of the result, and only as PNG.
    for (const std::string& bad : {out, dir.file("./out.bmp"), dir.file("found.jpg")}) {
        // The result is other.bmp here, so these names are refused for not being PNG, and the
        // missing result shows that this happens before anything is written.
        const RunResult refused =
            run_tool({dir.file("scan.bmp"), dir.file("other.bmp"), "--align", "--overlay", bad});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_FALSE(std::filesystem::exists(dir.file("other.bmp")));
    }
    // One file spelled in two ways, so comparing the two arguments as text would not notice the
    // clash.
    const RunResult same = run_tool(
        {dir.file("scan.bmp"), dir.file("out.png"), "--align", "--overlay", dir.file("./out.png")});
    EXPECT_EQ(same.err, test_support::error_report("--overlay must not name the output file"));
}

TEST(Plates, GivenAreUsedEndToEndOrRefusedBeforeWriting) {
    test_support::TempDir dir;
    const LaidOut made = laid_out("coffee.bmp", {.band_above = 30, .gap12 = 40, .gap23 = 10});
    save_image(made.scan, dir.file("scan.bmp"));
    const PlateFrame* p = made.pictures.data();
    // The short form has room for one size and one column, so those of plate 1 stand for all three
    // plates.
    const std::string layout = std::to_string(p[0].top) + "," + std::to_string(p[1].top) + "," +
                               std::to_string(p[2].top) + ":" + std::to_string(p[0].rows) + "x" +
                               std::to_string(p[0].cols) + "@" + std::to_string(p[0].left);
    const RunResult run = run_tool(
        {dir.file("scan.bmp"), dir.file("out.bmp"), "--align", "--plates", layout, "--report"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\"plates_found_by\": \"given\""), std::string::npos);
    EXPECT_EQ(json_number(run.out, {"plates_in_input", "green", "top"}), p[1].top);
    // The cuts lie on the pictures, so the shift that registers a plate is exactly its picture's
    // move with the sign turned.
    EXPECT_EQ(json_number(run.out, {"shift_against_blue", "green", "rows"}),
              -made.options.plate2_rows);
    EXPECT_EQ(json_number(run.out, {"shift_against_blue", "red", "cols"}),
              -made.options.plate3_cols);

    // 400 rows from row 1200 would end at row 1599, beyond the end of this scan.
    const RunResult refused = run_tool({dir.file("scan.bmp"), dir.file("refused.bmp"), "--align",
                                        "--plates", "0,500,1200:400x200"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--plates: plate 3 (rows 1200 to 1599) reaches below the picture"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused.bmp")));
}

}  // namespace
