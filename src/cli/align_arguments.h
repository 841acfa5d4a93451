#pragma once

#include <optional>
#include <string>
#include <vector>

#include "align.h"
#include "arguments.h"
#include "plate_layout.h"

// What the options of --align ask for.
struct AlignArguments {
    bool subpix = false;
    double subpixel_k = 1.0;
    bool refine = false;                     // --refine: transforms beyond the search's shifts
    bool eight_bit = false;                  // --8bit: 8-bit channels from a 16-bit scan too
    std::string postprocessing = "nothing";  // the finishing filter's option, or "nothing"
    double fraction = 0.0;                   // of --autocontrast
    bool report = false;                     // --report: the record goes to standard output
    std::optional<GivenPlates> plates;       // --plates
    bool trim = false;                       // --trim
    std::string overlay;                     // --overlay: its file, or ""
};

// One option of --align. Options are written in the order of their places, one at most
// from each place. An option whose values are all required takes exactly that many
// words; any other takes every word up to the next option and refuses more than its
// most (a switch, with no values, refuses any).
struct AlignOption {
    const char* name;
    int place;
    int fewest_values, most_values;
    const char* values_usage;  // after the name in the grammar: " <k>", " [<fraction>]"
    const char* help;          // what it does, one line
    // The error text when a required value is missing; null: "too few arguments ...".
    const char* missing_value;
    void (*read)(const std::vector<std::string>& values, AlignArguments& into);
};

// The options, in the order of their places.
const std::vector<AlignOption>& align_options();

// "[--plates <layout>] ... [--subpixel <k>] [--refine] [--8bit] [--gray-world | --unsharp |
// --autocontrast [<fraction>]] [--report]",
// and the same in pieces, one a place.
std::string align_grammar();
std::vector<std::string> align_grammar_parts();

// Reads and checks the options after "--align" (its trailing flag "--report" set apart).
AlignArguments read_align_arguments(Arguments& args);

// Whether the alignment asked for, written to `output`, composes a 16-bit scan's own
// samples: a PNG or TIFF output without --8bit.
bool keeps_deep_samples(const AlignArguments& a, const std::string& output);

// The alignment the arguments ask for, as --align runs it: the picture, and in `record`
// what was found, the match scores included. With `deep` (the scan's 16-bit samples,
// unless --8bit), the picture has 16-bit channels (align_scan).
Image align_as_asked(const ScanRows& src, const AlignArguments& a, AlignmentRecord& record,
                     const DeepImage* deep = nullptr);
