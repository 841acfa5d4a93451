#pragma once

#include <string>

// Writes the help to standard output, argv0 being the program's name as called.
void print_help(const std::string& argv0);
