#pragma once

#include <string>

// Writes one diagnostic line to standard error: "trichrome: " and the text. Every reason
// and warning the tool gives goes this way, so that standard output carries data only.
void tell(const std::string& text);
