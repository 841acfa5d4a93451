/*
 * Checks the hysteresis step of the Canny filter, in which UNKNOWN pixels of a label map end as
 * BOUND or NOTBOUND, or the step raises an error when it runs out of component numbers.
 * Hand-written maps go through the production code and the literal reference, each against a
 * stated answer. Random maps then go through both, and error, message and resulting map have to
 * agree. The tracing edits its map in place, so each run gets a copy of its own. The random tests
 * also count both outcomes, to show that neither is missing from the sample.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "canny.h"
#include "error.h"
#include "reference/canny_reference.h"
#include "support/edge_map.h"

namespace {

using test_support::edge_map;
using test_support::edge_text;
using test_support::same_edges;

// Compared as a whole with EXPECT_STREQ, so the production code and the reference must both keep
// this exact text.
const char* const kLimitMessage = "Too many components, change max_components_amount in program.";

// A label map, and what tracing makes of it: the map it leaves, or the component
// limit's error (the map then left as it came).
struct TraceCase {
    // Becomes the last part of the test name, so it must be unique within its suite instantiation
    // and hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> input;
    bool raises;
    std::vector<std::string> expected;  // when it does not raise
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

// Instantiation puts a prefix before the suite name (Trace/Hysteresis, Limit/Hysteresis), so the
// plain TEST cases below can use Hysteresis as their suite name without clashing with this
// fixture.
class Hysteresis : public ::testing::TestWithParam<TraceCase> {};

TEST_P(Hysteresis, DecidesEveryUnknownPixelOrRaisesAtTheLimit) {
    const TraceCase& c = GetParam();
    const CannyFilterOp op(50, 100);
    for (bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "literal" : "production");
        Matrix<BoundIdentifier> map = edge_map(c.input);
        try {
            if (literal)
                reference::bound_tracing_by_hysteresis(map);
            else
                op.BoundTracingByHysteresis(map);
            // Reached only when nothing was thrown. If the case should raise, this reports it, and
            // the next check fails too, since expected is empty.
            EXPECT_FALSE(c.raises) << "no error raised";
            EXPECT_EQ(edge_text(map), c.expected);
        } catch (const Error& e) {
            EXPECT_TRUE(c.raises) << e.what();
            EXPECT_STREQ(e.what(), kLimitMessage);
            EXPECT_EQ(edge_text(map), c.input) << "the map must be left as it came";
        }
    }
}

std::string case_name(const ::testing::TestParamInfo<TraceCase>& test) {
    return std::string(test.param.name);
}

// A pixel counts as a neighbour diagonally too, as the two diagonal chains show. The maps must
// have room for their starts under the limit tested further down: unknown_separated_by_notbound
// has two starts in 4 x 3 = 12 pixels, and without its last row it would have 9 pixels and raise.
INSTANTIATE_TEST_SUITE_P(
    Trace, Hysteresis,
    ::testing::Values(
        TraceCase{"no_unknown_unchanged",
                  {"B..B.", ".BB..", "....B"},
                  false,
                  {"B..B.", ".BB..", "....B"}},
        TraceCase{
            "right_neighbour_bound", {"....", ".?B.", "...."}, false, {"....", ".BB.", "...."}},
        // The strong pixel comes last in scan order, so the whole chain is open until then.
        TraceCase{
            "row0_chain_strong_at_far_end", {"?????B", "......"}, false, {"BBBBBB", "......"}},
        TraceCase{"column0_chain_strong_at_bottom",
                  {"?..", "?..", "?..", "B.."},
                  false,
                  {"B..", "B..", "B..", "B.."}},
        TraceCase{"diagonal_only_chain",
                  {".?....", "..?...", ".?....", "..?...", "...B..", "......"},
                  false,
                  {".B....", "..B...", ".B....", "..B...", "...B..", "......"}},
        TraceCase{"anti_diagonal_chain",
                  {"....?.", "...?..", "..?...", ".?....", "B.....", "......"},
                  false,
                  {"....B.", "...B..", "..B...", ".B....", "B.....", "......"}},
        // Arms numbered apart, joined at the bottom; the edge touches one arm only
        // and only after the join, so the decision travels through the join.
        TraceCase{"u_shape_edge_on_right_arm",
                  {"........", ".?...?..", ".?...?..", ".?...?B.", "..???...", "........"},
                  false,
                  {"........", ".B...B..", ".B...B..", ".B...BB.", "..BBB...", "........"}},
        TraceCase{"u_shape_edge_on_left_arm",
                  {"........", ".?...?..", ".?...?..", ".?...?..", "B.???...", "........"},
                  false,
                  {"........", ".B...B..", ".B...B..", ".B...B..", "B.BBB...", "........"}},
        TraceCase{"isolated_groups_rejected",
                  {"?.....", "......", "..??..", "..??..", "......", "....?B"},
                  false,
                  {"......", "......", "......", "......", "......", "....BB"}},
        TraceCase{"unknown_separated_by_notbound",
                  {"B.?", "...", "?.B", "..."},
                  false,
                  {"B..", "...", "..B", "..."}}),
    case_name);

// A start is an unknown pixel that gets a new number because no neighbour already scanned is bound
// or numbered. In {"?B?.", "...."} the second ? has a B on its left, so one start is used and the
// map passes. The sizes sit on both sides of each step: 7 and 8 pixels, 11 and 12.
INSTANTIATE_TEST_SUITE_P(
    Limit, Hysteresis,
    ::testing::Values(
        // Under 8 pixels the table holds 4 or 5 entries: any start raises.
        TraceCase{"one_pixel", {"?"}, true, {}},
        TraceCase{"six_pixels_one_start", {"...", "..?"}, true, {}},
        TraceCase{"seven_pixels_one_start", {"?......"}, true, {}},
        TraceCase{"small_joined_to_edge_no_start", {"B?.", "?.."}, false, {"BB.", "B.."}},
        TraceCase{"small_without_unknown", {"B.", ".B"}, false, {"B.", ".B"}},
        // 8 to 11 pixels: one start allowed, the second raises.
        TraceCase{"eight_pixels_one_start", {"?...", "...."}, false, {"....", "...."}},
        TraceCase{"eight_pixels_two_starts", {"?.?.", "...."}, true, {}},
        TraceCase{"eleven_pixels_one_start", {"....?......"}, false, {"..........."}},
        TraceCase{"eleven_pixels_two_starts", {"?...?......"}, true, {}},
        TraceCase{"eight_pixels_second_joins_edge", {"?B?.", "...."}, false, {"BBB.", "...."}},
        // One connected group, yet two starts: the arms are numbered before they meet.
        TraceCase{"nine_pixels_u_shape_two_starts", {"?.?", "???", "..."}, true, {}},
        TraceCase{
            "twelve_pixels_two_starts", {"?.?.", "....", "...."}, false, {"....", "....", "...."}},
        TraceCase{"twelve_pixels_three_starts", {"?.?.", "....", "?..."}, true, {}}),
    case_name);

// Random label maps of several kinds. `lattice` puts isolated unknown pixels on
// every other row and column, which is the densest way to use up component numbers.
Matrix<BoundIdentifier> RandomLabels(int rows, int cols, double p_bound, double p_unknown,
                                     bool lattice, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Matrix<BoundIdentifier> map(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double x = u(rng);
            if (lattice) {
                // Sites are two apart in both directions, so no two unknown pixels touch and none
                // can share a number. A 40 x 40 map has 20 x 20 = 400 sites, a quarter of its
                // pixels; a 41 x 41 map has 441, more than a quarter of 1681.
                const bool site = i % 2 == 0 && j % 2 == 0;
                map(i, j) = site && x < p_unknown  ? UNKNOWN
                            : !site && x < p_bound ? BOUND
                                                   : NOTBOUND;
            } else {
                // One draw is split into bands: with 0.05 and 0.6, a draw of 0.03 gives BOUND, 0.3
                // UNKNOWN and 0.7 NOTBOUND. The two shares must not add up to more than 1, or
                // UNKNOWN gets less than asked.
                map(i, j) = x < p_bound ? BOUND : x < p_bound + p_unknown ? UNKNOWN : NOTBOUND;
            }
        }
    return map;
}

struct Outcome {
    bool raised = false;
    std::string message;
    Matrix<BoundIdentifier> map;
};

template <typename Trace>
Outcome Run(const Matrix<BoundIdentifier>& input, Trace trace) {
    Outcome outcome;
    outcome.map = input.deep_copy();
    try {
        trace(outcome.map);
    } catch (const Error& e) {
        outcome.raised = true;
        outcome.message = e.what();
    }
    return outcome;
}

struct DifferentialTally {
    int raised = 0;
    int completed = 0;
};

// Returns void because ASSERT_EQ needs it. A mismatch in raising leaves only this function, so
// callers must check HasFatalFailure themselves; the tally is then not updated.
void ExpectSameAsLiteral(const Matrix<BoundIdentifier>& input, DifferentialTally& tally,
                         const std::string& label) {
    const CannyFilterOp op(50, 100);
    const Outcome fast =
        Run(input, [&op](Matrix<BoundIdentifier>& m) { op.BoundTracingByHysteresis(m); });
    const Outcome literal = Run(input, reference::bound_tracing_by_hysteresis);
    ASSERT_EQ(fast.raised, literal.raised) << label << ": " << fast.message << literal.message;
    EXPECT_EQ(fast.message, literal.message) << label;
    std::string where;
    EXPECT_TRUE(same_edges(fast.map, literal.map, &where)) << label << " differs at " << where;
    if (fast.raised) {
        EXPECT_TRUE(same_edges(fast.map, input, &where))
            << label << " changed on error at " << where;
        ++tally.raised;
    } else {
        ++tally.completed;
    }
}

TEST(Hysteresis, SmallMapsMatchTheLiteralTracing) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> side(1, 12);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    DifferentialTally tally;
    for (int n = 0; n < 4000; ++n) {
        const int rows = side(rng), cols = side(rng);
        const double p_bound = p(rng) * 0.3;
        const double p_unknown = p(rng) * (1.0 - p_bound);
        const auto map = RandomLabels(rows, cols, p_bound, p_unknown, n % 5 == 0, rng);
        ExpectSameAsLiteral(map, tally, "small #" + std::to_string(n));
        if (HasFatalFailure()) return;
    }
    // Loose bounds rather than exact counts: the standard leaves the distributions' algorithms
    // open, so the same seed can give other maps with another library.
    EXPECT_GT(tally.raised, 300);
    EXPECT_GT(tally.completed, 2000);
}

TEST(Hysteresis, LargeMapsMatchTheLiteralTracing) {
    std::mt19937 rng(98765);
    std::uniform_int_distribution<int> side(40, 320);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    DifferentialTally tally;
    for (int n = 0; n < 80; ++n) {
        const int rows = side(rng), cols = side(rng);
        const bool lattice = n % 3 == 0;
        // Lattice maps: nearly full lattices with a few edge pixels either use up
        // the component numbers or just miss doing so.
        const double p_bound = lattice ? p(rng) * 0.002 : p(rng) * 0.05;
        // Between 0.995 and 1.005 for lattices; from 1 on, every site is unknown, since the draws
        // stay below 1.
        const double p_unknown = lattice ? 0.995 + p(rng) * 0.01 : 0.2 + p(rng) * 0.6;
        const auto map = RandomLabels(rows, cols, p_bound, p_unknown, lattice, rng);
        ExpectSameAsLiteral(map, tally, "large #" + std::to_string(n));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(tally.raised, 8);
    EXPECT_GT(tally.completed, 40);
}

}  // namespace
