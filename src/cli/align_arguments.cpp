/*
 * Turns the words after --align into an AlignArguments and runs the alignment they ask for. One
 * table, kOptions, drives the parsing, the argument count limit and the printed grammar, so the
 * three agree. read_align_arguments looks each word up there, collects its values and lets the
 * entry's own reader store them. align_as_asked then copies the matching settings into a request
 * for align_scan.
 */
#include "align_arguments.h"

#include <algorithm>

#include "align_scan.h"
#include "argument_ranges.h"
#include "error.h"

namespace {

using Values = std::vector<std::string>;

// Entries sharing a place are alternatives and must stay adjacent, with places ascending:
// most_words and align_grammar_parts compare neighbours only, so a split place would be counted
// twice and get two brackets.
const std::vector<AlignOption> kOptions = {
    {"--plates", 0, 1, 1, " <layout>", "where the plates lie (Plate layouts below)", nullptr,
     [](const Values& v, AlignArguments& a) { a.plates = parse_plates(v[0]); }},
    {"--trim", 1, 0, 0, "", "crop to where all three plates show picture", nullptr,
     [](const Values&, AlignArguments& a) { a.trim = true; }},
    {"--overlay", 2, 1, 1, " <file.png>", "draw what was found over the scan", nullptr,
     [](const Values& v, AlignArguments& a) { a.overlay = v[0]; }},
    {"--subpixel", 3, 1, 1, " <k>", "match on a k times finer grid, k >= 0.99999",
     "Please write sub pixel koefficient. ",
     [](const Values& v, AlignArguments& a) {
         // Set apart from the factor, so that --subpixel 1 still differs from no --subpixel at
         // all.
         a.subpix = true;
         a.subpixel_k = read_in_range(v[0], kSubpixelK);
     }},
    {"--refine", 4, 0, 0, "", "also correct scale and rotation of the plates", nullptr,
     [](const Values&, AlignArguments& a) { a.refine = true; }},
    {"--8bit", 5, 0, 0, "", "write 8 bits a channel from a 16-bit scan too", nullptr,
     [](const Values&, AlignArguments& a) { a.eight_bit = true; }},
    {"--gray-world", 6, 0, 0, "", "finish with gray-world colour balance", nullptr,
     [](const Values&, AlignArguments& a) { a.postprocessing = "--gray-world"; }},
    {"--unsharp", 6, 0, 0, "", "finish with unsharp masking", nullptr,
     [](const Values&, AlignArguments& a) { a.postprocessing = "--unsharp"; }},
    {"--autocontrast", 6, 0, 1, " [<fraction>]", "finish with autocontrast (fraction as below)",
     nullptr,
     [](const Values& v, AlignArguments& a) {
         a.postprocessing = "--autocontrast";
         a.fraction = v.empty() ? 0.0 : read_in_range(v[0], kFraction);
     }},
};

const AlignOption* find_option(std::string_view word) {
    for (const AlignOption& option : kOptions)
        if (word == option.name) return &option;
    return nullptr;
}

// The most words the options can take: the longest option of each place with its values.
int most_words() {
    // Places 0 to 6 give 2 + 1 + 2 + 2 + 1 + 1 + 2 = 11 words; the last 2 is --autocontrast with
    // its fraction.
    int total = 0;
    // No step here: the inner loop moves i past the whole place.
    for (std::size_t i = 0; i < kOptions.size();) {
        int longest = 0;
        const int place = kOptions[i].place;
        for (; i < kOptions.size() && kOptions[i].place == place; ++i)
            longest = std::max(longest, 1 + kOptions[i].most_values);
        total += longest;
    }
    return total;
}

// Required values are taken unseen, so in "--overlay --trim" the file is named "--trim". Optional
// ones stop at the next known option.
Values take_values(const AlignOption& option, Arguments& args) {
    Values values;
    for (int i = 0; i < option.fewest_values; ++i) {
        if (args.done())
            throw Error(option.missing_value != nullptr ? option.missing_value
                                                        : "too few arguments for operation");
        values.push_back(args.take());
    }
    // A switch has equal counts too, but of zero, and must go on: in "--trim 5" the loop picks up
    // the 5 and the check below refuses it.
    if (option.fewest_values > 0 && option.fewest_values == option.most_values) return values;
    while (!args.done() && find_option(args.peek()) == nullptr) values.push_back(args.take());
    if (static_cast<int>(values.size()) > option.most_values)
        throw Error("too many arguments for operation");
    return values;
}

}  // namespace

const std::vector<AlignOption>& align_options() { return kOptions; }

std::vector<std::string> align_grammar_parts() {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        const std::string option = std::string(kOptions[i].name) + kOptions[i].values_usage;
        // An alternative goes in just before the closing bracket: "[--gray-world]" becomes
        // "[--gray-world | --unsharp]".
        if (i == 0 || kOptions[i].place != kOptions[i - 1].place)
            parts.push_back("[" + option + "]");
        else
            parts.back().insert(parts.back().size() - 1, " | " + option);
    }
    // Not in the table, as Arguments strips it as the trailing flag.
    parts.push_back("[--report]");
    return parts;
}

std::string align_grammar() {
    std::string grammar;
    for (const std::string& part : align_grammar_parts())
        grammar += (grammar.empty() ? "" : " ") + part;
    return grammar;
}

AlignArguments read_align_arguments(Arguments& args) {
    check_argc(args.argc(), 4, 4 + most_words());
    AlignArguments result;
    result.report = args.trailing_flag_given();
    // Checked before the loop, where an option such as --overlay would take the word as its value.
    if (args.contains("--report")) throw Error("--report must be the last argument");
    int last_place = -1;
    while (!args.done()) {
        const std::string word = args.take();
        const AlignOption* option = find_option(word);
        if (option == nullptr) throw Error("unknown align option " + word);
        // Equality is refused too, which rules out a repeated option and a second finishing
        // filter.
        if (option->place <= last_place)
            throw Error("too many arguments for operation",
                        "--align takes its options in this order: " + align_grammar());
        last_place = option->place;
        option->read(take_values(*option, args), result);
    }
    return result;
}

bool keeps_deep_samples(const AlignArguments& a, const std::string& output) {
    return !a.eight_bit && keeps_16_bits(output);
}

// eight_bit has no field in the request: it acts by withholding the deep samples.
Image align_as_asked(const ScanRows& src, const AlignArguments& a, AlignmentRecord& record,
                     const DeepImage* deep) {
    AlignRequest request;
    request.postprocessing = a.postprocessing;
    request.fraction = a.fraction;
    request.subpix = a.subpix;
    request.subpixel_k = a.subpixel_k;
    request.plates = a.plates;
    request.trim = a.trim;
    request.refine = a.refine;
    // Scored inside, beside the search for plates that the scores may call for.
    return align_scan(src, request, record, a.eight_bit ? nullptr : deep);
}
