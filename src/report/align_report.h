#pragma once

#include <string>

#include "alignment_record.h"

// What an alignment found, as a JSON object over several lines (no final newline):
// the --report of --align. Shifts and levels are given in input pixels.
std::string report_json(const AlignmentRecord& record);
